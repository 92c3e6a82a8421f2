/*
 * Keeps the loaded fonts in one list and picks the defaults as fonts arrive. An import goes either
 * to the TrueType loader or to a parsed descriptor; both paths drop a font of the same name before
 * appending the new one, so a name stays unique. Failures end as a log line and a false or empty
 * result, not as an exception.
 */
#include "framework/graphics/font_manager.h"

#include <algorithm>

#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/graphics/ttf_loader.h"
#include "framework/ksml/ksml_document.h"
#include "framework/ksml/ksml_node.h"
#include "framework/stdext/exception.h"

FontManager g_fonts;

void FontManager::init() { TTFLoader::init(); }

void FontManager::terminate()
{
    clearFonts();
    TTFLoader::terminate();
}

void FontManager::clearFonts()
{
    // The two defaults share ownership, so clearing the list alone would keep their fonts alive
    // past TTFLoader::terminate.
    m_fonts.clear();
    m_defaultFont.reset();
    m_defaultWidgetFont.reset();
}

void FontManager::removeFont(const std::string& name)
{
    std::erase_if(m_fonts, [&](const BitmapFontPtr& f) { return f->getName() == name; });
}

bool FontManager::importFontWithSize(const std::string& file, int size)
{
    const bool trueType = file.find(".ttf") != std::string::npos || file.find(".otf") != std::string::npos;
    // A name such as "a.ttf.ksfont" is still a descriptor. Only this branch uses the size; a
    // descriptor import ignores it.
    if (trueType && file.find(".ksfont") == std::string::npos)
        return !loadTTFFont(file, size, 0, Color::black).empty();

    // Declared outside the try so that the error line can name the resolved path.
    std::string path = file;
    try {
        path = ResourceManager::guessFilePath(file, "ksfont");
        const KSMLDocumentPtr doc = KSMLDocument::parse(path);
        const KSMLNodePtr fontNode = doc->at("Font");
        const std::string name = fontNode->at("name")->value<std::string>();
        removeFont(name);
        auto font = std::make_shared<BitmapFont>(name);
        font->load(fontNode);
        m_fonts.push_back(font);

        // The first font becomes the default even without the flag, and a later unflagged one
        // fills the empty widget default. One import sets at most one of the two.
        if (!m_defaultFont || fontNode->valueAt<bool>("default", false))
            m_defaultFont = font;
        else if (!m_defaultWidgetFont || fontNode->valueAt<bool>("widget-default", false))
            m_defaultWidgetFont = font;
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Unable to load font from file '{}': {}", path, e.what());
        return false;
    }
}

std::string FontManager::loadTTFFont(const std::string& file, int size, int strokeWidth, const Color& strokeColor)
{
    try {
        const BitmapFontPtr font = TTFLoader::load(file, size, strokeWidth, strokeColor);
        if (!font) {
            g_logger.error("Failed to load TTF font: {}", file);
            return {};
        }
        removeFont(font->getName());
        m_fonts.push_back(font);
        if (!m_defaultFont)
            m_defaultFont = font;
        return font->getName();
    } catch (const std::exception& e) {
        g_logger.error("Unable to load TTF font from file '{}': {}", file, e.what());
        return {};
    }
}

bool FontManager::fontExists(const std::string& name) const
{
    return std::any_of(m_fonts.begin(), m_fonts.end(), [&](const BitmapFontPtr& f) { return f->getName() == name; });
}

BitmapFontPtr FontManager::getFont(const std::string& name)
{
    for (const BitmapFontPtr& font : m_fonts)
        if (font->getName() == name)
            return font;
    // The result is null when no default has been set yet.
    g_logger.error("Font '{}' not found", name);
    return m_defaultFont;
}
