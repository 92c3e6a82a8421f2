#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The asynchronous HTTP client behind g_http. Every transfer runs on the
// client's own socket thread; the callbacks a caller installs run there too.
// No network library header is included here: they stay in the .cpp files.

namespace boost::asio {
class io_context;
}
struct ssl_ctx_st;

enum class HttpError : int32_t
{
    None = 0,
    CannotConnect = 1,
    Timeout = 2,
    UrlMalformed = 4,
    SendError = 6,
    ReadError = 7,
    InvalidResponse = 10,
    TooManyRedirects = 12,
    TlsError = 13,
    Cancelled = 15,
    BodyTooLarge = 16,
};

// The headers of one request or handshake; names compare without regard to
// case, and setting a name again replaces its value.
class HttpHeaders
{
public:
    void set(std::string name, std::string value);
    const std::string* find(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& entries() const { return m_entries; }

private:
    std::vector<std::pair<std::string, std::string>> m_entries;
};

// True when a header name or value could not be written as one header line.
bool isUnsafeHeaderText(std::string_view text);

// The parts of an http(s) or, for websockets, ws(s) URL. The scheme must be
// given; the target keeps the query and drops the fragment.
struct HttpUrl
{
    bool tls = false;
    std::string host;
    std::string port;
    std::string target;
};
[[nodiscard]] bool parseHttpUrl(std::string_view url, bool websocket, HttpUrl& out);
// The Host header for a URL: the port is named unless it is the scheme's own.
std::string httpHostHeader(const HttpUrl& url);
// True for a literal IPv4 or IPv6 address, which gets no server name indication.
bool isIpAddressLiteral(const std::string& host);

// What to fetch and how; shared with the transfer, through which a caller
// cancels it from any thread.
class HttpRequest
{
public:
    std::string url;
    std::string verb = "GET";
    std::string body;
    HttpHeaders headers;
    int32_t connectTimeoutSeconds = 2;
    // Each read or write must make progress within this time.
    int32_t transferTimeoutSeconds = 60;
    bool followRedirects = true;
    int32_t maxRedirects = 5;
    // A response body longer than this is refused, by its announced length
    // before any of it is read, or as soon as it grows past; 0: no limit.
    uint64_t maxBodyBytes = 0;
    // When set, body bytes go here as they arrive instead of into the
    // response; false ends the transfer with a read error.
    std::function<bool(std::string_view bytes)> bodySink;

    // Sets the cancel flag and ends the transfer in flight, if any; its
    // response then reports HttpError::Cancelled.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }

    // The transfer installs how it is ended early.
    void setAbort(std::function<void()> abort);

private:
    std::atomic<bool> m_cancelled{false};
    std::mutex m_mutex;
    std::function<void()> m_abort;
};
using HttpRequestPtr = std::shared_ptr<HttpRequest>;

// What came back. A transfer that failed before any status line still has
// one of these, with status 0, except when the peer closed the connection
// without answering at all.
struct HttpResponse
{
    int32_t status = 0;
    std::string body;
    HttpHeaders headers;
    HttpError error = HttpError::None;
    std::string errorMessage;
};
using HttpResponsePtr = std::shared_ptr<HttpResponse>;

class HttpClient
{
public:
    // Bytes so far and the announced total (0 when unknown); false cancels.
    using ProgressCallback = std::function<bool(uint64_t received, uint64_t total)>;
    // Null when the peer closed without answering.
    using ResponseCallback = std::function<void(const HttpResponsePtr& response)>;

    HttpClient();
    // Ends every transfer and websocket still running and joins the thread;
    // their callbacks may still run before it returns.
    ~HttpClient();

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // False when the client is shutting down.
    bool queue(const HttpRequestPtr& request, ProgressCallback progress, ResponseCallback done);

    // For the websockets that share the thread.
    std::shared_ptr<boost::asio::io_context> ioContext() const;
    // The peer-verifying TLS context; the caller takes a reference of its own.
    ssl_ctx_st* tlsContext() const;

    // Something the client ends when it shuts down.
    class Transfer
    {
    public:
        virtual ~Transfer() = default;
        // Socket thread only.
        virtual void abort() = 0;
    };
    void track(const std::shared_ptr<Transfer>& transfer);
    bool isStopping() const { return m_stopping.load(); }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::atomic<bool> m_stopping{false};
};
using HttpClientPtr = std::shared_ptr<HttpClient>;
