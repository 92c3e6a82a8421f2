#pragma once

#include <cstddef>
#include <fstream>
#include <string>

// Least form of a writable file with in-memory caching.
class FileStream
{
public:
    explicit FileStream(const std::string& fileName);

    bool isOpen() const { return m_out.is_open(); }
    void cache() { m_caching = true; }
    void write(const void* data, size_t size);
    void flush();
    void close();

private:
    std::ofstream m_out;
    std::string m_cache;
    bool m_caching = false;
};
