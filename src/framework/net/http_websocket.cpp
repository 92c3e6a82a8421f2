// The websocket sessions of g_http on the HTTP client's socket thread.
#include "framework/net/http_websocket.h"

#include <atomic>
#include <chrono>
#include <deque>

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>
#include <openssl/ssl.h>

#include "framework/net/http_byte_stream.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// The side of a session that runs on the socket thread. The handle posts start, send and close
// onto io(), so an implementation can keep its state in plain members. Only m_ended is atomic,
// because the handle reads it from other threads.
class HttpWebSocket::Session : public HttpClient::Transfer
{
public:
    virtual void start() = 0;
    virtual void send(std::string text) = 0;
    virtual void close(uint16_t code, std::string reason) = 0;

    net::io_context& io() const { return *m_io; }
    bool hasEnded() const { return m_ended.load(); }

protected:
    explicit Session(std::shared_ptr<net::io_context> io) : m_io(std::move(io)) {}

    // Shared so that the io_context outlives the stream and timer a derived session builds on it.
    std::shared_ptr<net::io_context> m_io;
    std::atomic<bool> m_ended{false};
};

namespace {

// Goes through connect, the stream's own handshake and the websocket handshake, then runs one read
// loop beside one chain of writes. Each pending stream operation holds a shared pointer to the
// session, so it lives until those handlers have run. Failures and closes meet in end(), which
// emits the one final event.
class WebSocketSession final : public HttpWebSocket::Session, public std::enable_shared_from_this<WebSocketSession>
{
public:
    using Event = HttpWebSocket::Event;

    WebSocketSession(std::shared_ptr<net::io_context> io, std::shared_ptr<net::ssl::context> tls, HttpWebSocket::Options options, HttpUrl url,
                     HttpWebSocket::EventCallback onEvent, std::string failure = {})
        : Session(std::move(io)), m_tls(std::move(tls)), m_options(std::move(options)), m_url(std::move(url)), m_onEvent(std::move(onEvent)),
          m_failure(std::move(failure)), m_stream(*m_io, m_tls.get()), m_timer(*m_io)
    {}

    void start() override
    {
        if (m_ended.load())
            return;
        if (!m_failure.empty())
            return end(m_failure);
        // A single deadline covers all the steps up to onOpen(), which cancels it.
        arm(m_options.handshakeTimeoutSeconds);
        m_stream.next_layer().asyncConnect(m_url.host, m_url.port, [self = shared_from_this()](const beast::error_code& ec, size_t) {
            if (ec)
                return self->end(fmt::format("Could not connect to {}:{}: {}", self->m_url.host, self->m_url.port, ec.message()));
            self->m_stream.next_layer().asyncHandshake(self->m_url.host, [self](const beast::error_code& ec, size_t) {
                if (ec)
                    return self->end(fmt::format("TLS handshake failed: {}", ec.message()));
                self->handshake();
            });
        });
    }

    void send(std::string text) override
    {
        if (m_ended.load())
            return;
        // Texts sent before the open wait here until onOpen() starts the chain. Beast allows one
        // write at a time, so while one is in flight the text waits for that write's handler.
        m_queue.push_back(std::move(text));
        if (m_open && !m_writing && !m_closeRequested)
            writeNext();
    }

    void close(uint16_t code, std::string reason) override
    {
        if (m_ended.load() || m_closeRequested)
            return;
        m_closeRequested = true;
        m_closeCode = code;
        m_closeReason = std::move(reason);
        // Before the open there is no websocket to carry a close frame, so the session ends at
        // once and reports the requested code. Later, a write in flight must finish first, and its
        // handler then starts the close.
        if (!m_open)
            return end({});
        if (!m_writing)
            startClose();
    }

    // Ends without a close frame. Marking the close as requested makes end() report Close with
    // 1000 instead of Error, and a code requested earlier is kept.
    void abort() override
    {
        if (!m_closeRequested) {
            m_closeRequested = true;
            m_closeCode = HttpWebSocket::NormalClosure;
        }
        end({});
    }

private:
    // Restarts the one timer, which serves the opening and later the closing. A new expiry cancels
    // the earlier wait, whose handler then sees an error and returns. The weak pointer keeps a
    // waiting timer from prolonging the session's life. Zero or negative seconds count as 1.
    void arm(int32_t seconds)
    {
        m_timer.expires_after(std::chrono::seconds(std::max(seconds, 1)));
        m_timer.async_wait([weak = weak_from_this()](beast::error_code ec) {
            auto self = weak.lock();
            if (ec || !self)
                return;
            // Must be set before end(), which otherwise would report a timed-out closing as a
            // normal Close.
            self->m_timedOut = true;
            self->end("Connection timed out");
        });
    }

    void handshake()
    {
        // Must be set before the handshake, as it edits the upgrade request while Beast builds it.
        // set() replaces a field of the same name instead of adding a second.
        m_stream.set_option(websocket::stream_base::decorator([headers = m_options.headers](websocket::request_type& request) {
            for (const auto& [name, value] : headers.entries())
                request.set(name, value);
        }));
        m_stream.async_handshake(httpHostHeader(m_url), m_url.target, [self = shared_from_this()](beast::error_code ec) {
            if (ec)
                return self->end(fmt::format("Handshake failed: {}", ec.message()));
            self->onOpen();
        });
    }

    void onOpen()
    {
        // The handshake can complete after a timeout or abort has ended the session. Going on
        // would emit Open after the final event.
        if (m_ended.load())
            return;
        m_timer.cancel();
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = std::chrono::seconds(std::max(m_options.handshakeTimeoutSeconds, 1));
        // Beast's idle timeout is twice the interval: 10 becomes 20 seconds, with a ping after 10
        // quiet ones and a failed session if the next 10 stay quiet too.
        if (m_options.pingIntervalSeconds > 0) {
            // A ping goes out after half the idle time without traffic.
            timeout.idle_timeout = std::chrono::seconds(m_options.pingIntervalSeconds * 2);
            timeout.keep_alive_pings = true;
        } else {
            timeout.idle_timeout = websocket::stream_base::none();
            timeout.keep_alive_pings = false;
        }
        m_stream.set_option(timeout);
        m_stream.text(true);
        m_open = true;
        // Emitted before the first read starts, so no message can come ahead of Open.
        emit({Event::Type::Open, {}, 0});
        read();
        if (m_closeRequested)
            startClose();
        else if (!m_queue.empty())
            writeNext();
    }

    void read()
    {
        m_stream.async_read(m_readBuffer, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec)
                return self->onReadEnd(ec);
            // Drops a message that arrives after the end, so that Close or Error stays the last
            // event.
            if (self->m_ended.load())
                return;
            std::string text = beast::buffers_to_string(self->m_readBuffer.data());
            // async_read appends to the buffer. Without this the next message would begin with the
            // text of this one.
            self->m_readBuffer.consume(self->m_readBuffer.size());
            self->emit({Event::Type::Message, std::move(text), 0});
            self->read();
        });
    }

    void onReadEnd(beast::error_code ec)
    {
        if (ec == websocket::error::closed) {
            // A close frame may carry no code, which reads as 0. It is reported as 1005, because 0
            // in m_peerCloseCode means that no close from the peer was seen.
            const uint16_t code = m_stream.reason().code;
            m_peerCloseCode = code != 0 ? code : HttpWebSocket::NoStatusReceived;
            return end({});
        }
        end(ec.message());
    }

    void writeNext()
    {
        m_writing = true;
        // net::buffer only refers to the text, so the front entry is popped in the handler and not
        // here. Adding to the back of a deque leaves references to its elements valid.
        m_stream.async_write(net::buffer(m_queue.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
            self->m_writing = false;
            if (ec)
                return self->end(ec.message());
            self->m_queue.pop_front();
            // A requested close goes ahead of texts still queued, and end() then discards them.
            if (self->m_closeRequested)
                self->startClose();
            else if (!self->m_queue.empty())
                self->writeNext();
        });
    }

    void startClose()
    {
        if (m_closing || m_ended.load())
            return;
        m_closing = true;
        // Limits the wait for the peer's answer to the close frame.
        arm(m_options.handshakeTimeoutSeconds);
        m_stream.async_close(websocket::close_reason(static_cast<websocket::close_code>(m_closeCode), beast::string_view(m_closeReason)), [self = shared_from_this()](beast::error_code) {
            self->end({});
        });
    }

    // The one report of how the session ended: the peer's close, this side's
    // close, or an error.
    void end(const std::string& error)
    {
        // The first caller wins. Handlers that call end() afterwards return here, so the callback
        // gets no second final event.
        if (m_ended.exchange(true))
            return;
        m_timer.cancel();
        // The stream's own ping timer would otherwise keep the socket thread
        // busy (and a stopping client waiting) until it next fires.
        m_stream.set_option(websocket::stream_base::timeout{ websocket::stream_base::none(), websocket::stream_base::none(), false });
        m_stream.next_layer().close();
        m_queue.clear();
        // The order decides what is reported: the peer's code first, then the code requested by
        // this side, even if an error text was passed. A timeout without a code from the peer is
        // an Error despite a requested close.
        if (m_peerCloseCode != 0)
            emit({Event::Type::Close, {}, m_peerCloseCode});
        else if (m_closeRequested && !m_timedOut)
            emit({Event::Type::Close, {}, m_closeCode});
        else
            emit({Event::Type::Error, error.empty() ? std::string("Connection closed") : error, 0});
    }

    void emit(Event&& event)
    {
        if (m_onEvent)
            m_onEvent(std::move(event));
    }

    // Declared before m_stream, which is built from its raw pointer. Members are destroyed in
    // reverse order, so the context outlives the stream.
    std::shared_ptr<net::ssl::context> m_tls;
    HttpWebSocket::Options m_options;
    HttpUrl m_url;
    HttpWebSocket::EventCallback m_onEvent;
    // Set when the session cannot start; reported as its error.
    std::string m_failure;
    websocket::stream<HttpByteStream> m_stream;
    net::steady_timer m_timer;
    beast::flat_buffer m_readBuffer;
    std::deque<std::string> m_queue;
    bool m_open = false;
    bool m_writing = false;
    bool m_closeRequested = false;
    bool m_closing = false;
    bool m_timedOut = false;
    uint16_t m_closeCode = HttpWebSocket::NormalClosure;
    std::string m_closeReason;
    // Stays 0 until a close from the peer has been read.
    uint16_t m_peerCloseCode = 0;
};

} // namespace

std::shared_ptr<HttpWebSocket> HttpWebSocket::create(HttpClient& client, Options options, EventCallback onEvent)
{
    if (client.isStopping())
        return nullptr;
    HttpUrl url;
    const bool parsed = parseHttpUrl(options.url, true, url);
    std::shared_ptr<net::ssl::context> tls;
    if (parsed && url.tls) {
        if (SSL_CTX* native = client.tlsContext()) {
            // The wrapper frees the context it is given, so it needs a reference of its own beside
            // the client's.
            SSL_CTX_up_ref(native);
            tls = std::make_shared<net::ssl::context>(native);
        }
    }

    std::shared_ptr<Session> session;
    // A bad URL or missing TLS still yields a handle, and the caller learns of it through the
    // callback after start(), as with a failed connection. The text is built before options is
    // moved into the session.
    if (!parsed || (url.tls && !tls)) {
        // Reports its one error as soon as it starts.
        std::string failure = parsed ? "TLS is not available" : fmt::format("Cannot parse url: {}", options.url);
        session = std::make_shared<WebSocketSession>(client.ioContext(), nullptr, std::move(options), HttpUrl{}, std::move(onEvent), std::move(failure));
    } else {
        session = std::make_shared<WebSocketSession>(client.ioContext(), std::move(tls), std::move(options), std::move(url), std::move(onEvent));
    }
    client.track(session);
    return std::shared_ptr<HttpWebSocket>(new HttpWebSocket(std::move(session)));
}

// The posted call holds the session, which therefore outlives the handle until abort() has run on
// the socket thread. That call emits a Close, so the event callback can still run after the handle
// is gone.
HttpWebSocket::~HttpWebSocket()
{
    auto session = m_session;
    if (session && !session->hasEnded())
        net::post(session->io(), [session] { session->abort(); });
}

void HttpWebSocket::start()
{
    net::post(m_session->io(), [session = m_session] { session->start(); });
}

bool HttpWebSocket::send(std::string text)
{
    // An early answer only: the session may end before the posted call runs, so true means
    // accepted, not delivered.
    if (m_session->hasEnded())
        return false;
    net::post(m_session->io(), [session = m_session, text = std::move(text)]() mutable { session->send(std::move(text)); });
    return true;
}

void HttpWebSocket::close(uint16_t code, std::string reason)
{
    if (m_session->hasEnded())
        return;
    net::post(m_session->io(), [session = m_session, code, reason = std::move(reason)]() mutable { session->close(code, std::move(reason)); });
}
