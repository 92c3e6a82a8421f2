#pragma once

#include <string>
#include <vector>

#include "framework/graphics/bitmap_font.h"

// Every loaded font by name, and the default and default widget fonts.
// Unlocked: imports and lookups run on the thread that runs scripts; a
// descriptor import asks for its texture's upload at once.
class FontManager
{
public:
    void init();
    void terminate();
    void clearFonts();

    [[nodiscard]] bool importFont(const std::string& file) { return importFontWithSize(file, 12); }
    [[nodiscard]] bool importFontWithSize(const std::string& file, int size);
    // The font's name, or "" on failure.
    std::string loadTTFFont(const std::string& file, int size, int strokeWidth = 0,
                            const Color& strokeColor = Color::black);

    bool fontExists(const std::string& name) const;
    // An unknown name is logged and gives the default font.
    BitmapFontPtr getFont(const std::string& name);
    const BitmapFontPtr& getDefaultFont() const { return m_defaultFont; }
    const BitmapFontPtr& getDefaultWidgetFont() const { return m_defaultWidgetFont; }
    void setDefaultWidgetFont(const BitmapFontPtr& font) { m_defaultWidgetFont = font; }

    const std::vector<BitmapFontPtr>& getFonts() const { return m_fonts; }

private:
    void removeFont(const std::string& name);

    std::vector<BitmapFontPtr> m_fonts;
    BitmapFontPtr m_defaultFont;
    BitmapFontPtr m_defaultWidgetFont;
};

extern FontManager g_fonts;
