#include "framework/ksml/ksml_node.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <sstream>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include "framework/ksml/ksml_emitter.h"
#include "framework/ksml/ksml_exception.h"
#include "framework/stdext/demangle.h"
#include "framework/stdext/text_form.h"
#include "framework/stdext/string.h"

namespace {

// Bumped whenever any node's tag or unique flag changes. A node has no link
// to its parent, so a parent cannot be told that a child was retagged; its
// tag index compares this number instead and is rebuilt when it moved.
std::atomic<uint64_t> g_keyEpoch{0};

// Below this many children the plain scan is as fast as the index.
constexpr size_t IndexThreshold = 16;

} // namespace

// Counts of children per tag, so that adding a key that no sibling has yet
// needs no scan. The rule of addChild is unchanged; the index only tells
// when the scan cannot find anything.
struct KSMLNode::ChildIndex
{
    struct Counts
    {
        uint32_t unique = 0;
        // Where the children with the tag are, in order: a key finds its
        // place and the entries it displaces without a scan of the siblings.
        absl::InlinedVector<size_t, 2> at;
    };
    absl::flat_hash_map<std::string, Counts> tags;
    uint64_t epoch = 0;
};

KSMLNode::KSMLNode() = default;
KSMLNode::~KSMLNode() = default;

KSMLNodePtr KSMLNode::create(std::string tag, bool unique)
{
    auto node = std::make_shared<KSMLNode>();
    node->m_tag = std::move(tag);
    node->m_unique = unique;
    return node;
}

KSMLNodePtr KSMLNode::create(std::string tag, std::string value)
{
    auto node = create(std::move(tag), true);
    node->m_value = std::move(value);
    return node;
}

void KSMLNode::setTag(std::string tag)
{
    if (tag != m_tag) {
        m_tag = std::move(tag);
        // Only a node some index counted can make one stale.
        if (m_indexed)
            g_keyEpoch.fetch_add(1, std::memory_order_relaxed);
    }
}

void KSMLNode::setUnique(bool unique)
{
    if (unique != m_unique) {
        m_unique = unique;
        if (m_indexed)
            g_keyEpoch.fetch_add(1, std::memory_order_relaxed);
    }
}

KSMLNodePtr KSMLNode::clone() const
{
    settle();
    auto node = create(m_tag, m_unique);
    node->m_value = m_value;
    node->m_null = m_null;
    node->m_source = m_source;
    node->m_children.reserve(m_children.size());
    for (const auto& child : m_children)
        node->addChild(child->clone());
    return node;
}

void KSMLNode::copy(const KSMLNodePtr& other)
{
    other->settle();
    const std::vector<KSMLNodePtr> otherChildren = other->m_children;
    setTag(other->m_tag);
    setUnique(other->m_unique);
    m_value = other->m_value;
    m_null = other->m_null;
    m_source = other->m_source;
    clear();
    for (const auto& child : otherChildren)
        addChild(child->clone());
}

void KSMLNode::merge(const KSMLNodePtr& other)
{
    other->settle();
    const std::vector<KSMLNodePtr> otherChildren = other->m_children;
    for (const auto& child : otherChildren)
        addChild(child->clone());
    setTag(other->m_tag);
    m_source = other->m_source;
}

void KSMLNode::absorb(const KSMLNodePtr& other)
{
    if (other.get() == this) {
        merge(other);
        return;
    }
    other->settle();
    std::vector<KSMLNodePtr> otherChildren = std::move(other->m_children);
    other->m_children.clear();
    other->m_index.reset();
    m_children.reserve(m_children.size() + otherChildren.size());
    for (const auto& child : otherChildren)
        addChild(child);
    setTag(other->m_tag);
    m_source = other->m_source;
}

std::vector<KSMLNodePtr> KSMLNode::children() const
{
    settle();
    std::vector<KSMLNodePtr> list;
    list.reserve(m_children.size());
    for (const auto& child : m_children)
        if (!child->m_null)
            list.push_back(child);
    return list;
}

bool KSMLNode::hasChildren() const
{
    settle();
    return std::any_of(m_children.begin(), m_children.end(), [](const KSMLNodePtr& c) { return !c->m_null; });
}

KSMLNodePtr KSMLNode::get(std::string_view childTag) const
{
    settle();
    for (const auto& child : m_children)
        if (!child->m_null && child->m_tag == childTag)
            return child;
    return nullptr;
}

KSMLNodePtr KSMLNode::at(std::string_view childTag)
{
    if (KSMLNodePtr child = get(childTag))
        return child;
    throw KSMLException(shared_from_this(), "child node with tag '" + std::string(childTag) + "' not found");
}

KSMLNodePtr KSMLNode::atIndex(int32_t childIndex)
{
    if (KSMLNodePtr child = getIndex(childIndex))
        return child;
    throw KSMLException(shared_from_this(), "child node with index '" + std::to_string(childIndex) + "' not found");
}

KSMLNodePtr KSMLNode::getIndex(int32_t childIndex) const
{
    settle();
    if (childIndex < 0 || static_cast<size_t>(childIndex) >= m_children.size())
        return nullptr;
    return m_children[childIndex];
}

void KSMLNode::settle() const
{
    if (m_holes == 0)
        return;
    std::erase(m_children, nullptr);
    m_holes = 0;
    // Positions moved: the index is rebuilt when next needed.
    m_index.reset();
}

void KSMLNode::syncIndex()
{
    const uint64_t epoch = g_keyEpoch.load(std::memory_order_relaxed);
    if (m_children.size() - m_holes < IndexThreshold) {
        settle();
        m_index.reset();
        return;
    }
    if (m_index && m_index->epoch == epoch)
        return;
    if (!m_index)
        m_index = std::make_unique<ChildIndex>();
    m_index->tags.clear();
    m_index->epoch = epoch;
    for (size_t i = 0; i < m_children.size(); ++i) {
        if (!m_children[i])
            continue;
        KSMLNode& child = *m_children[i];
        auto& counts = m_index->tags[child.m_tag];
        counts.at.push_back(i);
        counts.unique += child.m_unique;
        child.m_indexed = true;
    }
}

bool KSMLNode::indexCurrent() const { return m_index && m_index->epoch == g_keyEpoch.load(std::memory_order_relaxed); }

void KSMLNode::indexAdd(KSMLNode& child, size_t position)
{
    if (!m_index)
        return;
    if (!indexCurrent()) {
        m_index.reset();
        return;
    }
    auto& counts = m_index->tags[child.m_tag];
    counts.at.push_back(position);
    counts.unique += child.m_unique;
    child.m_indexed = true;
}

size_t KSMLNode::tagCount(const std::string& tag) const
{
    if (indexCurrent()) {
        auto it = m_index->tags.find(tag);
        return it == m_index->tags.end() ? 0 : it->second.at.size();
    }
    return static_cast<size_t>(std::count_if(m_children.begin(), m_children.end(), [&](const KSMLNodePtr& c) { return c && c->m_tag == tag; }));
}

void KSMLNode::appendChild(const KSMLNodePtr& child)
{
    m_children.push_back(child);
    indexAdd(*child, m_children.size() - 1);
}

void KSMLNode::addChild(const KSMLNodePtr& newChild)
{
    if (newChild->m_tag.empty()) {
        appendChild(newChild);
        return;
    }

    syncIndex();
    // The first sibling with the same tag of which either side is a key;
    // repeated non-key entries (several widgets of one class) accumulate.
    size_t at = m_children.size();
    if (m_index) {
        auto it = m_index->tags.find(newChild->m_tag);
        if (it != m_index->tags.end()) {
            const auto& counts = it->second;
            if (newChild->m_unique)
                at = counts.at.front();
            else if (counts.unique > 0)
                for (size_t p : counts.at)
                    if (m_children[p]->m_unique) {
                        at = p;
                        break;
                    }
        }
    } else {
        for (size_t i = 0; i < m_children.size(); ++i) {
            const KSMLNode* child = m_children[i].get();
            if (child && child->m_tag == newChild->m_tag && (child->m_unique || newChild->m_unique)) {
                at = i;
                break;
            }
        }
    }
    if (at == m_children.size()) {
        appendChild(newChild);
        return;
    }
    const KSMLNodePtr oldChild = m_children[at];

    newChild->setUnique(true);
    if (oldChild->hasChildren() && newChild->hasChildren()) {
        KSMLNodePtr combined = oldChild->clone();
        combined->merge(newChild);
        newChild->copy(combined);
    }
    if (!indexCurrent())
        m_index.reset();
    // The merge above may have changed this list (a child shared with this
    // node); the position is looked up again only then.
    if (at >= m_children.size() || m_children[at] != oldChild) {
        replaceChild(oldChild, newChild);
    } else {
        if (m_index) {
            // Same tag: only the count of keys moves.
            auto& counts = m_index->tags[newChild->m_tag];
            counts.unique = counts.unique - oldChild->m_unique + newChild->m_unique;
            newChild->m_indexed = true;
        }
        m_children[at] = newChild;
    }

    if (tagCount(newChild->m_tag) > 1)
        removeOthersWithTag(newChild, at);
}

void KSMLNode::removeOthersWithTag(const KSMLNodePtr& kept, size_t keptAt)
{
    if (indexCurrent() && keptAt < m_children.size() && m_children[keptAt] == kept) {
        // The others leave empty slots, closed up when the list is read.
        auto& counts = m_index->tags[kept->m_tag];
        for (size_t p : counts.at) {
            if (p == keptAt)
                continue;
            m_children[p].reset();
            ++m_holes;
        }
        counts.at.assign(1, keptAt);
        counts.unique = kept->m_unique;
        return;
    }
    // One pass over the list, closing up any empty slots as well.
    m_index.reset();
    size_t out = 0;
    for (size_t i = 0; i < m_children.size(); ++i) {
        KSMLNodePtr& child = m_children[i];
        if (!child || (child != kept && child->m_tag == kept->m_tag))
            continue;
        if (out != i)
            m_children[out] = std::move(child);
        ++out;
    }
    m_children.resize(out);
    m_holes = 0;
}

bool KSMLNode::removeChild(const KSMLNodePtr& oldChild)
{
    settle();
    auto it = std::find(m_children.begin(), m_children.end(), oldChild);
    if (it == m_children.end())
        return false;
    m_children.erase(it);
    // The children after it moved: the index is rebuilt when next needed.
    m_index.reset();
    return true;
}

bool KSMLNode::replaceChild(const KSMLNodePtr& oldChild, const KSMLNodePtr& newChild)
{
    settle();
    auto it = std::find(m_children.begin(), m_children.end(), oldChild);
    if (it == m_children.end())
        return false;
    *it = newChild;
    // The first positions of both tags may have moved.
    m_index.reset();
    return true;
}

void KSMLNode::clear()
{
    m_children.clear();
    m_holes = 0;
    m_index.reset();
}

void KSMLNode::writeIn(std::string value)
{
    auto node = create({}, false);
    node->m_value = std::move(value);
    addChild(node);
}

template<>
void KSMLNode::writeAt<std::string>(std::string childTag, const std::string& v)
{
    addChild(create(std::move(childTag), v));
}

template<>
void KSMLNode::writeAt<bool>(std::string childTag, const bool& v)
{
    addChild(create(std::move(childTag), std::string(v ? "true" : "false")));
}

std::string KSMLNode::emit() { return KSMLEmitter::emitNode(shared_from_this(), 0); }

void KSMLNode::throwBadCast(std::string_view typeName)
{
    throw KSMLException(shared_from_this(), "failed to cast node value '" + m_value + "' to type '" + std::string(typeName) + "'");
}

// Typed values -----------------------------------------------------------

namespace {

bool isIntegerText(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '-' ? i != 0 : (c < '0' || c > '9'))
            return false;
    }
    return true;
}

bool isDecimalText(std::string_view text)
{
    size_t points = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '-') {
            if (i != 0)
                return false;
        } else if (c == '.') {
            if (++points > 1 || i == 0 || i + 1 == text.size())
                return false;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Stream extraction of an unsigned number: leading white space, a sign,
// digits up to the maximum and nothing after; '-' negates modulo max + 1.
bool readUnsigned(std::string_view text, uint32_t max, uint32_t& out)
{
    size_t i = 0;
    while (i < text.size() && stdext::isWhiteSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return false;
    uint64_t v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > max)
            return false;
    }
    out = negative ? static_cast<uint32_t>((static_cast<uint64_t>(max) + 1 - v) % (static_cast<uint64_t>(max) + 1)) : static_cast<uint32_t>(v);
    return true;
}

} // namespace

template<>
std::string KSMLNode::value<std::string>()
{
    if (m_value.empty() || m_value.front() != '"' || m_value.back() != '"')
        return m_value;
    std::string text = m_value.size() >= 2 ? m_value.substr(1, m_value.size() - 2) : std::string();
    stdext::replace_all(text, "\\\\", "\\");
    stdext::replace_all(text, "\\\"", "\"");
    stdext::replace_all(text, "\\t", "\t");
    stdext::replace_all(text, "\\n", "\n");
    stdext::replace_all(text, "\\'", "'");
    return text;
}

template<>
bool KSMLNode::value<bool>()
{
    if (m_value == "true")
        return true;
    if (m_value == "false")
        return false;
    throwBadCast("bool");
}

template<>
int KSMLNode::value<int>()
{
    if (!isIntegerText(m_value))
        throwBadCast(stdext::demangle_type<int>());
    // Texts beyond 32 bits are refused rather than wrapped.
    const long long v = std::strtoll(m_value.c_str(), nullptr, 10);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throwBadCast(stdext::demangle_type<int>());
    return static_cast<int>(v);
}

template<>
double KSMLNode::value<double>()
{
    if (!isDecimalText(m_value))
        throwBadCast(stdext::demangle_type<double>());
    return std::strtod(m_value.c_str(), nullptr);
}

template<>
float KSMLNode::value<float>()
{
    if (!isDecimalText(m_value))
        throwBadCast(stdext::demangle_type<float>());
    return static_cast<float>(std::strtod(m_value.c_str(), nullptr));
}

template<>
uint8_t KSMLNode::value<uint8_t>()
{
    uint32_t v = 0;
    if (!readUnsigned(m_value, 0xFF, v))
        throwBadCast(stdext::demangle_type<uint8_t>());
    return static_cast<uint8_t>(v);
}

template<>
uint16_t KSMLNode::value<uint16_t>()
{
    uint32_t v = 0;
    if (!readUnsigned(m_value, 0xFFFF, v))
        throwBadCast(stdext::demangle_type<uint16_t>());
    return static_cast<uint16_t>(v);
}

namespace {

// The value types read by the shared text forms, the whole text consumed.
template<typename T>
bool readValueType(const std::string& text, T& out)
{
    try {
        return stdext::fromText(text, out);
    } catch (const std::exception&) {
        // A bad '#' digit pair of a colour, or a component of rgb() that is
        // no number, is just a text that is no colour.
        return false;
    }
}

} // namespace

template<>
Color KSMLNode::value<Color>()
{
    Color color;
    if (!readValueType(m_value, color))
        throwBadCast(stdext::demangle_type<Color>());
    return color;
}

template<>
TPoint<int> KSMLNode::value<TPoint<int>>()
{
    TPoint<int> point;
    if (!readValueType(m_value, point))
        throwBadCast(stdext::demangle_type<TPoint<int>>());
    return point;
}

template<>
TPoint<float> KSMLNode::value<TPoint<float>>()
{
    TPoint<float> point;
    std::istringstream in(m_value);
    in >> point.x >> point.y;
    if (in.fail() || !in.eof())
        throwBadCast(stdext::demangle_type<TPoint<float>>());
    return point;
}

template<>
TSize<int> KSMLNode::value<TSize<int>>()
{
    TSize<int> size;
    if (!readValueType(m_value, size))
        throwBadCast(stdext::demangle_type<TSize<int>>());
    return size;
}

template<>
TRect<int> KSMLNode::value<TRect<int>>()
{
    TRect<int> rect;
    if (!readValueType(m_value, rect))
        throwBadCast(stdext::demangle_type<TRect<int>>());
    return rect;
}
