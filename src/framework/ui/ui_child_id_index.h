#pragma once

#include <cstddef>
#include <string_view>

#include <absl/container/flat_hash_set.h>

#include "framework/ui/declarations.h"

// A parent's children by id: for each id the child that holds its entry.
// An entry keeps the hash of the id beside the holder, so growing the table
// and stepping over other entries read no child, and the id text is only
// compared when the hashes agree: a parent of thousands of children touches
// its table and not the children spread over memory. The text is the
// holder's own id, so an entry leaves before its holder's id changes.
class UIChildIdIndex
{
public:
    static size_t hashOf(std::string_view id) { return UITextHash{}(id); }

    UIWidgetPtr find(std::string_view id) const;
    // The child becomes the holder of its id's entry.
    void hold(const UIWidgetPtr& child);
    // The entry of the child's id goes, but only when the child holds it.
    void release(const UIWidget& child);
    void clear() { m_entries.clear(); }
    size_t size() const { return m_entries.size(); }
    // Asks the cache for the slot of the child's id, ahead of hold or release.
    void prefetch(const UIWidget& child) const;

private:
    struct Entry
    {
        size_t hash;
        // A sibling taking the id over replaces the holder in place: the
        // entry's text stays the same.
        mutable UIWidgetPtr holder;
    };
    // An id with its hash; with a child, its own entry matches it by
    // identity, without reading the id.
    struct Probe
    {
        std::string_view id;
        size_t hash;
        const UIWidget* child = nullptr;
    };
    struct Hash
    {
        using is_transparent = void;
        size_t operator()(const Entry& entry) const { return entry.hash; }
        size_t operator()(const Probe& probe) const { return probe.hash; }
    };
    struct Equal
    {
        using is_transparent = void;
        bool operator()(const Entry& a, const Entry& b) const;
        bool operator()(const Probe& probe, const Entry& entry) const;
        bool operator()(const Entry& entry, const Probe& probe) const { return (*this)(probe, entry); }
    };
    static Probe probeOf(const UIWidget& child);

    absl::flat_hash_set<Entry, Hash, Equal> m_entries;
};
