/*
 * Keeps a hash table from id to child in step with a parent's children. Lookups by text hash the
 * id, while hold and release reuse the hash stored in the child, so that hash must equal hashOf of
 * its current id.
 */
#include "framework/ui/ui_child_id_index.h"

#include "framework/ui/ui_widget.h"

bool UIChildIdIndex::Equal::operator()(const Entry& a, const Entry& b) const
{
    return a.hash == b.hash && (a.holder == b.holder || a.holder->getId() == b.holder->getId());
}

bool UIChildIdIndex::Equal::operator()(const Probe& probe, const Entry& entry) const
{
    if (probe.hash != entry.hash)
        return false;
    if (probe.child)
        return entry.holder.get() == probe.child || entry.holder->getId() == probe.child->getId();
    return entry.holder->getId() == probe.id;
}

// The id text stays empty here, so Equal must test the child before it falls back to the text.
UIChildIdIndex::Probe UIChildIdIndex::probeOf(const UIWidget& child) { return Probe{{}, child.m_idHash, &child}; }

UIWidgetPtr UIChildIdIndex::find(std::string_view id) const
{
    // Leaves are asked too (recursive lookups): they hash nothing.
    if (m_entries.empty())
        return nullptr;
    const auto it = m_entries.find(Probe{id, hashOf(id)});
    return it != m_entries.end() ? it->holder : nullptr;
}

void UIChildIdIndex::hold(const UIWidgetPtr& child)
{
    const Probe probe = probeOf(*child);
    // Constructs an entry only when the id has none; otherwise the existing one comes back and
    // just its holder changes, which leaves hash and equality intact.
    const auto it = m_entries.lazy_emplace(probe, [&](const auto& construct) { construct(Entry{probe.hash, child}); });
    if (it->holder != child)
        it->holder = child;
}

void UIChildIdIndex::release(const UIWidget& child)
{
    if (m_entries.empty())
        return;
    const auto it = m_entries.find(probeOf(child));
    // With two children of one id, the later held owns the entry, so releasing the earlier must
    // leave it.
    if (it != m_entries.end() && it->holder.get() == &child)
        m_entries.erase(it);
    // An emptied list gives a large table back instead of keeping it
    // for children that may never come.
    if (m_entries.empty())
        m_entries.clear();
}

void UIChildIdIndex::prefetch(const UIWidget& child) const { m_entries.prefetch(probeOf(child)); }
