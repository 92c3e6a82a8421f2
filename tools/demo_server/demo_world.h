#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fake_game_server/message_bytes.h"
#include "sample_world/sample_world.h"

namespace demo {

using sampleworld::Spot;

// One creature on the map: a logged-in player or the wanderer.
struct Walker
{
    uint32_t id = 0;
    std::string name;
    // 0 a player, 1 a monster.
    uint8_t kind = 0;
    Spot position;
    // North 0, east 1, south 2, west 3.
    uint8_t direction = 2;
    uint8_t head = 78, body = 69, legs = 58, feet = 76;
    // As the messages carry it: half the walking speed, the value the
    // login's speed law takes.
    uint16_t speed = 110;
};

// The state every client shares, touched on the server's thread only: the
// map and the creatures standing on it.
class DemoWorld
{
public:
    explicit DemoWorld(sampleworld::World map);

    const sampleworld::World& map() const { return m_map; }
    Walker& wanderer() { return m_wanderer; }
    const Walker& wanderer() const { return m_wanderer; }

    // Players are listed while their session lives; the walker must stay
    // where it is until removed.
    void addPlayer(const Walker* player);
    void removePlayer(const Walker* player);

    std::vector<const Walker*> walkersAt(const Spot& spot) const;
    // Walkable ground and no creature on it.
    bool isFree(const Spot& spot) const;
    // Where a step onto `spot` ends: the other end of a floor change, or
    // the square itself.
    Spot arrival(const Spot& spot) const;

private:
    sampleworld::World m_map;
    Walker m_wanderer;
    std::vector<const Walker*> m_players;
};

// The square a step in this direction (0 to 7, as the protocol numbers
// them) leads to.
Spot stepFrom(const Spot& from, uint8_t direction);

// Whether a client whose player stands at `viewer` has the square in view.
bool inView(const Spot& viewer, const Spot& square);

// Message writers; each writes one whole message, opcode first.
void writeMapDescription(fake::MessageWriter& out, const DemoWorld& world, const Spot& viewer);
// The row or column that comes into view after a step to `viewer` in the
// direction (0 to 3).
void writeMapStep(fake::MessageWriter& out, const DemoWorld& world, const Spot& viewer, uint8_t direction);
void writeCreatureMove(fake::MessageWriter& out, const Walker& walker, const Spot& to);
void writeCreatureTurn(fake::MessageWriter& out, const Walker& walker);
void writeCreatureAppear(fake::MessageWriter& out, const Walker& walker);
void writeCreatureRemove(fake::MessageWriter& out, const Walker& walker);
void writeInventoryItem(fake::MessageWriter& out, uint8_t slot, uint16_t item);

} // namespace demo
