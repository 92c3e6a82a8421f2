#pragma once

#include <cstdint>
#include <utility>

// The game protocol of client version 1098 as the demo server speaks it:
// opcodes both ways and the game features its messages are written for.
namespace demo {

namespace server {
enum Opcode : uint8_t
{
    PendingGame = 10,
    EnterGame = 15,
    LoginError = 20,
    LoginSuccess = 23,
    // The server's ping, and its answer to the client's (feature 24).
    Ping = 29,
    PingBack = 30,
    Challenge = 31,
    ExtendedOpcode = 50,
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
    PlayerSkills = 161,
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

// The game features of client version 1098 that shape what this server
// writes, as a server of that version writes them; the client must run
// with the same set (the shipped modules do). The login message may come
// in any form a feature table chooses.
//   data files: 18 59 71; first message size word: 61; login answer: 36
//   (speed law), 73 (store address), 35 (pending step); pings: 24; player
//   stats: 6 7 8 9 10 20 43 66 78 79; skills: 9 29 53 76 109; creatures: 12
//   14 41 42 44 54; items and squares: 13 15 41 124; talk: 45 46.
constexpr uint8_t Features1098[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 18, 20, 24, 29, 32, 35, 36, 40, 41, 42, 43, 44, 45,
    46, 48, 49, 50, 51, 52, 53, 54, 57, 58, 59, 61, 62, 63, 64, 65, 66, 68, 69, 70, 71, 73, 74, 75, 76, 78, 79, 95, 98, 109, 124};

// The speed law of the login answer, in thousandths: a creature's step
// speed is A * ln(speed + B) + C of the speed the messages carry.
constexpr int64_t SpeedLawA = 857360;
constexpr int64_t SpeedLawB = 261290;
constexpr int64_t SpeedLawC = -4795010;
constexpr uint8_t SpeedLawPrecision = 3;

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
