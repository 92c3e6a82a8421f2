#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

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
// any thread (under the mutex); the widget set belongs to the logic thread.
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
    struct Row
    {
        int32_t calls = 0;
        uint64_t time = 0;
        std::string description;
    };
    struct TypeEntry
    {
        absl::flat_hash_map<std::string, Row> rows;
        std::deque<std::unique_ptr<StatsSample>> slow;
        int64_t startTime = 0;
    };

    static bool validType(int32_t type) { return type >= 0 && type < Types; }

    MicrosSource m_micros;
    std::atomic<int64_t> m_sleepTime{0};
    std::array<TypeEntry, Types> m_types;
    std::set<UIWidget*> m_widgets;
    const StatsWidgetTree* m_widgetTree = nullptr;
    std::atomic<bool> m_paused{false};
    std::mutex m_mutex;
};

extern Stats g_stats;

// Times the enclosing scope and adds it to g_stats under its type when the
// scope ends, also when an exception passes through.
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
    std::unique_ptr<StatsSample> m_sample;
    int64_t m_start;
};
