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
#include "framework/core/event_dispatcher.h"
#include "framework/core/graphical_application.h"
#include "framework/graphics/cached_text.h"
#include "framework/graphics/font_manager.h"
#include "framework/graphics/shader_manager.h"
#include "framework/graphics/texture_manager.h"
#include "framework/ui/ui_widget.h"

namespace {

const Color Black(0, 0, 0);
const Color CoveredGrey(96, 96, 96);
const Color LightBlue(102, 204, 255);
const Color ManaBlue(0, 0, 255);
const Color ManaShieldPurple(128, 0, 128);
const Color HarmonyOrange(255, 152, 84);
const Color SerenePurple(212, 55, 255);
const Color InactiveGrey(64, 64, 64);

constexpr uint32_t InformationFlags = 4 | 8 | 16 | 32;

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
    drawsupport::addFilledRect(coords(row.left() + 1, row.top() + 1, row.left() + static_cast<int>(ratio * 29), row.bottom() - 1), color);
}

// The configured font once the fonts are loaded, the default before.
BitmapFontPtr configuredFont(const BitmapFontPtr& configured) { return configured ? configured : g_fonts.getDefaultFont(); }

Creature::MarkTexture loadMark(const std::string& path)
{
    return {g_textures.getTexture(path), path};
}

} // namespace

Creature::IconsData::IconsData() = default;
Creature::IconsData::~IconsData() = default;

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

void Creature::drawInformation(const MapPosInfo& mapInfo, const Point& dest, uint32_t drawFlags)
{
    if (m_type == TypeWithoutInformation || m_healthPercent == 0 || !canBeSeen() || (drawFlags & InformationFlags) == 0)
        return;
    const Position& camera = mapInfo.camera;
    const AwareRange& range = mapInfo.awareRange;
    if (m_position.z != camera.z || m_position.x < camera.x - (range.left - 1) || m_position.x > camera.x + (range.right - 2)
        || m_position.y < camera.y - (range.top - 1) || m_position.y > camera.y + (range.bottom - 2))
        return;

    if (g_gameConfig.isDrawingInformationByWidget()) {
        if (m_widgetInformation) {
            const DrawPoolType previous = drawsupport::currentPoolType();
            drawsupport::selectPool(DrawPoolType::FOREGROUND);
            m_widgetInformation->draw(mapInfo.rect, DrawPoolType::FOREGROUND);
            drawsupport::selectPool(previous);
        }
        return;
    }

    int bx = 16 - getDisplacementX();
    int by = -2 - getDisplacementY();
    if (g_game.getFeature(Ksc::GameSignedDisplacement)) {
        bx = 16;
        by = -2;
    }
    const int e = getDrawElevation();
    const int jx = static_cast<int>(std::round(m_jumpOffset.x));
    const int jy = static_cast<int>(std::round(m_jumpOffset.y));
    const float s = mapInfo.scaleFactor;
    int x = mapInfo.rect.left()
            + static_cast<int>(static_cast<float>(static_cast<int>(static_cast<float>(m_walkOffset.x - e + bx - jx) * s) + dest.x - mapInfo.srcOrigin.x)
                               * mapInfo.horizontalStretchFactor);
    int y = mapInfo.rect.top()
            + static_cast<int>(static_cast<float>(static_cast<int>(static_cast<float>(m_walkOffset.y - e + by - jy) * s) + dest.y - mapInfo.srcOrigin.y)
                               * mapInfo.verticalStretchFactor);

    Color fillColor = m_informationColor;
    if (m_covered)
        fillColor = CoveredGrey;
    else if (g_game.getFeature(Ksc::GameBlueNpcInformation) && isNpc() && m_healthPercent == 100)
        fillColor = LightBlue;

    CachedText& name = nameCache();
    const Size nameSize = name.getTextSize();
    int k = 12;
    int c = 0;
    if (g_gameConfig.isAdjustCreatureInformationBasedCropSize()) {
        k = getExactSize();
        c = k - nameSize.height();
    }

    const float f = g_app.getCreatureInformationScale();
    if (f != 1.0f) {
        x = static_cast<int>(static_cast<float>(x) - static_cast<float>(x) * (1.0f - 1.0f / f));
        y = static_cast<int>(static_cast<float>(y) - static_cast<float>(y) * (1.0f - 1.0f / f));
    }

    const int nameLeft = static_cast<int>(static_cast<float>(x) - static_cast<float>(nameSize.width()) / 2.0f);
    Rect nameRect = coords(nameLeft, y - k, nameLeft + nameSize.width() - 1, y - k + nameSize.height() - 1);
    const int barLeft = static_cast<int>(static_cast<float>(x) - 15.5f);
    Rect barRect = coords(barLeft, y - c, barLeft + 30, y - c + 3);
    if (barRect.top() - nameRect.bottom() < 2)
        barRect = coords(barRect.left(), nameRect.bottom() + 2, barRect.right(), nameRect.bottom() + 5);

    if (f == 1.0f) {
        nameRect.bind(mapInfo.rect);
        barRect.bind(mapInfo.rect);
    }

    auto gap = static_cast<uint8_t>(static_cast<int>(12.0f * s));
    if (isLocalPlayer())
        gap = static_cast<uint8_t>(static_cast<int>(2.0f * s * gap));
    if (mapInfo.rect.top() == nameRect.top())
        barRect = coords(barRect.left(), nameRect.top() + gap, barRect.right(), nameRect.top() + gap + barRect.height() - 1);
    if (mapInfo.rect.bottom() == barRect.bottom())
        nameRect = coords(nameRect.left(), barRect.top() - gap, nameRect.right(), barRect.top() - gap + nameRect.height() - 1);

    const float health = std::clamp(static_cast<float>(m_healthPercent) / 100.0f, 0.0f, 1.0f);
    const Rect healthFill = coords(barRect.left() + 1, barRect.top() + 1, barRect.left() + static_cast<int>(health * 29), barRect.bottom() - 1);

    const DrawPoolType previousPool = drawsupport::currentPoolType();
    drawsupport::selectPool(DrawPoolType::CREATURE_INFORMATION);
    const float previousScale = drawsupport::currentScaleFactor();
    if (f != 1.0f)
        drawsupport::setScaleFactor(f);

    const PlayerFigures figures = isLocalPlayer() ? figuresOf(static_cast<const LocalPlayer&>(*this)) : PlayerFigures{};
    if ((drawFlags & 4) && (!isNpc() || g_game.getClientVersion() < Ksc::Version1100)) {
        drawsupport::addFilledRect(barRect, Black);
        drawsupport::addFilledRect(healthFill, fillColor);
        if ((drawFlags & 16) && isLocalPlayer()) {
            const uint8_t vocation = m_vocation;
            if ((vocation == 3 || vocation == 4 || vocation == 13 || vocation == 14) && figures.maxManaShield != 0) {
                barRect = rowBelow(barRect);
                fillRow(barRect, ratioOf(figures.manaShield, figures.maxManaShield), ManaShieldPurple);
            }
            barRect = rowBelow(barRect);
            fillRow(barRect, ratioOf(figures.mana, figures.maxMana), ManaBlue);
        }
    }

    if ((drawFlags & 32) && isLocalPlayer() && g_game.getFeature(Ksc::GameHarmony) && (m_vocation == 5 || m_vocation == 15)) {
        const Rect row = rowBelow(barRect);
        drawsupport::addFilledRect(row, Black);
        for (int i = 0; i < 5; ++i)
            drawsupport::addFilledRect(coords(row.left() + 1 + 6 * i, row.top() + 1, row.left() + 5 + 6 * i, row.bottom() - 1),
                                       i < figures.harmony ? HarmonyOrange : InactiveGrey);
        const int mid = (row.left() + row.right()) / 2;
        const int h = row.bottom() - row.top();
        drawsupport::addFilledRect(coords(mid - 6, row.bottom(), mid + 6, row.bottom() + h), Black);
        drawsupport::addFilledRect(coords(mid - 5, row.bottom() + 1, mid + 5, row.bottom() + h - 1), figures.serene ? SerenePurple : InactiveGrey);
        barRect = coords(row.left(), row.bottom(), row.right(), row.bottom() + h);
    }

    drawsupport::setDrawOrder(SECOND);

    if (drawFlags & 8) {
        const PainterShaderProgramPtr shader = m_nameShader.empty() ? nullptr : g_shaders.getShader(m_nameShader);
        if (shader)
            drawsupport::setShader(shader.get());
        drawsupport::drawText(name, nameRect, fillColor);
        if (shader)
            drawsupport::setShader(nullptr);
        if (m_text) {
            const Size size = m_text->getTextSize();
            const int left = static_cast<int>(static_cast<float>(x) - static_cast<float>(size.width()) / 2.0f);
            const Rect box = coords(left, y + 15, left + size.width() - 1, y + 15 + size.height() - 1);
            m_text->drawText(Point((box.left() + box.right()) / 2, (box.top() + box.bottom()) / 2), box);
        }
    }

    const int L = barRect.left();
    const int T = barRect.top();
    const auto mark = [](const MarkTexture& texture, float px, int py) {
        if (texture)
            drawsupport::addTexturedPos(texture.texture, static_cast<int>(px), py, Color::white, texture.path);
    };
    if (m_skull != 0)
        mark(m_skullTexture, static_cast<float>(L) + 27.5f, T + 5);
    if (m_shield != 0 && m_showShieldTexture)
        mark(m_shieldTexture, static_cast<float>(L) + 15.5f, T + 5);
    if (m_emblem != 0)
        mark(m_emblemTexture, static_cast<float>(L) + 27.5f, T + 16);
    if (m_type != TypeUnknown)
        mark(m_typeTexture, static_cast<float>(L) + 39.5f, T + 16);
    if (m_icon != 0)
        mark(m_iconTexture, static_cast<float>(L) + 27.5f, T + 5);
    if (g_gameConfig.isDrawTyping() && m_typing)
        mark(m_typingIconTexture, static_cast<float>(x) + static_cast<float>(nameSize.width()) / 2.0f + 2.0f, nameRect.top() - 4);

    if (g_game.getClientVersion() >= Ksc::Version1281 && m_iconsData) {
        int n = 0;
        for (const IconTexture& icon : m_iconsData->textures) {
            if (!icon.image)
                continue;
            const int left = static_cast<int>(static_cast<float>(L) + 27.5f);
            const int top = T + 5 + 14 * n;
            const Rect to = coords(left, top, left + (icon.clip.right() - icon.clip.left()), top + (icon.clip.bottom() - icon.clip.top()));
            drawsupport::addTexturedRect(to, icon.image, icon.clip, Color::white, icon.texture);
            if (icon.count != 0 && m_iconsData->countText) {
                CachedText& count = *m_iconsData->countText;
                count.setText(std::to_string(icon.count));
                const Size textSize = count.getTextSize();
                const int textTop = to.top() + ((to.height() + 1) - textSize.height()) / 2;
                drawsupport::drawText(count, Rect(to.right() + 2, textTop, textSize.width(), textSize.height()), Color::white);
            }
            ++n;
        }
    }

    drawsupport::setDrawOrder(FIRST);
    if (f != 1.0f)
        drawsupport::setScaleFactor(previousScale);
    drawsupport::selectPool(previousPool == DrawPoolType::LAST ? DrawPoolType::MAP : previousPool);
}

void Creature::setSkullTexture(const std::string& path) { m_skullTexture = loadMark(path); }
void Creature::setEmblemTexture(const std::string& path) { m_emblemTexture = loadMark(path); }
void Creature::setTypeTexture(const std::string& path) { m_typeTexture = loadMark(path); }
void Creature::setIconTexture(const std::string& path) { m_iconTexture = loadMark(path); }
void Creature::setTypingIconTexture(const std::string& path) { m_typingIconTexture = loadMark(path); }

void Creature::setShieldTexture(const std::string& path, bool blink)
{
    m_shieldTexture = loadMark(path);
    m_showShieldTexture = true;
    if (blink && !m_shieldBlink) {
        const auto self = static_self_cast<Creature>();
        g_dispatcher.scheduleEvent([self] { self->updateShield(); }, g_gameConfig.getShieldBlinkTicks());
    }
    m_shieldBlink = blink;
}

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

void Creature::setIconsTexture(const std::string& path, const Rect& clip, uint16_t count)
{
    if (!m_iconsData)
        m_iconsData = std::make_unique<IconsData>();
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
