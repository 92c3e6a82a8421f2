#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/position.h"
#include "clock_guard.h"

inline std::ostream& operator<<(std::ostream& os, const Position& p) { return os << p.toString(); }

// Tiny thing types, a mounted temporary root that is also the write
// directory, a Lua state with the client's API, and a map and minimap
// initialised from the default configuration, clean per test.
class MapTest : public ::testing::Test
{
protected:
    // The tests script the clock; it reads the real time after each one.
    const ClockGuard m_clockGuard;
    void SetUp() override;
    void TearDown() override;

    // Draws a floor from text rows, the first character at origin:
    //   '.' ground of speed 100   '~' ground of speed 150
    //   '#' a wall (not walkable, blocks sight)
    //   'p' a not pathable item   'c' a blocking creature
    //   's' a not pathable stair (minimap colour 210)
    //   'o' ground with a full-ground roof one floor up (covering it)
    //   ' ' no tile
    static void draw(const std::vector<std::string>& rows, const Position& origin);
    static ItemPtr item(uint16_t id);
    static CreaturePtr creature(uint32_t id);

    static void pollText();
    static void poll(int times = 1);
    static void at(int64_t millis);

    std::string eval(const std::string& expression);
    void run(const std::string& code);
    bool logged(std::string_view text) const;
    std::string root() const { return m_root; }
    void put(const std::string& name, std::string_view contents) const;
    std::string read(const std::string& name) const;

private:
    std::string m_root;
    std::string m_marker;
};

namespace mapthings {
constexpr uint16_t Grass = 100;      // ground, speed 100, minimap colour 12
constexpr uint16_t Mud = 101;        // ground, speed 150, minimap colour 13
constexpr uint16_t Wall = 102;       // not walkable, blocks projectiles, minimap colour 40
constexpr uint16_t Bush = 103;       // not pathable
constexpr uint16_t Stair = 104;      // not pathable, minimap colour 210
constexpr uint16_t Roof = 105;       // ground, full ground
constexpr uint16_t Box = 106;        // plain
constexpr uint16_t NoSpeed = 107;    // ground of speed 0
constexpr uint16_t Swamp = 108;      // ground of speed 3000
} // namespace mapthings
