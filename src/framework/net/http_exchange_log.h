#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

// The debug dump of one login exchange, with passwords, tokens, sessions and
// cookies masked. Installed on every HTTP client of the login; runs on the
// thread of the exchange and shares no state with it.

void logHttpExchange(const httplib::Request& request, const httplib::Response& response);

// The body as the dump shows it: masked compact JSON, or "[unparsed-body] "
// and at most 2048 bytes of a body that is not JSON.
std::string formatBodyForLog(const std::string& body, bool isRequest);
void maskSensitiveJson(nlohmann::json& value, bool isRequest);
bool isSensitiveHeader(const std::string& name);

// The engine logger drops debug lines, so the dump is only made while a
// writer takes its lines (a diagnostic build, a test) and the logging
// backend admits the debug level. An empty writer turns it off again.
using HttpExchangeLogWriter = std::function<void(std::string_view line)>;
void setHttpExchangeLogWriter(HttpExchangeLogWriter writer);
bool isHttpExchangeLogEnabled();
// Writes one debug line of the login: to the writer when one is set, else to g_logger.
void writeHttpDebugLine(std::string_view line);
