/*
 * Turns a client opcode byte into a fixed text through one switch. The texts are string literals,
 * so a caller may keep the pointer, and an unlisted opcode gives an empty string rather than null:
 * 109 gives "walk north-west", 110 gives "".
 */
#include "demo_server/demo_protocol.h"

namespace demo {

const char* opcodeName(uint8_t opcode)
{
    // The client:: prefix matters, since both directions reuse numbers: 101 is WalkNorth from the
    // client but MapNorth from the server.
    switch (opcode) {
        case client::Login: return "login";
        case client::EnterGame: return "enter game";
        case client::Logout: return "logout";
        case client::Ping: return "ping";
        case client::PingBack: return "ping back";
        case client::ExtendedOpcode: return "extended opcode";
        case client::AutoWalk: return "auto walk";
        case client::WalkNorth: return "walk north";
        case client::WalkEast: return "walk east";
        case client::WalkSouth: return "walk south";
        case client::WalkWest: return "walk west";
        case client::Stop: return "stop";
        case client::WalkNorthEast: return "walk north-east";
        case client::WalkSouthEast: return "walk south-east";
        case client::WalkSouthWest: return "walk south-west";
        case client::WalkNorthWest: return "walk north-west";
        case client::TurnNorth: return "turn north";
        case client::TurnEast: return "turn east";
        case client::TurnSouth: return "turn south";
        case client::TurnWest: return "turn west";
        case client::Talk: return "talk";
        case client::FightModes: return "fight modes";
        default: return "";
    }
}

} // namespace demo
