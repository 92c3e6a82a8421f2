#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/map/map_view.h"
#include "client/world/draw_support.h"
#include "map_test_helpers.h"

// Keeps what a view records, one line per call: "thing 100 256,192",
// "flush", "opacity 0.5 once", "order 4", "fill", "action".
class ViewRecorder : public drawsupport::Recorder
{
public:
    void record(const drawsupport::Command& command) override;
    std::vector<std::string> lines;
    std::vector<std::function<void()>> actions;
};

// The map tests' world with a few more things, and views over it.
class MapViewTest : public MapTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A view registered with the map, camera at the position, one frame of
    // mouse move and tile update done.
    MapViewPtr view(const Position& camera, const Size& dimension = Size(15, 11));
    static void frame(const MapViewPtr& view);
    // A square of ground tiles on a floor, both corners included.
    static void fill(int x1, int y1, int x2, int y2, uint8_t z, uint16_t id = 100);
    static std::vector<Position> positions(const std::vector<TilePtr>& tiles);
    // The window's mouse, as if the pointer stood there.
    static void mouseAt(const Point& point);

    std::vector<MapViewPtr> m_views;
};

namespace viewthings {
constexpr uint16_t Grass = 100;  // ground
constexpr uint16_t Roof = 101;   // ground, full ground
constexpr uint16_t Wall = 102;   // on-bottom, not walkable, blocks projectiles
constexpr uint16_t Box = 103;    // plain
constexpr uint16_t Chest = 104;  // container
constexpr uint16_t Corpse = 105; // lying corpse, container
constexpr uint16_t Lever = 106;  // usable
} // namespace viewthings
