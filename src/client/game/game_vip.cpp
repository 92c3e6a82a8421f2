// The VIP list, which the game keeps, and the dialogs and lists the server
// hands straight on to scripts.
#include "client/game/game.h"
#include "client/game/local_player.h"
#include "client/protocol/protocol_game.h"
#include "client/world/attached_effect.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/outfit.h"
#include "client/world/world_lua_values.h"
#include "client/world/world_lua_values.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/lua/lua_callouts.h"

// Nothing is stored here: the entry appears in m_vips only when processVipAdd runs. An empty name
// is dropped without a message.
void Game::addVip(std::string_view name)
{
    if (canAct() && !name.empty())
        m_protocolGame->sendAddVip(name);
}

void Game::removeVip(uint32_t playerId)
{
    // canAct also proves that m_protocolGame is set, which the send below relies on.
    if (!canAct())
        return;
    // The map is keyed by signed numbers, so each method here casts the id the same way:
    // 4294967295 is kept under -1. A lookup without the cast's result would miss such entries.
    const auto it = m_vips.find(static_cast<int32_t>(playerId));
    if (it == m_vips.end())
        return;
    // The entry goes at once, without waiting for an answer. An id that is not in the list sends
    // nothing.
    m_vips.erase(it);
    m_protocolGame->sendRemoveVip(playerId);
}

void Game::editVip(uint32_t playerId, std::string_view description, uint32_t iconId, bool notifyLogin, const std::vector<uint8_t>& groupIds)
{
    if (!canAct())
        return;
    const auto it = m_vips.find(static_cast<int32_t>(playerId));
    if (it == m_vips.end())
        return;
    // These names are references into the stored entry, so the assignments below change the list
    // itself. The name and status are left alone, since an edit does not cover them.
    auto& [name, status, storedDescription, icon, notify, groups] = it->second;
    storedDescription = description;
    icon = static_cast<int32_t>(iconId);
    notify = notifyLogin;
    groups = groupIds;
    // The local entry is changed even when the feature is off and nothing is sent. Without
    // GameVipGroups the message carries an empty group list, while the local copy keeps the groups
    // it was given.
    if (getFeature(Ksc::GameAdditionalVipInfo))
        m_protocolGame->sendEditVip(playerId, description, iconId, notifyLogin, getFeature(Ksc::GameVipGroups) ? groupIds : std::vector<uint8_t>{});
}

void Game::processVipAdd(uint32_t id, const std::string& name, uint32_t status, const std::string& description, uint32_t iconId, bool notifyLogin,
    const std::vector<uint8_t>& groupIds)
{
    // An id already in the list has its whole entry replaced. Storing comes before the callout, so
    // a handler that reads the list finds the new entry.
    m_vips[static_cast<int32_t>(id)] = Vip(name, status, description, static_cast<int32_t>(iconId), notifyLogin, groupIds);
    g_lua.callGlobalField("g_game", "onAddVip", id, name, status, description, iconId, notifyLogin, groupIds);
}

void Game::processVipStateChange(uint32_t id, uint32_t status)
{
    // An unknown id gets a blank entry with an empty name, so the status always has a place to go.
    // For a known id try_emplace changes nothing, and the name, description and groups survive.
    auto [it, added] = m_vips.try_emplace(static_cast<int32_t>(id), Vip("", 0, "", 0, false, {}));
    std::get<1>(it->second) = status;
    g_lua.callGlobalField("g_game", "onVipStateChange", id, status, std::get<5>(it->second));
}

void Game::processModalDialog(uint32_t id, const std::string& title, const std::string& message,
    const std::vector<std::tuple<uint8_t, std::string>>& buttons, uint8_t enterButton, uint8_t escapeButton,
    const std::vector<std::tuple<uint8_t, std::string>>& choices, bool priority)
{
    g_lua.callGlobalField("g_game", "onModalDialog", id, title, message, buttons, enterButton, escapeButton, choices, priority);
}

void Game::processPlayerGoods(uint64_t money, const std::vector<std::tuple<uint16_t, uint32_t>>& goods)
{
    g_lua.callGlobalField("g_game", "onPlayerGoods", money, goods);
}

void Game::processOpenNpcTrade(const std::vector<std::tuple<ItemPtr, std::string, uint32_t, uint32_t, uint32_t>>& items)
{
    g_lua.callGlobalField("g_game", "onOpenNpcTrade", items);
}

void Game::processOpenOutfitWindow(const Outfit& currentOutfit, const std::vector<std::tuple<uint16_t, std::string, uint8_t, uint8_t>>& outfits,
    const std::vector<std::tuple<uint16_t, std::string, uint8_t>>& mounts, const NamedIdList& familiars, const NamedIdList& wings,
    const NamedIdList& auras, const NamedIdList& effects, const NamedIdList& shaders)
{
    // Previews for the window only: they are never placed on the map.
    const auto outfitCreature = std::make_shared<Creature>();
    outfitCreature->setDirection(Ksc::South);
    outfitCreature->setOutfit(currentOutfit);
    if (m_localPlayer) {
        // Each effect is cloned so that the preview has its own objects and does not share those
        // attached to the player. With no local player the preview simply has no effects.
        for (const AttachedEffectPtr& effect : m_localPlayer->getAttachedEffects())
            outfitCreature->attachEffect(effect->clone());
    }

    // Stays null without the mounts feature, and the event is then called with that null.
    CreaturePtr mountCreature;
    if (getFeature(Ksc::GamePlayerMounts)) {
        mountCreature = std::make_shared<Creature>();
        mountCreature->setDirection(Ksc::South);
        // The mount is shown as a creature of its own, so its number from the current outfit
        // becomes the main id of a fresh outfit. Nothing else of the player's outfit is carried
        // over.
        Outfit mountOutfit;
        mountOutfit.setId(currentOutfit.getMount());
        mountCreature->setOutfit(mountOutfit);
    }

    g_lua.callGlobalField("g_game", "onOpenOutfitWindow", outfitCreature, outfits, mountCreature, mounts, familiars, wings, auras, effects, shaders);
}
