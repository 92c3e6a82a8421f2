/*
 * Starts HTTP requests, downloads and websocket sessions for Lua scripts and reports their outcome
 * as Lua callbacks. A call takes the running client, registers a numbered HttpResult in
 * m_operations, builds the request or session options and hands them to the client. Handlers on
 * the socket thread then fill that result, take it out of the tables and post an event, and the
 * event makes the Lua call. The posted lambdas share ownership of the result, so it outlives its
 * table entry. m_mutex guards the tables and is released before a request or websocket is called.
 * init has to run before the first call, and terminate empties everything again.
 */
#include "framework/net/http.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include <fmt/format.h>
#include <zlib.h>

#include "framework/core/config_manager.h"
#include "framework/core/crypt.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/lua/lua_callouts.h"
#include "framework/net/http_client.h"
#include "framework/net/http_websocket.h"
#include "framework/stdext/string.h"

Http g_http;

namespace {

constexpr const char* LuaTable = "g_http";
constexpr int32_t DefaultTimeoutSeconds = 2;
constexpr int32_t WebSocketPingSeconds = 10;
constexpr int64_t ProgressIntervalMs = 100;
constexpr const char* NormalClosureText = "Normal closure";

// Downloads are stored and looked up through this, so "/images/a.png" and "images/a.png" are one
// key. One slash goes at most: "//a" becomes "/a".
void dropLeadingSlash(std::string& path)
{
    if (!path.empty() && path.front() == '/')
        path.erase(0, 1);
}

// Only 0 is replaced by the default; other values pass through unchanged.
int32_t effectiveTimeout(int32_t timeout) { return timeout == 0 ? DefaultTimeoutSeconds : timeout; }

// The steady clock never goes back, so a change of the system time cannot make an interval
// negative.
int64_t steadyMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The error text a script sees for a finished request.
std::string errorTextOf(const HttpResponse* response, const HttpResult& result)
{
    // The order of the tests decides which text wins. For example, status 404 gives
    // "http_status::404", or "http_status::404 Not Found" when the response carries that message.
    if (!response)
        return "http_error::no_response";
    // Tested before the other errors, so a script that cancelled hears "canceled" even if the
    // transfer failed in another way or had just succeeded.
    if (response->error == HttpError::Cancelled || result.canceled.load())
        return "canceled";
    if (response->error != HttpError::None) {
        if (!response->errorMessage.empty())
            return response->errorMessage;
        return fmt::format("http_error_code::{}", static_cast<int32_t>(response->error));
    }
    // An empty text means success: complete stores a download only when it gets one.
    if (response->status >= 200 && response->status <= 299)
        return {};
    if (!response->errorMessage.empty())
        return fmt::format("http_status::{} {}", response->status, response->errorMessage);
    return fmt::format("http_status::{}", response->status);
}

// The index is the integer value of Http::Kind, so the names must stay in the order Get, Post,
// Download.
const char* progressEventOf(int kind)
{
    static constexpr const char* Names[] = { "onGetProgress", "onPostProgress", "onDownloadProgress" };
    return Names[kind];
}

// The library-thread side of one request's progress: the speed sample and
// the throttle. Only the socket thread calls it.
struct ProgressState
{
    // Starts when the request is set up, so the first speed sample also covers the time spent
    // connecting.
    int64_t sampleTime = steadyMillis();
    uint64_t sampleBytes = 0;
    // Has no meaning until posted is true; the throttle tests posted first.
    int64_t lastPost = 0;
    bool posted = false;
};

} // namespace

Http::Http() = default;
Http::~Http() = default;

void Http::init()
{
    std::lock_guard lock(m_mutex);
    if (m_running.load())
        return;
    if (!m_client)
        m_client = std::make_shared<HttpClient>();
    // A configured 0 leaves the current limit as it is.
    if (const uint64_t bytes = g_configs.getHttpMaxBodySize())
        m_maxBodySize.store(bytes);
    if (const uint64_t bytes = g_configs.getHttpMaxDownloadSize())
        m_maxDownloadSize.store(bytes);
    // Set last, so isRunning turns true only once the client and the limits are in place.
    m_running.store(true);
}

void Http::terminate()
{
    // Filled under the lock and used after it is released, because completions on the socket
    // thread need m_mutex too.
    std::vector<std::shared_ptr<HttpWebSocket>> websockets;
    std::vector<std::shared_ptr<HttpRequest>> requests;
    std::shared_ptr<HttpClient> client;
    {
        std::lock_guard lock(m_mutex);
        if (!m_running.load())
            return;
        m_running.store(false);
        for (auto& [id, websocket] : m_websockets)
            websockets.push_back(websocket);
        for (auto& [id, result] : m_operations) {
            // Marked before the tables are cleared, so progress events still waiting in the
            // dispatcher see the flag and skip their Lua call.
            result->canceled.store(true);
            if (result->request)
                requests.push_back(result->request);
        }
        m_operations.clear();
        m_websockets.clear();
        m_downloads.clear();
        // Moved out so that the client is destroyed after the lock is gone. Joining the socket
        // thread with m_mutex held would deadlock with a completion waiting for it.
        client = std::move(m_client);
    }
    for (const auto& request : requests)
        request->cancel();
    for (const auto& websocket : websockets)
        websocket->close(HttpWebSocket::NormalClosure, NormalClosureText);
    // Lets go of the sessions before the client they were created on.
    websockets.clear();
    // The client ends what still runs and joins its thread.
    client.reset();
}

std::shared_ptr<HttpRequest> Http::makeRequest(const std::string& url, const char* verb, int32_t timeout)
{
    auto request = std::make_shared<HttpRequest>();
    request->url = url;
    request->verb = verb;
    request->connectTimeoutSeconds = effectiveTimeout(timeout);
    // Without this option only the connect timeout comes from the caller, and the transfer timeout
    // keeps the request's own default.
    if (m_timeoutOnReadWrite.load())
        request->transferTimeoutSeconds = effectiveTimeout(timeout);
    request->followRedirects = true;
    // The lock covers copying the user agent and the headers. The request gets its own copies, so
    // later changes affect new requests only.
    std::lock_guard lock(m_mutex);
    request->headers.set("User-Agent", m_userAgent);
    for (const auto& [name, value] : m_customHeaders)
        request->headers.set(name, value);
    return request;
}

int32_t Http::get(const std::string& url, int32_t timeout) { return startRequest(Kind::Get, url, {}, {}, timeout, false); }

int32_t Http::post(const std::string& url, const std::string& data, int32_t timeout, bool isJson, bool /*checkContentLength*/)
{
    // Refused before an operation exists: the script gets -1 and no onPost follows.
    if (data.empty()) {
        g_logger.error("Invalid post request for {}, empty data, use get instead", stdext::excerpt(url));
        return -1;
    }
    return startRequest(Kind::Post, url, {}, data, timeout, isJson);
}

int32_t Http::download(const std::string& url, const std::string& path, int32_t timeout)
{
    return startRequest(Kind::Download, url, path, {}, timeout, false);
}

std::shared_ptr<HttpClient> Http::runningClient(const char* function, const std::string& url)
{
    // The caller gets its own reference, so the client stays alive for the rest of the call even
    // if terminate drops m_client meanwhile.
    std::shared_ptr<HttpClient> client;
    {
        std::lock_guard lock(m_mutex);
        client = m_client;
    }
    if (!m_running.load() || !client) {
        g_logger.error("Http::{} called while the client is not running ({})", function, stdext::excerpt(url));
        return nullptr;
    }
    return client;
}

HttpResult_ptr Http::addOperation(const char* function, const std::string& url)
{
    if (url.size() > MaxUrlBytes) {
        g_logger.error("Http::{} refused a url of {} bytes (at most {}): {}", function, url.size(), MaxUrlBytes, stdext::excerpt(url));
        return nullptr;
    }
    auto result = std::make_shared<HttpResult>();
    result->url = url;
    std::lock_guard lock(m_mutex);
    // The count and the insertion happen under one lock, so two concurrent calls cannot both take
    // the last slot.
    if (m_operations.size() >= MaxOperations) {
        g_logger.error("Http::{} refused {}: {} requests and websocket sessions are already in progress", function, stdext::excerpt(url),
                       m_operations.size());
        return nullptr;
    }
    // Numbers start at 1 and are used up only by accepted operations.
    result->operationId = m_nextOperationId.fetch_add(1);
    m_operations[result->operationId] = result;
    return result;
}

// Returns -1 when nothing was started, and then no event follows. Once a number is returned, the
// outcome arrives as onGet, onPost or onDownload, even when the request could not be queued.
int32_t Http::startRequest(Kind kind, const std::string& url, const std::string& path, const std::string& data, int32_t timeout, bool isJson)
{
    static constexpr const char* Names[] = { "get", "post", "download" };
    const std::shared_ptr<HttpClient> client = runningClient(Names[static_cast<int>(kind)], url);
    if (!client)
        return -1;
    const HttpResult_ptr result = addOperation(Names[static_cast<int>(kind)], url);
    if (!result)
        return -1;
    const int32_t operationId = result->operationId;

    auto request = makeRequest(url, kind == Kind::Post ? "POST" : "GET", timeout);
    if (kind == Kind::Post) {
        result->postData = data;
        request->body = data;
        // Set after makeRequest has put in the user agent and the custom headers.
        request->headers.set("Accept", "*/*");
        request->headers.set("Connection", "close");
        request->headers.set("Content-Type", isJson ? "application/json" : "application/x-www-form-urlencoded");
    }
    result->request = request;

    const int kindValue = static_cast<int>(kind);
    // A download goes to a file as it arrives, its checksum taken on the way.
    auto checksumState = std::make_shared<uLong>(::crc32(0L, Z_NULL, 0));
    if (kind == Kind::Download) {
        // Read once at the start, so a later setMaxDownloadSize does not change this transfer. The
        // same limit holds if the body has to stay in memory.
        request->maxBodyBytes = m_maxDownloadSize.load();
        // A null bodyFile marks the fallback: the checksum, the size and HttpResult::body() then
        // all work from the response string.
        if (std::FILE* file = std::tmpfile()) {
            result->bodyFile = std::shared_ptr<std::FILE>(file, [](std::FILE* f) { std::fclose(f); });
            // Works piece by piece: the running CRC ends up the same as one taken over the whole
            // body, so the file need not be read again. A short write, as on a full disk, returns
            // false.
            request->bodySink = [result, checksumState](std::string_view bytes) {
                *checksumState = ::crc32(*checksumState, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
                result->size += bytes.size();
                return std::fwrite(bytes.data(), 1, bytes.size(), result->bodyFile.get()) == bytes.size();
            };
        } else {
            g_logger.warning("Http::download of {} keeps its body in memory: no temporary file", stdext::excerpt(url));
        }
    } else {
        request->maxBodyBytes = m_maxBodySize.load();
    }
    auto progressState = std::make_shared<ProgressState>();
    // Runs on the socket thread for each report. The result's speed and progress are updated even
    // when the throttle then holds back the event.
    auto onProgress = [result, kindValue, progressState](uint64_t received, uint64_t total) {
        int32_t progress = 0;
        // 512 of 2048 bytes gives 25. The cast cuts off the fraction, so 999 of 1000 is 99 and not
        // yet 100. With an unknown total of 0 the value stays 0 until the response arrives.
        if (total > 0)
            progress = static_cast<int32_t>(std::clamp(static_cast<double>(received) / static_cast<double>(total) * 100.0, 0.0, 100.0));
        if (result->finished.load() || result->canceled.load())
            return false;
        const int64_t now = steadyMillis();
        if (kindValue == static_cast<int>(Kind::Download)) {
            const int64_t elapsed = now - progressState->sampleTime;
            // Reports within the same millisecond are not sampled, which avoids a division by
            // zero; their bytes count in the next sample.
            if (elapsed > 0) {
                // A byte count lower than the last sample counts as 0 instead of wrapping around
                // to a huge unsigned number.
                const uint64_t bytes = received >= progressState->sampleBytes ? received - progressState->sampleBytes : 0;
                // Bytes per second: 50000 bytes in 20 ms gives 50000 * 1000 / 20 = 2500000. The
                // cap keeps the value within int32_t.
                result->speed.store(static_cast<int32_t>(std::min<uint64_t>(bytes * 1000 / static_cast<uint64_t>(elapsed), INT32_MAX)));
                progressState->sampleTime = now;
                progressState->sampleBytes = received;
            }
        }
        result->progress.store(progress);
        // The first report and those at 100 always pass; others need 100 ms since the last post.
        // After a post at 0 ms, a report at 60 ms is held back and one at 110 ms goes out.
        if (progress != 100 && progressState->posted && now - progressState->lastPost < ProgressIntervalMs)
            return true;
        progressState->posted = true;
        progressState->lastPost = now;
        const int32_t speed = result->speed.load();
        // Posted before the completion, so it runs before it: only a cancel
        // drops it, or the last report (100 %) would never be seen.
        g_dispatcher.addEvent([result, kindValue, progress, speed] {
            // Tested again here because a script can cancel between the posting and the running of
            // the event.
            if (result->canceled.load())
                return;
            if (kindValue == static_cast<int>(Kind::Download))
                g_lua.callGlobalField(LuaTable, "onDownloadProgress", result->operationId, result->url, progress, speed);
            else
                g_lua.callGlobalField(LuaTable, progressEventOf(kindValue), result->operationId, result->url, progress);
        });
        return true;
    };

    // Ends the operation: takes the checksum, frees the slot, then posts the final callback. It
    // runs on the socket thread, or on the calling thread when queueing failed.
    auto complete = [this, result, kindValue, path, checksumState](const std::string& error) {
        const bool isDownload = kindValue == static_cast<int>(Kind::Download);
        std::string checksum;
        // The file's checksum is lowercase hex without leading zeros: 0x0000abcd becomes "abcd".
        if (isDownload)
            checksum = result->bodyFile ? fmt::format("{:x}", *checksumState) : g_crypt.crc32(result->response, false);
        {
            std::lock_guard lock(m_mutex);
            // From here a cancel no longer finds the operation, so it cannot suppress a last
            // progress report that is already posted.
            m_operations.erase(result->operationId);
        }
        g_dispatcher.addEvent([this, result, kindValue, path, error, checksum] {
            if (kindValue == static_cast<int>(Kind::Download)) {
                // Stored before onDownload is called, so the script can fetch the file inside that
                // callback. The callback gets the path as the script gave it, while the table key
                // has lost a leading slash.
                if (error.empty())
                    addDownload(path, result);
                g_lua.callGlobalField(LuaTable, "onDownload", result->operationId, result->url, error, path, checksum);
            } else {
                g_lua.callGlobalField(LuaTable, kindValue == static_cast<int>(Kind::Get) ? "onGet" : "onPost", result->operationId, result->url, error,
                                      result->response);
            }
        });
    };

    auto onResponse = [result, complete](const HttpResponsePtr& response) {
        // Set first, so a later progress report returns false and posts nothing after the
        // completion.
        result->finished.store(true);
        if (response) {
            result->status = response->status;
            result->response = std::move(response->body);
            // The sink has already counted the size of a download in a file. Flushing pushes out
            // bytes still buffered by the C library.
            if (result->bodyFile)
                std::fflush(result->bodyFile.get());
            else
                result->size = result->response.size();
            result->progress.store(100);
            if (response->error == HttpError::BodyTooLarge)
                g_logger.error("Http: refused the response of {}: {}", stdext::excerpt(result->url), response->errorMessage);
        }
        // Computed after the response fields are taken over; a null response gives
        // "http_error::no_response".
        result->error = errorTextOf(response.get(), *result);
        complete(result->error);
    };

    // The failure is reported through the same completion path, so the slot is freed and the
    // script hears "http_error::queue" under the number returned below.
    if (!client->queue(request, onProgress, onResponse)) {
        result->finished.store(true);
        result->error = "http_error::queue";
        complete(result->error);
    }
    return operationId;
}

int32_t Http::ws(const std::string& url, int32_t timeout)
{
    const std::shared_ptr<HttpClient> client = runningClient("ws", url);
    if (!client)
        return -1;
    // A session takes a slot among the same MaxOperations as requests. Its result has no
    // HttpRequest, so cancel reaches it through m_websockets.
    const HttpResult_ptr result = addOperation("ws", url);
    if (!result)
        return -1;
    const int32_t operationId = result->operationId;

    HttpWebSocket::Options options;
    options.url = url;
    options.handshakeTimeoutSeconds = effectiveTimeout(timeout);
    options.pingIntervalSeconds = WebSocketPingSeconds;
    {
        std::lock_guard lock(m_mutex);
        options.headers.set("User-Agent", m_userAgent);
        for (const auto& [name, value] : m_customHeaders)
            options.headers.set(name, value);
    }

    // Runs on the socket thread. A close or an error takes the session out of
    // the tables; the posted event holds it until it has run, so it is never
    // released on the socket thread, and the error reason travels inside it.
    auto onEvent = [this, result, operationId](HttpWebSocket::Event&& event) {
        using Type = HttpWebSocket::Event::Type;
        switch (event.type) {
            case Type::Open:
                result->connected.store(true);
                // A script that cancelled while the socket connected hears no
                // open after its cancel, as a cancelled transfer hears no progress.
                g_dispatcher.addEvent([operationId, result] {
                    if (!result->canceled.load())
                        g_lua.callGlobalField(LuaTable, "onWsOpen", operationId, std::string_view("code::websocket_open"));
                });
                break;
            case Type::Message:
                g_dispatcher.addEvent([operationId, text = std::move(event.text)] { g_lua.callGlobalField(LuaTable, "onWsMessage", operationId, text); });
                break;
            case Type::Close:
            case Type::Error: {
                std::shared_ptr<HttpWebSocket> websocket;
                {
                    std::lock_guard lock(m_mutex);
                    // Finds nothing once terminate has cleared the tables; the event is then
                    // posted with a null websocket.
                    if (auto it = m_websockets.find(operationId); it != m_websockets.end()) {
                        websocket = std::move(it->second);
                        m_websockets.erase(it);
                    }
                    m_operations.erase(operationId);
                }
                result->finished.store(true);
                if (event.type == Type::Close) {
                    // A normal closure gives "close_code::normal", another code its number, such
                    // as "close_code::1001".
                    std::string text = event.closeCode == HttpWebSocket::NormalClosure ? std::string("close_code::normal")
                                                                                       : fmt::format("close_code::{}", event.closeCode);
                    g_dispatcher.addEvent([websocket, operationId, text = std::move(text)] { g_lua.callGlobalField(LuaTable, "onWsClose", operationId, text); });
                } else {
                    g_dispatcher.addEvent([websocket, result, operationId, reason = std::move(event.text)] {
                        // Written inside the event, so this field is set on the logic thread just
                        // before the callback reads the same reason.
                        result->error = reason;
                        g_lua.callGlobalField(LuaTable, "onWsError", operationId, fmt::format("close_code::error {}", reason));
                    });
                }
                break;
            }
        }
    };

    auto websocket = HttpWebSocket::create(*client, std::move(options), onEvent);
    // The operation is already registered at this point, so it has to be taken out again or it
    // would hold its slot for good.
    if (!websocket) {
        std::lock_guard lock(m_mutex);
        m_operations.erase(operationId);
        g_logger.error("Http::ws called while the client is not running ({})", stdext::excerpt(url));
        return -1;
    }
    {
        std::lock_guard lock(m_mutex);
        // Entered before start, so that a close or error event finds the session. Entered
        // afterwards, a session that failed at once would leave a stale entry behind.
        m_websockets[operationId] = websocket;
    }
    websocket->start();
    return operationId;
}

bool Http::wsSend(int32_t operationId, const std::string& message)
{
    // Copied out under the lock and used after it: the reference keeps the session alive, and send
    // runs without m_mutex. An unknown or ended number returns false.
    std::shared_ptr<HttpWebSocket> websocket;
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_websockets.find(operationId); it != m_websockets.end())
            websocket = it->second;
    }
    return websocket && websocket->send(message);
}

bool Http::wsClose(int32_t operationId) { return cancel(operationId); }

// Only asks for the end: the table entries stay, and count towards MaxOperations, until the socket
// thread reports it. A cancelled request still gets its final callback, with "canceled" as the
// error. The return value is true even for an unknown number.
bool Http::cancel(int32_t operationId)
{
    std::shared_ptr<HttpWebSocket> websocket;
    std::shared_ptr<HttpRequest> request;
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_websockets.find(operationId); it != m_websockets.end())
            websocket = it->second;
        // The exchange lets only the first cancel through to the request; repeated calls find the
        // flag set.
        if (auto it = m_operations.find(operationId); it != m_operations.end() && !it->second->canceled.exchange(true))
            request = it->second->request;
    }
    if (websocket)
        websocket->close(HttpWebSocket::NormalClosure, NormalClosureText);
    if (request)
        request->cancel();
    return true;
}

void Http::setUserAgent(const std::string& userAgent)
{
    // A line break would end the header early and let the rest of the text pass as further
    // headers. A refused text leaves the previous user agent in place.
    if (isUnsafeHeaderText(userAgent)) {
        g_logger.error("Http::setUserAgent: the text holds a line break");
        return;
    }
    if (userAgent.size() > MaxHeaderBytes) {
        g_logger.error("Http::setUserAgent: refused a text of {} bytes (at most {})", userAgent.size(), MaxHeaderBytes);
        return;
    }
    std::lock_guard lock(m_mutex);
    m_userAgent = userAgent;
}

void Http::addCustomHeader(const std::string& name, const std::string& value)
{
    // A colon separates name and value on the wire, so a name that holds one would be read as a
    // shorter name.
    if (name.empty() || isUnsafeHeaderText(name) || isUnsafeHeaderText(value) || name.find(':') != std::string::npos) {
        g_logger.error("Http::addCustomHeader: '{}' cannot be sent as a header", stdext::excerpt(name));
        return;
    }
    const size_t bytes = name.size() + value.size();
    if (bytes > MaxHeaderBytes) {
        g_logger.error("Http::addCustomHeader: refused '{}' of {} bytes (a header holds at most {})", stdext::excerpt(name), bytes,
                       MaxHeaderBytes);
        return;
    }
    std::lock_guard lock(m_mutex);
    const auto existing = m_customHeaders.find(name);
    // A header of the same name is replaced, so its bytes are taken off before the new ones are
    // added. With 65000 bytes held, replacing 500 by 900 gives 65400, within the 65536 allowed;
    // adding 900 under a new name gives 65900 and is refused.
    const size_t replaced = existing != m_customHeaders.end() ? existing->first.size() + existing->second.size() : 0;
    const size_t total = m_customHeadersBytes - replaced + bytes;
    if (total > MaxCustomHeadersBytes) {
        g_logger.error("Http::addCustomHeader: refused '{}': the custom headers would hold {} bytes (at most {})", stdext::excerpt(name),
                       total, MaxCustomHeadersBytes);
        return;
    }
    m_customHeaders[name] = value;
    // Keeps the counter equal to the summed sizes of all names and values in the map, which is
    // also why the subtraction above cannot go below zero.
    m_customHeadersBytes = total;
}

void Http::clearCustomHeaders()
{
    std::lock_guard lock(m_mutex);
    m_customHeaders.clear();
    // Reset together with the map, or the old bytes would still count against the total.
    m_customHeadersBytes = 0;
}

void Http::addDownload(std::string path, HttpResult_ptr result)
{
    dropLeadingSlash(path);
    std::lock_guard lock(m_mutex);
    // Replacing an entry drops the table's reference to the old result; its temporary file closes
    // once no one else holds it.
    m_downloads[std::move(path)] = std::move(result);
}

HttpResult_ptr Http::getFile(std::string path)
{
    dropLeadingSlash(path);
    std::lock_guard lock(m_mutex);
    const auto it = m_downloads.find(path);
    // The caller shares ownership, so the result and its file stay usable even if the path is
    // downloaded again or terminate clears the table.
    return it != m_downloads.end() ? it->second : nullptr;
}
