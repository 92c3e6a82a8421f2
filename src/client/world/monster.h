#pragma once

#include "client/world/creature.h"

// A creature the server runs as a foe or a summon.
class Monster : public Creature
{
public:
    bool isMonster() const override { return true; }
};
