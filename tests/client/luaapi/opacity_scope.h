#pragma once

#include <array>

#include "client/world/client.h"

// For a test that sets the client's effect and missile opacities from a
// script: they are what they were when it ends.
class OpacityScope
{
public:
    OpacityScope() : m_missile(g_client.getMissileAlpha())
    {
        for (int kind = 0; kind < Kinds; ++kind)
            m_effects[kind] = g_client.getEffectAlpha(kind);
    }
    ~OpacityScope()
    {
        for (int kind = 0; kind < Kinds; ++kind)
            g_client.setEffectAlpha(kind, m_effects[kind]);
        g_client.setMissileAlpha(m_missile);
    }
    OpacityScope(const OpacityScope&) = delete;
    OpacityScope& operator=(const OpacityScope&) = delete;

private:
    static constexpr int Kinds = 5;
    std::array<float, Kinds> m_effects{};
    float m_missile;
};
