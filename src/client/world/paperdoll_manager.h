#pragma once

#include <cstdint>

#include <absl/container/flat_hash_map.h>

#include "client/world/paperdoll.h"

// The registry of paperdoll templates by id. Logic thread only. getById
// hands out the template itself: whoever changes or attaches it clones it.
class PaperdollManager
{
public:
    PaperdollPtr registerPaperdoll(uint16_t id, uint16_t thingId);
    PaperdollPtr getById(uint16_t id);
    void remove(uint16_t id) { m_registeredPaperdolls.erase(id); }
    void clear() { m_registeredPaperdolls.clear(); }
    size_t size() const { return m_registeredPaperdolls.size(); }

private:
    absl::flat_hash_map<uint16_t, PaperdollPtr> m_registeredPaperdolls;
};

extern PaperdollManager g_paperdolls;
