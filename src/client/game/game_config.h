#pragma once

#include <cstdint>

// The game's setup. Least form: the sprite size, 32 until the setup file is
// read; the game-state work completes it in place.
class GameConfig
{
public:
    uint8_t getSpriteSize() const { return m_spriteSize; }
    // A size of 0 is refused: sprites and atlases divide by it.
    void setSpriteSize(uint8_t size)
    {
        if (size > 0)
            m_spriteSize = size;
    }

private:
    uint8_t m_spriteSize = 32;
};

extern GameConfig g_gameConfig;
