#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "framework/stdext/spin_lock.h"

class UIWidget;

// One timing sample: what was timed and how long it took.
struct StatsSample
{
    uint64_t time = 0; // microseconds
    std::string name;
    std::string description;
};

// How the widget report reads the live widget tree. The UI manager installs
// the real one; without it the report sees no tree and every widget counts
// as unused.
class StatsWidgetTree
{
public:
    virtual ~StatsWidgetTree() = default;
    virtual UIWidget* getRootWidget() const = 0;
    virtual std::vector<UIWidget*> getChildren(UIWidget* widget) const = 0;
    virtual std::string getId(UIWidget* widget) const = 0;
    // Where in Lua the widget was created ("file:line").
    virtual std::string getSource(UIWidget* widget) const = 0;
    virtual int32_t getUseCount(UIWidget* widget) const = 0;
};

// A census count that constructors and destructors raise on any thread.
// The first thread to raise it owns a slot it raises with a plain load and
// store; the others add to a shared slot. A locked add for every object made
// cost a tenth of reading a map message, whose things the logic thread makes
// and drops. A reading sums both slots.
class CensusCount
{
public:
    CensusCount& operator++() noexcept
    {
        if (m_owner.load(std::memory_order_relaxed) == threadToken()) [[likely]]
            m_owned.store(m_owned.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        else
            raiseOnOtherThread();
        return *this;
    }
    int32_t load() const noexcept { return static_cast<int32_t>(m_owned.load(std::memory_order_relaxed) + m_shared.load(std::memory_order_relaxed)); }
    operator int32_t() const noexcept { return load(); }
    // Sets the count, for a report made up by hand; not while others raise it.
    CensusCount& operator=(int32_t value) noexcept
    {
        m_owned.store(0, std::memory_order_relaxed);
        m_shared.store(value, std::memory_order_relaxed);
        return *this;
    }

private:
    // Never 0 and never reused, so an ended owner's slot is taken by no one.
    static uint64_t threadToken() noexcept
    {
        thread_local uint64_t token = 0;
        if (token == 0) [[unlikely]]
            token = nextThreadToken();
        return token;
    }
    static uint64_t nextThreadToken() noexcept;
    void raiseOnOtherThread() noexcept;

    std::atomic<uint64_t> m_owner{0};
    std::atomic<int64_t> m_owned{0};
    std::atomic<int64_t> m_shared{0};
};

// The engine's profiler and object census. Timing tables may be filled from
// any thread; the widget set belongs to the logic thread.
//
// A sample of no more than SlowSampleTime without a description is counted
// in a table of the adding thread's own, under a lock only the reports and
// clears contend for; the reports fold those tables into the rows first, so
// what they print is the same as if every sample had gone to the rows.
class Stats
{
public:
    static constexpr int32_t Types = 7;
    static constexpr uint64_t SlowSampleTime = 1000; // microseconds
    static constexpr size_t MaxSlowSamples = 10000;

    using MicrosSource = int64_t (*)();

    // The time source is what the reports call "now"; tests pass their own.
    explicit Stats(MicrosSource micros = nullptr);
    ~Stats();

    void add(int32_t type, std::unique_ptr<StatsSample> sample);
    // The same without a sample to hand over; one is made only when it is
    // kept in the slow list.
    void add(int32_t type, std::string_view name, uint64_t time, std::string_view description = {});

    // The calling thread's counter of one name: for callers that time the
    // same names very often and keep the handle, so that a sample costs no
    // name lookup. A handle stays valid as long as this Stats and is only
    // used on the thread that asked for it.
    class LocalRow;
    LocalRow* localRow(int32_t type, std::string_view name);
    static std::string_view nameOf(const LocalRow* row);
    void add(LocalRow* row, uint64_t time)
    {
        if (!row || m_paused.load(std::memory_order_relaxed))
            return;
        if (time > SlowSampleTime) {
            addSlow(row, time);
            return;
        }
        countLocal(row, time);
    }

    int32_t types() const { return Types; }
    std::string get(int32_t type, int32_t limit, bool pretty);
    std::string getSlow(int32_t type, int32_t limit, uint32_t minimumMs, bool pretty);
    void clear(int32_t type);
    void clearAll();
    void clearSlow(int32_t type);

    void pause() { m_paused.exchange(true); }
    void resume() { m_paused.exchange(false); }

    int64_t getSleepTime() const { return m_sleepTime.load(); }
    void resetSleepTime() { m_sleepTime.store(0); }

    std::string getWidgetsInfo(int32_t limit, bool pretty);
    void addWidget(UIWidget* widget);
    void removeWidget(UIWidget* widget);
    void setWidgetTree(const StatsWidgetTree* tree) { m_widgetTree = tree; }

    // Object census, changed by the constructors and destructors of those
    // objects on whatever thread runs them.
    CensusCount widgetsCreated, widgetsDestroyed;
    CensusCount texturesCreated, texturesDestroyed;
    CensusCount thingsCreated, thingsDestroyed;
    CensusCount creaturesCreated, creaturesDestroyed;

private:
    // Rows are found by the name's text without building a string.
    struct NameHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
    };
    template<typename V>
    using NameMap = absl::flat_hash_map<std::string, V, NameHash, std::equal_to<>>;

    struct Row
    {
        int32_t calls = 0;
        uint64_t time = 0;
        std::string description;
    };
    struct TypeEntry
    {
        NameMap<Row> rows;
        std::deque<std::unique_ptr<StatsSample>> slow;
        int64_t startTime = 0;
    };
    // Counts not yet folded into the rows; entries stay at zero after a
    // fold so that the next sample of the name needs no allocation.
    struct ShardRow
    {
        int32_t calls = 0;
        uint64_t time = 0;
    };
    struct Shard;

public:
    // Only the thread that asked for the row writes its counts, so a sample
    // takes no lock. The reports read them under m_mutex and keep what they
    // have folded in already apart: a report taken while a sample is being
    // counted may see its call before its time, and the next report has both.
    class LocalRow
    {
        friend class Stats;
        int32_t type = 0;
        std::string name;
        std::atomic<uint32_t> calls{0};
        std::atomic<uint64_t> time{0};
        uint32_t foldedCalls = 0;
        uint64_t foldedTime = 0;
    };

private:
    struct Shard
    {
        SpinLock lock;
        std::array<NameMap<ShardRow>, Types> rows;
        // Rows handed out as handles: never erased, never moved.
        std::deque<LocalRow> handed;
        std::array<NameMap<LocalRow*>, Types> handedByName;
    };

    static bool validType(int32_t type) { return type >= 0 && type < Types; }

    Shard& localShard();
    // The callers hold m_mutex.
    void addLocked(int32_t type, std::string_view name, uint64_t time, std::string_view description, std::unique_ptr<StatsSample>& sample);
    void foldShards(int32_t type);
    void addSlow(LocalRow* row, uint64_t time);
    static void countLocal(LocalRow* row, uint64_t time);
    void dropShards(int32_t type);

    const uint64_t m_id;
    MicrosSource m_micros;
    std::atomic<int64_t> m_sleepTime{0};
    std::array<TypeEntry, Types> m_types;
    std::set<UIWidget*> m_widgets;
    const StatsWidgetTree* m_widgetTree = nullptr;
    std::atomic<bool> m_paused{false};
    std::mutex m_mutex;
    absl::flat_hash_map<std::thread::id, std::unique_ptr<Shard>> m_shards;
};

inline void Stats::countLocal(LocalRow* row, uint64_t time)
{
    row->calls.store(row->calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    row->time.store(row->time.load(std::memory_order_relaxed) + time, std::memory_order_relaxed);
}

// Never destroyed: widgets and textures that other statics release at
// process exit still report to it.
extern Stats& g_stats;

// The clock of timing samples. A reading is cheap: the processor's
// time-stamp counter where it ticks at a constant rate, measured once
// against the steady clock; the steady clock in nanoseconds elsewhere.
// Readings only make sense as differences, converted when a sample is
// recorded.
class StatsClock
{
public:
    static int64_t now()
    {
#if defined(__x86_64__) || defined(__i386__)
        if (countsCycles())
            return static_cast<int64_t>(__builtin_ia32_rdtsc());
#endif
        return steadyNanos();
    }

    // Whole microseconds from start to end, truncated; 0 when end is not
    // after start (a reading taken on another processor may be behind).
    static uint64_t microsBetween(int64_t start, int64_t end)
    {
        if (end <= start)
            return 0;
        const auto ticks = static_cast<uint64_t>(end - start);
        if (!countsCycles())
            return ticks / 1000;
        return static_cast<uint64_t>((static_cast<unsigned __int128>(ticks) * microsPerTick()) >> 32);
    }

    static int64_t steadyNanos();

private:
    static bool countsCycles()
    {
        static const bool counter = detectCounter();
        return counter;
    }
    // Microseconds per tick of the counter, in 32.32 fixed point.
    static uint64_t microsPerTick()
    {
        static const uint64_t rate = measureCounterRate();
        return rate;
    }
    static bool detectCounter();
    static uint64_t measureCounterRate();
};

// The text of a timing sample's name or description as a scope keeps it
// until the scope ends: a string literal, or a name interned for the life
// of the process. A temporary's text cannot become one.
class StatsName
{
public:
    constexpr StatsName() = default;
    template<size_t N>
    consteval StatsName(const char (&literal)[N]) : m_text(literal, std::char_traits<char>::length(literal))
    {}

    // The same text always gives the same name; it is copied once and kept
    // until the process ends.
    static StatsName intern(std::string_view text);

    constexpr std::string_view view() const { return m_text; }

private:
    constexpr explicit StatsName(std::string_view text) : m_text(text) {}

    std::string_view m_text;
};

// Times the enclosing scope and adds it to g_stats under its type when the
// scope ends, also when an exception passes through.
class StatsScope
{
public:
    StatsScope(int32_t type, StatsName name, StatsName description = {}) : m_type(type), m_name(name), m_description(description), m_start(StatsClock::now())
    {}
    ~StatsScope();

    StatsScope(const StatsScope&) = delete;
    StatsScope& operator=(const StatsScope&) = delete;

    // Steady-clock nanoseconds, for callers that time by hand.
    static int64_t nowNanos() { return StatsClock::steadyNanos(); }

private:
    int32_t m_type;
    StatsName m_name;
    StatsName m_description;
    int64_t m_start;
};
