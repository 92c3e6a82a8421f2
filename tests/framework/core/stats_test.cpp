/*
 * Pins down the exact text and numbers of the Stats reports, together with the slow list, name
 * interning, the sample clock, counting across threads and the widget census. Most tests build
 * their own Stats on a fake clock, so that times and percentages can be written out as literals;
 * that clock is one shared variable, and tests that check times set it first. The StatsScope tests
 * measure real time and go through the global g_stats, which they clear before use. Widget reports
 * read a small local UIWidget through the WidgetTree adapter.
 */
#include <chrono>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/stats.h"

// The report reads widgets only through StatsWidgetTree, so a test tree of
// its own stands in for the real widget class here.
class UIWidget
{
public:
    std::string id;
    std::string source;
    // The default of 1 is why the tree's widgets report equal widget and use counts, such as
    // 60|60; the orphans are given 2.
    int32_t useCount = 1;
    std::vector<UIWidget*> children;
};

namespace {

// In microseconds, the unit of the sample times, so that a report can divide one by the other.
int64_t g_fakeNow = 0;
int64_t fakeNow() { return g_fakeNow; }

std::unique_ptr<StatsSample> sample(std::string name, uint64_t time, std::string description = {})
{
    return std::make_unique<StatsSample>(StatsSample{time, std::move(name), std::move(description)});
}

// 60 characters long: the pretty table cuts it to its first 45, while the machine format keeps it
// whole.
const std::string LongName = std::string(20, 'L') + "ongProfilingZoneNameThatGoesOnAndOnAndOn";

class StatsReports : public testing::Test
{
protected:
    // The samples add up to 1,000,000 µs, of which MainPoll has 3 × 200,000, and the clock then
    // stands at 2,000,000. The round totals make the expected percentages easy to work out.
    void SetUp() override
    {
        g_fakeNow = 0;
        stats.add(1, sample("MainPoll", 200'000, "first"));
        stats.add(1, sample("DispatcherPoll", 300'000, "disp"));
        stats.add(1, sample("MainPoll", 200'000, "second"));
        stats.add(1, sample(LongName, 100'000));
        stats.add(1, sample("MainPoll", 200'000, "third"));
        g_fakeNow = 2'000'000;
    }
    Stats stats{&fakeNow};
};

TEST_F(StatsReports, PrettyTable)
{
    // Time (%) is the share of the table's total and Cpu (%) the share of elapsed time: MainPoll's
    // 600 ms is 60% of 1000 ms and 30% of 2000 ms.
    EXPECT_EQ(stats.get(1, 5, true),
              "Function                                     Calls Time (ms)  Time (%)   Cpu (%)\n"
              "MainPoll                                         3       600        60        30\n"
              "DispatcherPoll                                   1       300        30        15\n"
              "LLLLLLLLLLLLLLLLLLLLongProfilingZoneNameThatG    1       100        10         5\n");
}

TEST_F(StatsReports, MachineTableKeepsWholeNames)
{
    // The header holds the type, the limit, the current time, the sum of the rows and the time
    // since the last clear, the times in microseconds.
    EXPECT_EQ(stats.get(1, 5, false), "Stats|1|5|2000000|1000000|2000000\n"
                                      "MainPoll|3|600000\n"
                                      "DispatcherPoll|1|300000\n" +
                                          LongName + "|1|100000\n");
}

TEST_F(StatsReports, LimitCountsFromZero)
{
    // Subtracts the header line. A limit of n allows n + 1 rows, so 2 already shows the three rows
    // of the fixture and -1 shows none.
    const auto rows = [&](int32_t limit) {
        const std::string text = stats.get(1, limit, false);
        return std::count(text.begin(), text.end(), '\n') - 1;
    };
    EXPECT_EQ(rows(0), 1);
    EXPECT_EQ(rows(1), 2);
    EXPECT_EQ(rows(2), 3);
    EXPECT_EQ(rows(-1), 0);
}

TEST_F(StatsReports, SlowSamplesNewestFirst)
{
    // The threshold is in milliseconds and the limit again counts from zero, so 1 gives two rows.
    // DispatcherPoll's 300 ms qualifies as well, but it is older than both and falls past the
    // limit.
    EXPECT_EQ(stats.getSlow(1, 1, 150, true), "Function                                 Time (ms)   Extra description\n"
                                              "MainPoll                                       200               third\n"
                                              "MainPoll                                       200              second\n");
    EXPECT_EQ(stats.getSlow(1, 10, 250, false), "Slow|1|10|250|2000000\n"
                                                "DispatcherPoll|300000|disp\n");
    EXPECT_EQ(stats.getSlow(1, 10, 500, false), "Slow|1|10|500|2000000\n") << "the header alone when nothing qualifies";
}

TEST_F(StatsReports, ClearRestartsTheCpuBase)
{
    // Clearing at 2,000,000 makes that the new base for elapsed time. At 3,000,000 the header
    // therefore shows 1,000,000 elapsed, and the 500 ms sample is 50% of it.
    stats.clear(1);
    EXPECT_EQ(stats.get(1, 5, true), "");
    EXPECT_NE(stats.getSlow(1, 5, 0, false).find("DispatcherPoll"), std::string::npos) << "clear keeps the slow list";
    stats.add(1, sample("Later", 500'000));
    g_fakeNow = 3'000'000;
    EXPECT_EQ(stats.get(1, 0, false), "Stats|1|0|3000000|500000|1000000\nLater|1|500000\n");
    EXPECT_NE(stats.get(1, 0, true).find("       500       100        50\n"), std::string::npos);
}

TEST(Stats, TypesAndBadTypes)
{
    Stats stats(&fakeNow);
    g_fakeNow = 10;
    // Valid types run from 0 to 6, so 7 and -1 lie just outside at either end. Calls with them
    // must do nothing or return empty text.
    EXPECT_EQ(stats.types(), 7);
    stats.add(7, sample("x", 5));
    stats.add(-1, sample("x", 5));
    EXPECT_EQ(stats.get(7, 1, true), "");
    EXPECT_EQ(stats.getSlow(-1, 1, 0, true), "");
    stats.clear(7);
    stats.clearSlow(-1);
    EXPECT_EQ(stats.get(0, 1, true), "") << "no rows";
}

TEST(Stats, SlowListThresholdAndCap)
{
    Stats stats(&fakeNow);
    // A sample must take longer than 1000 µs to enter the slow list: exactly 1000 stays out, 1001
    // gets in.
    stats.add(2, sample("exact", 1000));
    stats.add(2, sample("over", 1001));
    // Cuts off the header line, because it contains the fake time, which here is whatever an
    // earlier test left.
    EXPECT_EQ(stats.getSlow(2, 10, 0, false).substr(stats.getSlow(2, 10, 0, false).find('\n') + 1), "over|1001|\n");

    Stats capped(&fakeNow);
    // One sample more than the list holds: of 10,002 only 10,001 remain, so s0 is gone and s1 is
    // the oldest left. The limit of 20,000 is high enough not to cut anything itself.
    for (int i = 0; i < 10'002; ++i)
        capped.add(3, sample("s" + std::to_string(i), 2000));
    const std::string all = capped.getSlow(3, 20'000, 0, false);
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n') - 1, 10'001);
    EXPECT_EQ(all.find("s0|"), std::string::npos) << "the oldest is dropped";
    EXPECT_NE(all.find("\ns1|"), std::string::npos);
}

TEST(Stats, PausedSamplesAreDroppedAndSleepTimeResets)
{
    g_fakeNow = 1000;
    Stats stats(&fakeNow);
    stats.pause();
    stats.add(1, sample("dropped", 10));
    stats.resume();
    stats.add(1, sample("kept", 10));
    // The last field is 1000 although the clock already read 1000 when the object was built: until
    // the first clear, elapsed time counts from zero.
    EXPECT_EQ(stats.get(1, 5, false), "Stats|1|5|1000|10|1000\nkept|1|10\n");
    stats.resetSleepTime();
    EXPECT_EQ(stats.getSleepTime(), 0);
    stats.clearAll();
    EXPECT_EQ(stats.getSleepTime(), 0);
    EXPECT_EQ(stats.get(1, 5, false), "");
}

TEST(Stats, ScopeAddsItsElapsedTime)
{
    // g_stats is shared by the whole process, so samples from earlier tests have to go first.
    g_stats.clearAll();
    {
        // The sample is recorded when the scope is destroyed, so the block must close before the
        // report is read. Sleeping 2 ms puts it over the 1000 µs limit of the slow list.
        StatsScope scope(4, "g_game:onLogin", "login");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::string report = g_stats.get(4, 5, false);
    EXPECT_NE(report.find("\ng_game:onLogin|1|"), std::string::npos) << report;
    EXPECT_NE(g_stats.getSlow(4, 5, 1, false).find("\ng_game:onLogin|"), std::string::npos) << "over a millisecond: a slow sample";
}

// A scope keeps its texts until it ends: only literals and interned names
// can be given, never a temporary's text.
static_assert(std::is_constructible_v<StatsName, const char (&)[5]>);
static_assert(!std::is_constructible_v<StatsName, std::string>);
static_assert(!std::is_constructible_v<StatsName, std::string_view>);
// A bare pointer says nothing about how long its text lives, whereas a literal arrives as an array
// whose length is part of its type.
static_assert(!std::is_constructible_v<StatsName, const char*>);
static_assert(!std::is_constructible_v<StatsScope, int32_t, std::string>);

TEST(Stats, InternedNamesOutliveTheirText)
{
    g_stats.clearAll();
    StatsName first;
    {
        std::string text = "Opcode 17";
        first = StatsName::intern(text);
        // Overwrites the source buffer before it is destroyed, so a name that merely pointed into
        // it would no longer read Opcode 17.
        text.assign("Overwritten");
    }
    EXPECT_EQ(first.view(), "Opcode 17");
    // Compares addresses rather than characters: interning equal text twice must give the same
    // stored copy.
    EXPECT_EQ(StatsName::intern(std::string("Opcode ") + "17").view().data(), first.view().data()) << "one copy per text";
    {
        // An empty scope can end within the same microsecond and record 0, which is why another
        // sample is added below to give the table a total.
        StatsScope scope(6, StatsName::intern(std::string("Opcode ") + "18"), first);
    }
    g_stats.add(6, "pad", 1);  // a table whose total is 0 prints nothing
    EXPECT_NE(g_stats.get(6, 5, false).find("\nOpcode 18|1|"), std::string::npos);
}

// The sample clock agrees with the steady clock, within its measured rate.
TEST(Stats, SampleClockReadsMicroseconds)
{
    EXPECT_EQ(StatsClock::microsBetween(StatsClock::now(), StatsClock::now() - 1000000), 0u) << "an end before the start is no time";
    bool agreed = false;
    std::string seen;
    for (int attempt = 0; attempt < 5 && !agreed; ++attempt) {
        // The steady readings enclose the counted ones, so the steady span should be the longer of
        // the two apart from rate error.
        const int64_t steadyStart = StatsClock::steadyNanos();
        const int64_t start = StatsClock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int64_t end = StatsClock::now();
        // The counted time may exceed the steady one by 1% plus 2 µs and fall short by about 2%
        // plus 50 µs. With 5100 µs steady, a count of 5000 passes, since 5000 + 100 + 50 is at
        // least 5100.
        const auto steady = static_cast<uint64_t>((StatsClock::steadyNanos() - steadyStart) / 1000);
        const uint64_t counted = StatsClock::microsBetween(start, end);
        // The counted span lies inside the steady one; a preemption between
        // the readings widens the steady one, so a few tries are allowed.
        agreed = counted >= 5000 && counted <= steady + steady / 100 + 2 && counted + counted / 50 + 50 >= steady;
        seen += std::to_string(counted) + "/" + std::to_string(steady) + " ";
    }
    EXPECT_TRUE(agreed) << "counted/steady microseconds: " << seen;
}

// Short samples are counted per thread and folded in by the reports: the
// rows must read as if every sample had gone straight to them.
TEST(Stats, SamplesFromSeveralThreadsReadAsOneTable)
{
    g_fakeNow = 1000;
    Stats stats(&fakeNow);
    // Each of the three threads adds 100 samples by name and 10 through its row handle, 330 in
    // total. The threads are joined before returning, so their counts are complete when a report
    // follows.
    const auto addFromThreads = [&stats](const std::string& name, uint64_t time) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 100; ++i)
                    stats.add(1, name, time);
                Stats::LocalRow* row = stats.localRow(1, name);
                EXPECT_EQ(row, stats.localRow(1, name)) << "one handle per thread and name";
                EXPECT_EQ(Stats::nameOf(row), name);
                for (int i = 0; i < 10; ++i)
                    stats.add(row, time);
            });
        for (std::thread& thread : threads)
            thread.join();
    };

    addFromThreads("Poll", 2);
    // 330 calls of 2 µs make 660. The threads have ended by now, so their counts must outlive
    // them.
    EXPECT_EQ(stats.get(1, 5, false), "Stats|1|5|1000|660|1000\nPoll|330|660\n");

    // Counted but not yet folded when the clear comes: gone with the rows.
    addFromThreads("Poll", 2);
    stats.clear(1);
    g_fakeNow = 2000;
    EXPECT_EQ(stats.get(1, 5, false), "");
    addFromThreads("Poll", 1);
    // A full sample and the per-thread counts share one row under the same name: 330 + 1 calls,
    // 331 µs. Other comes first in the table because rows are ordered by time, not by calls.
    stats.add(1, sample("Poll", 1, "late description"));
    stats.add(1, "Other", 5000);
    EXPECT_EQ(stats.get(1, 5, false), "Stats|1|5|2000|5331|1000\nOther|1|5000\nPoll|331|331\n");
    EXPECT_EQ(stats.getSlow(1, 5, 0, false), "Slow|1|5|0|2000\nOther|5000|\n");

    stats.pause();
    addFromThreads("Poll", 1);
    stats.resume();
    stats.clearAll();
    EXPECT_EQ(stats.get(1, 5, false), "");
}

// A test widget tree: a root with 55 children, the first with 50 of its own,
// the second with 10, and three widgets nothing holds in the tree.
class WidgetTree : public StatsWidgetTree
{
public:
    // Builds 1 + 55 + 50 + 10 = 116 widgets in the tree plus 3 orphans, 119 in all. Two of the
    // orphans share a source, so that grouping by source can be seen.
    WidgetTree()
    {
        root.id = "root";
        root.source = "init.lua:1";
        for (int i = 0; i < 55; ++i)
            add(root, "c" + std::to_string(i), "list.lua:10");
        for (int i = 0; i < 50; ++i)
            add(*root.children[0], "g" + std::to_string(i), "row.lua:20");
        for (int i = 0; i < 10; ++i)
            add(*root.children[1], "h" + std::to_string(i), "row.lua:20");
        for (const char* source : {"orphan.lua:3", "orphan.lua:3", "other.lua:9"}) {
            orphans.push_back(std::make_unique<UIWidget>());
            orphans.back()->source = source;
            orphans.back()->useCount = 2;
        }
    }
    void registerWith(Stats& stats)
    {
        stats.setWidgetTree(this);
        stats.addWidget(&root);
        for (auto& widget : owned)
            stats.addWidget(widget.get());
        for (auto& widget : orphans)
            stats.addWidget(widget.get());
    }

    UIWidget* getRootWidget() const override { return const_cast<UIWidget*>(&root); }
    std::vector<UIWidget*> getChildren(UIWidget* widget) const override { return widget->children; }
    std::string getId(UIWidget* widget) const override { return widget->id; }
    std::string getSource(UIWidget* widget) const override { return widget->source; }
    int32_t getUseCount(UIWidget* widget) const override { return widget->useCount; }

private:
    void add(UIWidget& parent, std::string id, std::string source)
    {
        // Children are raw pointers to separately allocated widgets, so they stay valid when the
        // owning vector grows and moves its elements.
        owned.push_back(std::make_unique<UIWidget>());
        owned.back()->id = std::move(id);
        owned.back()->source = std::move(source);
        parent.children.push_back(owned.back().get());
    }

    UIWidget root;
    std::vector<std::unique_ptr<UIWidget>> owned;
    std::vector<std::unique_ptr<UIWidget>> orphans;
};

// Constructors raise census counts on every thread at once: the first
// thread's plain slot and everyone else's shared one add up to every raise.
TEST(CensusCount, RaisesFromManyThreadsAllCount)
{
    CensusCount count;
    constexpr int PerThread = 100000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&count] {
            for (int i = 0; i < PerThread; ++i)
                ++count;
        });
    // The creating thread counts while the other four are still running, so both kinds of slot are
    // raised at the same time.
    for (int i = 0; i < PerThread; ++i)
        ++count;
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(count.load(), 5 * PerThread);
    // Assignment has to replace what all threads have counted, not just one slot; otherwise the
    // next raise would not give 8.
    count = 7;
    ++count;
    EXPECT_EQ(count.load(), 8);
}

class WidgetsInfo : public testing::Test
{
protected:
    void SetUp() override
    {
        tree.registerWith(stats);
        // Adds one destroyed widget to the census: 119 live, 1 destroyed, 120 created. It is
        // unregistered before it goes out of scope, so no pointer to it remains.
        UIWidget gone;
        stats.addWidget(&gone);
        stats.removeWidget(&gone);
        stats.texturesCreated = 5;
        stats.texturesDestroyed = 2;
        stats.creaturesCreated = 3;
        stats.thingsCreated = 9;
        stats.thingsDestroyed = 4;
    }
    Stats stats{&fakeNow};
    WidgetTree tree;
};

TEST_F(WidgetsInfo, PrettyReport)
{
    // The three numbers in brackets are destroyed, created and unused. The row.lua:20 line joins
    // the 50 children of c0 with the 10 of c1, and c1 itself is missing from the tree because 10
    // children are too few. The two widgets of orphan.lua:3 have a use count of 2 each, hence 4.
    EXPECT_EQ(stats.getWidgetsInfo(2, true), "Widgets: 119 (1/120/3)\n"
                                             "Textures: 3 (2/5)\n"
                                             "Creatures: 3 (0/3)\n"
                                             "Things: 5 (4/9)\n"
                                             "Active widgets (Widget|Childerns)\n"
                                             "root|55\n"
                                             "-c0|50\n"
                                             "\n\nAll Widgets (Source|Widgets|UseCount)\n\n"
                                             "row.lua:20|60|60\n"
                                             "list.lua:10|55|55\n"
                                             "\n\nUnused Widgets (Source|Widgets|UseCount)\n\n"
                                             "orphan.lua:3|2|4\n"
                                             "other.lua:9|1|2\n");
}

TEST_F(WidgetsInfo, MachineReportWithLimitZero)
{
    // With limit 0 the source lists still show one row each, but the tree shows nothing, not even
    // the root.
    EXPECT_EQ(stats.getWidgetsInfo(0, false), "119|1|120|3\n"
                                              "3|2|5\n"
                                              "3|0|3\n"
                                              "5|4|9\n"
                                              "Active widgets (Widget|Childerns)\n"
                                              "AllWidgets|Source|Widgets|UseCount\n"
                                              "row.lua:20|60|60\n"
                                              "UnusedWidgets|Source|Widgets|UseCount\n"
                                              "orphan.lua:3|2|4\n");
}

TEST(Stats, WidgetTreeNeedsFiftyChildrenAtTheRoot)
{
    Stats stats(&fakeNow);
    WidgetTree tree;
    tree.registerWith(stats);
    const std::string withTree = stats.getWidgetsInfo(1, false);
    // Here the limit bounds the depth of the tree: 1 shows the root alone, while 2 in the pretty
    // report also reaches c0.
    EXPECT_NE(withTree.find("Childerns)\nroot|55\nAllWidgets"), std::string::npos) << withTree;

    Stats noTree(&fakeNow);
    UIWidget lone;
    noTree.addWidget(&lone);
    // Without a widget tree, the registered widget counts as unused and its source and use count
    // cannot be read, so the row shows an empty source and 0 rather than the widget's own 1.
    EXPECT_EQ(noTree.getWidgetsInfo(5, false), "1|0|1|1\n0|0|0\n0|0|0\n0|0|0\n"
                                               "Active widgets (Widget|Childerns)\n"
                                               "AllWidgets|Source|Widgets|UseCount\n"
                                               "UnusedWidgets|Source|Widgets|UseCount\n"
                                               "|1|0\n");
}

} // namespace
