/*
 * Collects runs of cleaned squares in one open batch and later erases the fixed texts standing on
 * them. The add that opens a batch returns it, which tells the caller to post one task; adds after
 * that return null and join the same batch. The task calls take and hands the runs to
 * eraseFixedTextsOn. A seal in between closes the batch, so squares cleaned later go to another
 * task. The lock guards both the open pointer and the runs.
 */
#include "client/map/cleaned_squares.h"

#include <algorithm>

#include <absl/container/flat_hash_set.h>

#include "client/world/static_text.h"

std::shared_ptr<CleanedSquares::Runs> CleanedSquares::add(const Run& run)
{
    std::lock_guard guard(m_lock);
    std::shared_ptr<Runs> opened;
    if (!m_open) {
        opened = m_open = std::make_shared<Runs>();
    } else if (!m_open->empty()) {
        // A map message cleans a column square by square: a square just
        // below a run of one whole column lengthens that column.
        Run& column = m_open->back();
        if (run.height == 1 && run.first == 0 && run.last == 0 && column.first == 0 && column.last == column.height - 1
            && column.origin.x == run.origin.x && column.origin.z == run.origin.z
            && static_cast<int64_t>(column.origin.y) + column.height == run.origin.y) {
            ++column.height;
            ++column.last;
            return opened;
        }
    }
    m_open->push_back(run);
    return opened;
}

CleanedSquares::Runs CleanedSquares::take(const std::shared_ptr<Runs>& batch)
{
    std::lock_guard guard(m_lock);
    // A sealed batch is no longer the open one; the batch opened after it must stay open.
    if (m_open == batch)
        m_open.reset();
    Runs runs;
    runs.swap(*batch);
    return runs;
}

void CleanedSquares::seal()
{
    std::lock_guard guard(m_lock);
    m_open.reset();
}

CleanedSquares& mapCleanedSquares()
{
    static CleanedSquares squares;
    return squares;
}

void eraseFixedTextsOn(std::vector<StaticTextPtr>& texts, const CleanedSquares::Runs& runs)
{
    absl::flat_hash_set<Position> fixed;
    for (const StaticTextPtr& text : texts) {
        if (text->getMessageMode() == Ksc::MessageNone)
            fixed.insert(text->getPosition());
    }
    if (fixed.empty())
        return;
    absl::flat_hash_set<Position> doomed;
    for (const CleanedSquares::Run& run : runs) {
        if (static_cast<uint64_t>(run.last - run.first) < fixed.size()) {
            for (int64_t index = run.first; index <= run.last; ++index) {
                // Indices run down a column, then on to the next: with height 14, index 30 is
                // column 2, row 2.
                const Position p(static_cast<int32_t>(run.origin.x + index / run.height),
                    static_cast<int32_t>(run.origin.y + index % run.height), run.origin.z);
                if (fixed.contains(p))
                    doomed.insert(p);
            }
            continue;
        }
        for (const Position& p : fixed) {
            const int64_t column = static_cast<int64_t>(p.x) - run.origin.x;
            const int64_t row = static_cast<int64_t>(p.y) - run.origin.y;
            if (p.z != run.origin.z || row < 0 || row >= run.height)
                continue;
            // The inverse of the split above: column 2, row 2 gives 2 * 14 + 2 = 30. A square left
            // of the origin gives a negative index, which falls before first.
            const int64_t index = column * run.height + row;
            if (index >= run.first && index <= run.last)
                doomed.insert(p);
        }
    }
    if (!doomed.empty()) {
        std::erase_if(texts,
            [&](const StaticTextPtr& text) { return text->getMessageMode() == Ksc::MessageNone && doomed.contains(text->getPosition()); });
    }
}
