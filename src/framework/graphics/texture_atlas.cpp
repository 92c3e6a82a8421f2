/*
 * Packs textures into large framebuffer layers so that draws can sample a shared layer instead of
 * separate textures. Nearest and linear textures live in separate groups, each with its own
 * layers, free rectangles and released regions. Placing a texture reserves a region and queues it
 * as pending; flush later draws the pixels into the layer and marks the region ready, so placement
 * and copying are two steps and flush has to come second. Removal parks the region under its size
 * for a later texture of the same size. The mutex guards the bookkeeping shared by placement,
 * removal, flushing and the queries.
 */
#include "framework/graphics/texture_atlas.h"

#include <algorithm>

#include <fmt/format.h>

#include "framework/core/config_manager.h"
#include "framework/graphics/frame_buffer.h"
#include "framework/graphics/gl_calls.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/texture.h"

// Equal area in the same layer falls through to y and then x, so two different free rectangles
// never compare equal: those of one layer do not overlap and cannot share a corner. The layer
// outranks the area, so 4096 texels in layer 0 sort before 64 texels in layer 1.
bool TextureAtlas::FreeRectOrder::operator()(const FreeRect& a, const FreeRect& b) const
{
    if (a.layer != b.layer)
        return a.layer < b.layer;
    if (a.area() != b.area())
        return a.area() < b.area();
    if (a.y != b.y)
        return a.y < b.y;
    return a.x < b.x;
}

TextureAtlas::TextureAtlas(uint32_t index, int size, bool withLinearLayer) : m_index(index)
{
    size = std::min(size, int(g_configs.getMaxAtlasSize()));
    // A layer larger than the card takes would have no colour buffer at all.
    if (const int maxTextureSize = g_graphics.getMaxTextureSize(); maxTextureSize > 0)
        size = std::min(size, maxTextureSize);
    m_width = m_height = size;
    m_copyCoords.getVertexArray().reserve(256 / sizeof(float));
    m_copyCoords.getTextureCoordArray().reserve(256 / sizeof(float));
    // The nearest group starts with a layer in any case. Without a linear one, the first smooth
    // texture finds no free rectangle and place creates the layer then.
    createNewLayer(false);
    if (withLinearLayer)
        createNewLayer(true);
}

TextureAtlas::~TextureAtlas()
{
    // Textures that outlive the atlas must not keep pointing into it. The
    // textures are let go only after the loop: a last reference dropped here
    // posts the texture's removal, which finds nothing left to remove.
    std::vector<TexturePtr> owners;
    owners.reserve(m_regionsByTexture.size());
    // Only live regions need the walk, since removeTexture has already reset the owner of a
    // released one.
    for (auto& [id, region] : m_regionsByTexture) {
        if (TexturePtr texture = region->owner.lock()) {
            texture->clearAtlasRegion(m_index, region.get());
            owners.push_back(std::move(texture));
        }
    }
    m_regionsByTexture.clear();
}

bool TextureAtlas::canAdd(const Texture& texture) const
{
    const int pad = texture.isSmooth() ? LinearPadding : 0;
    // Widened before the padding is added, so neither the sum nor the product below can overflow
    // an int.
    const int64_t pw = int64_t(texture.getWidth()) + pad, ph = int64_t(texture.getHeight()) + pad;
    if (pw < MinPaddedSide || ph < MinPaddedSide || pw > m_width || ph > m_height)
        return false;
    return pw * ph <= static_cast<int64_t>(static_cast<float>(int64_t(m_width) * m_height) * MaxAreaShare);
}

// The texture gets its region before any pixels are in it. Until flush marks the region ready,
// Texture::getAtlasRegion() without an index returns null for it.
void TextureAtlas::addTexture(const TexturePtr& texture)
{
    if (!texture || !canAdd(*texture))
        return;
    AtlasRegion* region = placeRegion(texture->getId(), texture->getSize(), texture->isSmooth(), texture->getTextureMatrixId());
    if (!region)
        return;
    // The owner is a weak reference, so being in the atlas does not keep a texture alive.
    region->owner = texture;
    texture->setAtlasRegion(m_index, region);
}

AtlasRegion* TextureAtlas::placeRegion(uint32_t textureId, const Size& size, bool smooth, uint16_t textureMatrixId)
{
    const int pad = smooth ? LinearPadding : 0;
    const int64_t pw = int64_t(size.width()) + pad, ph = int64_t(size.height()) + pad;
    // place relies on this check: its search adds layers until the rectangle fits, and one larger
    // than an empty layer would keep it adding them forever. The area share is tested in canAdd
    // only.
    if (pw < MinPaddedSide || ph < MinPaddedSide || pw > m_width || ph > m_height)
        return nullptr;
    std::lock_guard lock(m_mutex);
    // A name placed twice would leave its first region unreachable.
    if (m_regionsByTexture.contains(textureId))
        return nullptr;
    return place(textureId, size, smooth, textureMatrixId);
}

// Expects the mutex to be held and the size to fit an empty layer. A released region of exactly
// this size is taken first; otherwise a free rectangle is split, and a new layer is made when none
// is large enough.
AtlasRegion* TextureAtlas::place(uint32_t textureId, const Size& size, bool smooth, uint16_t textureMatrixId)
{
    FilterGroup& group = m_groups[smooth ? Linear : Nearest];
    const int w = size.width(), h = size.height();
    const int pad = smooth ? LinearPadding : 0;
    const int pw = w + pad, ph = h + pad;

    // The key leaves out the padding, which is the same for all regions of one group. Position,
    // layer and layer texture of a reused region stay as they were; only the name, the matrix and
    // the ready flag change.
    if (auto it = group.inactiveRegions.find(sizeKey(w, h)); it != group.inactiveRegions.end()) {
        std::unique_ptr<AtlasRegion> owned = std::move(it->second.back());
        it->second.pop_back();
        // Empty lists are erased at once, which is what makes the back() above valid for any key
        // that is found.
        if (it->second.empty())
            group.inactiveRegions.erase(it);
        AtlasRegion* region = owned.get();
        region->textureId.store(textureId, std::memory_order_relaxed);
        region->textureMatrixId.store(textureMatrixId, std::memory_order_relaxed);
        region->ready.store(false, std::memory_order_release);
        group.layers[region->layer].pending.push_back(region);
        m_regionsByTexture[textureId] = std::move(owned);
        return region;
    }

    const FreeRect* found = nullptr;
    while (!found) {
        // Starts at the smallest area that could hold the request, for a tight fit. Area alone is
        // not enough: 100x10 needs 1000 texels, yet a 40x30 rectangle with 1200 is too low in
        // width, so both sides are checked and the search goes on to larger areas.
        for (auto area = group.freeRectsByArea.lower_bound(int64_t(pw) * ph); area != group.freeRectsByArea.end() && !found; ++area) {
            for (const FreeRect& rect : area->second) {
                if (rect.width >= pw && rect.height >= ph) {
                    found = &rect;
                    break;
                }
            }
        }
        if (!found)
            createLayer(group, smooth);
    }

    // Copied because found points into the set that the next call erases from.
    const FreeRect f = *found;
    removeFreeRect(group, f);
    // The request takes the top left corner and the rest is cut in three. A 64x64 request in an
    // empty 1024x1024 layer leaves 960x64 to the right, 64x960 below and 960x960 in the corner. An
    // exact fit on one side gives rectangles of zero width or height, which are dropped.
    const FreeRect right{f.x + pw, f.y, f.width - pw, ph, f.layer};
    const FreeRect below{f.x, f.y + ph, pw, f.height - ph, f.layer};
    const FreeRect corner{f.x + pw, f.y + ph, f.width - pw, f.height - ph, f.layer};
    for (const FreeRect& rest : {right, below, corner})
        if (rest.width > 0 && rest.height > 0)
            addFreeRect(group, rest);

    auto owned = std::make_unique<AtlasRegion>();
    AtlasRegion* region = owned.get();
    region->textureId.store(textureId, std::memory_order_relaxed);
    // The region describes the texture's own texels, so it starts half the padding inside the
    // reserved rectangle.
    region->x = static_cast<uint16_t>(f.x + pad / 2);
    region->y = static_cast<uint16_t>(f.y + pad / 2);
    region->layer = static_cast<uint16_t>(f.layer);
    region->width = static_cast<uint16_t>(w);
    region->height = static_cast<uint16_t>(h);
    region->textureMatrixId.store(textureMatrixId, std::memory_order_relaxed);
    region->layerTexture = group.layers[f.layer].framebuffer->getTexture().get();
    region->group = smooth ? Linear : Nearest;
    group.layers[f.layer].pending.push_back(region);
    m_regionsByTexture[textureId] = std::move(owned);
    return region;
}

void TextureAtlas::removeTexture(uint32_t textureId, bool)
{
    TexturePtr owner;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_regionsByTexture.find(textureId);
        if (it == m_regionsByTexture.end())
            return;
        // Ownership moves from the live map to the inactive list, so the region's address stays
        // valid for pointers still held to it.
        std::unique_ptr<AtlasRegion> owned = std::move(it->second);
        m_regionsByTexture.erase(it);
        AtlasRegion* region = owned.get();
        region->ready.store(false, std::memory_order_release);
        // The region's own group: a caller's stale smooth bit must not hand a
        // nearest place to a padded texture.
        FilterGroup& group = m_groups[region->group];
        std::vector<AtlasRegion*>& pending = group.layers[region->layer].pending;
        // A region released before its flush must leave the queue, or flush would copy from the
        // removed name, and a reuse would queue the region twice.
        pending.erase(std::remove(pending.begin(), pending.end(), region), pending.end());
        owner = region->owner.lock();
        region->owner.reset();
        if (owner)
            owner->clearAtlasRegion(m_index, region);
        group.inactiveRegions[sizeKey(region->width, region->height)].push_back(std::move(owned));
        m_releaseEpoch.fetch_add(1, std::memory_order_acq_rel);
    }
    // Dropped outside the lock: the last reference posts this very removal again.
}

void TextureAtlas::createNewLayer(bool smooth)
{
    std::lock_guard lock(m_mutex);
    createLayer(m_groups[smooth ? Linear : Nearest], smooth);
}

// Expects the mutex to be held, as place calls it in mid-search; createNewLayer is the variant
// that takes the lock.
void TextureAtlas::createLayer(FilterGroup& group, bool smooth)
{
    auto framebuffer = std::make_shared<FrameBuffer>();
    framebuffer->setSmooth(smooth);
    framebuffer->resetPainterOnBind(true);
    // Flush draws only the pending regions, so clearing on bind would wipe those copied earlier.
    framebuffer->setClearOnBind(false);
    framebuffer->resize(Size(m_width, m_height));
    group.layers.push_back(Layer{std::move(framebuffer), {}});
    addFreeRect(group, FreeRect{0, 0, m_width, m_height, int(group.layers.size() - 1)});
}

void TextureAtlas::addFreeRect(FilterGroup& group, const FreeRect& rect)
{
    group.freeRects.insert(rect);
    group.freeRectsByArea[rect.area()].insert(rect);
}

void TextureAtlas::removeFreeRect(FilterGroup& group, const FreeRect& rect)
{
    // Both indexes hold the same rectangles and must change together. Empty area buckets are
    // erased so the search in place does not step through them.
    group.freeRects.erase(rect);
    const auto it = group.freeRectsByArea.find(rect.area());
    if (it == group.freeRectsByArea.end())
        return;
    it->second.erase(rect);
    if (it->second.empty())
        group.freeRectsByArea.erase(it);
}

void TextureAtlas::flush()
{
    // Held through the copies, so no removal can change a pending list while it is walked.
    std::lock_guard lock(m_mutex);
    for (uint8_t g = Nearest; g <= Linear; ++g)
        for (Layer& layer : m_groups[g].layers)
            if (!layer.pending.empty())
                copyPending(layer, g == Linear);
}

void TextureAtlas::copyPending(Layer& layer, bool smooth)
{
    Painter& painter = *g_painter;
    layer.framebuffer->bind();
    // The copy must replace the layer's texels, alpha included, rather than mix with them.
    gl::disable(GL_BLEND);
    const auto copy = [&](const AtlasRegion& region, int margin) {
        const float x = region.x, y = region.y, w = region.width, h = region.height, m = float(margin);
        m_copyCoords.clear();
        // With a margin of 2, a 32x32 region at (10, 20) is drawn from (8, 18) to (44, 54) with
        // texture coordinates from -2 to 34. Clamped wrapping turns the coordinates outside the
        // texture into its border texels.
        m_copyCoords.getVertexArray().addQuad(x - m, y - m, x + w + m, y + h + m);
        m_copyCoords.getTextureCoordArray().addQuad(-m, -m, w + m, h + m);
        painter.drawCoords(m_copyCoords, Painter::TriangleStrip);
    };
    for (AtlasRegion* region : layer.pending) {
        const int x = region->x, y = region->y, w = region->width, h = region->height;
        painter.setTexture(region->textureId.load(std::memory_order_relaxed), region->textureMatrixId.load(std::memory_order_relaxed));
        if (smooth) {
            // The border texels are repeated into the padding, so linear
            // sampling at the edges never reads a neighbour.
            painter.clearRect(Color::alpha, Rect(Point(x - 2, y - 2), Point(x + w + 1, y + h + 1)));
            // This margin has to agree with the half padding that place reserves on each side, or
            // the copy would spill into a neighbour.
            copy(*region, 2);
        } else {
            painter.clearRect(Color::alpha, Rect(Point(x, y), Point(x + w - 1, y + h - 1)));
        }
        copy(*region, 0);
        // Set after the draw is issued, so a thread that sees the flag also sees a region whose
        // copy comes earlier in the GL order.
        region->ready.store(true, std::memory_order_release);
    }
    // The copies' scissor was set against the layer's height.
    painter.setClipRect(Rect());
    gl::enable(GL_BLEND);
    layer.pending.clear();
    layer.framebuffer->release();
}

std::string TextureAtlas::getStats() const
{
    std::lock_guard lock(m_mutex);
    std::string text = fmt::format("size={}x{} cached={}", m_width, m_height, m_regionsByTexture.size());
    for (uint8_t g = Nearest; g <= Linear; ++g) {
        const FilterGroup& group = m_groups[g];
        size_t pending = 0;
        for (const Layer& layer : group.layers)
            pending += layer.pending.size();
        fmt::format_to(std::back_inserter(text), " | {}:layers={} textures={} free={} inactive={}", g == Nearest ? "nearest" : "linear",
                       group.layers.size(), pending, group.freeRects.size(), group.inactiveRegions.size());
    }
    return text;
}

// The atlas keeps ownership. The pointer outlives a removal, but the region may by then have been
// given to another texture of the same size.
const AtlasRegion* TextureAtlas::findRegion(uint32_t textureId) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_regionsByTexture.find(textureId);
    return it == m_regionsByTexture.end() ? nullptr : it->second.get();
}

std::vector<FreeRect> TextureAtlas::getFreeRects(bool smooth) const
{
    std::lock_guard lock(m_mutex);
    const FreeRectSet& rects = m_groups[smooth ? Linear : Nearest].freeRects;
    return {rects.begin(), rects.end()};
}

size_t TextureAtlas::getLayerCount(bool smooth) const
{
    std::lock_guard lock(m_mutex);
    return m_groups[smooth ? Linear : Nearest].layers.size();
}

const std::shared_ptr<FrameBuffer>& TextureAtlas::getLayer(bool smooth, size_t layer) const
{
    // Gives an index out of range something to refer to, as the result is a reference.
    static const std::shared_ptr<FrameBuffer> none;
    std::lock_guard lock(m_mutex);
    const auto& layers = m_groups[smooth ? Linear : Nearest].layers;
    return layer < layers.size() ? layers[layer].framebuffer : none;
}
