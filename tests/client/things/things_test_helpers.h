#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "client/things/thing_type_manager.h"
#include "dat_writer/dat_writer.h"

// A temporary directory mounted as the root of the virtual file system, a
// Lua state, a started thing-type manager and a fresh game state per test.
class ThingsTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file below the mounted root ("/name").
    void put(const std::string& name, std::string_view contents) const;
    std::string path(const std::string& name) const { return m_root + "/" + name; }
    // Sets the game's version and features as a DAT file of this layout needs them.
    static void useLayout(const datwriter::Layout& layout, bool signedDisplacement = false);
    // Writes the file as "/name.dat" under its layout and loads it.
    bool load(const datwriter::DatFile& file, std::string name = "things");

    std::vector<std::string> logLines() const;
    bool logged(std::string_view text) const;

    static const ThingTypePtr& item(uint16_t id) { return g_things.getThingTypes(ThingCategory::Item)[id]; }

private:
    std::string m_root;
    std::string m_marker;
};

// A one-record file of the layout: the record is item 100.
datwriter::DatFile oneItem(const datwriter::Layout& layout, datwriter::Record record);
