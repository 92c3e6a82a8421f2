/*
 * Splits the text at each ';' and writes every usable piece into the caller's map, where entries
 * that no piece names stay as they were.
 */
#include "framework/ksml/style_declarations.h"

#include "framework/stdext/string.h"

void parseStyleDeclarations(std::string_view text, std::map<std::string, std::string>& declarations)
{
    for (std::string piece : stdext::split(text, ";")) {
        stdext::trim(piece);
        // Only the first ':' separates, so values such as url(http://x) stay
        // whole.
        const size_t colon = piece.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = piece.substr(0, colon);
        std::string value = piece.substr(colon + 1);
        stdext::trim(name);
        stdext::trim(value);
        // "color:" stops here, so an empty value never erases an earlier declaration of that name.
        if (name.empty() || value.empty())
            continue;
        declarations[std::move(name)] = std::move(value);
    }
}
