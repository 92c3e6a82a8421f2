#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "dat_writer/dat_writer.h"
#include "framework/lua/lua_object.h"
#include "clock_guard.h"

// A mounted temporary root, a Lua state with the client's API, started
// thing types, dispatcher and a scripted clock (in milliseconds), and a
// clean map and registry per test.
class WorldTest : public ::testing::Test
{
protected:
    // The tests script the clock; it reads the real time after each one.
    const ClockGuard m_clockGuard;
    void SetUp() override;
    void TearDown() override;

    void put(const std::string& name, std::string_view contents) const;
    // Loads the file as the game of its layout reads it.
    bool load(const datwriter::DatFile& file);
    // The standard things below, at version 1000.
    bool loadStandardThings();

    static void at(int64_t millis);
    static void poll(int times = 1);

    std::string eval(const std::string& expression);
    void run(const std::string& code);
    // Makes the object a global of the Lua state.
    static void expose(const std::string& name, const LuaObjectPtr& object);

    bool logged(std::string_view text) const;
    int countLogged(std::string_view text) const;

private:
    std::string m_root;
    std::string m_marker;
};

// Records of the standard things: the item ids, effect ids and missile ids.
namespace things {
constexpr uint16_t Coins = 100;       // stackable, patterns 4 x 2
constexpr uint16_t Vial = 101;        // fluid container, patterns 4 x 4
constexpr uint16_t Statue = 102;      // patterns 2 x 2 x 1
constexpr uint16_t Painting = 103;    // hangable, patterns 3 x 1
constexpr uint16_t Torch = 104;       // 4 phases, patterns 1
constexpr uint16_t Pool = 105;        // splash, patterns 4 x 2
constexpr uint16_t Spark = 1;         // effect of 5 phases, patterns 2 x 2
constexpr uint16_t Burst = 2;         // effect of 6 phases
constexpr uint16_t Flat = 3;          // effect of 4 phases
constexpr uint16_t LongEffect = 33;   // 5 phases
constexpr uint16_t Arrow = 1;         // missile, patterns 3 x 3
} // namespace things
