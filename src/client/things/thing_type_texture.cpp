// The phase atlases of a thing type and the drawing through them.
#include <algorithm>
#include <array>
#include <cstring>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/things/sprite_manager.h"
#include "client/things/thing_type.h"
#include "client/things/light_view.h"
#include "framework/core/clock.h"
#include "framework/core/globals.h"
#include "framework/core/graphical_application.h"
#include "framework/core/logger.h"
#include "framework/core/worker_pool.h"
#include "framework/graphics/draw_pool.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/image.h"
#include "framework/graphics/painter_shader_program.h"
#include "framework/graphics/texture.h"

namespace {

// Indexed by the pass number in composeAtlas. Pass 0 draws the sprite itself and does not use its
// entry; passes 1 to 4 pick out red, green, blue and yellow.
const Color MaskColors[5] = {Color::white, Color(255, 0, 0, 255), Color(0, 255, 0, 255), Color(0, 0, 255, 255), Color(255, 255, 0, 255)};

// Chooses between one whole image per pattern and one sprite per tile in composeAtlas, and has a
// say in getTexture on whether to build at once.
bool texturesFromSheets() { return g_game.getProtocolVersion() >= Ksc::Version1281 && !g_game.getFeature(Ksc::GameLoadSprInsteadProtobuf); }

// An inverted rectangle: it takes the first visible pixel it is widened to.
Rect invertedCell(const Rect& cell)
{
    Rect r;
    // A cell from 0 to 31 becomes left 31, right 0; widening it by min and max to a pixel at 5
    // then gives 5 to 5.
    r.setCoords(cell.right(), cell.bottom(), cell.left(), cell.top());
    return r;
}

// Shrinks the frame to its visible pixels. bounds is in atlas coordinates, offset is relative to
// the cell's corner: a cell starting at (32, 0) with visible pixels from (40, 4) to (50, 20) gets
// those as bounds and (8, 4) as offset. A cell without a visible pixel keeps inverted bounds.
void measure(const Image& atlas, TextureFrame& frame)
{
    const Rect& cell = frame.cell;
    int x1 = cell.right(), y1 = cell.bottom(), x2 = cell.left(), y2 = cell.top();
    const int width = atlas.getWidth();
    const uint8_t* pixels = atlas.getPixels().data();
    // The cell is cut to the atlas, because a custom image is taken at whatever size it has and
    // may be smaller than the layout.
    const int left = std::max(cell.left(), 0);
    const int right = std::min(cell.right(), width - 1);
    const int bottom = std::min(cell.bottom(), atlas.getHeight() - 1);
    for (int y = std::max(cell.top(), 0); y <= bottom; ++y) {
        const uint8_t* row = pixels + (static_cast<size_t>(y) * width) * 4;
        // The first and the last visible pixel of the row are all it adds.
        int first = left;
        while (first <= right && row[first * 4 + 3] == 0)
            ++first;
        if (first > right)
            continue;
        // This scan needs no lower limit: the pixel at first is visible and stops it.
        int last = right;
        while (row[last * 4 + 3] == 0)
            --last;
        x1 = std::min(x1, first);
        x2 = std::max(x2, last);
        y1 = std::min(y1, y);
        y2 = std::max(y2, y);
    }
    frame.bounds.setCoords(x1, y1, x2, y2);
    frame.offset = Point(x1 - cell.left(), y1 - cell.top());
}

// What a colour mask of the sprite (white where it has the mask colour,
// transparent elsewhere) blitted at dest leaves in the atlas, in one pass
// and without changing the sprite, so one decoded sprite serves all four
// masks.
void blitMask(Image& atlas, const Point& dest, const Image& sprite, const Color& maskColor)
{
    // The pointer steps below count four bytes per pixel, so other formats are left alone.
    if (sprite.getBpp() != 4 || atlas.getBpp() != 4)
        return;
    const uint32_t mask = maskColor.rgba();
    // Clips the sprite to the atlas, in sprite coordinates: dest.x of -8 starts at column 8, and
    // dest.x of 40 in an atlas 64 wide stops before column 24.
    const int x0 = std::max(0, -dest.x), y0 = std::max(0, -dest.y);
    const int x1 = std::min(sprite.getWidth(), atlas.getWidth() - dest.x);
    const int y1 = std::min(sprite.getHeight(), atlas.getHeight() - dest.y);
    const uint8_t* from = sprite.getPixels().data();
    uint8_t* to = atlas.getPixelData();
    for (int y = y0; y < y1; ++y) {
        const uint8_t* src = from + (static_cast<size_t>(y) * sprite.getWidth() + x0) * 4;
        uint8_t* dst = to + (static_cast<size_t>(dest.y + y) * atlas.getWidth() + dest.x + x0) * 4;
        for (int x = x0; x < x1; ++x, src += 4, dst += 4) {
            // Alpha takes part in the comparison, so a half-transparent pixel of the mask colour
            // does not match.
            const uint32_t value = src[0] | src[1] << 8 | src[2] << 16 | uint32_t(src[3]) << 24;
            if (value == mask)
                std::memset(dst, 255, 4);
        }
    }
}

// The phase atlases a drawing thread looked up inside its draw scopes. A
// line counts only while the slot it was read from keeps the generation it
// was read under. The lines are plain values, so that reading them costs no
// thread-local guard; the references that keep their atlases alive are held
// apart and let go when the outermost scope ends.
struct DrawnTexture
{
    const ThingType* type;
    int phase;
    // Compared with the slot's current generation before entry is used, so a replaced atlas is not
    // drawn from an old line.
    uint64_t generation;
    // Owns nothing: the matching reference in keptTextures keeps it valid until the outermost
    // scope ends.
    const PhaseTexture* entry;
};
// Each type and phase has one possible line. Two that share it replace each other, which costs a
// new lookup but does not give a wrong atlas, as type and phase are compared.
constexpr size_t DrawnTextureLines = 256;
thread_local DrawnTexture t_drawnTextures[DrawnTextureLines];
thread_local int t_drawScopes = 0;
// Stays null until the thread keeps its first atlas, so a scope's end can tell with a plain read
// that there is nothing to let go.
thread_local std::vector<PhaseTexturePtr>* t_keptTextures = nullptr;

size_t drawnTextureLine(const ThingType* type, int phase)
{
    const auto v = reinterpret_cast<uintptr_t>(type);
    // The lowest four address bits are dropped because alignment makes them say little. As 97 is
    // odd, phases 0 to 255 of one type all fall on different lines: phases 0, 1 and 2 differ by
    // the patterns 0, 97 and 194.
    return ((v >> 4) ^ (v >> 12) ^ (static_cast<size_t>(phase) * 97)) % DrawnTextureLines;
}

std::vector<PhaseTexturePtr>& keptTextures()
{
    thread_local std::vector<PhaseTexturePtr> kept;
    t_keptTextures = &kept;
    return kept;
}

} // namespace

ThingType::DrawScope::DrawScope() { ++t_drawScopes; }

ThingType::DrawScope::~DrawScope()
{
    // An inner scope only lowers the depth. Without kept references no line was written either,
    // since drawnTexture keeps the reference before it fills the line.
    if (--t_drawScopes > 0 || !t_keptTextures)
        return;
    // The lines are forgotten together with the references below; one left behind would point to
    // an entry that may be gone.
    for (DrawnTexture& line : t_drawnTextures)
        line.type = nullptr;
    t_keptTextures->clear();
}

// Stands in for "nothing to draw yet", so that callers of getTexture can test the texture member
// without testing the pointer first.
const std::shared_ptr<const PhaseTexture>& ThingType::emptyTexture()
{
    static const std::shared_ptr<const PhaseTexture> empty = std::make_shared<PhaseTexture>();
    return empty;
}

ThingType::TextureSlot* ThingType::textureSlots(int minimum) const
{
    // Only the first call sizes the array, whichever thread makes it; a larger minimum in a later
    // call has no effect. The array is not resized afterwards, so the pointer returned stays good
    // while the type lives.
    std::call_once(m_textureSlotsOnce, [this, minimum] {
        // One per phase of all frame groups: an outfit's moving animator
        // counts fewer phases than its idle and moving groups hold.
        m_textureSlotCount = std::max({getAnimationPhases(), static_cast<int>(m_animationPhases), minimum, 0});
        m_textureSlots = std::make_unique<TextureSlot[]>(static_cast<size_t>(m_textureSlotCount));
    });
    return m_textureSlots.get();
}

int ThingType::textureSlotCount() const
{
    // The count is set inside this call, so it has to run before the member is read.
    textureSlots();
    return m_textureSlotCount;
}

// Looks without side effects on the atlas: it neither starts a build nor marks the textures as
// used. Null means out of range or not built so far.
PhaseTexturePtr ThingType::peekTexture(int phase) const
{
    TextureSlot* slots = textureSlots();
    if (phase < 0 || phase >= m_textureSlotCount)
        return nullptr;
    return slots[phase].load();
}

void ThingType::setPhaseTexture(int phase, PhaseTexturePtr entry)
{
    // Asks for room up to this phase, so phase 5 as the very first access makes at least 6 slots.
    // Once the slots exist, a phase past their count is ignored.
    TextureSlot* slots = textureSlots(phase + 1);
    if (phase >= 0 && phase < m_textureSlotCount)
        slots[phase].store(std::move(entry));
}

void ThingType::markTextureUsed(int64_t msAgo)
{
    // Read first: the map's passes draw a type from several threads, and an
    // unchanged time need not pull the line into each core's cache as written.
    const int64_t time = g_clock.millis() - msAgo;
    if (m_textureUsed.load(std::memory_order_relaxed) != time)
        m_textureUsed.store(time, std::memory_order_relaxed);
}

int64_t ThingType::getTextureIdleTime() const { return g_clock.millis() - m_textureUsed.load(std::memory_order_relaxed); }

// The entry is swapped for a new one and not changed, since a drawing thread may still hold the
// old one. The frames are carried over, so sizes taken from them remain available, and a later
// getTexture finds no texture and builds again.
void ThingType::unloadTextures()
{
    TextureSlot* slots = textureSlots();
    for (int i = 0; i < m_textureSlotCount; ++i) {
        const PhaseTexturePtr old = slots[i].load();
        if (old && old->texture)
            slots[i].store(std::make_shared<PhaseTexture>(PhaseTexture{nullptr, old->frames}));
    }
}

// Paints all patterns of one phase into a single image and measures each cell. A null result means
// that nothing can be built now: an empty layout, a custom image that did not load, or a sheet
// sprite that is busy or missing. frames may then be half filled, so the caller must discard them.
ImagePtr ThingType::composeAtlas(int phase, std::vector<TextureFrame>& frames, bool& transparent) const
{
    const int s = g_gameConfig.getSpriteSize();
    const int width = m_size.width();
    const int height = m_size.height();
    // A layout narrower than a sprite has no cell to put it in.
    if (width <= 0 || height <= 0 || m_numPatternX == 0 || m_numPatternY == 0 || m_numPatternZ == 0)
        return nullptr;
    // Such a type gets five cells per pattern, the plain sprite and one white mask per mask
    // colour, so that each part can be tinted when drawn. Other types paint all their layers over
    // each other in one cell. An outfit with 4 x 3 x 2 patterns needs 5 * 24 = 120 cells.
    const bool outfit = m_category == ThingCategory::Creature && m_layers > 1;
    const int slotsPerPattern = outfit ? 5 : 1;
    const int passes = outfit ? 5 : m_layers;
    const int cells = slotsPerPattern * m_numPatternX * m_numPatternY * m_numPatternZ;

    ImagePtr atlas;
    // A custom image replaces the atlas of phase 0 as it is: the loop below paints nothing into it
    // and only measures the cells.
    const bool custom = phase == 0 && !m_customImage.empty();
    const Size grid = getBestTextureDimension(width, height, cells);
    if (custom) {
        atlas = Image::load(m_customImage);
        if (!atlas)
            return nullptr;
    } else {
        atlas = std::make_shared<Image>(Size(grid.width() * s, grid.height() * s), 4);
    }
    // The grid is counted in sprites, so this is the number of cells side by side: a grid 8 wide
    // holds 4 cells of width 2. The test below also keeps the index arithmetic from dividing by
    // zero.
    const int perRow = grid.width() / width;
    if (perRow <= 0)
        return nullptr;

    const bool sheets = texturesFromSheets();
    frames.assign(static_cast<size_t>(cells), TextureFrame{});
    transparent = false;

    // The four mask passes of a pattern read the same layer-1 sprites.
    std::vector<ImagePtr> maskSprites;
    // id and busy are results too. busy separates a sprite that cannot be had at the moment from
    // one that is missing, which also comes back null.
    const auto fetch = [&](int w, int h, int layer, int x, int y, int z, uint32_t& id, bool& busy) {
        id = getSpriteId(w, h, layer, x, y, z, phase);
        return g_sprites.getSpriteImageAny(static_cast<int>(id), busy);
    };

    for (int z = 0; z < m_numPatternZ; ++z)
        for (int y = 0; y < m_numPatternY; ++y)
            for (int x = 0; x < m_numPatternX; ++x)
                for (int m = 0; m < passes; ++m) {
                    // For types that are not outfits the remainder is 0 in each pass, so their
                    // layers share a cell.
                    const int index = getTextureIndex(m % slotsPerPattern, x, y, z);
                    // With 4 cells per row, width 2, height 1 and 32-pixel sprites, index 5 lands
                    // at x = 1 * 2 * 32 = 64 and y = 1 * 32 = 32.
                    const Point origin((index % perRow) * width * s, (index / perRow) * height * s);
                    const bool mask = m > 0 && slotsPerPattern == 5;
                    // Pass 1 fetches the layer-1 sprites, passes 2 to 4 take them from
                    // maskSprites, so the passes must run in this order.
                    const bool reuse = mask && m > 1;
                    const int layer = mask ? 1 : m;
                    if (!custom) {
                        if (sheets) {
                            ImagePtr image;
                            if (reuse) {
                                image = maskSprites[0];
                            } else {
                                uint32_t id = 0;
                                bool busy = false;
                                // The -1 pair takes the place of a tile position, as one image
                                // covers the whole pattern here.
                                image = fetch(-1, -1, layer, x, y, z, id, busy);
                                // Given up without a log line; the slot is left as it was, so a
                                // later draw tries again.
                                if (busy)
                                    return nullptr;
                                if (!image) {
                                    // Every later draw asks again: say it once per phase.
                                    const uint64_t bit = uint64_t(1) << (phase % 64);
                                    // Four words of 64 bits: phase 70 uses bit 6 of word 1.
                                    // fetch_or returns the former value, so of several threads
                                    // just one logs.
                                    if (phase >= 0 && !(m_missingSpriteLogged[static_cast<size_t>(phase / 64) % 4].fetch_or(bit) & bit))
                                        g_logger.error("Failed to fetch sprite id {} for thing {} ({}, {}), layer {}, pattern {}x{}x{}, frame {}", id, m_name,
                                                       m_id, thingCategoryName(m_category), m, x, y, z, phase);
                                    return nullptr;
                                }
                                if (mask)
                                    maskSprites.assign(1, image);
                            }
                            transparent |= image->hasTransparentPixel();
                            // Aligned to the lower right: in a cell 2 sprites wide, a 32-pixel
                            // image starts at x 32 and a 64-pixel one at 0.
                            const Point at = origin + Point((width - image->getWidth() / s) * s, (height - image->getHeight() / s) * s);
                            if (mask)
                                blitMask(*atlas, at, *image, MaskColors[m]);
                            else
                                atlas->blit(at, image);
                        } else {
                            // Renewed on pass 1 of each pattern, so that no tile of the previous
                            // pattern is reused.
                            if (mask && !reuse)
                                maskSprites.assign(static_cast<size_t>(width) * height, nullptr);
                            for (int h = 0; h < height; ++h)
                                for (int w = 0; w < width; ++w) {
                                    const size_t tile = static_cast<size_t>(h) * width + w;
                                    ImagePtr image;
                                    if (reuse) {
                                        image = maskSprites[tile];
                                    } else {
                                        uint32_t id = 0;
                                        bool busy = false;
                                        image = fetch(w, h, layer, x, y, z, id, busy);
                                        if (busy)
                                            return nullptr;
                                        if (mask)
                                            maskSprites[tile] = image;
                                    }
                                    // A missing tile leaves its place transparent, whereas a
                                    // missing sheet image above stops the whole atlas.
                                    if (!image)
                                        continue;
                                    if (w == 0 && h == 0 && image->hasTransparentPixel())
                                        transparent = true;
                                    // Tile 0, 0 is the lower right one and the others go left and
                                    // up from it: with width 2, w = 0 lands at x 32 and w = 1 at
                                    // 0.
                                    const Point at = origin + Point((width - 1 - w) * s, (height - 1 - h) * s);
                                    if (mask)
                                        blitMask(*atlas, at, *image, MaskColors[m]);
                                    else
                                        atlas->blit(at, image);
                                }
                        }
                    }
                    TextureFrame& frame = frames[static_cast<size_t>(index)];
                    frame.cell.setCoords(origin.x, origin.y, origin.x + width * s - 1, origin.y + height * s - 1);
                    frame.bounds = invertedCell(frame.cell);
                    // Measured from the atlas and after each pass, so with stacked layers the last
                    // pass yields the box around all of them.
                    measure(*atlas, frame);
                }

    if (m_opacity < 1.0f)
        transparent = true;
    return atlas;
}

// Builds one phase unless it already has a texture. When no atlas comes out, the slot is not
// touched, so the phase still counts as unbuilt and can be asked for again.
void ThingType::buildTexture(int phase)
{
    TextureSlot* slots = textureSlots();
    if (phase < 0 || phase >= m_textureSlotCount)
        return;
    const PhaseTexturePtr current = slots[phase].load();
    if (current && current->texture)
        return;
    auto entry = std::make_shared<PhaseTexture>();
    bool transparent = false;
    const ImagePtr atlas = composeAtlas(phase, entry->frames, transparent);
    if (!atlas)
        return;
    uint8_t unknown = 255;
    // 255 means undecided. The exchange succeeds only from there, so the first phase built settles
    // the opacity and later phases leave it.
    m_opaque.compare_exchange_strong(unknown, transparent ? 0 : 1, std::memory_order_acq_rel);

    auto texture = std::make_shared<Texture>(atlas, true, false);
    texture->allowAtlasCache();
    entry->texture = std::move(texture);
    // Stored last, when frames and texture are both in place: from here on other threads can read
    // the entry.
    slots[phase].store(std::move(entry));
}

// Gives the phase's entry or, while there is none, the empty one, and starts the build that is
// missing. The result is not null but may lack a texture, so callers must test that before
// drawing.
PhaseTexturePtr ThingType::getTexture(int phase)
{
    if (m_null)
        return emptyTexture();
    markTextureUsed();
    const PhaseTexturePtr current = peekTexture(phase);
    if (!current && (phase < 0 || phase >= m_textureSlotCount))
        return emptyTexture();
    if (current && current->texture)
        return current;

    uint8_t idle = 0;
    // One build per type at a time. Whoever finds the flag taken draws nothing now and asks again
    // on a later call.
    if (!m_textureLoading.compare_exchange_strong(idle, 1, std::memory_order_acq_rel))
        return emptyTexture();

    // The build runs on the calling thread when background loading is off or has no pool, and also
    // for sheet sprites asked for by the foreground pool.
    const bool now = !g_app.isMultiThreadedLoading() || !g_asyncPool ||
                     (texturesFromSheets() && g_drawPool.getCurrentType() == DrawPoolType::FOREGROUND);
    if (now) {
        buildTexture(phase);
        // Released whether or not an atlas came out; left at 1, it would block further builds of
        // this type.
        m_textureLoading.store(0, std::memory_order_release);
        const PhaseTexturePtr built = peekTexture(phase);
        return built ? built : emptyTexture();
    }
    // The task owns the type: a data reload may drop the list's reference
    // while the build is still queued.
    g_asyncPool->detachTask([self = static_self_cast<ThingType>()] {
        // All phases are built, not just the one asked for, so an animation does not wait once per
        // phase. buildTexture skips those that are done.
        for (int i = 0; i < self->m_textureSlotCount; ++i)
            self->buildTexture(i);
        self->m_textureLoading.store(0, std::memory_order_release);
    });
    return emptyTexture();
}

// Same result as getTexture, with a per-thread shortcut inside a DrawScope. The pointer is good
// while held lives or, when it came from a line and held was left empty, until the outermost scope
// ends.
const PhaseTexture* ThingType::drawnTexture(int phase, PhaseTexturePtr& held)
{
    if (t_drawScopes == 0 || m_null || phase < 0) {
        held = getTexture(phase);
        return held.get();
    }
    DrawnTexture& line = t_drawnTextures[drawnTextureLine(this, phase)];
    if (line.type == this && line.phase == phase) {
        const TextureSlot* slots = textureSlots();
        if (phase < m_textureSlotCount && slots[phase].generation() == line.generation) {
            // The shortcut bypasses getTexture, which would do this; without it a type drawn each
            // frame could look idle and lose its textures.
            markTextureUsed();
            return line.entry;
        }
    }
    held = getTexture(phase);
    // Only a built atlas is kept: an empty one is asked for again, which
    // is what starts its build.
    if (held->texture && phase < m_textureSlotCount) {
        uint64_t generation = 0;
        // Loaded again together with its generation. If another thread replaced the entry since
        // getTexture, the two differ and nothing is cached, so a line does not pair an old entry
        // with a new generation.
        if (textureSlots()[phase].load(generation) == held) {
            keptTextures().push_back(held);
            line = DrawnTexture{this, phase, generation, held.get()};
        }
    }
    return held.get();
}

// Draws one frame with its visible pixels only and, if asked, adds the type's light. While the
// atlas is missing neither happens.
void ThingType::draw(const Point& dest, int layer, int xPattern, int yPattern, int zPattern, int phase, const Color& color, bool drawThings,
                     LightView* lightView)
{
    // All of the type's phases: a creature's walk frames come after its
    // idle ones, so the walk animator's own count would fold them back.
    const int phases = m_animationPhases;
    if (m_null || phases <= 0)
        return;
    DrawPool* pool = g_drawPool.getCurrentPool();
    PhaseTexturePtr held;
    // With 8 phases, phase 10 draws phase 2.
    const PhaseTexture* entry = drawnTexture(phase % phases, held);
    const int index = getTextureIndex(layer, xPattern, yPattern, zPattern);
    if (!entry->texture || index < 0 || static_cast<size_t>(index) >= entry->frames.size()) {
        if (pool)
            pool->commitPendingState();
        return;
    }
    const float scale = pool ? pool->getScaleFactor() : 1.0f;
    const int s = g_gameConfig.getSpriteSize();
    const TextureFrame& f = entry->frames[static_cast<size_t>(index)];
    const int w = static_cast<int>(static_cast<float>(f.bounds.width()) * scale);
    const int h = static_cast<int>(static_cast<float>(f.bounds.height()) * scale);
    // dest is where the lower right tile goes, so a larger type reaches left and up from it. With
    // width 2, 32-pixel sprites, offset 5, displacement 8 and scale 1, the left edge is 5 - 8 - 32
    // = 35 pixels left of dest.
    const int left = dest.x + static_cast<int>(static_cast<float>(f.offset.x - m_displacement.x - (m_size.width() - 1) * s) * scale);
    const int top = dest.y + static_cast<int>(static_cast<float>(f.offset.y - m_displacement.y - (m_size.height() - 1) * s) * scale);
    Rect rect;
    rect.setCoords(left, top, left + w - 1, top + h - 1);

    if (drawThings) {
        Color c = color;
        if (m_opacity < 1.0f)
            c.setAlpha(m_opacity);
        // The current pool's own calls: it is known, and the map draws
        // thousands of these a frame.
        if (pool) {
            const PainterShaderProgram* program = pool->getShaderProgram();
            if (program && program->useFramebuffer())
                drawWithFrameBuffer(*entry, rect, f, c);
            else
                pool->addTexturedRect(rect, entry->texture, f.bounds, c);
        }
    } else if (pool) {
        pool->commitPendingState();
    }
    // Independent of drawThings, so a pass that draws only light gets it too. The source sits in
    // the middle of the visible rectangle, not of the cell.
    if (lightView && hasLight())
        lightView->addLightSource(Point((rect.left() + rect.right()) / 2, (rect.top() + rect.bottom()) / 2), m_light, 1.0f);
}

// Draws the frame into the middle of a square buffer and places that buffer so that the frame ends
// up exactly on rect, which leaves the shader room around the sprite.
void ThingType::drawWithFrameBuffer(const PhaseTexture& entry, const Rect& rect, const TextureFrame& frame, const Color& color)
{
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool)
        return;
    // The side in sprites is the tile count, at least 2: a 1 x 1 type gets 64 pixels at scale 1
    // with 32-pixel sprites, a 2 x 2 type 128.
    const int n = std::max(m_size.width() * m_size.height(), 2);
    const int size = static_cast<int>(static_cast<float>(n * g_gameConfig.getSpriteSize()) * pool->getScaleFactor());
    const int ox = static_cast<int>(static_cast<float>(size - rect.width()) * 0.5f);
    const int oy = static_cast<int>(static_cast<float>(size - rect.height()) * 0.5f);
    pool->bindFrameBuffer(Size(size, size), Color::white);
    Rect inner;
    inner.setCoords(ox, oy, ox + rect.width() - 1, oy + rect.height() - 1);
    g_drawPool.addTexturedRect(inner, entry.texture, frame.bounds, color);
    Rect out;
    // Shifted back by the inner margin: a 32-pixel frame at x 100 in a 64-pixel buffer has ox 16,
    // so the buffer starts at 84 and the frame again at 100.
    out.setCoords(rect.left() - ox, rect.top() - oy, rect.left() - ox + size - 1, rect.top() - oy + size - 1);
    pool->releaseFrameBuffer(out, 0);
    // Cleared after the buffer is released, so that the shader does not carry over to the pool's
    // next draws.
    pool->setShaderProgram(nullptr);
}

int ThingType::getExactSize(int layer, int xPattern, int yPattern, int zPattern, int phase)
{
    if (m_null || phase < 0 || phase >= textureSlotCount())
        return 0;
    const PhaseTexturePtr entry = getTexture(phase);
    if (!entry->texture || entry->frames.empty())
        return 0;
    // An index out of range is moved to the nearest frame here, where draw would skip it.
    const int index = std::clamp(getTextureIndex(layer, xPattern, yPattern, zPattern), 0, static_cast<int>(entry->frames.size()) - 1);
    const TextureFrame& f = entry->frames[static_cast<size_t>(index)];
    // The larger distance from the first visible pixel to the cell's far edge: a 64 x 64 cell with
    // offset (20, 10) gives max(44, 54) = 54.
    return std::max(f.cell.width() - f.offset.x, f.cell.height() - f.offset.y);
}

int ThingType::getExactHeight()
{
    if (m_null || getAnimationPhases() <= 0)
        return 0;
    // 0 stands for not measured, so a height of 0 is worked out anew on each call.
    if (const uint8_t cached = m_exactHeight.load(std::memory_order_relaxed))
        return cached;
    // May start the build and return an entry without frames; that 0 is not cached, so a later
    // call can still find the height. Only the frames are needed, which stay when the textures are
    // unloaded.
    const PhaseTexturePtr entry = getTexture(0);
    if (entry->frames.empty())
        return 0;
    const TextureFrame& f = entry->frames[0];
    const auto value = static_cast<uint8_t>(f.cell.height() - f.offset.y);
    m_exactHeight.store(value, std::memory_order_relaxed);
    return value;
}
