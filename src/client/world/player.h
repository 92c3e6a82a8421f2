#pragma once

#include <cstdint>

#include "client/world/creature.h"

// Another player. It keeps the vocation byte the game state reads apart
// from the creature's own.
class Player : public Creature
{
public:
    bool isPlayer() const override { return true; }
    uint8_t getPlayerVocation() const { return m_playerVocation; }
    void setPlayerVocation(uint8_t vocation) { m_playerVocation = vocation; }

private:
    uint8_t m_playerVocation = 0;
};
