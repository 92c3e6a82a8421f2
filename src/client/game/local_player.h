#pragma once

#include <cstdint>
#include <vector>

#include "client/world/player.h"

// The client's own character. Least form: the steps walked ahead of the
// server and the position check a speed change reschedules; the game state
// fills in the rest.
class LocalPlayer : public Player
{
public:
    bool isLocalPlayer() const override { return true; }

    const std::vector<Position>& getPreWalkPositions() const { return m_preWalkPositions; }
    void addPreWalkPosition(const Position& position) { m_preWalkPositions.push_back(position); }
    void clearPreWalkPositions() { m_preWalkPositions.clear(); }
    size_t getPreWalkCount() const { return m_preWalkPositions.size(); }
    // The last queued square, or the position when none is queued.
    Position getLastPrewalkingPosition() const { return m_preWalkPositions.empty() ? getPosition() : m_preWalkPositions.back(); }

    void registerAdjustInvalidPosEvent() { ++m_adjustInvalidPosRequests; }
    int getAdjustInvalidPosRequests() const { return m_adjustInvalidPosRequests; }

private:
    std::vector<Position> m_preWalkPositions;
    int m_adjustInvalidPosRequests = 0;
};
