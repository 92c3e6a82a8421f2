/*
 * Keeps a node's children, in order, in one vector with a count of empty slots at its front. Size,
 * indexes and iterators all skip those slots, so callers see positions from 0 on. Erasing in the
 * front half adds a slot, a front insert uses one up, and compact() drops them all before other
 * inserts, on release() and when they outnumber the children. Erasing and inserting can make
 * iterators held by a caller unusable.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "framework/stdext/invariant.h"

class HtmlNode;
using HtmlNodePtr = std::shared_ptr<HtmlNode>;

// A node's children: a vector that also takes entries off its front in
// constant time, so removing every child from the first one on costs as
// much as from the last one. Entries before m_head are empty slots, given
// back when they outnumber the children or when a child is put in front.
class HtmlNodeList
{
public:
    using value_type = HtmlNodePtr;
    using iterator = std::vector<HtmlNodePtr>::iterator;
    using const_iterator = std::vector<HtmlNodePtr>::const_iterator;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    HtmlNodeList() = default;
    // Not explicit, so that a plain vector can be assigned to a node's children, as the parser
    // does when it puts script and style elements in front.
    HtmlNodeList(std::vector<HtmlNodePtr> items) : m_items(std::move(items)) {}
    HtmlNodeList(const HtmlNodeList& other) : m_items(other.begin(), other.end()) {}
    // The slot count goes along with the vector it describes. The source must end with no items
    // and a count of 0, or its size() would subtract slots that are gone.
    HtmlNodeList(HtmlNodeList&& other) noexcept : m_items(std::move(other.m_items)), m_head(std::exchange(other.m_head, 0)) { other.m_items.clear(); }
    HtmlNodeList& operator=(const HtmlNodeList& other)
    {
        if (this != &other) {
            m_items.assign(other.begin(), other.end());
            m_head = 0;
        }
        return *this;
    }
    HtmlNodeList& operator=(HtmlNodeList&& other) noexcept
    {
        m_items = std::move(other.m_items);
        m_head = std::exchange(other.m_head, 0);
        other.m_items.clear();
        return *this;
    }

    size_t size() const
    {
        ZARET_ASSERT(m_head <= m_items.size());
        return m_items.size() - m_head;
    }
    bool empty() const { return size() == 0; }

    iterator begin() { return m_items.begin() + static_cast<std::ptrdiff_t>(m_head); }
    iterator end() { return m_items.end(); }
    const_iterator begin() const { return m_items.begin() + static_cast<std::ptrdiff_t>(m_head); }
    const_iterator end() const { return m_items.end(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    HtmlNodePtr& operator[](size_t i)
    {
        ZARET_ASSERT(i < size());
        return m_items[m_head + i];
    }
    const HtmlNodePtr& operator[](size_t i) const
    {
        ZARET_ASSERT(i < size());
        return m_items[m_head + i];
    }
    const HtmlNodePtr& at(size_t i) const { return m_items.at(m_head + i); }
    HtmlNodePtr& front()
    {
        ZARET_ASSERT(!empty());
        return m_items[m_head];
    }
    const HtmlNodePtr& front() const
    {
        ZARET_ASSERT(!empty());
        return m_items[m_head];
    }
    HtmlNodePtr& back()
    {
        ZARET_ASSERT(!empty());
        return m_items.back();
    }
    const HtmlNodePtr& back() const
    {
        ZARET_ASSERT(!empty());
        return m_items.back();
    }

    void reserve(size_t count) { m_items.reserve(m_head + count); }
    void push_back(HtmlNodePtr node) { m_items.push_back(std::move(node)); }
    template <typename... Args>
    HtmlNodePtr& emplace_back(Args&&... args)
    {
        return m_items.emplace_back(std::forward<Args>(args)...);
    }

    iterator insert(const_iterator at, HtmlNodePtr node)
    {
        // Kept as a number, since compact() makes the iterator invalid.
        const auto index = static_cast<size_t>(at - begin());
        ZARET_ASSERT(index <= size());
        if (index == 0 && m_head > 0) {
            m_items[--m_head] = std::move(node);
            return begin();
        }
        compact();
        return m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(index), std::move(node));
    }

    // The entries before the erased one move up when they are the fewer.
    iterator erase(const_iterator at)
    {
        const auto index = static_cast<size_t>(at - begin());
        ZARET_ASSERT(index < size());
        // In the back half the entries after the erased one are the fewer. With 5 children, index
        // 3 moves one entry down, while index 1 moves one entry up and leaves an empty slot in
        // front.
        if (index >= size() / 2)
            return m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(m_head + index));
        const iterator first = begin();
        std::move_backward(first, first + static_cast<std::ptrdiff_t>(index), first + static_cast<std::ptrdiff_t>(index) + 1);
        // For index 0 nothing was moved, so this reset releases the erased child; otherwise the
        // move has already emptied the slot.
        m_items[m_head].reset();
        ++m_head;
        // Fewer entries move here than slots were made by earlier removals, which keeps removal
        // cheap on average. Taking 5 children off the front compacts at the third, with 3 slots
        // and 2 children.
        if (m_head > size())
            compact();
        return begin() + static_cast<std::ptrdiff_t>(index);
    }

    void clear()
    {
        m_items.clear();
        m_head = 0;
    }

    // The children, leaving the list empty.
    std::vector<HtmlNodePtr> release()
    {
        // The caller gets the bare vector, so the empty slots must go first.
        compact();
        return std::exchange(m_items, {});
    }

private:
    void compact()
    {
        if (m_head == 0)
            return;
        m_items.erase(m_items.begin(), m_items.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
    }

    std::vector<HtmlNodePtr> m_items;
    // Number of empty slots, and so the index in m_items of the first child; not above
    // m_items.size().
    size_t m_head = 0;
};
