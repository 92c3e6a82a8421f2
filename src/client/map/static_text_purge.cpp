/*
 * Removes texts of mode MessageNone from cleaned squares, gathering many runs of squares into one
 * dispatcher task. queue adds to the open batch until its task has started, then begins a new one.
 * The task takes the runs under the batch's lock and filters the text vector after releasing it.
 */
#include "client/map/static_text_purge.h"

#include <algorithm>
#include <mutex>

#include "client/world/static_text.h"
#include "framework/core/event_dispatcher.h"

StaticTextPurge g_staticTextPurge;

struct StaticTextPurge::Runs
{
    struct Run
    {
        Position origin;
        int64_t height;
        int64_t first;
        int64_t last;

        // Squares are numbered column x height + row: with height 14, an offset of (2, 3) is 31.
        // Without the row check, row 14 of column 0 would pass for row 0 of column 1.
        bool holds(const Position& p) const
        {
            const int64_t column = static_cast<int64_t>(p.x) - origin.x;
            const int64_t row = static_cast<int64_t>(p.y) - origin.y;
            if (p.z != origin.z || row < 0 || row >= height)
                return false;
            const int64_t index = column * height + row;
            return index >= first && index <= last;
        }
    };

    // Not owned: the vector must outlive the queued task.
    std::vector<StaticTextPtr>* texts = nullptr;
    std::mutex lock;
    std::vector<Run> runs;
    bool taken = false;
};

void StaticTextPurge::queue(std::vector<StaticTextPtr>* texts, const Position& origin, int height, int first, int count)
{
    // The last index is inclusive, so a count of 0 gives a run that holds nothing.
    const Runs::Run run{origin, height, first, static_cast<int64_t>(first) + count - 1};
    // A task the dispatcher dropped unrun holds no copy any more.
    if (m_open && m_open->texts == texts && m_open.use_count() > 1) {
        std::lock_guard guard(m_open->lock);
        if (!m_open->taken) {
            m_open->runs.push_back(run);
            return;
        }
    }
    auto runs = std::make_shared<Runs>();
    runs->texts = texts;
    runs->runs.push_back(run);
    m_open = runs;
    g_textDispatcher.addEvent([runs] {
        std::vector<Runs::Run> taken;
        {
            std::lock_guard guard(runs->lock);
            // Set under the same lock as the swap, so no run can join a batch already emptied.
            runs->taken = true;
            taken.swap(runs->runs);
        }
        std::erase_if(*runs->texts, [&](const StaticTextPtr& text) {
            if (text->getMessageMode() != Ksc::MessageNone)
                return false;
            const Position position = text->getPosition();
            return std::any_of(taken.begin(), taken.end(), [&](const Runs::Run& r) { return r.holds(position); });
        });
    });
}
