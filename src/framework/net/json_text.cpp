/*
 * Writes a JSON value as compact text, keeping open containers on a vector instead of recursing,
 * so deep nesting costs heap memory and not call stack. Scalars and keys go through the library's
 * dump, which escapes them and substitutes invalid UTF-8.
 */
#include "framework/net/json_text.h"

#include <vector>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

void appendScalar(std::string& out, const json& value)
{
    out += value.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

std::string compactJsonText(const json& root)
{
    struct Level
    {
        const json* value;
        json::const_iterator next;
        bool first = true;
    };
    std::string out;
    std::vector<Level> open;
    const auto begin = [&](const json& value) {
        if (!value.is_object() && !value.is_array()) {
            appendScalar(out, value);
        } else if (value.empty()) {
            out += value.is_object() ? "{}" : "[]";
        } else {
            out += value.is_object() ? '{' : '[';
            open.push_back({&value, value.cbegin()});
        }
    };
    begin(root);
    while (!open.empty()) {
        Level& level = open.back();
        if (level.next == level.value->cend()) {
            out += level.value->is_object() ? '}' : ']';
            open.pop_back();
            continue;
        }
        if (!level.first)
            out += ',';
        level.first = false;
        const json& child = *level.next;
        if (level.value->is_object()) {
            appendScalar(out, json(level.next.key()));
            out += ':';
        }
        // Must come before begin(child), which may grow the vector and leave the level reference
        // dangling. The child lies in the document itself and stays valid.
        ++level.next;
        begin(child);
    }
    return out;
}
