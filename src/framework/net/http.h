#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class HttpClient;
class HttpRequest;
class HttpWebSocket;

// One operation of g_http: a request or a websocket session. Shared between
// the tables, the socket thread and the posted events: the socket thread
// writes the plain fields before it posts the completion, the logic thread
// reads them after.
struct HttpResult
{
    std::string url;
    int32_t operationId = 0;
    int32_t status = 0;
    size_t size = 0;
    std::atomic<int32_t> progress{0};
    std::atomic<int32_t> speed{0};
    std::atomic<bool> connected{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> canceled{false};
    std::string postData;
    std::string response;
    std::string error;
    std::shared_ptr<HttpRequest> request;
    // A download's body, written to an unnamed temporary file as it arrived
    // instead of being held in response; null for the other operations.
    std::shared_ptr<std::FILE> bodyFile;

    // The body, from the file when there is one. Read after the operation
    // finished, on the logic thread.
    std::string body() const
    {
        if (!bodyFile)
            return response;
        std::string bytes(size, '\0');
        const size_t read = std::fseek(bodyFile.get(), 0, SEEK_SET) == 0 ? std::fread(bytes.data(), 1, bytes.size(), bodyFile.get()) : 0;
        bytes.resize(read);
        return bytes;
    }
};
using HttpResult_ptr = std::shared_ptr<HttpResult>;

// The scripted HTTP and websocket service published as g_http. Requests and
// sessions run on the HTTP client's socket thread; every result, progress
// report and websocket event is posted to g_dispatcher and reaches Lua as a
// field of the global table "g_http" on the logic thread. Finished downloads
// stay in memory, keyed by their path without a leading "/".
class Http
{
public:
    static constexpr const char* DefaultUserAgent =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";

    Http();
    ~Http();

    // Once per process, after the client side started; a second call does nothing.
    void init();
    // The last shutdown step: cancels everything, forgets every download.
    void terminate();
    bool isRunning() const { return m_running.load(); }

    // Timeouts in seconds, 0 meaning 2. Each returns the operation number, or -1.
    int32_t get(const std::string& url, int32_t timeout);
    // The last flag is accepted for scripts and has no effect.
    int32_t post(const std::string& url, const std::string& data, int32_t timeout, bool isJson, bool checkContentLength = false);
    int32_t download(const std::string& url, const std::string& path, int32_t timeout);
    int32_t ws(const std::string& url, int32_t timeout);
    bool wsSend(int32_t operationId, const std::string& message);
    bool wsClose(int32_t operationId);
    bool cancel(int32_t operationId);

    void setUserAgent(const std::string& userAgent);
    void addCustomHeader(const std::string& name, const std::string& value);
    // Not bound to Lua: forgets the custom headers (tests start from none).
    void clearCustomHeaders();
    void setEnableTimeOutOnReadWrite(bool enable) { m_timeoutOnReadWrite.store(enable); }

    // Limits on response bodies: gets and posts are held in memory, downloads
    // go to a temporary file. A body past its limit is refused with a log
    // line naming the url; the script sees the refusal as the error text.
    static constexpr uint64_t DefaultMaxBodySize = 64ull << 20;
    static constexpr uint64_t DefaultMaxDownloadSize = 1ull << 30;
    void setMaxBodySize(uint64_t bytes) { m_maxBodySize.store(bytes); }
    void setMaxDownloadSize(uint64_t bytes) { m_maxDownloadSize.store(bytes); }
    uint64_t getMaxBodySize() const { return m_maxBodySize.load(); }
    uint64_t getMaxDownloadSize() const { return m_maxDownloadSize.load(); }

    // Bounds on what a script can make every request carry or keep: one
    // header (name and value) or the user agent, all custom headers together,
    // a url, and the requests and websocket sessions in progress. Past a
    // bound the call is refused with one error line (-1 for a request).
    static constexpr size_t MaxHeaderBytes = 8 << 10;
    static constexpr size_t MaxCustomHeadersBytes = 64 << 10;
    static constexpr size_t MaxUrlBytes = 64 << 10;
    static constexpr size_t MaxOperations = 256;

    // Stores a finished download under its path, one leading "/" removed,
    // replacing an earlier one of the same path.
    void addDownload(std::string path, HttpResult_ptr result);
    // The finished download of that path (one leading "/" removed), or null.
    HttpResult_ptr getFile(std::string path);

private:
    enum class Kind
    {
        Get,
        Post,
        Download
    };
    std::shared_ptr<HttpClient> runningClient(const char* function, const std::string& url);
    // Null, with the error line, when the url is too long or MaxOperations
    // are in progress.
    HttpResult_ptr addOperation(const char* function, const std::string& url);
    int32_t startRequest(Kind kind, const std::string& url, const std::string& path, const std::string& data, int32_t timeout, bool isJson);
    std::shared_ptr<HttpRequest> makeRequest(const std::string& url, const char* verb, int32_t timeout);

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_timeoutOnReadWrite{false};
    std::atomic<uint64_t> m_maxBodySize{DefaultMaxBodySize};
    std::atomic<uint64_t> m_maxDownloadSize{DefaultMaxDownloadSize};
    std::atomic<int32_t> m_nextOperationId{1};
    std::unordered_map<int32_t, HttpResult_ptr> m_operations;
    std::unordered_map<int32_t, std::shared_ptr<HttpWebSocket>> m_websockets;
    std::unordered_map<std::string, HttpResult_ptr> m_downloads;
    std::string m_userAgent = DefaultUserAgent;
    std::unordered_map<std::string, std::string> m_customHeaders;
    size_t m_customHeadersBytes = 0;
    // Guards the four tables, the user agent and the custom headers.
    std::mutex m_mutex;
    std::shared_ptr<HttpClient> m_client;
};

extern Http g_http;
