#include "framework/ksml/ksml_parser.h"

#include <charconv>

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

    resolveVariables(m_doc, VariableTable(), m_doc.get());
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

void KSMLParser::resolveVariables(const KSMLNodePtr& node, const VariableTable& variables, KSMLDocument* doc)
{
    // Copied on the first definition, so a scope's definitions never reach
    // its parent or its siblings.
    std::optional<VariableTable> own;
    auto scope = [&]() -> const VariableTable& { return own ? *own : variables; };
    auto store = [&](const std::string& name, const std::string& text) {
        if (!own)
            own.emplace(variables);
        (*own)[name] = text;
    };

    for (const auto& child : node->allChildren()) {
        if (child->isNull() || child->tag().empty() || child->tag().front() != '&')
            continue;
        std::string name = child->tag().substr(1);
        stdext::trim(name);
        if (name.empty()) {
            g_logger.error("Malformed KSML variable: {}", child->tag());
            child->setUnique(true);
            continue;
        }
        const std::string raw = trimAndUnquote(child->rawValue());
        const Resolved resolved = resolveValue(raw, scope());
        if (resolved.isReference && !resolved.text) {
            store(name, raw);
        } else {
            const std::string& text = resolved.isReference ? *resolved.text : raw;
            store(name, text);
            if (doc) {
                auto& globals = doc->globalVariables();
                if (globals.count(name))
                    g_logger.warning("Overriding global KSML variable: {}", name);
                globals[name] = text;
            }
        }
        child->setUnique(true);
    }

    // All definitions of a scope are known before any of its values is
    // resolved, so a value may use a definition that comes after it.
    const std::vector<KSMLNodePtr> children = node->children();
    for (const auto& child : children) {
        if (child->tag().empty() || child->tag().front() != '&') {
            const Resolved resolved = resolveValue(child->rawValue(), scope());
            if (resolved.isReference && resolved.text)
                child->setValue(trimAndUnquote(*resolved.text));
        }
        if (child->hasChildren())
            resolveVariables(child, scope(), nullptr);
    }
}

KSMLParser::Resolved KSMLParser::resolveValue(std::string_view text, const VariableTable& variables)
{
    Resolved result;
    std::string trimmed(text);
    stdext::trim(trimmed);
    if (trimmed.empty() || trimmed.front() != '$')
        return result;
    const std::string name = referenceName(std::string_view(trimmed).substr(1));
    if (name.empty())
        return result;
    result.isReference = true;
    if (!variables.count(name)) {
        g_logger.error("Undefined KSML variable: {}", name);
        return result;
    }
    std::unordered_set<std::string> resolving;
    result.text = resolveVariable(name, variables, resolving);
    return result;
}

std::optional<std::string> KSMLParser::resolveVariable(const std::string& name, const VariableTable& variables, std::unordered_set<std::string>& resolving)
{
    if (name.empty()) {
        g_logger.error("Undefined KSML variable: {}", name);
        return std::nullopt;
    }
    if (resolving.count(name)) {
        g_logger.error("Circular KSML variable reference: {}", name);
        return std::nullopt;
    }
    resolving.insert(name);
    auto it = variables.find(name);
    if (it == variables.end()) {
        g_logger.error("Undefined KSML variable: {}", name);
        resolving.erase(name);
        return std::nullopt;
    }
    std::optional<std::string> result;
    std::string text = trimAndUnquote(it->second);
    if (!text.empty() && text.front() == '$')
        result = resolveVariable(referenceName(std::string_view(text).substr(1)), variables, resolving);
    else
        result = std::move(text);
    resolving.erase(name);
    return result;
}
