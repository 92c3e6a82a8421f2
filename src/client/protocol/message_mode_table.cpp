// The wire codes of the message modes, one row per band of protocol versions.
#include <array>
#include <initializer_list>
#include <utility>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/protocol/protocol_game.h"

namespace {

// Lies outside the range of a uint8_t, so a search for a code from the server can never match a
// mode without one.
constexpr int NoCode = -1;

// Indexed by the client's mode (0 to 56); -1 where the version has no code.
std::array<int, Ksc::MessageLastMode + 1> g_messageModes = [] {
    // Value-initialising gives zeros, but 0 is a real code, hence the fill.
    std::array<int, Ksc::MessageLastMode + 1> table{};
    table.fill(NoCode);
    return table;
}();
// The version the table holds. The game can be replaced whole (its version
// back at 0) without a version change, so a lookup checks the game's version
// instead of trusting the last build.
uint16_t g_messageModesVersion = 0;

// Pairs are {mode, code}. Modes index the table unchecked, so they must stay within 0 to
// MessageLastMode.
void setEntries(std::initializer_list<std::pair<int, int>> entries)
{
    for (const auto& [mode, code] : entries)
        g_messageModes[static_cast<size_t>(mode)] = code;
}

// Both ends are included: (10, 18, 1) maps 10 to 11 and 18 to 19.
void setShifted(int first, int last, int shift)
{
    for (int mode = first; mode <= last; ++mode)
        g_messageModes[static_cast<size_t>(mode)] = mode + shift;
}

} // namespace

void ProtocolGame::buildMessageModeTable(uint16_t version)
{
    g_messageModesVersion = version;
    // The bands set only the modes they know, so without this reset codes of the previous version
    // would linger.
    g_messageModes.fill(NoCode);
    // Bands are tested from newest to oldest and the first match wins, so a new one must keep this
    // order. Below Version740 no mode has a code.
    if (version >= Ksc::Version1055) {
        setShifted(0, 9, 0);
        setShifted(10, 18, 1);
        setShifted(19, 42, 2);
        // The shifts above skip codes 10 and 20, which modes 51 and 50 take here.
        setEntries({{50, 20}, {51, 10}, {52, 48}, {53, 49}, {54, 50}, {55, 51}, {56, 52}});
    } else if (version >= Ksc::Version1041) {
        setShifted(0, 9, 0);
        setShifted(10, 37, 1);
        setEntries({{38, 49}, {39, 40}, {40, 41}, {51, 10}});
    } else if (version >= Ksc::Version1036) {
        setShifted(0, 10, 0);
        setShifted(11, 42, 1);
    } else if (version >= Ksc::Version900) {
        setShifted(0, 42, 0);
    } else if (version >= Ksc::Version861) {
        // Modes may share a code, as 4 and 5 do with 6.
        setEntries({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 6}, {5, 6}, {6, 8}, {7, 7}, {8, 12}, {10, 5}, {11, 4}, {12, 9}, {13, 10},
            {14, 11}, {15, 11}, {16, 17}, {17, 15}, {18, 16}, {19, 20}, {20, 19}, {28, 18}, {43, 14}, {44, 13}, {45, 22}, {46, 21}});
    } else if (version >= Ksc::Version840) {
        setEntries({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 6}, {5, 6}, {6, 8}, {7, 7}, {8, 15}, {11, 4}, {12, 12}, {13, 13}, {14, 14},
            {15, 14}, {16, 23}, {17, 21}, {18, 22}, {19, 26}, {20, 25}, {28, 24}, {43, 20}, {44, 19}, {45, 18}, {46, 27}, {47, 9},
            {48, 10}, {49, 11}, {51, 5}});
    } else if (version >= Ksc::Version740) {
        setEntries({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 4}, {7, 5}, {8, 12}, {12, 9}, {13, 10}, {14, 11}, {15, 11}, {16, 20},
            {17, 18}, {18, 19}, {19, 23}, {20, 22}, {28, 21}, {43, 17}, {44, 16}, {45, 25}, {46, 24}, {47, 6}, {48, 7}, {49, 8}});
    }
}

namespace {

const std::array<int, Ksc::MessageLastMode + 1>& currentMessageModes()
{
    const uint16_t version = g_game.getProtocolVersion();
    if (version != g_messageModesVersion)
        ProtocolGame::buildMessageModeTable(version);
    return g_messageModes;
}

} // namespace

int ProtocolGame::translateMessageModeToServer(uint8_t mode)
{
    const auto& table = currentMessageModes();
    // A uint8_t reaches 255, well past the table's end.
    if (mode > Ksc::MessageLastMode)
        return NoCode;
    return table[mode];
}

Ksc::MessageMode ProtocolGame::translateMessageModeFromServer(uint8_t code)
{
    const auto& table = currentMessageModes();
    // The lowest mode wins where several share a code: in the Version861 band mode 5 is sent as 6,
    // but 6 comes back as mode 4.
    for (size_t mode = 0; mode < table.size(); ++mode) {
        if (table[mode] == code)
            return static_cast<Ksc::MessageMode>(mode);
    }
    return Ksc::MessageInvalid;
}
