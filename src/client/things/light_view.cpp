/*
 * Computes a small light map, one pixel per tile, and multiplies it over the scene. A recording
 * sets the global light, clears, then adds sources and tile marks in drawing order; draw() works
 * out the pixels when the frame hash or the map size changed and hands them to a GL-side object.
 * That object is shared with the main thread, which uploads and draws. A spin lock guards the
 * hand-over buffer, and the light pool carries the frame hash and the draw action.
 */
#include "client/things/light_view.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "client/game/game_config.h"
#include "framework/core/event_dispatcher.h"
#include "framework/graphics/composition_mode.h"
#include "framework/graphics/coords_buffer.h"
#include "framework/graphics/draw_pool.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/texture.h"
#include "framework/stdext/hash.h"
#include "framework/stdext/spin_lock.h"

namespace {

// An ambient intensity of 249 still records light sources; from 250 on they are ignored.
constexpr uint8_t DarkBelow = 250;
// The last palette index: 5 * 36 + 5 * 6 + 5 = 215, full in each channel.
constexpr uint8_t White = 215;

struct Rgb
{
    uint8_t r = 0, g = 0, b = 0;
};

// Index 0 and the indices past the palette carry no colour.
Rgb paletteColor(uint8_t c)
{
    if (c == 0 || c > White)
        return {};
    // The index is a three-digit number in base 6, each digit worth 51. Index 100 has the digits
    // 2, 4, 4 and gives 102, 204, 204.
    return {static_cast<uint8_t>(c / 36 * 51), static_cast<uint8_t>(c / 6 % 6 * 51), static_cast<uint8_t>(c % 6 * 51)};
}

uint64_t sourceHash(const Point& pos, const Light& light, float opacity)
{
    uint64_t h = stdext::hash_point(pos.x, pos.y);
    h = stdext::hash_combine(h, light.intensity);
    h = stdext::hash_combine(h, light.color);
    if (opacity < 1.0f)
        h = stdext::hash_combine(h, stdext::hash_float(opacity));
    return h;
}

// Folds a value into the pool's frame hash; false when the pool took it as
// a repeat of the value folded just before, which leaves the hash as it was.
bool foldIntoFrame(DrawPool& pool, uint64_t value)
{
    // Whether the pool took the value is read off the hash itself, by comparing it before and
    // after.
    const uint64_t before = pool.getFrameHash();
    pool.updateFrameHash(value);
    return pool.getFrameHash() != before;
}

} // namespace

// Held by shared pointers in the view, in the event that makes the texture and in each draw
// action, so it outlives the view while any of them is pending.
struct LightView::GlSide
{
    // Guards the hand-over buffer, its size and the changed flag.
    SpinLock lock;
    std::vector<uint8_t> uploadPixels;
    Size uploadSize{-1, -1};
    bool changed = false;
    // Set once the main thread has made the texture.
    std::atomic<bool> created{false};

    // Main thread only.
    TexturePtr texture;
    // Rebuilt only when one of the three cached values below differs from the current draw.
    CoordsBuffer coords;
    Rect cachedDest;
    Rect cachedSrc;
    uint16_t cachedTileSize = 0;

    void drawLightMap(const Rect& dest, const Rect& src, uint16_t tileSize);
};

void LightView::GlSide::drawLightMap(const Rect& dest, const Rect& src, uint16_t tileSize)
{
    // The event queued by the constructor has not run yet.
    if (!texture)
        return;
    {
        // Held through the upload, because draw() swaps uploadPixels from the recording side.
        std::lock_guard guard(lock);
        if (changed) {
            if (!uploadSize.isEmpty() && texture->setupSize(uploadSize)) {
                if (texture->getId() == 0) {
                    texture->createTexture();
                    texture->bind();
                    texture->setupWrap();
                    texture->setupFilters();
                }
                texture->updatePixels(uploadPixels.data(), 0, 4, false);
            }
            // Cleared even when nothing was uploaded, so an empty map is not tried again at each
            // draw.
            changed = false;
        }
    }
    if (texture->getId() == 0 || tileSize == 0)
        return;

    if (dest != cachedDest || src != cachedSrc || tileSize != cachedTileSize) {
        cachedDest = dest;
        cachedSrc = src;
        cachedTileSize = tileSize;
        coords.clear();
        // right() and bottom() name the last pixel inside the rectangle, so one is added to reach
        // its outer edge.
        coords.getVertexArray().addQuad(float(dest.left()), float(dest.top()), float(dest.right() + 1), float(dest.bottom() + 1));
        const float t = tileSize;
        // One tile is one texel, so pixels are divided by the tile size: with 32-pixel tiles, a
        // source from 0 to 319 spans texels 0 to 10.
        coords.getTextureCoordArray().addQuad(float(src.left()) / t, float(src.top()) / t, float(src.right() + 1) / t,
                                              float(src.bottom() + 1) / t);
    }

    Painter& painter = *g_painter;
    painter.resetState();
    // The map acts as a filter: a channel of 255 leaves the scene as it is, 0 blackens it.
    painter.setCompositionMode(CompositionMode::Multiply);
    // Through no texture first: a resized texture has a new texture matrix
    // under the same GL name.
    painter.resetTexture();
    painter.setTexture(texture.get());
    painter.drawCoords(coords, Painter::Triangles);
}

LightView::LightView(const Size& size, DrawPool* pool) : m_pool(pool), m_gl(std::make_shared<GlSide>())
{
    // The event captures the GL side, not this, so the view may be destroyed before it runs.
    g_mainDispatcher.addEvent([gl = m_gl, size] {
        auto texture = std::make_shared<Texture>();
        // The GL name comes with the first upload; each upload brings the
        // light map's size.
        texture->setSmooth(true);
        if (!size.isEmpty())
            texture->setupSize(size);
        gl->texture = std::move(texture);
        // Pairs with the acquire load in resize(), which does nothing until this is set.
        gl->created.store(true, std::memory_order_release);
    });
}

LightView::~LightView() = default;

// Without a pool of its own the view looks up the shared light pool at each call. The result may
// be null, and callers test for it.
DrawPool* LightView::pool() const { return m_pool ? m_pool : g_drawPool.get(DrawPoolType::LIGHT); }

Light LightView::ambientLight(float minimumAmbientLight, const Light& mapLight, bool belowSeaFloor)
{
    const float scaled = std::clamp(minimumAmbientLight, 0.0f, 1.0f) * 255.0f;
    const auto minimum = static_cast<uint8_t>(scaled);
    // Below the sea floor the map's light is ignored. Elsewhere the minimum is a floor under it:
    // 0.5 gives 127, which lifts a map intensity of 100 to 127 and leaves 200 alone.
    if (belowSeaFloor)
        return Light{minimum, White};
    return Light{std::max(minimum, mapLight.intensity), mapLight.color};
}

// Has to come before the frame's sources, since m_isDark decides whether addLightSource keeps
// them.
void LightView::setGlobalLight(const Light& ambient)
{
    m_isDark = ambient.intensity < DarkBelow;
    if (ambient.color == 0 || ambient.color > White) {
        m_globalLight = Color(0, 0, 0, 0);
        return;
    }
    const Rgb c = paletteColor(ambient.color);
    // v x (intensity / 255), truncated, without a float's rounding.
    const auto scale = [i = ambient.intensity](uint8_t v) { return v * i / 255; };
    // A channel of 204 at intensity 100 becomes 204 * 100 / 255 = 80.
    m_globalLight = Color(scale(c.r), scale(c.g), scale(c.b), 255);
}

void LightView::setGlobalLightEnabled(bool enabled)
{
    if (DrawPool* p = pool())
        p->setEnable(enabled);
}

bool LightView::getGlobalLightEnabled() const
{
    const DrawPool* p = pool();
    return p && p->isEnabled();
}

void LightView::resize(const Size& size, uint16_t tileSize)
{
    // The size is not remembered on this way out, so the caller has to ask again later.
    if (!m_gl->created.load(std::memory_order_acquire))
        return;
    if (size == m_mapSize && tileSize == m_tileSize)
        return;
    // A tile size of 0 would divide every mark and shade by zero.
    if (tileSize == 0 || size.width() < 0 || size.height() < 0)
        return;
    m_tileSize = tileSize;
    m_mapSize = size;
    const int spriteSize = std::max<int>(1, g_gameConfig.getSpriteSize());
    m_scaleFactor = static_cast<float>(tileSize) / static_cast<float>(spriteSize);
    if (DrawPool* p = pool())
        p->setScaleFactor(m_scaleFactor);

    const size_t tiles = static_cast<size_t>(size.width()) * static_cast<size_t>(size.height());
    m_shadeIndex.resize(tiles, 0);
    // Positions are in pixels and belong to the former tile size.
    m_sources.clear();
    m_pixels.resize(tiles * 4, 0);
    {
        std::lock_guard guard(m_gl->lock);
        m_gl->uploadPixels.resize(tiles * 4, 0);
    }
    // Makes the next draw() upload even if the frame hash is unchanged.
    m_mapChanged = true;
}

void LightView::clear()
{
    m_sources.clear();
    const size_t tiles = m_mapSize.isEmpty() ? 0 : static_cast<size_t>(m_mapSize.width()) * static_cast<size_t>(m_mapSize.height());
    // A mark of 0 lets each source of the recording reach the tile.
    m_shadeIndex.assign(tiles, 0);
    // The pool forgets its scale at every recording.
    if (DrawPool* p = pool())
        p->setScaleFactor(m_scaleFactor);
}

void LightView::setTileShadeIndex(const Point& point)
{
    if (m_tileSize == 0 || m_mapSize.width() <= 0)
        return;
    // Row times width plus column: with 32-pixel tiles and a width of 10, the point (70, 40) is
    // tile 1 * 10 + 2 = 12.
    const int64_t index = static_cast<int64_t>(point.y / m_tileSize) * m_mapSize.width() + point.x / m_tileSize;
    // Stores how many sources exist so far. With three recorded, updateShades starts this tile at
    // source 3, so the earlier ones no longer light it and later ones do. The order of marks and
    // sources therefore matters.
    if (index >= 0 && static_cast<uint64_t>(index) < m_shadeIndex.size())
        m_shadeIndex[static_cast<size_t>(index)] = m_sources.size();
}

void LightView::addLightSource(const Point& pos, const Light& light, float brightness)
{
    if (!m_isDark || light.intensity == 0)
        return;
    if (!m_sources.empty()) {
        Source& last = m_sources.back();
        // Only the source added just before is compared; the stronger intensity wins.
        if (last.pos == pos && last.light.color == light.color) {
            last.light.intensity = std::max(last.light.intensity, light.intensity);
            return;
        }
    }
    DrawPool* p = pool();
    const float opacity = p ? p->getOpacity() : 1.0f;
    if (p && !foldIntoFrame(*p, sourceHash(pos, light, opacity)))
        return;
    m_sources.push_back(Source{pos, light, std::min(opacity, brightness)});
}

void LightView::updateShades()
{
    ++m_shadeUpdates;
    if (m_mapSize.isEmpty())
        return;
    const int w = m_mapSize.width();
    const int h = m_mapSize.height();
    // 64-bit, so that the squared distances and reaches below do not overflow an int.
    const int64_t t = m_tileSize;
    const int64_t half = t / 2;
    const size_t tiles = static_cast<size_t>(w) * static_cast<size_t>(h);
    // After a swap in draw() this is the buffer handed over earlier, possibly of another size. Its
    // old content does not matter, as each pixel is written below.
    m_pixels.resize(tiles * 4);
    const Rgb global{m_globalLight.r(), m_globalLight.g(), m_globalLight.b()};

    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t tile = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
            Rgb lit = global;
            const size_t first = tile < m_shadeIndex.size() ? m_shadeIndex[tile] : 0;
            for (size_t k = first; k < m_sources.size(); ++k) {
                const Source& source = m_sources[k];
                // Distances run from the centre of the tile, not its corner.
                const int64_t dy = half + y * t - source.pos.y;
                const int64_t dx = half + x * t - source.pos.x;
                const int64_t d2 = dy * dy + dx * dx;
                const int64_t reach = t * source.light.intensity;
                // Compares squares to spare the root for tiles out of reach.
                if (reach * reach < d2)
                    continue;
                // Falls by 0.2 per tile of distance. Intensity 5 at 64 pixels with 32-pixel tiles
                // gives (5 - 2) * 0.2 = 0.6, so a channel of 255 adds light of about 153.
                float b = (static_cast<float>(source.light.intensity) - std::sqrt(static_cast<float>(d2)) / static_cast<float>(t)) * 0.2f;
                if (b < 0.01f)
                    continue;
                b = std::min(b, 1.0f);
                const Rgb c = paletteColor(source.light.color);
                const auto raise = [b](uint8_t& channel, uint8_t value) {
                    const auto v = static_cast<uint8_t>(static_cast<float>(value) * b);
                    // The strongest light wins per channel; overlapping sources do not add up, and
                    // no tile falls below the global light.
                    channel = std::max(channel, v);
                };
                raise(lit.r, c.r);
                raise(lit.g, c.g);
                raise(lit.b, c.b);
            }
            uint8_t* px = &m_pixels[tile * 4];
            px[0] = lit.r;
            px[1] = lit.g;
            px[2] = lit.b;
            px[3] = 255;
        }
    }
}

void LightView::draw(const Rect& dest, const Rect& src)
{
    DrawPool* p = pool();
    // Without a pool there is no hash to compare, so the shades are worked out each time.
    bool changed = m_mapChanged || !p;
    if (p) {
        // The view offset and the global colour change the picture without adding a source, so
        // they must enter the hash before it is compared.
        foldIntoFrame(*p, stdext::hash_point(src.left(), src.top()));
        foldIntoFrame(*p, m_globalLight.rgba());
        // The pool keeps the previous frame's hash until its next recording
        // starts, where the current one takes its place.
        changed = changed || p->getFrameHash() != p->getLastFrameHash();
    }
    if (changed) {
        updateShades();
        m_mapChanged = false;
        std::lock_guard guard(m_gl->lock);
        // Hands the pixels over without a copy, which keeps the lock short.
        m_pixels.swap(m_gl->uploadPixels);
        m_gl->uploadSize = m_mapSize;
        m_gl->changed = true;
    }
    // Queued even when nothing changed, since the overlay is drawn each frame. Values are captured
    // by copy so the action never reads the view.
    if (p)
        p->addAction([gl = m_gl, dest, src, tileSize = m_tileSize] { gl->drawLightMap(dest, src, tileSize); });
}
