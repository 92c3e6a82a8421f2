#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/world/attachable_object.h"

class ThingType;
struct MapPosInfo;
struct AwareRange;
#include "client/world/position.h"
#include "framework/stdext/color.h"
#include "framework/stdext/object_pool.h"
#include "framework/stdext/point.h"

enum TileSelectType : uint8_t
{
    NO_SELECTION = 0,
    // The thing a click means, skipping what is not meant to be looked at.
    FILTERED_SELECTION = 1,
    // The topmost drawable thing of each kind.
    UNFILTERED_SELECTION = 2,
};

// One square of the map: the ordered stack of things standing on it (its
// index is the stack position the server addresses things by), the magic
// effects shown on it, the creatures walking across it, and a word of
// summary flags that the map, its views and path finding read instead of
// walking the stack. Logic thread.
class Tile : public AttachableObject
{
public:
    enum Flags : uint32_t
    {
        SOLID_GROUND = 1u << 0,
        BLOCKS_WALK = 1u << 1,
        BLOCKS_PATH = 1u << 2,
        OVERSIZED_THING = 1u << 3,
        BLOCKS_SIGHT = 1u << 4,
        DISPLACED_THING = 1u << 5,
        LIT_THING = 1u << 9,
        TALLER_THAN_1 = 1u << 10,
        WIDER_THAN_1 = 1u << 11,
        TALLER_THAN_2 = 1u << 12,
        WIDER_THAN_2 = 1u << 13,
        BIG_ITEM = 1u << 14,
        EAST_HOOK = 1u << 15,
        SOUTH_HOOK = 1u << 16,
        ANY_CREATURE = 1u << 17,
        COMMON_ITEM = 1u << 18,
        TOP_ITEM = 1u << 19,
        BOTTOM_ITEM = 1u << 20,
        SMALL_GROUND_BORDER = 1u << 21,
        LARGE_GROUND_BORDER = 1u << 22,
        ABOVE_ELEVATION = 1u << 23,
        LOOK_IGNORED = 1u << 24,
        LYING_CORPSE = 1u << 25,
    };

    explicit Tile(const Position& position);
    ~Tile() override;

    // A new empty tile, or one the map dropped earlier reset to new.
    static TilePtr create(const Position& position);
    // The creatures in the stacks of every tile alive, one per stack holding
    // one: what a spectator query can find at most.
    static size_t getStandingCreatureCount();

    bool isTile() const override { return true; }
    bool isThing() const override { return false; }

    // stackPos -1 or 255 (or any other negative) asks for the place by
    // priority, -2 for it with the arrival order kept for every priority.
    void addThing(const ThingPtr& thing, int stackPos = -1);
    // The same, the stack taking over the caller's reference.
    void addThing(ThingPtr&& thing, int stackPos = -1);
    // addThing of count items (each taken over) at the stack's end, one
    // after another, for a caller that knows no script listens to tiles.
    // False, with nothing taken, when that would do more than append them
    // (a selection shows, a thing is marked, the stack would pass its
    // limit, an item has no id): the caller then adds them one by one.
    bool appendQuietItems(ThingPtr* items, size_t count);
    bool removeThing(ThingPtr thing);
    void clean();
    // Whether clean calls nothing out (no script, no creature, no widget),
    // so the square's slot still holds the tile afterwards.
    bool cleansQuietly() const;
    // Whether the map may let go of the tile: nothing left on it.
    bool isDisposable() const
    {
        return m_things.empty() && m_walkingCreatures.empty() && (!m_effects || m_effects->empty()) && getAttachedEffects().empty();
    }
    void addWalkingCreature(const CreaturePtr& creature);
    void removeWalkingCreature(const CreaturePtr& creature);
    void updateThingFlags(const ThingPtr& thing);

    ThingPtr getThing(int stackPos) const;
    const std::vector<ThingPtr>& getThings() const { return m_things; }
    int getThingCount() const { return static_cast<int>(m_things.size()); }
    bool isEmpty() const { return m_things.empty(); }
    int getThingStackPos(const ThingPtr& thing) const;
    std::vector<ItemPtr> getItems() const;
    std::vector<CreaturePtr> getCreatures() const;
    void collectCreatures(std::vector<CreaturePtr>& out) const;
    const std::vector<CreaturePtr>& getWalkingCreatures() const { return m_walkingCreatures; }
    // The stack positions of the lowest and the highest creature, -1 when
    // the stack holds none; items placed at explicit positions may stand
    // between them.
    int getFirstCreatureIndex() const { return m_firstCreature; }
    int getLastCreatureIndex() const { return m_lastCreature; }
    // Asks the cache for what a walk over many tiles reads of each (the
    // summary, the creature positions and the stack), so that the tiles
    // ahead arrive while the one in hand is read.
    void prefetchSummary() const
    {
        // The flags and the stack's pointers share a line or lie on two;
        // the stack's capacity, past them, is not read.
        __builtin_prefetch(&m_flags);
        __builtin_prefetch(&m_things);
    }
    ItemPtr getGround() const;
    uint16_t getGroundSpeed() const;
    EffectPtr getEffect(uint16_t id) const;
    // Effects a square shows at once. Each new effect is weighed against
    // those already there, so without a bound a burst of them costs the
    // square of its size; honest servers show a handful.
    static constexpr size_t MaxEffects = 64;
    // Empty without effects.
    const std::vector<EffectPtr>& getEffects() const;
    const Position& getPosition() const { return m_position; }
    uint8_t getDrawElevation() const { return m_drawElevation; }
    bool hasElevation(int elevation = 1) const { return m_elevationCount >= elevation; }
    int getElevationCount() const { return m_elevationCount; }

    ThingPtr getTopThing() const;
    ThingPtr getTopLookThing() const;
    ThingPtr getTopUseThing() const;
    ThingPtr getTopMoveThing() const;
    ThingPtr getTopMultiUseThing() const;
    CreaturePtr getTopCreature(bool checkAround = false) const;

    bool hasCreatures() const { return hasFlag(ANY_CREATURE); }
    bool isFullGround() const { return hasFlag(SOLID_GROUND); }
    bool isPathable() const { return !hasFlag(BLOCKS_PATH); }
    bool isLookPossible() const { return !hasFlag(BLOCKS_SIGHT); }
    bool isFullyOpaque() const;
    bool hasLoadingThing() const;
    bool hasFloorChange() const;
    bool hasLargeGround(bool ignoreBorder = false) const;
    uint8_t getMinimapColorByte() const;
    bool hasBlockingCreature() const;
    bool isWalkable(bool ignoreCreatures = false) const;
    bool isClickable() const;
    bool blocksFloorView(bool anyBottom = false) const;
    bool canShoot(int distance) const;

    bool isCovered(int8_t firstFloor);
    bool isCompletelyCovered(uint8_t firstFloor, bool resetCache);

    // Called when the map view collects the tile for drawing: a lying
    // corpse takes over the creatures and top things of the squares it
    // covers.
    void analyzeThings();

    // Draw flags of a pass.
    enum DrawFlags : uint32_t
    {
        DRAW_THINGS = 0x1,
        DRAW_LIGHT = 0x2,
        DRAW_BARS = 0x4,
        DRAW_NAMES = 0x8,
        DRAW_MANA = 0x10,
        DRAW_HARMONY = 0x20,
    };
    // Whether a square near the view's edge needs drawing; trims the flags
    // to what it still needs (the information of its creatures, its light).
    bool canRenderAtFloor(uint32_t& drawFlags, const Position& camera, const AwareRange& range) const;
    // The floor pass; dest is the square's top-left pixel in the pool.
    void draw(const MapPosInfo& mapInfo, const Point& dest, uint32_t drawFlags, LightView* lightView = nullptr);
    void drawLight(const MapPosInfo& mapInfo, const Point& dest, LightView* lightView);
    void drawCreatures(const MapPosInfo& mapInfo, const Point& dest, uint32_t drawFlags, bool forceDraw, uint8_t elevation, LightView* lightView);
    void drawTop(const Point& dest, uint32_t drawFlags, bool forceDraw);
    void drawThing(const ThingPtr& thing, const Point& dest, uint32_t drawFlags, uint8_t& elevation, LightView* lightView);
    // The same with the thing's type and kind already looked up.
    void drawThing(Thing& thing, const ThingType* type, bool creature, const Point& dest, uint32_t drawFlags, uint8_t& elevation, LightView* lightView);
    const std::vector<TilePtr>* getTilesRedraw() const { return m_tilesRedraw.get(); }

    bool hasFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
    uint32_t getFlags() const { return m_flags; }
    void setFlag(uint32_t flag)
    {
        m_flags |= flag;
        notePathChange();
    }
    void clearFlag(uint32_t flag)
    {
        m_flags &= ~flag;
        notePathChange();
    }

    // Changes whenever what a path search reads of any square may have: a
    // stack or its flags, a tile entering or leaving a map slot, an item's
    // type. The searches keep what they judged of the squares while it holds.
    static uint64_t getPathRevision() { return s_pathRevision; }
    static void notePathChange() { ++s_pathRevision; }

    // Marks on the square for scripts.
    void setText(const std::string& text, const Color& color);
    std::string getText() const;
    void setTimer(int milliseconds, const Color& color);
    int getTimer() const;
    const StaticTextPtr& getTimerText() const { return m_timerText; }
    const StaticTextPtr& getTextObject() const { return m_text; }
    void setFill(const Color& color) { m_fill = color; }
    const Color& getFill() const { return m_fill; }
    // The texts as they stand over dest, the square's point: the timer
    // first when both show. Returns how many were laid out.
    int drawTexts(const Point& dest);

    void select(TileSelectType type = FILTERED_SELECTION);
    void unselect();
    bool isSelected() const { return m_selectType != NO_SELECTION; }
    int getSelectedIndex() const
    {
        settleSelection();
        return m_selectedIndex;
    }
    ThingPtr getSelectedThing() const { return getThing(getSelectedIndex()); }
    bool updateSelectedThing(TileSelectType type);
    void resetSelectedThingMark();

    const Point& getLastDrawDest() const { return m_lastDrawDest; }
    void setLastDrawDest(const Point& dest) { m_lastDrawDest = dest; }
    bool canDrawTopAndCreatures() const { return m_drawTopAndCreatures; }

private:
    template<typename, size_t>
    friend class stdext::ObjectPool;
    // The pool's steps between two lives of one object.
    bool recycle() noexcept;
    void reuse(const Position& position) { m_position = position; }

    // addThing's work; callerHeld is the caller's reference when it keeps
    // one through the call.
    void placeThing(ThingPtr&& thing, int stackPos, const ThingPtr* callerHeld);
    void rebuildFlags();
    void applyThingFlags(const Thing& thing, const ThingType* type, bool creature);
    // The same for a thing of the stack (never an effect), its kind known.
    enum StackKind : uint8_t
    {
        StackItem,
        StackCreature,
        StackOther,
    };
    void applyStackThingFlags(const Thing& thing, const ThingType* type, StackKind kind);
    // The part of those flags that follows from the type alone (not the
    // creature's light, the corpse setting or the elevation count).
    static uint32_t typeStackFlags(const ThingType* type, StackKind kind);
    // typeStackFlags, remembered for the last types and kinds met.
    static uint32_t rememberedStackFlags(const ThingType* type, StackKind kind);
    void renumber();
    void recomputeDrawElevation();
    bool markSelected(int index);
    // After a stack change: picked at once while selected (the mark shows),
    // otherwise when first asked for.
    void refreshSelection();
    void settleSelection() const;
    void registerForeground();
    void drawWalkingCreature(const MapPosInfo& mapInfo, const CreaturePtr& creature, const Point& dest, uint32_t drawFlags, LightView* lightView);

    static inline uint64_t s_pathRevision = 1;

    std::vector<CreaturePtr> m_walkingCreatures;
    // Beside the stack: a walk over many tiles reads them together.
    uint32_t m_flags = 0;
    // Full width: a stack of max-things + 1 can pass 127 things.
    int16_t m_firstCreature = -1;
    int16_t m_lastCreature = -1;
    std::vector<ThingPtr> m_things;
    std::unique_ptr<std::vector<EffectPtr>> m_effects;
    std::unique_ptr<std::vector<TilePtr>> m_tilesRedraw;
    StaticTextPtr m_timerText;
    StaticTextPtr m_text;
    Color m_fill{0u};
    int64_t m_timerEnd = 0;
    uint32_t m_completelyCoveredCache = 0;
    uint32_t m_coveredCache = 0;
    Position m_position;
    Point m_lastDrawDest;
    uint8_t m_drawElevation = 0;
    uint8_t m_elevationCount = 0;
    mutable int16_t m_selectedIndex = -1;
    mutable bool m_selectionDirty = false;
    // One log line per burst of refused effects, not one per effect.
    bool m_effectsRefusedLogged = false;
    TileSelectType m_selectType = NO_SELECTION;
    bool m_drawTopAndCreatures = true;
};

// The squares a map message cleans are filled again by the next one.
using TilePool = stdext::ObjectPool<Tile, 4096>;
