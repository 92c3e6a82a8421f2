/*
 * Gives HTTP tests their surroundings: certificates, a temporary working directory, local servers
 * and a Lua state that records callbacks. The test thread polls g_dispatcher, Lua callbacks append
 * rows to the global events table, and the fixtures read that table back as vectors of strings.
 * HttpServiceTest builds on LuaRecorderTest, whose Lua state must exist before a recorder is
 * installed and must outlast g_http. The servers run on threads of their own, joined by their
 * destructors.
 */
#include "http_test_helpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/lua/lua_interface.h"
#include "framework/net/http.h"

namespace {

struct DispatcherEnvironment : ::testing::Environment
{
    void SetUp() override { g_dispatcher.init(); }
};

// Registered during static initialisation, before main runs the tests; GoogleTest takes ownership
// of the object and deletes it.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new DispatcherEnvironment);

// Takes ownership of bio. The data points into the BIO's own memory, so the text is copied out
// before the BIO is freed.
std::string bioText(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(size));
    BIO_free(bio);
    return text;
}

// Keeps empty fields: "a,,b" split at a comma gives "a", "" and "b", and an empty text gives one
// empty field. The result therefore has at least one element.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        // For the last field end is npos, so the count is huge and substr clamps it to the end of
        // the text.
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return out;
        start = end + 1;
    }
}

} // namespace

TestCertificate::TestCertificate(const std::string& subjectAltName)
{
    m_key = EVP_RSA_gen(2048);
    m_certificate = X509_new();
    // The stored version counts from zero, so 2 means X.509 v3, the version that allows
    // extensions.
    X509_set_version(m_certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(m_certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(m_certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(m_certificate), 24 * 3600);
    X509_set_pubkey(m_certificate, m_key);
    X509_NAME* name = X509_get_subject_name(m_certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("zaret test"), -1, -1, 0);
    X509_set_issuer_name(m_certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, m_certificate, m_certificate, nullptr, nullptr, 0);
    // The CA flag lets the same certificate be written out as cacert.pem and act as its own trust
    // root.
    const std::pair<int, std::string> extensions[] = { { NID_subject_alt_name, subjectAltName }, { NID_basic_constraints, "critical,CA:TRUE" } };
    for (const auto& [nid, value] : extensions) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
        X509_add_ext(m_certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }
    // Signing comes last because the signature covers the fields and extensions set above.
    X509_sign(m_certificate, m_key, EVP_sha256());
}

TestCertificate::~TestCertificate()
{
    X509_free(m_certificate);
    EVP_PKEY_free(m_key);
}

std::string TestCertificate::certificatePem() const
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, m_certificate);
    return bioText(bio);
}

std::string TestCertificate::keyPem() const
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, m_key, nullptr, nullptr, 0, nullptr, nullptr);
    return bioText(bio);
}

WorkingDirectory::WorkingDirectory() : m_previous(std::filesystem::current_path().string())
{
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a mutable string
    // and holds the real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "zaret-http-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
    std::filesystem::current_path(m_path);
}

WorkingDirectory::~WorkingDirectory()
{
    // The error_code overloads keep a failed cleanup from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::current_path(m_previous, ec);
    std::filesystem::remove_all(m_path, ec);
}

void WorkingDirectory::write(const std::string& name, const std::string& contents) const
{
    std::ofstream(std::filesystem::path(m_path) / name, std::ios::binary) << contents;
}

void WorkingDirectory::remove(const std::string& name) const
{
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(m_path) / name, ec);
}

LocalHttpServer::LocalHttpServer(const TestCertificate* certificate) : m_tls(certificate != nullptr)
{
    if (certificate)
        m_server = std::make_unique<httplib::SSLServer>(certificate->certificate(), certificate->key());
    else
        m_server = std::make_unique<httplib::Server>();
    m_port = m_server->bind_to_any_port("127.0.0.1");
}

LocalHttpServer::~LocalHttpServer()
{
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void LocalHttpServer::start()
{
    // The socket listens from the bind on; connections wait in its backlog.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
}

std::string LocalHttpServer::url(const std::string& path) const
{
    return (m_tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_port) + path;
}

RawTcpServer::RawTcpServer(Session session) : m_session(std::move(session))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    ::listen(m_listener, 8);
    m_thread = std::thread([this] {
        for (;;) {
            // Shutting down the listener in the destructor makes this call fail, which ends the
            // loop.
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            // A session that waits for its peer gives up in time.
            timeval limit{ 5, 0 };
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
            // Only the accept thread adds to this vector, and the destructor joins that thread
            // before it walks the vector.
            m_sessions.emplace_back([this, client] {
                m_session(client);
                ::close(client);
            });
        }
    });
}

RawTcpServer::~RawTcpServer()
{
    ::shutdown(m_listener, SHUT_RDWR);
    ::close(m_listener);
    m_thread.join();
    for (auto& session : m_sessions)
        session.join();
}

void LuaRecorderTest::SetUp()
{
    g_lua.init();
    // select('#', ...) counts nil arguments too, so a nil becomes the text "nil" and later columns
    // keep their position. Byte 31 separates the fields of a row.
    g_lua.runBuffer(R"(
        events = {}
        function recorder(name)
            return function(...)
                local row = { name }
                for i = 1, select('#', ...) do row[#row + 1] = tostring((select(i, ...))) end
                events[#events + 1] = table.concat(row, '\31')
            end
        end
    )",
                    "=recorder");
}

void LuaRecorderTest::TearDown() { g_lua.terminate(); }

// Builds Lua source: table g_http with field onGet gives "g_http = {}" and then "g_http.onGet =
// recorder('onGet')". An existing global of that name is replaced.
void LuaRecorderTest::installRecorder(const std::string& table, std::initializer_list<const char*> fields)
{
    std::string code = table + " = {}\n";
    for (const char* field : fields)
        code += table + "." + field + " = recorder('" + field + "')\n";
    g_lua.runBuffer(code, "=install");
}

std::vector<std::vector<std::string>> LuaRecorderTest::events()
{
    // Lua escapes are decimal and the C++ ones below hexadecimal: '\30' is 0x1e between rows,
    // '\31' is 0x1f between fields.
    g_lua.evaluateExpression("#events == 0 and '' or table.concat(events, '\\30')");
    const std::string all = g_lua.popString();
    std::vector<std::vector<std::string>> rows;
    // Without this return, split would turn no events into one row with an empty name.
    if (all.empty())
        return rows;
    for (const auto& row : split(all, '\x1e'))
        rows.push_back(split(row, '\x1f'));
    return rows;
}

std::vector<std::vector<std::string>> LuaRecorderTest::eventsNamed(const std::string& name)
{
    std::vector<std::vector<std::string>> rows;
    for (auto& row : events())
        if (row.front() == name)
            rows.push_back(std::move(row));
    return rows;
}

// Polls before the first check and tests done() before the deadline, so even a zero timeout gets
// one full try.
bool LuaRecorderTest::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        g_dispatcher.poll();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void LuaRecorderTest::pumpFor(std::chrono::milliseconds time)
{
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < deadline) {
        g_dispatcher.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool loggedText(const std::string& text)
{
    for (const auto& line : g_logger.history())
        if (line.message.find(text) != std::string::npos)
            return true;
    return false;
}

void HttpServiceTest::SetUp()
{
    LuaRecorderTest::SetUp();
    // g_http outlives a single test, so headers and user agent set by an earlier one are reset
    // here.
    g_http.clearCustomHeaders();
    g_http.setUserAgent(Http::DefaultUserAgent);
    installRecorder("g_http", { "onGet", "onPost", "onDownload", "onGetProgress", "onPostProgress", "onDownloadProgress", "onWsOpen", "onWsMessage",
                                "onWsClose", "onWsError" });
}

void HttpServiceTest::TearDown()
{
    g_http.terminate();
    // What the stopped client posted on its way out runs before the state goes.
    g_dispatcher.poll();
    LuaRecorderTest::TearDown();
}

std::vector<std::vector<std::string>> HttpServiceTest::eventsOf(const std::string& name, int32_t operationId)
{
    std::vector<std::vector<std::string>> rows;
    // row[0] is the event name and row[1] the first callback argument; a call without arguments
    // has no row[1] and is skipped.
    for (auto& row : eventsNamed(name))
        if (row.size() > 1 && row[1] == std::to_string(operationId))
            rows.push_back(std::move(row));
    return rows;
}

// Returns the oldest matching row, even one recorded before the call. On timeout the result is
// empty, so at(2) on it throws.
std::vector<std::string> HttpServiceTest::waitFor(const std::string& name, int32_t operationId, std::chrono::milliseconds timeout)
{
    std::vector<std::string> found;
    pumpUntil(
        [&] {
            const auto rows = eventsOf(name, operationId);
            if (!rows.empty())
                found = rows.front();
            return !rows.empty();
        },
        timeout);
    return found;
}
