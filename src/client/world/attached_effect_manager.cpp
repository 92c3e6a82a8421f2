/*
 * Keeps one template per id and hands out clones of it. The register calls refuse an id already in
 * use and return the stored template, so settings made on it reach the copies taken later. Whether
 * a thing type exists is checked in getById, while an image file is checked at registration.
 */
#include "client/world/attached_effect_manager.h"

#include "client/things/thing_type_manager.h"
#include "client/world/attached_effect.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"

AttachedEffectManager g_attachedEffects;

// The thing id and category are stored unchecked; getById tests them against the types loaded at
// the time of each request.
AttachedEffectPtr AttachedEffectManager::registerByThing(uint16_t id, const std::string& name, uint16_t thingId, ThingCategory category)
{
    if (m_registeredEffects.contains(id)) {
        g_logger.error("AttachedEffectManager::registerByThing({}, {}): has already been registered.", id, name);
        return nullptr;
    }
    auto effect = std::make_shared<AttachedEffect>();
    effect->m_id = id;
    effect->m_thingCategory = category;
    effect->m_thingId = thingId;
    effect->m_name = name;
    m_registeredEffects.emplace(id, effect);
    return effect;
}

AttachedEffectPtr AttachedEffectManager::registerByImage(uint16_t id, const std::string& name, const std::string& path, bool smooth)
{
    if (m_registeredEffects.contains(id)) {
        g_logger.error("AttachedEffectManager::registerByImage({}, {}): has already been registered.", id, name);
        return nullptr;
    }
    // The resolved name serves only the existence test. The template keeps the path as given and
    // holds no texture, which clone fetches for each copy.
    const std::string file = ResourceManager::guessFilePath(g_resources.resolvePath(path), "png");
    if (!g_resources.fileExists(file)) {
        g_logger.error("AttachedEffectManager::registerByImage({}, {}): Texture({}) not found.", id, name, path);
        return nullptr;
    }
    auto effect = std::make_shared<AttachedEffect>();
    effect->m_texturePath = path;
    effect->m_smooth = smooth;
    effect->m_id = id;
    effect->m_name = name;
    m_registeredEffects.emplace(id, effect);
    return effect;
}

AttachedEffectPtr AttachedEffectManager::getById(uint16_t id)
{
    const auto it = m_registeredEffects.find(id);
    if (it == m_registeredEffects.end()) {
        g_logger.error("AttachedEffectManager::getById({}): not found.", id);
        return nullptr;
    }
    const AttachedEffectPtr& effect = it->second;
    // Templates made from an image leave m_thingId at 0 and skip this test. The category is
    // compared first, so getThingTypes is asked only for categories up to Missile.
    if (effect->m_thingId != 0) {
        const ThingCategory category = effect->m_thingCategory;
        const bool valid = static_cast<uint8_t>(category) <= static_cast<uint8_t>(ThingCategory::Missile)
                           && effect->m_thingId < g_things.getThingTypes(category).size();
        if (!valid) {
            g_logger.error("AttachedEffectManager::getById({}): invalid thing with id {}.", id, effect->m_thingId);
            return nullptr;
        }
    }
    return effect->clone();
}
