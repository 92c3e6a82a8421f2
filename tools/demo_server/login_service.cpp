/*
 * Answers the client's login over plain HTTP on the local machine, one request per connection.
 * Each accepted socket gets an exchange object that keeps itself alive through its pending
 * handlers: it looks at the first byte, reads header and body, sends one reply and closes. A
 * connection that opens with TLS is turned away with an alert instead. An exchange copies the
 * offer when it is created, so the offer has to be set before a connection is accepted for that
 * client to see it.
 */
#include "demo_server/login_service.h"

#include <algorithm>
#include <cctype>

#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <nlohmann/json.hpp>

namespace demo {

using asio::ip::tcp;
using Json = nlohmann::json;

namespace {

constexpr size_t MaxHeader = 16 * 1024;
constexpr size_t MaxBody = 64 * 1024;
// The record type that opens a TLS connection. No HTTP method begins with this control byte, so
// one byte tells the two apart.
constexpr uint8_t TlsHandshake = 0x16;

Json refusal(int code, const std::string& message) { return Json{{"errorCode", code}, {"errorMessage", message}}; }

// A request's words as the log shows them: short, printable.
std::string printable(const std::string& text)
{
    std::string out = text.substr(0, 64);
    // Method and path come from the client; replacing control bytes keeps a request from breaking
    // up the log's lines.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            c = '?';
    return out;
}

std::string lower(std::string text)
{
    // Taken as unsigned char because tolower is undefined for negative values other than EOF,
    // which a plain char above 0x7F may be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::string loginReply(const LoginOffer& offer, const std::string& requestBody, bool* accepted)
{
    *accepted = false;
    // With exceptions off, broken JSON yields a discarded value. That is not an object either, so
    // the next test covers both cases.
    const Json request = Json::parse(requestBody, nullptr, false);
    if (!request.is_object())
        return refusal(1, "The login request is not a JSON object.").dump();
    // A missing key and a value that is not a string both read as empty text, so neither can
    // throw.
    const auto text = [&request](const char* key) {
        const auto it = request.find(key);
        return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (text("email") != offer.account || text("password") != offer.password)
        return refusal(3, "Account name or password is not correct.").dump();

    *accepted = true;
    // The world's id 0 is what each character below names as its worldid. All three address and
    // port pairs lead to the same game server.
    Json world{{"id", 0}, {"name", offer.worldName}, {"externaladdress", offer.gameHost}, {"externalport", offer.gamePort},
        {"externaladdressprotected", offer.gameHost}, {"externalportprotected", offer.gamePort},
        {"externaladdressunprotected", offer.gameHost}, {"externalportunprotected", offer.gamePort}, {"previewstate", 0},
        {"location", "LOCAL"}, {"pvptype", 0}, {"clientversion", offer.clientVersion}};
    Json characters = Json::array();
    // The first character listed becomes the main one, and also the male one; the others get false
    // for both.
    bool first = true;
    for (const std::string& name : offer.characters) {
        characters.push_back({{"worldid", 0}, {"name", name}, {"ismale", first}, {"level", 8}, {"vocation", "None"}, {"outfitid", 1},
            {"headcolor", 78}, {"torsocolor", 69}, {"legscolor", 58}, {"detailcolor", 76}, {"addonsflags", 0},
            {"ismaincharacter", first}});
        first = false;
    }
    Json session{{"sessionkey", offer.sessionKey}, {"lastlogintime", 0}, {"ispremium", true}, {"premiumuntil", 0},
        {"status", "active"}, {"rsa", offer.rsaModulus}};
    return Json{{"session", session}, {"playdata", {{"worlds", Json::array({world})}, {"characters", characters}}}}.dump();
}

// One connection: the request line and headers, the body, one reply.
class LoginService::Exchange : public std::enable_shared_from_this<Exchange>
{
public:
    Exchange(tcp::socket socket, const LoginOffer& offer, const Log& log)
        : m_socket(std::move(socket)), m_timer(m_socket.get_executor()), m_offer(offer), m_log(log)
    {}

    void start()
    {
        auto self = shared_from_this();
        // The byte is looked at but stays in m_buffer, so the header read still sees the request
        // from its beginning. On an error nothing holds the exchange any longer, and its
        // destruction closes the socket.
        asio::async_read(m_socket, m_buffer, asio::transfer_exactly(1), [this, self](const std::error_code& error, size_t) {
            if (error)
                return;
            if (static_cast<uint8_t>(*asio::buffers_begin(m_buffer.data())) == TlsHandshake) {
                m_log("login: a TLS handshake on the plain login port, refused");
                return refuseTls();
            }
            readHeader();
        });
    }

private:
    void readHeader()
    {
        auto self = shared_from_this();
        asio::async_read_until(m_socket, m_buffer, "\r\n\r\n", [this, self](const std::error_code& error, size_t length) {
            // The length runs through the blank line. It is checked here because the buffer has
            // room for header and body together, 80 KiB, and would accept a longer header.
            if (error || length > MaxHeader)
                return close();
            std::string header(length, '\0');
            m_buffer.sgetn(header.data(), static_cast<std::streamsize>(length));
            const size_t lineEnd = header.find("\r\n");
            const std::string line = header.substr(0, lineEnd);
            m_method = line.substr(0, line.find(' '));
            // For "GET /news.txt HTTP/1.1" the path starts at 4 and the next space is at 13, which
            // gives nine characters. A line without a space is all method, with an empty path.
            const size_t pathStart = line.find(' ') == std::string::npos ? line.size() : line.find(' ') + 1;
            m_path = line.substr(pathStart, line.find(' ', pathStart) - pathStart);
            size_t contentLength = 0;
            const std::string lowered = lower(header);
            // Searching from the preceding line break finds the name only at the start of a header
            // line. Lowering the case keeps every offset, so the position also holds in the
            // original text; 17 is the length of the search string.
            const size_t field = lowered.find("\r\ncontent-length:");
            if (field != std::string::npos) {
                try {
                    // Leading spaces are skipped by stoul. It throws when no digits follow or the
                    // number is too large, and both become a 400. Without the header the length
                    // stays 0 and the body is empty.
                    contentLength = std::stoul(header.substr(field + 17));
                } catch (const std::exception&) {
                    return reply(400, "Bad Request", refusal(1, "Bad Content-Length.").dump());
                }
            }
            // Tested before the body is resized, so a huge announced length allocates nothing.
            if (contentLength > MaxBody)
                return reply(413, "Payload Too Large", refusal(1, "The request is too large.").dump());
            // The header read may have fetched part of the body already. With 100 bytes announced
            // and 30 buffered, 70 are still read from the socket; with all of them buffered, the
            // read of zero bytes completes at once.
            const size_t buffered = std::min(contentLength, m_buffer.size());
            m_body.resize(contentLength);
            m_buffer.sgetn(m_body.data(), static_cast<std::streamsize>(buffered));
            asio::async_read(m_socket, asio::buffer(m_body.data() + buffered, contentLength - buffered),
                [this, self](const std::error_code& bodyError, size_t) {
                    if (bodyError)
                        return close();
                    answer();
                });
        });
    }

    void answer()
    {
        if (m_path == "/news.txt" && m_method == "GET") {
            m_log("login: GET /news.txt: sent");
            return reply(200, "OK", m_offer.news, "text/plain; charset=utf-8");
        }
        // The path is judged before the method, so an unknown path is a 404 whatever the method,
        // and a known one with the wrong method is a 405.
        if (m_path != "/login") {
            m_log("login: " + printable(m_method) + " " + printable(m_path) + ": not found");
            return reply(404, "Not Found", refusal(1, "Not found.").dump());
        }
        if (m_method != "POST") {
            m_log("login: " + printable(m_method) + " /login: not allowed");
            return reply(405, "Method Not Allowed", refusal(1, "Use POST.").dump());
        }
        bool accepted = false;
        const std::string body = loginReply(m_offer, m_body, &accepted);
        m_log(std::string("login: POST /login: ") + (accepted ? "accepted" : "refused"));
        // A refused login is also sent with status 200; the client learns of it from the errorCode
        // in the body. The log records the outcome without the account or password.
        reply(200, "OK", body);
    }

    void reply(int status, const char* reason, const std::string& body, const char* type = "application/json")
    {
        // Kept in a member because the write reads from it after this function has returned.
        m_reply = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type + "\r\nContent-Length: "
            + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        auto self = shared_from_this();
        asio::async_write(m_socket, asio::buffer(m_reply), [this, self](const std::error_code&, size_t) { close(); });
    }

    // A fatal handshake-failure alert, so the client's TLS layer gives up at
    // once and tries plain HTTP; then an orderly close: the client's data is
    // read to its end, since closing over unread bytes would reset the
    // connection under a client that is still writing.
    void refuseTls()
    {
        static const uint8_t Alert[] = {0x15, 0x03, 0x01, 0x00, 0x02, 0x02, 0x28};
        auto self = shared_from_this();
        // Limits the whole refusal to five seconds, so a client that keeps sending cannot hold the
        // connection open through drain.
        m_timer.expires_after(std::chrono::seconds(5));
        m_timer.async_wait([this, self](const std::error_code& error) {
            if (!error)
                close();
        });
        asio::async_write(m_socket, asio::buffer(Alert), [this, self](const std::error_code& error, size_t) {
            if (error)
                return close();
            std::error_code ignored;
            // Closes the sending side alone: the client sees the end of our data while its own can
            // still be read.
            m_socket.shutdown(tcp::socket::shutdown_send, ignored);
            drain();
        });
    }

    void drain()
    {
        auto self = shared_from_this();
        // What is read is never committed to the buffer, so each round uses the same space again
        // and the data is simply forgotten. The client's end of stream arrives as an error and
        // ends the loop.
        m_buffer.consume(m_buffer.size());
        m_socket.async_read_some(m_buffer.prepare(4096), [this, self](const std::error_code& error, size_t) {
            if (error)
                return close();
            drain();
        });
    }

    void close()
    {
        // A pending timer would keep the exchange alive until it expired. Closing twice, by the
        // timer and then by the read it interrupts, is harmless because errors are ignored.
        m_timer.cancel();
        std::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
    }

    tcp::socket m_socket;
    asio::steady_timer m_timer;
    // Offer and log are copies, so an exchange still running does not depend on the service that
    // started it.
    const LoginOffer m_offer;
    const Log m_log;
    asio::streambuf m_buffer{MaxHeader + MaxBody};
    std::string m_method, m_path, m_body, m_reply;
};

LoginService::LoginService(asio::io_context& io, uint16_t port, Log log) : m_acceptor(io), m_log(std::move(log))
{
    // These calls throw when the port cannot be had, so a constructed service is already
    // listening. Port 0 lets the system choose, and port() tells which one it chose.
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    m_acceptor.open(endpoint.protocol());
    m_acceptor.set_option(tcp::acceptor::reuse_address(true));
    m_acceptor.bind(endpoint);
    m_acceptor.listen();
}

LoginService::~LoginService() = default;

uint16_t LoginService::port() const { return m_acceptor.local_endpoint().port(); }

void LoginService::start() { acceptNext(); }

void LoginService::stop()
{
    std::error_code ignored;
    // Ends the accepting; exchanges already under way finish on their own.
    m_acceptor.close(ignored);
}

void LoginService::acceptNext()
{
    m_acceptor.async_accept([this](const std::error_code& error, tcp::socket socket) {
        // The handler holds a bare pointer to the service. The abort is tested first, so after a
        // cancelled accept no member is touched.
        if (error == asio::error::operation_aborted || !m_acceptor.is_open())
            return;
        // A single failed accept is passed over and the loop goes on waiting for the next client.
        if (!error)
            std::make_shared<Exchange>(std::move(socket), m_offer, m_log)->start();
        acceptNext();
    });
}

} // namespace demo
