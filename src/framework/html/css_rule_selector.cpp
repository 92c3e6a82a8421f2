/*
 * Splits a rule's selector into the part that can be matched against the document's structure and
 * the widget states it depends on. Two recursive walks do this: one rebuilds the text without the
 * states, the other gathers the states with their negation. Both step over strings and brackets
 * with the same helpers and read pseudo-classes through one reader, so they agree on where each
 * one ends. Logical pseudo-classes such as ":not" send their argument through the list splitter
 * and back into the same walk, down to a fixed depth.
 */
#include "framework/html/css_rule_selector.h"

#include <algorithm>
#include <array>

namespace css {

namespace {

// The cast matters where char is signed: without it the bytes of UTF-8 text above 0x7F would be
// negative, count as blanks and be trimmed away.
bool isRuleBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool isRuleNameByte(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; }

std::string trimmed(std::string_view text)
{
    while (!text.empty() && isRuleBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isRuleBlank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// The end of a quoted string that starts at i (past its closing quote, or the end).
size_t stringEnd(std::string_view text, size_t i)
{
    const char quote = text[i];
    for (++i; i < text.size(); ++i) {
        // Together with the loop's own step this passes the escaped byte, so the \" in "a\"b" does
        // not end the string.
        if (text[i] == '\\')
            ++i;
        else if (text[i] == quote)
            return i + 1;
    }
    // Returned instead of i, which stands one past the size when the text ends in a backslash.
    return text.size();
}

// The end of a "[...]" part that starts at i (past its "]", or the end).
size_t bracketEnd(std::string_view text, size_t i)
{
    // The byte at i is the opening "[", which brings the depth to 1. Strings are passed whole, so
    // the "]" in [title="a]b"] does not close the part.
    int64_t depth = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            i = stringEnd(text, i);
            continue;
        }
        if (c == '[')
            ++depth;
        else if (c == ']' && --depth == 0)
            return i + 1;
        ++i;
    }
    return text.size();
}

// The argument is a view into the text that was read, so a Pseudo must not outlive that text.
// hasArgument tells ":not()" from ":not", since the argument is empty in both.
struct Pseudo
{
    std::string name;
    bool hasArgument = false;
    std::string_view argument;
    size_t end = 0;
};

// Reads the pseudo-class after the ":" at i.
Pseudo readPseudo(std::string_view text, size_t i)
{
    // For ":Not(.a:hover) b" read at 0, the name becomes "not", the argument ".a:hover" and end
    // 14, just past the ")". Names are lowered here because the name tests that follow compare
    // with lower-case literals.
    Pseudo pseudo;
    size_t p = i + 1;
    while (p < text.size() && isRuleNameByte(text[p])) {
        const char c = text[p++];
        pseudo.name += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (p < text.size() && text[p] == '(') {
        pseudo.hasArgument = true;
        const size_t start = p + 1;
        int64_t depth = 1;
        size_t q = start;
        while (q < text.size()) {
            const char c = text[q];
            if (c == '"' || c == '\'') {
                q = stringEnd(text, q);
                continue;
            }
            if (c == '(')
                ++depth;
            else if (c == ')' && --depth == 0)
                break;
            ++q;
        }
        // Without a matching ")" q has reached the end of the text, and the argument is all that
        // follows the "(".
        pseudo.argument = text.substr(start, q - start);
        p = q < text.size() ? q + 1 : text.size();
    }
    pseudo.end = p;
    return pseudo;
}

bool isLogical(const std::string& name) { return name == "not" || name == "is" || name == "has" || name == "where"; }

bool isNthName(const std::string& name)
{
    return name.starts_with("nth-child") || name.starts_with("nth-last-child") || name.starts_with("nth-of-type") || name.starts_with("nth-last-of-type");
}

bool isStructuralName(const std::string& name)
{
    static constexpr std::array<std::string_view, 9> names = { "first-child", "last-child", "only-child", "only-of-type", "first-of-type",
                                                               "last-of-type", "empty", "root", "scope" };
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Copies the selector to a new text, leaving out what does not describe structure. Each branch
// must move i forward, or the loop would not end. The depth counts the logical pseudo-classes
// around this text and starts at 0.
std::string strip(std::string_view selector, int depth)
{
    std::string out;
    size_t i = 0;
    while (i < selector.size()) {
        const char c = selector[i];
        if (c == '"' || c == '\'') {
            const size_t end = stringEnd(selector, i);
            out.append(selector.substr(i, end - i));
            i = end;
        } else if (c == '[') {
            const size_t end = bracketEnd(selector, i);
            out.append(selector.substr(i, end - i));
            i = end;
        } else if (c == ':' && i + 1 < selector.size() && selector[i + 1] == ':') {
            i += 2;
        } else if (c == ':') {
            const Pseudo pseudo = readPseudo(selector, i);
            i = pseudo.end;
            if (pseudo.hasArgument && isLogical(pseudo.name)) {
                // i already stands past the whole pseudo-class, so it is dropped together with its
                // argument. This bounds the recursion for deeply nested input.
                if (depth >= MaxRuleSelectorNesting)
                    continue;
                std::string joined;
                for (const auto& piece : splitSelectorList(pseudo.argument)) {
                    std::string reduced = trimmed(strip(piece, depth + 1));
                    // A piece with nothing structural left is dropped. ":not(:hover)" reduces to
                    // "*" inside, and keeping that would give ":not(*)", which matches no element.
                    // ":not(.a, :hover)" becomes ":not(.a)".
                    if (reduced.empty() || reduced == "*")
                        continue;
                    if (!joined.empty())
                        joined += ',';
                    joined += reduced;
                }
                if (!joined.empty())
                    out += ":" + pseudo.name + "(" + joined + ")";
            } else if (isNthName(pseudo.name)) {
                // The argument is copied as written, without a further walk.
                out += ":" + pseudo.name;
                if (pseudo.hasArgument)
                    out += "(" + std::string(pseudo.argument) + ")";
            } else if (!pseudo.hasArgument && isStructuralName(pseudo.name)) {
                // A structural name is kept only without an argument. Pseudo-classes that reach
                // none of these branches, states among them, add nothing to the output.
                out += ":" + pseudo.name;
            }
        } else {
            out += c;
            ++i;
        }
    }
    out = trimmed(out);
    return out.empty() ? "*" : out;
}

// Follows the same branches as strip but keeps only state names. The out vector is shared by all
// levels and only appended to, so conditions come out in the order they are written.
void collect(std::string_view selector, std::vector<StateCondition>& out, bool negated, int depth)
{
    size_t i = 0;
    while (i < selector.size()) {
        const char c = selector[i];
        if (c == '"' || c == '\'') {
            // A ":hover" inside a string or an attribute test is plain text and must not count as
            // a state.
            i = stringEnd(selector, i);
        } else if (c == '[') {
            i = bracketEnd(selector, i);
        } else if (c == ':' && i + 1 < selector.size() && selector[i + 1] == ':') {
            // Both colons are passed at once. Taken singly, "::checked" would read as an empty
            // name followed by the state ":checked".
            i += 2;
            while (i < selector.size() && isRuleNameByte(selector[i]))
                ++i;
        } else if (c == ':') {
            const Pseudo pseudo = readPseudo(selector, i);
            i = pseudo.end;
            if (pseudo.hasArgument && isLogical(pseudo.name)) {
                if (depth >= MaxRuleSelectorNesting)
                    continue;
                const bool pieceNegated = pseudo.name == "not" ? true : negated;
                // The pieces of the argument all add to one flat list: ":is(:hover, :focus)"
                // yields two separate conditions, with no record that they were alternatives.
                for (const auto& piece : splitSelectorList(pseudo.argument))
                    collect(piece, out, pieceNegated, depth + 1);
            } else if (isStatePseudoClass(pseudo.name)) {
                out.push_back({ pseudo.name, negated });
            }
        } else {
            ++i;
        }
    }
}

} // namespace

bool isStatePseudoClass(std::string_view name)
{
    static constexpr std::array<std::string_view, 10> names = { "focus",   "hover",        "active",  "focus-visible", "checked",
                                                                "focus-within", "enabled", "disabled",      "dragging", "pressed" };
    return std::find(names.begin(), names.end(), name) != names.end();
}

// "a, b:is(c, d), ,e" gives "a", "b:is(c, d)" and "e": the inner comma is met at parenthesis depth
// 1, and the blank piece is dropped by finish.
std::vector<std::string> splitSelectorList(std::string_view text)
{
    std::vector<std::string> pieces;
    std::string current;
    int64_t parens = 0;
    int64_t brackets = 0;
    int64_t braces = 0;
    const auto finish = [&] {
        std::string piece = trimmed(current);
        if (!piece.empty())
            pieces.push_back(std::move(piece));
        current.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            current += c;
            for (++i; i < text.size(); ++i) {
                current += text[i];
                if (text[i] == '\\') {
                    // A backslash as the last byte has nothing to escape, and reading on would
                    // pass the end of the text. What was gathered so far becomes the last piece.
                    if (i + 1 >= text.size()) {
                        finish();
                        return pieces;
                    }
                    current += text[++i];
                } else if (text[i] == c) {
                    break;
                }
            }
            continue;
        }
        switch (c) {
            case '(': ++parens; break;
            case ')': --parens; break;
            case '[': ++brackets; break;
            case ']': --brackets; break;
            case '{': ++braces; break;
            case '}': --braces; break;
            default: break;
        }
        if (c == ',' && parens == 0 && brackets == 0 && braces == 0) {
            finish();
            continue;
        }
        current += c;
    }
    // The last selector has no comma after it, so it is closed here.
    finish();
    return pieces;
}

std::string stripStatePseudoClasses(std::string_view selector) { return strip(selector, 0); }

void collectStatePseudoClasses(std::string_view selector, std::vector<StateCondition>& out, bool negated) { collect(selector, out, negated, 0); }

} // namespace css
