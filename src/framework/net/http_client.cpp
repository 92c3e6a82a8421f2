// The HTTP transfers of g_http on their own socket thread.
#include "framework/net/http_client.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <limits>
#include <optional>
#include <thread>

#include <pthread.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "framework/core/logger.h"
#include "framework/net/http_byte_stream.h"
#include "framework/net/http_tls.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

std::string_view asView(beast::string_view text) { return {text.data(), text.size()}; }

} // namespace

void HttpHeaders::set(std::string name, std::string value)
{
    for (auto& entry : m_entries) {
        if (equalsIgnoringCase(entry.first, name)) {
            entry.second = std::move(value);
            return;
        }
    }
    m_entries.emplace_back(std::move(name), std::move(value));
}

const std::string* HttpHeaders::find(std::string_view name) const
{
    for (const auto& entry : m_entries)
        if (equalsIgnoringCase(entry.first, name))
            return &entry.second;
    return nullptr;
}

bool isUnsafeHeaderText(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

bool parseHttpUrl(std::string_view url, bool websocket, HttpUrl& out)
{
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos)
        return false;
    std::string scheme(url.substr(0, schemeEnd));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), lowerAscii);
    const std::string_view plain = websocket ? "ws" : "http";
    const std::string_view secure = websocket ? "wss" : "https";
    if (scheme != plain && scheme != secure)
        return false;

    std::string_view rest = url.substr(schemeEnd + 3);
    if (const size_t fragment = rest.find('#'); fragment != std::string_view::npos)
        rest = rest.substr(0, fragment);
    const size_t authorityEnd = rest.find_first_of("/?");
    const std::string_view authority = rest.substr(0, authorityEnd);
    std::string target = authorityEnd == std::string_view::npos ? "/" : std::string(rest.substr(authorityEnd));
    if (target.front() == '?')
        target.insert(target.begin(), '/');

    std::string_view host = authority;
    std::string_view port;
    if (host.starts_with('[')) {
        const size_t close = host.find(']');
        if (close == std::string_view::npos)
            return false;
        port = host.substr(close + 1);
        host = host.substr(1, close - 1);
        if (!port.empty() && port.front() != ':')
            return false;
    } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        port = host.substr(colon);
        host = host.substr(0, colon);
    }
    if (!port.empty())
        port.remove_prefix(1);

    const auto printable = [](char c) { return c > ' ' && c < 0x7f; };
    if (host.empty() || !std::all_of(host.begin(), host.end(), printable) || host.find('@') != std::string_view::npos)
        return false;
    if (!std::all_of(target.begin(), target.end(), printable))
        return false;
    if (!port.empty()) {
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        const int value = std::stoi(std::string(port));
        if (value < 1 || value > 65535)
            return false;
    }

    out.tls = scheme == secure;
    out.host = std::string(host);
    out.port = port.empty() ? (out.tls ? "443" : "80") : std::string(port);
    out.target = std::move(target);
    return true;
}

std::string httpHostHeader(const HttpUrl& url)
{
    const bool bracket = url.host.find(':') != std::string::npos;
    std::string host = bracket ? "[" + url.host + "]" : url.host;
    if (url.port != (url.tls ? "443" : "80"))
        host += ":" + url.port;
    return host;
}

bool isIpAddressLiteral(const std::string& host)
{
    boost::system::error_code ec;
    net::ip::make_address(host, ec);
    return !ec;
}

void HttpRequest::cancel()
{
    m_cancelled.store(true);
    std::function<void()> abort;
    {
        std::lock_guard lock(m_mutex);
        abort = m_abort;
    }
    if (abort)
        abort();
}

void HttpRequest::setAbort(std::function<void()> abort)
{
    std::lock_guard lock(m_mutex);
    m_abort = std::move(abort);
}

struct HttpByteStream::Impl
{
    explicit Impl(net::io_context& io) : resolver(io), socket(io) {}

    tcp::resolver resolver;
    tcp::socket socket;
    std::optional<net::ssl::stream<tcp::socket&>> tls;
};

HttpByteStream::HttpByteStream(net::io_context& io, net::ssl::context* tls) : m_impl(std::make_unique<Impl>(io)), m_executor(io.get_executor())
{
    if (tls)
        m_impl->tls.emplace(m_impl->socket, *tls);
}

HttpByteStream::~HttpByteStream() = default;

void HttpByteStream::asyncConnect(const std::string& host, const std::string& port, Completion done)
{
    // An address needs no resolver, whose lookups take a trip through a thread of their own.
    beast::error_code ec;
    const auto address = net::ip::make_address(host, ec);
    if (!ec) {
        const auto results = tcp::resolver::results_type::create(tcp::endpoint(address, static_cast<uint16_t>(std::stoi(port))), host, port);
        asyncConnect(results, std::move(done));
        return;
    }
    m_impl->resolver.async_resolve(host, port, [this, done = std::move(done)](beast::error_code ec, tcp::resolver::results_type results) mutable {
        if (ec)
            return done(ec, 0);
        asyncConnect(results, std::move(done));
    });
}

namespace {

// The receive buffer a connection asks for before it connects. Left alone
// the kernel opens with a window of a few dozen kilobytes and widens it as
// the reader keeps up, so the first part of a body comes in small reads,
// each a wake-up of both ends and a round of the socket loop; with the room
// there from the first segment the sender goes on at once. The kernel
// doubles the value for its bookkeeping: 8 MB, more than its own growth
// reaches by default.
constexpr int ReceiveBufferBytes = 4 * 1024 * 1024;

// The receive buffer to ask for, or 0 to leave the sizing to the kernel: a
// buffer set by hand no longer grows, so it is asked for only where the
// system grants all of it.
int receiveBufferToAsk()
{
    static const int bytes = [] {
        std::ifstream limit("/proc/sys/net/core/rmem_max");
        int64_t max = 0;
        return limit >> max && max >= ReceiveBufferBytes ? ReceiveBufferBytes : 0;
    }();
    return bytes;
}

} // namespace

void HttpByteStream::asyncConnect(const boost::asio::ip::tcp::resolver::results_type& endpoints, Completion done)
{
    connectNext(endpoints, endpoints.begin(), {}, std::move(done));
}

// Tries the endpoints in order, each on a fresh socket that gets its buffer
// size before connecting: the window scale is settled by the first segment.
void HttpByteStream::connectNext(const boost::asio::ip::tcp::resolver::results_type& endpoints, boost::asio::ip::tcp::resolver::results_type::const_iterator next,
                                 beast::error_code lastError, Completion done)
{
    if (next == endpoints.end()) {
        if (!lastError)
            lastError = net::error::not_found;
        return done(lastError, 0);
    }
    const tcp::endpoint endpoint = *next;
    beast::error_code ec;
    m_impl->socket.close(ec);
    m_impl->socket.open(endpoint.protocol(), ec);
    if (ec)
        return connectNext(endpoints, std::next(next), ec, std::move(done));
    if (const int bytes = receiveBufferToAsk(); bytes > 0)
        m_impl->socket.set_option(net::socket_base::receive_buffer_size(bytes), ec);
    m_impl->socket.async_connect(endpoint, [this, endpoints, next, done = std::move(done)](beast::error_code ec) mutable {
        if (ec == net::error::operation_aborted || !m_impl->socket.is_open())
            return done(ec ? ec : net::error::operation_aborted, 0);
        if (ec)
            return connectNext(endpoints, std::next(next), ec, std::move(done));
        // Requests and frames go out whole: never held back for an earlier segment's acknowledgement.
        m_impl->socket.set_option(tcp::no_delay(true), ec);
        done(ec, 0);
    });
}

void HttpByteStream::asyncHandshake(const std::string& host, Completion done)
{
    if (!m_impl->tls) {
        net::post(m_executor, [done = std::move(done)]() mutable { done({}, 0); });
        return;
    }
    auto& tls = *m_impl->tls;
    if (!isIpAddressLiteral(host))
        SSL_set_tlsext_host_name(tls.native_handle(), host.c_str());
    tls.set_verify_mode(net::ssl::verify_peer);
    tls.set_verify_callback(net::ssl::host_name_verification(host));
    tls.async_handshake(net::ssl::stream_base::client, [done = std::move(done)](beast::error_code ec) mutable { done(ec, 0); });
}

void HttpByteStream::close()
{
    m_impl->resolver.cancel();
    beast::error_code ignored;
    m_impl->socket.close(ignored);
}

void HttpByteStream::readSome(net::mutable_buffer buffer, Completion done)
{
    auto complete = [done = std::move(done)](beast::error_code ec, size_t bytes) mutable {
        // A peer that closes without a TLS close message ends the stream all the same.
        if (ec == net::ssl::error::stream_truncated)
            ec = net::error::eof;
        done(ec, bytes);
    };
    if (m_impl->tls)
        m_impl->tls->async_read_some(buffer, std::move(complete));
    else
        m_impl->socket.async_read_some(buffer, std::move(complete));
}

void HttpByteStream::writeSome(const Gathered& buffers, Completion done)
{
    if (m_impl->tls)
        m_impl->tls->async_write_some(buffers, std::move(done));
    else
        m_impl->socket.async_write_some(buffers, std::move(done));
}

void beast_close_socket(HttpByteStream& stream) { stream.close(); }

namespace {

// What the client and its transfers share; transfers keep it alive, so the
// socket loop outlives every stream that uses it.
struct ClientState
{
    std::shared_ptr<net::io_context> io = std::make_shared<net::io_context>(1);
    std::shared_ptr<net::ssl::context> tls;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::vector<std::weak_ptr<HttpClient::Transfer>> transfers;

    void track(const std::shared_ptr<HttpClient::Transfer>& transfer)
    {
        std::lock_guard lock(mutex);
        std::erase_if(transfers, [](const auto& weak) { return weak.expired(); });
        transfers.push_back(transfer);
    }
};

// What carries over from one hop of a redirect chain to the next.
struct Job
{
    std::shared_ptr<ClientState> state;
    HttpRequestPtr request;
    HttpClient::ProgressCallback progress;
    HttpClient::ResponseCallback done;
    std::string url;
    std::string verb;
    std::string body;
    // The request's headers as the redirects left them.
    HttpHeaders headers;
    int32_t redirects = 0;
};

void startTransfer(Job job);

void deliverError(const Job& job, HttpError error, std::string message)
{
    auto response = std::make_shared<HttpResponse>();
    response->error = error;
    response->errorMessage = std::move(message);
    job.done(response);
}

constexpr size_t ReadChunk = 64 * 1024;
// A declared length is trusted for the body's first allocation only up to
// this; a larger body grows as its bytes arrive.
constexpr uint64_t MaxBodyReserve = 16 * 1024 * 1024;

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// The target of a Location value, seen from the URL it answered.
std::string resolveLocation(const HttpUrl& from, std::string_view location)
{
    if (location.find("://") != std::string_view::npos)
        return std::string(location);
    const std::string scheme = from.tls ? "https:" : "http:";
    if (location.starts_with("//"))
        return scheme + std::string(location);
    const std::string origin = scheme + "//" + httpHostHeader(from);
    if (location.starts_with('/'))
        return origin + std::string(location);
    std::string base = from.target.substr(0, from.target.find('?'));
    base = base.substr(0, base.rfind('/') + 1);
    return origin + base + std::string(location);
}

// Headers that carry nothing of the caller's own and may follow a redirect
// to another origin; the others (credentials, cookies, custom headers) stay
// with the origin they were meant for. The body headers go only as long as
// a body does.
bool travelsToAnotherOrigin(std::string_view name)
{
    for (const std::string_view plain : {"User-Agent", "Accept", "Accept-Language", "Connection"})
        if (equalsIgnoringCase(name, plain))
            return true;
    return false;
}

bool describesTheBody(std::string_view name)
{
    return (name.size() >= 8 && equalsIgnoringCase(name.substr(0, 8), "Content-")) || equalsIgnoringCase(name, "Transfer-Encoding");
}

HttpHeaders headersWhere(const HttpHeaders& headers, bool (*keep)(std::string_view))
{
    HttpHeaders kept;
    for (const auto& [name, value] : headers.entries())
        if (keep(name))
            kept.set(name, value);
    return kept;
}

// The next hop of a redirect from `from` to the job's new url and verb: an
// error text when it must not be followed. Secrets never leave their
// origin: an https request does not go on over plain http, and a new
// scheme, host or port gets none of the caller's own headers.
std::string prepareRedirect(const HttpUrl& from, const std::string& oldVerb, Job& next)
{
    HttpUrl to;
    // An unreadable target is reported by the transfer that tries it.
    if (!parseHttpUrl(next.url, false, to))
        return {};
    if (from.tls && !to.tls)
        return "redirect from https to http refused";
    if (to.tls != from.tls || !equalsIgnoringCase(to.host, from.host) || to.port != from.port)
        next.headers = headersWhere(next.headers, [](std::string_view name) { return travelsToAnotherOrigin(name) || describesTheBody(name); });
    if (oldVerb != "GET" && next.verb == "GET")
        next.headers = headersWhere(next.headers, [](std::string_view name) { return !describesTheBody(name); });
    return {};
}

// One hop of one request: resolve, connect, handshake, write, read. Lives on
// the socket thread; every step runs under the phase timer.
class Transfer final : public HttpClient::Transfer, public std::enable_shared_from_this<Transfer>
{
public:
    Transfer(Job job, HttpUrl url)
        : m_job(std::move(job)), m_url(std::move(url)), m_stream(*m_job.state->io, m_url.tls ? m_job.state->tls.get() : nullptr),
          m_timer(*m_job.state->io)
    {}

    void start()
    {
        if (m_job.request->isCancelled() || m_job.state->stopping.load()) {
            m_ending = Ending::Cancelled;
            fail(HttpError::Cancelled, {});
            return;
        }
        arm(m_job.request->connectTimeoutSeconds);
        m_stream.asyncConnect(m_url.host, m_url.port, [self = shared_from_this()](const beast::error_code& ec, size_t) {
            if (ec)
                return self->fail(HttpError::CannotConnect, fmt::format("Could not connect to {}:{}: {}", self->m_url.host, self->m_url.port, ec.message()));
            self->m_stream.asyncHandshake(self->m_url.host, [self](const beast::error_code& ec, size_t) {
                if (ec)
                    return self->fail(HttpError::TlsError, fmt::format("TLS handshake failed: {}", ec.message()));
                self->sendRequest();
            });
        });
    }

    void abort() override
    {
        if (m_ending == Ending::None)
            m_ending = Ending::Cancelled;
        m_stream.close();
    }

private:
    enum class Ending
    {
        None,
        TimedOut,
        Cancelled
    };

    // Gives the next step `seconds` from now. A body arrives in many reads,
    // each a new step: a wait already running that ends no later than the
    // new deadline is kept, and when it ends early it waits again for what
    // is left, so a read costs no timer re-arm (a system call and a
    // cancelled handler each).
    void arm(int32_t seconds)
    {
        m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(seconds, 1));
        if (m_timerWaiting && m_timer.expiry() <= m_deadline)
            return;
        waitForDeadline();
    }

    void waitForDeadline()
    {
        m_timer.expires_at(m_deadline);
        m_timerWaiting = true;
        const uint32_t generation = ++m_timerGeneration;
        m_timer.async_wait([weak = weak_from_this(), generation](beast::error_code ec) {
            auto self = weak.lock();
            if (!self || generation != self->m_timerGeneration)
                return;
            self->m_timerWaiting = false;
            if (ec || self->m_finished)
                return;
            if (std::chrono::steady_clock::now() < self->m_deadline)
                return self->waitForDeadline();
            if (self->m_ending == Ending::None)
                self->m_ending = Ending::TimedOut;
            self->m_stream.close();
        });
    }

    void sendRequest()
    {
        m_request.method_string(m_job.verb);
        m_request.target(m_url.target);
        m_request.version(11);
        m_request.set(http::field::host, httpHostHeader(m_url));
        for (const auto& [name, value] : m_job.headers.entries())
            m_request.set(name, value);
        if (!m_job.body.empty() || m_job.verb == "POST") {
            m_request.body() = m_job.body;
            m_request.prepare_payload();
        }
        arm(m_job.request->transferTimeoutSeconds);
        http::async_write(m_stream, m_request, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec)
                return self->fail(HttpError::SendError, fmt::format("Send error: {}", ec.message()));
            self->readHeader();
        });
    }

    void readHeader()
    {
        m_parser.emplace();
        m_parser->body_limit(std::numeric_limits<std::uint64_t>::max());
        m_parser->header_limit(64 * 1024);
        // Reads fill what the buffer holds: room for a full socket read, not the 512 bytes it starts with.
        m_buffer.reserve(ReadChunk);
        http::async_read_header(m_stream, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code ec, size_t) { self->onHeader(ec); });
    }

    void onHeader(beast::error_code ec)
    {
        if (ec) {
            // A peer that hung up before a single byte of reply gave no response at all.
            const bool silent = ec == http::error::end_of_stream || ec == net::error::eof || ec == net::error::connection_reset;
            if (silent && m_buffer.size() == 0 && m_ending == Ending::None)
                return finish(nullptr);
            return fail(HttpError::InvalidResponse, fmt::format("Cannot read the response: {}", ec.message()));
        }
        const auto& header = m_parser->get();
        m_response = std::make_shared<HttpResponse>();
        m_response->status = static_cast<int32_t>(header.result_int());
        for (const auto& field : header)
            m_response->headers.set(std::string(asView(field.name_string())), std::string(asView(field.value())));

        if (isRedirect(m_response->status) && m_job.request->followRedirects)
            return redirect();

        m_total = m_parser->content_length().value_or(0);
        if (const uint64_t limit = m_job.request->maxBodyBytes; limit > 0 && m_total > limit)
            return fail(HttpError::BodyTooLarge, bodyTooLarge(m_total));
        if (m_parser->is_done())
            return finish(m_response);
        if (!m_parser->chunked() && m_parser->content_length() && m_total <= MaxBodyReserve && !m_job.request->bodySink)
            return startDirectBody();
        readBody();
    }

    // A body of a declared, bounded length goes from the socket straight into
    // the response, without the parser's two copies on the way.
    void startDirectBody()
    {
        std::string& body = m_response->body;
        body.resize(static_cast<size_t>(m_total));
        const size_t buffered = std::min(m_buffer.size(), body.size());
        net::buffer_copy(net::buffer(body.data(), buffered), m_buffer.data());
        m_buffer.consume(m_buffer.size());
        onDirectBody({}, buffered);
    }

    void readDirectBody()
    {
        std::string& body = m_response->body;
        arm(m_job.request->transferTimeoutSeconds);
        m_stream.async_read_some(net::buffer(body.data() + m_received, body.size() - m_received),
                                 [self = shared_from_this()](beast::error_code ec, size_t received) { self->onDirectBody(ec, received); });
    }

    void onDirectBody(beast::error_code ec, size_t received)
    {
        m_received += received;
        if (ec) {
            // The body is what arrived.
            m_response->body.resize(m_received);
            return fail(HttpError::ReadError, fmt::format("Cannot read the body: {}", ec.message()));
        }
        // Reports come as body bytes arrive, none before the first.
        if (received > 0 && m_job.progress && !m_job.progress(m_received, m_total)) {
            m_response->body.resize(m_received);
            m_ending = Ending::Cancelled;
            return fail(HttpError::Cancelled, {});
        }
        if (m_received >= m_total)
            return finish(m_response);
        readDirectBody();
    }

    void redirect()
    {
        const std::string* location = m_response->headers.find("Location");
        if (!location || location->empty())
            return fail(HttpError::InvalidResponse, "Redirect without a location");
        if (m_job.redirects >= m_job.request->maxRedirects)
            return fail(HttpError::TooManyRedirects, "Too many redirects");
        Job next = m_job;
        next.url = resolveLocation(m_url, *location);
        ++next.redirects;
        if (m_response->status == 303 || ((m_response->status == 301 || m_response->status == 302) && next.verb == "POST")) {
            next.verb = "GET";
            next.body.clear();
        }
        if (std::string refused = prepareRedirect(m_url, m_job.verb, next); !refused.empty())
            return fail(HttpError::InvalidResponse, std::move(refused));
        m_finished = true;
        m_timer.cancel();
        m_stream.close();
        startTransfer(std::move(next));
    }

    void readBody()
    {
        auto& body = m_parser->get().body();
        body.data = m_chunk.data();
        body.size = m_chunk.size();
        arm(m_job.request->transferTimeoutSeconds);
        http::async_read_some(m_stream, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code ec, size_t) { self->onBody(ec); });
    }

    void onBody(beast::error_code ec)
    {
        if (ec == http::error::need_buffer)
            ec = {};
        const size_t received = m_chunk.size() - m_parser->get().body().size;
        m_received += received;
        if (const uint64_t limit = m_job.request->maxBodyBytes; limit > 0 && m_received > limit)
            return fail(HttpError::BodyTooLarge, bodyTooLarge(m_received));
        if (m_job.request->bodySink) {
            if (received > 0 && !m_job.request->bodySink(std::string_view(m_chunk.data(), received)))
                return fail(HttpError::ReadError, "Cannot store the body");
        } else {
            m_response->body.append(m_chunk.data(), received);
        }
        if (ec)
            return fail(HttpError::ReadError, fmt::format("Cannot read the body: {}", ec.message()));
        if (m_job.progress && !m_job.progress(m_received, m_total)) {
            m_ending = Ending::Cancelled;
            return fail(HttpError::Cancelled, {});
        }
        if (m_parser->is_done())
            return finish(m_response);
        readBody();
    }

    std::string bodyTooLarge(uint64_t bytes) const
    {
        return fmt::format("Response body of {} bytes or more is larger than the limit of {} bytes", bytes, m_job.request->maxBodyBytes);
    }

    // A cancel or time-out decides the error, whatever the step that noticed it.
    void fail(HttpError error, std::string message)
    {
        if (m_ending == Ending::Cancelled) {
            error = HttpError::Cancelled;
            message = "Request cancelled";
        } else if (m_ending == Ending::TimedOut) {
            error = HttpError::Timeout;
            message = "Request timed out";
        }
        if (!m_response)
            m_response = std::make_shared<HttpResponse>();
        m_response->error = error;
        m_response->errorMessage = std::move(message);
        finish(m_response);
    }

    void finish(const HttpResponsePtr& response)
    {
        if (m_finished)
            return;
        m_finished = true;
        m_timer.cancel();
        m_stream.close();
        m_job.request->setAbort(nullptr);
        m_job.done(response);
    }

    Job m_job;
    HttpUrl m_url;
    HttpByteStream m_stream;
    net::steady_timer m_timer;
    std::chrono::steady_clock::time_point m_deadline;
    // Which wait is the current one: a wait replaced by a nearer deadline
    // still ends, cancelled, after its successor started.
    uint32_t m_timerGeneration = 0;
    bool m_timerWaiting = false;
    beast::flat_buffer m_buffer;
    http::request<http::string_body> m_request;
    std::optional<http::response_parser<http::buffer_body>> m_parser;
    std::array<char, ReadChunk> m_chunk;
    HttpResponsePtr m_response;
    uint64_t m_total = 0;
    size_t m_received = 0;
    Ending m_ending = Ending::None;
    bool m_finished = false;
};

void startTransfer(Job job)
{
    HttpUrl url;
    if (!parseHttpUrl(job.url, false, url)) {
        net::post(*job.state->io, [job] { deliverError(job, HttpError::UrlMalformed, fmt::format("Cannot parse url: {}", job.url)); });
        return;
    }
    if (url.tls && !job.state->tls) {
        net::post(*job.state->io, [job] { deliverError(job, HttpError::TlsError, "TLS is not available"); });
        return;
    }
    auto transfer = std::make_shared<Transfer>(job, std::move(url));
    job.state->track(transfer);
    std::weak_ptr<Transfer> weak = transfer;
    job.request->setAbort([weak, io = job.state->io] {
        net::post(*io, [weak] {
            if (auto self = weak.lock())
                self->abort();
        });
    });
    net::post(*job.state->io, [transfer] { transfer->start(); });
}

} // namespace

struct HttpClient::Impl
{
    std::shared_ptr<ClientState> state = std::make_shared<ClientState>();
    net::executor_work_guard<net::io_context::executor_type> work{state->io->get_executor()};
    std::thread thread;
};

HttpClient::HttpClient() : m_impl(std::make_unique<Impl>())
{
    if (SSL_CTX* ctx = newHttpClientTlsContext())
        m_impl->state->tls = std::make_shared<net::ssl::context>(ctx);
    else
        g_logger.error("Unable to create the TLS context of the HTTP client");
    m_impl->thread = std::thread([io = m_impl->state->io] {
        pthread_setname_np(pthread_self(), "http-socket");
        for (;;) {
            try {
                io->run();
                return;
            } catch (const std::exception& e) {
                g_logger.error("HTTP client error: {}", e.what());
            }
        }
    });
}

HttpClient::~HttpClient()
{
    m_stopping.store(true);
    auto state = m_impl->state;
    state->stopping.store(true);
    net::post(*state->io, [state] {
        std::vector<std::shared_ptr<Transfer>> live;
        {
            std::lock_guard lock(state->mutex);
            for (const auto& weak : state->transfers)
                if (auto transfer = weak.lock())
                    live.push_back(std::move(transfer));
            state->transfers.clear();
        }
        for (const auto& transfer : live)
            transfer->abort();
    });
    // Every stream is closed now, so the loop runs out of work and returns.
    m_impl->work.reset();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

bool HttpClient::queue(const HttpRequestPtr& request, ProgressCallback progress, ResponseCallback done)
{
    if (m_stopping.load() || !request || !done)
        return false;
    Job job;
    job.state = m_impl->state;
    job.request = request;
    job.progress = std::move(progress);
    job.done = std::move(done);
    job.url = request->url;
    job.verb = request->verb;
    job.body = request->body;
    job.headers = request->headers;
    startTransfer(std::move(job));
    return true;
}

std::shared_ptr<boost::asio::io_context> HttpClient::ioContext() const { return m_impl->state->io; }

ssl_ctx_st* HttpClient::tlsContext() const { return m_impl->state->tls ? m_impl->state->tls->native_handle() : nullptr; }

void HttpClient::track(const std::shared_ptr<Transfer>& transfer) { m_impl->state->track(transfer); }
