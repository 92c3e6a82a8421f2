/*
 * Checks how g_resources chooses, starts and deletes stamped copies of the program, and how it
 * writes downloaded executables and files to disk. The fixture builds a program directory of tiny
 * shell scripts with hand-set modification times and points the resource manager at one of them.
 * Tests then call launchNewestCopy, updateExecutable or updateFiles and judge the result by the
 * files left behind, the log, and a marker file that a started script writes. The resource manager
 * is a global shared between tests, so the program path set before a test is cleared after it.
 */
#include <chrono>
#include <ctime>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "framework/core/resource_manager.h"
#include "resources_helpers.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class SelfUpdateTest : public ResourcesTest
{
protected:
    void SetUp() override
    {
        // The base class has to run first, because both paths below are built from the m_dir it
        // prepares.
        ResourcesTest::SetUp();
        m_started = m_dir / "started.txt";
        m_prog = m_dir / "prog";
        fs::create_directories(m_prog);
        // An age of -100 s makes this the oldest file in most tests, so a copy aged -50 s or -10 s
        // counts as newer.
        m_program = executable("client", "#!/bin/sh\nexit 0\n", -100s);
        g_resources.setProgramPath(m_program);
    }
    void TearDown() override
    {
        // Cleared while the directory still exists, so the global does not carry a path into a
        // removed directory to the next test.
        g_resources.setProgramPath({});
        ResourcesTest::TearDown();
    }

    // The age is added to the current file time, so negative values lie in the past. The time is
    // set after the contents are written, since writing would replace it with the present.
    fs::path executable(const std::string& name, const std::string& body, std::chrono::seconds age, bool exec = true)
    {
        const fs::path path = put("prog/" + name, body);
        fs::permissions(path, exec ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
        fs::last_write_time(path, fs::file_time_type::clock::now() + age);
        return path;
    }

    // A copy that records the arguments it was started with, one per line.
    fs::path recordingCopy(const std::string& name, std::chrono::seconds age)
    {
        // Each argument becomes one line, so an empty one still shows as a bare newline. The
        // script fills a .tmp file and renames it, because waitForStart reads the marker as soon
        // as it exists and could otherwise catch it half written.
        return executable(name, fmt::format("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '{}.tmp'\nmv '{}.tmp' '{}'\n",
                                            m_started.string(), m_started.string(), m_started.string()),
                          age);
    }

    // Bounded wait for the started copy to report.
    std::string waitForStart()
    {
        // Gives up after 500 sleeps of 10 ms, about five seconds. The marker is read either way,
        // so a copy that did not start shows up in the caller's comparison.
        for (int i = 0; i < 500 && !fs::exists(m_started); ++i)
            std::this_thread::sleep_for(10ms);
        return slurp(m_started);
    }

    fs::path m_prog, m_program;
    fs::path m_started;
};

} // namespace

TEST_F(SelfUpdateTest, NewestStampedCopyIsStartedAndOlderCopiesGo)
{
    const fs::path older = executable("client-1700000000", "#!/bin/sh\nexit 0\n", -50s);
    const fs::path newest = recordingCopy("client-1700000100", -10s);
    // From here on come decoys, each failing in one respect: no number after the dash, no execute
    // permission, an extra extension, a directory, a symbolic link. The files are aged -1 s, newer
    // than the real copy at -10 s, so one wrongly accepted would be chosen instead of it.
    const fs::path notes = executable("client-notes", "not a copy", -1s);
    const fs::path plain = executable("client-1700000200", "not executable", -1s, false);
    const fs::path other = executable("client-1700000300.txt", "other extension", -1s);
    const fs::path dir = m_prog / "client-1700000400";
    fs::create_directories(dir);
    const fs::path link = m_prog / "client-1700000500";
    fs::create_symlink(older, link);

    ASSERT_TRUE(g_resources.launchNewestCopy({m_program.string(), "--opt", "a b", ""}));
    EXPECT_EQ(waitForStart(), "--opt\na b\n\n") << "the options as they were, our own path not among them";

    EXPECT_FALSE(fs::exists(older));
    for (const auto& kept : {m_program, newest, notes, plain, other, dir})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    // The link's target was just deleted, and fs::exists follows links, so it would report false
    // here; is_symlink looks at the link itself.
    EXPECT_TRUE(fs::is_symlink(link)) << "links are not copies";
}

TEST_F(SelfUpdateTest, FailedStartKeepsEverythingAndRunsOn)
{
    const fs::path older = executable("client-1700000000", "#!/bin/sh\nexit 0\n", -50s);
    // Newest by 40 seconds and marked executable, so it is the one chosen, but the system cannot
    // run its text. Older copies must survive that, since deleting them is only right once a newer
    // one has started.
    const fs::path broken = executable("client-1700000100", "no interpreter line, not a program", -10s);
    EXPECT_FALSE(g_resources.launchNewestCopy({m_program.string()}));
    EXPECT_TRUE(logged("Unable to start the newest copy of the program"));
    EXPECT_TRUE(fs::exists(older));
    EXPECT_TRUE(fs::exists(broken));
    EXPECT_TRUE(fs::exists(m_program));
}

TEST_F(SelfUpdateTest, RunningProgramWinsTiesAndOlderCopiesGo)
{
    const fs::path tie = executable("client-1700000000", "#!/bin/sh\nexit 0\n", 0s);
    // Copies the program's exact time, because two separate readings of the clock in executable
    // would not reliably be equal.
    fs::last_write_time(tie, fs::last_write_time(m_program));
    const fs::path older = executable("Client-1600000000", "#!/bin/sh\nexit 0\n", -200s);
    EXPECT_FALSE(g_resources.launchNewestCopy({m_program.string()}));
    EXPECT_FALSE(fs::exists(tie));
    EXPECT_FALSE(fs::exists(older)) << "the key is compared lower-cased";
    EXPECT_TRUE(fs::exists(m_program));
}

TEST_F(SelfUpdateTest, RunningCopyKeepsTheOriginalAndItself)
{
    // The running file is itself the newest copy, so there is nothing to start and the call
    // returns false. The fixture's client is older than both copies at -100 s, yet it stays
    // because its name has no stamp.
    const fs::path running = executable("client-1700000100", "#!/bin/sh\nexit 0\n", -10s);
    const fs::path older = executable("client-1700000000", "#!/bin/sh\nexit 0\n", -50s);
    g_resources.setProgramPath(running);
    EXPECT_FALSE(g_resources.launchNewestCopy({running.string()}));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(m_program)) << "the unstamped program is not a copy";
    EXPECT_FALSE(fs::exists(older));
}

TEST_F(SelfUpdateTest, UpdatedExecutableIsTheNewestCopyAtTheNextStart)
{
    // The project's own layout: the program in one directory, the work
    // directory in another.
    useTempAsWorkDir();
    // If both directories were the same, the checks below could not tell which of them the copy
    // was written to.
    ASSERT_NE(m_program.parent_path(), fs::path(g_resources.getWorkDir()));

    // Written aside and moved into place: the wait reads the file once it exists.
    const std::string body = fmt::format("#!/bin/sh\nprintf 'updated\\n' > '{0}.tmp'\nmv '{0}.tmp' '{0}'\n", m_started.string());
    addDownload("bin/client-new", body);
    // The new file's name carries the second in which it was written. The clock may tick during
    // the call, so each second from before to after is tried.
    const auto before = std::time(nullptr);
    ASSERT_TRUE(g_resources.updateExecutable("/bin/client-new"));
    const auto after = std::time(nullptr);

    fs::path written;
    for (auto t = before; t <= after; ++t) {
        if (fs::exists(m_prog / fmt::format("client-{}", t)))
            written = m_prog / fmt::format("client-{}", t);
        EXPECT_FALSE(fs::exists(m_dir / fmt::format("client-{}", t))) << "nothing lands in the work directory";
    }
    ASSERT_FALSE(written.empty()) << "the copy is written beside the program";
    EXPECT_TRUE(logged("Updating binary file: " + written.filename().string()));
    EXPECT_EQ(slurp(written), body);
    EXPECT_EQ(fs::status(written).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
    EXPECT_FALSE(fs::exists(written.string() + ".part~"));

    // The copy was written just now while the program is dated 100 seconds back, so the copy wins
    // on modification time.
    ASSERT_TRUE(g_resources.launchNewestCopy({m_program.string()}));
    EXPECT_EQ(waitForStart(), "updated\n");
}

TEST_F(SelfUpdateTest, ExecutableUpdateFailuresAreReportedAndLeaveNothing)
{
    useTempAsWorkDir();
    EXPECT_FALSE(g_resources.updateExecutable("ab"));
    EXPECT_TRUE(logged("Invalid executable name"));
    EXPECT_FALSE(g_resources.updateExecutable("/nothing.bin"));
    EXPECT_TRUE(logged("Cannot find executable: nothing.bin in downloads"));

    // Every name the next seconds can give is taken by a directory with content.
    addDownload("c.bin", "new program");
    const auto now = std::time(nullptr);
    // Six consecutive seconds are blocked, so the test still holds if the clock ticks before the
    // update picks its name.
    for (auto t = now; t <= now + 5; ++t)
        put(fmt::format("prog/client-{}/keep", t), "occupied");
    EXPECT_FALSE(g_resources.updateExecutable("c.bin"));
    EXPECT_TRUE(logged("Can't open client-"));
    for (const auto& entry : fs::recursive_directory_iterator(m_dir))
        EXPECT_FALSE(entry.path().string().ends_with(".part~")) << entry.path();

    // A program directory that cannot take the copy: the update cannot apply,
    // and no copy goes where the next start would not look.
    g_resources.setProgramPath(m_dir / "gone" / "client");
    EXPECT_FALSE(g_resources.updateExecutable("c.bin"));
    EXPECT_TRUE(logged("The update of the program cannot apply: its directory '" + (m_dir / "gone").string() + "' is not writable"));
    // Only the top level is walked, because prog still holds the client-* directories created
    // above.
    for (const auto& entry : fs::directory_iterator(m_dir))
        EXPECT_FALSE(entry.path().filename().string().starts_with("client-")) << entry.path();
}

TEST_F(SelfUpdateTest, UpdateFilesWritesWhatWasDownloaded)
{
    useTempAsWorkDir();
    const fs::path other = m_dir / "user";
    fs::create_directories(other);
    // The write directory deliberately differs from the work directory, which shows that files go
    // to the work directory and that the previous write directory is put back.
    ASSERT_TRUE(g_resources.setWriteDir(other.string()));
    addDownload("a.lua", "a");
    addDownload("b/c.lua", "c");
    addDownload("d.lua", "d");

    // One missing name makes the result false, but the downloads that were found are still
    // written. The empty name counts towards the 5 files in the log, and d.lua is not found under
    // a downloads/ prefix.
    EXPECT_FALSE(g_resources.updateFiles({"/a.lua", "b/c.lua", "x.lua", "downloads/d.lua", ""}));
    EXPECT_TRUE(logged("Updating client, 5 files"));
    EXPECT_EQ(slurp(m_dir / "a.lua"), "a");
    EXPECT_EQ(slurp(m_dir / "b/c.lua"), "c");
    EXPECT_TRUE(logged("Cannot find file: x.lua in downloads"));
    EXPECT_TRUE(logged("Cannot find file: downloads/d.lua in downloads"));
    EXPECT_EQ(g_resources.getWriteDir(), other.string());
    EXPECT_EQ(g_resources.getSearchPaths().front(), g_resources.getWorkDir());

    EXPECT_TRUE(g_resources.updateFiles({"a.lua"}));
}

TEST_F(SelfUpdateTest, UpdateFilesStopsWhenTheWorkDirCannotBeWritten)
{
    // Makes a work directory that no longer exists: it is discovered from inside through init.lua,
    // then the process steps out and deletes it.
    put("gone/init.lua");
    fs::current_path(m_dir / "gone");
    ASSERT_TRUE(g_resources.discoverWorkDir("init.lua"));
    fs::current_path(m_dir);
    fs::remove_all(m_dir / "gone");
    const fs::path other = m_dir / "user";
    fs::create_directories(other);
    ASSERT_TRUE(g_resources.setWriteDir(other.string()));
    addDownload("u.lua", "u");

    EXPECT_FALSE(g_resources.updateFiles({"u.lua"}));
    EXPECT_TRUE(logged("Unable to update client files"));
    EXPECT_FALSE(fs::exists(other / "u.lua")) << "nothing goes to the wrong directory";
    EXPECT_EQ(g_resources.getWriteDir(), other.string());
}
