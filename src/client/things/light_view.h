#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/things/light.h"
#include "framework/lua/lua_object.h"
#include "framework/stdext/color.h"
#include "framework/stdext/point.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/size.h"

class DrawPool;

// A light left by a drawn thing: its radius in tiles and palette colour, at a
// pixel point of the view's draw area.
struct LightSource
{
    Point pos;
    Light light;
    // The lesser of the pool's opacity and the caller's brightness; kept, not
    // used by the shades.
    float brightness = 1.0f;
};

// The light map of one map view: one texel per tile, multiplied over the
// drawn map. It starts from the ambient light and is raised per tile by the
// sources of the light pass; a tile marked as shade keeps out the sources
// recorded before its mark. The thread recording the LIGHT pool (the logic
// thread or its recording task) owns the sources, marks and computed pixels;
// the main thread owns the texture and the quad, and gets each new map
// through an exchange of pixel buffers under a spin lock.
class LightView : public LuaObject
{
public:
    using Source = LightSource;

    // The texture is made on the main thread, posted there. Without a pool
    // the view draws into the LIGHT pool of g_drawPool.
    explicit LightView(const Size& size = Size(-1, -1), DrawPool* pool = nullptr);
    ~LightView() override;

    LightView(const LightView&) = delete;
    LightView& operator=(const LightView&) = delete;

    // The ambient light of a camera floor: below the sea floor a grey at the
    // minimum, else the map's light raised to the minimum (0 to 1).
    static Light ambientLight(float minimumAmbientLight, const Light& mapLight, bool belowSeaFloor);
    // Darkness and the global colour from an ambient light.
    void setGlobalLight(const Light& ambient);
    bool isDark() const { return m_isDark; }
    const Color& getGlobalLight() const { return m_globalLight; }

    // The LIGHT pool's switch: it is drawn only while enabled.
    void setGlobalLightEnabled(bool enabled);
    bool getGlobalLightEnabled() const;

    // Size in tiles; nothing until the main thread has made the texture.
    void resize(const Size& size, uint16_t tileSize);
    // Starts a frame's light pass: no sources, no shade marks.
    void clear();
    // The tile under the point takes only the sources recorded from now on.
    void setTileShadeIndex(const Point& point);
    // A light at the position and in the colour of the previous one merges
    // into it, keeping the brighter intensity. Nothing while not dark.
    void addLightSource(const Point& pos, const Light& light, float brightness = 1.0f);
    // Computes the light map from the sources and marks.
    void updateShades();
    // Ends the light pass: recomputes the map only when the pass differs from
    // the previous frame's and records its drawing into the pool.
    void draw(const Rect& dest, const Rect& src);

    const std::vector<Source>& getSources() const { return m_sources; }
    const Size& getMapSize() const { return m_mapSize; }
    int getTileSize() const { return m_tileSize; }
    // The map of the last updateShades, RGBA rows top first, until a draw
    // hands it over to the main thread.
    const std::vector<uint8_t>& getPixels() const { return m_pixels; }
    // How often the map was recomputed; a still scene leaves it alone.
    uint64_t getShadeUpdateCount() const { return m_shadeUpdates; }

private:
    struct GlSide;

    DrawPool* pool() const;

    bool m_isDark = false;
    Size m_mapSize{-1, -1};
    uint16_t m_tileSize = 32;
    Color m_globalLight = Color::white;
    DrawPool* m_pool;
    float m_scaleFactor = 1.0f;
    // Set by a resize: the next draw recomputes whatever the frame hash says.
    bool m_mapChanged = false;
    uint64_t m_shadeUpdates = 0;
    std::vector<uint64_t> m_shadeIndex;
    std::vector<Source> m_sources;
    std::vector<uint8_t> m_pixels;
    // Shared with the actions posted to the main thread, so that none of them
    // reaches into a view that is gone.
    std::shared_ptr<GlSide> m_gl;
};

using LightViewPtr = std::shared_ptr<LightView>;
