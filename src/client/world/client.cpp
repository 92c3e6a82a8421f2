/*
 * Starts and shuts down the client's subsystems and links the map widget to the draw pools. For
 * drawing, preLoad settles which widget is the map and updates its view, canDraw tells which pools
 * have work, and draw fills them. The widget is held by an owning pointer, m_mapWidget, with m_map
 * as its typed raw view. Drawing while no game is online lets go of both.
 */
#include "client/world/client.h"
#include "client/game/client_version.h"
#include "client/world/paperdoll_manager.h"

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/map/minimap.h"
#include "client/things/sprite_appearances.h"
#include "client/things/sprite_manager.h"
#include "client/things/thing_type_manager.h"
#include "client/world/map_widget.h"
#include "framework/core/event_dispatcher.h"
#include "framework/graphics/draw_pool.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/frame_buffer.h"
#include "framework/graphics/shader_manager.h"
#include "framework/ui/ui_manager.h"
#include "framework/ui/ui_widget.h"

Client g_client;

namespace {

// A pool that does not exist counts as having nothing to repaint.
bool repaints(DrawPoolType type)
{
    DrawPool* pool = g_drawPool.get(type);
    return pool && pool->canRepaint();
}

} // namespace

void Client::init(std::vector<std::string>&)
{
    registerLuaFunctions();
    g_gameConfig.init();
    g_map.init();
    g_minimap.initFloors();
    g_sprites.init();
    g_spriteAppearances.init();
    g_things.init();
    g_game.init();
}

void Client::terminate()
{
    g_game.terminate();
    dropMapWidget();
    g_map.clean();
    g_minimap.cleanAtShutdown();
    g_paperdolls.clear();
    g_things.terminate();
    g_sprites.unload();
    g_spriteAppearances.unload();
    g_shaders.clear();
    g_gameConfig.terminate();
}

// Both pointers go together: m_map does not own the widget and would dangle if it outlived
// m_mapWidget.
void Client::dropMapWidget()
{
    m_mapWidget.reset();
    m_map = nullptr;
}

void Client::preLoad()
{
    // The map pools are then recorded on several threads at once, which
    // only read the widget: it is found or dropped here, before them.
    if (m_mapWidget && m_mapWidget->isDestroyed())
        dropMapWidget();
    // The search by id runs only while no widget is held. If the child found is not a MapWidget,
    // nothing is stored and the next call searches again.
    if (!m_mapWidget) {
        if (const UIWidgetPtr& root = g_ui.getRootWidget()) {
            UIWidgetPtr found = root->recursiveGetChildById("gameMapPanel");
            if (auto* map = dynamic_cast<MapWidget*>(found.get())) {
                m_mapWidget = std::move(found);
                m_map = map;
            }
        }
    }
    if (m_map)
        m_map->updateMapView();
}

void Client::setMapWidget(std::shared_ptr<UIWidget> widget)
{
    // The cast has to come before the move, which empties widget. For a widget of another kind
    // m_map is null, and draw skips the map pools.
    m_map = dynamic_cast<MapWidget*>(widget.get());
    m_mapWidget = std::move(widget);
}

// The map pool is wanted throughout an online game, the interface pool also without one, provided
// it can repaint. Lights additionally need a map widget that draws them.
bool Client::canDraw(DrawPoolType type) const
{
    switch (type) {
        case DrawPoolType::MAP:
            return g_game.isOnline();
        case DrawPoolType::LIGHT:
            return g_game.isOnline() && m_map && m_map->isDrawingLights();
        case DrawPoolType::CREATURE_INFORMATION:
        case DrawPoolType::FOREGROUND_MAP:
            return g_game.isOnline() && repaints(type);
        case DrawPoolType::FOREGROUND:
            return repaints(type);
        default:
            return false;
    }
}

void Client::draw(DrawPoolType type)
{
    if (type == DrawPoolType::FOREGROUND) {
        g_ui.render(type);
        if (!g_game.isOnline())
            dropMapWidget();
        return;
    }
    if (!g_game.isOnline()) {
        dropMapWidget();
        return;
    }
    if (!m_map)
        return;
    // One call for this type records two pools, creature information first, after the text
    // dispatcher has been polled.
    if (type == DrawPoolType::FOREGROUND_MAP) {
        g_textDispatcher.poll();
        m_map->drawPool(DrawPoolType::CREATURE_INFORMATION);
        m_map->drawPool(DrawPoolType::FOREGROUND_MAP);
        return;
    }
    m_map->drawPool(type);
}

// Needs both a protocol version of at least Version1281 and the absence of the feature that
// selects spr loading. Both texture answers below follow from it.
bool Client::isUsingProtobuf() const { return g_game.getProtocolVersion() >= Ksc::Version1281 && !g_game.getFeature(Ksc::GameLoadSprInsteadProtobuf); }

bool Client::isLoadingAsyncTexture() { return isUsingProtobuf(); }

bool Client::isAsyncTextureForced() { return isUsingProtobuf(); }

// The new value is ignored: sprites are reloaded whichever way the setting changed.
void Client::onLoadingAsyncTextureChanged(bool) { g_sprites.reload(); }

void Client::doMapScreenshot(std::string fileName)
{
    // The widget of an ended game is not the map any more, even before the
    // next frame lets go of it.
    if (!g_game.isOnline())
        dropMapWidget();
    if (!m_mapWidget)
        return;
    if (fileName.empty())
        fileName = "screenshot_map.png";
    DrawPool* pool = g_drawPool.get(DrawPoolType::MAP);
    if (!pool || !pool->getFrameBuffer())
        return;
    // Three sprites' width, used for both crop arguments: a sprite size of 32 gives 96.
    const int crop = g_gameConfig.getSpriteSize() * 3;
    pool->getFrameBuffer()->doScreenshot(std::move(fileName), static_cast<uint16_t>(crop), static_cast<uint16_t>(crop));
}
