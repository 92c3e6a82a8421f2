#pragma once

#include "client/world/creature.h"

// A creature the server runs for trade and talk.
class Npc : public Creature
{
public:
    bool isNpc() const override { return true; }
};
