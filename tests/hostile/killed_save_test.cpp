// A child process saves settings over and over, or records a session, and
// is killed with SIGKILL at a random moment. A settings file must then hold
// one whole generation, never a part of one; a recording must hold the
// killed session's records, each whole, up to the kill.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "client/proxy/packet_player.h"
#include "client/proxy/packet_recorder.h"
#include "framework/core/config.h"
#include "framework/core/resource_manager.h"
#include "framework/core/temp_dir_helpers.h"
#include "framework/ksml/ksml_document.h"
#include "framework/ksml/ksml_node.h"
#include "framework/net/input_message.h"

namespace {

namespace fs = std::filesystem;

constexpr int Rounds = 40;

// A generation's content tells its own size, so a cut one shows.
std::string payloadOf(uint32_t generation) { return std::string(200 + generation * 37 % 20000, static_cast<char>('a' + generation % 26)); }

class KilledSaveTest : public ::testing::Test
{
protected:
    // Runs `saveForever` in a child from generation `first` on and kills it
    // a random moment after its first save (it calls `saved` then).
    void runAndKill(uint32_t first, std::mt19937& random, const std::function<void(uint32_t, const std::function<void()>&)>& saveForever)
    {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Nothing of the test's own runs here: no gtest, no exit handlers.
            close(ready[0]);
            bool told = false;
            saveForever(first, [&] {
                if (!told) {
                    told = true;
                    const char byte = 1;
                    (void)!write(ready[1], &byte, 1);
                }
            });
            _exit(0);
        }
        close(ready[1]);
        pollfd wait{ready[0], POLLIN, 0};
        const bool started = poll(&wait, 1, 10000) == 1;
        close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 5000)(random)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(started) << "the child never saved";
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself";
    }

    TempDir m_temp;
    const fs::path m_dir = m_temp.path();
};

TEST_F(KilledSaveTest, SettingsAreEitherTheOldOrTheNewFile)
{
    std::mt19937 random(52);
    const fs::path file = m_dir / "settings.ksml";
    for (int round = 0; round < Rounds; ++round) {
        runAndKill(static_cast<uint32_t>(round) * 100000, random, [this](uint32_t generation, const std::function<void()>& saved) {
            g_resources.init("killed-save");
            g_resources.setWriteDir(m_dir.string());
            g_resources.addSearchPath(m_dir.string());
            Config settings;
            // The first round finds no file yet.
            (void)settings.load("/settings.ksml");
            for (;; ++generation) {
                settings.setValue("generation", std::to_string(generation));
                settings.setValue("payload", payloadOf(generation));
                if (!settings.save())
                    _exit(3);
                saved();
            }
        });
        ASSERT_TRUE(fs::exists(file)) << "round " << round;
        std::ifstream in(file, std::ios::binary);
        const KSMLDocumentPtr doc = KSMLDocument::parse(in, file.string());
        ASSERT_TRUE(doc->get("generation")) << "round " << round;
        const auto generation = static_cast<uint32_t>(std::stoul(doc->get("generation")->value<std::string>()));
        ASSERT_TRUE(doc->get("payload"));
        EXPECT_EQ(doc->get("payload")->value<std::string>(), payloadOf(generation)) << "round " << round;
    }
}

// A session killed while it records leaves its own records under the name,
// every one whole up to the kill, and the player reads each of them.
TEST_F(KilledSaveTest, AKilledSessionLeavesEveryWholeRecord)
{
    std::mt19937 random(53);
    const fs::path file = m_dir / "records" / "killed";
    // A record tells its session and its number, and its size varies.
    const auto recordOf = [](uint32_t session, uint32_t record) {
        std::vector<uint8_t> body(8 + record * 131 % 3000, static_cast<uint8_t>(record));
        for (int i = 0; i < 4; ++i) {
            body[i] = static_cast<uint8_t>(session >> (8 * i));
            body[4 + i] = static_cast<uint8_t>(record >> (8 * i));
        }
        return body;
    };
    for (int round = 0; round < Rounds; ++round) {
        // What an earlier session recorded under the name.
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "< 0 eeee\n";
        const auto session = static_cast<uint32_t>(round + 1);
        runAndKill(session, random, [&](uint32_t id, const std::function<void()>& saved) {
            fs::current_path(m_dir);
            PacketRecorder recorder("killed");
            // Bounded, so a child that is not killed in time stays small.
            for (uint32_t record = 0; record < 20000; ++record) {
                const std::vector<uint8_t> body = recordOf(id, record);
                auto message = std::make_shared<InputMessage>();
                message->setHeaderSize(0);
                message->fillBuffer(body.data(), static_cast<uint32_t>(body.size()));
                recorder.addInputPacket(message);
                saved();
            }
            pause();
        });
        std::ifstream in(file);
        const PacketPlayer::Entries entries = PacketPlayer::readRecording(in, "killed");
        ASSERT_FALSE(entries.empty()) << "round " << round << ": the first record was written before the kill";
        for (size_t i = 0; i < entries.size(); ++i)
            ASSERT_EQ(*entries[i].second, recordOf(session, static_cast<uint32_t>(i))) << "round " << round << ", record " << i;
    }
}

} // namespace
