/*
 * Declares the one settings object that the rest of the client asks for sizes, durations, limits
 * and fonts. Values start at the defaults written beside the fields, init and the setters replace
 * them, and the inline getters hand them out as they are. Fonts exist twice, as a configured name
 * and as a loaded object, and loadFonts leads from the first to the second. Access is not locked,
 * so a setter must not run while another thread may be reading the same field.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The forward declaration is enough, as the header only holds shared pointers to the type and
// never looks inside it.
class BitmapFont;

// The settings that shape how the world is stored, animated and drawn, at
// their built-in defaults until init reads "/data/setup" and the font names
// of "config.ini". Written at start-up (and by loadFonts on the Lua thread),
// then only read, also by path searches on worker threads.
class GameConfig
{
public:
    struct Viewport
    {
        // init replaces width and height together from one "viewport" value, and setMapViewport
        // does the same from its two arguments.
        int32_t width = 8;
        int32_t height = 6;
    };

    // Reads "/data/setup"; the first bad value ends the reading, what was
    // read before it stays. Then the non-empty font names of "config.ini".
    void init();
    // Loads the five fonts (TrueType descriptors "file|size|stroke|colour"
    // are loaded first and replaced by the loaded font's name).
    void loadFonts();
    // Drops the loaded fonts; the names and values stay.
    void terminate();

    // Never 0: the default is 32, and both init and setSpriteSize turn 0 away, so callers may
    // divide by it.
    uint8_t getSpriteSize() const { return m_spriteSize; }
    // A sprite size of 0 would divide every drawing by zero: it is refused.
    void setSpriteSize(uint8_t size)
    {
        // A 0 is dropped silently and the old size stays, whereas init treats it as an error and
        // stops reading.
        if (size != 0)
            m_spriteSize = size;
    }
    // The setup document has no key for this one: it stays at its default until the setter is
    // called.
    uint16_t getLastSupportedVersion() const { return m_lastSupportedVersion; }
    void setLastSupportedVersion(uint16_t version) { m_lastSupportedVersion = version; }
    bool isDrawTyping() const { return m_drawTyping; }
    void setDrawTyping(bool value) { m_drawTyping = value; }
    // A reference to the field itself, so it shows later changes; copy the text if it must stay
    // the same.
    const std::string& getTypingIcon() const { return m_typingIcon; }
    void setTypingIcon(std::string path) { m_typingIcon = std::move(path); }

    const Viewport& getMapViewport() const { return m_mapViewport; }
    // Stored without a range check, like the other plain setters here; the caller answers for
    // sensible numbers.
    void setMapViewport(int32_t width, int32_t height) { m_mapViewport = {width, height}; }
    uint8_t getMapMaxZ() const { return m_mapMaxZ; }
    void setMapMaxZ(uint8_t z) { m_mapMaxZ = z; }
    uint8_t getMapSeaFloor() const { return m_mapSeaFloor; }
    void setMapSeaFloor(uint8_t z) { m_mapSeaFloor = z; }
    uint8_t getMapUndergroundFloor() const { return m_mapUndergroundFloor; }
    void setMapUndergroundFloor(uint8_t z) { m_mapUndergroundFloor = z; }
    uint8_t getMapAwareUndergroundFloorRange() const { return m_mapAwareUndergroundFloorRange; }
    void setMapAwareUndergroundFloorRange(uint8_t range) { m_mapAwareUndergroundFloorRange = range; }
    // There is no setter, so only "extended-view-ui" in the setup document can change this.
    bool isExtendedViewUI() const { return m_extendedViewUI; }

    uint8_t getTileMaxElevation() const { return m_tileMaxElevation; }
    void setTileMaxElevation(uint8_t elevation) { m_tileMaxElevation = elevation; }
    uint8_t getTileMaxThings() const { return m_tileMaxThings; }
    void setTileMaxThings(uint8_t count) { m_tileMaxThings = count; }
    // Also without a setter; the value comes from the default or from the "tile" section.
    uint8_t getTileTransparentFloorViewRange() const { return m_tileTransparentFloorViewRange; }

    bool isDrawingInformationByWidget() const { return m_drawInformationByWidget; }
    void setDrawInformationByWidget(bool value) { m_drawInformationByWidget = value; }
    bool isForcingNewWalkingFormula() const { return m_forceNewWalkingFormula; }
    void setForceNewWalkingFormula(bool force) { m_forceNewWalkingFormula = force; }
    bool isAdjustCreatureInformationBasedCropSize() const { return m_adjustCreatureInformationBasedCropSize; }
    void setAdjustCreatureInformationBasedCropSize(bool value) { m_adjustCreatureInformationBasedCropSize = value; }
    bool isUseCropSizeForUIDraw() const { return m_useCropSizeForUIDraw; }
    void setUseCropSizeForUIDraw(bool value) { m_useCropSizeForUIDraw = value; }
    // The durations are uint16_t, so 65535 is the largest that fits; a larger number wraps when it
    // is converted.
    uint16_t getShieldBlinkTicks() const { return m_shieldBlinkTicks; }
    void setShieldBlinkTicks(uint16_t ms) { m_shieldBlinkTicks = ms; }
    uint16_t getVolatileSquareDuration() const { return m_volatileSquareDuration; }
    void setVolatileSquareDuration(uint16_t ms) { m_volatileSquareDuration = ms; }
    // Creatures and the player have separate factors. Both start at 3.0, and changing one leaves
    // the other alone.
    double getCreatureDiagonalWalkSpeed() const { return m_creatureDiagonalWalkSpeed; }
    void setCreatureDiagonalWalkSpeed(double factor) { m_creatureDiagonalWalkSpeed = factor; }
    double getPlayerDiagonalWalkSpeed() const { return m_playerDiagonalWalkSpeed; }
    void setPlayerDiagonalWalkSpeed(double factor) { m_playerDiagonalWalkSpeed = factor; }

    uint16_t getInvisibleTicksPerFrame() const { return m_invisibleTicksPerFrame; }
    void setInvisibleTicksPerFrame(uint16_t ticks) { m_invisibleTicksPerFrame = ticks; }
    uint16_t getItemTicksPerFrame() const { return m_itemTicksPerFrame; }
    void setItemTicksPerFrame(uint16_t ticks) { m_itemTicksPerFrame = ticks; }
    uint16_t getEffectTicksPerFrame() const { return m_effectTicksPerFrame; }
    void setEffectTicksPerFrame(uint16_t ticks) { m_effectTicksPerFrame = ticks; }
    uint16_t getMissileTicksPerFrame() const { return m_missileTicksPerFrame; }
    void setMissileTicksPerFrame(uint16_t ticks) { m_missileTicksPerFrame = ticks; }
    uint16_t getAnimatedTextDuration() const { return m_animatedTextDuration; }
    void setAnimatedTextDuration(uint16_t ms) { m_animatedTextDuration = ms; }
    // With the defaults, 50 characters at 60 each come to 3000, exactly the value of the minimum
    // below.
    uint16_t getStaticDurationPerCharacter() const { return m_staticDurationPerCharacter; }
    void setStaticDurationPerCharacter(uint16_t ms) { m_staticDurationPerCharacter = ms; }
    uint16_t getMinStaticTextDuration() const { return m_minStaticTextDuration; }
    void setMinStaticTextDuration(uint16_t ms) { m_minStaticTextDuration = ms; }

    // The loaded font's name, or the configured name while it is not loaded.
    std::string getCreatureNameFontName() const;
    // These return by value because the text comes either from the font object or from the
    // configured field.
    std::string getAnimatedTextFontName() const;
    std::string getStaticTextFontName() const;
    std::string getWidgetTextFontName() const;
    std::string getItemCountFontName() const;
    // The configured names (descriptors until loadFonts replaced them).
    const std::string& getConfiguredCreatureNameFont() const { return m_creatureNameFontName; }
    // After a successful descriptor load this is the loaded font's name, no longer the "file|size"
    // text.
    const std::string& getConfiguredWidgetTextFont() const { return m_widgetTextFontName; }

    // The pointer can be null: before loadFonts, after terminate, or when no font was found under
    // the name. Callers have to check it.
    const std::shared_ptr<BitmapFont>& getCreatureNameFont() const { return m_creatureNameFont; }
    const std::shared_ptr<BitmapFont>& getAnimatedTextFont() const { return m_animatedTextFont; }
    const std::shared_ptr<BitmapFont>& getStaticTextFont() const { return m_staticTextFont; }
    const std::shared_ptr<BitmapFont>& getWidgetTextFont() const { return m_widgetTextFont; }
    const std::shared_ptr<BitmapFont>& getItemCountFont() const { return m_itemCountFont; }
    // In place of what loadFonts found.
    void setCreatureNameFont(const std::shared_ptr<BitmapFont>& font) { m_creatureNameFont = font; }
    // Only the font object changes, not the configured name. The name getter then reports the new
    // font's name, and the next loadFonts replaces the object again.
    void setAnimatedTextFont(const std::shared_ptr<BitmapFont>& font) { m_animatedTextFont = font; }
    void setStaticTextFont(const std::shared_ptr<BitmapFont>& font) { m_staticTextFont = font; }

private:
    // Defined next to init in the source file, which keeps the KSML types out of this header.
    class Reader;

    // The default must not be 0, since the checks on writing only protect the value they find
    // here.
    uint8_t m_spriteSize = 32;
    uint16_t m_lastSupportedVersion = 740;
    bool m_drawTyping = false;
    std::string m_typingIcon = "/images/game/console/typing";
    Viewport m_mapViewport;
    // The floor values are uint8_t, so a number from the setup document is narrowed to 0 to 255
    // when it is stored.
    uint8_t m_mapMaxZ = 15;
    uint8_t m_mapSeaFloor = 7;
    uint8_t m_mapUndergroundFloor = 2;
    uint8_t m_mapAwareUndergroundFloorRange = 2;
    bool m_extendedViewUI = false;
    uint8_t m_tileMaxElevation = 24;
    uint8_t m_tileMaxThings = 10;
    uint8_t m_tileTransparentFloorViewRange = 2;
    bool m_drawInformationByWidget = false;
    bool m_forceNewWalkingFormula = true;
    bool m_adjustCreatureInformationBasedCropSize = false;
    bool m_useCropSizeForUIDraw = true;
    uint16_t m_shieldBlinkTicks = 500;
    uint16_t m_volatileSquareDuration = 1000;
    // Read as a double, so fractions such as 2.5 are kept.
    double m_creatureDiagonalWalkSpeed = 3.0;
    double m_playerDiagonalWalkSpeed = 3.0;
    uint16_t m_invisibleTicksPerFrame = 500;
    uint16_t m_itemTicksPerFrame = 500;
    uint16_t m_effectTicksPerFrame = 75;
    uint16_t m_missileTicksPerFrame = 75;
    uint16_t m_animatedTextDuration = 1000;
    uint16_t m_staticDurationPerCharacter = 60;
    uint16_t m_minStaticTextDuration = 3000;
    // The weakest of three sources for the font names: the setup document replaces these, and a
    // non-empty name from the user's configuration replaces both. loadFonts may then overwrite a
    // descriptor with the loaded name.
    std::string m_creatureNameFontName = "verdana-11px-rounded";
    std::string m_animatedTextFontName = "verdana-11px-rounded";
    std::string m_staticTextFontName = "verdana-11px-rounded";
    std::string m_widgetTextFontName = "verdana-11px-antialised";
    std::string m_itemCountFontName = "verdana-8px-rounded";
    // Empty until loadFonts or a setter fills them. They are shared, so terminate gives up only
    // this object's share and a font still held elsewhere lives on.
    std::shared_ptr<BitmapFont> m_creatureNameFont;
    std::shared_ptr<BitmapFont> m_animatedTextFont;
    std::shared_ptr<BitmapFont> m_staticTextFont;
    std::shared_ptr<BitmapFont> m_widgetTextFont;
    std::shared_ptr<BitmapFont> m_itemCountFont;
};

// Defined in game_config.cpp. Constructors of global objects in other source files should not use
// it, as the order of initialisation between files is not fixed.
extern GameConfig g_gameConfig;
