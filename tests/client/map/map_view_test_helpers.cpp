/*
 * Builds the world that map view tests run in: a small set of things written to a dat file and
 * loaded, views hooked up to the map, and a pointer the tests can move. Views made by view() are
 * kept in m_views, and TearDown takes them off the map before the base fixture ends. ViewRecorder
 * turns draw commands into text lines, so a test can compare a frame as strings.
 */
#include "map_view_test_helpers.h"

#include <fmt/format.h>

#include "client/game/game.h"
#include "client/map/map.h"
#include "client/things/thing_attr.h"
#include "client/things/thing_type.h"
#include "client/things/thing_type_manager.h"
#include "client/world/tile.h"
#include "dat_writer/dat_writer.h"
#include "framework/core/event_dispatcher.h"
#include "framework/platform/platform_window.h"

using namespace datwriter;

namespace {

// The 1000 must agree with the one SetUp gives the Layout, or the codes in the records would not
// match the layout the file is written with.
uint8_t viewCode(ThingAttr attr) { return codeFor(1000, static_cast<uint8_t>(attr)); }

Record viewThing(std::vector<Attribute> attributes)
{
    Record record;
    record.attributes = std::move(attributes);
    return record;
}

// The window's mouse is the platform's to set; tests stand in for it.
struct WindowAccess : PlatformWindow
{
    // &WindowAccess::m_mouseX names the member through the derived struct but keeps the declaring
    // class's type, so it applies to g_window without a cast.
    static void setMouse(const Point& p)
    {
        (g_window.*(&WindowAccess::m_mouseX)).store(p.x);
        (g_window.*(&WindowAccess::m_mouseY)).store(p.y);
    }
};

} // namespace

void ViewRecorder::record(const drawsupport::Command& c)
{
    using Kind = drawsupport::Command::Kind;
    switch (c.kind) {
        case Kind::Thing:
            lines.push_back(fmt::format("thing {} {},{}{}", c.type ? c.type->getId() : 0, c.point.x, c.point.y, c.drawThings ? "" : " light"));
            break;
        case Kind::Flush:
            lines.push_back("flush");
            break;
        case Kind::Opacity:
            lines.push_back(fmt::format("opacity {}{}", c.value, c.once ? " once" : ""));
            break;
        case Kind::DrawOrder:
            lines.push_back(fmt::format("order {}", c.value));
            break;
        case Kind::FilledRect:
            lines.push_back(fmt::format("fill {},{} {},{}", c.rect.left(), c.rect.top(), c.rect.right(), c.rect.bottom()));
            break;
        case Kind::Action:
            // The line keeps the action's place among the draws; the callback is stored unrun, so
            // the test decides when to call it.
            lines.push_back("action");
            actions.push_back(c.action);
            break;
        default:
            break;
    }
}

void MapViewTest::SetUp()
{
    MapTest::SetUp();
    // Main-thread steps (the light map's texture, cursors) run at once here.
    g_mainDispatcher.init();
    DatFile file;
    file.signature = 0x57040003;
    file.layout = Layout{1000, true};
    // Ids follow the order here, from 100: the first entry is viewthings::Grass, the seventh
    // viewthings::Lever, 106. An entry put in the middle shifts those after it.
    file.categories[0] = {
        viewThing({withU16(viewCode(ThingAttr::Ground), {100})}),
        viewThing({withU16(viewCode(ThingAttr::Ground), {100}), flag(viewCode(ThingAttr::FullGround))}),
        viewThing({flag(viewCode(ThingAttr::OnBottom)), flag(viewCode(ThingAttr::NotWalkable)), flag(viewCode(ThingAttr::BlockProjectile))}),
        viewThing({}),
        viewThing({flag(viewCode(ThingAttr::Container))}),
        viewThing({flag(viewCode(ThingAttr::Container)), flag(viewCode(ThingAttr::LyingCorpse))}),
        viewThing({flag(viewCode(ThingAttr::Usable))}),
    };
    Record look;
    look.groups[0].patternX = 4;
    file.categories[1] = {look};
    file.categories[2] = {Record{}};
    file.categories[3] = {Record{}};
    put("viewthings.dat", writeDat(file));
    std::string name = "viewthings";
    ASSERT_TRUE(g_things.loadDat(name));
    // Left of and above the rectangle frame() uses, which starts at 0,0, so the pointer is over no
    // tile until a test moves it.
    mouseAt(Point(-100, -100));
}

void MapViewTest::TearDown()
{
    for (const MapViewPtr& v : m_views)
        g_map.removeMapView(v);
    m_views.clear();
    drawsupport::setRecorder(nullptr);
    g_mainDispatcher.poll();
    MapTest::TearDown();
}

MapViewPtr MapViewTest::view(const Position& camera, const Size& dimension)
{
    auto v = std::make_shared<MapView>();
    if (dimension != Size(15, 11)) {
        // The limit goes off before the size is set, so it is not in force when an unusual
        // dimension is applied.
        v->setLimitVisibleDimension(false);
        v->setVisibleDimension(dimension);
    }
    g_map.addMapView(v);
    m_views.push_back(v);
    v->setCameraPosition(camera);
    frame(v);
    return v;
}

void MapViewTest::frame(const MapViewPtr& v)
{
    const Size size = v->getVisibleDimension();
    v->onMouseMove(Rect(0, 0, size.width() * v->getTileSize(), size.height() * v->getTileSize()));
    v->updateVisibleTiles();
}

void MapViewTest::fill(int x1, int y1, int x2, int y2, uint8_t z, uint16_t id)
{
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            g_map.createTile(Position(x, y, z))->addThing(item(id));
}

std::vector<Position> MapViewTest::positions(const std::vector<TilePtr>& tiles)
{
    std::vector<Position> out;
    out.reserve(tiles.size());
    // Order is kept, so tests can compare the sequence of tiles; a null entry is not allowed.
    for (const TilePtr& tile : tiles)
        out.push_back(tile->getPosition());
    return out;
}

void MapViewTest::mouseAt(const Point& point) { WindowAccess::setMouse(point); }
