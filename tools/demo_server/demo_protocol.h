#pragma once

#include <cstdint>
#include <utility>

// The game protocol of client version 1098 as the demo server speaks it:
// opcodes both ways and the game features its messages are written for.
namespace demo {

namespace server {
enum Opcode : uint8_t
{
    LoginError = 20,
    LoginSuccess = 23,
    EnterGame = 15,
    Challenge = 31,
    // With feature 24 off, as the server pins it.
    PingBack = 29,
    ExtendedOpcode = 50,
    AwareRange = 51,
    Features = 67,
    MapDescription = 100,
    MapNorth = 101,
    MapEast = 102,
    MapSouth = 103,
    MapWest = 104,
    TileAddThing = 106,
    TileTransformThing = 107,
    TileRemoveThing = 108,
    CreatureMove = 109,
    AddInventoryItem = 120,
    WorldLight = 130,
    MagicEffect = 131,
    AnimatedText = 132,
    PlayerStats = 160,
    Talk = 170,
    TextMessage = 180,
    WalkCancel = 181,
};
} // namespace server

namespace client {
enum Opcode : uint8_t
{
    Login = 10,
    EnterGame = 15,
    Logout = 20,
    Ping = 29,
    PingBack = 30,
    ExtendedOpcode = 50,
    AutoWalk = 100,
    WalkNorth = 101,
    WalkEast = 102,
    WalkSouth = 103,
    WalkWest = 104,
    Stop = 105,
    WalkNorthEast = 106,
    WalkSouthEast = 107,
    WalkSouthWest = 108,
    WalkNorthWest = 109,
    TurnNorth = 111,
    TurnEast = 112,
    TurnSouth = 113,
    TurnWest = 114,
    Talk = 150,
    FightModes = 160,
};
} // namespace client

// What a client opcode is, for the log; empty for one the server ignores.
const char* opcodeName(uint8_t opcode);

// The extended opcode that asks the client to play a sound; its payload is
// the sound file's path inside the demo data ("sounds/chime.ogg").
constexpr uint8_t SoundOpcode = 70;
constexpr const char* ChimeSound = "sounds/chime.ogg";

// Sent first after the login, so the client reads every later message as
// it is written here whatever feature table it logged in with: the pairs
// are (feature, on). The features of the data files (18, 59, 71) and of the
// login message are the client's own and are left alone.
constexpr std::pair<uint8_t, bool> PinnedFeatures[] = {
    // Login success: no speed-law coefficients, a bug-report byte, no store.
    {36, false}, {111, false}, {73, false},
    // Items: no mark byte, 8-bit counts, no phase byte, no container,
    // podium, tier, clock, wear, deco-kit, shader or tooltip fields.
    {41, false}, {104, false}, {15, false}, {106, false}, {83, false}, {84, false}, {85, false}, {86, false}, {88, false},
    {87, false}, {112, false}, {101, false}, {117, false},
    // Squares and steps: no environment effect, no step positions, no
    // stack position on an added thing.
    {13, false}, {31, false}, {124, false},
    // Creatures: 16-bit look type, addons and mount; no emblem, icon,
    // paperdolls, shader, attached effects, wings or auras.
    {42, true}, {44, true}, {12, true}, {14, false}, {54, false}, {128, false}, {102, false}, {103, false}, {118, false},
    // Effects: 8-bit effect ids.
    {16, false},
    // Talk: statement ids and speaker levels.
    {45, true}, {46, true},
    // Player stats.
    {28, false}, {6, true}, {8, true}, {7, true}, {78, true}, {131, false}, {66, false}, {9, true}, {79, true}, {43, true},
    {10, true}, {20, true},
    // No ping cycle of the client's own; a ping it sends is answered.
    {24, false}, {25, false},
};

// Client message modes (the numbers scripts see) and their codes at 1098.
constexpr uint8_t ModeSay = 1;
constexpr uint8_t ModeWhisper = 2;
constexpr uint8_t ModeYell = 3;
constexpr uint8_t CodeLogin = 17;

// Aware range: 18 x 14 squares, the player at (8, 6) from the top left.
constexpr int ViewLeft = 8;
constexpr int ViewRight = 9;
constexpr int ViewTop = 6;
constexpr int ViewBottom = 7;
constexpr uint8_t SeaFloor = 7;
constexpr uint8_t UndergroundRange = 2;
constexpr uint8_t MaxFloor = 15;

} // namespace demo
