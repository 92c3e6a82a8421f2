/*
 * Loads sound catalogues from disk files the tests write themselves: a JSON index names protobuf
 * banks, and each bank maps sound ids to file names. The fixture writes two banks that overlap on
 * one id, a test then writes an index over them, and g_sounds.loadClientFiles() reads both before
 * the ids are looked up. What counts is which entry wins, what a bad bank or index does to the
 * result, and what reaches the log. The client version comes from a global that a test may change
 * between loads.
 */
#include <initializer_list>
#include <string>
#include <utility>

#include "framework/sound/sound_manager.h"
#include "framework/sound/sounds.pb.h"
#include "sound_test_helpers.h"

namespace {

uint16_t g_clientVersion = 0;
uint16_t clientVersion() { return g_clientVersion; }

// Entries are appended in the order given and a repeated id is kept, so a bank can hold the same
// id twice.
std::string bank(std::initializer_list<std::pair<uint32_t, const char*>> entries)
{
    koravel::protobuf::sounds::Sounds message;
    for (const auto& [id, file] : entries) {
        koravel::protobuf::sounds::Sound* sound = message.add_sound();
        sound->set_id(id);
        sound->set_filename(file);
    }
    return message.SerializeAsString();
}

class SoundCatalogueTest : public SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        g_clientVersion = 1300;
        g_sounds.setClientVersionSource(&clientVersion);
        // Id 1 stands twice within this bank and id 2 again in second.dat, so overwriting shows
        // both inside one bank and across two.
        files.write("/client/first.dat", bank({{1, "sounds/a"}, {2, "sounds/b"}, {1, "sounds/a2"}}));
        files.write("/client/second.dat", bank({{2, "sounds/c"}, {7, "sounds/d"}}));
    }
    void TearDown() override
    {
        g_sounds.setClientVersionSource(nullptr);
        SoundTest::TearDown();
    }

    void index(const std::string& json) { files.write("/client/catalog-sound.json", json); }
};

TEST_F(SoundCatalogueTest, BanksNamedByTheIndexMapIdsAndTheLaterEntryWins)
{
    // Id 2 goes from sounds/b to sounds/c because second.dat is listed after first.dat. The
    // entries of another type or of none, and the extra size key, must not make the load fail.
    index(R"([{"type":"sounds","file":"first.dat"},{"type":"appearances","file":"second.dat"},)"
          R"({"file":"second.dat"},{"type":"sounds","file":"second.dat","size":3}])");
    EXPECT_TRUE(g_sounds.loadClientFiles("/client/"));
    EXPECT_EQ(g_sounds.getAudioFileNameById(1), "sounds/a2");
    EXPECT_EQ(g_sounds.getAudioFileNameById(2), "sounds/c");
    EXPECT_EQ(g_sounds.getAudioFileNameById(7), "sounds/d");
    EXPECT_EQ(g_sounds.getAudioFileNameById(3), "");

    EXPECT_TRUE(g_sounds.loadClientFiles("/client/"));
    EXPECT_EQ(g_sounds.getAudioFileNameById(1), "sounds/a2") << "a second load changes nothing";
    EXPECT_EQ(g_sounds.getAudioFileNameById(2), "sounds/c");
    EXPECT_TRUE(logLines().empty());
}

TEST_F(SoundCatalogueTest, ABadBankIsLoggedAndTheWalkGoesOn)
{
    // One bank does not exist and the other exists but cannot be parsed. Each costs one log line,
    // and the load still succeeds with the bank after them.
    files.write("/client/broken.dat", std::string("\x0a\xff\xff\xff\x0f", 5));
    index(R"([{"type":"sounds","file":"missing.dat"},{"type":"sounds","file":"broken.dat"},)"
          R"({"type":"sounds","file":"second.dat"}])");
    EXPECT_TRUE(g_sounds.loadClientFiles("/client/"));
    EXPECT_EQ(countLogged("Failed to load soundbank 'missing.dat': "), 1);
    EXPECT_EQ(countLogged("Failed to load soundbank 'broken.dat': "), 1);
    EXPECT_EQ(g_sounds.getAudioFileNameById(7), "sounds/d");
}

TEST_F(SoundCatalogueTest, AnObjectRootIsWalkedOverItsValuesInKeyOrder)
{
    // Key order puts "a" first, so second.dat is read last and id 2 ends as sounds/c. In the order
    // written, first.dat would come last and leave sounds/b.
    index(R"({"b":{"type":"sounds","file":"second.dat"},"a":{"type":"sounds","file":"first.dat"}})");
    EXPECT_TRUE(g_sounds.loadClientFiles("/client/"));
    EXPECT_EQ(g_sounds.getAudioFileNameById(2), "sounds/c");
    EXPECT_EQ(g_sounds.getAudioFileNameById(1), "sounds/a2");
}

TEST_F(SoundCatalogueTest, MalformedIndexesFailAndKeepWhatWasRead)
{
    const struct
    {
        const char* json;
        const char* why;
    } cases[] = {
        {R"([{"type":"sounds","file":"first.dat"},{"type":"sounds","file":5}])", "file is a number"},
        {R"([{"type":"sounds","file":"first.dat"},{"type":"sounds"}])", "file is missing"},
        {R"([{"type":"sounds","file":"first.dat"},"second.dat"])", "entry is not an object"},
        {R"("first.dat")", "root is a string"},
        {R"(12)", "root is a number"},
        {R"([{"type":"sounds",)", "syntax"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        index(c.json);
        // The log keeps the lines of earlier cases, so each case is measured by the growth of the
        // count, which must be exactly one.
        const int before = countLogged("Failed to load '/client/' (Sounds): ");
        EXPECT_FALSE(g_sounds.loadClientFiles("/client/"));
        EXPECT_EQ(countLogged("Failed to load '/client/' (Sounds): "), before + 1);
    }
    // Names from first.dat, which leads the first three indexes, survive the failed loads.
    EXPECT_EQ(g_sounds.getAudioFileNameById(1), "sounds/a2");

    // A null root counts as an empty catalogue, unlike the string and number roots above.
    index("null");
    EXPECT_TRUE(g_sounds.loadClientFiles("/client/"));
    index(R"([{"type":"appearances","file":"x"}])");
    EXPECT_TRUE(g_sounds.loadClientFiles("/client/"));
}

TEST_F(SoundCatalogueTest, AMissingIndexWarnsOnlyFromClientVersion1300)
{
    EXPECT_FALSE(g_sounds.loadClientFiles("/nowhere/"));
    EXPECT_EQ(countLogged("Failed to load '/nowhere/' (Sounds): "), 1);

    // One below the limit, the load still fails but adds no log line of any kind.
    g_clientVersion = 1299;
    const size_t lines = logLines().size();
    EXPECT_FALSE(g_sounds.loadClientFiles("/nowhere/"));
    EXPECT_EQ(logLines().size(), lines);
}

} // namespace
