#include "framework/net/http.h"

Http g_http;

namespace {

void dropLeadingSlash(std::string& path)
{
    if (!path.empty() && path.front() == '/')
        path.erase(0, 1);
}

} // namespace

void Http::addDownload(std::string path, HttpResult_ptr result)
{
    dropLeadingSlash(path);
    std::lock_guard lock(m_mutex);
    m_downloads[std::move(path)] = std::move(result);
}

HttpResult_ptr Http::getFile(std::string path)
{
    dropLeadingSlash(path);
    std::lock_guard lock(m_mutex);
    const auto it = m_downloads.find(path);
    return it != m_downloads.end() ? it->second : nullptr;
}
