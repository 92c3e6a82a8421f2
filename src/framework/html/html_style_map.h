#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A map from names to values kept as one sorted vector. An element's style
// groups hold a handful of properties each, and every element of a page has
// them: one allocation per group instead of one per entry keeps a large
// page's style data small and close together. Iterates in name order, as an
// ordered map does, so the output is the same on every build. References
// and iterators are invalidated by insertion and erasure.
template<typename V>
class HtmlStyleTable
{
public:
    using value_type = std::pair<std::string, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    void clear() { m_entries.clear(); }
    // Room for count more entries in one step, growing at least twofold so
    // that a table filled a few entries at a time is not copied each time.
    void reserveMore(size_t count)
    {
        const size_t wanted = m_entries.size() + count;
        if (wanted > m_entries.capacity())
            m_entries.reserve(std::max(wanted, 2 * m_entries.capacity()));
    }

    iterator find(std::string_view key)
    {
        const auto it = lowerBound(key);
        return it != m_entries.end() && it->first == key ? it : m_entries.end();
    }
    const_iterator find(std::string_view key) const { return const_cast<HtmlStyleTable*>(this)->find(key); }
    bool contains(std::string_view key) const { return find(key) != end(); }

    V& operator[](std::string_view key)
    {
        auto it = lowerBound(key);
        if (it == m_entries.end() || it->first != key)
            it = m_entries.emplace(it, std::string(key), V());
        return it->second;
    }

    template<typename M>
    std::pair<iterator, bool> insert_or_assign(std::string_view key, M&& value)
    {
        auto it = lowerBound(key);
        if (it != m_entries.end() && it->first == key) {
            it->second = std::forward<M>(value);
            return { it, false };
        }
        return { m_entries.emplace(it, std::string(key), std::forward<M>(value)), true };
    }

    size_t erase(std::string_view key)
    {
        const auto it = find(key);
        if (it == m_entries.end())
            return 0;
        m_entries.erase(it);
        return 1;
    }

    bool operator==(const HtmlStyleTable&) const = default;

private:
    iterator lowerBound(std::string_view key)
    {
        return std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                [](const value_type& entry, std::string_view name) { return std::string_view(entry.first) < name; });
    }

    std::vector<value_type> m_entries;
};
