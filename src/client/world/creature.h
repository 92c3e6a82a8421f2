#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "client/things/light.h"
#include "client/world/aware_range.h"
#include "client/world/bounce.h"
#include "client/world/outfit.h"
#include "client/world/thing.h"
#include "framework/core/event.h"
#include "framework/core/scheduled_event.h"
#include "framework/core/timer.h"
#include "framework/stdext/rect.h"

class CachedText;
class Paperdoll;
class Texture;
using PaperdollPtr = std::shared_ptr<Paperdoll>;

// The squares a map view shows around its camera, each way: AwareRange.

// What a map view tells the things it draws of its geometry: where its
// picture lands on screen, the part of its virtual picture shown, its
// stretch and zoom, and the squares it covers around its camera.
struct MapPosInfo
{
    Rect rect;
    // The part of the view's framebuffer shown, in its pixels; srcOrigin is
    // its top-left.
    Rect srcRect;
    Point srcOrigin;
    float horizontalStretchFactor = 1.0f;
    float verticalStretchFactor = 1.0f;
    float scaleFactor = 1.0f;
    Position camera;
    AwareRange awareRange;
};

// A living being on the map: another player, a monster, an NPC or the local
// player. The protocol sets its values, each setter firing its Lua event only
// on a change; the map places it on tiles; its steps, jumps and walk frames
// are timed here. Logic thread; every event it schedules holds it.
class Creature : public Thing
{
public:
    // The icons as the server sends them: icon, category, count.
    using Icon = std::tuple<uint8_t, uint8_t, uint16_t>;

    struct IconTexture
    {
        std::string texture;
        std::shared_ptr<Texture> image;
        Rect clip;
        uint16_t count = 0;
    };
    struct IconsData
    {
        IconsData();
        ~IconsData();
        std::vector<IconTexture> textures;
        std::vector<Icon> icons;
        std::unique_ptr<CachedText> countText;
    };
    // A mark image above the creature and the path it came from.
    struct MarkTexture
    {
        std::shared_ptr<Texture> texture;
        std::string path;
        explicit operator bool() const { return texture != nullptr; }
    };

    Creature();
    ~Creature() override;

    // Protocol setters; an unchanged value fires nothing.
    void setHealthPercent(uint8_t healthPercent);
    void setManaPercent(uint8_t manaPercent) { m_manaPercent = manaPercent; }
    void setSpeed(uint16_t speed);
    void setBaseSpeed(uint16_t baseSpeed);
    void setType(uint8_t type);
    void setIcon(uint8_t icon);
    void setSkull(uint8_t skull);
    void setShield(uint8_t shield);
    void setEmblem(uint8_t emblem);
    void setName(const std::string& name);
    void setOutfit(const Outfit& outfit, bool fireEvent = true);
    void setIcons(const std::vector<Icon>& icons);
    void setCovered(bool covered);
    void turnTo(Ksc::Direction direction);
    void setDirection(Ksc::Direction direction);
    void setMasterId(uint32_t id) { m_masterId = id; }
    void setPassable(bool passable) { m_passable = passable; }
    void allowAppearWalk() { m_allowAppearWalk = true; }
    void setCameraFollowing(bool following) { m_cameraFollowing = following; }
    void setVocation(uint8_t vocation) { m_vocation = vocation; }
    void setLight(const Light& light) { m_light = light; }

    void setId(uint32_t id) override { m_creatureId = id; }
    uint32_t getId() const override { return m_creatureId; }
    // How far a creature's id lies from the start of the object: a query
    // over many creatures asks for that cache line along with the first.
    static size_t idOffset();
    bool isCreature() const override { return true; }
    Point getDisplacement() const override;
    int getDisplacementX() const override;
    int getDisplacementY() const override;
    int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0, int animationPhase = 0) override;
    Light getLight() const override;
    bool hasLight() const override;
    void onPositionChange(const Position& newPos, const Position& oldPos) override;
    void onAppear() override;
    void onDisappear() override;
    ThingType* getThingType() const override;
    ThingType* getMountThingType() const;
    void onEffectAttaching(const AttachedEffectPtr& effect) override;
    void onEffectAttached(const AttachedEffectPtr& effect) override;
    void onEffectDetaching(const AttachedEffectPtr& effect) override;

    // Drawing, on the map (the tile's point) and in widgets.
    void draw(const Point& dest, bool drawThings = true, LightView* lightView = nullptr) override;
    void drawLight(const Point& dest, LightView* lightView) override;
    // tinted: the mark or highlight pass, drawn in one colour.
    void drawLayered(const Point& dest, const Color& color, bool tinted);
    void drawOutfitLayers(const Point& dest, int phase, const Color& color, bool tinted, bool frameBuffer);
    // The frame of the outfit, or of the mount.
    int getCurrentAnimationPhase(bool mount = false) const;
    void drawOutfit(const Rect& destRect, int resize, bool center, const Color& color = Color::white);
    // The name, bars and marks above the creature, into the information
    // pool; dest is the tile's point in the view's virtual pixels.
    void drawInformation(const MapPosInfo& mapInfo, const Point& dest, uint32_t drawFlags);
    void addTimedSquare(uint8_t color);
    void setMountShader(const std::string& name);
    uint8_t getMountShaderId() const { return m_mountShaderId; }

    void setSkullTexture(const std::string& path);
    void setShieldTexture(const std::string& path, bool blink);
    void setEmblemTexture(const std::string& path);
    void setTypeTexture(const std::string& path);
    void setIconTexture(const std::string& path);
    void setTypingIconTexture(const std::string& path);
    void setIconsTexture(const std::string& path, const Rect& clip, uint16_t count);
    void updateShield();
    bool isShowingShieldTexture() const { return m_showShieldTexture; }
    bool isShieldBlinking() const { return m_shieldBlink; }

    // Paperdolls, kept in ascending priority, equal ones in attach order.
    void attachPaperdoll(const PaperdollPtr& paperdoll);
    bool detachPaperdollById(uint16_t id);
    bool detachPaperdollsByPriority(uint8_t priority);
    PaperdollPtr getPaperdollById(uint16_t id) const;
    const std::vector<PaperdollPtr>& getPaperdolls() const { return m_paperdolls; }
    void clearPaperdolls();
    bool hasPaperdoll(uint16_t id) const;

    // Walking.
    virtual void walk(const Position& oldPos, const Position& newPos);
    virtual void stopWalk();
    virtual void terminateWalk();
    virtual void onWalkUpdate() {}
    void nextWalkUpdate();
    void updateWalk();
    void updateWalkAnimation();
    void updateWalkOffset(uint8_t totalPixelsWalked);
    void updateWalkingTile();
    // The next step duration is computed anew, not taken from the cache.
    void clearStepDurationCache()
    {
        m_cachedSpeed = 0;
        m_cachedGroundSpeed = 0;
        m_cachedGroundRevision = 0;
    }
    // Direction 8 measures the current step; 0 to 7 a step that way.
    uint16_t getStepDuration(bool ignoreDiagonal = false, Ksc::Direction direction = Ksc::InvalidDirection);
    float getStepProgress() const;
    int64_t getWalkTicksElapsed() const { return m_walkTimer.ticksElapsed(); }
    float getStepTicksLeft() const;
    int getDrawElevation() const;
    void jump(int height, int duration);
    void setStaticWalking(uint16_t interval);

    // The speed law: coefficients sent at login, shared by every creature.
    static void setSpeedFormula(double a, double b, double c);
    static bool hasSpeedFormula();

    uint32_t getMasterId() const { return m_masterId; }
    const std::string& getName() const { return m_name; }
    uint8_t getHealthPercent() const { return m_healthPercent; }
    uint8_t getManaPercent() const { return m_manaPercent; }
    uint16_t getSpeed() const { return m_speed; }
    uint16_t getBaseSpeed() const { return m_baseSpeed; }
    uint16_t getStepSpeed() const { return m_stepSpeed; }
    uint8_t getSkull() const { return m_skull; }
    uint8_t getShield() const { return m_shield; }
    uint8_t getEmblem() const { return m_emblem; }
    // The server's type 5 is drawn even at health 0 and never shows its
    // information; 255 stands until the server sends a type.
    static constexpr uint8_t TypeWithoutInformation = 5;
    static constexpr uint8_t TypeUnknown = 255;
    uint8_t getType() const { return m_type; }
    uint8_t getIcon() const { return m_icon; }
    std::vector<Icon> getIcons() const { return m_iconsData ? m_iconsData->icons : std::vector<Icon>{}; }
    const IconsData* getIconsData() const { return m_iconsData.get(); }
    const Outfit& getOutfit() const { return m_outfit; }
    Ksc::Direction getDirection() const { return m_direction; }
    Ksc::Direction getLastStepDirection() const { return m_lastStepDirection; }
    Ksc::Direction getWalkTurnDirection() const { return m_walkTurnDirection; }
    const Color& getInformationColor() const { return m_informationColor; }
    uint8_t getVocation() const { return m_vocation; }

    bool isWalking() const { return m_walking; }
    bool isInvisible() const { return m_outfit.getCategory() == ThingCategory::Effect && m_outfit.getAuxId() == 13; }
    bool isDead() const { return m_healthPercent == 0; }
    bool isRemoved() const { return m_removed; }
    bool canBeSeen() const { return !isInvisible() || isPlayer(); }
    bool isFullHealth() const { return m_healthPercent == 100; }
    bool isCovered() const { return m_covered; }
    bool isPassable() const { return m_passable; }
    bool isCameraFollowing() const { return m_cameraFollowing; }
    bool isAllowingAppearWalk() const { return m_allowAppearWalk; }

    const Point& getWalkOffset() const { return m_walkOffset; }
    uint8_t getWalkedPixels() const { return m_walkedPixels; }
    uint8_t getWalkAnimationPhase() const { return m_walkAnimationPhase; }
    TilePtr getWalkingTile() const { return m_walkingTile.lock(); }
    const Position& getLastStepFromPosition() const { return m_lastStepFromPosition; }
    const Position& getLastStepToPosition() const { return m_lastStepToPosition; }
    const Position& getOldPosition() const { return m_oldPosition; }
    uint16_t getWalkUpdateInterval() const { return m_walkUpdateInterval; }
    uint16_t getDiagonalStepDuration() const { return m_diagonalStepDuration; }
    const PointF& getJumpOffset() const { return m_jumpOffset; }
    Timer& getWalkTimer() { return m_walkTimer; }
    const Timer& getWalkTimer() const { return m_walkTimer; }

    void setNameShader(const std::string& name) { m_nameShader = name; }
    const std::string& getNameShader() const { return m_nameShader; }
    void setDrawOutfitColor(bool draw) { m_drawOutfitColor = draw; }
    bool isDrawingOutfitColor() const { return m_drawOutfitColor; }
    void setDisableWalkAnimation(bool disable);
    bool isDisabledWalkAnimation() const { return m_disableWalkAnimationCount != 0; }
    bool isTimedSquareVisible() const { return m_timedSquareVisible; }
    const Color& getTimedSquareColor() const { return m_timedSquareColor; }
    bool isStaticSquareVisible() const { return m_staticSquareVisible; }
    const Color& getStaticSquareColor() const { return m_staticSquareColor; }
    void showStaticSquare(const Color& color)
    {
        m_staticSquareVisible = true;
        m_staticSquareColor = color;
    }
    void hideStaticSquare() { m_staticSquareVisible = false; }
    void hideTimedSquare() { m_timedSquareVisible = false; }
    void setBounce(uint8_t minHeight, uint8_t height, uint16_t speed);
    const Bounce& getBounce() const { return m_bounce; }
    void setTyping(bool typing) { m_typing = typing; }
    bool getTyping() const { return m_typing; }
    // Tells the server the typing state set here, through the game.
    void sendTyping();
    const UIWidgetPtr& getWidgetInformation() const { return m_widgetInformation; }
    void setWidgetInformation(const UIWidgetPtr& widget);
    void setText(const std::string& text, const Color& color);
    std::string getText() const;
    void clearText() { setText("", Color::white); }
    bool canShoot(int distance) const;

protected:
    void applyLook(Ksc::Direction direction);
    // The cardinal look of the attachments and paperdolls.
    void setLookOfAttachments(Ksc::Direction look);
    CachedText& nameCache();

    std::vector<PaperdollPtr> m_paperdolls;
    std::unique_ptr<CachedText> m_nameCache;
    MarkTexture m_skullTexture;
    MarkTexture m_shieldTexture;
    MarkTexture m_emblemTexture;
    MarkTexture m_typeTexture;
    MarkTexture m_iconTexture;
    MarkTexture m_typingIconTexture;
    uint8_t m_mountShaderId = 0;
    bool m_showShieldTexture = true;
    bool m_shieldBlink = false;

    bool m_walking = false;
    Point m_walkOffset;
    Ksc::Direction m_direction = Ksc::South;
    Timer m_walkTimer;
    UIWidgetPtr m_widgetInformation;
    // The map owns its tiles; the tile lists the creature back, so a strong
    // reference here would keep both alive once the map lets the tile go.
    std::weak_ptr<Tile> m_walkingTile;
    std::unique_ptr<IconsData> m_iconsData;
    // The pending walk update: scheduled, queued for the next poll when a
    // camera follows, or the cycle of the walk played in place.
    EventPtr m_walkUpdateEvent;
    ScheduledEventPtr m_walkFinishAnimEvent;
    EventPtr m_disappearEvent;
    ScheduledEventPtr m_jumpEvent;
    std::string m_name;
    std::string m_nameShader;
    // Where the cached ground speed was read, and the map's ground
    // revision then: while both hold, the tile need not be looked up.
    Position m_cachedDestination;
    uint32_t m_cachedGroundRevision = 0;
    uint16_t m_cachedSpeed = 0;
    uint16_t m_cachedGroundSpeed = 0;
    uint16_t m_stepDuration = 0;
    uint16_t m_walkUpdateInterval = 0;
    uint16_t m_diagonalStepDuration = 0;
    Position m_lastStepToPosition;
    Position m_lastStepFromPosition;
    Position m_oldPosition;
    Timer m_walkAnimationTimer;
    Outfit m_outfit;
    Light m_light;
    Color m_timedSquareColor = Color::white;
    Color m_staticSquareColor = Color::white;
    Color m_informationColor = Color::white;
    Bounce m_bounce;
    Timer m_jumpTimer;
    PointF m_jumpOffset;
    float m_jumpHeight = 0;
    float m_jumpDuration = 0;
    uint32_t m_creatureId = 0;
    uint32_t m_masterId = 0;
    uint16_t m_stepSpeed = 0;
    uint16_t m_speed = 0;
    uint16_t m_baseSpeed = 0;
    uint16_t m_staticWalkInterval = 0;
    uint8_t m_type = TypeUnknown;
    uint8_t m_healthPercent = 101;
    uint8_t m_manaPercent = 101;
    uint8_t m_skull = 0;
    uint8_t m_icon = 0;
    uint8_t m_shield = 0;
    uint8_t m_emblem = 0;
    uint8_t m_walkAnimationPhase = 0;
    uint8_t m_walkedPixels = 0;
    uint8_t m_exactSizeCache = 0;
    uint8_t m_disableWalkAnimationCount = 0;
    Ksc::Direction m_walkTurnDirection = Ksc::InvalidDirection;
    Ksc::Direction m_lastStepDirection = Ksc::InvalidDirection;
    bool m_passable = false;
    bool m_allowAppearWalk = false;
    bool m_timedSquareVisible = false;
    bool m_staticSquareVisible = false;
    bool m_cameraFollowing = false;
    bool m_removed = true;
    bool m_drawOutfitColor = true;
    bool m_typing = false;
    bool m_covered = false;
    StaticTextPtr m_text;
    uint8_t m_vocation = 0;

private:
    void updateJump();
    void cancelWalkUpdate();
    void computeStepDurations(uint16_t groundSpeed);

    // The steps of drawInformation: where the name and bars go, then each
    // part drawn above the creature.
    struct InformationLayout;
    bool isInformationInView(const MapPosInfo& mapInfo, const Point& dest, uint32_t drawFlags) const;
    Point informationAnchor(const MapPosInfo& mapInfo, const Point& dest) const;
    Color informationColor() const;
    InformationLayout layoutInformation(const MapPosInfo& mapInfo, const Point& dest);
    void drawInformationBars(InformationLayout& layout, uint32_t drawFlags) const;
    void drawHarmonyBar(InformationLayout& layout, uint32_t drawFlags) const;
    void drawNameAndText(const InformationLayout& layout, uint32_t drawFlags);
    void drawMarks(const InformationLayout& layout) const;
    void drawIcons(const InformationLayout& layout) const;
};
