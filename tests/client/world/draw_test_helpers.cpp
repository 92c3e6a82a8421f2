/*
 * Turns recorded draw commands into short text lines and builds the small world that the drawing
 * tests run in. SetUp describes a set of things in memory, loads it and then installs the
 * fixture's log as the recorder; each command it receives is kept both as it came and as the text
 * describe gives it. The ids of the things follow from their order in SetUp, and the drawthings
 * constants in the header rely on that order. TearDown removes the recorder before the base
 * fixture is torn down.
 */
#include "draw_test_helpers.h"

#include <fmt/format.h>

#include "client/game/game.h"
#include "client/map/map.h"
#include "client/things/thing_type.h"
#include "client/world/paperdoll_manager.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/graphical_application.h"

using namespace datwriter;

namespace {

// The 1000 has to agree with the Layout in SetUp, since the attribute codes are written for that
// layout.
uint8_t code(ThingAttr attr) { return codeFor(1000, static_cast<uint8_t>(attr)); }

Record thing(std::vector<Attribute> attributes, uint8_t width = 1, uint8_t height = 1, uint8_t phases = 1)
{
    Record record;
    record.attributes = std::move(attributes);
    record.groups[0].width = width;
    record.groups[0].height = height;
    record.groups[0].phases = phases;
    return record;
}

// The numbers are layers, then patterns x, y and z, then phases: outfit(2, 4, 3, 2, 3) has 2
// layers, 4 x 3 x 2 patterns and 3 phases.
Record outfit(uint8_t layers, uint8_t x, uint8_t y, uint8_t z, uint8_t phases, std::vector<Attribute> attributes = {})
{
    Record record;
    record.attributes = std::move(attributes);
    FrameGroup& g = record.groups[0];
    g.layers = layers;
    g.patternX = x;
    g.patternY = y;
    g.patternZ = z;
    g.phases = phases;
    return record;
}

std::string colorText(const Color& color) { return fmt::format("#{:08x}", color.rgba()); }
std::string rectText(const Rect& r) { return fmt::format("{},{} {},{}", r.left(), r.top(), r.right(), r.bottom()); }

} // namespace

std::string describe(const drawsupport::Command& c)
{
    using Kind = drawsupport::Command::Kind;
    switch (c.kind) {
        case Kind::Thing: {
            std::string s = fmt::format("{}{} {},{} l{} p{},{},{} f{}", thingCategoryName(c.type->getCategory(), "null"), c.type->getId(), c.point.x, c.point.y, c.layer,
                                        c.xPattern, c.yPattern, c.zPattern, c.phase);
            // Only departures from the plain case are written, so a white, drawn thing without
            // light ends after its phase.
            if (c.color != Color::white)
                s += " " + colorText(c.color);
            if (!c.drawThings)
                s += " nodraw";
            if (c.light)
                s += " light";
            return s;
        }
        case Kind::FilledRect:
            return fmt::format("fill {} {}", rectText(c.rect), colorText(c.color));
        case Kind::BoundingRect:
            return fmt::format("box {} {} w{}", rectText(c.rect), colorText(c.color), c.value);
        case Kind::Texture:
            return fmt::format("image {} {},{}", c.text, c.point.x, c.point.y);
        case Kind::Text:
            return fmt::format("text '{}' {}", c.text, rectText(c.rect));
        case Kind::DrawOrder:
            return fmt::format("order {}", c.value);
        case Kind::Opacity:
            return fmt::format("opacity {}{}", c.value, c.once ? " once" : "");
        case Kind::Shader:
            return fmt::format("shader {}{}", c.shader == -1 ? std::string("silhouette") : std::to_string(c.shader), c.once ? " once" : "");
        case Kind::Composition:
            return c.value == 1 ? "multiply" : "normal";
        case Kind::Scale:
            return fmt::format("scale {}", c.value);
        case Kind::BindFrameBuffer:
            return fmt::format("bind {}x{} {}", c.rect.width(), c.rect.height(), colorText(c.color));
        case Kind::ReleaseFrameBuffer:
            return fmt::format("release {}", rectText(c.rect));
        case Kind::SelectPool:
            return fmt::format("pool {}", c.value);
        case Kind::Flush:
            return "flush";
        case Kind::Action:
            return "action";
    }
    return "?";
}

void CommandLog::record(const drawsupport::Command& command)
{
    // Both lists grow together, so lines[i] describes commands[i].
    commands.push_back(command);
    lines.push_back(describe(command));
}

std::vector<std::string> CommandLog::only(const std::string& prefix) const
{
    std::vector<std::string> out;
    // A search backwards from position 0 can match only at the start of the line. "creature1"
    // would also match a line for creature12; a trailing space in the prefix prevents that.
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    return out;
}

void DrawTest::SetUp()
{
    WorldTest::SetUp();
    g_app.optimize(false);
    g_app.setDrawEffectOnTop(false);
    DatFile file;
    file.signature = 0x57040003;
    file.layout = Layout{1000, true};
    // Item ids start at 100 in this order, so the sixth entry, with elevation 8, is Crate, 105. An
    // entry put in the middle would shift the ids after it.
    file.categories[0] = {
        thing({withU16(code(ThingAttr::Ground), {150})}),
        thing({flag(code(ThingAttr::GroundBorder))}),
        thing({flag(code(ThingAttr::OnBottom))}),
        thing({flag(code(ThingAttr::OnTop))}),
        thing({}),
        thing({withU16(code(ThingAttr::Elevation), {8})}),
        thing({flag(code(ThingAttr::LyingCorpse))}, 2, 2),
        thing({}, 2, 1),
        thing({withU16(code(ThingAttr::Light), {3, 200})}),
        thing({}, 1, 1, 3),
    };
    file.categories[1] = {outfit(2, 4, 3, 2, 3), outfit(1, 4, 1, 1, 1), outfit(1, 1, 1, 1, 1), outfit(2, 4, 3, 2, 1),
                          outfit(1, 4, 1, 1, 4, {flag(code(ThingAttr::AnimateAlways))})};
    // Effect ids start at 1, so index 13 is Glow, id 14, the one effect here with four phases.
    std::vector<Record> effects(14, thing({}, 1, 1, 2));
    effects[13] = thing({}, 1, 1, 4);
    file.categories[2] = effects;
    file.categories[3] = {Record{}};
    // A failed load leaves SetUp here, before the recorder is installed.
    ASSERT_TRUE(load(file));
    drawsupport::setRecorder(&log);
}

void DrawTest::TearDown()
{
    // The recorder points at a member of this fixture, so it must be gone before the fixture is
    // destroyed.
    drawsupport::setRecorder(nullptr);
    g_app.setDrawEffectOnTop(false);
    g_game.setLocalPlayer(nullptr);
    WorldTest::TearDown();
}

TilePtr DrawTest::tile(const Position& position) { return g_map.getOrCreateTile(position); }

MapPosInfo DrawTest::view()
{
    // At 32 pixels a square, 480 x 352 is 15 x 11 squares.
    MapPosInfo info;
    info.rect = Rect(0, 0, 480, 352);
    info.srcRect = Rect(0, 0, 480, 352);
    info.camera = Position(10, 10, 7);
    info.awareRange = {8, 6, 9, 7};
    return info;
}
