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
    void add(LocalRow* row, uint64_t time);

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
    std::atomic<int32_t> widgetsCreated{0}, widgetsDestroyed{0};
    std::atomic<int32_t> texturesCreated{0}, texturesDestroyed{0};
    std::atomic<int32_t> thingsCreated{0}, thingsDestroyed{0};
    std::atomic<int32_t> creaturesCreated{0}, creaturesDestroyed{0};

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
    class LocalRow
    {
        friend class Stats;
        Shard* shard = nullptr;
        int32_t type = 0;
        std::string name;
        ShardRow counts;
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

extern Stats g_stats;

// Times the enclosing scope and adds it to g_stats under its type when the
// scope ends, also when an exception passes through. The name and the
// description are read when the scope ends: they must outlive it.
class StatsScope
{
public:
    StatsScope(int32_t type, std::string_view name, std::string_view description = {});
    ~StatsScope();

    StatsScope(const StatsScope&) = delete;
    StatsScope& operator=(const StatsScope&) = delete;

    // Steady-clock nanoseconds, the scope's time base.
    static int64_t nowNanos();

private:
    int32_t m_type;
    std::string_view m_name;
    std::string_view m_description;
    int64_t m_start;
};
