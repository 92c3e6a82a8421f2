/*
 * Turns CSS text into a list of rules, passing over what it cannot use. parse removes comments,
 * splits the text into raw blocks and walks them in order, running the same splitter on the bodies
 * of at-rules. Each ordinary block yields base selectors with parallel state conditions, and its
 * body goes through parseDeclarations. Comments have to go first: the later scans do not recognise
 * them and would act on a brace, quote or semicolon inside one.
 */
#include "framework/html/css_style_sheet.h"

#include <algorithm>
#include <functional>

namespace css {

namespace detail {

namespace {

// Control characters count as blanks too. The cast matters where char is signed: bytes from 0x80
// up would be negative and pass as blank.
bool isSheetBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }
char lowerSheetAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Past the "}" that closes a block whose body starts at i; the body ends at bodyEnd.
size_t closeBrace(std::string_view text, size_t i, size_t& bodyEnd)
{
    // Starts at 1 because the opening brace is already behind i. For "a{b}c}" the depth goes 2, 1,
    // 0, so the body ends at index 5 and the scan resumes at 6.
    int64_t depth = 1;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            // Braces inside quotes do not count, and a backslash hides the next character, so an
            // escaped quote does not end the string. An unclosed string runs to the end of the
            // text.
            for (++i; i < text.size() && text[i] != c; ++i)
                if (text[i] == '\\')
                    ++i;
            ++i;
            continue;
        }
        if (c == '{')
            ++depth;
        else if (c == '}' && --depth == 0) {
            bodyEnd = i;
            return i + 1;
        }
        ++i;
    }
    // A block that is never closed takes the rest of the text as its body.
    bodyEnd = text.size();
    return text.size();
}

} // namespace

std::string trim(std::string_view text)
{
    while (!text.empty() && isSheetBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSheetBlank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string removeComments(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find("/*", i);
        if (open == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, open - i));
        const size_t close = text.find("*/", open + 2);
        // An unclosed comment swallows the rest of the text.
        if (close == std::string_view::npos)
            break;
        i = close + 2;
    }
    return out;
}

std::vector<RawBlock> splitRawBlocks(std::string_view text)
{
    std::vector<RawBlock> blocks;
    size_t i = 0;
    while (true) {
        while (i < text.size() && isSheetBlank(text[i]))
            ++i;
        if (i >= text.size())
            break;
        if (text[i] == '@') {
            // Whichever comes first decides the form: a ";" ends a statement such as "@import",
            // which is dropped, and a "{" opens a block whose body is kept.
            const size_t stop = text.find_first_of(";{", i);
            if (stop == std::string_view::npos)
                break;
            if (text[stop] == ';') {
                i = stop + 1;
                continue;
            }
            size_t bodyEnd = 0;
            const size_t next = closeBrace(text, stop + 1, bodyEnd);
            blocks.push_back({ std::string(), std::string(text.substr(stop + 1, bodyEnd - stop - 1)), true });
            i = next;
            continue;
        }
        const size_t open = text.find('{', i);
        if (open == std::string_view::npos)
            break;
        size_t bodyEnd = 0;
        const size_t next = closeBrace(text, open + 1, bodyEnd);
        blocks.push_back({ std::string(text.substr(i, open - i)), std::string(text.substr(open + 1, bodyEnd - open - 1)), false });
        i = next;
    }
    return blocks;
}

} // namespace detail

std::vector<Declaration> parseDeclarations(std::string_view block)
{
    std::vector<Declaration> out;
    const size_t n = block.size();
    size_t i = 0;
    // Recovery after something that is no declaration: moves i past the next semicolon, or to the
    // end, and returns false when there was none.
    const auto skipPastSemicolon = [&](size_t from) {
        const size_t semicolon = block.find(';', from);
        i = semicolon == std::string_view::npos ? n : semicolon + 1;
        return semicolon != std::string_view::npos;
    };
    while (true) {
        while (i < n && static_cast<unsigned char>(block[i]) <= 0x20)
            ++i;
        if (i >= n)
            break;
        // A brace or semicolon before the colon also ends the name, so a malformed entry is caught
        // here and does not run on into the next.
        const size_t nameEnd = std::min(block.find_first_of(":;{}", i), n);
        std::string name = detail::trim(block.substr(i, nameEnd - i));
        for (char& c : name)
            c = detail::lowerSheetAscii(c);
        if (name.empty()) {
            if (!skipPastSemicolon(i))
                break;
            continue;
        }
        if (nameEnd >= n)
            break;
        if (block[nameEnd] != ':') {
            if (!skipPastSemicolon(nameEnd))
                break;
            continue;
        }

        size_t p = nameEnd + 1;
        int64_t parens = 0, brackets = 0, braces = 0;
        while (p < n) {
            const char c = block[p];
            if (c == '"' || c == '\'') {
                for (++p; p < n && block[p] != c; ++p)
                    if (block[p] == '\\')
                        ++p;
                ++p;
                continue;
            }
            // A semicolon ends the value only outside quotes and brackets, so "url(data:x;y)"
            // stays in one piece.
            if (c == ';' && parens == 0 && brackets == 0 && braces == 0)
                break;
            switch (c) {
                case '(': ++parens; break;
                case ')': --parens; break;
                case '[': ++brackets; break;
                case ']': --brackets; break;
                case '{': ++braces; break;
                case '}': --braces; break;
                default: break;
            }
            ++p;
        }
        // Skipping an escape or an unclosed string can carry p beyond the end; the length below
        // needs it held at n.
        p = std::min(p, n);
        Declaration declaration;
        declaration.value = detail::trim(block.substr(nameEnd + 1, p - nameEnd - 1));
        constexpr std::string_view important = "!important";
        std::string& value = declaration.value;
        if (value.size() >= important.size()) {
            bool same = true;
            // Compares the tail without regard to case. "red !IMPORTANT" has 14 characters, the
            // last 10 match, and the "red " left over is trimmed to "red".
            for (size_t k = 0; k < important.size(); ++k)
                same = same && detail::lowerSheetAscii(value[value.size() - important.size() + k]) == important[k];
            if (same) {
                value = detail::trim(std::string_view(value).substr(0, value.size() - important.size()));
                declaration.important = true;
            }
        }
        if (name.size() >= 2 && name.starts_with("--"))
            name.erase(0, 2);
        declaration.property = std::move(name);
        out.push_back(std::move(declaration));
        if (p >= n)
            break;
        i = p + 1;
    }
    return out;
}

StyleSheet parse(const std::string& text)
{
    StyleSheet sheet;
    // Recursive through the at-rule blocks, up to their nesting limit.
    std::function<void(const std::vector<detail::RawBlock>&, int)> buildRules = [&](const std::vector<detail::RawBlock>& blocks, int depth) {
        for (const auto& block : blocks) {
            if (block.isAtRule) {
                // The top level has depth 0, so blocks are opened at depths 0 to 31 and the
                // recursion stays bounded for any input.
                if (depth < MaxAtRuleNesting)
                    buildRules(detail::splitRawBlocks(block.body), depth + 1);
                continue;
            }
            const auto selectors = splitSelectorList(block.selectorText);
            if (selectors.empty())
                continue;
            Rule rule;
            for (const auto& selector : selectors) {
                // Added for every selector, even one without states, because selectorStates is
                // read by the same index as selectors.
                auto& states = rule.selectorStates.emplace_back();
                collectStatePseudoClasses(selector, states, false);
                std::string base = detail::trim(stripStatePseudoClasses(selector));
                // A selector made of nothing but states, such as ":hover", leaves no base text and
                // so applies to any element.
                rule.selectors.push_back(base.empty() ? "*" : std::move(base));
            }
            rule.declarations = parseDeclarations(block.body);
            sheet.rules.push_back(std::move(rule));
        }
    };
    buildRules(detail::splitRawBlocks(detail::removeComments(text)), 0);
    return sheet;
}

} // namespace css
