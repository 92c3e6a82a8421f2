/*
 * Turns one finished HTTP exchange into masked debug lines and hands them to an installed writer.
 * The writer sits behind a mutex and is copied out as a shared pointer, so the lock is free while
 * lines are written and a dump in progress keeps the writer it started with. JSON bodies are
 * parsed, masked in place and dumped again as compact text, while headers are masked by their
 * exact lowered name. With no writer, or with the debug level off, logHttpExchange returns before
 * it touches a body.
 */
#include "framework/net/http_exchange_log.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "framework/core/logger.h"
#include "framework/net/json_text.h"

namespace {

constexpr size_t UnparsedBodyLimit = 2048;
constexpr size_t MaskKeep = 4;
// A string must be longer than this to keep its ends. At 9 bytes, four at each end still hide one,
// and shortenedSecret can index MaskKeep bytes from either side without leaving the string.
constexpr size_t MaskMinimum = 8;

constexpr std::array<std::string_view, 5> SensitiveHeaders = { "authorization", "proxy-authorization", "cookie", "set-cookie", "x-auth-token" };
// Matched as substrings of the lowered key, so entries must be lower case: "sessionKey" is caught
// by "session".
constexpr std::array<std::string_view, 3> RequestWords = { "password", "token", "session" };
constexpr std::array<std::string_view, 3> ResponseWords = { "token", "session", "cookie" };

std::mutex g_writerMutex;
std::shared_ptr<const HttpExchangeLogWriter> g_writer;

std::shared_ptr<const HttpExchangeLogWriter> currentWriter()
{
    std::lock_guard lock(g_writerMutex);
    return g_writer;
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first and the last four bytes, each end moved to a code-point
// boundary, so the masked text is still valid UTF-8 and the dump never has
// to fall back to the raw body.
std::string shortenedSecret(const std::string& value)
{
    size_t headEnd = MaskKeep;
    // With a three-byte character at offsets 2 to 4, bytes 4 and 3 are continuation bytes, so the
    // head shrinks from 4 to 2 and drops the whole character.
    while (headEnd > 0 && isContinuationByte(value[headEnd]))
        --headEnd;
    size_t tailStart = value.size() - MaskKeep;
    while (tailStart < value.size() && isContinuationByte(value[tailStart]))
        ++tailStart;
    return value.substr(0, headEnd) + "..." + value.substr(tailStart);
}

} // namespace

bool isSensitiveHeader(const std::string& name)
{
    const std::string key = lowered(name);
    return std::find(SensitiveHeaders.begin(), SensitiveHeaders.end(), key) != SensitiveHeaders.end();
}

void maskSensitiveJson(nlohmann::json& root, bool isRequest)
{
    // The values still to look at, walked with a stack of their own: a body
    // nested as deep as its bytes allow needs no deeper call stack.
    std::vector<nlohmann::json*> pending{&root};
    // Both lists have three entries and therefore one type, which lets a single reference name
    // either. Lists of different lengths would not compile here.
    const auto& words = isRequest ? RequestWords : ResponseWords;
    while (!pending.empty()) {
        nlohmann::json& value = *pending.back();
        pending.pop_back();
        if (value.is_object()) {
            for (auto it = value.begin(); it != value.end(); ++it) {
                const std::string key = lowered(it.key());
                const bool sensitive = std::any_of(words.begin(), words.end(), [&](std::string_view word) { return key.find(word) != std::string::npos; });
                // A value under a matching key is replaced whole, whatever its type, and is not
                // walked further. Only a response string above MaskMinimum keeps its ends.
                // Pointers already on the stack stay valid, because no container gains or loses
                // elements and only values that were not pushed are replaced.
                if (!sensitive)
                    pending.push_back(&it.value());
                else if (!isRequest && it.value().is_string() && it.value().get_ref<const std::string&>().size() > MaskMinimum)
                    it.value() = shortenedSecret(it.value().get_ref<const std::string&>());
                else
                    it.value() = "***";
            }
        } else if (value.is_array()) {
            for (auto& element : value)
                pending.push_back(&element);
        }
    }
}

std::string formatBodyForLog(const std::string& body, bool isRequest)
{
    if (body.empty())
        return {};
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(body, nullptr, true, false);
    } catch (const std::exception&) {
        const bool cut = body.size() > UnparsedBodyLimit;
        return "[unparsed-body] " + body.substr(0, UnparsedBodyLimit) + (cut ? "..." : "");
    }
    // Once parsed, only the masked form is ever written: a text that cannot
    // be dumped strictly is dumped with replacement characters.
    maskSensitiveJson(parsed, isRequest);
    return compactJsonText(parsed);
}

void setHttpExchangeLogWriter(HttpExchangeLogWriter writer)
{
    std::lock_guard lock(g_writerMutex);
    // An empty function is stored as a null pointer, since that is what the enabled checks test. A
    // dump still using the old writer keeps it alive through its own shared pointer.
    g_writer = writer ? std::make_shared<const HttpExchangeLogWriter>(std::move(writer)) : nullptr;
}

bool isHttpExchangeLogEnabled()
{
    if (!spdlog::should_log(spdlog::level::debug))
        return false;
    std::lock_guard lock(g_writerMutex);
    return g_writer != nullptr;
}

void writeHttpDebugLine(std::string_view line)
{
    if (const auto writer = currentWriter())
        (*writer)(line);
    else
        g_logger.debug(line);
}

void logHttpExchange(const httplib::Request& request, const httplib::Response& response)
{
    if (!spdlog::should_log(spdlog::level::debug))
        return;
    const auto writer = currentWriter();
    if (!writer)
        return;
    const auto& write = *writer;
    // Both bodies are formatted before the first line goes out, so an exception here leaves no
    // half-written dump.
    const std::string requestBody = formatBodyForLog(request.body, true);
    const std::string responseBody = formatBodyForLog(response.body, false);
    const auto writeHeaders = [&](const httplib::Headers& headers) {
        for (const auto& [name, value] : headers)
            write(fmt::format("{}\t{}", name, isSensitiveHeader(name) ? std::string_view("***") : std::string_view(value)));
    };

    write("======= HTTP LOG =======");
    write("-- REQUEST --");
    write(request.method);
    write(request.path);
    write(requestBody);
    writeHeaders(request.headers);
    write("-- RESPONSE --");
    write(response.version);
    write(std::to_string(response.status));
    write(response.reason);
    write(responseBody);
    write(response.location);
    writeHeaders(response.headers);
    write("=========");
}
