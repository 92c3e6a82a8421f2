/*
 * Checks how a session numbers, orders, repeats and ends the traffic of one game connection that
 * may run through several proxies. The first tests call a Session directly and run its loop on the
 * test thread, without any proxy. The later ones run a ProxyManager against fake proxy servers on
 * loopback and compare what each server recorded with what a SessionSink collected. There the work
 * happens on another thread, so a test waits until a step has been seen before it relies on it.
 * Selection adds fixed scores, which makes the choice of proxies predictable.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "client/proxy/proxy.h"
#include "client/proxy/proxy_loop.h"
#include "client/proxy/proxy_manager.h"
#include "client/proxy/proxy_wire.h"
#include "client/proxy/session.h"
#include "proxy_test_helpers.h"

using fake::ProxyMessage;

namespace {

PacketBytesPtr framePtr(const std::string& body) { return std::make_shared<std::vector<uint8_t>>(frameOf(body)); }

// Order of arrival and repeats are kept, so comparing the result with a list also catches a frame
// that was sent twice.
std::vector<uint32_t> dataNumbers(const std::vector<ProxyMessage>& messages, uint32_t session)
{
    std::vector<uint32_t> numbers;
    for (const auto& message : messages)
        if (message.kind == ProxyMessage::Data && message.session == session)
            numbers.push_back(message.number);
    return numbers;
}

// The kinds a proxy server saw for one session, in order, data by number.
std::vector<std::string> sessionTrace(const std::vector<ProxyMessage>& messages, uint32_t session)
{
    std::vector<std::string> trace;
    for (const auto& message : messages) {
        if (message.session != session)
            continue;
        switch (message.kind) {
            case ProxyMessage::OpenSession: trace.push_back("open " + std::to_string(message.port)); break;
            case ProxyMessage::CloseSession: trace.push_back("close"); break;
            case ProxyMessage::Data: trace.push_back("data " + std::to_string(message.number)); break;
            // Pings add nothing, so their timing cannot change an expected trace.
            case ProxyMessage::Ping: break;
        }
    }
    return trace;
}

// The session's latest data message; pings may have come after it.
ProxyMessage lastData(const std::vector<ProxyMessage>& messages, uint32_t session)
{
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
        if (it->kind == ProxyMessage::Data && it->session == session)
            return *it;
    // With no data message the result is a default one, so callers first wait until at least one
    // has arrived.
    return {};
}

bool opensFor(const fake::FakeProxy& fake, uint32_t session, size_t count = 1)
{
    return fake.waitFor([&](const auto& m) { return countOf(m, ProxyMessage::OpenSession, session) >= count; });
}

} // namespace

// Driven by hand on the test thread, which stands in for the proxy thread.
TEST(Session, FramesLeaveOnceEachAndInNumberOrder)
{
    struct Row
    {
        const char* what;
        std::vector<uint32_t> arrivals;
        // What has been delivered after each arrival.
        std::vector<std::string> delivered;
    };
    // In the second row 3 is held back, 1 is delivered at once, and 2 releases both itself and the
    // waiting 3. In the last row 4 stays held, because 3 does not come. Each row needs as many
    // delivered texts as arrivals, since both are read with the same index.
    const Row rows[] = {
        {"in order", {1, 2, 3}, {"1", "1 2", "1 2 3"}},
        {"3, 1, 2", {3, 1, 2}, {"", "1", "1 2 3"}},
        {"duplicates of delivered frames", {1, 1, 2, 1, 2}, {"1", "1", "1 2", "1 2", "1 2"}},
        {"an early frame twice", {3, 3, 1, 2}, {"", "", "1", "1 2 3"}},
        {"a gap left open", {2, 4, 1}, {"", "", "1 2"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ProxyLoop loop(fastTuning());
        std::string delivered;
        // The session is not started, since onPacket alone is enough to get frames delivered. Each
        // row has its own session because numbering begins again at 1.
        auto session = std::make_shared<Session>(
            loop, 7172,
            [&](const PacketBytesPtr& frame) {
                // The first two bytes are the frame's size; the text after them is its number.
                delivered += (delivered.empty() ? "" : " ") + std::string(frame->begin() + 2, frame->end());
            },
            nullptr);
        for (size_t i = 0; i < row.arrivals.size(); ++i) {
            const uint32_t number = row.arrivals[i];
            session->onPacket(number, 0, framePtr(std::to_string(number)));
            EXPECT_EQ(delivered, row.delivered[i]) << "after arrival " << i;
        }
    }
}

TEST(Session, FramesTooFarAheadAreDropped)
{
    ProxyLoop loop(fastTuning());
    uint32_t last = 0;
    size_t count = 0;
    auto session = std::make_shared<Session>(
        loop, 7172,
        [&](const PacketBytesPtr& frame) {
            ++count;
            last = static_cast<uint32_t>(std::stoul(std::string(frame->begin() + 2, frame->end())));
        },
        nullptr);
    const uint32_t window = Session::ReorderWindow;
    // While 1 is the next number due, window + 1 is the furthest that is kept and window + 2 is
    // dropped. Once 1 to window have arrived, the kept frame follows them, which makes window + 1
    // deliveries. Had the dropped frame been kept, there would be one more and the last number
    // would be window + 2.
    session->onPacket(window + 2, 0, framePtr(std::to_string(window + 2)));
    session->onPacket(window + 1, 0, framePtr(std::to_string(window + 1)));
    for (uint32_t number = 1; number <= window; ++number)
        session->onPacket(number, 0, framePtr(std::to_string(number)));
    EXPECT_EQ(count, window + 1);
    EXPECT_EQ(last, window + 1);
}

TEST(Session, SilenceIsMeasuredFromTheLastFrameThatWasNotADuplicate)
{
    for (const bool early : {false, true}) {
        SCOPED_TRACE(early ? "an early frame" : "a duplicate");
        ProxyTuning tuning = fastTuning();
        tuning.sessionSilenceTimeout = 600ms;
        ProxyLoop loop(tuning);
        std::optional<std::error_code> ended;
        // The receive callback is null here, although frame 1 is due for delivery, because only
        // the time of the end matters.
        auto session = std::make_shared<Session>(loop, 7172, nullptr, [&](const std::error_code& error) { ended = error; });
        session->start(1);
        // Runs the handlers that are ready after the start, without waiting for later ones.
        loop.context.poll();
        session->onPacket(1, 0, framePtr("1"));
        // Half of the 600 ms limit passes, so a silence that is reset and one that is not end 300
        // ms apart.
        loop.context.run_for(300ms);
        ASSERT_FALSE(ended);
        const auto late = std::chrono::steady_clock::now();
        // Number 1 has been delivered already and is a duplicate. Number 3 leaves a gap at 2, so
        // it is held back, but it still counts as a sign of life.
        session->onPacket(early ? 3 : 1, 0, framePtr("x"));
        // Short slices notice the end within about 10 ms, and 200 of them bound the wait to
        // roughly 2 seconds.
        for (int round = 0; round < 200 && !ended; ++round)
            loop.context.run_for(10ms);
        // The bound of 550 ms below leaves 250 ms of slack over the expected 300 for a slow
        // machine, yet stays under 600, so the two outcomes cannot be confused.
        const auto elapsed = std::chrono::steady_clock::now() - late;
        ASSERT_TRUE(ended);
        EXPECT_EQ(*ended, asio::error::timed_out);
        EXPECT_EQ(ended->value(), ETIMEDOUT);
        // Reset, the silence would end 600 ms after the late frame; not
        // reset, 300 ms after it.
        if (early)
            EXPECT_GE(elapsed, 600ms);
        else
            EXPECT_LT(elapsed, 550ms);
    }
}

// The session starts before any proxy is ready; its frames wait, go to the
// first proxy taken in, and only those not acknowledged meanwhile go to a
// second one taken in later.
TEST(Session, KeptFramesGoToEachProxyTakenInUntilAcknowledged)
{
    // Declared before the manager, the fake servers are destroyed after it.
    fake::FakeProxy first;
    fake::FakeProxy second;
    ProxyManager manager(fastTuning());
    manager.init();
    SessionSink sink;
    const uint32_t id = manager.addSession(7172, sink.receiver(), sink.errors());
    manager.send(id, framePtr("one"));
    manager.send(id, framePtr("two"));

    manager.addProxy("127.0.0.1", first.port(), 0);
    ASSERT_TRUE(first.waitFor([&](const auto& m) { return dataNumbers(m, id).size() == 2; }));
    EXPECT_EQ(sessionTrace(first.messages(), id), (std::vector<std::string>{"open 7172", "data 1", "data 2"}));
    for (const auto& message : first.messages())
        if (message.kind == ProxyMessage::Data) {
            // Nothing has come from the server yet, so there is nothing to acknowledge.
            EXPECT_EQ(message.ack, 0u);
            // The length covers the session, number and acknowledgement fields, 4 bytes each, and
            // then the frame.
            EXPECT_EQ(message.length, 12 + message.frame.size());
        }
    EXPECT_EQ(lastData(first.messages(), id).frame, frameOf("two"));

    // The server's first frame acknowledges the client's first.
    first.sendData(id, 1, 1, frameOf("welcome"));
    // The server's frame has to be in before the next send; otherwise "three" could still leave
    // with an acknowledgement of 0.
    ASSERT_TRUE(sink.waitFrames(1));
    manager.send(id, framePtr("three"));
    ASSERT_TRUE(first.waitFor([&](const auto& m) { return dataNumbers(m, id).size() == 3; }));
    EXPECT_EQ(lastData(first.messages(), id).ack, 1u);

    manager.addProxy("127.0.0.1", second.port(), 0);
    ASSERT_TRUE(second.waitFor([&](const auto& m) { return dataNumbers(m, id).size() == 2; }));
    // Frame 1 was acknowledged and is not repeated. The others keep their numbers 2 and 3, so the
    // receiving end can tell a repeat from a new frame.
    EXPECT_EQ(sessionTrace(second.messages(), id), (std::vector<std::string>{"open 7172", "data 2", "data 3"}));

    // From now on each frame goes through both.
    manager.send(id, framePtr("four"));
    // Calling back() needs a non-empty list, which the earlier waits on both servers have ensured.
    EXPECT_TRUE(first.waitFor([&](const auto& m) { return dataNumbers(m, id).back() == 4; }));
    EXPECT_TRUE(second.waitFor([&](const auto& m) { return dataNumbers(m, id).back() == 4; }));
    manager.terminate();
}

TEST(Session, AFrameArrivingThroughTwoProxiesIsDeliveredOnce)
{
    fake::FakeProxy first;
    fake::FakeProxy second;
    ProxyManager manager(fastTuning());
    manager.init();
    manager.addProxy("127.0.0.1", first.port(), 0);
    manager.addProxy("127.0.0.1", second.port(), 0);
    SessionSink sink;
    const uint32_t id = manager.addSession(7172, sink.receiver(), sink.errors());
    ASSERT_TRUE(opensFor(first, id));
    ASSERT_TRUE(opensFor(second, id));

    // The two connections carry the frames in opposite order of sending, so either one may bring a
    // number first.
    first.sendData(id, 1, 0, frameOf("once"));
    second.sendData(id, 1, 0, frameOf("once"));
    second.sendData(id, 2, 0, frameOf("then"));
    first.sendData(id, 2, 0, frameOf("then"));
    ASSERT_TRUE(sink.waitFrames(2));
    // Both copies of the second frame have been read once a third arrives
    // behind them on each connection.
    first.sendData(id, 3, 0, frameOf("end"));
    second.sendData(id, 3, 0, frameOf("end"));
    ASSERT_TRUE(sink.waitFrames(3));
    // The wait above is over with the first copy of the third frame. This pause gives the slower
    // connection time to bring its copies, so a frame delivered twice would show in the
    // comparison.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(sink.frames(), (std::vector<fake::Bytes>{frameOf("once"), frameOf("then"), frameOf("end")}));
    manager.terminate();
}

TEST(Session, FrameSizesOutsideTheMessageEndTheSession)
{
    struct Row
    {
        size_t size;
        bool ends;
    };
    // The limit is 65521 bytes. One more would make 2 + 12 + 65522 = 65536 bytes, one above the
    // largest message. An empty frame is refused as well.
    for (const Row row : {Row{0, true}, Row{ProxyWire::MaxFrameSize, false}, Row{ProxyWire::MaxFrameSize + 1, true}}) {
        SCOPED_TRACE(row.size);
        fake::FakeProxy fake;
        ProxyManager manager(fastTuning());
        manager.init();
        manager.addProxy("127.0.0.1", fake.port(), 0);
        SessionSink sink;
        const uint32_t id = manager.addSession(7172, sink.receiver(), sink.errors());
        ASSERT_TRUE(opensFor(fake, id));
        // Raw bytes instead of framePtr, so that the vector is exactly as long as the row says.
        manager.send(id, std::make_shared<std::vector<uint8_t>>(row.size, 0x42));
        if (row.ends) {
            ASSERT_TRUE(sink.waitError());
            EXPECT_EQ(sink.errorCodes().front(), asio::error::eof);
            // Waiting for the close message first makes the next check meaningful: a frame sent
            // before it would already be on record.
            EXPECT_TRUE(fake.waitFor([&](const auto& m) { return countOf(m, ProxyMessage::CloseSession, id) == 1; }));
            EXPECT_TRUE(dataNumbers(fake.messages(), id).empty());
        } else {
            ASSERT_TRUE(fake.waitFor([&](const auto& m) { return dataNumbers(m, id).size() == 1; }));
            EXPECT_EQ(lastData(fake.messages(), id).length, 65533);
            EXPECT_EQ(lastData(fake.messages(), id).frame.size(), row.size);
        }
        manager.terminate();
    }
}

TEST(Session, EndsWithEndOfFileOrTimedOut)
{
    enum Cause
    {
        RemoveSession,
        Clear,
        ServerClose,
        Silence,
    };
    const struct
    {
        const char* what;
        Cause cause;
        std::error_code error;
    } rows[] = {
        {"removeSession", RemoveSession, asio::error::eof},
        {"clear", Clear, asio::error::eof},
        {"closed by the server", ServerClose, asio::error::eof},
        {"silence", Silence, asio::error::timed_out},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fake::FakeProxy first;
        fake::FakeProxy second;
        ProxyTuning tuning = fastTuning();
        // Only the silence row gets a short limit. In the others 20 seconds keep a timeout from
        // ending the session before the cause under test does.
        tuning.sessionSilenceTimeout = row.cause == Silence ? 200ms : 20s;
        ProxyManager manager(tuning);
        manager.init();
        manager.addProxy("127.0.0.1", first.port(), 0);
        manager.addProxy("127.0.0.1", second.port(), 0);
        SessionSink sink;
        const uint32_t id = manager.addSession(7172, sink.receiver(), sink.errors());
        // Both servers must have seen the session open, since a close message is expected from
        // each proxy it used.
        ASSERT_TRUE(opensFor(first, id));
        ASSERT_TRUE(opensFor(second, id));
        switch (row.cause) {
            case RemoveSession: manager.removeSession(id); break;
            case Clear: manager.clear(); break;
            // Only the first server reports the end, yet the session is expected to close on both.
            case ServerClose: first.sendSessionClosed(id); break;
            case Silence: break;
        }
        ASSERT_TRUE(sink.waitError());
        // Comparing the whole list also shows that the error was reported only once.
        EXPECT_EQ(sink.errorCodes(), std::vector<std::error_code>{row.error});
        // The session is closed on every proxy it used; clear drops the
        // proxies as well, perhaps before the message is written.
        if (row.cause != Clear) {
            for (const auto* fake : {&first, &second})
                EXPECT_TRUE(fake->waitFor([&](const auto& m) { return countOf(m, ProxyMessage::CloseSession, id) == 1; }));
        }
        // Nothing reaches an ended session.
        manager.send(id, framePtr("late"));
        first.sendData(id, 1, 0, frameOf("late"));
        // Gives the late frames time to turn up in either direction, because their absence cannot
        // be waited for.
        std::this_thread::sleep_for(30ms);
        EXPECT_TRUE(sink.frames().empty());
        EXPECT_EQ(dataNumbers(first.messages(), id).size(), 0u);
        manager.terminate();
    }
}

namespace {

// Ready proxies whose scores are set: pinned pings for the proxies there
// from the start, priorities for those taken in later. The ping of the
// latter is pinned to 0 once ready, since on a loaded machine a measured
// loopback ping can reach the margins at stake.
class Selection
{
public:
    explicit Selection(int32_t maxProxies)
    {
        ProxyTuning tuning = fastTuning();
        // The fake servers answer a single ping, so with the usual 3 seconds a ready proxy could
        // time out in the middle of a test.
        tuning.readyPongTimeout = 60s;
        m_manager = std::make_unique<ProxyManager>(tuning);
        m_manager->init();
        m_manager->setMaxActiveProxies(maxProxies);
    }
    // Stops the manager while the sink and the servers still exist. Members are destroyed in
    // reverse order, which would leave the manager until last.
    ~Selection() { m_manager->terminate(); }

    // A ready proxy of this score; answers its first ping only, so the score
    // stays.
    fake::FakeProxy& add(int32_t score, bool pinned)
    {
        // The servers are held by pointer, so references returned earlier stay valid when the
        // vector grows.
        auto& fake = *m_fakes.emplace_back(std::make_unique<fake::FakeProxy>());
        fake.answerPings(0ms, 1);
        // A priority applies from the moment the proxy is added, while a ping can be pinned only
        // once it is ready. With a session already open, a score set through the ping could come
        // too late to guide its choice.
        m_manager->addProxy("127.0.0.1", fake.port(), pinned ? 0 : score);
        // Proxies are listed in the order they were added and none is removed here, so both lists
        // share this index.
        const size_t index = m_fakes.size() - 1;
        EXPECT_TRUE(waitUntil([&] {
            const auto proxies = ProxyTestAccess::proxies(*m_manager);
            return proxies.size() > index && proxies[index]->getState() == Proxy::Ready;
        }));
        // Pinned only after the proxy is ready, as the pong that makes it ready would overwrite
        // the value.
        ProxyTestAccess::pinPing(*ProxyTestAccess::proxies(*m_manager)[index], pinned ? score : 0);
        return fake;
    }

    uint32_t open()
    {
        // The number is stored for trace, which therefore needs the session to be opened first.
        m_session = m_manager->addSession(7172, m_sink.receiver(), m_sink.errors());
        return m_session;
    }

    // Several checks' time for the session to settle.
    void settle() const { std::this_thread::sleep_for(150ms); }

    std::vector<std::string> trace(const fake::FakeProxy& fake) const { return sessionTrace(fake.messages(), m_session); }

private:
    std::unique_ptr<ProxyManager> m_manager;
    std::vector<std::unique_ptr<fake::FakeProxy>> m_fakes;
    SessionSink m_sink;
    uint32_t m_session = 0;
};

const std::vector<std::string> Opened{"open 7172"};
const std::vector<std::string> OpenedAndClosed{"open 7172", "close"};
const std::vector<std::string> Untouched{};

} // namespace

TEST(Session, UsesTheBestProxiesUpToItsMaximum)
{
    // A lower score is better: with room for two, 10 and 40 are taken and 100 is left out.
    Selection selection(2);
    auto& p10 = selection.add(10, true);
    auto& p40 = selection.add(40, true);
    auto& p100 = selection.add(100, true);
    const uint32_t id = selection.open();
    ASSERT_TRUE(opensFor(p10, id));
    ASSERT_TRUE(opensFor(p40, id));
    // Time for a third proxy to be opened by mistake, which the traces would then show.
    selection.settle();
    EXPECT_EQ(selection.trace(p10), Opened);
    EXPECT_EQ(selection.trace(p40), Opened);
    EXPECT_EQ(selection.trace(p100), Untouched);
}

TEST(Session, SwapsItsWorstProxyOnlyForAClearlyBetterOne)
{
    {
        SCOPED_TRACE("70 + 20 < 100 takes the 70 in");
        Selection selection(2);
        auto& p10 = selection.add(10, true);
        auto& p100 = selection.add(100, true);
        const uint32_t id = selection.open();
        ASSERT_TRUE(opensFor(p10, id));
        ASSERT_TRUE(opensFor(p100, id));
        // Added while the session is running on two proxies, so it can only get in by replacing
        // one. With the margin it counts as 70 + 20 = 90, which beats 100 but not 10.
        auto& p70 = selection.add(70, false);
        ASSERT_TRUE(opensFor(p70, id));
        ASSERT_TRUE(p100.waitFor([&](const auto& m) { return countOf(m, ProxyMessage::CloseSession, id) == 1; }));
        selection.settle();
        EXPECT_EQ(selection.trace(p10), Opened);
        EXPECT_EQ(selection.trace(p70), Opened);
        EXPECT_EQ(selection.trace(p100), OpenedAndClosed);
    }
    {
        SCOPED_TRACE("85 + 20 >= 100 keeps the 100");
        Selection selection(2);
        auto& p10 = selection.add(10, true);
        auto& p100 = selection.add(100, true);
        const uint32_t id = selection.open();
        ASSERT_TRUE(opensFor(p10, id));
        ASSERT_TRUE(opensFor(p100, id));
        auto& p85 = selection.add(85, false);
        // The expected outcome is that nothing changes, so there is no message to wait for, only
        // time to let pass.
        selection.settle();
        EXPECT_EQ(selection.trace(p85), Untouched);
        EXPECT_EQ(selection.trace(p100), Opened);
    }
    {
        SCOPED_TRACE("with one proxy at most, a ready one is never swapped");
        Selection selection(1);
        auto& p100 = selection.add(100, true);
        const uint32_t id = selection.open();
        ASSERT_TRUE(opensFor(p100, id));
        // By the margin alone 10 + 20 = 30 would beat 100, so it is the limit of one proxy that
        // prevents the swap.
        auto& p10 = selection.add(10, false);
        selection.settle();
        EXPECT_EQ(selection.trace(p10), Untouched);
        EXPECT_EQ(selection.trace(p100), Opened);
    }
}

TEST(Session, ARemovedProxyMakesRoomForAnother)
{
    fake::FakeProxy first;
    fake::FakeProxy second;
    ProxyManager manager(fastTuning());
    manager.init();
    manager.setMaxActiveProxies(1);
    manager.addProxy("127.0.0.1", first.port(), 0);
    SessionSink sink;
    const uint32_t id = manager.addSession(7172, sink.receiver(), sink.errors());
    ASSERT_TRUE(opensFor(first, id));
    // The first server sends no acknowledgement, so this frame has to be kept for the next proxy.
    manager.send(id, framePtr("kept"));
    manager.addProxy("127.0.0.1", second.port(), 0);
    // The second proxy is ready before the first one goes, so the session can move without waiting
    // for a connection. The size is tested first because index 1 exists only with two live
    // proxies.
    ASSERT_TRUE(waitUntil([&] { return ProxyTestAccess::proxies(manager).size() == 2 && ProxyTestAccess::proxies(manager)[1]->getState() == Proxy::Ready; }));

    manager.removeProxy("127.0.0.1", first.port());
    ASSERT_TRUE(opensFor(second, id));
    // The frame arrives under its old number 1, and nothing else is sent with it.
    EXPECT_TRUE(second.waitFor([&](const auto& m) { return dataNumbers(m, id) == std::vector<uint32_t>{1}; }));
    second.sendData(id, 1, 1, frameOf("still here"));
    EXPECT_TRUE(sink.waitFrames(1));
    // Losing its only proxy must not end the session, so no error may have been reported by now.
    EXPECT_TRUE(sink.errorCodes().empty());
    manager.terminate();
}
