#pragma once

#include <cstdint>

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

private:
    uint8_t m_spriteSize = 32;
    uint16_t m_invisibleTicksPerFrame = 500;
    uint16_t m_itemTicksPerFrame = 500;
    uint16_t m_effectTicksPerFrame = 75;
    uint16_t m_missileTicksPerFrame = 75;
};

extern GameConfig g_gameConfig;
