#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ksml/declarations.h"

class Color;
template<typename T> class TPoint;
template<typename T> class TSize;
template<typename T> class TRect;

// One line of a KSML file: a tag, a value and ordered children. Nodes are
// always held through shared pointers and have no link to their parent.
class KSMLNode : public std::enable_shared_from_this<KSMLNode>
{
public:
    KSMLNode();
    virtual ~KSMLNode();
    KSMLNode(const KSMLNode&) = delete;
    KSMLNode& operator=(const KSMLNode&) = delete;

    static KSMLNodePtr create(std::string tag = {}, bool unique = false);
    static KSMLNodePtr create(std::string tag, std::string value);
    // Without it a literal value would pick the flag overload.
    static KSMLNodePtr create(std::string tag, const char* value) { return create(std::move(tag), std::string(value)); }

    KSMLNodePtr clone() const;
    void copy(const KSMLNodePtr& other);
    void merge(const KSMLNodePtr& other);
    // merge for a node the caller gives up: its children move over instead
    // of being copied, and it is left without children.
    void absorb(const KSMLNodePtr& other);

    const std::string& tag() const { return m_tag; }
    const std::string& rawValue() const { return m_value; }
    const std::string& source() const { return m_source; }
    bool isUnique() const { return m_unique; }
    bool isNull() const { return m_null; }

    void setTag(std::string tag);
    void setValue(std::string value) { m_value = std::move(value); }
    void setSource(std::string source) { m_source = std::move(source); }
    void setUnique(bool unique);
    void setNull(bool null) { m_null = null; }

    // Null children are kept, counted by index and written back, but these
    // lookups pass over them.
    std::vector<KSMLNodePtr> children() const;
    bool hasChildren() const;
    KSMLNodePtr get(std::string_view childTag) const;
    KSMLNodePtr at(std::string_view childTag);
    KSMLNodePtr atIndex(int32_t childIndex);
    KSMLNodePtr getIndex(int32_t childIndex) const;
    // The children that are not null, read from the node at each step
    // instead of copied first: no allocation, and safe when the loop body
    // changes the children (the node is held for the loop).
    class ChildRange
    {
    public:
        struct End
        {
        };
        class Iterator
        {
        public:
            Iterator(const KSMLNode& node, size_t index) : m_node(&node), m_index(index) { skipNull(); }
            KSMLNodePtr operator*() const { return m_node->m_children[m_index]; }
            Iterator& operator++()
            {
                ++m_index;
                skipNull();
                return *this;
            }
            bool operator!=(End) const { return m_index < m_node->m_children.size(); }

        private:
            void skipNull()
            {
                while (m_index < m_node->m_children.size() &&
                       (!m_node->m_children[m_index] || m_node->m_children[m_index]->m_null))
                    ++m_index;
            }
            const KSMLNode* m_node;
            size_t m_index;
        };
        explicit ChildRange(std::shared_ptr<const KSMLNode> node) : m_node(std::move(node)) {}
        Iterator begin() const
        {
            m_node->settle();
            return Iterator(*m_node, 0);
        }
        End end() const { return {}; }

    private:
        std::shared_ptr<const KSMLNode> m_node;
    };
    ChildRange liveChildren() const { return ChildRange(shared_from_this()); }
    // Every child, null ones included, in order.
    const std::vector<KSMLNodePtr>& allChildren() const
    {
        settle();
        return m_children;
    }
    size_t size() const
    {
        settle();
        return m_children.size();
    }

    void addChild(const KSMLNodePtr& newChild);
    bool removeChild(const KSMLNodePtr& oldChild);
    bool replaceChild(const KSMLNodePtr& oldChild, const KSMLNodePtr& newChild);
    void clear();

    template<typename T>
    T value();

    template<typename T>
    T valueAt(std::string_view childTag, const T& def)
    {
        if (const KSMLNodePtr node = get(childTag))
            return node->value<T>();
        return def;
    }

    template<typename T>
    void writeAt(std::string childTag, const T& v);
    void writeAt(std::string childTag, const char* v);
    void writeIn(std::string value);

    virtual std::string emit();

private:
    struct ChildIndex;

    void appendChild(const KSMLNodePtr& child);
    void syncIndex();
    // The index exists and no key changed since it was built.
    bool indexCurrent() const;
    void indexAdd(KSMLNode& child, size_t position);
    void removeOthersWithTag(const KSMLNodePtr& kept, size_t keptAt);
    void settle() const;
    size_t tagCount(const std::string& tag) const;
    [[noreturn]] void throwBadCast(std::string_view typeName);

    std::string m_tag;
    std::string m_value;
    std::string m_source;
    // Children a key displaced leave empty slots while keys are added, and
    // the list is closed up once when it is next read: a key then costs the
    // entries it removes, not a move of every sibling after them.
    mutable std::vector<KSMLNodePtr> m_children;
    mutable size_t m_holes = 0;
    mutable std::unique_ptr<ChildIndex> m_index;
    bool m_unique = false;
    bool m_null = false;
    // Counted by some parent's tag index: a change of tag or key flag must
    // tell the indexes.
    bool m_indexed = false;
};

template<> std::string KSMLNode::value<std::string>();
template<> bool KSMLNode::value<bool>();
template<> int KSMLNode::value<int>();
template<> double KSMLNode::value<double>();
template<> float KSMLNode::value<float>();
template<> uint8_t KSMLNode::value<uint8_t>();
template<> uint16_t KSMLNode::value<uint16_t>();
template<> Color KSMLNode::value<Color>();
template<> TPoint<int> KSMLNode::value<TPoint<int>>();
template<> TPoint<float> KSMLNode::value<TPoint<float>>();
template<> TSize<int> KSMLNode::value<TSize<int>>();
template<> TRect<int> KSMLNode::value<TRect<int>>();

template<> void KSMLNode::writeAt<std::string>(std::string childTag, const std::string& v);
template<> void KSMLNode::writeAt<bool>(std::string childTag, const bool& v);

inline void KSMLNode::writeAt(std::string childTag, const char* v) { writeAt<std::string>(std::move(childTag), std::string(v)); }
