#pragma once

#include <cstdint>
#include <string>

#include <absl/container/flat_hash_map.h>

#include "client/things/thing_category.h"
#include "client/world/declarations.h"

// The registry of attached-effect templates by id. Logic thread only.
// getById hands out copies, so every owner animates its own instance;
// the register calls return the template itself.
class AttachedEffectManager
{
public:
    AttachedEffectPtr registerByThing(uint16_t id, const std::string& name, uint16_t thingId, ThingCategory category);
    AttachedEffectPtr registerByImage(uint16_t id, const std::string& name, const std::string& path, bool smooth);
    AttachedEffectPtr getById(uint16_t id);
    void remove(uint16_t id) { m_registeredEffects.erase(id); }
    void clear() { m_registeredEffects.clear(); }

private:
    absl::flat_hash_map<uint16_t, AttachedEffectPtr> m_registeredEffects;
};

extern AttachedEffectManager g_attachedEffects;
