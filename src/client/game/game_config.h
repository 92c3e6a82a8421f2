#pragma once

#include <cstdint>
#include <string>

// The game's setup. Least form: the values the world objects read, at their
// built-in defaults until the setup file is read; the game-state work
// completes it in place (reading "/data/setup").
class GameConfig
{
public:
    uint8_t getSpriteSize() const { return m_spriteSize; }
    uint16_t getItemTicksPerFrame() const { return m_itemTicksPerFrame; }
    uint16_t getInvisibleTicksPerFrame() const { return m_invisibleTicksPerFrame; }
    uint16_t getEffectTicksPerFrame() const { return m_effectTicksPerFrame; }
    uint16_t getMissileTicksPerFrame() const { return m_missileTicksPerFrame; }

    // A sprite size of 0 would divide every drawing by zero: it is refused.
    void setSpriteSize(uint8_t size)
    {
        if (size != 0)
            m_spriteSize = size;
    }
    void setItemTicksPerFrame(uint16_t ticks) { m_itemTicksPerFrame = ticks; }
    void setInvisibleTicksPerFrame(uint16_t ticks) { m_invisibleTicksPerFrame = ticks; }
    void setEffectTicksPerFrame(uint16_t ticks) { m_effectTicksPerFrame = ticks; }
    void setMissileTicksPerFrame(uint16_t ticks) { m_missileTicksPerFrame = ticks; }
    uint16_t getLastSupportedVersion() const { return m_lastSupportedVersion; }
    void setLastSupportedVersion(uint16_t version) { m_lastSupportedVersion = version; }

    // "max-floor", "sea-floor", "max-things", "max-elevation".
    uint8_t getMapMaxZ() const { return m_mapMaxZ; }
    void setMapMaxZ(uint8_t z) { m_mapMaxZ = z; }
    uint8_t getMapSeaFloor() const { return m_mapSeaFloor; }
    void setMapSeaFloor(uint8_t z) { m_mapSeaFloor = z; }
    uint8_t getTileMaxThings() const { return m_tileMaxThings; }
    void setTileMaxThings(uint8_t count) { m_tileMaxThings = count; }
    uint8_t getTileMaxElevation() const { return m_tileMaxElevation; }
    void setTileMaxElevation(uint8_t elevation) { m_tileMaxElevation = elevation; }

    // "animated-text-duration", "static-duration-per-character",
    // "min-static-text-duration", in milliseconds.
    uint16_t getAnimatedTextDuration() const { return m_animatedTextDuration; }
    void setAnimatedTextDuration(uint16_t ms) { m_animatedTextDuration = ms; }
    uint16_t getStaticDurationPerCharacter() const { return m_staticDurationPerCharacter; }
    void setStaticDurationPerCharacter(uint16_t ms) { m_staticDurationPerCharacter = ms; }
    uint16_t getMinStaticTextDuration() const { return m_minStaticTextDuration; }
    void setMinStaticTextDuration(uint16_t ms) { m_minStaticTextDuration = ms; }

    // The creature and player sections.
    bool isForcingNewWalkingFormula() const { return m_forceNewWalkingFormula; }
    void setForceNewWalkingFormula(bool force) { m_forceNewWalkingFormula = force; }
    double getCreatureDiagonalWalkSpeed() const { return m_creatureDiagonalWalkSpeed; }
    void setCreatureDiagonalWalkSpeed(double factor) { m_creatureDiagonalWalkSpeed = factor; }
    double getPlayerDiagonalWalkSpeed() const { return m_playerDiagonalWalkSpeed; }
    void setPlayerDiagonalWalkSpeed(double factor) { m_playerDiagonalWalkSpeed = factor; }
    uint16_t getShieldBlinkTicks() const { return m_shieldBlinkTicks; }
    void setShieldBlinkTicks(uint16_t ms) { m_shieldBlinkTicks = ms; }
    uint16_t getVolatileSquareDuration() const { return m_volatileSquareDuration; }
    void setVolatileSquareDuration(uint16_t ms) { m_volatileSquareDuration = ms; }
    bool isDrawingInformationByWidget() const { return m_drawInformationByWidget; }
    void setDrawInformationByWidget(bool value) { m_drawInformationByWidget = value; }
    bool isAdjustCreatureInformationBasedCropSize() const { return m_adjustCreatureInformationBasedCropSize; }
    void setAdjustCreatureInformationBasedCropSize(bool value) { m_adjustCreatureInformationBasedCropSize = value; }
    bool isUseCropSizeForUIDraw() const { return m_useCropSizeForUIDraw; }
    void setUseCropSizeForUIDraw(bool value) { m_useCropSizeForUIDraw = value; }
    bool isDrawTyping() const { return m_drawTyping; }
    void setDrawTyping(bool value) { m_drawTyping = value; }
    const std::string& getTypingIcon() const { return m_typingIcon; }
    void setTypingIcon(std::string path) { m_typingIcon = std::move(path); }

private:
    uint8_t m_spriteSize = 32;
    uint16_t m_lastSupportedVersion = 740;
    uint8_t m_mapMaxZ = 15;
    uint8_t m_mapSeaFloor = 7;
    uint8_t m_tileMaxThings = 10;
    uint8_t m_tileMaxElevation = 24;
    uint16_t m_invisibleTicksPerFrame = 500;
    uint16_t m_itemTicksPerFrame = 500;
    uint16_t m_effectTicksPerFrame = 75;
    uint16_t m_missileTicksPerFrame = 75;
    uint16_t m_animatedTextDuration = 1000;
    uint16_t m_staticDurationPerCharacter = 75;
    uint16_t m_minStaticTextDuration = 3000;
    bool m_forceNewWalkingFormula = true;
    double m_creatureDiagonalWalkSpeed = 3.0;
    double m_playerDiagonalWalkSpeed = 3.0;
    uint16_t m_shieldBlinkTicks = 500;
    uint16_t m_volatileSquareDuration = 1000;
    bool m_drawInformationByWidget = false;
    bool m_adjustCreatureInformationBasedCropSize = false;
    bool m_useCropSizeForUIDraw = true;
    bool m_drawTyping = false;
    std::string m_typingIcon = "/images/game/console/typing";
};

extern GameConfig g_gameConfig;
