#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "framework/core/logger.h"

// The texts the logger kept from history position mark on. The history is
// read once: each read of it is a copy.
inline std::vector<std::string> logSince(size_t mark)
{
    const auto history = g_logger.history();
    std::vector<std::string> out;
    for (size_t i = mark; i < history.size(); ++i)
        out.push_back(history[i].message);
    return out;
}
