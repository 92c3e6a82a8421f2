/*
 * Replays recorded server traffic from a file on a clock set by hand and checks what is delivered,
 * when, and how the replay ends. A record is a line with a direction, a time in milliseconds and
 * hex bytes; those marked < are delivered, and eof through the error callback ends the replay.
 * Replay drives a player alone: the recording is written first, then start fixes the time that
 * records count from, and each at moves the clock before polling the dispatcher. The last test
 * puts a player beneath a protocol instead.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "client/proxy/packet_player.h"
#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/net/output_message.h"
#include "proxy_test_helpers.h"
#include "log_since.h"
#include "clock_guard.h"

namespace {

void writeRecording(const std::string& name, const std::string& text)
{
    std::filesystem::create_directory("records");
    // Binary mode keeps the line ends exactly as a test wrote them. The stream is a temporary, so
    // the file is flushed and closed before the player reads it. The path is relative, which is
    // why the tests make their WorkDirectory first.
    std::ofstream(std::filesystem::path("records") / name, std::ios::binary) << text;
}

std::string hexOf(const std::vector<uint8_t>& bytes)
{
    std::string hex;
    for (uint8_t b : bytes)
        hex += fmt::format("{:02x}", b);
    return hex;
}

// A player with its callbacks collecting, on a clock the test moves.
class Replay
{
public:
    explicit Replay(const std::string& name) : m_player(std::make_shared<PacketPlayer>(name)) { g_dispatcher.init(); }

    void start(int64_t millis)
    {
        // The clock takes microseconds and the tests count in milliseconds. It is set before the
        // start because record times count from there: started at 1000, a record at 500 is due at
        // 1500.
        g_clock.set(millis * 1000);
        // The callbacks hold this, so a Replay must stay where it is while its player lives.
        m_player->start([this](const auto& bytes) { delivered.push_back(hexOf(*bytes)); },
            [this](const std::error_code& error) { errors.push_back(error); });
    }
    // Moves the clock and runs what is due.
    void at(int64_t millis)
    {
        g_clock.set(millis * 1000);
        g_dispatcher.poll();
    }
    void send(std::initializer_list<uint8_t> bytes)
    {
        auto message = std::make_shared<OutputMessage>();
        for (uint8_t b : bytes)
            message->addU8(b);
        m_player->onSend(message);
    }
    void drop() { m_player.reset(); }

    std::vector<std::string> delivered;
    std::vector<std::error_code> errors;

private:
    // Declared last and so released first, while the lists its callbacks write to still exist.
    PacketPlayerPtr m_player;
};

// Comparing with this whole list checks both that the error is eof and that it came exactly once.
const std::vector<std::error_code> Ended{asio::error::eof};

} // namespace

TEST(PacketPlayer, ReadsOneRecordPerLine)
{
    // Bytes are read two digits at a time, each pair as far as it is a number: "0a1" gives 0a and
    // 01, "zz1g" gives 00 and 01. The cut flag marks the rows where a dropped last record must be
    // logged.
    const struct
    {
        const char* what;
        std::string text;
        std::vector<std::string> delivered;
        bool cut = false;
    } rows[] = {
        {"a recorded line", "< 1234 0aff\n", {"0aff"}},
        {"an odd digit stands alone", "< 0 0a1\n", {"0a01"}},
        {"pieces read as numbers are", "< 0 zz1g\n", {"0001"}},
        {"sent lines and longer directions are passed over", "> 0 ff\n<< 0 ee\n< 0 aa\n", {"aa"}},
        {"a time that is no number ends the reading", "< 0 aa\n< soon bb\n< 0 cc\n", {"aa"}},
        {"a line without a time ends the reading", "< 0 aa\n<\n< 0 cc\n", {"aa"}},
        {"a message without bytes keeps the lines after it", "< 0 \n< 0 bb\n", {"", "bb"}},
        {"blank lines and line ends of other systems", "\n< 0 aa\r\n\n< +0 bb\r\n", {"aa", "bb"}},
        {"nothing received", "> 0 14\n", {}},
        // A session killed while it wrote its last record.
        {"a last record cut in its bytes is left out", "< 0 aa\n> 3 01\n< 5 bb0", {"aa"}, true},
        {"a last record cut in its time is left out", "< 0 aa\n< 1", {"aa"}, true},
        {"a last line of blanks is no record", "< 0 aa\n  ", {"aa"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        WorkDirectory directory;
        // The rows share one recording name, so only log lines after this mark may count for the
        // current row.
        const uint64_t mark = logMark();
        writeRecording("rec", row.text);
        Replay replay("rec");
        replay.start(0);
        // 2000 is far beyond the first step at 50 and the latest time in the rows, 5, so nothing
        // is left waiting.
        replay.at(2000);
        replay.at(2000);
        EXPECT_EQ(replay.delivered, row.delivered);
        EXPECT_EQ(replay.errors, Ended);
        const auto lines = logSince(mark);
        const bool reported = !lines.empty() && lines.back() == "The last record of the packet recording 'rec' was cut short; it is left out";
        EXPECT_EQ(reported, row.cut);
    }
}

TEST(PacketPlayer, DeliversOnScheduleAndEndsWhenUsedUp)
{
    WorkDirectory directory;
    writeRecording("rec", "< 0 01\n< 0 02\n< 500 03\n");
    Replay replay("rec");
    // The first step comes 50 ms after the start, at 1050, even for records at time 0, and then
    // hands over both of them in order.
    replay.start(1000);
    replay.at(1049);
    EXPECT_TRUE(replay.delivered.empty());
    replay.at(1050);
    EXPECT_EQ(replay.delivered, (std::vector<std::string>{"01", "02"}));
    replay.at(1499);
    EXPECT_EQ(replay.delivered.size(), 2u);
    EXPECT_TRUE(replay.errors.empty());
    // The end is reported in the same step as the last record, and polling again later does not
    // repeat it.
    replay.at(1500);
    EXPECT_EQ(replay.delivered, (std::vector<std::string>{"01", "02", "03"}));
    EXPECT_EQ(replay.errors, Ended);
    replay.at(3000);
    EXPECT_EQ(replay.errors, Ended);
}

TEST(PacketPlayer, AnEntryDueWithinAMillisecondGoesAtOnce)
{
    WorkDirectory directory;
    writeRecording("rec", "< 0 01\n< 51 02\n< 52 03\n");
    Replay replay("rec");
    replay.start(0);
    // The step at 50 takes the record at 51 along, but the one at 52 is two milliseconds off and
    // gets a step of its own, so polling at 51 brings nothing.
    replay.at(50);
    EXPECT_EQ(replay.delivered, (std::vector<std::string>{"01", "02"}));
    replay.at(51);
    EXPECT_EQ(replay.delivered.size(), 2u);
    replay.at(52);
    EXPECT_EQ(replay.delivered.size(), 3u);
    EXPECT_EQ(replay.errors, Ended);
}

// The furthest times a recording can hold: one long past, delivered at
// once, and one so far ahead that its delay is clamped, not wrapped round
// into something soon.
TEST(PacketPlayer, TimesAtTheEndsOfTheRangeNeitherOverflowNorWrap)
{
    WorkDirectory directory;
    // These are the limits of a signed 64-bit number. Adding the start time to the upper one would
    // overflow.
    writeRecording("rec", "< -9223372036854775808 01\n< 9223372036854775807 02\n");
    Replay replay("rec");
    replay.start(1000);
    replay.at(1050);
    EXPECT_EQ(replay.delivered, std::vector<std::string>{"01"});
    // One hour after the start the second record is still waiting, so no end may be reported
    // either.
    replay.at(1000 + 3600 * 1000);
    EXPECT_EQ(replay.delivered, std::vector<std::string>{"01"});
    EXPECT_TRUE(replay.errors.empty());
}

TEST(PacketPlayer, TheClientsLogoutEndsTheReplay)
{
    WorkDirectory directory;
    writeRecording("rec", "< 0 01\n< 100 02\n");
    Replay replay("rec");
    replay.start(0);
    replay.at(50);
    // Only a first byte of 0x14 is a logout; here it comes second. The empty message has no first
    // byte and must be passed over too.
    replay.send({0x15, 0x14});
    replay.send({});
    EXPECT_TRUE(replay.errors.empty());
    // The end is reported within the send itself, without a poll. The record due at 100 is then
    // never delivered, and no second eof follows.
    replay.send({0x14, 0x01});
    EXPECT_EQ(replay.errors, Ended);
    replay.at(200);
    EXPECT_EQ(replay.delivered, std::vector<std::string>{"01"});
    EXPECT_EQ(replay.errors, Ended);
}

TEST(PacketPlayer, WithoutARecordingTheReplayEndsAtTheFirstStep)
{
    for (const std::string name : {"missing", "../outside", "/etc/passwd"}) {
        SCOPED_TRACE(name);
        WorkDirectory directory;
        Replay replay(name);
        replay.start(0);
        // A recording that can't be opened is not reported from start; the eof waits for the first
        // step at 50, as with any other replay.
        replay.at(49);
        EXPECT_TRUE(replay.errors.empty());
        replay.at(50);
        EXPECT_TRUE(replay.delivered.empty());
        EXPECT_EQ(replay.errors, Ended);
    }
    EXPECT_TRUE(logged("Invalid recording name '../outside'"));
}

TEST(PacketPlayer, AGonePlayerTakesNoMoreSteps)
{
    WorkDirectory directory;
    writeRecording("rec", "< 0 01\n");
    Replay replay("rec");
    replay.start(0);
    // The step that start scheduled is still in the dispatcher when the player goes. It must then
    // do nothing, not even report an end.
    replay.drop();
    replay.at(100);
    EXPECT_TRUE(replay.delivered.empty());
    EXPECT_TRUE(replay.errors.empty());
}

TEST(PacketPlayer, ReplaysIntoAProtocol)
{
    const ClockGuard clockGuard;
    WorkDirectory directory;
    // The recorded logout at 10 is a sent line and does not end the replay; only one sent live
    // does, further down.
    writeRecording("rec", "< 0 0a01\n> 10 14\n< 100 0b\n< 200 0c\n");
    g_dispatcher.init();
    g_clock.set(0);
    auto protocol = std::make_shared<RecordingProtocol>();
    protocol->playRecord(std::make_shared<PacketPlayer>("rec"));
    EXPECT_EQ(protocol->connects, 1);
    // What the client sends goes nowhere.
    protocol->sendBytes({0x0f});

    // The condition is never true, so each call pumps for its full 5 ms. Checks that nothing more
    // arrived have no event to wait for.
    const auto at = [&](int64_t millis) {
        g_clock.set(millis * 1000);
        g_dispatcher.poll();
        pumpUntil([] { return false; }, 5ms);
    };
    at(50);
    EXPECT_EQ(protocol->bodies, (std::vector<fake::Bytes>{{0x0a, 0x01}}));
    at(100);
    EXPECT_EQ(protocol->bodies.size(), 2u);
    EXPECT_EQ(protocol->bodies.back(), fake::Bytes{0x0b});

    protocol->sendBytes({0x14});
    ASSERT_TRUE(pumpUntil([&] { return !protocol->errors.empty(); }));
    EXPECT_EQ(protocol->errors, Ended);
    // The record 0c is due now, but the logout came first, so the count of bodies stays at 2.
    at(200);
    EXPECT_EQ(protocol->bodies.size(), 2u);
    EXPECT_FALSE(protocol->isConnected());
}
