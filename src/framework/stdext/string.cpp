#include "framework/stdext/string.h"

namespace stdext {

void trimLeft(std::string& str)
{
    size_t i = 0;
    while (i < str.size() && isWhiteSpace(str[i]))
        ++i;
    str.erase(0, i);
}

void trimRight(std::string& str)
{
    size_t n = str.size();
    while (n > 0 && isWhiteSpace(str[n - 1]))
        --n;
    str.resize(n);
}

void trim(std::string& str)
{
    trimLeft(str);
    trimRight(str);
}

void replace_all(std::string& str, std::string_view search, std::string_view replacement)
{
    size_t pos = 0;
    while ((pos = str.find(search, pos)) != std::string::npos) {
        str.replace(pos, search.size(), replacement);
        pos += replacement.size();
    }
}

std::vector<std::string> split(std::string_view str, std::string_view separators)
{
    std::vector<std::string> pieces;
    if (str.empty())
        return pieces;
    if (separators.empty()) {
        pieces.emplace_back(str);
        return pieces;
    }
    size_t start = 0;
    while (start < str.size()) {
        start = str.find_first_not_of(separators, start);
        if (start == std::string_view::npos)
            break;
        size_t end = str.find_first_of(separators, start);
        if (end == std::string_view::npos)
            end = str.size();
        pieces.emplace_back(str.substr(start, end - start));
        start = end;
    }
    return pieces;
}

} // namespace stdext
