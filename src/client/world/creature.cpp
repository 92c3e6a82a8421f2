/*
 * Applies new values to a creature, tells Lua about them, and handles its coming and going on the
 * map, its outfit, attached effects and paperdolls. Most setters compare first, store the value
 * and then call Lua, so handlers read the new state. onDisappear only queues the real removal; an
 * onAppear that comes before the event runs cancels it and treats the pair as a move. Transforming
 * effects go through setOutfit, which also resets what was derived from the old look. The speed
 * coefficients are shared by all creatures.
 */
#include "client/world/creature.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/game/local_player.h"
#include "client/map/map.h"
#include "client/things/thing_type_manager.h"
#include "client/world/attached_effect.h"
#include "client/world/paperdoll.h"
#include "client/world/static_text.h"
#include "client/world/tile.h"
#include "framework/graphics/cached_text.h"
#include "client/world/world_lua_values.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/stats.h"
#include "framework/lua/lua_callouts.h"
#include "framework/ui/ui_widget.h"

namespace {

// The speed law of the login message; 0 (off) until a login sets it.
double g_speedA = 0;
double g_speedB = 0;
double g_speedC = 0;

// The temporary flag is not compared, so two outfits that differ only in it count as the same look
// and setOutfit ignores the change.
bool sameLook(const Outfit& a, const Outfit& b)
{
    return a.getCategory() == b.getCategory() && a.getId() == b.getId() && a.getAuxId() == b.getAuxId() && a.getMount() == b.getMount()
           && a.getFamiliar() == b.getFamiliar() && a.getWing() == b.getWing() && a.getAura() == b.getAura() && a.getEffect() == b.getEffect()
           && a.getShader() == b.getShader() && a.getHead() == b.getHead() && a.getBody() == b.getBody() && a.getLegs() == b.getLegs()
           && a.getFeet() == b.getFeet() && a.getAddons() == b.getAddons();
}

} // namespace

Creature::Creature() { ++g_stats.creaturesCreated; }

Creature::~Creature()
{
    // Passing null takes only the branch that removes the old widget from the map; the attaching
    // branch would need a shared reference to an object already being destroyed.
    setWidgetInformation(nullptr);
    // The walk played in place holds the creature only weakly.
    if (m_walkUpdateEvent)
        m_walkUpdateEvent->cancel();
    ++g_stats.creaturesDestroyed;
}

void Creature::setSpeedFormula(double a, double b, double c)
{
    // One bad coefficient drops all three. Zeros make hasSpeedFormula false, so setSpeed then
    // leaves m_stepSpeed alone.
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) {
        g_logger.error("Creature speed formula dropped: coefficients {}, {}, {} are not finite", a, b, c);
        a = b = c = 0;
    }
    g_speedA = a;
    g_speedB = b;
    g_speedC = c;
}

bool Creature::hasSpeedFormula()
{
    return g_game.getFeature(Ksc::GameNewSpeedLaw) && g_speedA != 0 && g_speedB != 0 && g_speedC != 0;
}

void Creature::setHealthPercent(uint8_t healthPercent)
{
    // The stored percent starts at 101, so a first value of 100 still gets through and sets the
    // colour.
    if (healthPercent == m_healthPercent)
        return;
    struct Band
    {
        uint8_t from;
        Color color;
    };
    // Ordered from high to low, and the first band reached wins: 60 fails 93 and 61, then takes
    // the band from 31. The last band starts at 0, so a colour is always found.
    static const Band Bands[] = {{93, Color(0, 188, 0)}, {61, Color(80, 161, 80)}, {31, Color(161, 161, 0)},
                                 {9, Color(191, 10, 10)}, {4, Color(145, 15, 15)}, {0, Color(133, 12, 12)}};
    for (const Band& band : Bands) {
        if (healthPercent >= band.from) {
            m_informationColor = band.color;
            break;
        }
    }
    const uint8_t old = m_healthPercent;
    m_healthPercent = healthPercent;
    callLuaField("onHealthPercentChange", healthPercent, old);
    // Comes after the health event. A repeated 0 returns at the top, so onDeath fires once until
    // the health has risen again.
    if (healthPercent == 0)
        callLuaField("onDeath");
}

void Creature::setSpeed(uint16_t speed)
{
    if (speed == m_speed)
        return;
    const uint16_t old = m_speed;
    m_speed = speed;

    if (hasSpeedFormula()) {
        const auto x = static_cast<uint16_t>(speed * 2);
        double stepSpeed = 1;
        // With a = 100, b = 100 and c = -400, speed 200 gives x = 400 and ln(300), about 5.704, so
        // the step speed is floor(170.9) = 170. It stays 1 when x is not above -b or the logarithm
        // has no finite result.
        if (x > -g_speedB) {
            stepSpeed = std::floor(g_speedA * std::log(x / 2.0 + g_speedB) + g_speedC + 0.5);
            // The coefficients come from the server: no NaN or infinity
            // reaches the integer.
            if (!std::isfinite(stepSpeed))
                stepSpeed = 1;
        }
        // The clamp keeps the value in the range of uint16_t before the cast, and at least 1.
        m_stepSpeed = static_cast<uint16_t>(std::clamp(stepSpeed, 1.0, 65535.0));
    }

    if (isLocalPlayer())
        static_cast<LocalPlayer*>(this)->registerAdjustInvalidPosEvent();
    // Must follow the new m_speed and m_stepSpeed, so that a step in progress is timed again with
    // them.
    if (m_walking)
        nextWalkUpdate();
    callLuaField("onSpeedChange", speed, old);
}

void Creature::setBaseSpeed(uint16_t baseSpeed)
{
    if (baseSpeed == m_baseSpeed)
        return;
    const uint16_t old = m_baseSpeed;
    m_baseSpeed = baseSpeed;
    callLuaField("onBaseSpeedChange", baseSpeed, old);
}

namespace {

// Returns true only when the field really changed, which is what lets the setters below fire their
// Lua field on a change alone.
template<typename T>
bool store(T& field, T value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

void Creature::setType(uint8_t type)
{
    if (store(m_type, type))
        callLuaField("onTypeChange", type);
}

void Creature::setIcon(uint8_t icon)
{
    if (store(m_icon, icon))
        callLuaField("onIconChange", icon);
}

void Creature::setSkull(uint8_t skull)
{
    if (store(m_skull, skull))
        callLuaField("onSkullChange", skull);
}

void Creature::setShield(uint8_t shield)
{
    if (store(m_shield, shield))
        callLuaField("onShieldChange", shield);
}

void Creature::setEmblem(uint8_t emblem)
{
    if (store(m_emblem, emblem))
        callLuaField("onEmblemChange", emblem);
}

void Creature::setName(const std::string& name)
{
    if (name == m_name)
        return;
    const std::string old = m_name;
    m_name = name;
    callLuaField("onChangeName", name, old);
}

void Creature::sendTyping() { g_game.sendTyping(m_typing); }

// A creature look is found by the outfit's id, while item, effect and missile looks use its aux
// id. With any other category there is no type and the result is null.
ThingType* Creature::getThingType() const
{
    const ThingCategory category = m_outfit.getCategory();
    if (category == ThingCategory::Creature)
        return lookUpThingType(m_outfit.getId(), category);
    if (category == ThingCategory::Item || category == ThingCategory::Effect || category == ThingCategory::Missile)
        return lookUpThingType(m_outfit.getAuxId(), category);
    return nullptr;
}

ThingType* Creature::getMountThingType() const
{
    return m_outfit.getMount() != 0 ? lookUpThingType(m_outfit.getMount(), ThingCategory::Creature) : nullptr;
}

// Takes over a new look if its thing type exists; otherwise the previous outfit is put back and no
// event fires. Whatever was derived from the old look is reset on the way.
void Creature::setOutfit(const Outfit& newOutfit, bool fireEvent)
{
    if (sameLook(newOutfit, m_outfit))
        return;

    Outfit outfit = newOutfit;
    // An outfit without a category is sorted by its aux id: 0 makes it a creature, anything else
    // an item.
    if (outfit.getCategory() == ThingCategory::Invalid)
        outfit.setCategory(outfit.getAuxId() == 0 ? ThingCategory::Creature : ThingCategory::Item);
    const Outfit oldOutfit = m_outfit;

    m_outfit = outfit;
    m_patternZ = 0;
    // The size was measured on the old look, so getExactSize has to measure again.
    m_exactSizeCache = 0;
    // A creature walking in place keeps its frame, so a change of outfit does not restart that
    // animation.
    if (m_staticWalkInterval == 0)
        m_walkAnimationPhase = 0;

    const ThingCategory category = m_outfit.getCategory();
    const uint16_t lookId = category == ThingCategory::Creature ? m_outfit.getId() : m_outfit.getAuxId();
    const ThingType* type = category == ThingCategory::Invalid ? nullptr : g_things.getThingTypeRecord(lookId, category);
    if (!type || type->isNull()) {
        g_logger.error("Creature::setOutfit - Invalid thing type for creature {}.", m_creatureId);
        m_outfit = oldOutfit;
        return;
    }
    // This is the id of the look's thing type; the creature's own id is m_creatureId, which getId
    // returns.
    m_id = type->getId();

    // Only a mounted creature uses the second z pattern, and only if the type has one: 1 pattern
    // gives 0, 2 give 1.
    if (m_outfit.getMount() != 0)
        m_patternZ = type->getNumPatternZ() - 1 < 1 ? 0 : 1;

    if (g_game.getFeature(Ksc::GameWingsAurasEffectsShader)) {
        m_outfit.setWing(0);
        m_outfit.setAura(0);
        m_outfit.setEffect(0);
        m_outfit.setShader("Outfit - Default");
    }

    if (const TilePtr tile = getTile())
        tile->updateSelectedThing(FILTERED_SELECTION);

    if (fireEvent)
        callLuaField("onOutfitChange", m_outfit, oldOutfit);
}

// Unlike the setters above, this does not compare with the old list, so the same icons fire again.
// An empty list clears everything and fires nothing.
void Creature::setIcons(const std::vector<Icon>& icons)
{
    if (!m_iconsData)
        m_iconsData = std::make_unique<IconsData>();
    // Cleared before the Lua calls, so no image of the earlier icons is left when the handlers
    // run.
    m_iconsData->textures.clear();
    m_iconsData->icons = icons;
    for (const auto& [first, second, third] : icons)
        callLuaField("onIconsChange", first, second, third);
}

void Creature::setCovered(bool covered)
{
    if (covered == m_covered)
        return;
    const bool old = m_covered;
    m_covered = covered;
    const auto self = static_self_cast<Creature>();
    // The flag changes at once but Lua hears of it later, with the values captured here even if
    // the flag has changed again since. The event holds the creature until then.
    g_dispatcher.addEvent([self, covered, old] { self->callLuaField("onCovered", covered, old); });
}

Point Creature::getDisplacement() const
{
    if (m_outfit.getCategory() == ThingCategory::Effect)
        return Point(8, 8);
    if (m_outfit.getCategory() == ThingCategory::Item)
        return Point(0, 0);
    return Thing::getDisplacement();
}

int Creature::getDisplacementX() const
{
    if (m_outfit.getCategory() == ThingCategory::Effect)
        return 8;
    if (m_outfit.getCategory() == ThingCategory::Item)
        return 0;
    // A mounted creature is shifted by its mount's displacement instead of its own.
    if (const ThingType* mount = getMountThingType())
        return mount->getDisplacementX();
    return Thing::getDisplacementX();
}

int Creature::getDisplacementY() const
{
    if (m_outfit.getCategory() == ThingCategory::Effect)
        return 8;
    if (m_outfit.getCategory() == ThingCategory::Item)
        return 0;
    if (const ThingType* mount = getMountThingType())
        return mount->getDisplacementY();
    return Thing::getDisplacementY();
}

int Creature::getExactSize(int, int, int yPattern, int, int)
{
    if (m_exactSizeCache != 0)
        return m_exactSizeCache;
    int size = 0;
    if (m_outfit.getCategory() == ThingCategory::Creature) {
        // A mounted creature is measured in z pattern 1, across all its layers, and the largest
        // layer counts.
        const int zPattern = m_outfit.getMount() != 0 ? 1 : 0;
        for (int layer = 0; layer < getLayers(); ++layer)
            size = std::max(size, Thing::getExactSize(layer, 0, yPattern, zPattern, 0));
    } else {
        size = Thing::getExactSize(0, 0, 0, 0, 0);
    }
    // 0 while the look's texture is still to be built: kept only once known.
    const bool known = size > 0;
    // Whether the size is known has to be decided before this clamp, which turns 0 into the sprite
    // size. With 32-pixel sprites an unbuilt texture gives 32 for now, uncached. The upper bound
    // of 255 lets the result fit the one-byte cache.
    size = std::clamp<int>(size, g_gameConfig.getSpriteSize(), 255);
    if (known)
        m_exactSizeCache = static_cast<uint8_t>(size);
    return size;
}

Light Creature::getLight() const
{
    const Light typeLight = Thing::getLight();
    // The creature's own light wins a tie: intensity 5 against the type's 5 uses its own, 4
    // against 5 uses the type's. Colour 0 means it has none.
    if (m_light.color != 0 && m_light.intensity >= typeLight.intensity)
        return m_light;
    return typeLight;
}

bool Creature::hasLight() const { return flag(ThingAttr::Light) || getLight().intensity != 0; }

void Creature::onPositionChange(const Position& newPos, const Position& oldPos) { callLuaField("onPositionChange", newPos, oldPos); }

// Sorts an arrival into one of four cases: back after a real removal, put back on the same square,
// one step away, or moved further.
void Creature::onAppear()
{
    // A pending event means the creature left its old square only a moment ago. Cancelling it
    // leaves m_removed false and m_oldPosition at that square, which the cases below depend on.
    if (m_disappearEvent) {
        m_disappearEvent->cancel();
        m_disappearEvent = nullptr;
    }

    const Position position = getPosition();
    if (m_cameraFollowing) {
        if (position != m_oldPosition)
            g_map.requestMapViewsRefresh();
        else if (!m_removed)
            return;
    }

    if (m_removed) {
        stopWalk();
        m_removed = false;
        callLuaField("onAppear");
        return;
    }
    if (position == m_oldPosition)
        return;

    // From 100,100 to 101,101 on one floor is a step; to 102,100 it is not. The permission is used
    // up here, so each such walk needs a new allowAppearWalk call.
    if (position.z == m_oldPosition.z && std::abs(position.x - m_oldPosition.x) <= 1 && std::abs(position.y - m_oldPosition.y) <= 1 && m_allowAppearWalk) {
        m_allowAppearWalk = false;
        const Position from = m_oldPosition;
        walk(from, position);
        callLuaField("onWalk", from, position);
        return;
    }

    // Anything else is a jump across the map, which Lua sees as leaving and appearing anew.
    stopWalk();
    callLuaField("onDisappear");
    callLuaField("onAppear");
}

void Creature::onDisappear()
{
    if (m_disappearEvent)
        m_disappearEvent->cancel();
    m_oldPosition = getPosition();

    const auto self = static_self_cast<Creature>();
    // Deferred so that onAppear can still cancel it when the creature is merely moving. The
    // captured pointer keeps the creature alive until the event has run.
    m_disappearEvent = g_dispatcher.addEvent([self] {
        self->m_removed = true;
        self->stopWalk();
        // Lua is called before the position is cleared, so a handler can still read where the
        // creature was. The local player keeps its position even afterwards.
        self->callLuaField("onDisappear");
        if (!self->isLocalPlayer())
            self->setPosition(Position());
        self->m_oldPosition = Position();
        self->m_disappearEvent = nullptr;
        if (g_game.getAttackingCreature() == self)
            g_game.attack(nullptr);
        else if (g_game.getFollowingCreature() == self)
            g_game.follow(nullptr);
    });
}

void Creature::onEffectAttaching(const AttachedEffectPtr& effect)
{
    // Counted rather than flagged, because several effects may stop the walk animation at once; it
    // resumes when the last of them is detached.
    if (effect->isDisabledWalkAnimation() && m_disableWalkAnimationCount < 255)
        ++m_disableWalkAnimationCount;
    const ThingCategory category = effect->getThingCategory();
    if (effect->getThingType() && (category == ThingCategory::Creature || category == ThingCategory::Missile))
        effect->setDirection(m_direction);
}

void Creature::onEffectAttached(const AttachedEffectPtr& effect)
{
    const ThingType* type = effect->getThingType();
    // A creature already transformed is left alone; otherwise the temporary look would be saved as
    // the outfit to go back to.
    if (!effect->isTransform() || !type || m_outfit.isTemporary())
        return;
    // Saved before setOutfit replaces m_outfit, since onEffectDetaching restores the look from
    // this copy.
    effect->setOwnerOutfit(m_outfit);
    Outfit temporary = m_outfit;
    temporary.setTemporary(true);
    temporary.setCategory(effect->getThingCategory());
    if (temporary.getCategory() == ThingCategory::Creature)
        temporary.setId(type->getId());
    else
        temporary.setAuxId(type->getId());
    setOutfit(temporary, true);
}

void Creature::onEffectDetaching(const AttachedEffectPtr& effect)
{
    if (effect->isDisabledWalkAnimation() && m_disableWalkAnimationCount > 0)
        --m_disableWalkAnimationCount;
    if (effect->isTransform() && effect->getOwnerOutfit().getCategory() != ThingCategory::Invalid)
        setOutfit(effect->getOwnerOutfit(), true);
}

// Shares its counter with the attached effects, so calls must be paired: two disables need two
// enables.
void Creature::setDisableWalkAnimation(bool disable)
{
    if (disable) {
        if (m_disableWalkAnimationCount < 255)
            ++m_disableWalkAnimationCount;
    } else if (m_disableWalkAnimationCount > 0) {
        --m_disableWalkAnimationCount;
    }
}

void Creature::setBounce(uint8_t minHeight, uint8_t height, uint16_t speed)
{
    m_bounce.minHeight = minHeight;
    m_bounce.height = height;
    m_bounce.speed = speed;
    m_bounce.timer.restart();
}

void Creature::setWidgetInformation(const UIWidgetPtr& widget)
{
    if (widget == m_widgetInformation)
        return;
    // A destroyed widget is not taken off the map again, only replaced here.
    if (m_widgetInformation && !m_widgetInformation->isDestroyed())
        g_map.removeAttachedWidget(m_widgetInformation);
    m_widgetInformation = widget;
    if (widget) {
        widget->setDraggable(false);
        g_map.addAttachedWidget(widget, static_self_cast<AttachableObject>());
    }
}

void Creature::setText(const std::string& text, const Color& color)
{
    if (!m_text)
        m_text = std::make_shared<StaticText>();
    m_text->setText(text);
    m_text->setColor(color);
}

std::string Creature::getText() const { return m_text ? m_text->getText() : std::string(); }

bool Creature::canShoot(int distance) const
{
    const TilePtr tile = getTile();
    return tile && tile->canShoot(distance);
}

void Creature::setLookOfAttachments(Ksc::Direction look)
{
    setAttachedEffectDirection(look);
    for (const PaperdollPtr& paperdoll : m_paperdolls)
        if (paperdoll->getThingType())
            paperdoll->setDirection(look);
}

// Inserts behind all paperdolls of the same or lower priority: into 1, 3, 3 a new 3 goes last and
// a new 2 goes second. The search needs a sorted list, so a priority must not change while
// attached.
void Creature::attachPaperdoll(const PaperdollPtr& paperdoll)
{
    if (!paperdoll)
        return;
    paperdoll->setDirection(m_direction);
    const auto at = std::upper_bound(m_paperdolls.begin(), m_paperdolls.end(), paperdoll->getPriority(),
                                     [](uint8_t priority, const PaperdollPtr& other) { return priority < other->getPriority(); });
    m_paperdolls.insert(at, paperdoll);
    const auto self = static_self_cast<Creature>();
    // Lua hears of it from a later event, which holds both objects until it runs.
    g_dispatcher.addEvent([self, paperdoll] { paperdoll->callLuaField("onAttach", self); });
}

bool Creature::detachPaperdollById(uint16_t id)
{
    const auto it = std::find_if(m_paperdolls.begin(), m_paperdolls.end(), [id](const PaperdollPtr& p) { return p->getId() == id; });
    if (it == m_paperdolls.end())
        return false;
    // A copy of the pointer, as the handler may remove the entry it was found at. The paperdoll is
    // still listed while onDetach runs.
    const PaperdollPtr paperdoll = *it;
    paperdoll->callLuaField("onDetach", static_self_cast<Creature>());
    // The handler may have changed the list.
    const auto again = std::find(m_paperdolls.begin(), m_paperdolls.end(), paperdoll);
    if (again != m_paperdolls.end())
        m_paperdolls.erase(again);
    return true;
}

bool Creature::detachPaperdollsByPriority(uint8_t priority)
{
    // Collected first, because an onDetach handler may change the list and break a loop running
    // over it. Each one is then looked up again before it is erased.
    std::vector<PaperdollPtr> matching;
    for (const PaperdollPtr& paperdoll : m_paperdolls)
        if (paperdoll->getPriority() == priority)
            matching.push_back(paperdoll);
    const auto self = static_self_cast<Creature>();
    for (const PaperdollPtr& paperdoll : matching) {
        paperdoll->callLuaField("onDetach", self);
        const auto it = std::find(m_paperdolls.begin(), m_paperdolls.end(), paperdoll);
        if (it != m_paperdolls.end())
            m_paperdolls.erase(it);
    }
    return !matching.empty();
}

PaperdollPtr Creature::getPaperdollById(uint16_t id) const
{
    for (const PaperdollPtr& paperdoll : m_paperdolls)
        if (paperdoll->getId() == id)
            return paperdoll;
    return nullptr;
}

void Creature::clearPaperdolls()
{
    if (m_paperdolls.empty())
        return;
    // The handlers run over a copy, so they may change the list. The final clear also drops
    // whatever they attached meanwhile.
    const std::vector<PaperdollPtr> listed = m_paperdolls;
    const auto self = static_self_cast<Creature>();
    for (const PaperdollPtr& paperdoll : listed)
        paperdoll->callLuaField("onDetach", self);
    m_paperdolls.clear();
}

bool Creature::hasPaperdoll(uint16_t id) const { return getPaperdollById(id) != nullptr; }

size_t Creature::idOffset()
{
    // The object is not standard-layout, but its one base starts it, and
    // the offset only steers a prefetch: a wrong line costs a fetch, no more.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    return offsetof(Creature, m_creatureId);
#pragma GCC diagnostic pop
}
