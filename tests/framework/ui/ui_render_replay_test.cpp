/*
 * Checks that the interface shows its last recorded draw list again while nothing it draws has
 * changed, and records a new one once something has. The fixture builds a small widget tree;
 * frame() renders it into the foreground pool, lets the main thread draw it and returns the drawn
 * list as text, so two frames compare as strings. freshFrame() forces a recording and so gives the
 * reference for a replayed frame. Tests tell a replay from a recording by the pool's recording
 * count or by the address of the drawn list. An exact comparison needs settle() first, because the
 * texture atlas alters the list during the first frames.
 */
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <absl/strings/escaping.h>
#include <fmt/format.h>

#include "framework/core/resource_manager.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/font_manager.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/png_fixtures.h"
#include "framework/graphics/texture.h"
#include "framework/graphics/texture_manager.h"
#include "framework/ksml/ksml_document.h"
#include "framework/ui/ui_manager.h"
#include "framework/ui/ui_progress_rect.h"
#include "framework/ui/ui_vertical_layout.h"
#include "ui_draw_helpers.h"

namespace {

// Everything the main thread draws for a list: per object its state and
// every vertex and texture coordinate, one line each.
std::string describeDrawn(const std::vector<DrawPool::DrawObject>& objects)
{
    // The text holds texture addresses, so it compares frames of one run only and is no use as a
    // stored expectation. It keeps the order of the draws, so swapping two widgets changes it even
    // where the pixels stay alike.
    std::string text;
    for (const DrawPool::DrawObject& object : objects) {
        if (object.action) {
            text += "action\n";
            continue;
        }
        if (!object.coords)
            continue;
        const DrawPool::State& s = object.state;
        const Rect& clip = s.clipRect;
        // The state is part of the line because a change of colour, opacity, clip or transform can
        // leave the vertices as they are. The texture's address and id are there too, so an image
        // that moves into the atlas also alters the line.
        fmt::format_to(std::back_inserter(text), "colour {:08x} opacity {} clip {} {} {} {} transform {:x} texture {}/{} {}:", s.color.rgba(), s.opacity,
                       clip.left(), clip.top(), clip.right(), clip.bottom(), s.transformMatrix.hash(), static_cast<const void*>(s.texture.get()),
                       s.textureId, s.textureMatrixId);
        // Positions come first and texture coordinates second, parted by a bar, so a new image
        // clip shows even when the rectangle on screen keeps its place.
        for (const VertexArray* array : {&object.coords->getVertexArray(), &object.coords->getTextureCoordArray()}) {
            text += " |";
            for (size_t i = 0; i < array->size(); ++i)
                fmt::format_to(std::back_inserter(text), " {}", (*array)[i]);
        }
        text += "\n";
    }
    return text;
}

// The root under the interface with a chain of three widgets down to a deep
// one that has every part: background, image, icon, text and border, and a
// sibling it overlaps.
class RenderReplayTest : public UIDrawTest
{
protected:
    void SetUp() override
    {
        UIDrawTest::SetUp();
        // A skip in the base SetUp() returns from that call only, so it is asked for again here;
        // otherwise the lines below would run after a set-up that was cut short. TearDown() still
        // runs then, with the widget members empty.
        if (IsSkipped())
            return;
        put("fonts/blocks.png", solidPng(128, 140, 255, 255, 255));
        // 128 x 140 pixels in cells of 8 x 10 make 16 columns and 14 rows, room for 224 glyphs.
        // The glyphs all look alike, so text shows in the description through its rectangles and
        // texture coordinates.
        put("fonts/blocks.ksfont", "Font\n  name: blocks\n  texture: blocks.png\n  glyph-size: 8 10\n  height: 10\n  fixed-glyph-width: 8\n");
        ASSERT_TRUE(g_fonts.importFont("/fonts/blocks"));
        m_image = put("image.png", solidPng(16, 16, 0, 200, 0));
        m_other = put("other.png", solidPng(16, 16, 200, 0, 200));
        m_iconPath = put("icon.png", solidPng(8, 8, 0, 0, 250));
        m_animation = put("animation.png", twoFrameAnimation());
        m_otherTexture = g_textures.getTexture(m_other);
        buildTree();
    }
    void TearDown() override
    {
        // The scale is put back while the interface and the pool can still be used, before the
        // base class tears down. The table of setters ends with the debug boxes on, so they are
        // turned off here for the tests that follow.
        restoreInterfaceScale();
        m_otherTexture.reset();
        g_ui.setDebugBoxesDrawing(false);
        g_fonts.clearFonts();
        UIDrawTest::TearDown();
    }

    void buildTree()
    {
        // Starting the interface anew keeps what an earlier case did to its widgets, such as
        // states and layouts, out of the next one. Widget pointers taken before this call belong
        // to the old tree; the members get new ones below.
        g_ui.terminate();
        g_ui.init();
        g_ui.getRootWidget()->setRect(Rect(0, 0, m_size.width(), m_size.height()));
        m_outer = child(g_ui.getRootWidget(), Rect(10, 10, 200, 150));
        m_mid = child(m_outer, Rect(20, 20, 160, 110));
        m_deep = child(m_mid, Rect(30, 30, 80, 60));
        // Rectangles are in the coordinates of the root, not of the parent. The deep widget covers
        // x 30..109 and y 30..89, the sibling x 90..129 and y 50..89, so they share x 90..109. The
        // sibling is added later and comes later in the drawing, which gives the raising and
        // lowering cases something to change.
        m_sibling = child(m_mid, Rect(90, 50, 40, 40));
        m_sibling->setBackgroundColor(Color(90, 90, 90));
        m_deep->setBackgroundColor(Color::red);
        m_deep->setBorderWidth(1);
        m_deep->setBorderColor(Color::yellow);
        m_deep->setImageSource(m_image);
        m_deep->setIcon(m_iconPath);
        m_deep->setFont("blocks");
        m_deep->setText("ab");
        pump();
    }

public:
    static KSMLNodePtr styleNode(const std::string& text)
    {
        std::istringstream in("Style\n" + indented(text));
        return KSMLDocument::parse(in, "/test.ksui")->at("Style");
    }
    static std::string base64Png() { return absl::Base64Escape(solidPng(16, 16, 250, 250, 0)); }

    // The image file written anew, bigger and in another colour, then found
    // by the texture manager's reload check.
    void reloadImageFromDisk()
    {
        put(m_image.substr(1), solidPng(24, 24, 0, 0, 200));
        const auto path = std::filesystem::path(g_resources.getRealPath(m_image));
        // Five seconds ahead, the file's time differs from that of the first write even on a file
        // system with coarse times, where two writes in quick succession could look the same.
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
        g_textures.reloadChangedTextures();
    }
    // What a new HUD scale does to the interface: the root takes the window
    // size divided by the scale, and the pool's framebuffer that size.
    void scaleInterface(float scale)
    {
        const Size scaled(static_cast<int>(static_cast<float>(m_size.width()) / scale), static_cast<int>(static_cast<float>(m_size.height()) / scale));
        g_ui.resize(scaled);
        foreground()->resize(scaled);
        m_scaled = true;
    }
    void restoreInterfaceScale()
    {
        // The flag makes this a plain return when nothing was scaled, so it can run after every
        // case and again in TearDown().
        if (!m_scaled)
            return;
        m_scaled = false;
        g_ui.resize(m_size);
        foreground()->resize(m_size);
    }

    static UIWidgetPtr child(const UIWidgetPtr& parent, const Rect& rect)
    {
        auto widget = make();
        parent->addChild(widget);
        widget->setRect(rect);
        return widget;
    }

protected:
    static DrawPool* foreground() { return g_drawPool.get(DrawPoolType::FOREGROUND); }
    static uint64_t recordings() { return foreground()->getRecordingCount(); }
    static std::string indented(const std::string& text)
    {
        std::string out;
        size_t at = 0;
        while (at < text.size()) {
            // For a last line without a newline find() gives npos, and substr() then stops at the
            // end of the text. Nested lines keep their relative depth: "$hover" moves to two
            // spaces and the "background-color" under it from two to four.
            const size_t end = text.find('\n', at);
            out += "  " + text.substr(at, end - at) + "\n";
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return out;
    }
    // Two 16 x 16 frames of 100 ms, green then blue, played for ever.
    static std::string twoFrameAnimation()
    {
        fixtures::Apng apng{16, 16, {}, {}};
        apng.frames.push_back({16, 16, 0, 0, 100, 1000, 0, 0, fixtures::solid(16, 16, 0, 200, 0, 255)});
        apng.frames.push_back({16, 16, 0, 0, 100, 1000, 0, 0, fixtures::solid(16, 16, 0, 0, 255, 255)});
        return fixtures::writeApng(apng);
    }

    // One frame of the loop once a hand-over is due (as after the refresh
    // delay): the interface rendered, then drawn by the main thread.
    // Returns what the main thread drew.
    std::string frame()
    {
        // Without this request a render within the refresh delay hands nothing over, and the
        // caller could take the earlier frame for a new one.
        foreground()->requestRepaint();
        g_ui.render(DrawPoolType::FOREGROUND);
        drawFrame();
        // The size of the picture the drawn list makes, which the window
        // shows stretched over the viewport.
        const Size picture = foreground()->getFrameBuffer()->getSize();
        // A new interface scale can leave the vertices of fixed widgets as they were and change
        // only the framebuffer, so the picture's size belongs to the description.
        return describeDrawn(foreground()->getDrawingObjects()) + fmt::format("picture {}x{}\n", picture.width(), picture.height());
    }
    // Frames recorded until the atlas holds every texture drawn and the
    // recording draws each from there.
    void settle()
    {
        // The texture address in the description changes when an image moves to the atlas, so a
        // frame taken too early would differ from the next although the tree is the same. Each
        // round is a new recording, because a replayed list would keep naming the old textures.
        for (int i = 0; i < 3; ++i)
            freshFrame();
    }
    // The same frame recorded from the tree, for comparison.
    std::string freshFrame()
    {
        // Reports a change that did not happen, which keeps the next render from replaying; the
        // widgets themselves are left as they are.
        g_ui.noteDrawChange();
        return frame();
    }

public:
    // Read by the cases' changes.
    std::string m_image, m_other, m_iconPath, m_animation;
    // The cases reach these members through a RenderReplayTest&. The class of a test body derives
    // from the fixture, and C++ lets it use protected members of the base only through its own
    // type, so they have to be public.
    TexturePtr m_otherTexture;
    bool m_scaled = false;
    UIWidgetPtr m_outer, m_mid, m_deep, m_sibling;
};

// Every setter of something a widget draws tells the tree: the frame after
// it is recorded, the one after that shows the recording again, and what is
// shown is what the tree records.
TEST_F(RenderReplayTest, EverySetterOfWhatAWidgetDrawsRecordsTheNextFrameOnce)
{
    using Step = std::function<void(RenderReplayTest&)>;
    struct Case
    {
        const char* what;
        Step change;
        // Run before the first recording.
        Step prepare = nullptr;
    };
    // A width or height alone needs a rectangle to work on: from 20 x 20, a width of 10 gives 10 x
    // 20 and a height of 12 gives 20 x 12.
    const Step sizedBackground = [](RenderReplayTest& t) { t.m_deep->setBackgroundRect(Rect(0, 0, 20, 20)); };
    const Step sizedImage = [](RenderReplayTest& t) { t.m_deep->setImageRect(Rect(0, 0, 20, 20)); };
    // Padding draws nothing by itself. It shows here only when the parent clips its children or
    // lays them out, so the padding cases prepare one or the other.
    const Step clippingParent = [](RenderReplayTest& t) { t.m_mid->setClipping(true); };
    const Step sizedIcon = [](RenderReplayTest& t) { t.m_deep->setIconRect(Rect(0, 0, 8, 8)); };
    const auto styled = [](const char* text) {
        return [text](RenderReplayTest& t) { t.m_deep->setStyleFromNode(styleNode(text)); };
    };
    // Each change has to alter the drawn list, since the test also demands a frame that differs
    // from the one before. The values therefore differ from those of buildTree() and the
    // preparation, as with a border width of 3 against 1; an equal value would fail the case even
    // if the setter works.
    const Case cases[] = {
        // geometry
        {"moved", [](RenderReplayTest& t) { t.m_deep->setX(t.m_deep->getX() + 3); }},
        {"moved down", [](RenderReplayTest& t) { t.m_deep->setY(t.m_deep->getY() + 3); }},
        {"position", [](RenderReplayTest& t) { t.m_deep->setPosition(Point(40, 45)); }},
        {"resized", [](RenderReplayTest& t) { t.m_deep->resize(70, 60); }},
        {"size", [](RenderReplayTest& t) { t.m_deep->setSize(Size(50, 40)); }},
        {"rect", [](RenderReplayTest& t) { t.m_deep->setRect(Rect(35, 35, 60, 50)); }},
        {"minimum width above the width", [](RenderReplayTest& t) { t.m_deep->setMinWidth(100); }},
        {"maximum width below the width", [](RenderReplayTest& t) { t.m_deep->setMaxWidth(40); }},
        // background
        {"background colour", [](RenderReplayTest& t) { t.m_deep->setBackgroundColor(Color::blue); }},
        {"background rect", [](RenderReplayTest& t) { t.m_deep->setBackgroundRect(Rect(2, 2, 20, 20)); }},
        {"background offset", [](RenderReplayTest& t) { t.m_deep->setBackgroundOffset(Point(3, 4)); }},
        {"background offset x", [](RenderReplayTest& t) { t.m_deep->setBackgroundOffsetX(3); }},
        {"background offset y", [](RenderReplayTest& t) { t.m_deep->setBackgroundOffsetY(4); }},
        {"background size", [](RenderReplayTest& t) { t.m_deep->setBackgroundSize(Size(10, 12)); }},
        {"background width", [](RenderReplayTest& t) { t.m_deep->setBackgroundWidth(10); }, sizedBackground},
        {"background height", [](RenderReplayTest& t) { t.m_deep->setBackgroundHeight(12); }, sizedBackground},
        // border
        {"border width", [](RenderReplayTest& t) { t.m_deep->setBorderWidth(3); }},
        {"border width top", [](RenderReplayTest& t) { t.m_deep->setBorderWidthTop(3); }},
        {"border width right", [](RenderReplayTest& t) { t.m_deep->setBorderWidthRight(3); }},
        {"border width bottom", [](RenderReplayTest& t) { t.m_deep->setBorderWidthBottom(3); }},
        {"border width left", [](RenderReplayTest& t) { t.m_deep->setBorderWidthLeft(3); }},
        {"border colour", [](RenderReplayTest& t) { t.m_deep->setBorderColor(Color::white); }},
        {"border colour top", [](RenderReplayTest& t) { t.m_deep->setBorderColorTop(Color::white); }},
        {"border colour right", [](RenderReplayTest& t) { t.m_deep->setBorderColorRight(Color::white); }},
        {"border colour bottom", [](RenderReplayTest& t) { t.m_deep->setBorderColorBottom(Color::white); }},
        {"border colour left", [](RenderReplayTest& t) { t.m_deep->setBorderColorLeft(Color::white); }},
        // image
        {"image source", [](RenderReplayTest& t) { t.m_deep->setImageSource(t.m_other); }},
        {"image removed", [](RenderReplayTest& t) { t.m_deep->setImageSource(""); }},
        {"image from base64 data", [](RenderReplayTest& t) { t.m_deep->setImageSource(base64Png(), true); }},
        {"image texture", [](RenderReplayTest& t) { t.m_deep->setImageTexture(t.m_otherTexture); }},
        {"image colour", [](RenderReplayTest& t) { t.m_deep->setImageColor(Color(255, 255, 255, 128)); }},
        {"image clip", [](RenderReplayTest& t) { t.m_deep->setImageClip(Rect(0, 0, 8, 8)); }},
        {"image rect", [](RenderReplayTest& t) { t.m_deep->setImageRect(Rect(2, 2, 10, 10)); }},
        {"image offset", [](RenderReplayTest& t) { t.m_deep->setImageOffset(Point(2, 3)); }},
        {"image offset x", [](RenderReplayTest& t) { t.m_deep->setImageOffsetX(2); }},
        {"image offset y", [](RenderReplayTest& t) { t.m_deep->setImageOffsetY(3); }},
        {"image size", [](RenderReplayTest& t) { t.m_deep->setImageSize(Size(10, 12)); }},
        {"image width", [](RenderReplayTest& t) { t.m_deep->setImageWidth(10); }, sizedImage},
        {"image height", [](RenderReplayTest& t) { t.m_deep->setImageHeight(12); }, sizedImage},
        {"image border", [](RenderReplayTest& t) { t.m_deep->setImageBorder(2); }},
        {"image border top", [](RenderReplayTest& t) { t.m_deep->setImageBorderTop(2); }},
        {"image border right", [](RenderReplayTest& t) { t.m_deep->setImageBorderRight(2); }},
        {"image border bottom", [](RenderReplayTest& t) { t.m_deep->setImageBorderBottom(2); }},
        {"image border left", [](RenderReplayTest& t) { t.m_deep->setImageBorderLeft(2); }},
        {"image repeated", [](RenderReplayTest& t) { t.m_deep->setImageRepeated(true); }},
        {"image fixed ratio", [](RenderReplayTest& t) { t.m_deep->setImageFixedRatio(true); }},
        {"texture reloaded from disk", [](RenderReplayTest& t) { t.reloadImageFromDisk(); }},
        // icon
        {"icon source", [](RenderReplayTest& t) { t.m_deep->setIcon(t.m_other); }},
        {"icon removed", [](RenderReplayTest& t) { t.m_deep->setIcon(""); }},
        {"icon colour", [](RenderReplayTest& t) { t.m_deep->setIconColor(Color::green); }},
        {"icon offset", [](RenderReplayTest& t) { t.m_deep->setIconOffset(Point(4, 1)); }},
        {"icon offset x", [](RenderReplayTest& t) { t.m_deep->setIconOffsetX(4); }},
        {"icon offset y", [](RenderReplayTest& t) { t.m_deep->setIconOffsetY(1); }},
        {"icon rect", [](RenderReplayTest& t) { t.m_deep->setIconRect(Rect(1, 1, 6, 6)); }},
        {"icon size", [](RenderReplayTest& t) { t.m_deep->setIconSize(Size(6, 5)); }},
        {"icon width", [](RenderReplayTest& t) { t.m_deep->setIconWidth(6); }, sizedIcon},
        {"icon height", [](RenderReplayTest& t) { t.m_deep->setIconHeight(5); }, sizedIcon},
        {"icon clip", [](RenderReplayTest& t) { t.m_deep->setIconClip(Rect(0, 0, 4, 4)); }},
        {"icon alignment", [](RenderReplayTest& t) { t.m_deep->setIconAlign(Fw::AlignTopLeft); }},
        // text
        {"text", [](RenderReplayTest& t) { t.m_deep->setText("abc"); }},
        {"coloured text", [](RenderReplayTest& t) { t.m_deep->setColoredText("{a, #00ff00}b"); }},
        {"text colour", [](RenderReplayTest& t) { t.m_deep->setColor(Color::green); }},
        {"text alignment", [](RenderReplayTest& t) { t.m_deep->setTextAlign(Fw::AlignTopLeft); }},
        {"text offset", [](RenderReplayTest& t) { t.m_deep->setTextOffset(Point(2, 3)); }},
        {"font scale", [](RenderReplayTest& t) { t.m_deep->setFontScale(2.0f); }},
        {"text in upper case", [](RenderReplayTest& t) { t.m_deep->setTextOnlyUpperCase(true); }},
        {"text cut to a length", [](RenderReplayTest& t) { t.m_deep->setTextOverflowLength(1); }},
        {"text wrapped", [](RenderReplayTest& t) { t.m_deep->setTextWrap(true); },
         [](RenderReplayTest& t) { t.m_deep->setText("ab ab ab ab ab ab ab"); }},
        {"text sizes the widget", [](RenderReplayTest& t) { t.m_deep->setTextAutoResize(true); }},
        // padding and margins
        {"padding of a clipping parent", [](RenderReplayTest& t) { t.m_mid->setPadding(12); }, clippingParent},
        {"padding top of a clipping parent", [](RenderReplayTest& t) { t.m_mid->setPaddingTop(12); }, clippingParent},
        {"padding left of a clipping parent", [](RenderReplayTest& t) { t.m_mid->setPaddingLeft(12); }, clippingParent},
        {"padding of a parent with a layout", [](RenderReplayTest& t) { t.m_mid->setPaddingTop(5); },
         [](RenderReplayTest& t) { t.m_mid->setLayout(std::make_shared<UIVerticalLayout>(nullptr)); }},
        {"margin in a layout", [](RenderReplayTest& t) { t.m_deep->setMarginTop(7); },
         [](RenderReplayTest& t) { t.m_mid->setLayout(std::make_shared<UIVerticalLayout>(nullptr)); }},
        {"margin left in a layout", [](RenderReplayTest& t) { t.m_deep->setMarginLeft(7); },
         [](RenderReplayTest& t) { t.m_mid->setLayout(std::make_shared<UIVerticalLayout>(nullptr)); }},
        // opacity, visibility, rotation, clipping
        {"opacity", [](RenderReplayTest& t) { t.m_deep->setOpacity(0.5f); }},
        {"opacity of an ancestor", [](RenderReplayTest& t) { t.m_outer->setOpacity(0.5f); }},
        {"hidden", [](RenderReplayTest& t) { t.m_deep->hide(); }},
        {"shown", [](RenderReplayTest& t) { t.m_deep->show(); }, [](RenderReplayTest& t) { t.m_deep->hide(); }},
        {"invisible", [](RenderReplayTest& t) { t.m_deep->setVisible(false); }},
        {"display none", [](RenderReplayTest& t) { t.m_deep->setDisplay(DisplayNone); }},
        {"rotation", [](RenderReplayTest& t) { t.m_deep->setRotation(90.0f); }},
        {"ancestor rotated", [](RenderReplayTest& t) { t.m_outer->setRotation(45.0f); }},
        {"parent clips", [](RenderReplayTest& t) { t.m_mid->setClipping(true); }},
        // draw orders and z-order
        {"background draw order", [](RenderReplayTest& t) { t.m_deep->setBackgroundDrawOrder(3); }},
        {"image draw order", [](RenderReplayTest& t) { t.m_deep->setImageDrawOrder(3); }},
        {"icon draw order", [](RenderReplayTest& t) { t.m_deep->setIconDrawOrder(3); }},
        {"text draw order", [](RenderReplayTest& t) { t.m_deep->setTextDrawOrder(3); }},
        {"border draw order", [](RenderReplayTest& t) { t.m_deep->setBorderDrawOrder(3); }},
        {"raised above its sibling", [](RenderReplayTest& t) { t.m_mid->raiseChild(t.m_deep); }},
        {"sibling lowered", [](RenderReplayTest& t) { t.m_mid->lowerChild(t.m_sibling); }},
        {"moved to another index", [](RenderReplayTest& t) { t.m_mid->moveChildToIndex(t.m_deep, 2); }},
        // children
        {"child added", [](RenderReplayTest& t) { child(t.m_deep, Rect(35, 35, 5, 5))->setBackgroundColor(Color::white); }},
        {"child inserted first", [](RenderReplayTest& t) {
             auto first = make();
             // Child indexes start at 1, so the order becomes new widget, deep widget, sibling.
             // Inserting at 1 puts it behind both in the drawing.
             t.m_mid->insertChild(1, first);
             // The rectangle lies where the deep widget and the sibling overlap, beneath two
             // coloured backgrounds. The pixels would hardly tell, while the drawn list gains an
             // object.
             first->setRect(Rect(95, 55, 10, 10));
             first->setBackgroundColor(Color::white);
         }},
        {"removed", [](RenderReplayTest& t) { t.m_mid->removeChild(t.m_deep); }},
        {"destroyed", [](RenderReplayTest& t) { t.m_sibling->destroy(); }},
        {"moved to another parent", [](RenderReplayTest& t) { t.m_deep->setParent(t.m_outer); }},
        // styles and their states
        {"style", styled("background-color: #0000ff\n")},
        {"state style of hover", [](RenderReplayTest& t) { t.m_deep->setState(Fw::HoverState, true); }, styled("$hover\n  background-color: #0000ff\n")},
        {"state style of checked", [](RenderReplayTest& t) { t.m_deep->setChecked(true); }, styled("$checked\n  background-color: #0000ff\n")},
        {"state style of on", [](RenderReplayTest& t) { t.m_deep->setOn(true); }, styled("$on\n  background-color: #0000ff\n")},
        {"state style of disabled", [](RenderReplayTest& t) { t.m_deep->setEnabled(false); }, styled("$disabled\n  background-color: #0000ff\n")},
        // the interface as a whole
        {"HUD scale", [](RenderReplayTest& t) { t.scaleInterface(1.25f); }},
        {"debug boxes", [](RenderReplayTest&) { g_ui.setDebugBoxesDrawing(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same tree.
        g_ui.setDebugBoxesDrawing(false);
        buildTree();
        if (c.prepare)
            c.prepare(*this);
        pump();
        settle();
        const std::string before = frame();
        const uint64_t recorded = recordings();
        // These two are assertions that end the whole test, not just the case: with a tree that
        // records by itself, the count after the change would say nothing about the setter.
        ASSERT_EQ(frame(), before) << "an unchanged tree shows the same frame";
        ASSERT_EQ(recordings(), recorded) << "an unchanged tree is not recorded again";

        c.change(*this);
        pump();
        const std::string changed = frame();
        // Exactly one more, even where a setter touches several properties or pump() brings
        // further updates: the notices between two frames add up to a single recording.
        EXPECT_EQ(recordings(), recorded + 1) << "the frame after the change is recorded";
        EXPECT_NE(changed, before);
        frame();
        EXPECT_EQ(recordings(), recorded + 1) << "the frame after that is not";
        // The change may have brought in a texture that is not in the atlas yet, such as the other
        // image, so the tree settles again before the replayed text is compared with a recorded
        // one.
        settle();
        const std::string shown = frame();
        EXPECT_EQ(shown, freshFrame()) << "what is shown after the change is what the tree records";
        // buildTree() sizes the root from m_size but does not resize the pool's framebuffer, so
        // without this a scale would carry over into the next case.
        restoreInterfaceScale();
    }
}

// An animated image advances by itself, each frame on the main loop's
// texture poll: every step shows in the next frame, and while it waits for
// its next step the tree is not recorded again.
TEST_F(RenderReplayTest, EachStepOfAnAnimatedImageShowsInTheNextFrame)
{
    for (const bool individual : {false, true}) {
        SCOPED_TRACE(individual ? "the widget's own animation" : "the texture's animation");
        buildTree();
        m_deep->setImageIndividualAnimation(individual);
        m_deep->setImageSource(m_animation);
        pump();
        // One pass of the main loop some milliseconds on.
        const auto loopFrame = [this](int millis) {
            // The clock is set by hand, in microseconds, so the steps fall at known moments
            // whatever the speed of the machine. Textures are polled after the clock moves and
            // before the frame, so a step that is due shows in this very frame.
            g_clock.set(g_clock.micros() + millis * 1000);
            pump(1);
            g_textures.poll();
            return frame();
        };
        // These passes take 60 ms, in which the image can reach the atlas. The next one makes 80
        // ms, still within the first picture's 100; 40 more make 120 and bring the second, and the
        // last check at 140 comes before the next change at 200.
        for (int i = 0; i < 3; ++i)
            loopFrame(20);
        const uint64_t recorded = recordings();
        loopFrame(20);
        EXPECT_EQ(pixel(45, 45), (std::array<int, 3>{0, 200, 0})) << "the first frame for 100 ms";
        // For the widget's own animation the pixels alone are checked; the recording count has to
        // stand still only for an animation kept by the texture.
        if (!individual) {
            EXPECT_EQ(recordings(), recorded) << "no step, no recording";
        }

        loopFrame(40);
        EXPECT_EQ(pixel(45, 45), (std::array<int, 3>{0, 0, 255})) << "the second frame after it";
        const uint64_t stepped = recordings();
        loopFrame(20);
        EXPECT_EQ(pixel(45, 45), (std::array<int, 3>{0, 0, 255}));
        if (!individual) {
            EXPECT_EQ(recordings(), stepped) << "no step, no recording";
        }
    }
}

// A tree of clipping parents with padding: the children's clip follows the
// padding.
TEST_F(RenderReplayTest, PaddingOfAClippingParentShowsInTheNextFrame)
{
    m_mid->setClipping(true);
    pump();
    settle();
    const std::string before = frame();
    // The parent covers x 20..179 and y 20..129, so a padding of 12 narrows the clip to x 32..167
    // and y 32..117. The deep widget starts at 30 and loses two pixels at its left and top.
    m_mid->setPadding(12);
    pump();
    EXPECT_NE(frame(), before);
    settle();
    const std::string shown = frame();
    EXPECT_EQ(shown, freshFrame());
}

TEST_F(RenderReplayTest, AnUnchangedTreeShowsItsRecordingAgainWithoutRecordingIt)
{
    settle();
    frame();
    DrawPool* pool = foreground();
    const std::vector<DrawPool::DrawObject>& drawn = pool->getDrawingObjects();
    ASSERT_FALSE(drawn.empty());
    const std::string picture = describeDrawn(drawn);
    // The address of the first object identifies the list: a replay keeps the same storage, while
    // equal text could also come from a new recording of the same tree.
    const DrawPool::DrawObject* first = drawn.data();

    // Within the refresh delay nothing is handed over.
    g_ui.render(DrawPoolType::FOREGROUND);
    EXPECT_FALSE(pool->hasFrame());

    // Once a hand-over is due the main thread draws the same list again, into
    // a framebuffer whose picture was lost meanwhile.
    pool->getFrameBuffer()->bind();
    // Blue is not the colour expected at the pixel tested below, so finding green there proves
    // that the list was drawn again and the old picture was not merely kept.
    g_painter->clear(Color::blue);
    pool->getFrameBuffer()->release();
    pool->requestRepaint();
    g_ui.render(DrawPoolType::FOREGROUND);
    EXPECT_TRUE(pool->hasFrame());
    // A frame is ready although the pool holds no newly recorded objects: what is handed over is
    // the earlier list.
    EXPECT_EQ(pool->objectCount(), 0u);
    drawFrame();
    EXPECT_EQ(pool->getDrawingObjects().data(), first) << "the list drawn is the one recorded, not a new recording";
    EXPECT_EQ(describeDrawn(pool->getDrawingObjects()), picture);
    EXPECT_EQ(pixel(45, 45), (std::array<int, 3>{0, 200, 0})); // the deep widget's image
}

// Whatever else records the pool, the tree's next frame is its own.
TEST_F(RenderReplayTest, AFrameRecordedByOthersIsNotReplayedAsTheTrees)
{
    settle();
    const std::string tree = frame();
    foreground()->requestRepaint();
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [] { g_drawPool.addFilledRect(Rect(0, 0, 10, 10), Color::blue); });
    drawFrame();
    // Makes sure the foreign frame was really shown; otherwise the next check would pass without
    // testing anything. No widget has changed by then, so the tree has to notice from the pool
    // alone that the latest recording is not its own.
    ASSERT_NE(describeDrawn(foreground()->getDrawingObjects()), tree);
    EXPECT_EQ(frame(), tree);

    // Draws recorded into the pool outside any recording go out with the
    // tree's next recording.
    g_drawPool.select(DrawPoolType::FOREGROUND);
    // No preDraw() surrounds this call, so the rectangle waits in the pool. The next frame has to
    // contain it, which a replay of the old list would not.
    g_drawPool.addFilledRect(Rect(0, 0, 10, 10), Color::blue);
    g_drawPool.resetSelection();
    EXPECT_NE(frame(), tree);
}

// Widgets of the drawing classes draw what changes without telling the
// tree (clocks, animations, the game): a tree holding one is recorded for
// every frame.
TEST_F(RenderReplayTest, ATreeWithAWidgetOfADrawingClassIsRecordedEveryFrame)
{
    registerTestWidgetClass("UIProgressRect");
    auto progress = track(std::make_shared<UIProgressRect>());
    m_mid->addChild(progress);
    progress->setRect(Rect(140, 100, 20, 20));
    progress->setBackgroundColor(Color::blue);
    pump();
    settle();
    frame();
    const DrawPool::DrawObject* first = foreground()->getDrawingObjects().data();
    frame();
    // No widget was changed between the two frames, so the new list comes from the presence of the
    // progress widget alone.
    EXPECT_NE(foreground()->getDrawingObjects().data(), first);

    progress->hide();
    pump();
    // The first frame records the hiding and the second can replay it. The address is taken after
    // both, so the third frame has to show the same list.
    frame();
    frame();
    first = foreground()->getDrawingObjects().data();
    frame();
    EXPECT_EQ(foreground()->getDrawingObjects().data(), first) << "a hidden one is not drawn, so the tree replays";
}

// A change of the viewport moves the composition: the frame is recorded.
TEST_F(RenderReplayTest, ANewViewportIsRecorded)
{
    settle();
    frame();
    const DrawPool::DrawObject* first = foreground()->getDrawingObjects().data();
    // No widget setter is called here, so the recording has to follow from the new window size
    // itself. Replaying the old list would place the picture for a window ten pixels wider.
    g_graphics.resize(Size(m_size.width() - 10, m_size.height()));
    frame();
    EXPECT_NE(foreground()->getDrawingObjects().data(), first);
    // g_graphics is shared by the tests of the program, so the size goes back. The check above is
    // an EXPECT, which lets this line run even when it fails.
    g_graphics.resize(m_size);
}

} // namespace
