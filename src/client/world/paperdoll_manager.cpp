/*
 * Keeps one paperdoll per id and finds its thing type on lookup. Registering stores only the thing
 * id; getById fetches the type when the template has none that can be drawn.
 */
#include "client/world/paperdoll_manager.h"

#include "client/things/thing_type_manager.h"
#include "framework/core/logger.h"

PaperdollManager g_paperdolls;

PaperdollPtr PaperdollManager::registerPaperdoll(uint16_t id, uint16_t thingId)
{
    // A taken id keeps its first template, and the caller gets null.
    if (m_registeredPaperdolls.contains(id)) {
        g_logger.error("PaperdollManager::register({}, {}): has already been registered.", id, thingId);
        return nullptr;
    }
    auto paperdoll = std::make_shared<Paperdoll>();
    paperdoll->setId(id);
    paperdoll->setThingId(thingId);
    m_registeredPaperdolls.emplace(id, paperdoll);
    return paperdoll;
}

PaperdollPtr PaperdollManager::getById(uint16_t id)
{
    const auto it = m_registeredPaperdolls.find(id);
    if (it == m_registeredPaperdolls.end()) {
        g_logger.error("PaperdollManager::getById({}): not found.", id);
        return nullptr;
    }
    const PaperdollPtr& paperdoll = it->second;
    // Thing id 0 skips the lookup and the template is returned as it is. An id past the loaded
    // creature types returns null, though the template stays registered.
    if (paperdoll->getThingId() != 0 && !paperdoll->getThingType()) {
        auto& types = g_things.getThingTypes(ThingCategory::Creature);
        if (paperdoll->getThingId() >= types.size()) {
            g_logger.error("PaperdollManager::getById({}): invalid thing with id {}.", id, paperdoll->getThingId());
            return nullptr;
        }
        paperdoll->setThingType(types[paperdoll->getThingId()]);
    }
    return paperdoll;
}
