#include "framework/core/file_stream.h"

#include "framework/stdext/exception.h"

FileStream::FileStream(const std::string& fileName) : m_out(fileName, std::ios::binary | std::ios::trunc) {}

void FileStream::write(const void* data, size_t size)
{
    if (m_caching) {
        m_cache.append(static_cast<const char*>(data), size);
        return;
    }
    m_out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!m_out)
        throw stdext::exception("failed to write file");
}

void FileStream::flush()
{
    if (!m_cache.empty()) {
        m_out.write(m_cache.data(), static_cast<std::streamsize>(m_cache.size()));
        m_cache.clear();
    }
    m_out.flush();
    if (!m_out)
        throw stdext::exception("failed to write file");
}

void FileStream::close()
{
    if (m_out.is_open()) {
        flush();
        m_out.close();
    }
}
