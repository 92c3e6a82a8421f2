#pragma once

#include <cstddef>

#include "framework/ui/declarations.h"
#include "framework/ui/ui_cold_state.h"

// A widget's children. Most widgets are leaves, and even an empty deque
// allocates its map and a block, so the list is made with the first child;
// a leaf holds one null pointer. Reads of a widget without children see an
// empty list.
class UIChildList
{
public:
    using const_iterator = UIWidgetList::const_iterator;
    using const_reverse_iterator = UIWidgetList::const_reverse_iterator;

    const UIWidgetList& list() const { return m_list.read(); }
    operator const UIWidgetList&() const { return list(); }

    bool empty() const { return !m_list || m_list->empty(); }
    size_t size() const { return m_list ? m_list->size() : 0; }
    // Only for a list with children.
    const UIWidgetPtr& front() const { return m_list->front(); }
    const UIWidgetPtr& back() const { return m_list->back(); }
    const UIWidgetPtr& operator[](size_t index) const { return (*m_list)[index]; }

    const_iterator begin() const { return list().begin(); }
    const_iterator end() const { return list().end(); }
    const_reverse_iterator rbegin() const { return list().rbegin(); }
    const_reverse_iterator rend() const { return list().rend(); }

    void push_back(const UIWidgetPtr& child) { m_list.edit().push_back(child); }
    void push_front(const UIWidgetPtr& child) { m_list.edit().push_front(child); }
    void pop_front() { m_list->pop_front(); }
    // Into an empty list the only position is its start.
    void insert(const_iterator position, const UIWidgetPtr& child)
    {
        if (!m_list)
            m_list.edit().push_back(child);
        else
            m_list->insert(position, child);
    }
    void erase(const_iterator position) { m_list->erase(position); }
    void clear()
    {
        if (m_list)
            m_list->clear();
    }
    template<typename Iterator>
    void assign(Iterator first, Iterator last)
    {
        if (first == last)
            clear();
        else
            m_list.edit().assign(first, last);
    }

private:
    UIColdState<UIWidgetList> m_list;
};
