/*
 * Fills the shared settings object from a KSML document and turns its font names into font
 * objects. init walks the document with tables that pair a tag with a setter, nested by section,
 * and then lets the user's configuration replace font names. loadFonts works on the names as they
 * stand at that moment, so it belongs after init; it loads TrueType descriptors first and then
 * looks up all five fonts. The name getters prefer a loaded font's own name, and terminate lets
 * the fonts go while keeping the names.
 */
#include "client/game/game_config.h"

#include <functional>
#include <string_view>
#include <vector>

#include "framework/core/config_manager.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/graphics/font_manager.h"
#include "framework/ksml/ksml_document.h"
#include "framework/ksml/ksml_exception.h"
#include "framework/stdext/color.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/size.h"

GameConfig g_gameConfig;

// Reads the keys of one section in file order; an unknown tag is skipped.
class GameConfig::Reader
{
public:
    using Setter = std::function<void(const KSMLNodePtr&)>;
    struct Key
    {
        // A view, not a copy: the text must outlive the table. The tables in init use string
        // literals, which do.
        std::string_view tag;
        Setter set;
    };

    static void read(const KSMLNodePtr& section, const std::vector<Key>& keys)
    {
        // Document order decides: if a tag occurs twice in a section, both are applied and the
        // later value stays. The match is exact, so a different letter case counts as an unknown
        // tag.
        for (const KSMLNodePtr& child : section->children()) {
            for (const Key& key : keys) {
                if (child->tag() == key.tag) {
                    key.set(child);
                    break;
                }
            }
        }
    }

    template<typename T>
    static Setter integer(T& field)
    {
        // The setter keeps a reference to the field, so it must not outlive the object. The cast
        // narrows to the field's type: 300 for a uint8_t field is stored as 44 (300 - 256).
        return [&field](const KSMLNodePtr& node) { field = static_cast<T>(node->value<int>()); };
    }
    static Setter flag(bool& field)
    {
        return [&field](const KSMLNodePtr& node) { field = node->value<bool>(); };
    }
    static Setter real(double& field)
    {
        return [&field](const KSMLNodePtr& node) { field = node->value<double>(); };
    }
    static Setter text(std::string& field)
    {
        return [&field](const KSMLNodePtr& node) { field = node->value<std::string>(); };
    }
};

void GameConfig::init()
{
    using R = Reader;
    const std::string file = "/data/setup";
    try {
        const KSMLDocumentPtr doc = KSMLDocument::parse(ResourceManager::guessFilePath(file, "ksml"));
        // The section tables come before the tables that use them, since the lambdas in gameKeys
        // and in the final read capture them by reference. All of them live until the reading is
        // over.
        const std::vector<R::Key> mapKeys = {
            {"viewport",
             [this](const KSMLNodePtr& node) {
                 const Size size = node->value<Size>();
                 m_mapViewport = {size.width(), size.height()};
             }},
            {"max-z", R::integer(m_mapMaxZ)},
            {"sea-floor", R::integer(m_mapSeaFloor)},
            {"underground-floor", R::integer(m_mapUndergroundFloor)},
            {"aware-underground-floor-range", R::integer(m_mapAwareUndergroundFloorRange)},
            {"extended-view-ui", R::flag(m_extendedViewUI)},
        };
        const std::vector<R::Key> tileKeys = {
            {"max-elevation", R::integer(m_tileMaxElevation)},
            {"max-things", R::integer(m_tileMaxThings)},
            {"transparent-floor-view-range", R::integer(m_tileTransparentFloorViewRange)},
        };
        const std::vector<R::Key> creatureKeys = {
            {"draw-information-by-widget-beta", R::flag(m_drawInformationByWidget)},
            {"force-new-walking-formula", R::flag(m_forceNewWalkingFormula)},
            {"adjust-creature-information-based-crop-size", R::flag(m_adjustCreatureInformationBasedCropSize)},
            {"use-crop-size-for-ui-draw", R::flag(m_useCropSizeForUIDraw)},
            {"shield-blink-ticks", R::integer(m_shieldBlinkTicks)},
            {"volatile-square-duration", R::integer(m_volatileSquareDuration)},
            {"diagonal-walk-speed", R::real(m_creatureDiagonalWalkSpeed)},
        };
        // The tag is the same as in the creature table; only the separate table per section keeps
        // the two speeds apart.
        const std::vector<R::Key> playerKeys = {
            {"diagonal-walk-speed", R::real(m_playerDiagonalWalkSpeed)},
        };
        const std::vector<R::Key> renderKeys = {
            {"invisible-ticks-per-frame", R::integer(m_invisibleTicksPerFrame)},
            {"item-ticks-per-frame", R::integer(m_itemTicksPerFrame)},
            {"effect-ticks-per-frame", R::integer(m_effectTicksPerFrame)},
            {"missile-ticks-per-frame", R::integer(m_missileTicksPerFrame)},
            {"animated-text-duration", R::integer(m_animatedTextDuration)},
            {"static-duration-per-character", R::integer(m_staticDurationPerCharacter)},
            {"min-static-text-duration", R::integer(m_minStaticTextDuration)},
        };
        const std::vector<R::Key> gameKeys = {
            {"sprite-size",
             [this](const KSMLNodePtr& node) {
                 // 0 (and 256, which truncates to it) would divide drawing by zero.
                 const auto size = static_cast<uint8_t>(node->value<int>());
                 // The test looks at the narrowed value, before m_spriteSize is touched. The
                 // exception travels up to the catch below, so the old sprite size stays and no
                 // later node is read.
                 if (size == 0)
                     throw KSMLException(node, fmt::format("failed to cast node value '{}' to type 'sprite size'", node->rawValue()));
                 m_spriteSize = size;
             }},
            {"draw-typing", R::flag(m_drawTyping)},
            {"typing-icon", R::text(m_typingIcon)},
            {"map", [&](const KSMLNodePtr& node) { R::read(node, mapKeys); }},
            {"tile", [&](const KSMLNodePtr& node) { R::read(node, tileKeys); }},
            {"creature", [&](const KSMLNodePtr& node) { R::read(node, creatureKeys); }},
            {"player", [&](const KSMLNodePtr& node) { R::read(node, playerKeys); }},
            {"render", [&](const KSMLNodePtr& node) { R::read(node, renderKeys); }},
        };
        const std::vector<R::Key> fontKeys = {
            {"creature-text", R::text(m_creatureNameFontName)},
            {"animated-text", R::text(m_animatedTextFontName)},
            {"static-text", R::text(m_staticTextFontName)},
            {"widget", R::text(m_widgetTextFontName)},
            {"item-count", R::text(m_itemCountFontName)},
        };
        // Only these two sections are known at the top level. They are read in the order of the
        // document, so a bad value in a "game" that stands first also keeps "font" from being
        // read.
        R::read(doc, {
                         {"game", [&](const KSMLNodePtr& node) { R::read(node, gameKeys); }},
                         {"font", [&](const KSMLNodePtr& node) { R::read(node, fontKeys); }},
                     });
    } catch (const std::exception& e) {
        // The error is logged and not passed on: the start continues with the values set so far,
        // and the overrides below run in either case.
        g_logger.error("Failed to read config ksml '{}': {}'", file, e.what());
    }

    // An empty value means that the user chose nothing, so the name from the setup document or the
    // built-in default stays. Running this after the reading is what gives the user's choice
    // priority.
    const auto override = [](std::string& field, const std::string& value) {
        if (!value.empty())
            field = value;
    };
    override(m_widgetTextFontName, g_configs.getWidgetFont());
    override(m_staticTextFontName, g_configs.getStaticTextFont());
    override(m_animatedTextFontName, g_configs.getAnimatedTextFont());
    override(m_creatureNameFontName, g_configs.getCreatureTextFont());
    override(m_itemCountFontName, g_configs.getItemCountFont());
}

namespace {

// std::stoi's leniency: leading blanks, a sign, trailing text allowed.
bool toInt(const std::string& text, int& out)
{
    try {
        // If std::stoi throws, out is not assigned and keeps the caller's value. "12px" gives 12,
        // while an empty text or a number too large for int gives false.
        out = std::stoi(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A TrueType descriptor "file|size[|stroke[|colour]]" is loaded and the
// name replaced by the loaded font's; anything else stays as it is.
void loadDescriptor(std::string& name)
{
    // A plain font name leaves here unchanged and is looked up by loadFonts as it is.
    if (name.find('|') == std::string::npos)
        return;
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        // Splits at each bar and keeps empty parts. For "a|12|1" the bars are at 1 and 4, which
        // gives "a", "12" and "1"; in the last round bar is npos and substr stops at the end of
        // the text.
        const size_t bar = name.find('|', start);
        parts.push_back(name.substr(start, bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    if (parts.size() < 2)
        return;
    int size = 0;
    // The size is required: "a|" has an empty second part and fails here. On return the name is
    // still the whole descriptor, which loadFonts then passes to getFont.
    if (!toInt(parts[1], size)) {
        g_logger.debug("Invalid TTF size in font descriptor: {}", name);
        return;
    }
    if (size <= 0) {
        g_logger.debug("TTF size must be > 0 in font descriptor: {}", name);
        return;
    }
    int stroke = 0;
    // Unlike the size, the stroke is optional: a missing, unreadable or negative one becomes 0 and
    // the font is still loaded. "a|12|-1" is loaded with stroke 0.
    if (parts.size() > 2 && (!toInt(parts[2], stroke) || stroke < 0))
        stroke = 0;
    // A colour that does not read keeps opaque black: the white that a
    // plain conversion answers for unknown text is no colour read.
    Color strokeColor = Color::black;
    size_t colorPos = 0;
    if (parts.size() > 3 && !stdext::tryReadColor(parts[3], colorPos, strokeColor)) {
        g_logger.debug("Invalid stroke color in font descriptor: {}", name);
        // Sets black again so that nothing a failed read may have written is used.
        strokeColor = Color::black;
    }
    // An empty result means that nothing was loaded, and the descriptor then stays in place. On
    // success the new name is written into the caller's field, where the lookup finds it.
    std::string loaded = g_fonts.loadTTFFont(parts[0], size, stroke, strokeColor);
    if (!loaded.empty())
        name = std::move(loaded);
}

std::string nameOf(const BitmapFontPtr& font, const std::string& configured) { return font ? font->getName() : configured; }

} // namespace

void GameConfig::loadFonts()
{
    // Pointers to the members, so that loadDescriptor replaces the stored names themselves. This
    // must be finished before the lookups below, which go by the replaced names.
    std::string* names[] = {&m_creatureNameFontName, &m_animatedTextFontName, &m_staticTextFontName, &m_widgetTextFontName, &m_itemCountFontName};
    for (std::string* name : names)
        loadDescriptor(*name);
    m_creatureNameFont = g_fonts.getFont(m_creatureNameFontName);
    m_animatedTextFont = g_fonts.getFont(m_animatedTextFontName);
    m_staticTextFont = g_fonts.getFont(m_staticTextFontName);
    m_widgetTextFont = g_fonts.getFont(m_widgetTextFontName);
    m_itemCountFont = g_fonts.getFont(m_itemCountFontName);
    // If the widget font was not found, the font manager keeps the default it had.
    if (m_widgetTextFont)
        g_fonts.setDefaultWidgetFont(m_widgetTextFont);
}

void GameConfig::terminate()
{
    // The object is global, so without this its shares in the fonts would last until static
    // destruction at program exit. The name getters fall back to the configured names from here
    // on.
    m_creatureNameFont = nullptr;
    m_animatedTextFont = nullptr;
    m_staticTextFont = nullptr;
    m_widgetTextFont = nullptr;
    m_itemCountFont = nullptr;
}

std::string GameConfig::getCreatureNameFontName() const { return nameOf(m_creatureNameFont, m_creatureNameFontName); }
std::string GameConfig::getAnimatedTextFontName() const { return nameOf(m_animatedTextFont, m_animatedTextFontName); }
std::string GameConfig::getStaticTextFontName() const { return nameOf(m_staticTextFont, m_staticTextFontName); }
std::string GameConfig::getWidgetTextFontName() const { return nameOf(m_widgetTextFont, m_widgetTextFontName); }
std::string GameConfig::getItemCountFontName() const { return nameOf(m_itemCountFont, m_itemCountFontName); }
