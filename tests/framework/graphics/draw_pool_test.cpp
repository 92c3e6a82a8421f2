/*
 * Drives the recording side of the renderer and checks the lists of draw objects it yields instead
 * of rendered pixels. Draws added to a pool gather into objects by state, release() hands the list
 * over as the ready objects, and g_drawPool.drawObjects() turns a waiting frame into the drawing
 * objects. Most tests work on a local pool through record() and take(); others go through the
 * global manager, which has to be initialised before a pool is selected and terminated afterwards.
 * The clock is global too, and the tests of refresh delays set it by hand, so their steps depend
 * on the order they run in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "framework/core/clock.h"
#include "framework/graphics/draw_pool.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/frame_buffer.h"
#include "framework/graphics/image.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/painter_shader_program.h"
#include "framework/graphics/texture.h"
#include "framework/graphics/texture_atlas.h"
#include "framework/stdext/hash.h"
#include "graphics_test_helpers.h"
#include "log_since.h"

using Method = DrawPool::DrawMethodType;

namespace {

// Builds the argument that DrawPool::add takes for a rectangle. Leaving src out gives an empty
// source rectangle, which is what the untextured draws here pass.
DrawPool::DrawMethod rectMethod(const Rect& dest, const Rect& src = Rect())
{
    return {.type = Method::RECT, .dest = dest, .src = src};
}

// Makes a texture from an opaque image of one colour, with 4 bytes per pixel. The tests look at
// recorded objects, so the colour itself does not matter.
TexturePtr pendingTexture(int w, int h)
{
    return std::make_shared<Texture>(std::make_shared<Image>(Size(w, h), 4, solidPixels(w, h, 10, 20, 30, 255).data()));
}

// The clock is set in microseconds, so 100'000 ms becomes 100,000,000. Time then stands at that
// value until the next call, which lets a test land exactly on one side of a delay.
void setClockMillis(int64_t ms) { g_clock.set(ms * 1000); }

// Pools are GL objects where they own a framebuffer; every test here runs
// on the GL context. Each starts its clock from the same point.
class DrawPoolTest : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        // The tests of delays count from this value: 100'099 in a later call means 99 ms after a
        // frame recorded at the start of the test.
        setClockMillis(100'000);
    }
    void TearDown() override { g_clock.update(); }

    // One recording as preDraw makes it, without the manager.
    static void record(DrawPool& pool, const std::function<void()>& draws)
    {
        // The state is reset before the draws run, so opacity, clip or shader left over from an
        // earlier recording on the same pool cannot leak into this one.
        pool.resetState();
        draws();
        pool.release();
    }

    // What the main thread does with a handed-over frame, minus drawing.
    static void take(DrawPool& pool) { g_drawPool.drawObjects(&pool); }

    // Gives one colour per ready object in hand-over order. Draws merged into one object show up
    // as a single entry, so the result checks order and merging together.
    static std::vector<uint32_t> readyColors(const DrawPool& pool)
    {
        std::vector<uint32_t> colors;
        for (const auto& object : pool.getReadyObjects())
            colors.push_back(object.state.color.rgba());
        return colors;
    }
};

} // namespace

TEST_F(DrawPoolTest, DefaultDrawsHashToZeroAndMergeIntoOneBatch)
{
    DrawPool pool(DrawPoolType::FOREGROUND_MAP);
    pool.resetState();
    pool.add(Color::white, nullptr, rectMethod(Rect(0, 0, 10, 10)));
    pool.add(Color::white, nullptr, rectMethod(Rect(20, 0, 10, 10)));
    pool.release();
    ASSERT_EQ(pool.getReadyObjects().size(), 1u);
    EXPECT_EQ(pool.getReadyObjects()[0].hash(), 0u);
    // A rectangle is two triangles of 3 vertices, so two merged rectangles give 2 * 6 = 12.
    EXPECT_EQ(pool.getReadyObjects()[0].coords->getVertexCount(), 12);
}

// Each state field enters the hash; clip rectangles with one corner in
// common but different sizes are different states and never share a batch.
TEST_F(DrawPoolTest, EveryStateFieldAndAllFourClipCornersChangeTheHash)
{
    const auto program = PainterShaderProgram::makeStandard(PainterShaderProgram::Standard::Plain);
    const TexturePtr texture = pendingTexture(8, 8);
    struct Case
    {
        // A case changes the state through set, which runs before the draw, or through color and
        // texture, which are arguments of the draw itself. The text in what names the case in
        // failure messages.
        const char* what;
        std::function<void(DrawPool&)> set;
        Color color = Color::white;
        TexturePtr texture;
    };
    const std::vector<Case> cases = {
        {"default", [](DrawPool&) {}},
        {"blend equation", [](DrawPool& p) { p.setBlendEquation(0x800A); }},
        {"composition", [](DrawPool& p) { p.setCompositionMode(CompositionMode::Multiply); }},
        {"opacity", [](DrawPool& p) { p.setOpacity(0.5f); }},
        {"clip", [](DrawPool& p) { p.setClipRect(Rect(Point(10, 20), Point(109, 69))); }},
        {"clip, same corner", [](DrawPool& p) { p.setClipRect(Rect(Point(10, 20), Point(50, 69))); }},
        {"clip, same corner and width", [](DrawPool& p) { p.setClipRect(Rect(Point(10, 20), Point(109, 30))); }},
        {"program", [&](DrawPool& p) { p.setShaderProgram(program.get()); }},
        {"transform", [](DrawPool& p) { p.translate(1, 0); }},
        {"colour", [](DrawPool&) {}, Color::red},
        {"texture", [](DrawPool&) {}, Color::white, texture},
    };
    std::vector<uint64_t> hashes;
    for (const Case& c : cases) {
        // A fresh pool per case keeps the setting of one case out of the hash of the next.
        DrawPool pool(DrawPoolType::FOREGROUND_MAP);
        pool.resetState();
        c.set(pool);
        pool.add(c.color, c.texture, rectMethod(Rect(0, 0, 8, 8), c.texture ? Rect(0, 0, 8, 8) : Rect()));
        pool.release();
        // This has to be an ASSERT, since the next line reads element 0. It also keeps hashes in
        // step with cases, which the loops below index alike.
        ASSERT_EQ(pool.getReadyObjects().size(), 1u) << c.what;
        hashes.push_back(pool.getReadyObjects()[0].hash());
    }
    EXPECT_EQ(hashes[0], 0u);
    // Compares each pair once: 11 cases give 55 pairs. The three clips start at (10, 20) and
    // measure 100 x 50, 41 x 50 and 100 x 11, so a hash that left out the right or the bottom edge
    // would make two of them equal.
    for (size_t i = 0; i < hashes.size(); ++i)
        for (size_t j = i + 1; j < hashes.size(); ++j)
            EXPECT_NE(hashes[i], hashes[j]) << cases[i].what << " / " << cases[j].what;

    // Consecutive draws under two clips that share their top-left corner stay
    // two objects, each clipped by its own rectangle.
    DrawPool pool(DrawPoolType::LIGHT);
    pool.resetState();
    pool.setClipRect(Rect(Point(0, 0), Point(99, 99)));
    pool.add(Color::white, nullptr, rectMethod(Rect(0, 0, 8, 8)));
    pool.setClipRect(Rect(Point(0, 0), Point(9, 9)));
    pool.add(Color::white, nullptr, rectMethod(Rect(0, 0, 8, 8)));
    pool.release();
    ASSERT_EQ(pool.getReadyObjects().size(), 2u);
    // Corners are inclusive: a clip from 0 to 9 is 10 pixels wide and its right edge is 9. Finding
    // 99 here would mean the second draw had kept the first clip.
    EXPECT_EQ(pool.getReadyObjects()[1].state.clipRect.right(), 9);
}

TEST_F(DrawPoolTest, OneShotValuesLastForOneRecordingCall)
{
    DrawPool pool(DrawPoolType::LIGHT);
    pool.resetState();
    pool.setOpacity(0.8f);
    // The one-shot call remembers the 0.8 set just before. The add below records with 0.5 and then
    // puts 0.8 back.
    pool.setOpacity(0.5f, true);
    EXPECT_EQ(pool.getOpacity(), 0.5f);
    pool.add(Color::white, nullptr, rectMethod(Rect(0, 0, 4, 4)));
    EXPECT_EQ(pool.getOpacity(), 0.8f);

    // Two one-shots restore the value from before the first; a plain call in
    // between is overwritten too.
    pool.setClipRect(Rect(0, 0, 5, 5), true);
    pool.setClipRect(Rect(0, 0, 6, 6));
    pool.setClipRect(Rect(0, 0, 7, 7), true);
    pool.setCompositionMode(CompositionMode::Addition, true);
    pool.setBlendEquation(0x800B, true);
    pool.add(Color::white, nullptr, rectMethod(Rect(0, 0, 4, 4)));
    // No clip was set before the first one-shot, so that unset clip comes back and the plain 6 x 6
    // one is lost with the two one-shots.
    EXPECT_FALSE(pool.getClipRect().isValid());
    EXPECT_EQ(pool.getCompositionMode(), CompositionMode::Normal);
    // 0x8006 is the value a reset state holds, so the one-shot 0x800B is gone as well.
    EXPECT_EQ(pool.getCurrentState().blendEquation, 0x8006u);

    pool.release();
    const auto& objects = pool.getReadyObjects();
    ASSERT_EQ(objects.size(), 2u);
    // Objects keep the state they were recorded with: the pool went back to 0.8 after the first
    // add, yet the object still says 0.5.
    EXPECT_EQ(objects[0].state.opacity, 0.5f);
    // The right edge of a 7 wide clip at 0 is 0 + 7 - 1 = 6, so the last one-shot was the clip in
    // force for this draw.
    EXPECT_EQ(objects[1].state.clipRect.right(), 6);
    EXPECT_EQ(objects[1].state.compositionMode, CompositionMode::Addition);

    // A rejected draw still ends the one-shots.
    g_drawPool.init(0);
    g_drawPool.select(DrawPoolType::LIGHT);
    DrawPool* light = g_drawPool.getCurrentPool();
    light->setOpacity(0.25f, true);
    // An outline of width 0 adds no geometry, but the call still counts as the one recording call
    // the opacity was meant for, and the value returns to 1.
    g_drawPool.addBoundingRect(Rect(0, 0, 10, 10), Color::white, 0);
    EXPECT_EQ(light->getOpacity(), 1.0f);
    g_drawPool.resetSelection();
    // The manager is global, so the init above is paired with this call before another test uses
    // it.
    g_drawPool.terminate();
}

TEST_F(DrawPoolTest, TransformsMultiplyOnTheRightAndScaleReplaces)
{
    DrawPool pool(DrawPoolType::LIGHT);
    pool.translate(10, 20);
    // Elements are listed row by row, which puts the translation in the bottom row, at (2, 0) and
    // (2, 1).
    EXPECT_EQ(pool.getTransformMatrix().elements(), (std::array<float, 9>{1, 0, 0, 0, 1, 0, 10, 20, 1}));

    // Each step applies after the ones before it; row vectors times the matrix.
    const auto apply = [](const Matrix3& m, float x, float y) {
        return std::pair{x * m(0, 0) + y * m(1, 0) + m(2, 0), x * m(0, 1) + y * m(1, 1) + m(2, 1)};
    };
    // Saves the plain translation, so the pop below can show that the rotation is undone as a
    // whole.
    pool.pushTransformMatrix();
    pool.rotate(15, 25, 3.14159265f / 2);
    // (5, 5) is translated to (15, 25), the centre of the turn, and stays there.
    const auto [cx, cy] = apply(pool.getTransformMatrix(), 5, 5);
    EXPECT_NEAR(cx, 15.0f, 1e-4);
    EXPECT_NEAR(cy, 25.0f, 1e-4);
    // (6, 5) is translated to (16, 25), one pixel right of the centre. A quarter turn takes that
    // offset (1, 0) to (0, 1), which gives (15, 26).
    const auto [rx, ry] = apply(pool.getTransformMatrix(), 6, 5);
    EXPECT_NEAR(rx, 15.0f, 1e-4);
    EXPECT_NEAR(ry, 26.0f, 1e-4);
    pool.popTransformMatrix();
    EXPECT_EQ(pool.getTransformMatrix().elements(), (std::array<float, 9>{1, 0, 0, 0, 1, 0, 10, 20, 1}));

    pool.setScaleFactor(2);
    // The translation by (10, 20) is gone: a new scale factor starts the matrix afresh and does
    // not multiply into the one before.
    EXPECT_EQ(pool.getTransformMatrix().elements(), (std::array<float, 9>{2, 0, 0, 0, 2, 0, 0, 0, 1}));
    pool.translate(1, 1);
    pool.setScaleFactor(2);
    // The translation came after the scale, so it stays 1 and is not doubled to 2. A repeated
    // setScaleFactor that rebuilt the matrix would leave 0 here.
    EXPECT_EQ(pool.getTransformMatrix()(2, 0), 1.0f) << "a second equal scale leaves the transform alone";

    // Popping an empty stack is refused and changes nothing; the log tells
    // it once for the process, whichever test met it first.
    pool.popTransformMatrix();
    EXPECT_EQ(pool.getTransformMatrix()(2, 0), 1.0f);
    // Reads the log from its start, not from the start of this test, because the message may have
    // been written by an earlier test and is not repeated.
    const std::vector<std::string> told = logSince(0);
    EXPECT_TRUE(std::any_of(told.begin(), told.end(), [](const std::string& line) { return line.find("popTransformMatrix on an empty matrix stack") != std::string::npos; }));
}

TEST_F(DrawPoolTest, ShaderProgramsAndTheMaskProgram)
{
    const auto program = PainterShaderProgram::makeStandard(PainterShaderProgram::Standard::Plain);
    PainterShaderProgram* mask = g_painter->getMaskProgram().get();
    DrawPool pool(DrawPoolType::LIGHT);
    int calls = 0;
    // Passing a callback stores an action in the current state beside the program. Setting a null
    // program further down has to clear both, or the action would outlive its shader.
    pool.setShaderProgram(program.get(), false, [&] { ++calls; });
    EXPECT_EQ(pool.getShaderRefreshDelay(), 50);
    ASSERT_TRUE(pool.getCurrentState().action);
    pool.setShaderProgram(nullptr);
    EXPECT_EQ(pool.getShaderProgram(), nullptr);
    EXPECT_FALSE(pool.getCurrentState().action);

    pool.resetState();
    // The mask program is set as a one-shot, so the state keeps the null program from before it as
    // the value to go back to.
    pool.setShaderProgram(mask, true);
    EXPECT_EQ(pool.getShaderRefreshDelay(), 0) << "the mask program does not redraw on a timer";
    pool.setShaderProgram(program.get());
    EXPECT_EQ(pool.getShaderProgram(), mask) << "nothing changes while the mask program is current";
    // Ends the one-shots by hand, as a recording call would. The program refused above must not
    // turn up here: the value restored is the one from before the mask.
    pool.resetOnlyOnceParameters();
    EXPECT_EQ(pool.getShaderProgram(), nullptr);
}

TEST_F(DrawPoolTest, RepeatsAreDroppedOnlyInFramebufferPools)
{
    const TexturePtr texture = pendingTexture(8, 8);
    struct Case
    {
        DrawPoolType type;
        // Vertices expected from the two identical draws alone: 6 when the repeat is dropped, 12
        // when it is kept. The third, smaller draw adds 6 more in both pools, for totals of 12 and
        // 18.
        int vertices;
    };
    for (const Case c : {Case{DrawPoolType::MAP, 6}, Case{DrawPoolType::FOREGROUND_MAP, 12}}) {
        const auto pool = DrawPool::create(c.type);
        record(*pool, [&] {
            pool->add(Color::white, texture, rectMethod(Rect(0, 0, 8, 8), Rect(0, 0, 8, 8)));
            pool->add(Color::white, texture, rectMethod(Rect(0, 0, 8, 8), Rect(0, 0, 8, 8)));
            // Same corner, another size: a different draw, kept.
            pool->add(Color::white, texture, rectMethod(Rect(0, 0, 4, 4), Rect(0, 0, 8, 8)));
        });
        size_t vertices = 0;
        // Objects may come without coords, such as those that carry an action, so the pointer is
        // tested before it is used.
        for (const auto& object : pool->getReadyObjects())
            if (object.coords)
                vertices += size_t(object.coords->getVertexCount());
        EXPECT_EQ(vertices, size_t(c.vertices + 6)) << int(c.type);
    }
}

// A triangle's points enter the draw hash however far out they lie (a
// script's progress rectangle at x = 200,000,000): a repeat is still seen as
// one, and a triangle one pixel over is still another draw.
TEST_F(DrawPoolTest, FarTrianglesHashByTheirPoints)
{
    // A right-angled triangle with legs of 10 pixels. The sums are plain int, so x + 10 and y + 10
    // must stay within the range of int.
    const auto triangle = [](int x, int y) {
        DrawPool::DrawMethod method;
        method.type = DrawPool::DrawMethodType::TRIANGLE;
        method.a = Point(x, y);
        method.b = Point(x + 10, y);
        method.c = Point(x, y + 10);
        return method;
    };
    const struct
    {
        // The largest value leaves room for the offsets: 2,147,483,000 + 1 + 10 is still below the
        // int limit of 2,147,483,647.
        int x;
        int y;
    } places[] = {{0, 0}, {200'000'000, 5}, {-200'000'000, -5}, {2'147'483'000, 2'147'483'000}, {-2'147'483'000, 0}};
    for (const auto& at : places) {
        SCOPED_TRACE(at.x);
        // A framebuffer pool: it drops a draw that repeats the last one.
        const auto pool = DrawPool::create(DrawPoolType::MAP);
        record(*pool, [&] {
            pool->add(Color::white, nullptr, triangle(at.x, at.y));
            pool->add(Color::white, nullptr, triangle(at.x, at.y));
            pool->add(Color::white, nullptr, triangle(at.x + 1, at.y));
        });
        size_t vertices = 0;
        for (const auto& object : pool->getReadyObjects())
            if (object.coords)
                vertices += size_t(object.coords->getVertexCount());
        // Two triangles of 3 vertices remain. A kept repeat would give 9, and a shifted triangle
        // taken for a repeat would give 3.
        EXPECT_EQ(vertices, 6u) << "the repeat is dropped, the shifted one kept";
    }
}

TEST_F(DrawPoolTest, MergesAndTheOrderOfTheHandedOverList)
{
    // Grouped pools join equal states across a different one.
    const auto groupedPool = DrawPool::create(DrawPoolType::FOREGROUND_MAP);
    DrawPool& grouped = *groupedPool;
    record(grouped, [&] {
        grouped.add(Color::red, nullptr, rectMethod(Rect(0, 0, 2, 2)));
        grouped.add(Color::blue, nullptr, rectMethod(Rect(0, 0, 2, 2)));
        grouped.add(Color::red, nullptr, rectMethod(Rect(4, 0, 2, 2)));
    });
    ASSERT_EQ(readyColors(grouped), (std::vector<uint32_t>{Color::red.rgba(), Color::blue.rgba()}));
    // Both red rectangles are in the first object, 2 * 6 vertices, although the blue one was
    // recorded between them.
    EXPECT_EQ(grouped.getReadyObjects()[0].coords->getVertexCount(), 12);

    // Lists recorded in orders 2, 0, 1 are handed over as 0, 1, 2, and the
    // seam between two lists that end and start with one state is merged.
    DrawPool pool(DrawPoolType::LIGHT);
    record(pool, [&] {
        pool.setDrawOrder(THIRD);
        pool.add(Color::blue, nullptr, rectMethod(Rect(0, 0, 2, 2)));
        pool.setDrawOrder(FIRST);
        // Records red, red, green. The reds join into one object and the green ends this list,
        // ready to meet the green that starts the next one.
        for (int i = 0; i < 3; ++i)
            pool.add(i == 2 ? Color::green : Color::red, nullptr, rectMethod(Rect(i, 0, 2, 2)));
        pool.setDrawOrder(SECOND);
        pool.add(Color::green, nullptr, rectMethod(Rect(9, 9, 2, 2)));
        pool.add(Color::white, nullptr, rectMethod(Rect(9, 9, 2, 2)));
    });
    // Six draws become four objects: red holds two, green holds one from each side of the seam,
    // and white and blue hold one each.
    EXPECT_EQ(readyColors(pool), (std::vector<uint32_t>{Color::red.rgba(), Color::green.rgba(), Color::white.rgba(), Color::blue.rgba()}));
    EXPECT_EQ(pool.getReadyObjects()[1].coords->getVertexCount(), 12);

    // Two hand-overs before the main thread takes one: the second replaces the first.
    record(pool, [&] { pool.add(Color::teal, nullptr, rectMethod(Rect(0, 0, 2, 2))); });
    EXPECT_EQ(readyColors(pool), (std::vector<uint32_t>{Color::teal.rgba()}));
    EXPECT_TRUE(pool.hasFrame());
    // Taking the frame moves it from the ready to the drawing objects and clears hasFrame, so the
    // checks below read the other list.
    take(pool);
    EXPECT_FALSE(pool.hasFrame());
    ASSERT_EQ(pool.getDrawingObjects().size(), 1u);
    EXPECT_EQ(pool.getDrawingObjects()[0].state.color, Color::teal);
}

TEST_F(DrawPoolTest, UnchangedFramesAreDiscardedUntilTheirDelay)
{
    const auto program = PainterShaderProgram::makeStandard(PainterShaderProgram::Standard::Plain);
    // Returns a recording that draws the same red rectangle each time, so the shader is the one
    // thing that can make two frames of a pool differ.
    const auto same = [](DrawPool& pool, PainterShaderProgram* shader) {
        return [&pool, shader] {
            if (shader)
                pool.setShaderProgram(shader);
            pool.add(Color::red, nullptr, rectMethod(Rect(0, 0, 4, 4)));
        };
    };
    const auto map = DrawPool::create(DrawPoolType::MAP);
    const auto foreground = DrawPool::create(DrawPoolType::FOREGROUND);
    struct Step
    {
        const char* what;
        DrawPool* pool;
        PainterShaderProgram* shader;
        int64_t at; // ms after the first hand-over
        bool repaint;
        bool handedOver;
    };
    // The steps of a pool build on each other and must stay in order. The shader frame at 620 is
    // handed over, so 669 is 49 ms later and too early while 670 is due. The foreground pool
    // starts again at 0 because delays count per pool, and its frames fall due after 100 ms. A
    // repaint request hands over an unchanged foreground frame at once, but not the map's frame
    // without a shader.
    const Step steps[] = {
        {"map, first frame", map.get(), nullptr, 0, false, true},
        {"map, unchanged", map.get(), nullptr, 500, false, false},
        {"map, repaint without a shader", map.get(), nullptr, 600, true, false},
        {"map, a shader: 50 ms delay", map.get(), program.get(), 620, false, true},
        {"map, shader, 49 ms later", map.get(), program.get(), 669, false, false},
        {"map, shader, 50 ms later", map.get(), program.get(), 670, false, true},
        {"foreground, first frame", foreground.get(), nullptr, 0, false, true},
        {"foreground, 99 ms later", foreground.get(), nullptr, 99, false, false},
        {"foreground, 100 ms later", foreground.get(), nullptr, 100, false, true},
        {"foreground, repaint at once", foreground.get(), nullptr, 100, true, true},
        {"foreground, unchanged again", foreground.get(), nullptr, 101, false, false},
    };
    for (const Step& step : steps) {
        setClockMillis(100'000 + step.at);
        if (step.repaint)
            step.pool->requestRepaint();
        record(*step.pool, same(*step.pool, step.shader));
        EXPECT_EQ(step.pool->hasFrame(), step.handedOver) << step.what;
        // The recorded draws are gone after release() whether the frame was handed over or
        // discarded, so a discarded frame cannot pile up into the next.
        EXPECT_EQ(step.pool->objectCount(), 0u) << step.what;
        // Runs after each step, so hasFrame in the next step tells about that step's own recording
        // and not about a frame still waiting.
        take(*step.pool);
    }
}

TEST_F(DrawPoolTest, ReplaysHandTheDrawnFrameOverAgainWhenOneIsDue)
{
    const auto pool = DrawPool::create(DrawPoolType::FOREGROUND);
    pool->setAtlas(std::make_shared<TextureAtlas>(1, 256, true));
    // The colour is captured by value because the returned recording outlives the argument it was
    // made from.
    const auto fill = [&pool](const Color& color) { return [&pool, color] { pool->add(color, nullptr, rectMethod(Rect(0, 0, 4, 4))); }; };
    EXPECT_FALSE(pool->replayLastFrame()) << "nothing was handed over yet";

    record(*pool, fill(Color::red));
    take(*pool);
    ASSERT_EQ(pool->getDrawingObjects().size(), 1u);
    // Kept for its address alone: finding the same buffer after a replay shows that the list was
    // reused and not recorded again.
    const CoordsBuffer* drawn = pool->getDrawingObjects()[0].coords.get();

    setClockMillis(100'099);
    // The two answers differ on purpose: true says the last frame can stand in for a new
    // recording, while hasFrame says whether it has been handed over to be drawn.
    EXPECT_TRUE(pool->replayLastFrame());
    EXPECT_FALSE(pool->hasFrame()) << "within the refresh delay";
    setClockMillis(100'100);
    EXPECT_TRUE(pool->replayLastFrame());
    ASSERT_TRUE(pool->hasFrame());
    take(*pool);
    ASSERT_EQ(pool->getDrawingObjects().size(), 1u);
    EXPECT_EQ(pool->getDrawingObjects()[0].coords.get(), drawn) << "the drawn list is drawn again";
    EXPECT_TRUE(pool->replayLastFrame());
    EXPECT_FALSE(pool->hasFrame()) << "the delay counts from the replay";
    // Same red frame at the same clock time as the replay, so it is neither changed nor due, and
    // it is discarded.
    record(*pool, fill(Color::red));
    EXPECT_FALSE(pool->hasFrame()) << "a recording after a replay is compared with the frame on show";

    // A replay while a new frame waits leaves that frame to be drawn; a new
    // frame after a replay that was not taken is drawn in its place.
    record(*pool, fill(Color::blue));
    pool->requestRepaint();
    EXPECT_TRUE(pool->replayLastFrame());
    take(*pool);
    EXPECT_EQ(pool->getDrawingObjects()[0].state.color, Color::blue);
    pool->requestRepaint();
    EXPECT_TRUE(pool->replayLastFrame());
    // The clock has not moved, but green differs from the blue on show, so the frame is handed
    // over without waiting and takes the place of the replay.
    record(*pool, fill(Color::green));
    take(*pool);
    EXPECT_EQ(pool->getDrawingObjects()[0].state.color, Color::green);

    // No replay over draws recorded outside a recording, over atlas regions
    // that changed since the recording, or after the pool was cleared.
    pool->requestRepaint();
    // This draw is added without the reset and release that record() does, so it is left pending
    // in the pool, and that blocks the replay.
    pool->add(Color::white, nullptr, rectMethod(Rect(0, 0, 2, 2)));
    EXPECT_FALSE(pool->replayLastFrame());
    record(*pool, fill(Color::green));
    take(*pool);
    // The region has to be placed for the removal below to change the atlas, hence the ASSERT.
    // Both calls use the same id, 77.
    ASSERT_NE(pool->getAtlas()->placeRegion(77, Size(8, 8), false, 0), nullptr);
    pool->getAtlas()->removeTexture(77, false);
    EXPECT_FALSE(pool->replayLastFrame());
    record(*pool, fill(Color::green));
    // Recording again after the atlas change makes replays possible once more, so the refusal
    // below is due to clearObjects alone.
    EXPECT_TRUE(pool->replayLastFrame());
    pool->clearObjects();
    EXPECT_FALSE(pool->replayLastFrame());
    EXPECT_FALSE(pool->hasFrame());
}

TEST_F(DrawPoolTest, TemporaryFramebuffersNestWithinTheStateStack)
{
    const auto pool = DrawPool::create(DrawPoolType::FOREGROUND);
    pool->resetState();
    // Ten binds: the tenth has no state left and is refused, with its release.
    for (int i = 0; i < 10; ++i)
        pool->bindFrameBuffer(Size(8, 8), i == 0 ? Color::red : Color::white);
    // The red given to the first bind is not the colour inside the framebuffers: draws nested in
    // them start from white.
    EXPECT_EQ(pool->getCurrentState().color, Color::white);
    // Ten releases match the ten binds, so the one that belongs to the refused bind must be
    // skipped too. Otherwise the nine real framebuffers would be released one level out of step.
    for (int i = 0; i < 10; ++i)
        pool->releaseFrameBuffer(Rect(0, 0, 8, 8));
    EXPECT_EQ(pool->getCurrentState().color, Color::red) << "the outer state keeps the colour the picture is drawn with";
    // One release too many is refused.
    pool->releaseFrameBuffer(Rect(0, 0, 8, 8));
    pool->add(Color::white, nullptr, rectMethod(Rect(0, 0, 2, 2)));
    // 9 + 9 + 1 = 19. The refused bind, its release and the surplus release leave no objects
    // behind.
    EXPECT_EQ(pool->objectCount(), 19u) << "nine binds, nine releases and the draw";
    pool->release();
}

TEST_F(DrawPoolTest, DrawsInsideATemporaryFramebufferStayBetweenItsActions)
{
    const auto pool = DrawPool::create(DrawPoolType::MAP);
    record(*pool, [&] {
        // Bind, draw and release are recorded under one draw order, and the hand-over has to keep
        // their sequence: a draw moved ahead of the bind or behind the release would miss the
        // temporary framebuffer.
        pool->setDrawOrder(FIRST);
        pool->bindFrameBuffer(Size(8, 8));
        pool->add(Color::red, nullptr, rectMethod(Rect(0, 0, 2, 2)));
        pool->releaseFrameBuffer(Rect(0, 0, 8, 8));
    });
    const auto& objects = pool->getReadyObjects();
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_TRUE(objects[0].action);
    EXPECT_EQ(objects[1].state.color, Color::red);
    EXPECT_TRUE(objects[2].action);
}

TEST_F(DrawPoolTest, ManagerRecordingFunctionsAndSelection)
{
    g_drawPool.init(0);
    const TexturePtr texture = pendingTexture(8, 8);
    struct Case
    {
        const char* what;
        std::function<void()> draw;
        // Vertices over all objects the call records, 0 when it is expected to record nothing.
        int vertices;
    };
    // An outline is four rectangles, 4 * 6 = 24 vertices, and a 16 x 8 area repeats an 8 x 8
    // source twice, 2 * 6 = 12. A triangle with two equal corners is dropped, while one with three
    // different corners on a line is still recorded with its 3 vertices.
    const Case cases[] = {
        {"filled rect", [] { g_drawPool.addFilledRect(Rect(0, 0, 4, 4)); }, 6},
        {"empty filled rect", [] { g_drawPool.addFilledRect(Rect()); }, 0},
        {"coincident triangle", [] { g_drawPool.addFilledTriangle({0, 0}, {0, 0}, {5, 5}); }, 0},
        {"collinear triangle", [] { g_drawPool.addFilledTriangle({0, 0}, {1, 1}, {2, 2}); }, 3},
        {"outline", [] { g_drawPool.addBoundingRect(Rect(0, 0, 10, 10), Color::white, 2); }, 24},
        {"outline of width 0", [] { g_drawPool.addBoundingRect(Rect(0, 0, 10, 10), Color::white, 0); }, 0},
        {"textured", [&] { g_drawPool.addTexturedRect(Rect(0, 0, 8, 8), texture, Rect(0, 0, 8, 8)); }, 6},
        {"textured, empty source", [&] { g_drawPool.addTexturedRect(Rect(0, 0, 8, 8), texture, Rect()); }, 0},
        {"textured at a point", [&] { g_drawPool.addTexturedPos(texture, 3, 4); }, 6},
        {"upside down", [&] { g_drawPool.addUpsideDownTexturedRect(Rect(0, 0, 8, 8), texture, Rect(0, 0, 8, 8)); }, 6},
        {"repeated", [&] { g_drawPool.addTexturedRepeatedRect(Rect(0, 0, 16, 8), texture, Rect(0, 0, 8, 8)); }, 12},
        {"coords, empty", [&] { g_drawPool.addTexturedCoordsBuffer(texture, std::make_shared<CoordsBuffer>()); }, 0},
    };
    for (const Case& c : cases) {
        // Selects the pool, runs the draws and hands the result over. Nothing takes the frame
        // between cases, so each count relies on a new hand-over replacing the previous one.
        g_drawPool.preDraw(DrawPoolType::LIGHT, c.draw);
        // LAST stands for no selection: preDraw leaves no pool current once it is done.
        EXPECT_EQ(g_drawPool.getCurrentType(), DrawPoolType::LAST);
        DrawPool* light = g_drawPool.get(DrawPoolType::LIGHT);
        int vertices = 0;
        for (const auto& object : light->getReadyObjects())
            vertices += object.coords ? object.coords->getVertexCount() : 0;
        EXPECT_EQ(vertices, c.vertices) << c.what;
    }

    // The creature code records outside preDraw; an empty preDraw hands it over.
    g_drawPool.select(DrawPoolType::CREATURE_INFORMATION);
    g_drawPool.addFilledRect(Rect(0, 0, 3, 3), Color::red);
    // Moves the selection away before the hand-over, to show that the red rectangle stays in its
    // own pool and does not follow the selection.
    g_drawPool.select(DrawPoolType::MAP);
    // A null callback is accepted, and draws recorded earlier survive the start of preDraw and go
    // out with this hand-over.
    g_drawPool.preDraw(DrawPoolType::CREATURE_INFORMATION, nullptr);
    DrawPool* info = g_drawPool.get(DrawPoolType::CREATURE_INFORMATION);
    ASSERT_EQ(info->getReadyObjects().size(), 1u);
    EXPECT_EQ(info->getReadyObjects()[0].state.color, Color::red);

    // With no pool selected a recording call is refused, not an index past the pools.
    g_drawPool.resetSelection();
    EXPECT_EQ(g_drawPool.getCurrentPool(), nullptr);
    // These two calls have no result to check; the test passes this point if they return without
    // touching a pool.
    g_drawPool.addFilledRect(Rect(0, 0, 3, 3));
    g_drawPool.addTexturedRect(Rect(0, 0, 8, 8), texture, Rect(0, 0, 8, 8));
    EXPECT_FALSE(g_drawPool.shaderNeedsFramebuffer());
    g_drawPool.terminate();
}
