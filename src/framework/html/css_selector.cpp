/*
 * Turns selector text into steps that a matcher can walk from right to left, and caches the result
 * by text. The text is first cut into compounds and combinators, then each compound is parsed into
 * its tag, id, class, attribute and pseudo-class tests, and finally the list is reversed.
 * Malformed input raises no error: the parser passes over what it cannot use. The cache is one
 * unguarded static object, so its callers must share a thread.
 */
#include "framework/html/css_selector.h"

#include <list>
#include <unordered_map>

#include "framework/core/logger.h"

namespace css {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameByte(char c) { return isLetter(c) || isDigit(c) || c == '-' || c == '_'; }
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Lowers ASCII letters only; bytes of UTF-8 sequences pass through unchanged.
std::string loweredCopy(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

// Returns from itself when no name byte stands there, which is how a caller recognises an empty
// name.
size_t nameRunEnd(std::string_view text, size_t from)
{
    while (from < text.size() && isNameByte(text[from]))
        ++from;
    return from;
}

AttributeOperator operatorOf(std::string_view op)
{
    if (op == "=")
        return AttributeOperator::Equals;
    if (op == "~=")
        return AttributeOperator::Includes;
    if (op == "^=")
        return AttributeOperator::Prefix;
    if (op == "$=")
        return AttributeOperator::Suffix;
    if (op == "*=")
        return AttributeOperator::Substring;
    if (op == "|=")
        return AttributeOperator::DashMatch;
    // Also reached with an empty operator.
    return AttributeOperator::Exists;
}

// Reads one "[...]" test starting after the "["; returns the position reached.
size_t readAttributeTest(std::string_view text, size_t pos, SelectorComponent& out)
{
    const size_t n = text.size();
    const auto skipBlanks = [&] {
        while (pos < n && isBlank(text[pos]))
            ++pos;
    };
    skipBlanks();
    const size_t nameStart = pos;
    // The name ends at a blank, at "]" or at a byte that can start an operator, so "[lang|=en]"
    // gives "lang".
    while (pos < n && !isBlank(text[pos]) && std::string_view("$*=]^|~").find(text[pos]) == std::string_view::npos)
        ++pos;
    AttributeSelector test;
    test.name = loweredCopy(text.substr(nameStart, pos - nameStart));
    skipBlanks();
    // A test without an operator, such as "[disabled]", skips this block, keeps Exists and leaves
    // pos on the "]", which the caller's loop then passes.
    if (pos < n && std::string_view("=^|~$*").find(text[pos]) != std::string_view::npos) {
        std::string_view op;
        if (pos + 1 < n && text[pos + 1] == '=') {
            op = text.substr(pos, 2);
            pos += 2;
        } else if (text[pos] == '=') {
            op = "=";
            ++pos;
        }
        test.op = operatorOf(op);
        skipBlanks();
        if (pos < n && (text[pos] == '\'' || text[pos] == '"')) {
            const char quote = text[pos];
            const size_t close = text.find(quote, pos + 1);
            const size_t end = close == std::string_view::npos ? n : close;
            test.value = std::string(text.substr(pos + 1, end - pos - 1));
            pos = close == std::string_view::npos ? n : close + 1;
        } else if (pos < n) {
            // An unquoted value runs to the "]" and loses its trailing blanks: "[a= b ]" gives
            // "b". valueEnd keeps the place of the "]" while end moves back.
            const size_t close = text.find(']', pos);
            size_t end = close == std::string_view::npos ? n : close;
            const size_t valueEnd = end;
            while (end > pos && isBlank(text[end - 1]))
                --end;
            test.value = std::string(text.substr(pos, end - pos));
            pos = valueEnd;
        }
        // Moves past the "]" and ignores whatever stands between a closing quote and it. Without a
        // "]" pos stays where the value ended.
        const size_t close = text.find(']', pos);
        if (close != std::string_view::npos)
            pos = close + 1;
    }
    out.attributes.push_back(std::move(test));
    return pos;
}

// "ul>li a" gives "ul", ">", "li" and "a". Blanks only separate; a descendant relation gets no
// token and shows as two compounds in a row.
std::vector<std::string> tokenize(std::string_view text)
{
    std::vector<std::string> tokens;
    std::string buffer;
    int64_t parens = 0;
    int64_t brackets = 0;
    const auto flush = [&] {
        if (!buffer.empty())
            tokens.push_back(std::move(buffer));
        // A moved-from string has unspecified contents, so it must be cleared before it is filled
        // again.
        buffer.clear();
    };
    for (const char c : text) {
        if (c == '(')
            ++parens;
        else if (c == ')')
            --parens;
        else if (c == '[')
            ++brackets;
        else if (c == ']')
            --brackets;
        // Inside parentheses or brackets nothing splits, which keeps ":nth-child(2n + 1)" and
        // "[a~=b]" whole. A closing byte has already brought its count to 0 here, and the last
        // branch appends it.
        if (parens != 0 || brackets != 0) {
            buffer += c;
        } else if (c == '>' || c == '~' || c == '+') {
            flush();
            tokens.emplace_back(1, c);
        } else if (isBlank(c)) {
            flush();
        } else {
            buffer += c;
        }
    }
    flush();
    return tokens;
}

Combinator combinatorOf(char c)
{
    switch (c) {
        case '>': return Combinator::Child;
        case '~': return Combinator::Sibling;
        case '+': return Combinator::Adjacent;
        default: return Combinator::Descendant;
    }
}

} // namespace

// Expects one compound, as tokenize delivers it. Tags and attribute names are lowered, while ids,
// classes and values keep their case.
SelectorComponent parseSelectorComponent(std::string_view text)
{
    SelectorComponent component;
    if (text.empty())
        return component;
    size_t p = 0;
    // "*" leaves the tag empty, the same result as a compound that names no tag.
    if (text[0] == '*') {
        p = 1;
    } else if (isLetter(text[0])) {
        p = nameRunEnd(text, 0);
        component.tag = loweredCopy(text.substr(0, p));
    }
    while (p < text.size()) {
        const char c = text[p];
        if (c == '.') {
            const size_t end = nameRunEnd(text, p + 1);
            // A "." with no name after it adds no class.
            if (end > p + 1)
                component.classes.emplace_back(text.substr(p + 1, end - p - 1));
            p = end;
        } else if (c == '#') {
            const size_t end = nameRunEnd(text, p + 1);
            component.id = std::string(text.substr(p + 1, end - p - 1));
            p = end;
        } else if (c == '[') {
            p = readAttributeTest(text, p + 1, component);
        } else if (c == ':') {
            const size_t next = text.find(':', p + 1);
            const size_t end = next == std::string_view::npos ? text.size() : next;
            component.pseudoClasses.emplace_back(text.substr(p + 1, end - p - 1));
            p = end;
        } else {
            // Skipping one unknown byte keeps the loop moving.
            ++p;
        }
    }
    return component;
}

CompiledSelector compileSelector(std::string_view text)
{
    // The combinator is the one written to the left of the component.
    struct Recorded
    {
        SelectorComponent component;
        char combinator;
    };
    std::vector<Recorded> recorded;
    // A blank stands for the descendant relation and is restored after each compound. "ul > li a"
    // records ul with ' ', li with '>' and a with ' ', so the reversed steps are a (Descendant),
    // li (Child) and ul (Descendant).
    char pending = ' ';
    for (const auto& token : tokenize(text)) {
        if (token == ">" || token == "+" || token == "~") {
            pending = token[0];
            continue;
        }
        recorded.push_back({ parseSelectorComponent(token), pending });
        pending = ' ';
    }
    CompiledSelector compiled;
    // 256 compounds still compile; 257 return no steps. getCompiledSelector caches that empty
    // result too, so the warning does not recur while the entry stays.
    if (recorded.size() > MaxSelectorCompounds) {
        g_logger.warning("CSS selector of {} compounds ignored, more than {}: '{}...'", recorded.size(), MaxSelectorCompounds, text.substr(0, 40));
        return compiled;
    }
    compiled.steps.reserve(recorded.size());
    for (auto it = recorded.rbegin(); it != recorded.rend(); ++it)
        compiled.steps.push_back({ std::move(it->component), combinatorOf(it->combinator) });
    return compiled;
}

namespace {

// Least recently used at the back. The map's keys view the list's strings,
// which std::list never moves.
struct SelectorCache
{
    std::list<std::pair<std::string, CompiledSelectorPtr>> entries;
    std::unordered_map<std::string_view, decltype(entries)::iterator> byText;
};

SelectorCache& selectorCache()
{
    static SelectorCache cache;
    return cache;
}

} // namespace

// The exact text is the key, so "a>b" and "a > b" take two entries.
CompiledSelectorPtr getCompiledSelector(const std::string& text)
{
    SelectorCache& cache = selectorCache();
    if (const auto it = cache.byText.find(text); it != cache.byText.end()) {
        // splice relinks the node at the front without moving it, so the iterator and the key view
        // held by the map stay valid.
        cache.entries.splice(cache.entries.begin(), cache.entries, it->second);
        return it->second->second;
    }
    if (cache.entries.size() >= CompiledSelectorCacheLimit) {
        // The map entry must go first: its key views the string inside the list node that pop_back
        // destroys. Evicting before inserting keeps the cache within its limit.
        cache.byText.erase(cache.entries.back().first);
        cache.entries.pop_back();
    }
    auto compiled = std::make_shared<const CompiledSelector>(compileSelector(text));
    cache.entries.emplace_front(text, compiled);
    // The key has to view the string stored in the list, since the caller's text may be gone by
    // the next lookup.
    cache.byText.emplace(cache.entries.front().first, cache.entries.begin());
    return compiled;
}

size_t compiledSelectorCacheSize() { return selectorCache().entries.size(); }

} // namespace css
