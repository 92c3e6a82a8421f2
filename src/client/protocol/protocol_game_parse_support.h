#pragma once

// Small helpers the server-message parsers share; included by their .cpp
// files only.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "client/game/game.h"
#include "client/game/game_feature.h"
#include "framework/net/input_message.h"

namespace parse {

inline bool has(Ksc::GameFeature feature) { return g_game.getFeature(feature); }
inline uint16_t version() { return g_game.getClientVersion(); }

// How many of a message's bytes a log line shows in hexadecimal; the rest
// is only counted, so one message never writes more than a line.
constexpr size_t LoggedBytes = 256;

// A list announced by the peer is never given more room than the unread
// bytes can fill: an over-long count ends in the reader's eof error
// instead of a large allocation.
template<typename T>
void reserveFor(std::vector<T>& list, size_t count, size_t minElementBytes, const InputMessagePtr& msg)
{
    list.reserve(std::min<size_t>(count, msg->getUnreadSize() / std::max<size_t>(minElementBytes, 1)));
}

} // namespace parse
