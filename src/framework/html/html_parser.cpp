/*
 * Builds a tree of nodes from markup in a single pass from left to right, and replaces a node's
 * content or the node itself by parsed markup. The main loop picks a reader by the characters at
 * m_pos, and that reader moves m_pos past what it used. New nodes go under the last entry of the
 * m_open stack, whose first entry is the top node. Script and style elements read with their
 * content deeper down wait until the end and then go in front of the top node's children. Text
 * that ends inside a construct simply ends it.
 */
#include "framework/html/html_parser.h"

#include <algorithm>
#include <array>

#include "framework/core/logger.h"
#include "framework/html/html_text_utils.h"
#include "framework/stdext/string.h"

namespace {

bool isWhitespace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool isTagNameByte(char c) { return isAlnum(c) || c == '-' || c == ':' || c == '_'; }
bool isAttributeNameByte(char c)
{
    return isAlnum(c) || std::string_view("#()*-.:@[]_").find(c) != std::string_view::npos;
}
char lowerTagAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Character data directly in one of these goes into the element's own text, not into a text node.
// readStartTag cuts script and style out whole; readText handles the other three, where tags still
// make elements.
bool isRawTextElement(std::string_view tag)
{
    static constexpr std::array<std::string_view, 5> names = { "script", "style", "title", "textarea", "option" };
    return std::find(names.begin(), names.end(), tag) != names.end();
}

// Whether a start tag of this name implies the end of the open element.
bool closesOpenElement(std::string_view open, std::string_view name)
{
    if (open == "p")
        return isHtmlBlockElement(name);
    if (open == "li")
        return name == "li";
    if (open == "dt" || open == "dd")
        return name == "dt" || name == "dd";
    if (open == "tr")
        return name == "tr" || name == "tbody" || name == "thead" || name == "tfoot";
    if (open == "th" || open == "td")
        return name == "th" || name == "td";
    if (open == "option")
        return name == "option" || name == "optgroup";
    if (open == "optgroup")
        return name == "optgroup";
    return false;
}

constexpr int MaxImpliedEnds = 32;

// Used for one build() only. It reads the text through a view, so the text has to outlive it; the
// nodes hold copies.
class HtmlTreeBuilder
{
public:
    explicit HtmlTreeBuilder(std::string_view text) : m_text(text)
    {
        m_root = std::make_shared<HtmlNode>();
        m_root->type = HtmlNodeType::Element;
        m_root->tag = "root";
        m_open.push_back(m_root);
    }

    HtmlNodePtr build()
    {
        const size_t len = m_text.size();
        while (m_pos < len) {
            // Every reader moves m_pos on by at least one character, so the loop ends. "<!--" has
            // to be tested before "<!", or a comment would become a declaration.
            if (m_text[m_pos] != '<')
                readText();
            else if (m_text.compare(m_pos, 4, "<!--") == 0) {
                if (!readComment())
                    break;
            } else if (m_pos + 2 < len && m_text[m_pos + 1] == '!') {
                if (!readDeclaration())
                    break;
            } else if (m_pos + 1 < len && m_text[m_pos + 1] == '?') {
                if (!skipProcessingInstruction())
                    break;
            } else if (m_pos + 1 < len && m_text[m_pos + 1] == '/')
                readEndTag();
            else
                readStartTag();
        }
        // Elements still open are in the tree already, as appendNode attaches them before they are
        // opened, so closing them takes no more than forgetting them.
        m_open.resize(1);
        placeDeferredRawElements();
        // Holds because appendNode registered each element it attached and
        // placeDeferredRawElements the ones held back.
        m_root->markIndexesComplete();
        return m_root;
    }

private:
    HtmlNode& current() const { return *m_open.back(); }

    void appendNode(const HtmlNodePtr& node)
    {
        HtmlNode& parent = current();
        // Neighbouring plain text becomes one node, and the node passed in is then dropped:
        // "a<?x?>b" gives a single "ab". An expression stays apart, so "a{{x}}b" gives three
        // nodes.
        if (node->type == HtmlNodeType::Text && !node->isExpression && !parent.children.empty()) {
            HtmlNode& last = *parent.children.back();
            if (last.type == HtmlNodeType::Text && !last.isExpression) {
                last.text += node->text;
                return;
            }
        }
        if (!parent.children.empty()) {
            node->prevSibling = parent.children.back();
            parent.children.back()->nextSibling = node;
        }
        node->parent = m_open.back();
        parent.children.push_back(node);
        // The tables go by id, class and tag name, so an element must have its attributes before
        // it gets here.
        if (node->type == HtmlNodeType::Element)
            m_root->registerNode(*node);
    }

    void appendText(std::string_view text)
    {
        if (text.empty())
            return;
        HtmlNode& parent = current();
        // Blank text makes no node of its own and is kept only right after plain text: in "a{{}} "
        // the empty expression makes no node, so the blank joins the "a".
        if (std::all_of(text.begin(), text.end(), isWhitespace)) {
            if (!parent.children.empty()) {
                HtmlNode& last = *parent.children.back();
                if (last.type == HtmlNodeType::Text && !last.isExpression)
                    last.text += text;
            }
            return;
        }
        auto node = std::make_shared<HtmlNode>();
        node->type = HtmlNodeType::Text;
        node->text = std::string(text);
        appendNode(node);
    }

    void readText()
    {
        size_t end = m_text.find('<', m_pos);
        if (end == std::string_view::npos)
            end = m_text.size();
        // '<' is looked for before decoding, so "&lt;" starts no tag, and "{{" after it, so "{{ a
        // &lt; b }}" holds the expression "a < b". A bare '<' ends the run and with it the
        // expression.
        const std::string run = decodeHtmlEntities(m_text.substr(m_pos, end - m_pos));
        m_pos = end;
        HtmlNode& parent = current();
        if (parent.type == HtmlNodeType::Element && isRawTextElement(parent.tag)) {
            parent.text += run;
            return;
        }
        const std::string_view view(run);
        size_t split = 0;
        while (true) {
            // For "Hi {{ name }}!" open is 3 and close is 11, so "Hi " is appended, "name" is left
            // after trimming, and split moves to 13 for the "!".
            const size_t open = view.find("{{", split);
            if (open == std::string_view::npos) {
                appendText(view.substr(split));
                return;
            }
            appendText(view.substr(split, open - split));
            const size_t close = view.find("}}", open + 2);
            if (close == std::string_view::npos) {
                appendText(view.substr(open));
                return;
            }
            std::string_view expression = view.substr(open + 2, close - open - 2);
            // Compared as unsigned, or bytes above 127 would count as negative where char is
            // signed and be trimmed off a UTF-8 expression.
            while (!expression.empty() && static_cast<unsigned char>(expression.front()) <= 32)
                expression.remove_prefix(1);
            while (!expression.empty() && static_cast<unsigned char>(expression.back()) <= 32)
                expression.remove_suffix(1);
            if (!expression.empty()) {
                auto node = std::make_shared<HtmlNode>();
                node->type = HtmlNodeType::Text;
                node->text = std::string(expression);
                node->isExpression = true;
                appendNode(node);
            }
            split = close + 2;
        }
    }

    // A "<!--" or "<!" body up to its terminator; false when the text ends first.
    bool readBody(HtmlNodeType type, size_t bodyStart, std::string_view terminator)
    {
        // build() has checked that bodyStart is not past the end, where substr would throw. For
        // "<!doctype html>" the node holds "doctype html".
        const size_t close = m_text.find(terminator, bodyStart);
        auto node = std::make_shared<HtmlNode>();
        node->type = type;
        node->text = std::string(m_text.substr(bodyStart, close == std::string_view::npos ? std::string_view::npos : close - bodyStart));
        appendNode(node);
        if (close == std::string_view::npos) {
            m_pos = m_text.size();
            return false;
        }
        m_pos = close + terminator.size();
        return true;
    }
    bool readComment() { return readBody(HtmlNodeType::Comment, m_pos + 4, "-->"); }
    bool readDeclaration() { return readBody(HtmlNodeType::Declaration, m_pos + 2, ">"); }

    // "<?...?>", the prolog of a page written as XML above all, declares
    // and holds nothing to build: it is passed over without a node. Taken
    // for a start tag, it would open an element that swallows the page.
    // Without "?>" it ends at the next ">", as a stray one in text does.
    bool skipProcessingInstruction()
    {
        size_t end = m_text.find("?>", m_pos + 2);
        if (end != std::string_view::npos)
            end += 2;
        else if ((end = m_text.find('>', m_pos + 2)) != std::string_view::npos)
            end += 1;
        m_pos = end == std::string_view::npos ? m_text.size() : end;
        return end != std::string_view::npos;
    }

    std::string readName(size_t& p, bool (*isNameByte)(char)) const
    {
        const size_t start = p;
        while (p < m_text.size() && isNameByte(m_text[p]))
            ++p;
        std::string name(m_text.substr(start, p - start));
        for (char& c : name)
            c = lowerTagAscii(c);
        return name;
    }

    void skipWhitespace(size_t& p) const
    {
        while (p < m_text.size() && isWhitespace(m_text[p]))
            ++p;
    }

    void readEndTag()
    {
        size_t p = m_pos + 2;
        const std::string name = readName(p, isTagNameByte);
        const size_t close = m_text.find('>', p);
        m_pos = close == std::string_view::npos ? m_text.size() : close + 1;
        // Closes the open elements from the innermost out, up to and including the first with this
        // name: "<div><b>x</div>" ends both. The top node stays, as current() needs an entry.
        while (m_open.size() > 1) {
            const bool matched = m_open.back()->tag == name;
            m_open.pop_back();
            if (matched)
                break;
        }
    }

    void readAttributes(size_t& p, HtmlNode& element) const
    {
        const size_t len = m_text.size();
        while (true) {
            skipWhitespace(p);
            // Stops on the '>', on the '/' of "/>", or at the end of the text; readStartTag tells
            // by that character whether the element closes itself.
            if (p >= len || m_text[p] == '>' || (m_text[p] == '/' && p + 1 < len && m_text[p + 1] == '>'))
                return;
            const std::string name = readName(p, isAttributeNameByte);
            if (name.empty()) {
                // A byte that starts no name, such as a stray quote, is stepped over, or the loop
                // would stand still.
                ++p;
                continue;
            }
            skipWhitespace(p);
            std::string_view value;
            if (p < len && m_text[p] == '=') {
                ++p;
                skipWhitespace(p);
                if (p < len && (m_text[p] == '"' || m_text[p] == '\'')) {
                    const size_t close = m_text.find(m_text[p], p + 1);
                    const size_t end = close == std::string_view::npos ? len : close;
                    value = m_text.substr(p + 1, end - p - 1);
                    p = close == std::string_view::npos ? len : close + 1;
                } else {
                    const size_t start = p;
                    // Stopping at '/' lets "<br id=a/>" still count as self-closing.
                    while (p < len && !isWhitespace(m_text[p]) && m_text[p] != '/' && m_text[p] != '>')
                        ++p;
                    value = m_text.substr(start, p - start);
                }
            }
            std::string decoded = decodeHtmlEntities(value);
            if (name == "class") {
                // Visits each token as start and length: " a  b " gives (1, 1) and (4, 1). Blanks
                // at the end give an empty run, which is skipped.
                const auto forEachToken = [&decoded](auto&& visit) {
                    size_t i = 0;
                    while (i < decoded.size()) {
                        while (i < decoded.size() && isWhitespace(decoded[i]))
                            ++i;
                        const size_t start = i;
                        while (i < decoded.size() && !isWhitespace(decoded[i]))
                            ++i;
                        if (i > start)
                            visit(start, i - start);
                    }
                };
                // Counted first, so that the list is allocated once.
                size_t count = 0;
                forEachToken([&count](size_t, size_t) { ++count; });
                element.classList.reserve(element.classList.size() + count);
                forEachToken([&](size_t start, size_t length) { element.classList.emplace_back(decoded, start, length); });
            }
            element.attributes.set(name, std::move(decoded));
        }
    }

    void readStartTag()
    {
        const size_t len = m_text.size();
        size_t p = m_pos + 1;
        std::string name = readName(p, isTagNameByte);

        // Each round tests the innermost open element and stops at the first one the new name does
        // not end. An "optgroup" tag met inside "optgroup" and "option" closes the option first,
        // then the old group.
        for (int closed = 0; closed < MaxImpliedEnds && m_open.size() > 1; ++closed) {
            const HtmlNode& top = *m_open.back();
            if (top.type != HtmlNodeType::Element || !closesOpenElement(top.tag, name))
                break;
            m_open.pop_back();
        }

        auto element = std::make_shared<HtmlNode>();
        element->type = HtmlNodeType::Element;
        element->tag = std::move(name);
        readAttributes(p, *element);

        bool selfClosing = false;
        if (p < len && m_text[p] == '/') {
            selfClosing = true;
            p += 2;
        } else if (p < len) {
            ++p;
        }
        m_pos = std::min(p, len);

        const std::string& tag = element->tag;
        // Attached but not opened, so what follows becomes a sibling. With "/>" this goes for
        // every name, "<div/>" too.
        if (selfClosing || isHtmlVoidElement(tag)) {
            appendNode(element);
        } else if (tag == "script" || tag == "style") {
            const std::string endTag = "</" + tag + ">";
            // The content is stored as written, up to the end tag or else the end of the text: a
            // '<' in it starts no tag.
            const size_t close = m_text.find(endTag, m_pos);
            element->text = std::string(m_text.substr(m_pos, close == std::string_view::npos ? std::string_view::npos : close - m_pos));
            m_pos = close == std::string_view::npos ? len : close + endTag.size();
            // With only the top node open, the element is attached at once. Otherwise it waits,
            // without parent or table entry.
            if (m_open.size() == 1)
                appendNode(element);
            else
                m_deferred.push_back(element);
        } else {
            appendNode(element);
            // The stack counts the top node, so it never holds more than MaxHtmlNestingDepth
            // entries.
            if (m_open.size() < MaxHtmlNestingDepth) {
                m_open.push_back(element);
            } else if (!m_toldTooDeep) {
                // Deeper elements stay at the deepest level: their siblings there.
                m_toldTooDeep = true;
                g_logger.warning("HTML nested deeper than {} levels: '<{}>' and what it holds are kept at that depth", MaxHtmlNestingDepth,
                                 stdext::excerpt(tag));
            }
        }
    }

    // Script and style elements met below the top go to its front, in document order.
    void placeDeferredRawElements()
    {
        if (m_deferred.empty())
            return;
        const size_t count = m_deferred.size();
        std::vector<HtmlNodePtr> children = std::move(m_deferred);
        children.insert(children.end(), m_root->children.begin(), m_root->children.end());
        m_root->children = std::move(children);
        HtmlNode* before = nullptr;
        // Runs one step past the held-back elements to join the last of them to the first older
        // child. With two held back and children A and B, steps 0 to 2 link up to A; A and B are
        // linked already.
        for (size_t i = 0; i <= count && i < m_root->children.size(); ++i) {
            const HtmlNodePtr& child = m_root->children[i];
            child->parent = m_root;
            if (before) {
                child->prevSibling = before->weak_from_this();
                before->nextSibling = child;
            }
            before = child.get();
        }
        for (size_t i = 0; i < count; ++i)
            m_root->registerNode(*m_root->children[i]);
    }

    std::string_view m_text;
    size_t m_pos = 0;
    HtmlNodePtr m_root;
    std::vector<HtmlNodePtr> m_open;
    bool m_toldTooDeep = false;
    std::vector<HtmlNodePtr> m_deferred;
};

} // namespace

// Never null: empty text gives a top node without children. The text need only last for the call.
HtmlNodePtr parseHtml(std::string_view text) { return HtmlTreeBuilder(text).build(); }

namespace {

// The top nodes of parsed markup that replace children or a node: every
// "script" and "style" element ends up among them and is left out, as
// markup put into a page runs no script and brings no sheet.
std::vector<HtmlNodePtr> parsedContent(const HtmlNodePtr& parsed)
{
    // A list of its own, so the callers can move the nodes to another parent while they walk it.
    std::vector<HtmlNodePtr> nodes;
    for (const auto& node : parsed->children)
        if (node->type != HtmlNodeType::Element || (node->tag != "script" && node->tag != "style"))
            nodes.push_back(node);
    return nodes;
}

} // namespace

void HtmlNode::setInnerHtml(const std::string& markup)
{
    if (type != HtmlNodeType::Element)
        return;
    if (isRawTextElement(tag)) {
        clearChildren();
        text = markup;
        return;
    }
    // Parsed on its own, not inside a wrapper element, so no end tag in the
    // markup can close the wrapper and lose what follows.
    const HtmlNodePtr parsed = parseHtml(markup);
    parsed->dropIndexes();
    // The markup has been read in full by now, so it may even be a string held by one of the
    // children that go.
    clearChildren();
    text.clear();
    for (const auto& node : parsedContent(parsed))
        appendChild(node);
}

void HtmlNode::setOuterHtml(const std::string& markup)
{
    const HtmlNodePtr owner = parent.lock();
    // Without a parent there is no list to put the new nodes in, so only the content is replaced.
    if (!owner) {
        setInnerHtml(markup);
        return;
    }
    // Keeps this node alive after removeChild takes it out of the parent's list.
    const HtmlNodePtr self = shared_from_this();
    const auto it = std::find(owner->children.begin(), owner->children.end(), self);
    if (it == owner->children.end())
        return;
    // Once this node is gone, its index is that of its next sibling. With children A, this node
    // and C, position is 1; the new X and Y go in at 1 and 2, giving A, X, Y, C.
    size_t position = static_cast<size_t>(it - owner->children.begin());
    const HtmlNodePtr parsed = parseHtml(markup);
    parsed->dropIndexes();
    owner->removeChild(self);
    for (const auto& node : parsedContent(parsed)) {
        owner->insertChildAt(node, std::min(position, owner->children.size()));
        ++position;
    }
}
