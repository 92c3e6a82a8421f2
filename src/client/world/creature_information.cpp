// What is drawn above a creature: name, bars, harmony, marks, typing icon,
// icons and its text; and the operations that set the mark images.
#include <algorithm>
#include <cmath>
#include <string>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/game/local_player.h"
#include "client/world/creature.h"
#include "client/world/draw_support.h"
#include "client/world/static_text.h"
#include "client/world/tile.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/graphical_application.h"
#include "framework/graphics/cached_text.h"
#include "framework/graphics/font_manager.h"
#include "framework/graphics/shader_manager.h"
#include "framework/graphics/texture_manager.h"
#include "framework/ui/ui_widget.h"

namespace {

// Draws what floats above a creature and loads the images for it. drawInformation checks that the
// creature is in view, then either hands over to a widget or has layoutInformation place the name
// and bars in an InformationLayout that the drawing steps share. The bar steps move barRect down
// as they add rows, so they must run before the marks and icons, which hang from the last row. The
// setters fill in the textures ahead of drawing, and updateShield makes the shield blink through
// timed events.
const Color Black(0, 0, 0);
const Color CoveredGrey(96, 96, 96);
const Color LightBlue(102, 204, 255);
const Color ManaBlue(0, 0, 255);
const Color ManaShieldPurple(128, 0, 128);
const Color HarmonyOrange(255, 152, 84);
const Color SerenePurple(212, 55, 255);
const Color InactiveGrey(64, 64, 64);

// With none of these flags set nothing at all is drawn, not even marks or icons, which have no
// flag of their own.
constexpr uint32_t InformationFlags = Tile::DRAW_BARS | Tile::DRAW_NAMES | Tile::DRAW_MANA | Tile::DRAW_HARMONY;

// Where the information sits, in pixels: the bars' anchor from the point the
// creature is drawn at, then each part from that anchor or from the bars.
constexpr Point AnchorOffset(16, -2);
constexpr int NameAboveAnchor = 12;
constexpr int NameToBarsGap = 2;
// Bars are 31 pixels wide and 4 high, their left edge half a bar left of the
// anchor; a fill leaves the 1-pixel black border.
constexpr float BarHalfWidth = 15.5f;
// Right and bottom are inclusive: 0 to 30 makes the 31 pixels of width, and 0 to 3 the 4 of
// height.
constexpr int BarRight = 30;
constexpr int BarBottom = 3;
constexpr int BarFillWidth = 29;
// Between the name and the bars once either is held at the map's edge.
constexpr float EdgeGap = 12.0f;
constexpr int TextBelowAnchor = 15;
// Five harmony pips, and the serenity box below their middle.
constexpr int HarmonyPips = 5;
// Each pip is 5 pixels wide with 1 pixel between: 5 * 5 + 4 = 29, exactly the space inside the
// border.
constexpr int HarmonyPipStep = 6;
constexpr int HarmonyPipRight = 4;
constexpr int SereneHalfWidth = 6;
// Mark columns from the bars' left edge, rows from their top.
constexpr float ShieldColumn = 15.5f;
constexpr float MarkColumn = 27.5f;
constexpr float TypeColumn = 39.5f;
constexpr int UpperMarkRow = 5;
constexpr int LowerMarkRow = 16;
constexpr int IconRowStep = 14;
constexpr int IconCountGap = 2;
constexpr float TypingIconGap = 2.0f;
constexpr int TypingIconAbove = 4;

// The local player's figures as the game state keeps them; zero until it
// offers them.
struct PlayerFigures
{
    double mana = 0;
    double maxMana = 0;
    double manaShield = 0;
    double maxManaShield = 0;
    int harmony = 0;
    bool serene = false;
};

// Each group of getters is tested by itself, so a player type that lacks one still yields the
// others. P has to stay a template parameter, or a missing getter would not compile.
template<typename P>
PlayerFigures figuresOf(const P& player)
{
    PlayerFigures f;
    if constexpr (requires { player.getMana(); player.getMaxMana(); }) {
        f.mana = static_cast<double>(player.getMana());
        f.maxMana = static_cast<double>(player.getMaxMana());
    }
    if constexpr (requires { player.getManaShield(); player.getMaxManaShield(); }) {
        f.manaShield = static_cast<double>(player.getManaShield());
        f.maxManaShield = static_cast<double>(player.getMaxManaShield());
    }
    if constexpr (requires { player.getHarmony(); })
        f.harmony = static_cast<int>(player.getHarmony());
    if constexpr (requires { player.isSerene(); })
        f.serene = player.isSerene();
    return f;
}

// A server value over its maximum stays inside its bar.
float ratioOf(double value, double maximum) { return maximum <= 0 ? 1.0f : static_cast<float>(std::clamp(value / maximum, 0.0, 1.0)); }

// Corners are inclusive, so a box of width w that starts at left ends at left + w - 1.
Rect coords(int left, int top, int right, int bottom)
{
    Rect r;
    r.setCoords(left, top, right, bottom);
    return r;
}

// A row of the bars below the previous one, sharing its border line.
Rect rowBelow(const Rect& previous)
{
    return coords(previous.left(), previous.bottom(), previous.right(), 2 * previous.bottom() - previous.top());
}

void fillRow(const Rect& row, float ratio, const Color& color)
{
    drawsupport::addFilledRect(row, Black);
    drawsupport::addFilledRect(coords(row.left() + 1, row.top() + 1, row.left() + static_cast<int>(ratio * BarFillWidth), row.bottom() - 1), color);
}

// The configured font once the fonts are loaded, the default before.
BitmapFontPtr configuredFont(const BitmapFontPtr& configured) { return configured ? configured : g_fonts.getDefaultFont(); }

// The path is kept beside the texture because the draw call in drawMarks is given both.
Creature::MarkTexture loadMark(const std::string& path)
{
    return {g_textures.getTexture(path), path};
}

} // namespace

// What the steps of drawInformation share: the anchor after the
// information scale, and the name and bar rectangles. barRect is the last
// row of bars drawn so far; the marks hang from it.
struct Creature::InformationLayout
{
    // The anchor is not held at the map's edge as the two rectangles are. The creature's text and
    // the column of the typing icon are placed from it.
    Point anchor;
    float scale = 1.0f;
    Color fillColor;
    // Borrowed from the creature's name cache, which owns it; the layout must not outlive the
    // creature.
    CachedText* name = nullptr;
    Size nameSize;
    Rect nameRect;
    Rect barRect;
};

// Defined here, where CachedText is a complete type: the unique_ptr to the count text cannot be
// destroyed without it.
Creature::IconsData::IconsData() = default;
Creature::IconsData::~IconsData() = default;

// Font and alignment are set once, when the cache is made, while the text is set at each call so
// that a changed name shows in the next frame. The reference stays owned by the creature.
CachedText& Creature::nameCache()
{
    if (!m_nameCache) {
        m_nameCache = std::make_unique<CachedText>();
        m_nameCache->setFont(configuredFont(g_gameConfig.getCreatureNameFont()));
        m_nameCache->setAlign(20);
    }
    m_nameCache->setText(m_name);
    return *m_nameCache;
}

bool Creature::isInformationInView(const MapPosInfo& mapInfo, const Point& dest, uint32_t drawFlags) const
{
    if (m_type == TypeWithoutInformation || m_healthPercent == 0 || !canBeSeen() || (drawFlags & InformationFlags) == 0)
        return false;
    // Creatures on floors other than the camera's get no name or bars, even where their bodies can
    // be seen.
    if (m_position.z != mapInfo.camera.z)
        return false;
    // Shown with the body: while its centre is on the shown part of the
    // view. A square test would drop the name the moment a creature steps
    // out past the edge, its body still sliding there, and show it alone
    // the moment one steps in.
    const float s = mapInfo.scaleFactor;
    const float half = static_cast<float>(g_gameConfig.getSpriteSize()) / 2.0f;
    // At a scale of 2, with 32-pixel sprites, dest.x at 100 and a walk offset of 8, the centre is
    // at 100 + (8 + 16) * 2 = 148.
    const Point centre(dest.x + static_cast<int>((static_cast<float>(m_walkOffset.x) + half) * s),
                       dest.y + static_cast<int>((static_cast<float>(m_walkOffset.y) + half) * s));
    return mapInfo.srcRect.contains(centre);
}

// The point above the creature the name and bars are placed from: its offset
// is scaled with the map, then the point is stretched with the view.
Point Creature::informationAnchor(const MapPosInfo& mapInfo, const Point& dest) const
{
    // A displacement of 8 on both axes turns the offset of 16, -2 into 8, -10. With the signed
    // displacement feature the plain offset is used instead.
    Point offset(AnchorOffset.x - getDisplacementX(), AnchorOffset.y - getDisplacementY());
    if (g_game.getFeature(Ksc::GameSignedDisplacement))
        offset = AnchorOffset;
    // Elevation and jump are taken off both axes, so the name rises up and left together with the
    // body.
    const int elevation = getDrawElevation();
    const int jumpX = static_cast<int>(std::round(m_jumpOffset.x));
    const int jumpY = static_cast<int>(std::round(m_jumpOffset.y));
    const float mapScale = mapInfo.scaleFactor;
    const int scaledX = static_cast<int>(static_cast<float>(m_walkOffset.x - elevation + offset.x - jumpX) * mapScale);
    const int scaledY = static_cast<int>(static_cast<float>(m_walkOffset.y - elevation + offset.y - jumpY) * mapScale);
    // srcOrigin turns the map point into one within the view, which is then stretched and moved to
    // the view's place on screen: 300 + 16 - 100 = 216, stretched by 1.5, lies 324 pixels right of
    // the left edge.
    const int x = mapInfo.rect.left() + static_cast<int>(static_cast<float>(scaledX + dest.x - mapInfo.srcOrigin.x) * mapInfo.horizontalStretchFactor);
    const int y = mapInfo.rect.top() + static_cast<int>(static_cast<float>(scaledY + dest.y - mapInfo.srcOrigin.y) * mapInfo.verticalStretchFactor);
    return {x, y};
}

Color Creature::informationColor() const
{
    // The order decides: a covered creature is grey even if it is an NPC at full health, which
    // would otherwise be light blue.
    if (m_covered)
        return CoveredGrey;
    if (g_game.getFeature(Ksc::GameBlueNpcInformation) && isNpc() && m_healthPercent == 100)
        return LightBlue;
    return m_informationColor;
}

Creature::InformationLayout Creature::layoutInformation(const MapPosInfo& mapInfo, const Point& dest)
{
    InformationLayout layout;
    Point anchor = informationAnchor(mapInfo, dest);
    layout.fillColor = informationColor();
    layout.name = &nameCache();
    const Size nameSize = layout.name->getTextSize();
    layout.nameSize = nameSize;
    int nameAbove = NameAboveAnchor;
    int barsAbove = 0;
    // With this setting the creature's exact size lifts the name, and the bars start where the
    // name ends. Without it the name starts 12 pixels above the anchor and the bars at the anchor
    // itself.
    if (g_gameConfig.isAdjustCreatureInformationBasedCropSize()) {
        nameAbove = getExactSize();
        barsAbove = nameAbove - nameSize.height();
    }

    // The information scale is applied when drawing; the anchor is moved so
    // that it lands where it was.
    layout.scale = g_app.getCreatureInformationScale();
    if (layout.scale != 1.0f) {
        // This amounts to dividing by the scale: at scale 2 an anchor at 300 becomes 150, which
        // drawing doubles back to 300.
        const float shrink = 1.0f - 1.0f / layout.scale;
        anchor.x = static_cast<int>(static_cast<float>(anchor.x) - static_cast<float>(anchor.x) * shrink);
        anchor.y = static_cast<int>(static_cast<float>(anchor.y) - static_cast<float>(anchor.y) * shrink);
    }
    layout.anchor = anchor;

    const int nameLeft = static_cast<int>(static_cast<float>(anchor.x) - static_cast<float>(nameSize.width()) / 2.0f);
    const int nameTop = anchor.y - nameAbove;
    Rect nameRect = coords(nameLeft, nameTop, nameLeft + nameSize.width() - 1, nameTop + nameSize.height() - 1);
    const int barLeft = static_cast<int>(static_cast<float>(anchor.x) - BarHalfWidth);
    const int barTop = anchor.y - barsAbove;
    Rect barRect = coords(barLeft, barTop, barLeft + BarRight, barTop + BarBottom);
    // A tall name would run into the bars: 14 pixels high and starting 12 above the anchor, it
    // ends 1 below it, so the bars move from the anchor to 3 below.
    if (barRect.top() - nameRect.bottom() < NameToBarsGap)
        barRect = coords(barRect.left(), nameRect.bottom() + NameToBarsGap, barRect.right(), nameRect.bottom() + NameToBarsGap + BarBottom);
    // At any other scale the rectangles are in units from before the scaling and cannot be
    // compared with the map's rectangle on screen.
    if (layout.scale == 1.0f) {
        nameRect.bind(mapInfo.rect);
        barRect.bind(mapInfo.rect);
    }

    // Held at the map's top or bottom edge, the name and bars keep apart.
    auto gap = static_cast<uint8_t>(static_cast<int>(EdgeGap * mapInfo.scaleFactor));
    // At a map scale of 1 the gap is 12, and 24 for the local player.
    if (isLocalPlayer())
        gap = static_cast<uint8_t>(static_cast<int>(2.0f * mapInfo.scaleFactor * gap));
    // Binding can push both rectangles onto the same edge. At the top the name stays and the bars
    // move below it; at the bottom the bars stay and the name moves above them.
    if (mapInfo.rect.top() == nameRect.top())
        barRect = coords(barRect.left(), nameRect.top() + gap, barRect.right(), nameRect.top() + gap + barRect.height() - 1);
    if (mapInfo.rect.bottom() == barRect.bottom())
        nameRect = coords(nameRect.left(), barRect.top() - gap, nameRect.right(), barRect.top() - gap + nameRect.height() - 1);
    layout.nameRect = nameRect;
    layout.barRect = barRect;
    return layout;
}

// Health, and for the local player the mana shield of the vocations that
// have one, then mana, each row below the last.
void Creature::drawInformationBars(InformationLayout& layout, uint32_t drawFlags) const
{
    // When the bars are left out, barRect stays where the layout put it, and the harmony row and
    // marks are still placed from there.
    if ((drawFlags & Tile::DRAW_BARS) == 0 || (isNpc() && g_game.getClientVersion() >= Ksc::Version1100))
        return;
    const float health = std::clamp(static_cast<float>(m_healthPercent) / 100.0f, 0.0f, 1.0f);
    fillRow(layout.barRect, health, layout.fillColor);
    if ((drawFlags & Tile::DRAW_MANA) == 0 || !isLocalPlayer())
        return;
    // The cast holds because the check above has let only the local player through.
    const PlayerFigures figures = figuresOf(static_cast<const LocalPlayer&>(*this));
    const uint8_t vocation = m_vocation;
    // A maximum of 0 has to be caught here, since ratioOf answers 1 for it and the shield would
    // look full.
    if ((vocation == 3 || vocation == 4 || vocation == 13 || vocation == 14) && figures.maxManaShield != 0) {
        layout.barRect = rowBelow(layout.barRect);
        fillRow(layout.barRect, ratioOf(figures.manaShield, figures.maxManaShield), ManaShieldPurple);
    }
    layout.barRect = rowBelow(layout.barRect);
    // While the player offers no mana figures the maximum is 0, and the bar is drawn full.
    fillRow(layout.barRect, ratioOf(figures.mana, figures.maxMana), ManaBlue);
}

void Creature::drawHarmonyBar(InformationLayout& layout, uint32_t drawFlags) const
{
    if ((drawFlags & Tile::DRAW_HARMONY) == 0 || !isLocalPlayer() || !g_game.getFeature(Ksc::GameHarmony) || (m_vocation != 5 && m_vocation != 15))
        return;
    const PlayerFigures figures = figuresOf(static_cast<const LocalPlayer&>(*this));
    // Kept apart from barRect, since the serenity box still has to be measured from this row.
    const Rect row = rowBelow(layout.barRect);
    drawsupport::addFilledRect(row, Black);
    for (int i = 0; i < HarmonyPips; ++i) {
        const int pipLeft = row.left() + 1 + HarmonyPipStep * i;
        // With a harmony of 3 the pips 0 to 2 are orange and the last two grey.
        drawsupport::addFilledRect(coords(pipLeft, row.top() + 1, pipLeft + HarmonyPipRight, row.bottom() - 1), i < figures.harmony ? HarmonyOrange : InactiveGrey);
    }
    const int middle = (row.left() + row.right()) / 2;
    // One less than the row's height, because the box shares the row's bottom line: a row from 13
    // to 16 gives a box from 16 to 19.
    const int rowHeight = row.bottom() - row.top();
    drawsupport::addFilledRect(coords(middle - SereneHalfWidth, row.bottom(), middle + SereneHalfWidth, row.bottom() + rowHeight), Black);
    drawsupport::addFilledRect(coords(middle - SereneHalfWidth + 1, row.bottom() + 1, middle + SereneHalfWidth - 1, row.bottom() + rowHeight - 1),
                               figures.serene ? SerenePurple : InactiveGrey);
    // Takes the box's height but the bars' full width, so the marks keep their columns and hang
    // from the box's top.
    layout.barRect = coords(row.left(), row.bottom(), row.right(), row.bottom() + rowHeight);
}

void Creature::drawNameAndText(const InformationLayout& layout, uint32_t drawFlags)
{
    // The flag covers the creature's text as well as its name.
    if ((drawFlags & Tile::DRAW_NAMES) == 0)
        return;
    const PainterShaderProgramPtr shader = m_nameShader.empty() ? nullptr : g_shaders.getShader(m_nameShader);
    if (shader)
        drawsupport::setShader(shader.get());
    drawsupport::drawText(*layout.name, layout.nameRect, layout.fillColor);
    // Cleared at once, or the text and marks drawn next would get the name's shader too.
    if (shader)
        drawsupport::setShader(nullptr);
    if (!m_text)
        return;
    const Size size = m_text->getTextSize();
    const int left = static_cast<int>(static_cast<float>(layout.anchor.x) - static_cast<float>(size.width()) / 2.0f);
    const int top = layout.anchor.y + TextBelowAnchor;
    const Rect box = coords(left, top, left + size.width() - 1, top + size.height() - 1);
    m_text->drawText(Point((box.left() + box.right()) / 2, (box.top() + box.bottom()) / 2), box);
}

void Creature::drawMarks(const InformationLayout& layout) const
{
    const int barsLeft = layout.barRect.left();
    const int barsTop = layout.barRect.top();
    // A mark whose texture is not loaded is passed over, so the values checked below may be set
    // before their images.
    const auto mark = [](const MarkTexture& texture, float x, int y) {
        if (texture)
            drawsupport::addTexturedPos(texture.texture, static_cast<int>(x), y, Color::white, texture.path);
    };
    const float column = static_cast<float>(barsLeft);
    if (m_skull != 0)
        mark(m_skullTexture, column + MarkColumn, barsTop + UpperMarkRow);
    if (m_shield != 0 && m_showShieldTexture)
        mark(m_shieldTexture, column + ShieldColumn, barsTop + UpperMarkRow);
    if (m_emblem != 0)
        mark(m_emblemTexture, column + MarkColumn, barsTop + LowerMarkRow);
    if (m_type != TypeUnknown)
        mark(m_typeTexture, column + TypeColumn, barsTop + LowerMarkRow);
    // Shares its place with the skull; when both are set the icon is drawn later, over the skull.
    if (m_icon != 0)
        mark(m_iconTexture, column + MarkColumn, barsTop + UpperMarkRow);
    if (g_gameConfig.isDrawTyping() && m_typing) {
        // Measured from the anchor, so the icon keeps its column when the name has been pushed
        // sideways at the map's edge; its height does follow the name.
        const float nameRight = static_cast<float>(layout.anchor.x) + static_cast<float>(layout.nameSize.width()) / 2.0f;
        mark(m_typingIconTexture, nameRight + TypingIconGap, layout.nameRect.top() - TypingIconAbove);
    }
}

// The icons of newer clients in a column below the marks, each with its count.
void Creature::drawIcons(const InformationLayout& layout) const
{
    if (g_game.getClientVersion() < Ksc::Version1281 || !m_iconsData)
        return;
    const int left = static_cast<int>(static_cast<float>(layout.barRect.left()) + MarkColumn);
    int row = 0;
    // Icons without an image take up no row, as the row is counted on only after one has been
    // drawn. The first is 5 pixels below the top of the bars, the second 19.
    for (const IconTexture& icon : m_iconsData->textures) {
        if (!icon.image)
            continue;
        const int top = layout.barRect.top() + UpperMarkRow + IconRowStep * row;
        const Rect to = coords(left, top, left + (icon.clip.right() - icon.clip.left()), top + (icon.clip.bottom() - icon.clip.top()));
        drawsupport::addTexturedRect(to, icon.image, icon.clip, Color::white, icon.texture);
        if (icon.count != 0 && m_iconsData->countText) {
            // A single cached text serves all the icons, so its size must be read after the new
            // number is set.
            CachedText& count = *m_iconsData->countText;
            count.setText(std::to_string(icon.count));
            const Size textSize = count.getTextSize();
            const int textTop = to.top() + ((to.height() + 1) - textSize.height()) / 2;
            drawsupport::drawText(count, Rect(to.right() + IconCountGap, textTop, textSize.width(), textSize.height()), Color::white);
        }
        ++row;
    }
}

void Creature::drawInformation(const MapPosInfo& mapInfo, const Point& dest, uint32_t drawFlags)
{
    if (!isInformationInView(mapInfo, dest, drawFlags))
        return;
    // The widget replaces the built-in drawing altogether: with the setting on and no widget
    // present, nothing is shown.
    if (g_gameConfig.isDrawingInformationByWidget()) {
        if (m_widgetInformation) {
            // The pool in use is remembered so that the map's drawing goes on where it was.
            const DrawPoolType previous = drawsupport::currentPoolType();
            drawsupport::selectPool(DrawPoolType::FOREGROUND);
            m_widgetInformation->draw(mapInfo.rect, DrawPoolType::FOREGROUND);
            drawsupport::selectPool(previous);
        }
        return;
    }

    InformationLayout layout = layoutInformation(mapInfo, dest);
    const DrawPoolType previousPool = drawsupport::currentPoolType();
    drawsupport::selectPool(DrawPoolType::CREATURE_INFORMATION);
    // Read after the pool is selected and put back before it is left, so that saving and restoring
    // happen in the same pool.
    const float previousScale = drawsupport::currentScaleFactor();
    if (layout.scale != 1.0f)
        drawsupport::setScaleFactor(layout.scale);

    drawInformationBars(layout, drawFlags);
    drawHarmonyBar(layout, drawFlags);
    // Name, marks and icons go into the second order and the bars into the first, which is
    // selected again before leaving.
    drawsupport::setDrawOrder(SECOND);
    drawNameAndText(layout, drawFlags);
    drawMarks(layout);
    drawIcons(layout);
    drawsupport::setDrawOrder(FIRST);

    if (layout.scale != 1.0f)
        drawsupport::setScaleFactor(previousScale);
    // LAST is not handed back to selectPool; the map's pool is selected in its place.
    drawsupport::selectPool(previousPool == DrawPoolType::LAST ? DrawPoolType::MAP : previousPool);
}

// Loading the image does not by itself make a mark visible: drawMarks also wants the matching
// value, such as m_skull, to be set.
void Creature::setSkullTexture(const std::string& path) { m_skullTexture = loadMark(path); }
void Creature::setEmblemTexture(const std::string& path) { m_emblemTexture = loadMark(path); }
void Creature::setTypeTexture(const std::string& path) { m_typeTexture = loadMark(path); }
void Creature::setIconTexture(const std::string& path) { m_iconTexture = loadMark(path); }
void Creature::setTypingIconTexture(const std::string& path) { m_typingIconTexture = loadMark(path); }

void Creature::setShieldTexture(const std::string& path, bool blink)
{
    m_shieldTexture = loadMark(path);
    m_showShieldTexture = true;
    // Tests the old value, which is why m_shieldBlink is written last. A repeated call while the
    // shield blinks changes the image without starting a second chain of events.
    if (blink && !m_shieldBlink) {
        const auto self = static_self_cast<Creature>();
        g_dispatcher.scheduleEvent([self] { self->updateShield(); }, g_gameConfig.getShieldBlinkTicks());
    }
    m_shieldBlink = blink;
}

// Each run flips the shield's visibility and books the next one only while a shield is set and
// still blinking. Once blinking is off the shield is left visible and the chain ends.
void Creature::updateShield()
{
    m_showShieldTexture = !m_showShieldTexture;
    if (m_shield != 0) {
        if (m_shieldBlink) {
            const auto self = static_self_cast<Creature>();
            g_dispatcher.scheduleEvent([self] { self->updateShield(); }, g_gameConfig.getShieldBlinkTicks());
        } else {
            m_showShieldTexture = true;
        }
    } else if (!m_shieldBlink) {
        m_showShieldTexture = true;
    }
}

// Each call adds one more icon below the earlier ones; nothing is replaced, so the same path given
// twice is drawn twice.
void Creature::setIconsTexture(const std::string& path, const Rect& clip, uint16_t count)
{
    if (!m_iconsData)
        m_iconsData = std::make_unique<IconsData>();
    // The count text is made once and shared by all the icons, with the font that was configured
    // at that moment.
    if (!m_iconsData->countText) {
        m_iconsData->countText = std::make_unique<CachedText>();
        m_iconsData->countText->setFont(configuredFont(g_gameConfig.getStaticTextFont()));
        m_iconsData->countText->setAlign(48);
    }
    IconTexture icon;
    icon.texture = path;
    icon.image = g_textures.getTexture(path);
    icon.clip = clip;
    icon.count = count;
    m_iconsData->textures.push_back(std::move(icon));
}
