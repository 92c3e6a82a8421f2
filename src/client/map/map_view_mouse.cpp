/*
 * Turns the pointer's place in the window into a map square and shows what can be done there
 * through the cursor and a highlighted tile. onMouseMove refreshes the view's geometry before it
 * converts the pointer. A new square or a change of shift then leads to updateCursor, which moves
 * the highlight and picks the cursor. The square and the shift state are kept between calls, so a
 * change of either can be answered without the other.
 */
#include <array>
#include <cstdlib>
#include <string>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/map/map_view.h"
#include "client/world/creature.h"
#include "client/world/thing.h"
#include "client/world/tile.h"
#include "framework/platform/mouse.h"
#include "framework/platform/platform_window.h"

namespace {

constexpr uint32_t ShiftModifier = 4;

// The cursor names the hovered square asks for, best first.
std::array<const char*, 5> cursorsFor(const Tile& tile)
{
    // At most four of the five slots are filled, one for the creature, two for the usable thing
    // and one for walking, so a null always ends the list for updateCursor.
    std::array<const char*, 5> names{};
    size_t n = 0;
    if (const CreaturePtr creature = tile.getTopCreature(false)) {
        if (creature->isMonster())
            names[n++] = "attack";
        else if (creature->isNpc())
            names[n++] = "talk";
    }
    if (const ThingPtr thing = tile.getTopUseThing()) {
        if (thing->isContainer() || thing->isLyingCorpse())
            names[n++] = g_game.getFeature(Ksc::GameQuickLoot) && thing->isLyingCorpse() ? "quicklootcursor" : "containercursor";
        if (thing->isUsable())
            names[n++] = "pointinghand";
    }
    if (tile.isWalkable(false))
        names[n++] = "walk";
    return names;
}

} // namespace

void MapView::onMouseMove(const Rect& rect)
{
    const Position camera = getCameraPosition();
    if (camera != m_posInfo.camera) {
        m_posInfo.camera = camera;
        m_visibleTilesUpdateRequested = true;
        m_posInfoUpdateRequested = true;
    }
    // A moved camera has just set the flag, so this leaves only when neither rectangle nor camera
    // changed and no refresh was requested; the pointer is not read then.
    if (rect == m_posInfo.rect && !m_posInfoUpdateRequested)
        return;

    m_posInfoUpdateRequested = false;
    m_posInfo.rect = rect;
    m_srcRect = calcFramebufferSource(rect.size());
    m_posInfo.srcRect = m_srcRect;
    m_posInfo.srcOrigin = m_srcRect.topLeft();
    // A view without a dimension shows nothing; its stretch stays neutral.
    m_posInfo.horizontalStretchFactor = m_srcRect.width() > 0 ? static_cast<float>(rect.width()) / static_cast<float>(m_srcRect.width()) : 1.0f;
    m_posInfo.verticalStretchFactor = m_srcRect.height() > 0 ? static_cast<float>(rect.height()) / static_cast<float>(m_srcRect.height()) : 1.0f;

    Point m = g_window.getMousePosition();
    const float d = g_window.getDisplayDensity();
    if (d != 1.0f) {
        // At a density of 2, k is 0.5: a pointer at 101 becomes 50 here and is scaled back to 100
        // below.
        const float k = 1.0f - 1.0f / d;
        m = Point(static_cast<int>(static_cast<float>(m.x) - k * static_cast<float>(m.x)), static_cast<int>(static_cast<float>(m.y) - k * static_cast<float>(m.y)));
    }
    const Position p = getPosition(Point(static_cast<int>(static_cast<float>(m.x) * d), static_cast<int>(static_cast<float>(m.y) * d)));
    if (p != m_mousePosition) {
        m_mousePosition = p;
        updateCursor(m_mousePosition);
    }
}

void MapView::onKeyboardModifiersChange(uint32_t keyboardModifiers)
{
    const bool shift = (keyboardModifiers & ShiftModifier) != 0;
    if (shift == m_shiftPressed)
        return;
    m_shiftPressed = shift;
    updateCursor(m_mousePosition);
}

void MapView::updateCursor(const Position& position)
{
    // The old tile is unselected first, because updateHighlightTile overwrites the member that
    // remembers it.
    clearHighlightTile();
    updateHighlightTile(position);
    if (g_mouse.isCursorChanged())
        return;
    if (m_cursorAnimations) {
        if (const TilePtr tile = getTopTile(position)) {
            for (const char* name : cursorsFor(*tile)) {
                if (!name)
                    break;
                // A name with a negative id has no cursor to show and gives way to the next best
                // one.
                if (const int id = g_mouse.getCursorId(name); id >= 0) {
                    g_window.setMouseCursor(id);
                    return;
                }
            }
        }
    }
    if (const int id = g_mouse.getCursorId("default"); id >= 0)
        g_window.setMouseCursor(id);
    else
        g_window.restoreMouseCursor();
}

void MapView::updateHighlightTile(const Position& position)
{
    if (!m_drawHighlightTarget)
        return;
    m_lastHighlightTile = m_shiftPressed ? getTopTile(position) : g_map.getTile(position);
    if (m_lastHighlightTile)
        m_lastHighlightTile->select(m_shiftPressed ? UNFILTERED_SELECTION : FILTERED_SELECTION);
}

void MapView::clearHighlightTile()
{
    if (!m_lastHighlightTile)
        return;
    m_lastHighlightTile->unselect();
    m_lastHighlightTile.reset();
}

TilePtr MapView::getTopTile(Position p) const
{
    if (p.isUnset())
        return nullptr;
    const Position& camera = m_lastCameraPosition;
    // Near the camera, on its own floor, the square itself is taken, whatever lies above it.
    if (m_floorViewMode == Ksc::FloorViewAllTranslucent && p.z == camera.z) {
        const int range = g_gameConfig.getTileTransparentFloorViewRange();
        if (std::abs(p.x - camera.x) <= range && std::abs(p.y - camera.y) <= range)
            return g_map.getTile(p);
    }
    // The search starts at the first visible floor and goes down: with p.z at 7 and the first
    // visible floor at 5, the shift is 2 and floors 5, 6 and 7 are tried in that order. Off the
    // camera's floor a tile counts only if it is clickable.
    p.coveredUp(static_cast<int8_t>(p.z - m_cachedFirstVisibleFloor));
    for (int z = m_cachedFirstVisibleFloor; z <= m_maxFilledFloor; ++z) {
        if (p.isValid()) {
            const TilePtr& tile = g_map.getTile(p);
            if (tile && (p.z == camera.z || tile->isClickable()))
                return tile;
        }
        if (!p.coveredDown(1))
            break;
    }
    return nullptr;
}
