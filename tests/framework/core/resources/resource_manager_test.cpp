/*
 * Checks how g_resources finds its work directory, orders mounts, resolves names, reads, lists and
 * scrambles files, and refuses bad names. The tests drive the one global manager against real
 * directories: the base fixture starts it on a fresh m_dir, put fills that tree, and terminate
 * drops the state afterwards. Tests that read through virtual paths first need a mount, from
 * useTempAsWorkDir, discoverWorkDir or addSearchPath. Results are often compared with the disk
 * itself, through std::filesystem or slurp, so that a wrong answer from the manager cannot confirm
 * itself.
 */
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>
#include <physfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/core/file_stream.h"
#include "framework/core/graphical_application.h"
#include "framework/core/resource_manager.h"
#include "framework/core/core_hooks.h"
#include "framework/stdext/exception.h"
#include "resources_helpers.h"

namespace fs = std::filesystem;

namespace {

// Asks PhysFS rather than the manager, so a mount that getSearchPaths leaves out, such as the work
// directory, is still counted.
std::vector<std::string> mountedPaths()
{
    std::vector<std::string> paths;
    char** list = PHYSFS_getSearchPath();
    // The array ends with a null pointer, and the list itself can be null when PhysFS fails; both
    // cases end the loop. The strings are copied because the list is freed right after.
    for (char** i = list; i && *i; ++i)
        paths.emplace_back(*i);
    PHYSFS_freeList(list);
    return paths;
}

// Removes a file that a test put beside the test program when it goes.
struct ScopedFile
{
    fs::path path;
    // Creates missing parent directories as well. The destructor removes just the file, so
    // directories made here outlive the object and the test must remove them itself.
    explicit ScopedFile(fs::path p) : path(std::move(p))
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "-- marker";
    }
    ~ScopedFile()
    {
        // The error_code overload does not throw on a file system error; an exception leaving a
        // destructor would end the whole test program.
        std::error_code ec;
        fs::remove(path, ec);
    }
};

// Runs each test from an empty current directory. discoverWorkDir also looks there, so a stray
// marker in the directory the test program was started from would otherwise change the result.
class ResourceManagerTest : public ResourcesTest
{
protected:
    void SetUp() override
    {
        // The base must run first: it creates m_dir and remembers the old current directory, which
        // its TearDown restores.
        ResourcesTest::SetUp();
        fs::create_directories(m_dir / "empty-cwd");
        fs::current_path(m_dir / "empty-cwd");
    }
};

} // namespace

// Puts the marker in one place at a time, so each row shows that its place is tried and which
// string becomes the work directory. The last part shows that a search without any marker fails.
TEST_F(ResourceManagerTest, WorkDirIsTheFirstCandidateHoldingTheMarker)
{
    // The base directory ends in a slash, and the expected strings are plain concatenations that
    // are never tidied. With a base of /x/bin/ the rows expect /x/bin//game_data/ and /x/bin/../,
    // so comparing normalized paths would hide a change.
    const fs::path base = fs::path(g_resources.getBaseDir());
    ASSERT_FALSE(base.empty());
    const struct
    {
        fs::path marker; // empty: the current directory gets it
        std::string expected;
    } rows[] = {
        {"", (m_dir / "empty-cwd").string() + "/"},
        {base / "init.lua", base.string()},
        {base / "game_data" / "init.lua", base.string() + "/game_data/"},
        {base / ".." / "init.lua", base.string() + "../"},
        {base / ".." / "share" / "games" / "koravel" / "init.lua", base.string() + "../share/games/koravel/"},
        {base / ".." / "share" / "koravel" / "init.lua", base.string() + "../share/koravel/"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        // Lives for one pass of the loop, so the marker is gone before the next row puts its own.
        // Declared outside the loop, it would need a reset to keep a single candidate valid.
        std::optional<ScopedFile> file;
        if (row.marker.empty())
            file.emplace(m_dir / "empty-cwd" / "init.lua");
        else
            file.emplace(row.marker);
        ASSERT_TRUE(g_resources.discoverWorkDir("init.lua"));
        EXPECT_EQ(g_resources.getWorkDir(), row.expected);
        EXPECT_EQ(mountedPaths().size(), 1u) << "only the winner stays mounted";
        EXPECT_TRUE(g_resources.getSearchPaths().empty()) << "the work directory is not a listed search path";
        // Unmounts straight through PhysFS by the mounted name, because the work directory is not
        // in the manager's list. Left mounted, it could make the next row count two mounts instead
        // of one.
        PHYSFS_unmount(row.expected.c_str());
    }
    // These are the directories ScopedFile created. fs::remove takes a directory only when it is
    // empty, so children go before parents, and a share folder with other contents stays where it
    // is; the error code keeps that from throwing.
    std::error_code ec;
    fs::remove(base / "game_data", ec);
    fs::remove(base / ".." / "share" / "games" / "koravel", ec);
    fs::remove(base / ".." / "share" / "games", ec);
    fs::remove(base / ".." / "share" / "koravel", ec);
    fs::remove(base / ".." / "share", ec);

    // The last row's marker went with its loop pass, so no candidate is left. Each place that was
    // mounted for the trial must have been unmounted again.
    EXPECT_FALSE(g_resources.discoverWorkDir("init.lua"));
    EXPECT_TRUE(mountedPaths().empty()) << "no candidate stays mounted";
}

// The same file name exists in three mounts, so the text that comes back tells which mount was
// searched first.
TEST_F(ResourceManagerTest, SearchOrderFollowsFrontAndBackMounts)
{
    put("a/f.txt", "from a");
    put("b/f.txt", "from b");
    put("c/f.txt", "from c");
    ASSERT_TRUE(g_resources.addSearchPath((m_dir / "a").string()));
    // True puts a path ahead of those already mounted and false puts it behind. Starting from a,
    // adding b in front and c at the back gives b, a, c.
    ASSERT_TRUE(g_resources.addSearchPath((m_dir / "b").string(), true));
    ASSERT_TRUE(g_resources.addSearchPath((m_dir / "c").string(), false));
    EXPECT_EQ(g_resources.readFileContents("/f.txt"), "from b");
    EXPECT_EQ(g_resources.getSearchPaths(),
              (std::deque<std::string>{(m_dir / "b").string(), (m_dir / "a").string(), (m_dir / "c").string()}));

    // With b gone, the next mount in order answers. The second removal must fail and leave the two
    // remaining entries alone.
    ASSERT_TRUE(g_resources.removeSearchPath((m_dir / "b").string()));
    EXPECT_EQ(g_resources.readFileContents("/f.txt"), "from a");
    EXPECT_FALSE(g_resources.removeSearchPath((m_dir / "b").string())) << "not mounted any more";
    EXPECT_EQ(g_resources.getSearchPaths().size(), 2u);
}

TEST_F(ResourceManagerTest, RelativeSearchPathFallsBackOnListedBases)
{
    put("game/data/d.txt", "data");
    // The current directory is the empty one from SetUp, so data does not exist there either, and
    // no listed path can serve as a base.
    EXPECT_FALSE(g_resources.addSearchPath("data")) << "nothing to join it to yet";
    // The base is given with a trailing slash, and the joined path has exactly one: .../game/ and
    // data become .../game/data. The joined path, not the bare name, is what gets listed.
    ASSERT_TRUE(g_resources.addSearchPath((m_dir / "game").string() + "/"));
    ASSERT_TRUE(g_resources.addSearchPath("data"));
    EXPECT_EQ(g_resources.getSearchPaths().back(), (m_dir / "game").string() + "/data");
    EXPECT_EQ(g_resources.readFileContents("/d.txt"), "data");
}

// Both archives hold p.txt with different text, which shows that b.zip overrides a.zip. The file
// c.txt lacks the extension and must not be mounted.
TEST_F(ResourceManagerTest, PackagesSortingLastAreSearchedFirst)
{
    put("work/init.lua");
    put("work/packages/a.zip", makeZip({{"p.txt", "package a"}}));
    put("work/packages/b.zip", makeZip({{"p.txt", "package b"}}));
    put("work/packages/c.txt", "not a package");
    // Discovery picks the current directory, so it has to be the one holding init.lua and the
    // packages folder before discoverWorkDir runs.
    fs::current_path(m_dir / "work");
    ASSERT_TRUE(g_resources.discoverWorkDir("init.lua"));
    g_resources.searchAndAddPackages("/packages", ".zip");
    EXPECT_EQ(g_resources.readFileContents("/p.txt"), "package b");
    // The work directory is mounted but not listed, so the two entries are just the packages, the
    // one searched first at the front.
    const auto paths = g_resources.getSearchPaths();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], (m_dir / "work").string() + "/packages/b.zip");
    EXPECT_EQ(paths[1], (m_dir / "work").string() + "/packages/a.zip");

    // A file inside an archive has no time on the disk.
    EXPECT_EQ(g_resources.getFileTime("/p.txt"), 0);
    // init.lua is a loose file in the work directory, so it has a real path and a time, unlike the
    // entry in the archive.
    EXPECT_GT(g_resources.getFileTime("/init.lua"), 0);
}

// The write directory is also a search path. A switch must take the old one off the list and add
// the new one, and a failed switch must leave both settings untouched.
TEST_F(ResourceManagerTest, WriteDirSwitchMovesItOnTheSearchPath)
{
    fs::create_directories(m_dir / "w1");
    fs::create_directories(m_dir / "w2");
    const std::string w1 = (m_dir / "w1").string(), w2 = (m_dir / "w2").string(), other = (m_dir / "other").string();
    fs::create_directories(other);
    ASSERT_TRUE(g_resources.setWriteDir(w1));
    // Without the second argument a path goes to the back, hence w1 before other.
    ASSERT_TRUE(g_resources.addSearchPath(other));
    EXPECT_EQ(g_resources.getSearchPaths(), (std::deque<std::string>{w1, other}));

    // The directory does not exist, so the call must fail before w1 is given up; the three checks
    // after it cover the log, the write directory and the list.
    EXPECT_FALSE(g_resources.setWriteDir((m_dir / "missing").string()));
    EXPECT_TRUE(logged("Unable to set write directory '" + (m_dir / "missing").string() + "'"));
    EXPECT_EQ(g_resources.getWriteDir(), w1);
    EXPECT_EQ(g_resources.getSearchPaths(), (std::deque<std::string>{w1, other}));

    // The new directory does not inherit the old one's place: w1 leaves the front and w2 is
    // appended, giving other, w2.
    ASSERT_TRUE(g_resources.setWriteDir(w2));
    EXPECT_EQ(g_resources.getSearchPaths(), (std::deque<std::string>{other, w2}));
    EXPECT_EQ(g_resources.getWriteDir(), w2);
}

TEST_F(ResourceManagerTest, UserWriteDir)
{
    // Without an override: a folder of the per-user directory, created on demand.
    const std::string userDir = g_resources.getUserDir();
    EXPECT_EQ(userDir, (m_dir / "xdg" / "koravel").string() + "/");
    ASSERT_TRUE(g_resources.setupUserWriteDir("profile"));
    EXPECT_EQ(g_resources.getWriteDir(), userDir + "profile");
    EXPECT_TRUE(fs::is_directory(userDir + "profile"));

    // With an override the argument is ignored and the override itself is used.
    g_resources.setUserDirOverride((m_dir / "custom" / "deep").string());
    ASSERT_TRUE(g_resources.setupUserWriteDir("ignored"));
    EXPECT_EQ(g_resources.getWriteDir(), (m_dir / "custom" / "deep").generic_string());
    EXPECT_TRUE(fs::is_directory(m_dir / "custom" / "deep"));
    EXPECT_FALSE(fs::exists(m_dir / "custom" / "deep" / "ignored"));

    // A regular file stands where a parent directory is needed, so creating sub below it must
    // fail.
    put("blocker", "a file");
    g_resources.setUserDirOverride((m_dir / "blocker" / "sub").string());
    EXPECT_FALSE(g_resources.setupUserWriteDir("x"));
    EXPECT_TRUE(logged("Unable to create user directory"));
    g_resources.setUserDirOverride("");

    // A compact name no directory can have (a script can set any): no user
    // directory, and nothing written where it should not be (PhysFS's own
    // lookup wrote into freed memory when it could not make the directory).
    const std::string name = g_app.getCompactName();
    // One name is 1,048,576 characters, too long for a path as a whole; one is 300, over the usual
    // limit of 255 bytes for a single component; one is empty and names no folder of its own.
    for (const std::string& bad : {std::string(1 << 20, 'q'), std::string(300, 'q'), std::string()}) {
        // Traces the length instead of the name, which would put a megabyte of text in a failure
        // message.
        SCOPED_TRACE(bad.size());
        g_app.setCompactName(bad);
        EXPECT_EQ(g_resources.getUserDir(), "");
        EXPECT_FALSE(g_resources.setupUserWriteDir("profile"));
    }
    EXPECT_TRUE(logged("Unable to create write directory 'profile': there is no user directory"));
    // Here the per-user entry exists but is a regular file. getUserDir returns its path with a
    // slash all the same, so a returned name does not prove that there is a directory.
    put("xdg/file", "a file");
    g_app.setCompactName("file");
    EXPECT_EQ(g_resources.getUserDir(), (m_dir / "xdg" / "file").string() + "/") << "an existing entry is taken as it is";
    // g_app outlives this test and TearDown does not reset it, so the name must be put back here
    // or later tests would look in another user directory.
    g_app.setCompactName(name);
    EXPECT_EQ(g_resources.getUserDir(), userDir);
}

TEST_F(ResourceManagerTest, ResolvePathRows)
{
    useTempAsWorkDir();
    put("foo.png");
    put("modules/kept.png");
    // A name below /modules loses that prefix only if the file is missing there and present at the
    // root. So foo.png moves to the root, kept.png stays because it exists in place, and none.png
    // stays because it exists in neither place.
    const std::pair<const char*, const char*> rows[] = {
        {"/a//b", "/a/b"},
        {"/a///b", "/a//b"}, // one pass, left to right
        {"x.png", "/x.png"}, // no script running: relative to the root
        {"", "/"},
        {"/modules/foo.png", "/foo.png"},
        {"/modules/kept.png", "/modules/kept.png"},
        {"/modules/none.png", "/modules/none.png"},
        {"/modules/", "/modules/"},
    };
    for (const auto& [name, expected] : rows)
        EXPECT_EQ(g_resources.resolvePath(name), expected) << name;
}

TEST_F(ResourceManagerTest, NameHelpers)
{
    EXPECT_EQ(g_resources.guessFilePath("image", "png"), "image.png");
    EXPECT_EQ(g_resources.guessFilePath("image.png", "png"), "image.png");
    // The extension is compared with case, so PNG does not count as png and a second extension is
    // added.
    EXPECT_EQ(g_resources.guessFilePath("image.PNG", "png"), "image.PNG.png");
    EXPECT_TRUE(g_resources.isFileType("a.", ""));
    // The dot is part of the match: a name that merely ends in the same letters is not of that
    // type.
    EXPECT_FALSE(g_resources.isFileType("apng", "png"));
    EXPECT_EQ(g_resources.getFileName("/a/b/c.txt"), "c.txt");
    // Whatever follows the last slash is the file name, so a path ending in a slash has none.
    EXPECT_EQ(g_resources.getFileName("/a/b/"), "");
    EXPECT_EQ(ResourceManager::normalizePath("\\\\a\\b/c"), "a/b/c");

    // An empty result means refused: the name climbs above its start, carries a drive letter, or
    // names no entry at all. Dots are resolved first: a/./b/../c.txt becomes a/c.txt, while
    // a/../.. ends one level above the start. Leading slashes are dropped, so the result is
    // relative.
    const std::pair<const char*, const char*> safe[] = {
        {"../x", ""}, {"..", ""}, {".", ""}, {"a/../..", ""}, {"C:/x", ""}, {"/", ""}, {"", ""},
        {"\\\\data\\a.png", "data/a.png"}, {"a/./b/../c.txt", "a/c.txt"}, {"/mods/a.lua", "mods/a.lua"},
    };
    for (const auto& [in, expected] : safe)
        EXPECT_EQ(ResourceManager::safeRelativePath(in).generic_string(), expected) << in;
}

// Names below /downloads are answered from the table of downloads first. Folders elsewhere whose
// names contain the same word must still reach the real files.
TEST_F(ResourceManagerTest, ExistsAndDownloadsOverlay)
{
    useTempAsWorkDir();
    put("dir/file.txt", "real");
    put("data/downloads/a.png", "real png");
    put("modules/downloads_panel/x.lua", "real lua");
    // A real file below the overlay's folder: fileExists denies it, yet readFileContents finds it.
    // The two calls differ on purpose in this test, so changing one must not silently change the
    // other.
    put("downloads/only-on-disk.txt", "disk");
    // One path has a leading slash and one has not; both must be found under /downloads/.
    addDownload("/x.txt", "downloaded x");
    addDownload("data/y.bin", "downloaded y");

    const std::pair<const char*, bool> files[] = {
        {"/dir/file.txt", true},
        {"/dir", false}, // a directory is not a file
        {"/missing.txt", false},
        {"/downloads/x.txt", true},
        {"/downloads/data/y.bin", true},
        {"/downloads/only-on-disk.txt", false}, // the table alone answers below /downloads
        {"/downloads/missing.txt", false},
        {"/data/downloads/a.png", true}, // a real folder named downloads elsewhere
        {"/modules/downloads_panel/x.lua", true},
    };
    for (const auto& [name, expected] : files)
        EXPECT_EQ(g_resources.fileExists(name), expected) << name;

    EXPECT_TRUE(g_resources.directoryExists("/downloads"));
    EXPECT_TRUE(g_resources.directoryExists("/dir"));
    EXPECT_FALSE(g_resources.directoryExists("/dir/file.txt"));

    EXPECT_EQ(g_resources.readFileContents("/downloads/x.txt"), "downloaded x");
    EXPECT_EQ(g_resources.readFileContents("/downloads/only-on-disk.txt"), "disk") << "falls through to the file system";
    EXPECT_EQ(g_resources.readFileContents("/data/downloads/a.png"), "real png");

    EXPECT_TRUE(g_resources.fileExistsInWorkDir("\\dir\\file.txt"));
    EXPECT_FALSE(g_resources.fileExistsInWorkDir("dir"));
    // This leads back to the same file that the first check found, but by going up and in again.
    // It is refused for its form, although the file exists.
    EXPECT_FALSE(g_resources.fileExistsInWorkDir("../" + m_dir.filename().string() + "/dir/file.txt"));
}

TEST_F(ResourceManagerTest, ReadingFiles)
{
    useTempAsWorkDir();
    put("empty.txt", "");
    // The length is passed because a string built from the bare literal would stop at the NUL and
    // hold one byte instead of three.
    put("bytes.bin", std::string("a\0b", 3));
    try {
        g_resources.readFileContents("missing.txt");
        ADD_FAILURE() << "no exception";
    } catch (const stdext::exception& e) {
        // The message names the resolved path, with the slash that missing.txt lacked. Just the
        // start is compared, leaving the reason after the colon open.
        EXPECT_TRUE(std::string(e.what()).starts_with("unable to open file '/missing.txt': ")) << e.what();
    }
    EXPECT_EQ(g_resources.readFileContents("/bytes.bin"), std::string("a\0b", 3));
    EXPECT_EQ(g_resources.readFileContents("/empty.txt"), "");

    // The stream already holds text when an empty file is loaded. The state must be exactly
    // eofbit: the end is reached, but neither failbit nor badbit is set.
    std::stringstream stream;
    stream << "old";
    g_resources.loadFile("/empty.txt", stream);
    EXPECT_EQ(stream.rdstate(), std::ios::eofbit);
    std::stringstream filled;
    g_resources.loadFile("/bytes.bin", filled);
    EXPECT_EQ(filled.str(), std::string("a\0b", 3));
    // Reading starts at the first byte, so the stream comes back ready to read and the caller need
    // not seek.
    EXPECT_EQ(filled.get(), 'a');

    EXPECT_THROW(g_resources.openFile("/missing.txt"), stdext::exception);
    EXPECT_TRUE(g_resources.makeDir("made/deep"));
    EXPECT_TRUE(fs::is_directory(m_dir / "made" / "deep"));
    EXPECT_TRUE(g_resources.deleteFile("/bytes.bin"));
    EXPECT_FALSE(fs::exists(m_dir / "bytes.bin"));

    // This gives the mounted directory that holds the file, with the slash it was mounted with,
    // and not the file's own path.
    EXPECT_EQ(g_resources.getRealDir("/empty.txt"), m_dir.string() + "/");
    // A name found in no mount comes back as the resolved virtual path, not as an empty string.
    EXPECT_EQ(g_resources.getRealPath("nowhere.txt"), "/nowhere.txt");
    EXPECT_EQ(g_resources.getFileTime("nowhere.txt"), 0);
    EXPECT_EQ(g_resources.getFileTime("/empty.txt"), g_coreHooks.fileModificationTime((m_dir / "empty.txt").string()));
}

// Opening for writing fails until a write directory is set, which useTempAsWorkDir does halfway
// through the test.
TEST_F(ResourceManagerTest, CreateAndAppendNeedAWriteDir)
{
    try {
        g_resources.createFile("/x.bin");
        ADD_FAILURE() << "no exception";
    } catch (const stdext::exception& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("failed to create file '/x.bin': ")) << e.what();
    }
    useTempAsWorkDir();
    // The returned handle is a temporary that goes at the end of its statement. The append and the
    // read from disk below rely on the bytes having been written by then.
    g_resources.createFile("/log.txt")->write("ab", 2);
    g_resources.appendFile("/log.txt")->write("cd", 2);
    EXPECT_EQ(slurp(m_dir / "log.txt"), "abcd");
}

TEST_F(ResourceManagerTest, Listings)
{
    useTempAsWorkDir();
    put("d/b.txt");
    put("d/a.txt");
    put("d/sub/c.txt");
    put("d/sub/deeper/e.txt");

    EXPECT_EQ(g_resources.listDirectoryFiles("/d"), (std::vector<std::string>{"a.txt", "b.txt", "sub"}));
    EXPECT_EQ(g_resources.listDirectoryFiles("/d", true), (std::vector<std::string>{"/d/a.txt", "/d/b.txt", "/d/sub"}));
    // When recursing, directories are replaced by the files in them, so /d/sub itself is gone from
    // the list.
    EXPECT_EQ(g_resources.listDirectoryFiles("/d", true, false, true),
              (std::vector<std::string>{"/d/a.txt", "/d/b.txt", "/d/sub/c.txt", "/d/sub/deeper/e.txt"}));
    // Without full paths a recursive listing gives bare names, so files of the same name in
    // different folders could not be told apart.
    EXPECT_EQ(g_resources.listDirectoryFiles("/d", false, false, true), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "e.txt"}));
    // The root needs no second slash: the entry is /init.lua. The other entries depend on the
    // fixture, so the test searches for one name and checks the order.
    const auto root = g_resources.listDirectoryFiles("/", true);
    EXPECT_NE(std::find(root.begin(), root.end(), "/init.lua"), root.end());
    EXPECT_TRUE(std::is_sorted(root.begin(), root.end()));
    EXPECT_TRUE(g_resources.listDirectoryFiles("/nothing").empty());

    // getDirectoryFiles takes a path on the disk, not a virtual one. The result is sorted here so
    // that the comparison does not depend on the order in which the disk yields entries.
    auto real = g_resources.getDirectoryFiles((m_dir / "d").string(), true, true);
    std::sort(real.begin(), real.end());
    EXPECT_EQ(real, (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "e.txt"}));
    auto full = g_resources.getDirectoryFiles((m_dir / "d").string(), false, false);
    std::sort(full.begin(), full.end());
    const std::string d = (m_dir / "d").string();
    EXPECT_EQ(full, (std::vector<std::string>{d + "/a.txt", d + "/b.txt", d + "/sub"})) << "a directory is listed when not recursing";
    EXPECT_TRUE(g_resources.getDirectoryFiles((m_dir / "missing").string(), true, true).empty());
}

TEST_F(ResourceManagerTest, KeyedTransformRoundTrips)
{
    std::string all;
    // Seven is odd, so the products modulo 256 run through all 256 byte values before repeating,
    // and 600 bytes make even the longest key wrap many times.
    for (int i = 0; i < 600; ++i)
        all.push_back(static_cast<char>(i * 7));
    for (const std::string& key : {std::string("k3y"), std::string(), std::string("a much longer key of 23")}) {
        // Unscrambling uses keys stored in the manager, while scrambleText is given its key, so
        // the stored keys must be set before each round trip.
        g_resources.setUnscrambleKeys(key, key);
        const std::string scrambled = ResourceManager::scrambleText(all, key);
        EXPECT_NE(scrambled, all);
        EXPECT_EQ(g_resources.unscrambleText(scrambled), all);
        // unscrambleBuffer overwrites its input, so it works on a copy. The length stays the same,
        // which is why no output size is needed.
        std::string buffer = scrambled;
        g_resources.unscrambleBuffer(reinterpret_cast<uint8_t*>(buffer.data()), static_cast<int32_t>(buffer.size()));
        EXPECT_EQ(buffer, all);
    }
    // Index 0 is even: b + k - 0.
    EXPECT_EQ(ResourceManager::scrambleText(std::string(1, '\x10'), std::string(1, '\x01')), std::string(1, '\x11'));
    // With the same key byte, 0x10 gives 0x11 at index 0 but stays 0x10 at index 1, so the
    // position enters the sum and not just the key.
    EXPECT_EQ(ResourceManager::scrambleText(std::string(2, '\x10'), std::string(1, '\x01')), std::string("\x11\x10", 2));
}

// Four files change: a.lua, x.OGG, b.ksui and empty.txt. Left alone are music.ogg, the link, the
// program and the file that already starts with the marker.
TEST_F(ResourceManagerTest, ScramblingInPlaceSkipsWhatItMustNotTouch)
{
    const std::string key = "key";
    put("tree/a.lua", "print(1)");
    put("tree/music.ogg", "ogg bytes");
    put("tree/x.OGG", "upper ogg");
    put("tree/data/b.ksui", "ui");
    put("tree/empty.txt", "");
    put("outside/target.txt", "outside");
    fs::create_symlink(m_dir / "outside" / "target.txt", m_dir / "tree" / "link.txt");
    // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
    // the escape.
    const fs::path program = put("tree/client", "\x7f" "ELF");
    fs::permissions(program, fs::perms::owner_all);
    put("tree/done.txt", std::string(ResourceManager::scrambleMarker()) + "already");

    EXPECT_EQ(g_resources.scrambleFilesInPlace(m_dir / "tree", key), 4);
    const std::string marker(ResourceManager::scrambleMarker());
    // The marker is the prefix written to scrambled files, so its length is pinned here. An empty
    // file becomes these 21 bytes and nothing else.
    EXPECT_EQ(marker.size(), 21u);
    EXPECT_EQ(slurp(m_dir / "tree/a.lua"), marker + ResourceManager::scrambleText("print(1)", key));
    EXPECT_EQ(slurp(m_dir / "tree/data/b.ksui"), marker + ResourceManager::scrambleText("ui", key));
    EXPECT_EQ(slurp(m_dir / "tree/x.OGG"), marker + ResourceManager::scrambleText("upper ogg", key));
    EXPECT_EQ(slurp(m_dir / "tree/empty.txt"), marker);
    EXPECT_EQ(slurp(m_dir / "tree/music.ogg"), "ogg bytes");
    EXPECT_EQ(slurp(m_dir / "outside/target.txt"), "outside") << "links are not followed";
    EXPECT_TRUE(fs::is_symlink(m_dir / "tree/link.txt"));
    EXPECT_EQ(slurp(program), "\x7f" "ELF");
    EXPECT_EQ(slurp(m_dir / "tree/done.txt"), marker + "already");

    // Each file changed by the first run now starts with the marker. Without that check a second
    // run would scramble the marker and the text once more.
    EXPECT_EQ(g_resources.scrambleFilesInPlace(m_dir / "tree", key), 0) << "scrambled files are not scrambled again";
    // A missing tree gives -1, so a caller can tell it from a tree in which nothing needed doing.
    EXPECT_EQ(g_resources.scrambleFilesInPlace(m_dir / "missing", key), -1);
}

// A std::string can hold a NUL but a C string ends there, so the file system would see a shorter
// name than the one that was checked. Each call must refuse such a name in its usual way: false,
// empty, zero or an exception.
TEST_F(ResourceManagerTest, NamesWithANulByteNameNothing)
{
    useTempAsWorkDir();
    put("d/a.txt", "a");
    // Cut at the NUL, each of these would name "/d" or "/d/a.txt".
    const std::string dirNul("/d\0/x", 5);
    // The full name ends in .lua while the cut one is /d/a.txt, an existing file. The length is
    // given explicitly so that the literal is kept past its NUL.
    const std::string fileNul("/d/a.txt\0.lua", 13);

    EXPECT_FALSE(g_resources.fileExists(fileNul));
    EXPECT_FALSE(g_resources.directoryExists(dirNul));
    EXPECT_TRUE(g_resources.listDirectoryFiles(dirNul, true, false, true).empty());
    EXPECT_TRUE(g_resources.listDirectoryFiles(std::string("/d/\0", 4), false, true, true).empty());
    EXPECT_EQ(g_resources.getRealDir(fileNul), "");
    EXPECT_EQ(g_resources.getFileTime(fileNul), 0);
    // The name comes back unchanged, NUL included. Cut short, it would be /modules/d, and /d does
    // exist at the root.
    EXPECT_EQ(g_resources.resolvePath(std::string("/modules/d\0", 11)), std::string("/modules/d\0", 11));
    EXPECT_TRUE(thrownText([&] { g_resources.readFileContents(fileNul); }).starts_with("unable to open file")) << "read";
    EXPECT_THROW(g_resources.openFile(fileNul), stdext::exception);
    EXPECT_THROW(g_resources.createFile(std::string("/n\0ew.txt", 9)), stdext::exception);
    EXPECT_THROW(g_resources.appendFile(fileNul), stdext::exception);
    EXPECT_FALSE(g_resources.makeDir(std::string("m\0ade", 5)));
    EXPECT_FALSE(g_resources.deleteFile(fileNul));
    EXPECT_FALSE(g_resources.writeFileContents(std::string("w.txt\0x", 7), "data"));
    EXPECT_FALSE(g_resources.addSearchPath(std::string((m_dir / "d").string() + '\0' + "x")));
    EXPECT_FALSE(g_resources.removeSearchPath(std::string(g_resources.getWorkDir() + '\0')));
    EXPECT_FALSE(g_resources.setWriteDir(std::string((m_dir / "d").string() + '\0')));
    EXPECT_TRUE(g_resources.getDirectoryFiles((m_dir / "d").string() + '\0', true, true).empty());
    EXPECT_FALSE(g_resources.fileExistsInWorkDir(std::string("d/a.txt\0b", 9)));

    // Return values alone would not show a side effect, so the write directory and the disk are
    // checked for traces of the cut names.
    EXPECT_EQ(g_resources.getWriteDir(), g_resources.getWorkDir()) << "the refused write directory changed nothing";
    EXPECT_FALSE(fs::exists(m_dir / "n")) << "nothing was created under the cut name";
    EXPECT_FALSE(fs::exists(m_dir / "m"));
    EXPECT_FALSE(fs::exists(m_dir / "w.txt"));
    EXPECT_EQ(slurp(m_dir / "d/a.txt"), "a") << "nothing was written over the file the cut name gives";
}

TEST_F(ResourceManagerTest, NothingReachesTheFileSystemBeforeItStarts)
{
    // SetUp has already started the manager, so it is stopped here to reach the state before a
    // start.
    g_resources.terminate();
    // std::function lets lambdas with and without captures share one table. Each call must throw
    // the same text, whatever it would normally return on failure.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"getUserDir", [] { g_resources.getUserDir(); }},
        {"getBaseDir", [] { g_resources.getBaseDir(); }},
        {"discoverWorkDir", [] { g_resources.discoverWorkDir("init.lua"); }},
        {"addSearchPath", [&] { g_resources.addSearchPath(m_dir.string()); }},
        {"setWriteDir", [&] { g_resources.setWriteDir(m_dir.string()); }},
        {"fileExists", [] { g_resources.fileExists("/init.lua"); }},
        {"readFileContents", [] { g_resources.readFileContents("/init.lua"); }},
        {"listDirectoryFiles", [] { g_resources.listDirectoryFiles("/"); }},
        {"writeFileContents", [] { (void)g_resources.writeFileContents("x.txt", "x"); }},
    };
    for (const auto& [name, call] : calls)
        EXPECT_EQ(thrownText(call), "the file system is not started") << name;
    // Stopping a manager that is already stopped must do no harm; TearDown does it once more after
    // this.
    g_resources.terminate();
}
