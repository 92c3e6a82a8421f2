/*
 * Collects timing samples by type and name, keeps a census of engine objects and turns both into
 * text reports, for people to read or for a program to split at the bars. A short sample without a
 * description lands in the calling thread's shard; a slow or described one goes straight into the
 * shared rows under m_mutex. Reports and clears take m_mutex first and then each shard's lock, and
 * that order must hold everywhere. StatsClock supplies the readings, which StatsScope turns into
 * microseconds when a scope ends. The widget report takes no lock and compares the registered
 * widgets with those the tree can reach.
 */
#include "framework/core/stats.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <absl/container/node_hash_set.h>
#include <fmt/format.h>

#include "framework/stdext/time.h"

namespace {

// g_stats is never destroyed, since widgets and textures that other statics
// release at process exit still report to it; and it is built before the
// other statics, which may count objects as they start.
struct StatsStorage
{
    // Built in place inside the byte array. As this struct has no destructor that ends the Stats,
    // nothing tears it down at exit.
    StatsStorage() { std::construct_at(reinterpret_cast<Stats*>(bytes)); }
    alignas(Stats) unsigned char bytes[sizeof(Stats)];
};
__attribute__((init_priority(101))) StatsStorage g_statsStorage;

} // namespace

// The launder yields a pointer to the object constructed in the bytes, which a plain cast of the
// array's address does not guarantee.
Stats& g_stats = *std::launder(reinterpret_cast<Stats*>(g_statsStorage.bytes));

namespace {

// Names are cut to 45 bytes and the call count is right-aligned to end at column 50, so at least 5
// columns remain for it. A 12-byte name gives the count a width of 38. The header matches: 8
// letters of "Function" plus a field of 42.
constexpr size_t PrettyNameWidth = 45;
constexpr size_t PrettyColumn = 50;
// Both thresholds are compared with "greater than": a widget needs 50 children to appear in the
// tree part, and a source needs 21 widgets to appear in the table of all widgets.
constexpr int32_t TreeChildThreshold = 49;
constexpr int32_t AllWidgetsThreshold = 20;

std::string_view prettyName(std::string_view name) { return name.substr(0, PrettyNameWidth); }

// Rows printed for a limit: the counter runs from 0 to limit inclusive.
size_t rowsForLimit(int32_t limit) { return limit < 0 ? 0 : static_cast<size_t>(limit) + 1; }

struct SourceRow
{
    int32_t widgets = 0;
    int64_t useCount = 0;
};

// Keeps the sources with more than minWidgets widgets, largest first. The views in rows point at
// the table's keys, so the table must not change while they are in use.
void appendSourceTable(std::string& out, const absl::flat_hash_map<std::string, SourceRow>& table, int32_t limit, int32_t minWidgets)
{
    std::vector<std::pair<std::string_view, SourceRow>> rows;
    for (const auto& [source, row] : table) {
        if (row.widgets > minWidgets)
            rows.emplace_back(source, row);
    }
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        // Hash map order is arbitrary, so equal counts are ordered by source to keep the output
        // stable.
        return a.second.widgets != b.second.widgets ? a.second.widgets > b.second.widgets : a.first < b.first;
    });
    // At least one row is printed even for a limit of 0 or less; a limit of 10 gives 10 rows here,
    // where rowsForLimit would give 11.
    const size_t count = std::min(rows.size(), static_cast<size_t>(std::max(limit, 1)));
    for (size_t i = 0; i < count; ++i)
        out += fmt::format("{}|{}|{}\n", rows[i].first, rows[i].second.widgets, rows[i].second.useCount);
}

} // namespace

namespace {
// Starts at 1 because 0 is what localShard's cached id holds before a thread has any shard. The
// constant initial value makes it ready before g_statsStorage is constructed.
std::atomic<uint64_t> g_nextStatsId{1};
} // namespace

// A null time source means the real clock. Each type's start time stays 0 until its first clear,
// so until then elapsed time is counted from the source's own zero.
Stats::Stats(MicrosSource micros) : m_id(g_nextStatsId.fetch_add(1)), m_micros(micros ? micros : &stdext::micros)
{
    // Chooses the clock now, so that the counter's rate is measured over
    // the program's start-up rather than waited for at the first sample.
    StatsClock::now();
}

Stats::~Stats() = default;

// Finds the calling thread's shard, usually from a one-entry thread-local cache. A miss locks
// m_mutex, so it must not be called with m_mutex or a shard's lock held. A thread that alternates
// between two instances misses each time.
Stats::Shard& Stats::localShard()
{
    // Keyed by the instance's id, never reused, so a cached shard of a
    // destroyed instance is never taken for one of a new instance.
    thread_local uint64_t cachedId = 0;
    thread_local Shard* cached = nullptr;
    if (cachedId == m_id)
        return *cached;
    std::lock_guard lock(m_mutex);
    // The map holds pointers, so a rehash moves those and not the shards, and the cached address
    // stays good. The shard of an ended thread remains with its counts, and a later thread given
    // the same id carries on with it.
    std::unique_ptr<Shard>& shard = m_shards[std::this_thread::get_id()];
    if (!shard)
        shard = std::make_unique<Shard>();
    cachedId = m_id;
    cached = shard.get();
    return *cached;
}

void Stats::add(int32_t type, std::unique_ptr<StatsSample> sample)
{
    if (!validType(type) || !sample || m_paused.load())
        return;
    // Nothing of a short, undescribed sample has to be kept beyond its numbers, so it takes the
    // cheaper path and the object is dropped.
    if (sample->time <= SlowSampleTime && sample->description.empty()) {
        add(type, sample->name, sample->time);
        return;
    }
    std::lock_guard lock(m_mutex);
    // The name and description are passed as views into the sample itself. That works because
    // addLocked moves the sample into the slow list as its last step.
    addLocked(type, sample->name, sample->time, sample->description, sample);
}

void Stats::add(int32_t type, std::string_view name, uint64_t time, std::string_view description)
{
    if (!validType(type) || m_paused.load(std::memory_order_relaxed))
        return;

    // A sample of exactly 1000 microseconds still counts as short; 1001 goes to the slow list.
    if (time <= SlowSampleTime && description.empty()) {
        // The shard is fetched before its lock is taken, since localShard may lock m_mutex.
        // Folding locks m_mutex and then the shard, so the reverse order here could deadlock.
        Shard& shard = localShard();
        std::lock_guard lock(shard.lock);
        auto& rows = shard.rows[type];
        // The lookup works on the view; a string is built only for the first sample of a name in
        // this shard.
        auto it = rows.find(name);
        if (it == rows.end())
            it = rows.emplace(std::string(name), ShardRow{}).first;
        it->second.calls += 1;
        it->second.time += time;
        return;
    }

    // Left empty, so that addLocked builds a sample only if the time is slow.
    std::unique_ptr<StatsSample> sample;
    std::lock_guard lock(m_mutex);
    addLocked(type, name, time, description, sample);
}

// Returns the same handle for the same type and name on one thread, and null for an invalid type,
// which the add taking a handle ignores. The shard's lock is needed because a report may be
// walking the handed rows at the same time.
Stats::LocalRow* Stats::localRow(int32_t type, std::string_view name)
{
    if (!validType(type))
        return nullptr;
    Shard& shard = localShard();
    std::lock_guard lock(shard.lock);
    auto& index = shard.handedByName[type];
    if (const auto it = index.find(name); it != index.end())
        return it->second;
    // Growing a deque at its end leaves its elements where they are, so handles given out earlier
    // stay valid.
    LocalRow* row = &shard.handed.emplace_back();
    row->type = type;
    row->name = name;
    index.emplace(row->name, row);
    return row;
}

std::string_view Stats::nameOf(const LocalRow* row) { return row->name; }

// Books the slow sample directly in the rows and leaves the handle's own counters alone; raising
// them too would make the next fold count it twice.
void Stats::addSlow(LocalRow* row, uint64_t time)
{
    std::unique_ptr<StatsSample> sample;
    std::lock_guard lock(m_mutex);
    addLocked(row->type, row->name, time, {}, sample);
}

// Counts the sample in its row and, if slow, stores it. When sample is empty one is made from the
// other arguments; when it is given, it is moved from only if the time is slow.
void Stats::addLocked(int32_t type, std::string_view name, uint64_t time, std::string_view description, std::unique_ptr<StatsSample>& sample)
{
    TypeEntry& entry = m_types[type];
    // A row takes the description of its first sample: what the shards
    // counted before this one comes first.
    if (!description.empty() && !entry.rows.contains(name))
        foldShards(type);
    // Searched only after the possible fold, which can insert this name and move the map's
    // entries.
    auto it = entry.rows.find(name);
    if (it == entry.rows.end())
        it = entry.rows.emplace(std::string(name), Row{0, 0, std::string(description)}).first;
    Row& row = it->second;
    row.calls += 1;
    row.time += time;

    if (time <= SlowSampleTime)
        return;
    if (!sample)
        sample = std::make_unique<StatsSample>(StatsSample{time, std::string(name), std::string(description)});
    // Tested before the push, so the list levels off at 10001 samples, with the oldest going
    // first.
    if (entry.slow.size() > MaxSlowSamples)
        entry.slow.pop_front();
    entry.slow.push_back(std::move(sample));
}

// Moves what the threads have counted for one type since the last fold into the shared rows. A
// name counted on several threads, or both by name and by handle, adds up in one row.
void Stats::foldShards(int32_t type)
{
    TypeEntry& entry = m_types[type];
    for (auto& [thread, shard] : m_shards) {
        std::lock_guard lock(shard->lock);
        const auto fold = [&](std::string_view name, ShardRow& counts) {
            // Zero entries stay in the shards after a fold or a clear; without this test they
            // would bring cleared names back as empty rows.
            if (counts.calls == 0 && counts.time == 0)
                return;
            auto it = entry.rows.find(name);
            if (it == entry.rows.end())
                it = entry.rows.emplace(std::string(name), Row{}).first;
            it->second.calls += counts.calls;
            it->second.time += counts.time;
            counts = ShardRow{};
        };
        for (auto& [name, counts] : shard->rows[type])
            fold(name, counts);
        for (LocalRow& handed : shard->handed) {
            if (handed.type != type)
                continue;
            // The handle's counters are only read here. Their owner raises them with a separate
            // load and store, so a reset from this thread could be overwritten and the old total
            // counted again.
            const uint32_t calls = handed.calls.load(std::memory_order_relaxed);
            const uint64_t time = handed.time.load(std::memory_order_relaxed);
            // Only the growth since the last fold is added: 120 calls with 100 already folded
            // gives 20. The unsigned subtraction stays right when the 32-bit call counter wraps.
            ShardRow counts{static_cast<int32_t>(calls - handed.foldedCalls), time - handed.foldedTime};
            handed.foldedCalls = calls;
            handed.foldedTime = time;
            fold(handed.name, counts);
        }
    }
}

// Discards the unfolded counts of one type; the caller holds m_mutex. Handles cannot be zeroed
// from here, so their current totals are marked as already folded.
void Stats::dropShards(int32_t type)
{
    for (auto& [thread, shard] : m_shards) {
        std::lock_guard lock(shard->lock);
        for (auto& [name, counts] : shard->rows[type])
            counts = ShardRow{};
        for (LocalRow& handed : shard->handed) {
            if (handed.type == type) {
                handed.foldedCalls = handed.calls.load(std::memory_order_relaxed);
                handed.foldedTime = handed.time.load(std::memory_order_relaxed);
            }
        }
    }
}

// Folds the shards, then lists the rows by total time, longest first. The row pointers and name
// views hold because m_mutex is kept to the end and nothing is inserted after the fold.
std::string Stats::get(int32_t type, int32_t limit, bool pretty)
{
    if (!validType(type))
        return {};

    std::lock_guard lock(m_mutex);
    foldShards(type);
    const TypeEntry& entry = m_types[type];
    const int64_t elapsed = m_micros() - entry.startTime;

    std::vector<std::pair<std::string_view, const Row*>> rows;
    rows.reserve(entry.rows.size());
    uint64_t total = 0;
    for (const auto& [name, row] : entry.rows) {
        rows.emplace_back(name, &row);
        total += row.time;
    }
    // Besides an empty table this catches both divisors of the percentages; elapsed can be 0 when
    // the report directly follows a clear.
    if (rows.empty() || total == 0 || elapsed <= 0)
        return {};
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.second->time != b.second->time ? a.second->time > b.second->time : a.first < b.first;
    });

    const uint64_t elapsedMicros = static_cast<uint64_t>(elapsed);
    std::string out;
    if (pretty)
        out = fmt::format("{}{:>42}{:>10}{:>10}{:>10}\n", "Function", "Calls", "Time (ms)", "Time (%)", "Cpu (%)");
    else
        out = fmt::format("Stats|{}|{}|{}|{}|{}\n", type, limit, m_micros(), total, elapsed);

    const size_t count = std::min(rows.size(), rowsForLimit(limit));
    for (size_t i = 0; i < count; ++i) {
        const auto& [name, row] = rows[i];
        if (pretty) {
            const std::string_view cut = prettyName(name);
            // Integer division truncates. A row of 2500 microseconds, with a total of 10000 and
            // 50000 elapsed, prints 2 ms, 25 % of the time and 5 % Cpu. Nested or parallel scopes
            // can push the last figure above 100.
            out += fmt::format("{}{:>{}}{:>10}{:>10}{:>10}\n", cut, row->calls, PrettyColumn - cut.size(), row->time / 1000, row->time * 100 / total,
                               row->time * 100 / elapsedMicros);
        } else {
            out += fmt::format("{}|{}|{}\n", name, row->calls, row->time);
        }
    }
    return out;
}

// Lists kept slow samples from the newest back. No fold is needed, as slow samples never pass
// through the shards. A valid type gets its header even when no sample matches.
std::string Stats::getSlow(int32_t type, int32_t limit, uint32_t minimumMs, bool pretty)
{
    if (!validType(type))
        return {};

    std::lock_guard lock(m_mutex);
    const TypeEntry& entry = m_types[type];
    std::string out;
    if (pretty)
        out = fmt::format("{}{:>42}{:>20}\n", "Function", "Time (ms)", "Extra description");
    else
        out = fmt::format("Slow|{}|{}|{}|{}\n", type, limit, minimumMs, m_micros());

    const uint64_t minimum = static_cast<uint64_t>(minimumMs) * 1000;
    const size_t maxRows = rowsForLimit(limit);
    size_t printed = 0;
    for (auto it = entry.slow.rbegin(); it != entry.slow.rend() && printed < maxRows; ++it) {
        const StatsSample& sample = **it;
        // Samples under the minimum do not use up the limit. A minimum of 5 ms compares against
        // 5000 microseconds.
        if (sample.time < minimum)
            continue;
        if (pretty) {
            const std::string_view cut = prettyName(sample.name);
            out += fmt::format("{}{:>{}}{:>20}\n", cut, sample.time / 1000, PrettyColumn - cut.size(), sample.description);
        } else {
            out += fmt::format("{}|{}|{}\n", sample.name, sample.time, sample.description);
        }
        ++printed;
    }
    return out;
}

void Stats::clear(int32_t type)
{
    if (!validType(type))
        return;
    std::lock_guard lock(m_mutex);
    // Restarting the time base together with the rows keeps the Cpu share relative to the period
    // since the clear.
    m_types[type].startTime = m_micros();
    m_types[type].rows.clear();
    // Without this the counts made before the clear would return with the next fold. The slow list
    // is left for clearSlow.
    dropShards(type);
}

void Stats::clearSlow(int32_t type)
{
    if (!validType(type))
        return;
    std::lock_guard lock(m_mutex);
    m_types[type].slow.clear();
}

void Stats::clearAll()
{
    // One lock covers all types, so no report can see some of them cleared and others not.
    std::lock_guard lock(m_mutex);
    for (TypeEntry& entry : m_types) {
        entry.rows.clear();
        entry.slow.clear();
    }
    for (int32_t type = 0; type < Types; ++type)
        dropShards(type);
    m_sleepTime.store(0);
}

uint64_t CensusCount::nextThreadToken() noexcept
{
    // The first token is 1; 0 is reserved for a thread without a token and a count without an
    // owner.
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Also reached by the first thread to raise the count, which claims the owner slot here by
// swapping 0 for its token. From then on it alone raises m_owned, so load and store suffice;
// threads that lose the swap use the atomic add.
void CensusCount::raiseOnOtherThread() noexcept
{
    uint64_t owner = 0;
    if (m_owner.compare_exchange_strong(owner, threadToken(), std::memory_order_relaxed))
        m_owned.store(m_owned.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    else
        m_shared.fetch_add(1, std::memory_order_relaxed);
}

// Takes no lock, so it belongs on the logic thread, as does the report that walks the set. The
// pointer must be removed before the widget dies, because the report hands it to the tree.
void Stats::addWidget(UIWidget* widget)
{
    ++widgetsCreated;
    m_widgets.insert(widget);
}

void Stats::removeWidget(UIWidget* widget)
{
    ++widgetsDestroyed;
    m_widgets.erase(widget);
}

// Works in three steps: walk the tree from the root, sort the registered widgets into reached and
// unused, then print the census, the tree and the source tables.
std::string Stats::getWidgetsInfo(int32_t limit, bool pretty)
{
    // One walk marks what it reaches (a set keeps the mark out of the
    // widgets) and notes each widget's children, with its own stack: a tree
    // a script built deep cannot exhaust the call stack.
    struct Reached
    {
        int32_t childCount = 0;
        // The children first reached through this widget.
        std::vector<UIWidget*> children;
    };
    absl::flat_hash_map<UIWidget*, Reached> reached;
    const StatsWidgetTree* tree = m_widgetTree;
    UIWidget* root = tree ? tree->getRootWidget() : nullptr;
    if (root) {
        std::vector<UIWidget*> stack{root};
        // The root is marked before the walk, so a child list that names it again does not restart
        // the walk.
        reached[root];
        while (!stack.empty()) {
            UIWidget* widget = stack.back();
            stack.pop_back();
            const std::vector<UIWidget*> children = tree->getChildren(widget);
            std::vector<UIWidget*> walked;
            // Widgets are marked when found rather than when popped, so one listed under two
            // parents is stacked once and a cycle ends.
            for (UIWidget* child : children)
                if (child && reached.try_emplace(child).second)
                    walked.push_back(child);
            // Looked up only after the children were inserted, since each insertion may rehash the
            // map and leave an earlier reference dangling.
            Reached& entry = reached[widget];
            // Counts the whole child list, including null entries and widgets already reached
            // elsewhere, so it can exceed the size of entry.children.
            entry.childCount = static_cast<int32_t>(children.size());
            // Pushed in reverse so that the first child is popped first.
            stack.insert(stack.end(), walked.rbegin(), walked.rend());
            entry.children = std::move(walked);
        }
    }

    absl::flat_hash_map<std::string, SourceRow> all, unusedTable;
    int32_t unused = 0;
    for (UIWidget* widget : m_widgets) {
        const std::string source = tree ? tree->getSource(widget) : std::string();
        const int32_t useCount = tree ? tree->getUseCount(widget) : 0;
        if (!reached.contains(widget)) {
            ++unused;
            SourceRow& row = unusedTable[source];
            row.widgets += 1;
            row.useCount += useCount;
        }
        // Unused widgets are counted here as well, so the table of all widgets includes them.
        SourceRow& row = all[source];
        row.widgets += 1;
        row.useCount += useCount;
    }

    // With 120 created and 100 destroyed this prints "Textures: 20 (100/120)" in pretty form and
    // "20|100|120" otherwise, where the label is dropped and the order of lines identifies the
    // count.
    const auto census = [pretty](std::string_view label, int32_t created, int32_t destroyed) {
        if (pretty)
            return fmt::format("{}: {} ({}/{})\n", label, created - destroyed, destroyed, created);
        return fmt::format("{}|{}|{}\n", created - destroyed, destroyed, created);
    };
    std::string out;
    // Read once, so that the difference and the two figures on the line agree even while another
    // thread raises the counts.
    const int32_t created = widgetsCreated, destroyed = widgetsDestroyed;
    if (pretty)
        out += fmt::format("Widgets: {} ({}/{}/{})\n", created - destroyed, destroyed, created, unused);
    else
        out += fmt::format("{}|{}|{}|{}\n", created - destroyed, destroyed, created, unused);
    out += census("Textures", texturesCreated, texturesDestroyed);
    out += census("Creatures", creaturesCreated, creaturesDestroyed);
    out += census("Things", thingsCreated, thingsDestroyed);

    out += "Active widgets (Widget|Childerns)\n";
    if (limit > 0 && root && reached.at(root).childCount > TreeChildThreshold) {
        // Depth first, each widget before its children, as far as widgets
        // with many children lead.
        std::vector<std::pair<UIWidget*, int32_t>> stack{{root, 0}};
        while (!stack.empty()) {
            // Copied, not referenced, because the entry is popped on the next line.
            const auto [widget, depth] = stack.back();
            stack.pop_back();
            const Reached& entry = reached.at(widget);
            out += fmt::format("{}{}|{}\n", std::string(depth, '-'), tree->getId(widget), entry.childCount);
            // A child with 49 children or fewer is left out with everything below it. The limit
            // bounds the depth: a limit of 2 prints the root and its direct children.
            for (auto it = entry.children.rbegin(); it != entry.children.rend(); ++it)
                if (depth + 1 < limit && reached.at(*it).childCount > TreeChildThreshold)
                    stack.emplace_back(*it, depth + 1);
        }
    }

    out += pretty ? "\n\nAll Widgets (Source|Widgets|UseCount)\n\n" : "AllWidgets|Source|Widgets|UseCount\n";
    appendSourceTable(out, all, limit, AllWidgetsThreshold);
    out += pretty ? "\n\nUnused Widgets (Source|Widgets|UseCount)\n\n" : "UnusedWidgets|Source|Widgets|UseCount\n";
    // A minimum of 0 lists sources with even a single unused widget.
    appendSourceTable(out, unusedTable, limit, 0);
    return out;
}

int64_t StatsClock::steadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
struct ClockPair
{
    int64_t ticks = 0;
    int64_t nanos = 0;
};

// A counter reading and a steady-clock reading as close together as the
// machine allows: the tightest of a few tries, so that a preemption in
// between does not skew the rate.
ClockPair readClockPair()
{
    ClockPair best;
    uint64_t bestSpread = UINT64_MAX;
    for (int i = 0; i < 5; ++i) {
        const uint64_t before = __builtin_ia32_rdtsc();
        const int64_t nanos = StatsClock::steadyNanos();
        const uint64_t after = __builtin_ia32_rdtsc();
        // If the second counter reading is behind the first, the unsigned difference becomes huge
        // and the try loses to any normal one.
        if (after - before < bestSpread) {
            bestSpread = after - before;
            // The midpoint is paired with the clock reading: 1000 before and 1200 after give 1100.
            // Halving the difference also avoids overflowing a sum.
            best = ClockPair{static_cast<int64_t>(before + (after - before) / 2), nanos};
        }
    }
    return best;
}

// Taken when the counter is chosen, at static start-up at the latest: the
// rate is measured from here to the first conversion.
ClockPair g_counterStart;
#endif

// The rate is measured over at least this much time.
constexpr int64_t CounterRateWindow = 2'000'000; // nanoseconds

} // namespace

bool StatsClock::detectCounter()
{
#if defined(__x86_64__) || defined(__i386__)
    // The counter must tick at one rate whatever the power state.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // The call returns 0 when the processor lacks this leaf, and the steady clock is then used.
    if (__get_cpuid(0x80000007, &eax, &ebx, &ecx, &edx) && (edx & (1u << 8))) {
        // Set before the counter is reported usable, because the rate needs a start. The variable
        // has constant initial values, so later static initialization does not overwrite a pair
        // stored during start-up.
        g_counterStart = readClockPair();
        return true;
    }
#endif
    return false;
}

// Yields microseconds per tick times 2^32. For 6,000,000 ticks in 2,000,000 ns that is 2^32 /
// 3000, truncated to 1431655.
uint64_t StatsClock::measureCounterRate()
{
#if defined(__x86_64__) || defined(__i386__)
    ClockPair end = readClockPair();
    // An early first conversion sleeps for the rest of the window: after 500,000 ns it waits
    // another 1,500,000. The readings are then taken again and the time rechecked.
    while (end.nanos - g_counterStart.nanos < CounterRateWindow) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(CounterRateWindow - (end.nanos - g_counterStart.nanos)));
        end = readClockPair();
    }
    // In 64 bits the shift by 32 would overflow once the span passes about 4.3 seconds.
    const auto nanos = static_cast<unsigned __int128>(end.nanos - g_counterStart.nanos);
    // At least 1, so the division below cannot be by zero.
    const auto ticks = static_cast<unsigned __int128>(std::max<int64_t>(end.ticks - g_counterStart.ticks, 1));
    return static_cast<uint64_t>((nanos << 32) / (ticks * 1000));
#else
    return 0;
#endif
}

StatsName StatsName::intern(std::string_view text)
{
    struct TextHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    static std::mutex mutex;
    // Nodes never move, so the views handed out stay valid.
    static absl::node_hash_set<std::string, TextHash, std::equal_to<>> names;
    // Guards both the lookup and the insertion, as scopes on different threads may intern at once.
    std::lock_guard lock(mutex);
    // Searching by view first builds a string only for new text. Entries are never erased, so the
    // set grows with each distinct text.
    auto it = names.find(text);
    if (it == names.end())
        it = names.emplace(text).first;
    return StatsName(*it);
}

// The end time is read before add is entered, so the cost of recording is not part of the sample.
// A scope with a non-empty description takes the shared lock however short it was.
StatsScope::~StatsScope() { g_stats.add(m_type, m_name.view(), StatsClock::microsBetween(m_start, StatsClock::now()), m_description.view()); }
