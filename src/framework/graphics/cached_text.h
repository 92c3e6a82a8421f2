#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/graphics/bitmap_font.h"

class CoordsBuffer;

// A text that keeps its layout and the geometry of its last rectangle: a
// text drawn at the same place every frame records one draw and lays out
// nothing. Owned by one object, used on the thread that records frames.
class CachedText
{
public:
    CachedText();

    void setText(const std::string& text);
    void setFont(const BitmapFontPtr& font);
    void setAlign(int align);
    void wrapText(int maxWidth);

    void draw(const Rect& screenRect, const Color& color);

    const std::string& getText() const { return m_text; }
    const BitmapFontPtr& getFont() const { return m_font; }
    int getAlign() const { return m_align; }
    const Size& getTextSize() const { return m_textSize; }
    // How many times the geometry was rebuilt; the geometry is costly, so
    // callers and tests can see when it is.
    size_t rebuildCount() const { return m_rebuilds; }

private:
    void update();
    // Where the current pool's draws can reach; invalid when unknown.
    static Rect visibleArea();

    std::string m_text;
    BitmapFontPtr m_font;
    int m_align = TextAlign::Center;
    std::vector<Point> m_glyphsPositions;
    Size m_textSize{-1, -1};
    Rect m_cachedScreenCoords;
    // Only glyphs that meet it have geometry: a huge text records what can show.
    Rect m_cachedVisibleArea;
    // Apart from the rectangle: any rectangle, the empty one too, can be
    // the one a text is drawn at.
    bool m_stale = true;
    AtlasRegion* m_cachedAtlasRegion = nullptr;
    std::shared_ptr<CoordsBuffer> m_coordsBuffer;
    size_t m_rebuilds = 0;
};
