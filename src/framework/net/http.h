#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

// One HTTP operation. The network issue completes the record; the resource
// manager reads only the body of finished downloads.
struct HttpResult
{
    std::string url;
    std::string response;
};
using HttpResult_ptr = std::shared_ptr<HttpResult>;

// The scripted HTTP service behind g_http. Here only its start and stop and
// its table of finished downloads, keyed by path without a leading "/"; the
// network issue adds the requests that fill it.
class Http
{
public:
    // Once per process, after the client side started.
    void init() { m_running = true; }
    // The last shutdown step.
    void terminate() { m_running = false; }
    bool isRunning() const { return m_running; }

    // Stores a finished download under its path, one leading "/" removed,
    // replacing an earlier one of the same path.
    void addDownload(std::string path, HttpResult_ptr result);
    // The finished download of that path (one leading "/" removed), or null.
    HttpResult_ptr getFile(std::string path);

private:
    std::mutex m_mutex;
    std::unordered_map<std::string, HttpResult_ptr> m_downloads;
    bool m_running = false;
};

extern Http g_http;
