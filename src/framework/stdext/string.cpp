#include "framework/stdext/string.h"

namespace stdext {

void replace_all(std::string& str, std::string_view search, std::string_view replacement)
{
    size_t pos = 0;
    while ((pos = str.find(search, pos)) != std::string::npos) {
        str.replace(pos, search.size(), replacement);
        pos += replacement.size();
    }
}

void tolower(std::string& str)
{
    for (char& c : str) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
}

} // namespace stdext
