#pragma once

#include <cstdint>
#include <memory>

#include "framework/ui/ui_widget.h"

class Image;
class Texture;

// The game's sprite files as the sprite widget sees them; the client
// installs its sprite manager behind this at start-up.
class UISpriteSource
{
public:
    virtual ~UISpriteSource() = default;
    virtual bool isLoaded() const = 0;
    // Null when the sprite has no image.
    virtual std::shared_ptr<Image> getSpriteImage(int spriteId) = 0;
};

// One sprite of the game's sprite files by id, stretched over the padding
// rectangle and tinted. Logic thread.
class UISprite : public UIWidget
{
public:
    UISprite() = default;
    ~UISprite() override;

    // Null until the client installs one; without it, or before the sprite
    // files are loaded, setSpriteId changes nothing.
    static void setSpriteSource(std::shared_ptr<UISpriteSource> source);
    static const std::shared_ptr<UISpriteSource>& getSpriteSource();

    void setSpriteId(int spriteId);
    int getSpriteId() const { return m_spriteId; }
    void clearSprite() { setSpriteId(0); }
    void setSpriteColor(const Color& color) { m_spriteColor = color; }
    const Color& getSpriteColor() const { return m_spriteColor; }
    void setSpriteVisible(bool visible) { m_spriteVisible = visible; }
    bool isSpriteVisible() const { return m_spriteVisible; }
    bool hasSprite() const { return m_texture != nullptr; }
    const std::shared_ptr<Texture>& getSpriteTexture() const { return m_texture; }

    // The conditions drawSelf draws the background and the sprite under.
    bool drawsBackground() const { return getBackgroundColor().aF() > 0.003f; }
    bool drawsSprite() const { return m_spriteVisible && m_texture != nullptr; }

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const KSMLNodePtr& styleNode) override;

private:
    std::shared_ptr<Texture> m_texture;
    uint16_t m_spriteId = 0;
    Color m_spriteColor = Color::white;
    bool m_spriteVisible = true;
};

using UISpritePtr = std::shared_ptr<UISprite>;
