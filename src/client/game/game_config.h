#pragma once

#include <cstdint>

// The game's setup. Least form: the sprite size, 32 until the setup file is
// read; the game-state work completes it in place.
class GameConfig
{
public:
    uint8_t getSpriteSize() const { return m_spriteSize; }

private:
    uint8_t m_spriteSize = 32;
};

extern GameConfig g_gameConfig;
