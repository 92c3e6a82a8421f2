// The local player walking ahead of the server: the walk rule, predictions
// confirmed or thrown away by server moves, the adjust timer, the walk
// lock, and auto-walk over a tiny map with its retries after server
// cancels. The clock is scripted and the dispatcher polled by hand; the
// path search runs on the worker pool and is waited for.
#include <algorithm>

#include <gtest/gtest.h>

#include "client/game/game.h"
#include "client/game/local_player.h"
#include "client/map/map.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/tile.h"
#include "framework/core/globals.h"
#include "framework/core/worker_pool.h"
#include "online_game_helpers.h"

using fake::Bytes;
using Sent = std::vector<Bytes>;
using Events = std::vector<std::string>;

namespace {

const Position Start(100, 100, 7);

class WalkTest : public OnlineGameTest
{
protected:
    void SetUp() override
    {
        OnlineGameTest::SetUp();
        login();
        player = g_game.getLocalPlayer();
        g_map.setCentralPosition(Start);
        m_recorder->expose("player", player);
        m_recorder->watchObject(player, {"onPositionChange", "onWalkFinish", "onCancelWalk", "onAutoWalkFail"});
        m_recorder->watchGame({"onAutoWalk"});
    }

    // Ground everywhere the rows say, the player at the start, at a speed
    // that makes a step last 500 ms; the walk timer has run out.
    void place(const std::vector<std::string>& rows, const Position& origin)
    {
        draw(rows, origin);
        g_map.addThing(player, Start);
        player->setSpeed(220);
        advance(1000);
        poll(2);
        clearEvents();
        ASSERT_EQ(player->getStepDuration(), 500);
    }

    // Lets the worker finish the search and its answer arrive.
    void searched()
    {
        g_asyncPool->waitIdle();
        poll(2);
    }

    LocalPlayerPtr player;
};

TEST_F(WalkTest, WalkRule)
{
    place({"....."}, Position(98, 100, 7));
    EXPECT_TRUE(player->canWalk());

    // The step time has not run out.
    player->getWalkTimer().restart();
    EXPECT_FALSE(player->canWalk());
    advance(499);
    EXPECT_FALSE(player->canWalk());
    advance(1);
    EXPECT_TRUE(player->canWalk());

    // Death refuses even when the lock is ignored.
    player->setHealthPercent(0);
    EXPECT_FALSE(player->canWalk(true));
    player->setHealthPercent(100);

    // A lock never shortens and can be ignored.
    player->lockWalk(300);
    player->lockWalk(100);
    EXPECT_TRUE(player->isWalkLocked());
    EXPECT_FALSE(player->canWalk());
    EXPECT_TRUE(player->canWalk(true));
    advance(299);
    EXPECT_FALSE(player->canWalk());
    advance(1);
    EXPECT_FALSE(player->isWalkLocked());
    EXPECT_TRUE(player->canWalk());
    player->lockWalk(300);
    player->unlockWalk();
    EXPECT_TRUE(player->canWalk());

    // One unconfirmed step is allowed, two are not.
    player->addPreWalkPosition(Position(101, 100, 7));
    EXPECT_TRUE(player->canWalk());
    player->addPreWalkPosition(Position(102, 100, 7));
    EXPECT_FALSE(player->canWalk());
    player->clearPreWalkPositions();

    // With no maximum, a prediction away from the position refuses.
    g_game.setWalkMaxSteps(0);
    player->addPreWalkPosition(Position(101, 100, 7));
    EXPECT_FALSE(player->canWalk());
    player->clearPreWalkPositions();
    player->addPreWalkPosition(Start);
    EXPECT_TRUE(player->canWalk());
    player->clearPreWalkPositions();
    g_game.setWalkMaxSteps(1);

    // While a predicted step is under way the next one waits.
    player->preWalk(Ksc::East);
    EXPECT_TRUE(player->isWalking());
    EXPECT_EQ(m_recorder->eval("player:canWalk(true)"), "false");
}

TEST_F(WalkTest, PredictionsAndServerMoves)
{
    place({"....."}, Position(98, 100, 7));
    player->preWalk(Ksc::East);
    EXPECT_EQ(player->getPosition(), Position(101, 100, 7));
    EXPECT_EQ(player->getServerPosition(), Start);
    EXPECT_TRUE(player->isPreWalking());
    EXPECT_EQ(events(), (Events{"onPositionChange({x=101 y=100 z=7},{x=100 y=100 z=7})"}));

    // The invalid direction queues the same square again.
    player->preWalk(Ksc::InvalidDirection);
    EXPECT_EQ(player->getPreWalkCount(), 2u);
    EXPECT_EQ(player->getPreWalkPositions().back(), Position(101, 100, 7));

    // The server confirms the oldest: nothing else happens.
    clearEvents();
    player->walk(Start, Position(101, 100, 7));
    EXPECT_EQ(player->getPreWalkCount(), 1u);
    EXPECT_FALSE(player->isServerWalking());
    EXPECT_TRUE(events().empty());

    // A move that differs throws every prediction away.
    player->walk(Start, Position(100, 101, 7));
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_TRUE(player->isServerWalking());
    // No tile there: a step over the default ground speed, 700 ms.
    advance(700);
    poll(2);
    EXPECT_FALSE(player->isServerWalking());
    EXPECT_EQ(events(), (Events{"onWalkFinish()"}));
}

TEST_F(WalkTest, AdjustTimerDropsUnconfirmedSteps)
{
    place({"....."}, Position(98, 100, 7));
    // The step lasts 500 ms and no ping is known: 600 ms.
    player->preWalk(Ksc::East);
    advance(599);
    EXPECT_TRUE(player->isPreWalking());
    advance(1);
    EXPECT_FALSE(player->isPreWalking());
    EXPECT_EQ(g_game.getWalkAnswerTime(), 0);

    // A slow step still waits a second at most.
    player->setSpeed(50);
    ASSERT_GE(player->getStepDuration(), 1000);
    advance(3000);
    player->preWalk(Ksc::East);
    advance(999);
    EXPECT_TRUE(player->isPreWalking());
    advance(1);
    EXPECT_FALSE(player->isPreWalking());
}

TEST_F(WalkTest, BlockedPredictionCancelsTheStep)
{
    place({".c.o."}, Position(98, 100, 7));
    // A passable creature on the predicted square is walked through.
    player->preWalk(Ksc::East);
    EXPECT_FALSE(player->isWalkLocked());
    EXPECT_EQ(events(), (Events{"onPositionChange({x=101 y=100 z=7},{x=100 y=100 z=7})"}));

    // A blocking one cancels the step and locks walking.
    advance(1000);
    poll(2);
    ASSERT_FALSE(player->isPreWalking());
    clearEvents();
    const int notices = g_map.getTileUpdateNotices();
    player->preWalk(Ksc::West);
    EXPECT_TRUE(player->isWalkLocked());
    EXPECT_FALSE(player->isWalking());
    EXPECT_EQ(g_map.getTileUpdateNotices(), notices + 1);
    const Events fired = events();
    EXPECT_NE(std::find(fired.begin(), fired.end(), "onCancelWalk(8)"), fired.end());
}

TEST_F(WalkTest, AutoWalkSendsTheFoundPath)
{
    place({"....."}, Position(98, 100, 7));
    // Its own square: nothing to search.
    EXPECT_TRUE(player->autoWalk(Start));
    EXPECT_FALSE(player->isAutoWalking());

    const Sent got = sent([&] {
        EXPECT_EQ(m_recorder->eval("player:autoWalk({x=102, y=100, z=7}, false)"), "true");
        EXPECT_TRUE(player->isAutoWalking());
        EXPECT_TRUE(player->isWalkLocked());
        searched();
    });
    EXPECT_EQ(got, (Sent{{100, 2, 1, 1}}));
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0], "onAutoWalk(object,{1=1 2=1})");

    // Arriving ends it.
    player->setPosition(Position(102, 100, 7));
    EXPECT_FALSE(player->isAutoWalking());
}

TEST_F(WalkTest, LongPathsAreCut)
{
    place({std::string(201, '.')}, Position(100, 100, 7));
    const Sent got = sent([&] {
        player->autoWalk(Position(300, 100, 7));
        searched();
    });
    Bytes expected = {100, 127};
    expected.insert(expected.end(), 127, 1);
    EXPECT_EQ(got, Sent{expected});
}

TEST_F(WalkTest, StaleAndFailedSearches)
{
    place({"....#"}, Position(98, 100, 7));
    // Replaced before its answer came: only the newest search counts.
    EXPECT_EQ(sent([&] {
        player->autoWalk(Position(101, 100, 7));
        player->autoWalk(Position(99, 100, 7));
        searched();
    }),
        (Sent{{100, 1, 5}}));

    // Stopped: the answer is stale.
    EXPECT_EQ(sent([&] {
        player->autoWalk(Position(101, 100, 7));
        player->stopAutoWalk();
        searched();
    }),
        Sent{});

    // The wall cannot be entered: the walk fails at once.
    clearEvents();
    player->autoWalk(Position(102, 100, 7));
    searched();
    EXPECT_FALSE(player->isAutoWalking());
    EXPECT_EQ(events(), (Events{"onAutoWalkFail(4)"}));
}

TEST_F(WalkTest, ServerCancelsRetryTheWalk)
{
    place({"....."}, Position(98, 100, 7));
    EXPECT_EQ(sent([&] {
        player->autoWalk(Position(102, 100, 7));
        searched();
    }),
        (Sent{{100, 2, 1, 1}}));
    clearEvents();

    // Four cancels retry 200 ms later, each stopping first; the fifth ends it.
    for (int cancel = 1; cancel <= 4; ++cancel) {
        SCOPED_TRACE(cancel);
        EXPECT_EQ(sent([&] { g_game.processWalkCancel(Ksc::West); }), (Sent{{105}}));
        EXPECT_EQ(player->getAutoWalkRetries(), cancel);
        EXPECT_TRUE(player->isAutoWalking());
        EXPECT_EQ(sent([&] {
            advance(199);
            searched();
        }),
            Sent{});
        EXPECT_EQ(sent([&] {
            advance(1);
            searched();
        }),
            (Sent{{100, 2, 1, 1}}));
        advance(300);
    }
    EXPECT_TRUE(events().size() == 4u);
    clearEvents();
    EXPECT_EQ(sent([&] { g_game.processWalkCancel(Ksc::West); }), (Sent{{105}}));
    EXPECT_FALSE(player->isAutoWalking());
    EXPECT_EQ(events(), (Events{"onCancelWalk(3)"}));
    EXPECT_EQ(player->getDirection(), Ksc::West);
}

TEST_F(WalkTest, FailingSearchRepeatsUntilTheServerMovesThePlayer)
{
    place({"....#"}, Position(98, 100, 7));
    sent([&] {
        player->autoWalk(Position(101, 100, 7));
        searched();
    });
    // One server cancel; then the destination becomes unreachable.
    g_game.processWalkCancel(Ksc::InvalidDirection);
    g_map.getTile(Position(101, 100, 7))->addThing(Item::create(Wall));
    clearEvents();
    advance(200);
    searched();
    // Repeated every 300 ms, one search at a time, without counting.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(player->isAutoWalking());
        EXPECT_EQ(player->getAutoWalkRetries(), 1);
        advance(299);
        searched();
        EXPECT_TRUE(player->isAutoWalking());
        advance(1);
        searched();
    }
    EXPECT_TRUE(events().empty());

    // A server move resets the count: the next failure is the end.
    player->walk(Start, Position(99, 100, 7));
    advance(300);
    searched();
    EXPECT_FALSE(player->isAutoWalking());
    EXPECT_EQ(events().back(), "onAutoWalkFail(4)");
}

} // namespace
