#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The attributes of one element, in the order they were first set, so that a
// serialised page comes out the same on every build. Elements carry a
// handful of attributes, so a linear search beats hashing here.
class HtmlAttributeMap
{
public:
    using Entry = std::pair<std::string, std::string>;
    using const_iterator = std::vector<Entry>::const_iterator;

    const std::string* find(std::string_view name) const
    {
        const auto it = position(name);
        return it == m_entries.end() ? nullptr : &it->second;
    }
    bool contains(std::string_view name) const { return position(name) != m_entries.end(); }

    // Inserts at the end, or overwrites in place.
    void set(std::string_view name, std::string value)
    {
        const auto it = position(name);
        if (it == m_entries.end())
            m_entries.emplace_back(std::string(name), std::move(value));
        else
            m_entries[it - m_entries.begin()].second = std::move(value);
    }
    std::string& operator[](std::string_view name)
    {
        const auto it = position(name);
        if (it != m_entries.end())
            return m_entries[it - m_entries.begin()].second;
        return m_entries.emplace_back(std::string(name), std::string()).second;
    }
    bool erase(std::string_view name)
    {
        const auto it = position(name);
        if (it == m_entries.end())
            return false;
        m_entries.erase(it);
        return true;
    }

    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    bool operator==(const HtmlAttributeMap&) const = default;

private:
    const_iterator position(std::string_view name) const
    {
        return std::find_if(m_entries.begin(), m_entries.end(), [name](const Entry& entry) { return entry.first == name; });
    }

    std::vector<Entry> m_entries;
};
