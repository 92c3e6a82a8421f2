#include "framework/ksml/ksml_parser.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_map>

#include "framework/core/logger.h"
#include "framework/ksml/ksml_exception.h"
#include "framework/stdext/string.h"

namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool isAllSpace(std::string_view text)
{
    for (const char c : text)
        if (!stdext::isWhiteSpace(c))
            return false;
    return true;
}

// White space of the C locale off both ends, without a copy.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && stdext::isWhiteSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && stdext::isWhiteSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Views into the line being read; the node takes copies.
struct SplitLine
{
    std::string_view tag;
    std::string_view value;
    bool separator = false;
};

// Before the separator colon is the tag, after it the value; no colon, all tag.
void splitAtColon(SplitLine& s, std::string_view line, size_t colon)
{
    if (colon == std::string_view::npos) {
        s.tag = line;
        return;
    }
    s.tag = line.substr(0, colon);
    s.value = line.substr(colon + 1);
    s.separator = true;
}

SplitLine splitLine(std::string_view line)
{
    SplitLine s;
    if (startsWith(line, "http://") || startsWith(line, "https://")) {
        if (line.back() == ':') {
            s.tag = line.substr(0, line.size() - 1);
            s.separator = true;
            return s;
        }
        // The colon before a port is not followed by white space, so the
        // separator is the first colon that is.
        const size_t scheme = line.find("://") + 3;
        size_t colon = line.find(": ", scheme);
        if (colon == std::string_view::npos)
            colon = line.find(":\t", scheme);
        splitAtColon(s, line, colon);
        return s;
    }
    if (line.front() == '-') {
        s.value = line.substr(1);
        s.separator = line.find(':') != std::string_view::npos;
        return s;
    }
    splitAtColon(s, line, line.find(':'));
    return s;
}

// "source:line", built in one allocation: every parsed node carries one.
std::string nodeSource(const std::string& source, int line)
{
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof(digits), line).ptr;
    std::string text;
    text.reserve(source.size() + 1 + static_cast<size_t>(end - digits));
    text += source;
    text += ':';
    text.append(digits, end);
    return text;
}

// The name a reference text points at: after '$', one '&' removed, trimmed.
std::string referenceName(std::string_view afterDollar)
{
    if (!afterDollar.empty() && afterDollar.front() == '&')
        afterDollar.remove_prefix(1);
    std::string name(afterDollar);
    stdext::trim(name);
    return name;
}


// Definitions and references of a whole tree. The tree is walked with a
// stack of its own, and each name keeps the stack of its visible values, so
// a scope costs what it defines, not a copy of every variable above it.
// Chains of references are followed without recursion, and what a chain
// resolved to is kept until a name it read is defined again, so a long chain
// used many times is walked once.
class VariableResolver
{
public:
    void resolve(const KSMLNodePtr& root, KSMLDocument& doc)
    {
        struct Frame
        {
            std::vector<KSMLNodePtr> children;
            size_t next = 0;
            std::vector<Name*> bound;
        };
        std::vector<Frame> stack;
        const auto enter = [&](const KSMLNodePtr& node, KSMLDocument* globals) {
            stack.emplace_back();
            ++m_level;
            defineScope(*node, globals, stack.back().bound);
            stack.back().children = node->children();
        };
        enter(root, &doc);
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.children.size()) {
                for (Name* name : frame.bound)
                    unbind(*name);
                --m_level;
                stack.pop_back();
                continue;
            }
            const KSMLNodePtr child = frame.children[frame.next++];
            if (child->tag().empty() || child->tag().front() != '&') {
                const Resolved resolved = resolveValue(child->rawValue());
                if (resolved.isReference && resolved.text)
                    child->setValue(trimAndUnquote(*resolved.text));
            }
            if (child->hasChildren())
                enter(child, nullptr);
        }
    }

private:
    // Whether a text is a reference, and what it resolved to, if anything.
    struct Resolved
    {
        bool isReference = false;
        std::optional<std::string> text;
    };

    struct Name;

    // What following a chain from a name gave, with the line it logs.
    struct Outcome
    {
        enum Kind : uint8_t { Text, Undefined, Circular };
        Kind kind = Text;
        // The name to log for Undefined and Circular.
        std::string value;
        // A name on a cycle logs itself; one leading into it logs the entry.
        bool onCycle = false;
        // For Text: the name whose binding the chain ends in. Its text is
        // read at each use, so that binding it to another text again keeps
        // what the links before it were found to be.
        const Name* end = nullptr;
    };

    struct Name
    {
        std::string name;
        // The visible value is the last; each has the scope level it was
        // defined at.
        std::vector<std::pair<std::string, int>> values;
        // A kept outcome, whether a kept outcome read this name, and whether
        // one ends in its text, are valid only in the generation that set them.
        uint64_t outcomeGeneration = 0;
        uint64_t readGeneration = 0;
        uint64_t endGeneration = 0;
        uint64_t walk = 0;
        Outcome outcome;
    };

    Name& nameOf(const std::string& text)
    {
        auto [it, added] = m_names.try_emplace(text);
        if (added)
            it->second.name = text;
        return it->second;
    }

    static bool isPlainText(const std::string& raw)
    {
        const std::string text = trimAndUnquote(raw);
        return text.empty() || text.front() != '$';
    }

    // A name some kept outcome read changes: every kept outcome goes. A name
    // kept outcomes end in may take another text without that; only when it
    // becomes a reference or undefined do they go.
    void changed(Name& name, const std::string* newValue)
    {
        if (name.readGeneration == m_generation || (name.endGeneration == m_generation && !(newValue && isPlainText(*newValue))))
            ++m_generation;
    }

    void bind(Name& name, std::string text, std::vector<Name*>& bound)
    {
        changed(name, &text);
        if (!name.values.empty() && name.values.back().second == m_level) {
            name.values.back().first = std::move(text);
            return;
        }
        name.values.emplace_back(std::move(text), m_level);
        bound.push_back(&name);
    }

    void unbind(Name& name)
    {
        changed(name, name.values.size() > 1 ? &name.values[name.values.size() - 2].first : nullptr);
        name.values.pop_back();
    }

    void defineScope(const KSMLNode& node, KSMLDocument* doc, std::vector<Name*>& bound)
    {
        for (const auto& child : node.allChildren()) {
            if (child->isNull() || child->tag().empty() || child->tag().front() != '&')
                continue;
            std::string name = child->tag().substr(1);
            stdext::trim(name);
            if (name.empty()) {
                g_logger.error("Malformed KSML variable: {}", child->tag());
                child->setUnique(true);
                continue;
            }
            std::string raw = trimAndUnquote(child->rawValue());
            Resolved resolved = resolveValue(raw);
            if (resolved.isReference && !resolved.text) {
                bind(nameOf(name), std::move(raw), bound);
            } else {
                std::string text = resolved.isReference ? std::move(*resolved.text) : std::move(raw);
                if (doc) {
                    auto& globals = doc->globalVariables();
                    if (globals.count(name))
                        g_logger.warning("Overriding global KSML variable: {}", name);
                    globals[name] = text;
                }
                bind(nameOf(name), std::move(text), bound);
            }
            child->setUnique(true);
        }
    }

    Resolved resolveValue(std::string_view text)
    {
        Resolved result;
        const std::string_view value = trimmed(text);
        if (value.empty() || value.front() != '$')
            return result;
        std::string name = referenceName(value.substr(1));
        if (name.empty())
            return result;
        result.isReference = true;
        result.text = resolveChain(std::move(name));
        return result;
    }

    // The text a chain of references from a name ends in, or none (logged).
    std::optional<std::string> resolveChain(std::string start)
    {
        const uint64_t walk = ++m_walks;
        std::vector<Name*> path;
        std::string current = std::move(start);
        Outcome found;
        size_t cycleStart = std::string::npos;
        for (;;) {
            if (current.empty()) {
                found = {Outcome::Undefined, std::string(), false};
                break;
            }
            Name& name = nameOf(current);
            if (name.outcomeGeneration == m_generation) {
                found = name.outcome;
                if (found.kind == Outcome::Circular && found.onCycle)
                    found = {Outcome::Circular, name.name, false};
                break;
            }
            if (name.walk == walk) {
                cycleStart = static_cast<size_t>(std::find(path.begin(), path.end(), &name) - path.begin());
                found = {Outcome::Circular, name.name, false};
                break;
            }
            name.walk = walk;
            path.push_back(&name);
            if (name.values.empty()) {
                name.readGeneration = m_generation;
                found = {Outcome::Undefined, name.name, false};
                break;
            }
            std::string text = trimAndUnquote(name.values.back().first);
            if (text.empty() || text.front() != '$') {
                name.endGeneration = m_generation;
                found = {Outcome::Text, std::string(), false, &name};
                break;
            }
            name.readGeneration = m_generation;
            current = referenceName(std::string_view(text).substr(1));
        }

        for (size_t i = 0; i < path.size(); ++i) {
            Name& name = *path[i];
            name.outcome = found;
            if (i >= cycleStart)
                name.outcome.onCycle = true;
            name.outcomeGeneration = m_generation;
        }
        // The first name of the walk logs what the recursive reading would:
        // its own name when it lies on the cycle.
        const Outcome& first = path.empty() ? found : path.front()->outcome;
        switch (first.kind) {
        case Outcome::Text:
            return trimAndUnquote(first.end->values.back().first);
        case Outcome::Undefined:
            g_logger.error("Undefined KSML variable: {}", first.value);
            return std::nullopt;
        case Outcome::Circular:
            g_logger.error("Circular KSML variable reference: {}", first.onCycle ? path.front()->name : first.value);
            return std::nullopt;
        }
        return std::nullopt;
    }

    std::unordered_map<std::string, Name> m_names;
    uint64_t m_generation = 1;
    uint64_t m_walks = 0;
    int m_level = 0;
};

} // namespace

std::string trimAndUnquote(std::string text)
{
    stdext::trim(text);
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        text = text.substr(1, text.size() - 2);
    return text;
}

KSMLParser::KSMLParser(KSMLDocumentPtr doc, std::istream& in) : m_doc(std::move(doc)), m_in(in)
{
    m_currentParent = m_doc;
    m_parents.push_back(m_doc);
}

void KSMLParser::parse()
{
    if (!m_in.good())
        throw KSMLException(m_doc, "cannot read from input stream");

    // One buffer for every line: the reader works on views into it.
    std::string line;
    do {
        ++m_currentLine;
        std::getline(m_in, line);
        parseLine(line);
    } while (!m_in.eof());

    VariableResolver().resolve(m_doc, *m_doc);
}

int KSMLParser::getLineDepth(std::string_view line, bool blockMode)
{
    if (isAllSpace(line))
        return 0;
    size_t spaces = 0;
    while (spaces < line.size() && line[spaces] == ' ')
        ++spaces;
    const int depth = static_cast<int>(spaces / 2);
    if (blockMode && depth > m_currentDepth)
        return depth;
    if (spaces < line.size() && line[spaces] == '\t')
        throw KSMLException(m_doc, "indentation with tabs are not allowed", m_currentLine);
    if (spaces % 2 != 0)
        throw KSMLException(m_doc, "must indent every 2 spaces", m_currentLine);
    return depth;
}

void KSMLParser::parseLine(std::string_view line)
{
    // Depth first, so that comment lines are held to the indentation too.
    const int depth = getLineDepth(line);

    line = trimmed(line);
    if (line.empty())
        return;
    if ((startsWith(line, "//") && line.size() > 1) || line.front() == '#')
        return;

    if (depth == m_currentDepth + 1) {
        m_currentParent = m_previousNode;
        m_parents.push_back(m_currentParent);
    } else if (depth < m_currentDepth) {
        m_currentParent = m_parents[static_cast<size_t>(depth)];
        m_parents.resize(static_cast<size_t>(depth) + 1);
    } else if (depth > m_currentDepth + 1) {
        throw KSMLException(m_doc, "invalid indentation depth, are you indenting correctly?", m_currentLine);
    }
    if (depth > MaxDepth)
        throw KSMLException(m_doc, "nesting deeper than " + std::to_string(MaxDepth) + " levels", m_currentLine);

    m_currentDepth = depth;
    parseNode(line);
}

std::string KSMLParser::readBlock(std::string_view indicator)
{
    const int depth = m_currentDepth;
    const size_t cut = static_cast<size_t>(depth + 1) * 2;
    std::string text;
    std::string line;
    // A node line that ended the input has no block lines after it.
    while (!m_in.eof()) {
        const auto position = m_in.tellg();
        ++m_currentLine;
        std::getline(m_in, line);
        if (getLineDepth(line, true) > depth) {
            text.append(line, cut, std::string::npos);
        } else if (!isAllSpace(line)) {
            // The first line back at the node's depth ends the block; the
            // main loop reads it again as a node line.
            m_in.clear();
            m_in.seekg(position);
            --m_currentLine;
            break;
        }
        text += '\n';
    }

    if (indicator == "|") {
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        text += '\n';
    } else if (indicator == "|-") {
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
    }
    return text;
}

void KSMLParser::parseNode(std::string_view line)
{
    const int nodeLine = m_currentLine;
    const SplitLine s = splitLine(line);
    const std::string_view valueText = trimmed(s.value);

    // A block reads lines of its own, into buffers of its own: the views
    // into this line stay valid.
    std::string value;
    if (valueText == "|" || valueText == "|-" || valueText == "|+")
        value = readBlock(valueText);
    else
        value = valueText;

    KSMLNodePtr node = KSMLNode::create(std::string(trimmed(s.tag)), s.separator);
    node->setSource(nodeSource(m_doc->source(), nodeLine));

    if (value == "~") {
        node->setNull(true);
    } else if (value.size() >= 2 && value.front() == '[' && value.back() == ']') {
        for (std::string item : stdext::split(std::string_view(value).substr(1, value.size() - 2), ",")) {
            stdext::trim(item);
            // An item of white space only is as empty as one with nothing.
            if (!item.empty())
                node->writeIn(std::move(item));
        }
    } else {
        node->setValue(std::move(value));
    }

    if (!m_currentParent)
        throw KSMLException(m_doc, "orphaned node detected (indentation error?): '" + node->tag() + "'", m_currentLine);

    m_currentParent->addChild(node);
    m_previousNode = std::move(node);
}

