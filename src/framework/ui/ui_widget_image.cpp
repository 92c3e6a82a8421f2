/*
 * Reads the image style keys, loads the texture they name and turns it into textured rectangles
 * for the draw pool. Style keys end in setters, of which setImageSource loads the texture and may
 * resize the widget to it. drawImage picks the texture and its atlas region, compares region and
 * screen rectangle with those of the last build, and calls rebuildImageCoords when either differs.
 * That method splits the picture into pieces and passes each through addImageRect into one buffer
 * kept in the image state. The region has to be stored before the rebuild, because addImageRect
 * reads it from there.
 */
#include <sstream>

#include <absl/strings/escaping.h>

#include "framework/core/logger.h"
#include "framework/graphics/animated_texture.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/texture.h"
#include "framework/graphics/texture_atlas.h"
#include "framework/graphics/texture_manager.h"
#include "framework/ksml/ksml_node.h"
#include "framework/stdext/path.h"
#include "framework/stdext/string.h"
#include "framework/ui/ui_widget.h"

// The widget's image: its style keys, its source and its triangles, which
// are built once per screen rectangle and atlas place and then recorded
// again every frame.

void UIWidget::parseImageStyle(const KSMLNodePtr& styleNode)
{
    // Smoothing is known before any source loads, whatever the key order.
    for (const KSMLNodePtr& node : styleNode->liveChildren()) {
        if (node->tag() == "image-smooth")
            setProp(PropImageSmooth, node->value<bool>());
    }

    for (const KSMLNodePtr& node : styleNode->liveChildren()) {
        const std::string& tag = node->tag();
        if (tag == "image-source") {
            // The value is split at colons. A single piece is a path; with more, the second is the
            // source and the first tells whether it is base64, so "base64:AAAA" gives "AAAA" with
            // base64 set. No piece at all leaves "none", which clears the image.
            const std::vector<std::string> pieces = stdext::split(node->value<std::string>(), ":");
            std::string source = "none";
            bool base64 = false;
            if (pieces.size() == 1) {
                source = pieces[0];
            } else if (pieces.size() >= 2) {
                source = pieces[1];
                base64 = pieces[0] == "base64";
            }
            if (source.empty() || source == "none")
                setImageSource("", base64);
            else
                setImageSource(base64 ? source : stdext::resolve_path(source, node->source()), base64);
        } else if (tag == "image-offset-x") {
            setImageOffsetX(node->value<int>());
        } else if (tag == "image-offset-y") {
            setImageOffsetY(node->value<int>());
        } else if (tag == "image-offset") {
            setImageOffset(node->value<Point>());
        } else if (tag == "image-width") {
            setImageWidth(node->value<int>());
        } else if (tag == "image-height") {
            setImageHeight(node->value<int>());
        } else if (tag == "image-size") {
            setImageSize(node->value<Size>());
        } else if (tag == "image-rect") {
            setImageRect(node->value<Rect>());
        } else if (tag == "image-clip") {
            setImageClip(node->value<Rect>());
        } else if (tag == "image-fixed-ratio") {
            setImageFixedRatio(node->value<bool>());
        } else if (tag == "image-repeated") {
            setImageRepeated(node->value<bool>());
        } else if (tag == "image-color") {
            setImageColor(node->value<Color>());
        } else if (tag == "image-border-top") {
            setImageBorderTop(node->value<int>());
        } else if (tag == "image-border-right") {
            setImageBorderRight(node->value<int>());
        } else if (tag == "image-border-bottom") {
            setImageBorderBottom(node->value<int>());
        } else if (tag == "image-border-left") {
            setImageBorderLeft(node->value<int>());
        } else if (tag == "image-border") {
            setImageBorder(node->value<int>());
        } else if (tag == "image-auto-resize") {
            setImageAutoResize(node->value<bool>());
        } else if (tag == "image-individual-animation") {
            setImageIndividualAnimation(node->value<bool>());
        }
    }
}

void UIWidget::setImageBorder(int border)
{
    // edit() hands out a state to write to even when the widget had none, whereas plain m_image
    // may be null.
    ImageState& image = m_image.edit();
    image.borderTop = image.borderRight = image.borderBottom = image.borderLeft = border;
    setImageBordered();
}

int UIWidget::getImageTextureWidth() const { return image().texture ? image().texture->getWidth() : 0; }

int UIWidget::getImageTextureHeight() const { return image().texture ? image().texture->getHeight() : 0; }

void UIWidget::setImageSource(std::string_view source, bool base64)
{
    // The cache goes first on every path. drawImage compares just the rectangle and the atlas
    // region, so a new texture in the same place would otherwise be drawn with the triangles of
    // the old one.
    dropImageCache();
    if (source.empty()) {
        // Clearing a widget that has no image state must not create one. An existing state loses
        // texture and source but keeps its clip, borders and colour for the next source.
        if (m_image) {
            m_image->texture.reset();
            m_image->source.clear();
        }
        return;
    }

    TexturePtr texture;
    if (base64) {
        std::string bytes;
        if (!absl::Base64Unescape(absl::string_view(source.data(), source.size()), &bytes)) {
            g_logger.error("Unable to load texture '{}': {}", "base64 data", "invalid base64");
        } else {
            std::istringstream stream(std::move(bytes));
            texture = g_textures.loadTexture(stream);
            if (!texture)
                g_logger.error("Unable to load texture '{}': {}", "base64 data", "not a PNG image");
        }
    } else {
        // The path is stored before loading, so it stays on record even when no texture comes
        // back. The edit also guarantees that m_image exists for the next line.
        m_image.edit().source = source;
        texture = g_textures.getTexture(m_image->source, hasProp(PropImageSmooth));
    }
    // A failed load overwrites the previous texture with null, so the old picture does not linger.
    // If there is neither a texture nor a state, none is made.
    if (texture || m_image)
        m_image.edit().texture = texture;
    if (!texture)
        return;

    if (texture->isAnimatedTexture()) {
        // With individual animation the widget restarts its own timer and frame. Otherwise the
        // texture object itself restarts, which shows in everything else that draws the same
        // object.
        if (hasProp(PropImageIndividualAnimation)) {
            m_image->animationTimer.restart();
            m_image->animationFrame = 0;
        } else {
            std::static_pointer_cast<AnimatedTexture>(texture)->restart();
        }
    }

    const int width = texture->getWidth();
    const int height = texture->getHeight();
    const bool autoResize = hasProp(PropImageAutoResize);
    Size size = m_rect.size();
    // Each axis is judged by itself: an axis whose end lies before its start has no size yet and
    // takes the texture's.
    const bool widthValid = m_rect.right() >= m_rect.left();
    const bool heightValid = m_rect.bottom() >= m_rect.top();
    // With a 64x32 texture and a widget that has a height of 20 but no width, the result is 64x20,
    // or 64x32 with auto-resize.
    if (!widthValid) {
        size.setWidth(width);
        if (!heightValid || autoResize)
            size.setHeight(height);
    } else if (!heightValid) {
        // The mirrored case: a width of 100 without a height gives 100x32 for the same texture, or
        // 64x32 with auto-resize.
        if (autoResize)
            size.setWidth(width);
        size.setHeight(height);
    } else if (autoResize) {
        size = Size(width, height);
    } else {
        return;
    }
    setRect(Rect(m_rect.topLeft(), size));
}

void UIWidget::drawImage(const Rect& screenCoords)
{
    // rebuildImageCoords and addImageRect use m_image and its texture without testing them, so
    // they depend on this check.
    if (!m_image || !m_image->texture || !screenCoords.isValid())
        return;
    ImageState& image = *m_image;

    TexturePtr texture = image.texture;
    if (texture->isAnimatedTexture() && hasProp(PropImageIndividualAnimation)) {
        // The frame is picked here by the widget's own clock.
        noteDrawChange();
        // The frame replaces just the local pointer, and image.texture stays the animated texture.
        // If no frame comes back, the animated texture itself is drawn.
        if (TexturePtr frame = std::static_pointer_cast<AnimatedTexture>(texture)->get(image.animationFrame, image.animationTimer))
            texture = std::move(frame);
    }

    // The pool draws from the atlas only once the region is ready for the
    // texture drawn (a frame of the widget's own animation has a place of
    // its own); the triangles must follow the same choice. They are rebuilt
    // right below, in this recording: nothing for the next frame to redo.
    const AtlasRegion* region = texture->getAtlasRegion();
    if (region && !region->isReadyFor(texture->getId()))
        region = nullptr;
    if (region != image.atlasRegion) {
        image.atlasRegion = region;
        // screenCoords was found valid above, so it cannot equal an empty rectangle, and the
        // comparison below is forced into a rebuild.
        image.cachedRect = Rect();
    }

    if (screenCoords != image.cachedRect)
        rebuildImageCoords(screenCoords);

    // The order belongs to the pool, not to this one entry, so it is put back to FIRST after
    // recording; whatever is recorded next would otherwise inherit it.
    if (DrawPool* pool = g_drawPool.getCurrentPool())
        pool->setDrawOrder(static_cast<DrawOrder>(m_imageDrawOrder));
    // The colour is handed over at recording time and is not part of the buffer, so a colour
    // change needs no rebuild.
    g_drawPool.addTexturedCoordsBuffer(texture, image.coordsBuffer, image.color);
    if (DrawPool* pool = g_drawPool.getCurrentPool())
        pool->setDrawOrder(FIRST);
}

// Takes dest in screen pixels and src in pixels of the texture itself. With a region at (128, 64),
// a source starting at (0, 0) is read from (128, 64) of the atlas.
void UIWidget::addImageRect(const Rect& dest, Rect src, bool tiled)
{
    ImageState& image = *m_image;
    if (const auto* region = static_cast<const AtlasRegion*>(image.atlasRegion))
        src.translate(region->x, region->y);
    // Pieces without area end here, such as the left column of a border of width 0, so the caller
    // may offer every piece untested.
    if (!dest.isValid() || !src.isValid())
        return;
    if (tiled)
        image.coordsBuffer->addRepeatedRects(dest, src);
    else
        image.coordsBuffer->addRect(dest, src);
}

void UIWidget::rebuildImageCoords(const Rect& screenCoords)
{
    ImageState& image = *m_image;
    ++image.rebuilds;
    image.cachedRect = screenCoords;
    // Made on the first drawing: most widgets never show an image.
    if (!image.coordsBuffer)
        image.coordsBuffer = std::make_shared<CoordsBuffer>();
    image.coordsBuffer->clear();

    // The position of the image rectangle shifts the picture even when its size is invalid. For a
    // widget at (100, 50) and an image rectangle at (5, 3), drawing starts at (105, 53) and keeps
    // the widget's size unless the rectangle has its own.
    Rect dest = screenCoords.translated(image.rect.topLeft());
    if (image.rect.isValid())
        dest.setSize(image.rect.size());

    const int tw = image.texture->getWidth();
    const int th = image.texture->getHeight();
    const Rect clip = image.clip.isValid() ? image.clip : Rect(0, 0, tw, th);
    const bool tiled = hasProp(PropImageBordered) || hasProp(PropImageRepeated);

    // Nine pieces: corners keep their size, while the edges and the centre are tiled over what
    // remains. With 4 pixel borders, a 100x40 target and a 32x32 clip, the centre covers 92x32 and
    // is filled from a 24x24 source.
    if (hasProp(PropImageBordered)) {
        const int t = image.borderTop, r = image.borderRight, b = image.borderBottom, l = image.borderLeft;
        const int dx1 = dest.left(), dy1 = dest.top(), dx2 = dest.right(), dy2 = dest.bottom();
        const int cx1 = clip.left(), cy1 = clip.top(), cx2 = clip.right(), cy2 = clip.bottom();
        const int wc = (dx2 - dx1 + 1) - l - r;
        const int hc = (dy2 - dy1 + 1) - t - b;
        const auto add = [this](int ax1, int ay1, int ax2, int ay2, int bx1, int by1, int bx2, int by2) {
            addImageRect(Rect(Point(ax1, ay1), Point(ax2, ay2)), Rect(Point(bx1, by1), Point(bx2, by2)), true);
        };
        // The product is taken in 64 bits so that it cannot overflow. Two negative spans also make
        // it positive, but then the rectangle is inverted and addImageRect drops it.
        if (static_cast<int64_t>(wc) * hc > 0)
            add(dx1 + l, dy1 + t, dx2 - r, dy2 - b, cx1 + l, cy1 + t, cx2 - r, cy2 - b);
        add(dx1, dy1, dx1 + l - 1, dy1 + t - 1, cx1, cy1, cx1 + l - 1, cy1 + t - 1);
        add(dx1 + l, dy1, dx1 + l + wc - 1, dy1 + t - 1, cx1 + l, cy1, cx2 - r, cy1 + t - 1);
        // dx1 + l + wc equals dx2 - r + 1, so the right column is exactly r pixels wide. The
        // bottom row below is placed the same way with hc and b.
        add(dx1 + l + wc, dy1, dx2, dy1 + t - 1, cx2 - r + 1, cy1, cx2, cy1 + t - 1);
        add(dx1, dy1 + t, dx1 + l - 1, dy2 - b, cx1, cy1 + t, cx1 + l - 1, cy2 - b);
        add(dx1 + l + wc, dy1 + t, dx2, dy2 - b, cx2 - r + 1, cy1 + t, cx2, cy2 - b);
        add(dx1, dy1 + t + hc, dx1 + l - 1, dy2, cx1, cy2 - b + 1, cx1 + l - 1, cy2);
        add(dx1 + l, dy1 + t + hc, dx1 + l + wc - 1, dy2, cx1 + l, cy2 - b + 1, cx2 - r, cy2);
        add(dx1 + l + wc, dy1 + t + hc, dx2, dy2, cx2 - r + 1, cy2 - b + 1, cx2, cy2);
        return;
    }

    Rect src = clip;
    // Crops the texture to the target's proportions around its middle, starting from the whole
    // texture and not from the clip. A 100x50 texture on an 80x80 target needs a width of 50, so
    // columns 25 to 74 are shown.
    if (hasProp(PropImageFixedRatio)) {
        src = Rect(0, 0, tw, th);
        const int wd = dest.width();
        const int hd = dest.height();
        if (wd != 0 && hd != 0) {
            // The texture width that would go with the full texture height at the target's
            // proportions. The test above keeps the division away from zero.
            const int need = static_cast<int>(static_cast<int64_t>(th) * wd / hd);
            if (tw < need) {
                // The texture is too narrow, so its height is cut instead: 50x100 on 80x80 gives a
                // height of 50, moved down by 25.
                const int h2 = static_cast<int>(static_cast<int64_t>(hd) * tw / wd);
                src.setHeight(h2);
                if (h2 < th)
                    src.translate(0, (th - h2) / 2);
            } else if (need < tw) {
                src.setWidth(need);
                src.translate((tw - need) / 2, 0);
            }
        }
    }
    addImageRect(dest, src, tiled);
}
