#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "client/world/declarations.h"
#include "client/world/position.h"
#include "framework/stdext/spin_lock.h"

// The squares the map cleaned since it last posted the text task that erases
// the fixed texts on them. Every clean joins the open batch until a text is
// added, so a map message of thousands of squares posts one task, and texts
// are still erased in the order things happened. Filled on the logic thread,
// taken on g_textDispatcher's.
class CleanedSquares
{
public:
    // Squares first .. last of a block of `height` rows from origin, column
    // by column.
    struct Run
    {
        Position origin;
        int height;
        int64_t first, last;
    };
    using Runs = std::vector<Run>;

    // The new batch when this run opened one: the caller posts its task.
    std::shared_ptr<Runs> add(const Run& run);
    // The batch's runs; later ones go to a new batch.
    Runs take(const std::shared_ptr<Runs>& batch);
    // Runs from now on go to a new batch (a text was added).
    void seal();

private:
    // Taken for a few instructions per cleaned square, so no system mutex.
    SpinLock m_lock;
    std::shared_ptr<Runs> m_open;
};

// The world map's batches.
CleanedSquares& mapCleanedSquares();

// Erases from texts the fixed ones (no speaker's mode) on the runs' squares.
// A run costs at most the smaller of its squares and the texts.
void eraseFixedTextsOn(std::vector<StaticTextPtr>& texts, const CleanedSquares::Runs& runs);
