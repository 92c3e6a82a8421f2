#pragma once

#include <memory>
#include <vector>

#include "client/world/declarations.h"
#include "client/world/position.h"

// The drops of fixed texts on cleaned squares, queued to the text
// dispatcher: the squares of one map message share one task instead of one
// task each. Queuing a text for adding closes the open task, so that each
// drop still runs after the additions queued before it. Queued on the logic
// thread; the task runs on the thread that polls the texts.
class StaticTextPurge
{
public:
    // The squares first .. first + count - 1 of a block of height rows from
    // origin, counted column by column, drop their fixed texts from texts.
    void queue(std::vector<StaticTextPtr>* texts, const Position& origin, int height, int first, int count);
    void close() { m_open.reset(); }

private:
    struct Runs;
    std::shared_ptr<Runs> m_open;
};

extern StaticTextPurge g_staticTextPurge;
