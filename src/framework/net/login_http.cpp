#include "framework/net/login_http.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>

#include "framework/core/event_dispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/logger.h"
#include "framework/lua/lua_callouts.h"
#include "framework/net/http_exchange_log.h"
#include "framework/net/json_text.h"
#include "framework/net/http_tls.h"

namespace {

constexpr const char* LoginLuaTable = "EnterGame";
constexpr const char* UserAgent = "Mozilla/5.0";
constexpr const char* InvalidJsonText = "Invalid response received from server (expected JSON).";
constexpr time_t ConnectTimeoutSeconds = 300;
constexpr time_t ReadTimeoutSeconds = 300;
constexpr time_t WriteTimeoutSeconds = 5;

// A reply larger than this is refused: one that announces more before its
// body is read, an unannounced or chunked one as soon as it grows past it
// (counted after any decompression). Login replies take a few kilobytes, and
// a hostile server must not make the client hold gigabytes.
constexpr uint64_t MaxReplyBytes = 16 * 1024 * 1024;

using json = nlohmann::json;

// POSTs the JSON body; `tooLarge` tells a reply refused for its size.
httplib::Result postJson(httplib::ClientImpl& client, const std::string& path, const std::string& body, bool& tooLarge)
{
    httplib::Request request;
    request.method = "POST";
    request.path = path;
    request.headers = { { "User-Agent", UserAgent } };
    request.set_header("Content-Type", "application/json");
    request.body = body;
    tooLarge = false;
    request.response_handler = [&tooLarge](const httplib::Response& response) {
        if (!response.has_header("Content-Length"))
            return true;
        const std::string length = response.get_header_value("Content-Length");
        uint64_t announced = 0;
        const auto parsed = std::from_chars(length.data(), length.data() + length.size(), announced);
        tooLarge = parsed.ec == std::errc::result_out_of_range || (parsed.ec == std::errc() && announced > MaxReplyBytes);
        return !tooLarge;
    };
    std::string received;
    request.content_receiver = [&received, &tooLarge](const char* data, size_t length, uint64_t, uint64_t) {
        if (length > MaxReplyBytes - received.size()) {
            tooLarge = true;
            return false;
        }
        received.append(data, length);
        return true;
    };
    // The exchange log runs before send returns and would see no body.
    client.set_logger([&received](const httplib::Request& sent, const httplib::Response& response) {
        httplib::Response withBody = response;
        withBody.body = received;
        logHttpExchange(sent, withBody);
    });
    httplib::Result reply = client.send(request);
    client.set_logger(logHttpExchange);
    if (reply)
        reply->body = std::move(received);
    return reply;
}

// A login waits on the network for up to ten minutes (connect and read may
// take 300 s each): every request runs on a thread of its own, so that no
// shared worker, and nothing queued behind one (sound streams, drawing
// tasks), waits with it. Finished threads are joined as new ones start; at
// exit the requests still running are stopped and their threads joined.
// Made on the first login, so it goes before the dispatcher those threads
// post to.
class LoginThreads
{
public:
    static LoginThreads& instance()
    {
        static LoginThreads threads;
        return threads;
    }

    void start(const std::shared_ptr<LoginHttp>& login, std::function<void()> work)
    {
        std::lock_guard lock(m_mutex);
        joinFinished();
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([work = std::move(work), done] {
            work();
            done->store(true);
        });
        m_running.push_back(Running{std::move(thread), login, std::move(done)});
    }

    ~LoginThreads()
    {
        std::vector<Running> running;
        {
            std::lock_guard lock(m_mutex);
            running = std::move(m_running);
        }
        for (Running& entry : running) {
            if (const auto login = entry.login.lock())
                login->cancel();
        }
        for (Running& entry : running)
            entry.thread.join();
    }

private:
    struct Running
    {
        std::thread thread;
        std::weak_ptr<LoginHttp> login;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void joinFinished()
    {
        std::erase_if(m_running, [](Running& entry) {
            if (!entry.done->load())
                return false;
            entry.thread.join();
            return true;
        });
    }

    std::mutex m_mutex;
    std::vector<Running> m_running;
};

json loginBody(const std::string& email, const std::string& password, const std::string& token, bool https)
{
    json body = json::object();
    body["email"] = email;
    body["password"] = password;
    body["stayloggedin"] = true;
    body["type"] = "login";
    if (!token.empty()) {
        body["token"] = token;
        if (https)
            body["authenticatorToken"] = token;
    }
    return body;
}

void applyDefaults(httplib::ClientImpl& client)
{
    client.set_connection_timeout(ConnectTimeoutSeconds);
    client.set_read_timeout(ReadTimeoutSeconds);
    client.set_write_timeout(WriteTimeoutSeconds);
    client.set_follow_location(false);
    client.set_logger(logHttpExchange);
}

// A verifying HTTPS client: the system's roots plus "./cacert.pem" when one
// is there, and the host name checked against the certificate.
std::unique_ptr<httplib::SSLClient> makeHttpsClient(const std::string& host, uint16_t port, bool extraCaFile)
{
    auto client = std::make_unique<httplib::SSLClient>(host, port);
    if (SSL_CTX* ctx = client->ssl_context())
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (extraCaFile) {
        if (X509_STORE* store = newHttpTrustStore())
            client->set_ca_cert_store(store);
    }
    client->enable_server_certificate_verification(true);
    return client;
}

// A reply's "errorCode" as a 32-bit code. Numbers outside the range (or
// written as huge decimals) are clamped, so they stay non-zero errors instead
// of converting with undefined results; a value that is no number throws the
// library's type error, as any other member of the wrong type does.
int32_t errorCodeOf(const json& value)
{
    constexpr auto Low = std::numeric_limits<int32_t>::min();
    constexpr auto High = std::numeric_limits<int32_t>::max();
    if (value.is_number_unsigned())
        return static_cast<int32_t>(std::min<uint64_t>(value.get<uint64_t>(), High));
    if (value.is_number_integer())
        return static_cast<int32_t>(std::clamp<int64_t>(value.get<int64_t>(), Low, High));
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isnan(number))
            return High;
        return static_cast<int32_t>(std::clamp<double>(number, Low, High));
    }
    return value.get<int32_t>();
}

} // namespace

LoginHttp::LoginHttp() { m_cancelled.store(false); }

std::string LoginHttp::getCharacters() const
{
    std::lock_guard lock(m_mutex);
    return m_characters;
}

std::string LoginHttp::getWorlds() const
{
    std::lock_guard lock(m_mutex);
    return m_worlds;
}

void LoginHttp::cancel()
{
    m_cancelled.store(true);
    // A request on its way ends now instead of at its time limit.
    std::lock_guard lock(m_mutex);
    if (m_activeClient)
        m_activeClient->stop();
}

std::string LoginHttp::getSession() const
{
    std::lock_guard lock(m_mutex);
    return m_session;
}

std::string LoginHttp::getLastError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

void LoginHttp::setLastError(std::string text)
{
    std::lock_guard lock(m_mutex);
    m_lastError = std::move(text);
}

void LoginHttp::httpLogin(const std::string& host, const std::string& path, uint16_t port, const std::string& email, const std::string& password,
                          int32_t requestId, bool forceHttp, const std::string& token)
{
    setLastError({});
    Request request{ host, path, port, email, password, requestId, forceHttp, token };
    auto self = static_self_cast<LoginHttp>();
    LoginThreads::instance().start(self, [self, request = std::move(request)]() mutable { run(std::move(self), request); });
}

void LoginHttp::run(std::shared_ptr<LoginHttp> self, const Request& request)
{
    if (self->m_cancelled.load())
        return;

    Event::Callback callback;
    try {
        const LoginHttpResult result = request.forceHttp
                                           ? self->loginHttpJson(request.host, request.path, request.port, request.email, request.password, request.token)
                                           : self->loginHttpsJson(request.host, request.path, request.port, request.email, request.password, request.token);
        // The posted call holds the object: a script may drop it right after
        // httpLogin and still be told the outcome.
        const std::shared_ptr<LoginHttp>& object = self;
        const int32_t requestId = request.requestId;
        if (result.responded && result.status == 200 && self->parseJsonResponse(result.body)) {
            callback = [object, requestId, session = self->getSession(), worlds = self->getWorlds(), characters = self->getCharacters()] {
                if (object->m_cancelled.load())
                    return;
                g_lua.callGlobalField(LoginLuaTable, "loginSuccess", requestId, session, worlds, characters);
            };
        } else {
            auto failure = self->failureOf(result);
            callback = [object, requestId, text = std::move(failure.first), code = failure.second] {
                if (object->m_cancelled.load())
                    return;
                g_lua.callGlobalField(LoginLuaTable, "loginFailed", requestId, text, code);
            };
        }
    } catch (const std::exception& e) {
        g_logger.error("Login request failed: {}", e.what());
        return;
    }
    // The worker lets go first, so that the last reference goes on the logic
    // thread, with the posted call.
    self.reset();
    g_dispatcher.addEvent(callback);
}

LoginHttpResult LoginHttp::loginHttpsJson(const std::string& host, const std::string& path, uint16_t port, const std::string& email,
                                          const std::string& password, const std::string& token)
{
    return exchange(true, host, path, port, email, password, token);
}

LoginHttpResult LoginHttp::loginHttpJson(const std::string& host, const std::string& path, uint16_t port, const std::string& email,
                                         const std::string& password, const std::string& token)
{
    return exchange(false, host, path, port, email, password, token);
}

LoginHttpResult LoginHttp::exchange(bool https, const std::string& host, const std::string& path, uint16_t port, const std::string& email,
                                    const std::string& password, const std::string& token)
{
    const char* transport = https ? "HTTPS" : "HTTP";
    LoginHttpResult result;

    std::string body;
    try {
        body = loginBody(email, password, token, https).dump();
    } catch (const json::exception&) {
        // Never log the values: one of them is the password.
        g_logger.warning("{} login not sent: the e-mail, password or token is not valid UTF-8", transport);
        setLastError("Invalid login data (not valid UTF-8).");
        return result;
    }

    std::unique_ptr<httplib::ClientImpl> client;
    if (https)
        client = makeHttpsClient(host, port, true);
    else
        client = std::make_unique<httplib::ClientImpl>(host, port);
    applyDefaults(*client);

    bool tooLarge = false;
    {
        std::lock_guard lock(m_mutex);
        m_activeClient = client.get();
    }
    // A cancel that came before the client was known stops it here.
    if (m_cancelled.load())
        client->stop();
    const httplib::Result reply = postJson(*client, path, body, tooLarge);
    {
        std::lock_guard lock(m_mutex);
        m_activeClient = nullptr;
    }
    // A stopped exchange is no failure to report.
    if (!reply && m_cancelled.load())
        return result;
    if (!reply && tooLarge) {
        setLastError("The login server's reply is too large.");
        g_logger.warning("{} login reply refused: it is larger than {} bytes", transport, MaxReplyBytes);
        return result;
    }
    if (!reply) {
        setLastError(fmt::format("Failed to connect to server ({}). Check the address and port.", transport));
        g_logger.warning("{} error: {}", transport, httplib::to_string(reply.error()));
        return result;
    }

    result.responded = true;
    result.status = reply->status;
    result.reason = reply->reason;
    result.body = reply->body;
    if (result.status == 200) {
        g_logger.debug("{} status: HTTP {}", transport, result.status);
    } else {
        setLastError(result.reason.empty() ? fmt::format("HTTP {}", result.status) : fmt::format("HTTP {} - {}", result.status, result.reason));
        g_logger.warning("{} request returned HTTP {} {}", transport, result.status, result.reason);
    }
    return result;
}

bool LoginHttp::parseJsonResponse(const std::string& body)
{
    if (m_cancelled.load())
        return false;
    json reply;
    try {
        reply = json::parse(body, nullptr, true, false);
    } catch (const json::exception&) {
        g_logger.warning("Failed to parse json response");
        setLastError(InvalidJsonText);
        return false;
    }

    try {
        if (reply.is_object() && reply.contains("errorCode")) {
            const int32_t code = errorCodeOf(reply["errorCode"]);
            if (code != 0) {
                const auto message = reply.find("errorMessage");
                std::string text = message != reply.end() ? message->get<std::string>() : std::string("Authenticator token required.");
                g_logger.debug("Error code: {}, message: {}", code, text);
                setLastError(std::move(text));
                return false;
            }
        }
        if (!reply.is_object() || !reply.contains("session") || !reply.contains("playdata")) {
            setLastError("Missing session or playdata.");
            return false;
        }
        const json& playdata = reply["playdata"];
        if (!playdata.is_object() || !playdata.contains("characters") || !playdata.contains("worlds")) {
            setLastError("Missing characters or worlds.");
            return false;
        }
        std::string session = compactJsonText(reply["session"]);
        std::string characters = compactJsonText(playdata["characters"]);
        std::string worlds = compactJsonText(playdata["worlds"]);
        std::lock_guard lock(m_mutex);
        m_session = std::move(session);
        m_characters = std::move(characters);
        m_worlds = std::move(worlds);
        return true;
    } catch (const json::exception&) {
        // An "errorCode" that is no number, or an "errorMessage" that is no text.
        g_logger.warning("Login reply with members of the wrong type");
        setLastError(InvalidJsonText);
        return false;
    }
}

std::pair<std::string, int32_t> LoginHttp::failureOf(const LoginHttpResult& result) const
{
    const std::string lastError = getLastError();
    if (!result.responded)
        return { lastError.empty() ? std::string("Failed to connect to login server.") : lastError, -1 };

    int32_t code = result.status;
    std::string text = lastError;
    try {
        const json reply = json::parse(result.body, nullptr, true, false);
        if (text.empty())
            text = reply.value("errorMessage", std::string());
        if (reply.contains("errorCode"))
            code = errorCodeOf(reply["errorCode"]);
    } catch (...) {
        // Not JSON, not an object, or members of other types: keep what was set.
    }
    if (text.empty()) {
        if (code == 200)
            text = InvalidJsonText;
        else
            text = fmt::format("HTTP {} - {}", code, result.reason.empty() ? std::string("Unknown status") : result.reason);
    }
    return { text, code };
}

void LoginHttp::startHttpLogin(const std::string& host, const std::string& path, uint16_t port, const std::string& email,
                               const std::string& password)
{
    std::string body;
    try {
        body = loginBody(email, password, {}, false).dump(1);
    } catch (const json::exception&) {
        g_logger.warning("HTTPS login not sent: the e-mail or password is not valid UTF-8");
        return;
    }
    auto client = makeHttpsClient(host, port, false);
    applyDefaults(*client);
    bool tooLarge = false;
    const httplib::Result reply = postJson(*client, path, body, tooLarge);
    if (!reply) {
        g_logger.warning("HTTP error: {}", httplib::to_string(reply.error()));
        return;
    }
    if (reply->status == 200 && isHttpExchangeLogEnabled())
        writeHttpDebugLine(formatBodyForLog(reply->body, false));
}
