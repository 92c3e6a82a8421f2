#pragma once

#include <string>
#include <string_view>

namespace stdext {

struct UrlParts
{
    std::string protocol;
    std::string host;
    std::string port;
    std::string path;
};

// All four parts stay empty when the text is no URL. Defaults: protocol
// "http", port "443" for "https" and "wss" (exact case) else "80", path "/".
UrlParts splitUrl(std::string_view url);

} // namespace stdext
