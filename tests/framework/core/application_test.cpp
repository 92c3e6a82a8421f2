/*
 * Pins the names, flags and empty arguments that an application reports before init, and the build
 * constants compiled into the binary. The identity test also checks that each setter changes what
 * its getter returns.
 */
#include <gtest/gtest.h>

#include "framework/core/application.h"

namespace {

TEST(Application, IdentityAtStart)
{
    // A local object instead of g_app, so the names changed below do not leak into other tests.
    GraphicalApplication app;
    EXPECT_EQ(app.getCharset(), "cp1252");
    EXPECT_EQ(app.getOrganizationName(), "koravel");
    EXPECT_EQ(app.getName(), "Koravel Client");
    EXPECT_EQ(app.getCompactName(), "koravel");
    EXPECT_EQ(app.getStartupOptions(), "");
    EXPECT_TRUE(app.getArguments().empty());
    EXPECT_FALSE(app.isRunning());
    EXPECT_FALSE(app.isStopping());
    EXPECT_FALSE(app.isTerminated());

    app.setName("Other");
    app.setCompactName("other");
    app.setOrganizationName("org");
    EXPECT_EQ(app.getName(), "Other");
    EXPECT_EQ(app.getCompactName(), "other");
    EXPECT_EQ(app.getOrganizationName(), "org");
}

TEST(Application, BuildConstants)
{
    EXPECT_EQ(Application::getVersion(), "4.x");
    EXPECT_EQ(Application::getBuildRevision(), "0.000");
    EXPECT_EQ(Application::getBuildCommit(), "desenv");
    EXPECT_EQ(Application::getBuildType(), "Release");
    EXPECT_EQ(Application::getBuildDate(), "Aug 27 2026");
    EXPECT_FALSE(Application::isDevBuild());
    EXPECT_EQ(g_app.getOs(), "linux");
#if defined(__GNUC__) && !defined(__clang__)
    // Searching backwards from position 0 can match only at the start, so this is a prefix check:
    // with __GNUC__ 13 the text must begin with "gcc 13.".
    EXPECT_EQ(Application::getBuildCompiler().rfind("gcc " + std::to_string(__GNUC__) + ".", 0), 0u);
#endif
#if defined(__x86_64__)
    EXPECT_EQ(Application::getBuildArch(), "x64");
#endif
}

} // namespace
