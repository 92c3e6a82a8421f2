#pragma once

#include <cstdint>

#include "framework/core/timer.h"

// A triangle wave from minHeight up by height and back, one rise per
// 2 x height steps of speed / 100 ms; on while height and speed are set.
// Shared by attached effects and the creature's own bounce.
struct Bounce
{
    uint8_t minHeight = 0;
    uint8_t height = 0;
    uint16_t speed = 0;
    Timer timer;

    bool isOn() const { return height != 0 && speed != 0; }

    // The current height at the pool's scale factor.
    int value(float scale) const
    {
        const float h = static_cast<float>(height) * scale;
        const auto period = static_cast<int64_t>(2.0f * h);
        // A wave narrower than a pixel stays at its bottom.
        if (period <= 0)
            return static_cast<int>(static_cast<float>(minHeight) * scale);
        const auto k = static_cast<int64_t>(static_cast<double>(timer.ticksElapsed()) / (static_cast<double>(speed) / 100.0));
        const auto m = static_cast<float>(k % period);
        const float d = h - m;
        return static_cast<int>(h - (d < 0 ? -d : d) + static_cast<float>(minHeight) * scale);
    }
};
