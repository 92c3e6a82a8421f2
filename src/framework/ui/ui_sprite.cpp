/*
 * Shows one sprite, fetched by id from a source shared by the sprite widgets. Setting an id turns
 * the source's image into a texture once, and drawing then uses that texture without asking the
 * source again.
 */
#include "framework/ui/ui_sprite.h"

#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/image.h"
#include "framework/graphics/texture.h"
#include "framework/ksml/ksml_node.h"

namespace {

std::shared_ptr<UISpriteSource>& spriteSource()
{
    // Built at the first call, so installing a source does not depend on the order in which
    // statics are initialised.
    static std::shared_ptr<UISpriteSource> source;
    return source;
}

} // namespace

UISprite::~UISprite() = default;

void UISprite::setSpriteSource(std::shared_ptr<UISpriteSource> source) { spriteSource() = std::move(source); }

const std::shared_ptr<UISpriteSource>& UISprite::getSpriteSource() { return spriteSource(); }

void UISprite::setSpriteId(int spriteId)
{
    const std::shared_ptr<UISpriteSource>& source = spriteSource();
    if (!source || !source->isLoaded())
        return;
    // Ids are held in 16 bits: 65536 wraps to 0, which clears the sprite.
    m_spriteId = static_cast<uint16_t>(spriteId);
    // The old texture goes before the lookup, so an id without an image shows nothing instead of
    // the previous sprite.
    m_texture.reset();
    if (m_spriteId == 0)
        return;
    if (const std::shared_ptr<Image> image = source->getSpriteImage(m_spriteId)) {
        m_texture = std::make_shared<Texture>(image);
        m_texture->allowAtlasCache();
    }
}

void UISprite::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    const Rect& rect = getRect();
    if (drawsBackground())
        drawBackground(rect);
    drawImage(rect);
    // The sprite lies over the background and the image, and under border, icon and text. The
    // source rectangle is the whole texture, which is stretched to the padding rectangle.
    if (drawsSprite()) {
        const Size size = m_texture->getSize();
        g_drawPool.addTexturedRect(getPaddingRect(), m_texture, Rect(0, 0, size.width(), size.height()), m_spriteColor);
    }
    drawBorder(rect);
    drawIcon(rect);
    drawText(rect);
}

void UISprite::onStyleApply(std::string_view styleName, const KSMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for (const KSMLNodePtr& node : styleNode->allChildren()) {
        const std::string& tag = node->tag();
        if (tag == "sprite-id")
            setSpriteId(node->value<int>());
        else if (tag == "sprite-visible")
            setSpriteVisible(node->value<bool>());
        else if (tag == "sprite-color")
            setSpriteColor(node->value<Color>());
    }
}
