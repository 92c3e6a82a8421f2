/*
 * Runs particle files through import, effect creation and polling, with time set by hand so that
 * the number of simulation steps is known. A test writes a .ksps file, imports it, creates an
 * effect by name, then moves the clock and polls g_particles, which advances the systems in fixed
 * steps of 0.0166 s. Particles, emitters and systems are then inspected through the effect
 * pointer. The manager and the clock are global, so the fixture clears the manager after each test
 * and sets the clock anew before the next.
 */
#include <cmath>

#include <gtest/gtest.h>

#include <thread>

#include "framework/core/clock.h"
#include "framework/graphics/gl_calls.h"
#include "framework/graphics/texture.h"
#include "framework/graphics/particle_manager.h"
#include "framework/stdext/random.h"
#include "graphics_test_helpers.h"

namespace {

constexpr int64_t Start = 1'000'000; // 1 s, where floats still resolve microseconds

// A still particle ("spark") and effects over it, on a settable clock and a
// seeded generator.
class ParticlesTest : public GlFilesTest
{
protected:
    void SetUp() override
    {
        GlFilesTest::SetUp();
        // A skip inside the base SetUp returns from that function alone, so it has to be tested
        // for here before going on.
        if (IsSkipped())
            return;
        stdext::random_generator().seed(7);
        g_clock.set(Start);
    }
    void TearDown() override
    {
        // Effects are dropped while the base fixture is still up, and none carries over into the
        // next test.
        g_particles.terminate();
        g_clock.update();
        GlFilesTest::TearDown();
    }

    // Moves the clock without polling, which lets a test create a stall. Time counts from Start in
    // microseconds: at(0.5) sets 1,500,000. Rounding keeps a product such as 0.05 * 1e6 from being
    // cut to one microsecond less.
    void at(double seconds)
    {
        m_now = seconds;
        g_clock.set(Start + static_cast<int64_t>(std::llround(seconds * 1e6)));
    }
    double m_now = 0;

    // A running client: polls often enough that no poll has more steps to
    // take than a poll catches up.
    void runTo(double seconds)
    {
        // A stride of 0.05 s holds three steps of 0.0166 s. The last, shorter stretch is covered
        // by the poll after the loop, so at least one poll happens even when the target is close.
        while (m_now + 0.05 < seconds) {
            at(m_now + 0.05);
            g_particles.poll();
        }
        at(seconds);
        g_particles.poll();
    }

    // Imports one particle type and one effect with a single system.
    ParticleEffectPtr effect(const std::string& particleKeys, const std::string& systemChildren)
    {
        // The given keys continue the Particle block, indented by two spaces, and the children go
        // under System, indented by four. The file and both names are the same on each call, so an
        // earlier effect has to be reached through the pointer its call returned.
        put("p.ksps", "Particle\n  name: spark\n  position-radius: 0\n  velocity: 0\n  acceleration: 0\n" + particleKeys +
                          "Effect\n  name: fx\n  System\n" + systemChildren);
        // An ASSERT cannot be used in a function that returns a value, so callers test the
        // returned pointer themselves.
        EXPECT_TRUE(g_particles.importParticle("/p"));
        return g_particles.createEffect("fx");
    }

    // Needs a system still in the effect: a finished one is removed by a later poll, and front()
    // on an empty list is undefined.
    static size_t particleCount(const ParticleEffectPtr& e) { return e->getSystems().front()->getParticles().size(); }
};

} // namespace

TEST_F(ParticlesTest, ParticleFileRows)
{
    // In "angles", velocity sets both ends of the range and min-velocity then lowers one, giving
    // 10 to 50. The single position-angle also sets both ends, and 90 degrees is stored as
    // 1.5707963 radians.
    put("a.ksps", "Particle\n  name: plain\n"
                  "Particle\n  name: angles\n  position-angle: 90\n  velocity: 50\n  min-velocity: 10\n"
                  "  composition-mode: multiply\n  size: 4 6\n  final-size: 1 2\n"
                  "Particle\n  name: odd\n  composition-mode: sideways\n"
                  "Effect\n  name: fx\n  description: sparks\n");
    ASSERT_TRUE(g_particles.importParticle("/a.ksps"));
    const ParticleTypePtr plain = g_particles.getParticleType("plain");
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->colors.size(), 1u);
    EXPECT_EQ(plain->colors[0].rgba(), 0x80ffffffu);
    EXPECT_EQ(plain->colorStops, std::vector<float>{0});
    EXPECT_FLOAT_EQ(plain->maxPositionAngle, 360);
    const ParticleTypePtr angles = g_particles.getParticleType("angles");
    EXPECT_NEAR(angles->minPositionAngle, 1.5707963, 1e-6);
    EXPECT_NEAR(angles->maxPositionAngle, 1.5707963, 1e-6);
    EXPECT_FLOAT_EQ(angles->minVelocity, 10);
    EXPECT_FLOAT_EQ(angles->maxVelocity, 50);
    EXPECT_EQ(angles->compositionMode, 1);
    EXPECT_EQ(g_particles.getParticleType("odd")->compositionMode, 0); // an unknown keyword keeps the mode
    EXPECT_EQ(angles->startSize, Size(4, 6));
    EXPECT_EQ(angles->finalSize, Size(1, 2));
    ASSERT_EQ(g_particles.getEffectsTypes().count("fx"), 1u);
    EXPECT_EQ(g_particles.getEffectsTypes().at("fx")->getDescription(), "sparks");

    // Three ways to fail: two colours with one stop, a word where a number belongs, and an indent
    // of one space instead of two. Import reports them through its return value and the log,
    // without letting an exception out.
    const struct
    {
        std::string file;
        std::string error;
    } bad[] = {
        {"Particle\n  name: two\n  colors: #ff0000ff #0000ffff\n  colors-stops: 0\n",
         "particle colors must be equal to colorstops-1"},
        {"Particle\n  name: word\n  velocity: fast\n", "Could not load particles file /bad.ksps"},
        {"Particle\n name: indent\n", "Could not load particles file /bad.ksps"},
    };
    for (const auto& b : bad) {
        put("bad.ksps", b.file);
        EXPECT_FALSE(g_particles.importParticle("/bad"));
        EXPECT_TRUE(logged(b.error)) << b.file;
    }
    // The import call leaves out the extension; the logged path shows that .ksps was added before
    // the file was looked up.
    EXPECT_EQ(g_particles.importParticle("/none"), false);
    EXPECT_TRUE(logged("Could not load particles file /none.ksps"));
}

TEST_F(ParticlesTest, FixedStepsCarryTheRemainder)
{
    const ParticleEffectPtr e = effect("  duration: 100\n", "    Emitter\n      particle-type: spark\n      burst-count: 1\n");
    ASSERT_TRUE(e);
    const ParticleSystemPtr system = e->getSystems().front();
    // 0.01 s is shorter than a step, so nothing runs and the update time stays at 1 s. That time
    // is not lost: the next poll, at 0.05 s, counts from 1 s and fits three steps, 0.0498 s.
    runTo(0.01);
    EXPECT_FLOAT_EQ(system->getLastUpdateTime(), 1.0f);
    EXPECT_EQ(particleCount(e), 0u);
    runTo(0.05);
    EXPECT_NEAR(system->getLastUpdateTime(), 1.0498, 2e-6); // 3 steps, 0.0002 s carried
    EXPECT_EQ(particleCount(e), 1u);
}

TEST_F(ParticlesTest, EmitterTimeline)
{
    // The emitter is active from 1 s to 3 s. At two bursts per second that gives bursts at 1, 1.5,
    // 2 and 2.5 s, so 4 * 5 = 20 particles. Their life of 100 s keeps them all countable to the
    // end.
    const ParticleEffectPtr e = effect("  duration: 100\n", "    Emitter\n      particle-type: spark\n      burst-rate: 2\n"
                                                            "      burst-count: 5\n      delay: 1\n      duration: 2\n");
    ASSERT_TRUE(e);
    // Rows must stay in ascending time, because the loop carries one running clock from row to
    // row.
    const struct
    {
        double time;
        size_t particles;
        size_t emitters;
    } timeline[] = {
        {1.0, 0, 1},   // 60 steps: still in the delay
        {1.02, 5, 1},  // the first step after 1 s emits burst 0
        {1.49, 5, 1},
        {1.52, 10, 1}, // a burst every 0.5 s
        {2.99, 20, 1}, // the last burst comes before 3 s
        {3.02, 20, 1}, // the emitter ends at 3 s
        {3.04, 20, 0}, // and leaves its system on the next step
    };
    for (const auto& t : timeline) {
        runTo(t.time);
        EXPECT_EQ(particleCount(e), t.particles) << t.time;
        EXPECT_EQ(e->getSystems().front()->getEmitters().size(), t.emitters) << t.time;
    }

    // Duration 0 emits for ever.
    const ParticleEffectPtr endless = effect("  duration: 0.05\n", "    Emitter\n      particle-type: spark\n"
                                                                    "      burst-count: 1\n      duration: 0\n");
    ASSERT_TRUE(endless);
    // About 17 seconds pass without the emitter ending. The particle life of 0.05 s keeps the list
    // short meanwhile.
    runTo(9);
    runTo(20);
    EXPECT_EQ(endless->getSystems().front()->getEmitters().size(), 1u);
}

// Files choose sizes, durations and speeds: those past what a particle's
// rectangle can hold are held at a limit instead of overflowing.
TEST_F(ParticlesTest, SizesAndSpeedsHoldTheirRange)
{
    // The rows strain different sums: a large size times a multiplier, the span between the
    // smallest and largest int, a life near zero as a divisor, and a speed far beyond what an int
    // position can hold.
    const char* const particles[] = {
        "  duration: 10\n  size: 2000000000 2000000000\n  random-size-multiplier: 1000 1000\n",
        "  duration: 10\n  start-size: -2147483648 -2147483648\n  final-size: 2147483647 2147483647\n",
        "  duration: 0.0000001\n  size: 2000000000 2000000000\n",
        "  duration: 10\n  velocity: 1000000000000000000000000000000\n  acceleration: 1000000000000000000000000000000\n",
    };
    for (const char* keys : particles) {
        // At a rate of 0.01 the second burst is due after 100 s, so exactly one particle is
        // expected.
        const ParticleEffectPtr e = effect(keys, "    Emitter\n      particle-type: spark\n      burst-count: 1\n      burst-rate: 0.01\n");
        ASSERT_TRUE(e) << keys;
        // Times are relative because the clock keeps running from one row to the next; 0.02 s is
        // room for one step, which emits the particle.
        at(m_now + 0.02);
        g_particles.poll();
        EXPECT_EQ(particleCount(e), 1u) << keys;
        at(m_now + 0.5);
        g_particles.poll();
        for (const ParticlePtr& particle : e->getSystems().front()->getParticles()) {
            const Rect& rect = particle->getRect();
            // Widening to int64_t first matters: std::abs of the smallest int would itself
            // overflow. The bounds are 131072 for the width and 33554432 for the position.
            EXPECT_LE(std::abs(int64_t{rect.width()}), 1 << 17) << keys;
            EXPECT_LE(std::abs(int64_t{rect.left()}), 1 << 25) << keys;
        }
        g_particles.terminate();
    }
}

TEST_F(ParticlesTest, ColourStops)
{
    const ParticleEffectPtr e = effect("  duration: 2\n  colors: #ff0000ff #0000ffff\n  colors-stops: 0 1\n",
                                       "    Emitter\n      particle-type: spark\n      burst-count: 1\n      burst-rate: 0.1\n");
    ASSERT_TRUE(e);
    runTo(0.02);
    const ParticlePtr p = e->getSystems().front()->getParticles().front();
    EXPECT_EQ(p->getColor(), Color(255, 0, 0));
    // Room for 61 more steps, or 1.0126 s of a 2 s life. At the fraction 0.5063 red is 255 *
    // 0.4937 = 125.9 and blue 129.1.
    runTo(0.02 + 61 * 0.0166);
    // 62 steps: the last colour was taken at 1.0126 s of life.
    EXPECT_NEAR(p->getColor().r(), 125, 2);
    EXPECT_NEAR(p->getColor().b(), 129, 2);

    // Equal adjacent stops take the later colour.
    const ParticleEffectPtr same = effect("  duration: 2\n  colors: #ff0000ff #0000ffff\n  colors-stops: 0.5 0.5\n",
                                          "    Emitter\n      particle-type: spark\n      burst-count: 1\n"
                                          "      burst-rate: 0.1\n");
    ASSERT_TRUE(same);
    // The new effect gets one step, so its particle is at the very start of its life, yet it
    // already has the later colour. A plain interpolation between equal stops would divide by
    // their zero distance.
    runTo(0.02 + 61 * 0.0166 + 0.02);
    EXPECT_EQ(same->getSystems().front()->getParticles().front()->getColor(), Color(0, 0, 255));
}

TEST_F(ParticlesTest, PhysicsAndAffectors)
{
    // Moving right at 100 px/s, stopping after half a second.
    const ParticleEffectPtr e = effect("  duration: 10\n  velocity: 100\n  velocity-angle: 0\n  ignore-physics-after: 0.5\n",
                                       "    Emitter\n      particle-type: spark\n      burst-count: 1\n      burst-rate: 0.01\n");
    ASSERT_TRUE(e);
    runTo(0.02);
    const ParticlePtr p = e->getSystems().front()->getParticles().front();
    runTo(1);
    const PointF stopped = p->getPosition();
    // 100 px/s for half a second gives 50 px; the tolerance covers the step in which the limit
    // falls.
    EXPECT_NEAR(stopped.x, 50, 2);
    runTo(2);
    // Exact equality is meant: once physics is ignored the position is not touched again, while
    // the particle goes on ageing.
    EXPECT_EQ(p->getPosition(), stopped);
    EXPECT_GT(p->getElapsedTime(), 1.9f);

    // The particle starts at rest, so its velocity after half a second comes from the affector
    // alone. Effects of earlier calls keep running beside it, which is why the result is read
    // through fx.
    const auto velocityAfter = [&](const std::string& affector) {
        const ParticleEffectPtr fx = effect("  duration: 10\n", "    Emitter\n      particle-type: spark\n"
                                                                "      burst-count: 1\n      burst-rate: 0.01\n" + affector);
        runTo(m_now + 0.1);
        runTo(m_now + 0.4);
        return fx->getSystems().front()->getParticles().front()->getVelocity();
    };
    // An attractor exactly at the particle changes nothing.
    EXPECT_EQ(velocityAfter("    AttractionAffector\n      position: 0 0\n"), PointF(0, 0));
    EXPECT_GT(velocityAfter("    AttractionAffector\n      position: 10 0\n").x, 0);
    EXPECT_LT(velocityAfter("    AttractionAffector\n      position: 10 0\n      repelish: true\n").x, 0);
    // Velocity counts y upwards, so a downward pull is negative.
    EXPECT_LT(velocityAfter("    GravityAffector\n").y, 0);
}

TEST_F(ParticlesTest, ManagerDropsSystemsThenEffects)
{
    // Both effects import without complaint; the missing particle type of "typeless" is noticed
    // when the effect is created.
    put("e.ksps", "Effect\n  name: empty\n  System\n    Other: 1\n"
                  "Effect\n  name: typeless\n  System\n    Emitter\n      burst-count: 1\n");
    ASSERT_TRUE(g_particles.importParticle("/e"));
    const ParticleEffectPtr e = g_particles.createEffect("empty");
    ASSERT_TRUE(e);
    // Clearing up takes three polls: the first finishes the system, which has no emitter and no
    // particle, the second removes it, and the third removes the effect left without systems.
    runTo(0.02);
    EXPECT_TRUE(e->getSystems().front()->hasFinished());
    g_particles.poll();
    EXPECT_TRUE(e->getSystems().empty());
    EXPECT_EQ(g_particles.getEffects().size(), 1u);
    g_particles.poll();
    EXPECT_TRUE(g_particles.getEffects().empty());

    EXPECT_EQ(g_particles.createEffect("nothing"), nullptr);
    EXPECT_TRUE(logged("Failed to create effect 'nothing': effect type not found"));
    EXPECT_EQ(g_particles.createEffect("typeless"), nullptr);
    EXPECT_TRUE(logged("Failed to create effect 'typeless': emitter didn't provide a valid particle type"));
    EXPECT_TRUE(g_particles.getEffects().empty());
}

// A stalled logic thread or an extreme file costs a few steps and capped
// bursts, not every missed step with every particle a file asks for.
TEST_F(ParticlesTest, StallsAndHugeBurstsAreCapped)
{
    // The second rate puts the due burst far past int.
    for (const char* rate : {"1000000", "100000000000000000000000000000000000000"}) {
        // The second rate starts again from an empty manager and the same time, so both rates can
        // share the expected numbers.
        g_particles.terminate();
        at(0);
        const ParticleEffectPtr e = effect("  duration: 100\n", std::string("    Emitter\n      particle-type: spark\n      burst-rate: ") +
                                                                rate + "\n      burst-count: 100000000\n");
        ASSERT_TRUE(e) << rate;
        EXPECT_TRUE(logged("Particle emitter of type 'spark': burst-count 100000000 is above 1024, emitting 1024"));
        at(10); // ten seconds without a poll
        g_particles.poll();
        // Three limits multiply: steps per poll, bursts per step and particles per burst. The
        // rates are high enough to reach all of them.
        const size_t perPoll = size_t(ParticleSystem::MaxCatchUpSteps) * ParticleEmitter::MaxBurstsPerStep * ParticleEmitter::MaxBurstCount;
        EXPECT_EQ(particleCount(e), perPoll) << rate;
        // 1 s of Start plus 10 s of stall. The steps beyond the limit are dropped by moving the
        // update time on, leaving less than a step over.
        EXPECT_NEAR(e->getSystems().front()->getLastUpdateTime(), 11.0, 0.02) << "the stall is not made up later";
        // One ordinary step follows. Had the missed time been kept, this poll would again have
        // added the full catch-up amount.
        at(10.02);
        g_particles.poll();
        EXPECT_EQ(particleCount(e), perPoll + size_t(ParticleEmitter::MaxBurstsPerStep) * ParticleEmitter::MaxBurstCount) << rate;
    }
}

// Imported on the logic thread: the texture's properties are set at once and
// its GL work is posted to the main thread.
TEST_F(ParticlesTest, TextureWorkGoesToTheMainThread)
{
    put("dot.png", solidPng(4, 4, 255, 255, 255));
    put("t.ksps", "Particle\n  name: dot\n  texture: /dot.png\n");
    const uint32_t before = gl::offThreadCalls();
    bool imported = false;
    // Joining at once makes it safe to read the plain bool and confines the off-thread work to the
    // import itself.
    std::thread([&] { imported = g_particles.importParticle("/t"); }).join();
    ASSERT_TRUE(imported);
    EXPECT_EQ(gl::offThreadCalls(), before);
    const TexturePtr texture = g_particles.getParticleType("dot")->texture;
    ASSERT_TRUE(texture);
    EXPECT_TRUE(texture->isSmooth());
    // Id 0 means no GL texture exists yet; pollMain runs the posted work, after which the id is
    // set.
    EXPECT_EQ(texture->getId(), 0u);
    pollMain();
    EXPECT_NE(texture->getId(), 0u);
    EXPECT_TRUE(texture->hasMipmaps() || !gl::hasGenerateMipmap());
}
