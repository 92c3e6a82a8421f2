#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/core/logger.h"

// A place in the logger's stream of lines. Unlike the size of the history,
// it keeps counting once the history is full and drops its oldest lines.
inline uint64_t logMark() { return g_logger.historyMark(); }

// The texts the logger kept from the mark on. The history is read once:
// each read of it is a copy.
inline std::vector<std::string> logSince(uint64_t mark)
{
    std::vector<std::string> out;
    for (const LogMessage& line : g_logger.historySince(mark))
        out.push_back(line.message);
    return out;
}
