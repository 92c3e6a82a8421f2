/*
 * Holds the stack of things on one map square, draws it, and answers questions about it such as
 * what is on top, what is selected, whether it can be walked on and whether higher floors cover
 * it. Things enter through placeThing or appendQuietItems and leave through removeThing or clean,
 * which keep a summary in step with the stack: merged flags, an elevated-item count and the range
 * of creature indexes. Draw passes and queries read that summary first to skip walks over the
 * stack. Effects and walking creatures have lists of their own and take no stack index. The
 * selected thing is worked out late unless a selection is showing, so stack changes must reset its
 * mark before the indexes move.
 */
#include "client/world/tile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>

#include <fmt/format.h>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/game/local_player.h"
#include "client/map/map.h"
#include "client/world/client.h"
#include "client/world/creature.h"
#include "client/world/draw_support.h"
#include "client/world/effect.h"
#include "client/world/item.h"
#include "client/world/static_text.h"
#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/graphical_application.h"
#include "framework/core/logger.h"
#include "framework/lua/lua_callouts.h"

namespace {

const std::vector<EffectPtr> NoTileEffects;
const Color SelectedColor(255, 255, 0, 255);

// With optimisation on, this is true for a frame rate of at most 57 that does not exceed the
// maximum rate as cut to 8 bits: 50 frames against a maximum of 60 qualifies, 58 does not. The
// forced setting makes it true at any rate.
bool isEffectOptimized()
{
    const uint16_t fps = g_app.getFps();
    return (g_app.isOptimized() && fps <= 57 && static_cast<uint8_t>(g_app.getMaxFps()) >= fps) || g_app.isForcedEffectOptimization();
}

// A thing is common when its type carries none of these four attributes, so one AND against the
// mask replaces four separate tests.
constexpr uint64_t NotCommonFlags = thingAttrMask(ThingAttr::Ground) | thingAttrMask(ThingAttr::GroundBorder) | thingAttrMask(ThingAttr::OnBottom)
                                    | thingAttrMask(ThingAttr::OnTop);

// isCommon from one type lookup: selection runs after every stack change.
bool isCommonThing(const Thing& thing)
{
    if (thing.isCreature())
        return false;
    const ThingType* type = thing.getThingType();
    // A thing without a type counts as common. typeStackFlags sets COMMON_ITEM for that case too,
    // so the flag and this test agree.
    return !type || (type->getFlags() & NotCommonFlags) == 0;
}

// Accepts null, because callers pass getThing(m_selectedIndex), which is null when the index is
// -1. The colour is written only when it differs.
void setMark(const ThingPtr& thing, const Color& color)
{
    if (thing && thing->getMarkedColorValue() != color)
        thing->setMarkedColor(color);
}

// Tile::getStandingCreatureCount's tally. The last owner of a tile may let
// go of it on any thread.
std::atomic<int64_t> standingCreatures{0};

// The creatures between the lowest and the highest creature's position.
int64_t creaturesBetween(const std::vector<ThingPtr>& things, int first, int last)
{
    int64_t count = 0;
    // Both ends are clamped to the stack. Other things can stand between two creatures, so the
    // indexes alone would overcount: creature, item, creature spans 3 slots but adds 2.
    for (int i = std::max(first, 0); i <= last && i < static_cast<int>(things.size()); ++i)
        count += things[static_cast<size_t>(i)]->isCreature();
    return count;
}

// The type of the bottom thing when it is a ground, read in place with one
// type lookup: path searches ask it of every square.
const ThingType* groundType(const std::vector<ThingPtr>& things)
{
    // A creature at the bottom means the square has no ground, and this settles it before any type
    // lookup.
    if (things.empty() || things.front()->isCreature())
        return nullptr;
    const ThingType* type = things.front()->getThingType();
    return type && type->isGround() ? type : nullptr;
}

} // namespace

Tile::Tile(const Position& position) : m_position(position) {}

Tile::~Tile()
{
    // Creatures still in the stack never went through removeThing, so their share of the tally is
    // taken off here. Relaxed order is enough, as the number guards no other data.
    if (m_firstCreature != -1)
        standingCreatures.fetch_sub(creaturesBetween(m_things, m_firstCreature, m_lastCreature), std::memory_order_relaxed);
}

TilePtr Tile::create(const Position& position) { return TilePool::make(position); }

// A negative tally would turn into a huge size_t, so it is floored at 0.
size_t Tile::getStandingCreatureCount() { return static_cast<size_t>(std::max<int64_t>(standingCreatures.load(std::memory_order_relaxed), 0)); }

// A new member needs its reset in recycle as well.
static_assert(sizeof(Tile) == 288, "Tile changed: update Tile::recycle");

// Brings a used tile back to a blank state while keeping the memory of its stack. It refuses a
// tile with attachments before it has changed anything, so a false result leaves the tile as it
// was.
bool Tile::recycle() noexcept
{
    if (!hasNoAttachments())
        return false;
    resetLuaState();
    // What the destructor releases; the stack keeps its capacity.
    m_walkingCreatures.clear();
    // This has to come before the stack is cleared, because the count walks the things themselves.
    if (m_firstCreature != -1)
        standingCreatures.fetch_sub(creaturesBetween(m_things, m_firstCreature, m_lastCreature), std::memory_order_relaxed);
    m_things.clear();
    notePathChange();
    m_effects.reset();
    m_tilesRedraw.reset();
    m_timerText.reset();
    m_text.reset();
    m_fill = Color(0u);
    m_timerEnd = 0;
    m_completelyCoveredCache = 0;
    m_coveredCache = 0;
    m_flags = 0;
    m_position = Position();
    m_lastDrawDest = Point();
    m_drawElevation = 0;
    m_elevationCount = 0;
    // -1 stands for "no creature". The destructor, placeThing and clean test for it, so 0 would
    // wrongly name the bottom thing.
    m_firstCreature = -1;
    m_lastCreature = -1;
    m_selectedIndex = -1;
    m_selectionDirty = false;
    m_effectsRefusedLogged = false;
    m_selectType = NO_SELECTION;
    m_drawTopAndCreatures = true;
    return true;
}

// Moves a copy of the pointer into the stack and hands the caller's own pointer along as well.
// That one keeps the thing alive through the callbacks, so placeThing needs no extra reference.
// Null is ignored.
void Tile::addThing(const ThingPtr& thing, int stackPos)
{
    if (thing)
        placeThing(ThingPtr(thing), stackPos, &thing);
}

// Here the caller gives its reference up, so placeThing is told that nobody outside holds the
// thing and takes a second reference itself where a callback could drop the first.
void Tile::addThing(ThingPtr&& thing, int stackPos)
{
    if (thing)
        placeThing(std::move(thing), stackPos, nullptr);
}

// Effects go to their own list and are finished there. Anything else gets a stack slot, and then
// the creature range, flags, trimming, numbering, appearance, elevation, selection and script
// callback follow in that order, so that a script sees a finished tile. The thing must not be
// null; both addThing overloads check that.
void Tile::placeThing(ThingPtr&& thing, int stackPos, const ThingPtr* callerHeld)
{

    if (thing->isEffect()) {
        const auto effect = std::static_pointer_cast<Effect>(thing);
        // The list is created with the first effect, so a square that never shows one carries just
        // an empty pointer.
        if (!m_effects)
            m_effects = std::make_unique<std::vector<EffectPtr>>();
        // Only the first refusal is logged. Removing an effect clears the mark, so the next time
        // the list fills up a warning appears again.
        if (m_effects->size() >= MaxEffects) {
            if (!m_effectsRefusedLogged)
                g_logger.warning("Tile::addThing: square {} already shows {} effects; effect {} and further ones are dropped", m_position.toString(),
                    MaxEffects, effect->getId());
            m_effectsRefusedLogged = true;
            return;
        }
        const bool optimized = isEffectOptimized();
        const Size size = effect->getSize();
        for (const EffectPtr& earlier : *m_effects) {
            // Effects that would not show anyway neither delay the new one nor need hiding.
            if (!earlier->getThingType() || !earlier->isDrawable() || earlier->getId() == 0 || !earlier->canDraw(Color::white))
                continue;
            // With optimisation on, an earlier effect smaller in either direction is hidden: a 1
            // by 2 effect goes when a 2 by 1 one arrives, since 1 is less than 2 in width. One at
            // least as large makes the new effect wait whatever its id, and the new one is dropped
            // if waitFor answers false. Without optimisation only effects with the same id wait
            // for each other.
            if (optimized) {
                const Size earlierSize = earlier->getSize();
                if (earlierSize.width() < size.width() || earlierSize.height() < size.height()) {
                    earlier->setDrawable(false);
                    continue;
                }
                if (!effect->waitFor(earlier))
                    return;
            } else if (earlier->getId() == effect->getId() && !effect->waitFor(earlier)) {
                return;
            }
        }
        // drawTop walks this list from the front, so top effects at the end are drawn last, while
        // a new ordinary effect is drawn before those already there.
        if (effect->isTopEffect())
            m_effects->push_back(effect);
        else
            m_effects->insert(m_effects->begin(), effect);
        updateThingFlags(thing);
        thing->setPosition(m_position, 0);
        thing->onAppear();
        return;
    }

    // The kind and the type once: every step below asks for them.
    Thing& placed = *thing;
    // The reference stays valid after the pointer has moved into the stack, since the thing itself
    // does not move. The pointer named thing must not be read after that move.
    const bool creature = placed.isCreature();
    const ThingType* type = placed.getThingType();
    Item* const item = !creature && placed.isItem() ? static_cast<Item*>(&placed) : nullptr;

    const size_t count = m_things.size();
    size_t position = count;
    // A negative position or 255 means that none was given, and the priority decides. -2 also asks
    // for a place behind things of equal priority.
    if (stackPos < 0 || stackPos == 255) {
        const int priority = placed.getStackPriority();
        // Creatures arrive newest first up to version 853 and in arrival
        // order after it; the server counts positions the same way.
        const bool keepOrder = stackPos == -2 || (priority == 4 && g_game.getClientVersion() >= Ksc::Version854) || priority <= 3;
        // With keepOrder the search stops at the first higher priority, which puts the thing
        // behind its equals; otherwise it stops at the first equal one, which puts it in front.
        // For priorities 0, 4, 5, 5 a new 5 lands at index 2 without keepOrder and at the end,
        // index 4, with it.
        for (size_t i = 0; i < count; ++i) {
            const int other = m_things[i]->getStackPriority();
            if (keepOrder ? priority < other : priority <= other) {
                position = i;
                break;
            }
        }
    } else {
        // A position past the end becomes an append: 9 on a square with 3 things gives 3.
        position = std::min(static_cast<size_t>(stackPos), count);
    }

    // The selected index still fits the old order here. After the insertion it could name a
    // neighbour, and the old mark would stay on the wrong thing.
    resetSelectedThingMark();
    // The stack moves in; the stack limit, a creature's appearance or a
    // script may take the thing out again, so what runs after those needs a
    // reference of its own unless the caller keeps one. An item placed below
    // the limit calls nothing out.
    const size_t maxThings = g_gameConfig.getTileMaxThings();
    // Compares the count before the insertion. With a limit of 10, the eleventh thing is still
    // accepted, and only the twelfth leads to a removal.
    const bool trimmed = maxThings < count;
    ThingPtr held;
    // The copy must be made before the move empties the pointer. When neither reference exists,
    // for an item below the limit with callbacks off, kept is null and is not read.
    if (!callerHeld && (!item || trimmed || g_game.isTileThingLuaCallbackEnabled()))
        held = thing;
    const ThingPtr& kept = callerHeld ? *callerHeld : held;
    // Most squares hold a few things: one allocation instead of growing
    // through 1, 2 and 4 as a map message fills them.
    if (m_things.capacity() == 0)
        m_things.reserve(4);
    if (position == count)
        m_things.push_back(std::move(thing));
    else
        m_things.insert(m_things.begin() + static_cast<std::ptrdiff_t>(position), std::move(thing));
    // The bottom slot is where the ground is looked for, so a new thing at index 0 can change the
    // ground.
    if (position == 0)
        g_map.noteGroundChange();
    notePathChange();
    const auto at = static_cast<int16_t>(position);
    // Indexes at or above the new slot move up by one. With creatures from 2 to 3, an insertion at
    // 2 gives 3 to 4, and one at 3 gives 2 to 4, still spanning both.
    if (m_firstCreature != -1 && m_firstCreature >= at)
        ++m_firstCreature;
    if (m_lastCreature != -1 && m_lastCreature >= at)
        ++m_lastCreature;
    if (creature) {
        standingCreatures.fetch_add(1, std::memory_order_relaxed);
        // A new creature widens the range, which was already shifted above: a range of 3 to 4 with
        // a creature placed at 2 becomes 2 to 4.
        if (m_firstCreature == -1 || m_firstCreature > at)
            m_firstCreature = at;
        if (m_lastCreature < at)
            m_lastCreature = at;
    }

    // Placing a thing only adds flags, so no rebuild is needed. This must run before the trim:
    // removeThing rebuilds the flags from the stack, and applying them afterwards could count an
    // elevation twice or add flags for a thing that has just gone.
    applyStackThingFlags(placed, type, creature ? StackCreature : item ? StackItem : StackOther);

    // The stack keeps one more than the setting: the server counts so.
    if (trimmed)
        removeThing(m_things[maxThings]);

    // Things above the new slot have moved up, and the numbers they store must be right before
    // appearance handlers or scripts can ask for them.
    renumber();
    // The position is handed on as 8 bits, so larger indexes are capped at 255 instead of wrapping
    // round to 0.
    const auto placedAt = static_cast<uint8_t>(std::min<size_t>(position, 255));
    if (item) {
        item->placeAt(m_position, type);
        item->onAppear();
    } else {
        placed.setPosition(m_position, placedAt);
        placed.onAppear();
    }

    // The sum stops at the configured maximum. That loses information, so removal cannot simply
    // subtract; see recomputeDrawElevation.
    if (type && type->hasAttribute(ThingAttr::Elevation))
        m_drawElevation = static_cast<uint8_t>(std::min<int>(m_drawElevation + type->getElevation(), g_gameConfig.getTileMaxElevation()));

    refreshSelection();

    if (g_game.isTileThingLuaCallbackEnabled())
        callLuaField("onAddThing", kept);
}

// Appends several items in one pass when nothing can observe the single steps, and otherwise
// returns false so that they can be added some other way. With a limit of 10 and 8 things present,
// 3 more are accepted and 4 are not. On success the pointers in the array have been moved into the
// stack.
bool Tile::appendQuietItems(ThingPtr* items, size_t count)
{
    const size_t size = m_things.size();
    // Below the limit nothing is trimmed, and with nothing marked and no
    // selection shown the per-thing mark reset and selection pick of
    // addThing change nothing but the pick's being due.
    if (count == 0 || size + count > static_cast<size_t>(g_gameConfig.getTileMaxThings()) + 1 || m_selectType != NO_SELECTION
        || g_game.isTileThingLuaCallbackEnabled())
        return false;
    const auto marked = [](const ThingPtr& thing) { return thing->getMarkedColorValue() != Color::white; };
    if (std::any_of(m_things.begin(), m_things.end(), marked))
        return false;
    // All items are checked before the first one is moved, so a refusal leaves both the array and
    // the tile untouched.
    for (size_t i = 0; i < count; ++i) {
        if (!items[i] || !items[i]->isItem() || static_cast<const Item&>(*items[i]).getId() == 0 || marked(items[i]))
            return false;
    }

    if (m_things.capacity() == 0)
        m_things.reserve(std::max<size_t>(4, count));
    // The first item becomes the bottom thing of an empty square, just as in placeThing.
    if (size == 0)
        g_map.noteGroundChange();
    notePathChange();
    const int maxElevation = g_gameConfig.getTileMaxElevation();
    for (size_t i = 0; i < count; ++i) {
        // The reference is bound before the pointer moves into the stack and stays valid, because
        // the stack now owns the same item.
        auto& item = static_cast<Item&>(*items[i]);
        const ThingType* type = item.getThingType();
        m_things.push_back(std::move(items[i]));
        applyStackThingFlags(item, type, StackItem);
        // The things below keep the numbers the first renumbering gave.
        if (i == 0)
            renumber();
        else
            item.setStackPos(static_cast<int16_t>(size + i));
        item.placeAt(m_position, type);
        item.onAppear();
        if (type && type->hasAttribute(ThingAttr::Elevation))
            m_drawElevation = static_cast<uint8_t>(std::min<int>(m_drawElevation + type->getElevation(), maxElevation));
    }
    // One refresh serves the whole run. No selection is showing at this point, so it merely notes
    // that the pick is due.
    refreshSelection();
    return true;
}

// The argument is taken by value on purpose. A caller may pass an element of the stack itself, and
// the copy keeps the thing alive through the erase and the callbacks after it. Returns false when
// the thing is not on this tile.
bool Tile::removeThing(ThingPtr thing)
{
    if (!thing)
        return false;

    // Effects have no stack index, so taking one out needs no renumbering and leaves the selection
    // alone.
    if (m_effects && thing->isEffect()) {
        const auto it = std::find(m_effects->begin(), m_effects->end(), thing);
        if (it == m_effects->end())
            return false;
        m_effects->erase(it);
        m_effectsRefusedLogged = false;
        return true;
    }

    const auto it = std::find(m_things.begin(), m_things.end(), thing);
    if (it == m_things.end())
        return false;

    // Must precede the erase, while the selected index still matches the stack.
    resetSelectedThingMark();
    if (it == m_things.begin())
        g_map.noteGroundChange();
    m_things.erase(it);
    notePathChange();
    if (thing->isCreature())
        standingCreatures.fetch_sub(1, std::memory_order_relaxed);
    // After the erase the old index would name the next thing up, so it is dropped until
    // refreshSelection settles it.
    m_selectedIndex = -1;
    // -1 tells the thing that it no longer has a slot in any stack.
    thing->setStackPos(-1);
    thing->setMarkedColor(Color::white);

    // The flags are merged over the whole stack, so the share of one thing cannot be taken out
    // again; another may have set the same bit. The rebuild also finds the creature range anew.
    rebuildFlags();
    renumber();
    refreshSelection();

    const ThingType* type = thing->getThingType();
    // The elevation has to be summed again because the cap may have cut it. Three things of 10
    // under a cap of 24 give 24, and removing one must leave 20, not 14.
    if (type && type->hasAttribute(ThingAttr::Elevation))
        recomputeDrawElevation();

    // The thing and the script hear of the removal last, when the numbers, flags and selection
    // already describe the smaller stack.
    thing->onDisappear();
    if (g_game.isTileThingLuaCallbackEnabled())
        callLuaField("onRemoveThing", thing);
    return true;
}

// Empties the stack, one thing at a time when creatures or scripts are involved and in a single
// pass otherwise. Both ways end with empty flags and no creature range.
void Tile::clean()
{
    // The removal from the foreground list is put off by one server beat, the same delay
    // registerForeground uses for adding. The captured pointer keeps the tile alive until then.
    if ((m_timerText || m_text) && g_client.getMapWidget()) {
        const auto self = static_self_cast<Tile>();
        g_dispatcher.scheduleEvent([self] { g_map.removeForegroundTile(self); }, g_game.getServerBeat());
    }
    if (hasAttachedWidgets())
        clearAttachedWidgets(true);

    m_selectedIndex = -1;
    m_selectionDirty = false;
    if (m_firstCreature != -1 || g_game.isTileThingLuaCallbackEnabled()) {
        // Creatures and scripts see the stack shrink one thing at a time.
        while (!m_things.empty())
            removeThing(m_things.front());
    } else if (!m_things.empty()) {
        // The whole stack at once leaves what removing it from the front
        // one by one would: every thing unplaced and unmarked, the summary
        // empty, the selection settled once.
        g_map.noteGroundChange();
        // Removing an elevated thing recomputes the elevation, to 0 once
        // the stack is empty; without elevation there is nothing to look up.
        bool elevated = false;
        for (const ThingPtr& thing : m_things) {
            thing->setStackPos(-1);
            thing->setMarkedColor(Color::white);
            // Once one elevated thing is found the answer is settled, so the remaining things need
            // no type lookup.
            if (m_drawElevation != 0 && !elevated) {
                const ThingType* type = thing->getThingType();
                elevated = type && type->hasAttribute(ThingAttr::Elevation);
            }
        }
        // A second loop, so that the whole stack is already unplaced and unmarked when the first
        // thing hears of its removal.
        for (const ThingPtr& thing : m_things)
            thing->onDisappear();
        // The items the map message brings next take these owners; what the
        // pool does not take is let go here.
        for (ThingPtr& thing : m_things) {
            if (thing->isItem()) {
                // Moving the pointer out can leave a null in the stack, so nothing may walk the
                // stack between here and the clear below.
                ItemPtr item = std::static_pointer_cast<Item>(std::move(thing));
                ItemPool::keepOwner(item);
            }
        }
        m_things.clear();
        // What rebuilding the flags of an empty stack leaves (the creature
        // positions are -1 already).
        m_flags = 0;
        m_elevationCount = 0;
        if (elevated)
            m_drawElevation = 0;
        refreshSelection();
    }

    m_tilesRedraw.reset();
    m_flags = 0;
    m_firstCreature = -1;
    m_lastCreature = -1;
    notePathChange();
}

// Tells beforehand whether clean would take the single pass and have no attached widgets to clear.
bool Tile::cleansQuietly() const
{
    return m_firstCreature == -1 && !g_game.isTileThingLuaCallbackEnabled() && !hasAttachedWidgets();
}

// Lists a creature that is drawn from this square while it walks, without giving it a stack slot.
// ANY_CREATURE can therefore be set while m_firstCreature is still -1, which is why getCreatures
// and collectCreatures test both.
void Tile::addWalkingCreature(const CreaturePtr& creature)
{
    if (!creature)
        return;
    m_walkingCreatures.push_back(creature);
    updateThingFlags(creature);
}

void Tile::removeWalkingCreature(const CreaturePtr& creature)
{
    const auto it = std::find(m_walkingCreatures.begin(), m_walkingCreatures.end(), creature);
    if (it == m_walkingCreatures.end())
        return;
    m_walkingCreatures.erase(it);
    rebuildFlags();
}

// Works out the flags, the elevated-item count and the creature range from the bottom of the stack
// up. The direction matters, because ABOVE_ELEVATION is set by a thing that finds an elevated item
// already counted.
void Tile::rebuildFlags()
{
    notePathChange();
    m_flags = 0;
    m_elevationCount = 0;
    m_firstCreature = -1;
    m_lastCreature = -1;
    for (size_t i = 0; i < m_things.size(); ++i) {
        const Thing& thing = *m_things[i];
        const bool creature = thing.isCreature();
        // The first creature met fixes the lower end, and each later one moves the upper end.
        if (creature) {
            if (m_firstCreature == -1)
                m_firstCreature = static_cast<int16_t>(i);
            m_lastCreature = static_cast<int16_t>(i);
        }
        applyThingFlags(thing, thing.getThingType(), creature);
    }
}

// Each thing stores its own index, so this must follow any insertion or removal that shifts
// others.
void Tile::renumber()
{
    for (size_t i = 0; i < m_things.size(); ++i)
        m_things[i]->setStackPos(static_cast<int16_t>(i));
}

// Repeats the capped sum that placements build up step by step, for when a thing has left and the
// old sum can no longer be trusted.
void Tile::recomputeDrawElevation()
{
    int elevation = 0;
    const int cap = g_gameConfig.getTileMaxElevation();
    for (const ThingPtr& thing : m_things) {
        if (thing->hasElevation())
            elevation = std::min(elevation + thing->getElevation(), cap);
    }
    m_drawElevation = static_cast<uint8_t>(elevation);
}

// Merges the flags of something that takes no stack slot: placeThing uses it for effects and
// addWalkingCreature for walkers.
void Tile::updateThingFlags(const ThingPtr& thing)
{
    applyThingFlags(*thing, thing->getThingType(), thing->isCreature());
    notePathChange();
}

void Tile::applyThingFlags(const Thing& thing, const ThingType* type, bool creature)
{
    // An effect adds light and displacement only. Going on would make it count as a common thing
    // and bring in size flags meant for the stack.
    if (!creature && thing.isEffect()) {
        const uint64_t attrs = type ? type->getFlags() : 0;
        if (attrs & thingAttrMask(ThingAttr::Light))
            m_flags |= LIT_THING;
        if (attrs & thingAttrMask(ThingAttr::Displacement))
            m_flags |= DISPLACED_THING;
        return;
    }
    applyStackThingFlags(thing, type, creature ? StackCreature : thing.isItem() ? StackItem : StackOther);
}

// Inlined: every placement runs it, and as a call it saved and restored more
// registers than it has work.
[[gnu::always_inline]] inline void Tile::applyStackThingFlags(const Thing& thing, const ThingType* type, StackKind kind)
{
    const uint64_t attrs = type ? type->getFlags() : 0;
    // The part that follows from the type comes from the memo. What is added below depends on the
    // creature itself, on a game feature or on what was counted before, so it cannot be remembered
    // per type.
    uint32_t flags = m_flags | rememberedStackFlags(type, kind);
    // Only a creature answers hasLight other than from its type.
    if (kind == StackCreature && thing.hasLight())
        flags |= LIT_THING;
    if ((attrs & thingAttrMask(ThingAttr::LyingCorpse)) && !g_game.getFeature(Ksc::GameMapDontCorrectCorpse))
        flags |= LYING_CORPSE;
    // Read before the count goes up, so that an elevated item is not taken to stand on itself. A
    // single one leaves the flag clear, and the next thing applied sets it.
    if (m_elevationCount != 0)
        flags |= ABOVE_ELEVATION;
    // The count stops at 255 instead of wrapping to 0, which would read as "nothing elevated
    // here".
    if (kind == StackItem && (attrs & thingAttrMask(ThingAttr::Elevation)) && m_elevationCount < 255)
        ++m_elevationCount;
    m_flags = flags;
}

// The result depends on the type's attributes, its size and the kind, and on nothing else.
// rememberedStackFlags relies on this: a flag that also depends on the single thing or on a
// setting belongs in applyStackThingFlags, or the memo would hand out stale answers.
uint32_t Tile::typeStackFlags(const ThingType* type, StackKind kind)
{
    const uint64_t attrs = type ? type->getFlags() : 0;
    const auto has = [attrs](ThingAttr attr) { return (attrs & thingAttrMask(attr)) != 0; };
    const bool creature = kind == StackCreature;
    uint32_t flags = 0;
    // Creatures are left out because applyStackThingFlags asks the creature itself whether it
    // gives light.
    if (!creature && has(ThingAttr::Light))
        flags |= LIT_THING;
    if (has(ThingAttr::Displacement))
        flags |= DISPLACED_THING;

    const bool ground = !creature && has(ThingAttr::Ground);
    const bool border = !creature && has(ThingAttr::GroundBorder);
    const bool bottom = !creature && has(ThingAttr::OnBottom);
    const bool top = !creature && has(ThingAttr::OnTop);
    const int width = type ? type->getWidth() : 0;
    const int height = type ? type->getHeight() : 0;

    if (!ground && !border && !top && !creature && !bottom)
        flags |= COMMON_ITEM;
    if (top)
        flags |= TOP_ITEM;
    if (creature)
        flags |= ANY_CREATURE;
    // Only a border of 1 by 1 has an area of 1. The large test below takes a width and height that
    // add up to 4, which is 2 by 2 but also 1 by 3 and 3 by 1.
    if (border && width * height == 1)
        flags |= SMALL_GROUND_BORDER;
    if (border && width + height == 4)
        flags |= LARGE_GROUND_BORDER;
    if (bottom) {
        flags |= BOTTOM_ITEM;
        if (has(ThingAttr::HookSouth))
            flags |= SOUTH_HOOK;
        if (has(ThingAttr::HookEast))
            flags |= EAST_HOOK;
    }
    if (has(ThingAttr::IgnoreLook))
        flags |= LOOK_IGNORED;
    // Set for whatever may be painted outside its own square. A thing without a type is counted in
    // as well, since its size is unknown.
    if (!type || width != 1 || height != 1 || has(ThingAttr::Elevation) || has(ThingAttr::Displacement))
        flags |= OVERSIZED_THING;
    // The size flags build on each other: a height of 3 sets both, a height of 2 only the first.
    // canRenderAtFloor asks for them separately.
    if (height > 1) {
        flags |= TALLER_THAN_1;
        if (height > 2)
            flags |= TALLER_THAN_2;
    }
    if (width > 1) {
        flags |= WIDER_THAN_1;
        if (width > 2)
            flags |= WIDER_THAN_2;
    }
    // Walking, path, sight and solid-ground flags come from items alone; a creature or other thing
    // whose type has such attributes does not set them.
    if (kind == StackItem) {
        if (width > 1 && height > 1)
            flags |= BIG_ITEM;
        if (has(ThingAttr::NotWalkable))
            flags |= BLOCKS_WALK;
        if (has(ThingAttr::NotPathable))
            flags |= BLOCKS_PATH;
        if (has(ThingAttr::BlockProjectile))
            flags |= BLOCKS_SIGHT;
        if (has(ThingAttr::FullGround))
            flags |= SOLID_GROUND;
    }
    return flags;
}

// Looks the type's flags up in a small table that each thread has for itself, so no lock is
// needed. Without a type there is nothing to build a key from, and the flags are worked out
// directly.
inline uint32_t Tile::rememberedStackFlags(const ThingType* type, StackKind kind)
{
    if (!type)
        return typeStackFlags(nullptr, kind);
    // Kept by the type's attributes and size, not by the type: a type that
    // changes or goes away cannot leave a wrong entry behind.
    struct Entry
    {
        uint64_t attrs;
        int32_t width, height;
        uint32_t flags; // MemoFilled set once filled
        StackKind kind;
    };
    // Marks a slot as filled. An untouched slot is all zero and could otherwise match a type with
    // no attributes and no size. typeStackFlags must leave this top bit free.
    static constexpr uint32_t MemoFilled = 1u << 31;
    static thread_local std::array<Entry, 64> t_memo{};
    const uint64_t attrs = type->getFlags();
    const int32_t width = type->getWidth();
    const int32_t height = type->getHeight();
    const uint64_t hash = (attrs ^ (attrs >> 29) ^ static_cast<uint64_t>(width) * 0x9E37u ^ static_cast<uint64_t>(height) * 0x7F4Bu
                              ^ static_cast<uint64_t>(kind) * 0x3C6Fu)
                          * 0x9E3779B97F4A7C15ull;
    // Shifting by 58 leaves the top 6 of 64 bits, an index from 0 to 63 for the 64 slots. Two keys
    // that share a slot push each other out, which costs a recomputation but gives no wrong
    // answer, since the full key is compared next.
    Entry& entry = t_memo[hash >> 58];
    if (entry.flags & MemoFilled && entry.attrs == attrs && entry.width == width && entry.height == height && entry.kind == kind)
        return entry.flags & ~MemoFilled;
    const uint32_t flags = typeStackFlags(type, kind);
    entry = {attrs, width, height, flags | MemoFilled, kind};
    return flags;
}

// Finds the squares a lying corpse reaches into and takes over the drawing of their creatures and
// top things. Each call first turns the tile's own drawing back on, so squares up and left of a
// corpse must be analysed before the corpse's square; otherwise they would draw those things a
// second time.
void Tile::analyzeThings()
{
    m_drawTopAndCreatures = true;
    if (m_tilesRedraw)
        m_tilesRedraw->clear();
    if (!hasFlag(LYING_CORPSE))
        return;
    if (!m_tilesRedraw)
        m_tilesRedraw = std::make_unique<std::vector<TilePtr>>();

    int w = 0;
    int h = 0;
    for (const ThingPtr& thing : m_things) {
        const ThingType* type = thing->getThingType();
        if (!type || !type->hasAttribute(ThingAttr::LyingCorpse))
            continue;
        // The reach is the size minus the corpse's own square, taken as the largest over all
        // corpses here. A 2 by 2 corpse gives 1 and 1, so the squares at (-1, -1), (-1, 0) and (0,
        // -1) are taken over.
        w = std::max(w, type->getWidth() - 1);
        h = std::max(h, type->getHeight() - 1);
    }
    // The corpse reaches up and left: those squares leave their creatures
    // and top things to this one, which draws them over the corpse.
    for (int i = -w; i <= 0; ++i) {
        for (int j = -h; j <= 0; ++j) {
            if (i == 0 && j == 0)
                continue;
            if (const TilePtr tile = g_map.getTile(Position(m_position.x + i, m_position.y + j, m_position.z))) {
                tile->m_drawTopAndCreatures = false;
                m_tilesRedraw->push_back(tile);
            }
        }
    }
}

// Decides whether something on this square can show inside the view around the camera. If not, it
// strips the draw bits that have no effect from outside, and returns false once no bit is left.
// The flags passed in are changed for the caller.
bool Tile::canRenderAtFloor(uint32_t& drawFlags, const Position& camera, const AwareRange& range) const
{
    // Each floor of difference shifts the square by one in x and in y. A tile at x 100 on floor 5
    // seen from floor 7 has d = -2 and is tested as if at x 98. The casts bring the difference
    // back to a signed 8-bit value.
    const auto d = static_cast<int8_t>(static_cast<uint8_t>(m_position.z - camera.z));
    const int px = m_position.x + d;
    const int py = m_position.y + d;
    const int dx = px - camera.x;
    const int dy = py - camera.y;
    const int L = range.left;
    const int T = range.top;
    const int R = range.right;
    const int B = range.bottom;
    const bool elevated = m_elevationCount != 0 && hasFlag(ABOVE_ELEVATION);
    const bool walker = !m_walkingCreatures.empty();

    enum class Verdict
    {
        Inside,
        Outside,
        Rule6,
        Rule7
    };
    const auto decide = [&]() {
        // A square exactly at the left or top limit is already out: with a left range of 8, a
        // square 7 to the left of the camera passes and one 8 to the left does not.
        if (camera.x - px >= L)
            return Verdict::Outside;
        // The column at the right limit counts only when something there can extend past its
        // square: a wide or displaced thing, one raised on others, or a walking creature.
        if (dx == R && !hasFlag(WIDER_THAN_1) && !hasFlag(DISPLACED_THING) && !elevated && !walker)
            return Verdict::Outside;
        if (camera.y - py >= T)
            return Verdict::Outside;
        // The row at the bottom limit is judged the same way, but here height takes the place of
        // width, and a width of 2 alone is not enough.
        if (dy == B) {
            if (hasFlag(TALLER_THAN_1) || hasFlag(WIDER_THAN_2) || hasFlag(DISPLACED_THING))
                return dx <= R ? Verdict::Inside : Verdict::Rule6;
            if (elevated || walker)
                return dx <= R ? Verdict::Inside : Verdict::Rule7;
            return Verdict::Outside;
        }
        if (dx <= R)
            return dy <= B ? Verdict::Inside : Verdict::Rule7;
        return Verdict::Rule6;
    };
    Verdict verdict = decide();
    // Right of the range, a square still counts only if it is wide, displaced and elevated all at
    // once and not below the range. Failing that it gets the last test, which asks for something
    // taller than 2 squares. With a right range of 9, dx = 10 and no such flags, the verdict is
    // Outside.
    if (verdict == Verdict::Rule6)
        verdict = hasFlag(WIDER_THAN_1) && hasFlag(DISPLACED_THING) && elevated && dy <= B ? Verdict::Inside : Verdict::Rule7;
    if (verdict == Verdict::Rule7)
        verdict = hasFlag(TALLER_THAN_2) ? Verdict::Inside : Verdict::Outside;
    if (verdict == Verdict::Inside)
        return drawFlags != 0;

    drawFlags &= ~DRAW_THINGS;
    // Light spreads beyond its square, so a lit tile outside the view keeps its light pass. Names
    // and bars likewise stay for a square with creatures.
    if (!hasFlag(LIT_THING))
        drawFlags &= ~DRAW_LIGHT;
    if (!hasFlag(ANY_CREATURE))
        drawFlags &= ~(DRAW_BARS | DRAW_NAMES | DRAW_MANA);
    return drawFlags != 0;
}

namespace {

// The same frame rate test as in isEffectOptimized, but the switch that works at any rate is a
// different setting.
bool effectsOnTop()
{
    const uint16_t fps = g_app.getFps();
    return g_app.isDrawingEffectsOnTop() || (g_app.isOptimized() && fps <= 57 && static_cast<uint8_t>(g_app.getMaxFps()) >= fps);
}

// The result is cut towards zero to whole pixels: an elevation of 7 at scale 0.5 lifts by 3.
int liftScaled(int value, float scale) { return static_cast<int>(static_cast<float>(value) * scale); }

// Splits the walking creatures between two passes. Those going north-east or south-west that are
// not headed for this square are drawn early, before the bottom items; drawCreatures tests the
// opposite and draws the others, so none is drawn twice.
bool movesDiagonallyAcross(const Creature& creature, const Position& square)
{
    const Ksc::Direction direction = creature.getDirection();
    return (direction == Ksc::NorthEast || direction == Ksc::SouthWest) && creature.getLastStepToPosition() != square;
}

} // namespace

void Tile::drawThing(const ThingPtr& thing, const Point& dest, uint32_t drawFlags, uint8_t& elevation, LightView* lightView)
{
    drawThing(*thing, thing->getThingType(), thing->isCreature(), dest, drawFlags, elevation, lightView);
}

// Draws the thing lifted by the elevation gathered so far and only then adds its own, so a thing
// raises what is drawn after it and not itself. The elevation belongs to the caller and runs on
// from thing to thing.
void Tile::drawThing(Thing& thing, const ThingType* type, bool creature, const Point& dest, uint32_t drawFlags, uint8_t& elevation,
                     LightView* lightView)
{
    const int lift = liftScaled(elevation, drawsupport::currentScaleFactor());
    const Point point(dest.x - lift, dest.y - lift);
    // When light is the only bit asked for, nothing else is drawn and the elevation stays as it
    // was.
    if (drawFlags == DRAW_LIGHT) {
        thing.drawLight(point, lightView);
        return;
    }

    // Single-square grounds and their borders go first and second.
    DrawOrder order = THIRD;
    if (type && !creature && (type->isGround() || type->isGroundBorder()) && type->getWidth() * type->getHeight() == 1)
        order = type->isGround() ? FIRST : SECOND;
    else if (thing.isEffect() && effectsOnTop())
        order = FOURTH;
    drawsupport::setDrawOrder(order);
    thing.draw(point, (drawFlags & DRAW_THINGS) != 0, lightView);
    if (type && type->hasElevation())
        elevation = static_cast<uint8_t>(std::min<int>(elevation + type->getElevation(), g_gameConfig.getTileMaxElevation()));
    // The order is a setting shared by later drawing, so it is put back instead of leaking into
    // the next thing.
    drawsupport::setDrawOrder(FIRST);
}

void Tile::drawWalkingCreature(const MapPosInfo& mapInfo, const CreaturePtr& creature, const Point& dest, uint32_t drawFlags, LightView* lightView)
{
    const float s = drawsupport::currentScaleFactor();
    const int size = g_gameConfig.getSpriteSize();
    const int ce = creature->getDrawElevation();
    const Position pos = creature->getPosition();
    // The creature's own position may already be a neighbouring square, so the offset is counted
    // from there. With 32-pixel sprites, scale 1, a creature one square to the right and an
    // elevation of 8, it is drawn 24 pixels right and 8 up.
    const Point q(dest.x + static_cast<int>(s * static_cast<float>((pos.x - m_position.x) * size - ce)),
                  dest.y + static_cast<int>(s * static_cast<float>((pos.y - m_position.y) * size - ce)));
    if (drawFlags == DRAW_LIGHT) {
        creature->drawLight(q, lightView);
        return;
    }
    creature->draw(q, (drawFlags & DRAW_THINGS) != 0, nullptr);
    // Adds the elevation back, so that the name and bars are placed without the lift given to the
    // creature's picture.
    const int lift = liftScaled(ce, s);
    creature->drawInformation(mapInfo, Point(q.x + lift, q.y + lift), drawFlags);
}

void Tile::draw(const MapPosInfo& mapInfo, const Point& dest, uint32_t drawFlags, LightView* lightView)
{
    // A corpse on another square may draw this tile's creatures and top things later and uses this
    // point for it, so it is stored even when the passes below are skipped.
    m_lastDrawDest = dest;
    // A fill colour replaces the whole content of the square; the value 0 means no fill.
    if (m_fill.rgba() != 0) {
        const int size = g_gameConfig.getSpriteSize();
        drawsupport::addFilledRect(Rect(dest.x, dest.y, size, size), m_fill);
        return;
    }

    uint8_t elevation = 0;
    size_t i = 0;
    const size_t count = m_things.size();
    // Each thing's type is looked up once for its test and its draw.
    for (; i < count; ++i) {
        Thing& thing = *m_things[i];
        const ThingType* type = thing.isCreature() ? nullptr : thing.getThingType();
        if (!type || !(type->isGround() || type->isGroundBorder()))
            break;
        drawThing(thing, type, false, dest, drawFlags, elevation, lightView);
    }

    // Creatures cutting diagonally across the square go between the ground and the bottom items,
    // so that those items are painted over them.
    if (!m_walkingCreatures.empty()) {
        drawsupport::setDrawOrder(THIRD);
        for (const CreaturePtr& creature : m_walkingCreatures)
            if (movesDiagonallyAcross(*creature, m_position))
                drawWalkingCreature(mapInfo, creature, dest, drawFlags, lightView);
        drawsupport::setDrawOrder(FIRST);
    }

    for (; i < count; ++i) {
        Thing& thing = *m_things[i];
        const ThingType* type = thing.isCreature() ? nullptr : thing.getThingType();
        if (!type || !type->isOnBottom())
            break;
        drawThing(thing, type, false, dest, drawFlags, elevation, lightView);
    }

    drawAttachedEffect(dest, dest, lightView, false);

    // Oldest first: the newest common item sits first in the stack.
    if (hasFlag(COMMON_ITEM)) {
        for (auto it = m_things.rbegin(); it != m_things.rend(); ++it) {
            Thing& thing = **it;
            if (thing.isCreature())
                continue;
            const ThingType* type = thing.getThingType();
            if (!type || (type->getFlags() & NotCommonFlags) == 0)
                drawThing(thing, type, false, dest, drawFlags, elevation, lightView);
        }
    }

    if (m_tilesRedraw) {
        // The neighbours' own passes were switched off by analyzeThings, hence the forced draw
        // here. They use the point stored by their last draw but this square's elevation.
        for (const TilePtr& tile : *m_tilesRedraw) {
            tile->drawCreatures(mapInfo, tile->m_lastDrawDest, drawFlags, true, elevation, nullptr);
            tile->drawTop(tile->m_lastDrawDest, drawFlags, true);
        }
    }

    // Not forced: if a corpse on another square has taken this tile over, both calls return at
    // once and that square draws them instead.
    drawCreatures(mapInfo, dest, drawFlags, false, elevation, nullptr);
    drawTop(dest, drawFlags, false);
    drawAttachedEffect(dest, dest, lightView, true);
    drawAttachedParticlesEffect(dest);
}

// Draws standing creatures, then walking ones, then the local player if it has walked ahead. The
// elevation comes in by value, so what is added here does not reach the caller's next passes.
void Tile::drawCreatures(const MapPosInfo& mapInfo, const Point& dest, uint32_t drawFlags, bool forceDraw, uint8_t elevation, LightView* lightView)
{
    if (!forceDraw && !m_drawTopAndCreatures)
        return;

    bool localPlayerDrawn = false;
    if (hasFlag(ANY_CREATURE) && m_firstCreature >= 0) {
        const auto last = std::min<size_t>(static_cast<size_t>(m_lastCreature) + 1, m_things.size());
        for (size_t i = static_cast<size_t>(m_firstCreature); i < last; ++i) {
            const ThingPtr& thing = m_things[i];
            if (!thing->isCreature())
                continue;
            const auto creature = std::static_pointer_cast<Creature>(thing);
            // A walking creature is drawn from the walking list at its moving offset; drawing it
            // here too would show it twice.
            if (creature->isWalking())
                continue;
            if (creature->isLocalPlayer()) {
                // The local player can still be in this stack while its own position is elsewhere.
                // It is then skipped here and left to the last step of this method on the square
                // it walked to.
                if (creature->getPosition() != m_position)
                    continue;
                localPlayerDrawn = true;
            }
            drawThing(thing, dest, drawFlags, elevation, lightView);
            creature->drawInformation(mapInfo, dest, drawFlags);
        }
    }

    if (!m_walkingCreatures.empty()) {
        drawsupport::setDrawOrder(THIRD);
        for (const CreaturePtr& creature : m_walkingCreatures)
            if (!movesDiagonallyAcross(*creature, m_position))
                drawWalkingCreature(mapInfo, creature, dest, drawFlags, lightView);
        drawsupport::setDrawOrder(FIRST);
    }

    // The player stays visible on the square it walked to ahead of the
    // server.
    if (!localPlayerDrawn) {
        // Runs only if the loop above has not drawn the player, which avoids a double on a square
        // that already holds it. A player still walking comes from the walking list.
        const LocalPlayerPtr& player = g_game.getLocalPlayer();
        if (player && !player->isWalking() && player->getLastPrewalkingPosition() == m_position)
            drawThing(player, dest, drawFlags, elevation, lightView);
    }
}

// Starts again from an elevation of 0, so effects and top items are not lifted by what lies on the
// square. Only the DRAW_THINGS bit is kept and no light view is passed on; drawLight deals with
// the light of both.
void Tile::drawTop(const Point& dest, uint32_t drawFlags, bool forceDraw)
{
    if (!forceDraw && !m_drawTopAndCreatures)
        return;
    uint8_t elevation = 0;
    const uint32_t flags = drawFlags & DRAW_THINGS;
    if (m_effects)
        for (const EffectPtr& effect : *m_effects)
            drawThing(effect, dest, flags, elevation, nullptr);
    if (hasFlag(TOP_ITEM)) {
        for (const ThingPtr& thing : m_things) {
            const ThingType* type = thing->isCreature() ? nullptr : thing->getThingType();
            if (type && type->isOnTop())
                drawThing(*thing, type, false, dest, flags, elevation, nullptr);
        }
    }
}

// The light pass follows the same rising elevation as the picture, so a light sits where its thing
// is drawn. Creatures are forced even when a corpse's square draws them, because that redraw is
// given no light view.
void Tile::drawLight(const MapPosInfo& mapInfo, const Point& dest, LightView* lightView)
{
    const float s = drawsupport::currentScaleFactor();
    uint8_t elevation = 0;
    for (const ThingPtr& thing : m_things) {
        if (thing->isCreature())
            continue;
        const int lift = liftScaled(elevation, s);
        thing->drawLight(Point(dest.x - lift, dest.y - lift), lightView);
        if (thing->hasElevation())
            elevation = static_cast<uint8_t>(std::min<int>(elevation + thing->getElevation(), g_gameConfig.getTileMaxElevation()));
    }
    drawCreatures(mapInfo, dest, DRAW_LIGHT, true, elevation, lightView);
    if (m_effects) {
        const int lift = liftScaled(elevation, s);
        for (const EffectPtr& effect : *m_effects)
            effect->draw(Point(dest.x - lift, dest.y - lift), false, lightView);
    }
    drawAttachedLightEffect(dest, lightView);
}

// An index outside the stack gives null instead of failing. The selection code depends on this
// when its index is -1.
ThingPtr Tile::getThing(int stackPos) const
{
    if (stackPos < 0 || stackPos >= static_cast<int>(m_things.size()))
        return nullptr;
    return m_things[static_cast<size_t>(stackPos)];
}

// Compares pointers, so it finds this very thing and not an equal one. A creature that is only in
// the walking list gives -1.
int Tile::getThingStackPos(const ThingPtr& thing) const
{
    for (size_t i = 0; i < m_things.size(); ++i) {
        if (m_things[i] == thing)
            return static_cast<int>(i);
    }
    return -1;
}

std::vector<ItemPtr> Tile::getItems() const
{
    std::vector<ItemPtr> items;
    for (const ThingPtr& thing : m_things) {
        if (thing->isItem())
            items.push_back(std::static_pointer_cast<Item>(thing));
    }
    return items;
}

std::vector<CreaturePtr> Tile::getCreatures() const
{
    std::vector<CreaturePtr> creatures;
    if (!hasFlag(ANY_CREATURE) || m_firstCreature < 0)
        return creatures;
    // The upper end is clamped to the stack size, so the walk cannot run past the last thing.
    const int last = std::min<int>(m_lastCreature, static_cast<int>(m_things.size()) - 1);
    // Things put at explicit positions can stand between two creatures.
    for (int i = m_firstCreature; i <= last; ++i) {
        if (m_things[static_cast<size_t>(i)]->isCreature())
            creatures.push_back(std::static_pointer_cast<Creature>(m_things[static_cast<size_t>(i)]));
    }
    return creatures;
}

void Tile::collectCreatures(std::vector<CreaturePtr>& out) const
{
    // getCreatures' walk from the top down, straight into the caller's list:
    // spectator queries call this for every tile in range.
    if (!hasFlag(ANY_CREATURE) || m_firstCreature < 0)
        return;
    const int last = std::min<int>(m_lastCreature, static_cast<int>(m_things.size()) - 1);
    for (int i = last; i >= m_firstCreature; --i) {
        if (m_things[static_cast<size_t>(i)]->isCreature())
            out.push_back(std::static_pointer_cast<Creature>(m_things[static_cast<size_t>(i)]));
    }
}

// Only the bottom thing is looked at; a ground higher in the stack does not count.
ItemPtr Tile::getGround() const
{
    if (m_things.empty() || !m_things.front()->isGround())
        return nullptr;
    return std::static_pointer_cast<Item>(m_things.front());
}

// A square without a ground answers 100.
uint16_t Tile::getGroundSpeed() const
{
    const ThingType* type = groundType(m_things);
    return type ? type->getGroundSpeed() : 100;
}

EffectPtr Tile::getEffect(uint16_t id) const
{
    if (m_effects) {
        for (const EffectPtr& effect : *m_effects) {
            if (effect->getId() == id)
                return effect;
        }
    }
    return nullptr;
}

// Without effects this refers to one shared empty list, so callers need no null test. The
// reference should not be kept across changes to the tile, since recycling it destroys the list.
const std::vector<EffectPtr>& Tile::getEffects() const { return m_effects ? *m_effects : NoTileEffects; }

// Takes the first common thing in stack order. If there is none, the last thing in the stack
// answers.
ThingPtr Tile::getTopThing() const
{
    if (m_things.empty())
        return nullptr;
    for (const ThingPtr& thing : m_things) {
        if (thing->isCommon())
            return thing;
    }
    return m_things.back();
}

// The first thing that can be looked at and is no ground, border, bottom or top item wins, which
// lets a creature through. The bottom thing is the fallback.
ThingPtr Tile::getTopLookThing() const
{
    if (m_things.empty())
        return nullptr;
    for (const ThingPtr& thing : m_things) {
        if (!thing->isIgnoreLook() && !thing->isGround() && !thing->isGroundBorder() && !thing->isOnBottom() && !thing->isOnTop())
            return thing;
    }
    return m_things.front();
}

ThingPtr Tile::getTopUseThing() const
{
    if (m_things.empty())
        return nullptr;
    for (const ThingPtr& thing : m_things) {
        if (thing->isForceUse() || (thing->isCommon() && !thing->isSplash()))
            return thing;
    }
    // Without a usable common thing, the search goes from the end and passes over splashes and
    // creatures. It stops before index 0, so the unsigned counter cannot wrap, and the bottom
    // thing is returned below whatever it is.
    for (size_t i = m_things.size() - 1; i > 0; --i) {
        if (!m_things[i]->isSplash() && !m_things[i]->isCreature())
            return m_things[i];
    }
    return m_things.front();
}

ThingPtr Tile::getTopMoveThing() const
{
    if (m_things.empty())
        return nullptr;
    for (size_t i = 0; i < m_things.size(); ++i) {
        const ThingPtr& thing = m_things[i];
        if (thing->isCommon()) {
            // A common thing that cannot be moved hands over to the one just before it in the
            // stack: with a ground at 0 and a fixed item at 1, the ground is returned.
            if (i > 0 && thing->getThingType() && thing->isNotMoveable())
                return m_things[i - 1];
            return thing;
        }
    }
    for (const ThingPtr& thing : m_things) {
        if (thing->isCreature())
            return thing;
    }
    return m_things.front();
}

// Creatures on the square come first, then things marked for forced use, then the first thing that
// is no ground, border, bottom or top item. If that one is a splash, the thing just before it is
// taken instead.
ThingPtr Tile::getTopMultiUseThing() const
{
    if (m_things.empty())
        return nullptr;
    if (CreaturePtr creature = getTopCreature(false))
        return creature;
    for (const ThingPtr& thing : m_things) {
        if (thing->isForceUse())
            return thing;
    }
    for (size_t i = 0; i < m_things.size(); ++i) {
        const ThingPtr& thing = m_things[i];
        if (!thing->isGround() && !thing->isGroundBorder() && !thing->isOnBottom() && !thing->isOnTop()) {
            if (i > 0 && thing->isSplash())
                return m_things[i - 1];
            return thing;
        }
    }
    for (const ThingPtr& thing : m_things) {
        if (!thing->isGround() && !thing->isOnTop())
            return thing;
    }
    return m_things.front();
}

// Prefers another standing creature to the local player, and the player to a walking one, of which
// the last listed is taken. With checkAround, it then looks for a creature that is just leaving
// this square.
CreaturePtr Tile::getTopCreature(bool checkAround) const
{
    // The flag gates the tile's own creatures; the look around is for a
    // square a creature has just stepped off, which holds none.
    if (hasFlag(ANY_CREATURE)) {
        if (!m_things.empty()) {
            CreaturePtr localPlayer;
            for (const ThingPtr& thing : m_things) {
                if (!thing->isCreature())
                    continue;
                if (!thing->isLocalPlayer())
                    return std::static_pointer_cast<Creature>(thing);
                localPlayer = std::static_pointer_cast<Creature>(thing);
            }
            if (localPlayer)
                return localPlayer;
        }
        if (!m_walkingCreatures.empty())
            return m_walkingCreatures.back();
    }
    if (!checkAround)
        return nullptr;

    // The eight neighbours, without the square itself.
    static constexpr int Around[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
    for (const auto& [dx, dy] : Around) {
        const TilePtr tile = g_map.getTile(Position(m_position.x + dx, m_position.y + dy, m_position.z));
        if (!tile)
            continue;
        for (const CreaturePtr& creature : tile->getCreatures()) {
            if (!creature->isWalking() || creature->getLastStepFromPosition() != m_position)
                continue;
            // A creature stepping off still belongs to this square for the first three quarters of
            // its step: with a step of 400 ms it is found at 299 ms and no longer at 300. A
            // duration of 0 is ruled out first, as it would be the divisor.
            const uint16_t duration = creature->getStepDuration();
            if (duration != 0 && static_cast<double>(creature->getWalkTicksElapsed()) / duration < 0.75)
                return creature;
        }
    }
    return nullptr;
}

bool Tile::isFullyOpaque() const
{
    if (isFullGround())
        return true;
    return std::any_of(m_things.begin(), m_things.end(), [](const ThingPtr& thing) { return thing->isOpaque(); });
}

bool Tile::hasLoadingThing() const
{
    return std::any_of(m_things.begin(), m_things.end(), [](const ThingPtr& thing) { return thing->isLoading(); });
}

bool Tile::hasFloorChange() const
{
    return std::any_of(m_things.begin(), m_things.end(), [](const ThingPtr& thing) { return thing->hasFloorChange(); });
}

bool Tile::hasLargeGround(bool ignoreBorder) const
{
    const ItemPtr ground = getGround();
    if (ground && ground->isDoubleGround())
        return true;
    return !ignoreBorder && hasFlag(LARGE_GROUND_BORDER);
}

// Searches from the end of the stack down and skips creatures and common things, so loose items do
// not change the map colour. A colour of 0 counts as none, and 255 is the answer when nothing has
// one.
uint8_t Tile::getMinimapColorByte() const
{
    for (auto it = m_things.rbegin(); it != m_things.rend(); ++it) {
        const ThingPtr& thing = *it;
        if (thing->isCreature() || thing->isCommon())
            continue;
        const int color = thing->getMinimapColor();
        if (color != 0)
            return static_cast<uint8_t>(color);
    }
    return 255;
}

// The local player does not count as blocking its own square.
bool Tile::hasBlockingCreature() const
{
    for (const ThingPtr& thing : m_things) {
        if (thing->isCreature() && !thing->isLocalPlayer() && !std::static_pointer_cast<Creature>(thing)->isPassable())
            return true;
    }
    return false;
}

bool Tile::isWalkable(bool ignoreCreatures) const
{
    // The merged flag covers every item in the stack at once, and a square without a ground cannot
    // be walked on whatever else it holds.
    if (hasFlag(BLOCKS_WALK) || !groundType(m_things))
        return false;
    if (ignoreCreatures || !hasFlag(ANY_CREATURE))
        return true;
    for (const ThingPtr& thing : m_things) {
        if (!thing->isCreature())
            continue;
        const auto creature = std::static_pointer_cast<Creature>(thing);
        // A creature blocks only if it is both impassable and visible to the player.
        if (!creature->isPassable() && creature->canBeSeen())
            return false;
    }
    return true;
}

// True when a ground or bottom item comes before any thing that ignores looking. Once such a thing
// has been met, everything after it counts as hidden.
bool Tile::isClickable() const
{
    bool hidden = false;
    for (const ThingPtr& thing : m_things) {
        if (thing->isIgnoreLook()) {
            hidden = true;
            continue;
        }
        if (!hidden && (thing->isGround() || thing->isOnBottom()))
            return true;
    }
    return false;
}

// Asks whether the square hides the floors beneath it. Reaching a common thing ends the search
// with no, and things marked as not hiding are passed over. Bottom items count if they stop
// projectiles, or in any case with anyBottom.
bool Tile::blocksFloorView(bool anyBottom) const
{
    for (const ThingPtr& thing : m_things) {
        if (thing->isCommon())
            return false;
        if (thing->isDontHide())
            continue;
        if (thing->isGround())
            return true;
        if (thing->isOnBottom() && (anyBottom || thing->blockProjectile()))
            return true;
    }
    return false;
}

bool Tile::canShoot(int distance) const
{
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    if (!player)
        return false;
    const Position origin = player->getLastPrewalkingPosition();
    // The distance is the larger of the two axis distances: 3 across and 5 down makes 5. A
    // distance of 0 or less sets no limit and leaves the line of sight to decide.
    if (distance > 0 && std::max(std::abs(m_position.x - origin.x), std::abs(m_position.y - origin.y)) > distance)
        return false;
    return g_map.isSightClear(origin, m_position);
}

bool Tile::isCovered(int8_t firstFloor)
{
    const int maxZ = g_gameConfig.getMapMaxZ();
    if (m_position.z == 0 || m_position.z == firstFloor)
        return false;
    // The cache has a known bit and an answer bit per floor in one word: a
    // floor outside it has no bits to ask.
    if (firstFloor < 0 || firstFloor + maxZ >= 32)
        return false;
    // With a highest floor of 15 and firstFloor 7, bit 7 says that the question was asked and bit
    // 22 holds the answer.
    const uint32_t known = 1u << firstFloor;
    const uint32_t answer = 1u << (firstFloor + maxZ);
    if (!(m_coveredCache & known)) {
        m_coveredCache |= known;
        bool loading = false;
        if (g_map.isCovered(m_position, loading, static_cast<uint8_t>(firstFloor)))
            m_coveredCache |= answer;
        // While something is still loading the answer may change, so both bits are cleared and the
        // next call asks again.
        if (loading) {
            m_coveredCache &= ~(known | answer);
            return false;
        }
    }
    return (m_coveredCache & answer) != 0;
}

// Like isCovered, but for a square that is hidden entirely. The caches hold until resetCache is
// passed, so a caller that knows the floors above have changed must pass it.
bool Tile::isCompletelyCovered(uint8_t firstFloor, bool resetCache)
{
    if (resetCache) {
        m_completelyCoveredCache = 0;
        m_coveredCache = 0;
    }
    const int maxZ = g_gameConfig.getMapMaxZ();
    if (m_position.z == 0 || m_position.z == firstFloor)
        return false;
    // A square with creatures or light is never reported as hidden. This stands before the cache
    // because creatures come and go without resetting it.
    if (hasFlag(ANY_CREATURE) || !m_walkingCreatures.empty() || hasFlag(LIT_THING))
        return false;
    if (firstFloor + maxZ >= 32)
        return false;
    const uint32_t known = 1u << firstFloor;
    const uint32_t answer = 1u << (firstFloor + maxZ);
    if (!(m_completelyCoveredCache & known)) {
        m_completelyCoveredCache |= known;
        bool loading = false;
        if (g_map.isCompletelyCovered(m_position, loading, firstFloor)) {
            m_completelyCoveredCache |= answer;
            // A square covered completely is also covered, so the answer is stored for isCovered
            // too and saves it a search.
            m_coveredCache |= known | answer;
        }
        if (loading) {
            m_completelyCoveredCache &= ~answer;
            m_coveredCache &= ~(known | answer);
            return false;
        }
    }
    return (m_completelyCoveredCache & answer) != 0;
}

// Adds the tile to the foreground list after one server beat. The map widget is tested when the
// event runs, as it may have gone by then, and the captured pointer keeps the tile alive in
// between.
void Tile::registerForeground()
{
    const auto self = static_self_cast<Tile>();
    g_dispatcher.scheduleEvent(
        [self] {
            if (g_client.getMapWidget())
                g_map.addForegroundTile(self);
        },
        g_game.getServerBeat());
}

void Tile::setText(const std::string& text, const Color& color)
{
    // The tile is registered only when its text is first created. Later calls change the existing
    // text, so it is not registered twice.
    if (!m_text) {
        m_text = std::make_shared<StaticText>();
        registerForeground();
    }
    m_text->setText(text);
    m_text->setColor(color);
}

std::string Tile::getText() const { return m_text ? m_text->getText() : std::string(); }

void Tile::setTimer(int milliseconds, const Color& color)
{
    // A time above the limit is refused before anything changes, so a running timer goes on as it
    // was.
    if (milliseconds > 300000) {
        g_logger.warning("Max tile timer value is 300000 (300s)!");
        return;
    }
    m_timerEnd = g_clock.millis() + milliseconds;
    if (!m_timerText) {
        m_timerText = std::make_shared<StaticText>();
        registerForeground();
    }
    m_timerText->setColor(color);
}

// Gives the remaining milliseconds, and 0 both for a tile without a timer and for one whose time
// is up.
int Tile::getTimer() const
{
    if (!m_timerText)
        return 0;
    return std::max<int32_t>(0, static_cast<int32_t>(m_timerEnd - g_clock.millis()));
}

// Returns how many texts were drawn, 0 to 2. An expired timer is not drawn and takes no room.
int Tile::drawTexts(const Point& dest)
{
    int x = dest.x;
    int y = dest.y;
    int drawn = 0;
    const int64_t now = g_clock.millis();
    const bool hasText = m_text && !m_text->getText().empty();
    if (m_timerText && m_timerEnd > now) {
        // With both shown, the pair is centred on the point: for y = 100 the timer goes to 92 and
        // the text to 108. A timer or text alone stays at 100.
        if (hasText)
            y -= 8;
        // Shown in seconds with one decimal, so 2340 ms remaining reads 2.3.
        m_timerText->setText(fmt::format("{:.1f}", static_cast<double>(m_timerEnd - now) / 1000.0));
        m_timerText->drawText(Point(x, y), Rect(Point(x - 64, y - 64), Point(x + 63, y + 63)));
        ++drawn;
        y += 16;
    }
    if (hasText) {
        m_text->drawText(Point(x, y), Rect(Point(x - 64, y - 64), Point(x + 63, y + 63)));
        ++drawn;
    }
    return drawn;
}

// While a selection is showing, its mark has to follow the stack at once. Otherwise the pick is
// only noted as due, which spares a search after every stack change.
void Tile::refreshSelection()
{
    if (m_selectType != NO_SELECTION)
        updateSelectedThing(FILTERED_SELECTION);
    else
        m_selectionDirty = true;
}

void Tile::settleSelection() const
{
    // Unselected, the pick marks nothing: it only finds the index.
    if (m_selectionDirty)
        const_cast<Tile*>(this)->updateSelectedThing(FILTERED_SELECTION);
}

void Tile::select(TileSelectType type)
{
    // Must run while the old selection type is still set. A pick can only be due with nothing
    // selected, and in that state markSelected stores the index without colouring anything.
    settleSelection();
    m_selectType = type;
    // The index settled above follows the filtered rules; an unfiltered selection needs its own
    // pick, which may choose a thing the filter would pass over.
    if (type == UNFILTERED_SELECTION && !m_things.empty())
        updateSelectedThing(UNFILTERED_SELECTION);
    setMark(getThing(m_selectedIndex), SelectedColor);
}

void Tile::unselect()
{
    // Settles a pick that is still due, so that the index used below fits the present stack.
    settleSelection();
    m_selectType = NO_SELECTION;
    setMark(getThing(m_selectedIndex), Color::white);
}

// Callers run this before they change the stack, while the selected index still names the right
// thing.
void Tile::resetSelectedThingMark()
{
    if (m_selectionDirty) {
        // Nothing marked, nothing to reset: the pick can wait.
        if (std::none_of(m_things.begin(), m_things.end(), [](const ThingPtr& thing) { return thing->getMarkedColorValue() != Color::white; }))
            return;
        settleSelection();
    }
    setMark(getThing(m_selectedIndex), Color::white);
}

// Stores the index in any case but colours the thing only while a selection is showing. It returns
// true so that updateSelectedThing can end with it directly.
bool Tile::markSelected(int index)
{
    m_selectedIndex = static_cast<int16_t>(index);
    if (m_selectType != NO_SELECTION)
        setMark(getThing(index), SelectedColor);
    return true;
}

// Picks the selected thing in a fixed order: creature, common thing, bottom item, top item. An
// unfiltered pick falls back on the last thing in the stack, while a filtered one can end with
// index -1 and false.
bool Tile::updateSelectedThing(TileSelectType type)
{
    m_selectionDirty = false;
    m_selectedIndex = -1;
    const bool unfiltered = type == UNFILTERED_SELECTION;

    // A creature that is only in the walking list has no slot here, so its index is -1: the pick
    // counts as made, but nothing gets marked.
    if (const CreaturePtr creature = getTopCreature(false))
        return markSelected(getThingStackPos(creature));

    const int count = static_cast<int>(m_things.size());
    if (hasFlag(COMMON_ITEM)) {
        for (int i = 0; i < count; ++i) {
            const ThingPtr& thing = m_things[static_cast<size_t>(i)];
            if (!isCommonThing(*thing) || !thing->canDraw(Color::white))
                continue;
            // The filter passes over things that ignore looking, unless they can be used or give
            // light.
            if (unfiltered || !thing->isIgnoreLook() || thing->isUsable() || thing->hasLight())
                return markSelected(i);
        }
    }

    if (hasFlag(BOTTOM_ITEM)) {
        // Goes from the end of the stack down, so the uppermost bottom item is preferred. The
        // filter also leaves out fluid containers.
        for (int i = count - 1; i >= 0; --i) {
            const ThingPtr& thing = m_things[static_cast<size_t>(i)];
            if (!thing->isOnBottom() || !thing->canDraw(Color::white))
                continue;
            if (unfiltered || (!thing->isIgnoreLook() && !thing->isFluidContainer()))
                return markSelected(i);
        }
        if (!hasFlag(TOP_ITEM))
            return unfiltered && count > 0 ? markSelected(count - 1) : false;
    }

    if (hasFlag(TOP_ITEM)) {
        // The walk ends at the first thing from the end that is not a top item, so it considers
        // just the run of top items that closes the stack. When filtered, only those with lens
        // help qualify.
        for (int i = count - 1; i >= 0 && m_things[static_cast<size_t>(i)]->isOnTop(); --i) {
            const ThingPtr& thing = m_things[static_cast<size_t>(i)];
            if (!thing->canDraw(Color::white))
                continue;
            if (unfiltered || (!thing->isIgnoreLook() && thing->hasLensHelp()))
                return markSelected(i);
        }
    }

    return unfiltered && count > 0 ? markSelected(count - 1) : false;
}
