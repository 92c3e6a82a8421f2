#pragma once

#include <vector>

#include "client/things/light.h"
#include "framework/stdext/point.h"

// Where drawn things leave their lights for the map's light pass: one
// source per lit square, in the order they were drawn. The map's light
// pass reads and clears it every frame.
class LightView
{
public:
    struct Source
    {
        Point pos;
        Light light;
        float brightness = 1.0f;
    };

    explicit LightView(int tileSize = 32) : m_tileSize(tileSize > 0 ? tileSize : 1) {}
    virtual ~LightView() = default;

    // A light on the same square as the previous one merges into it: the
    // brighter of the two stays.
    virtual void addLightSource(const Point& pos, const Light& light, float brightness = 1.0f);

    const std::vector<Source>& getSources() const { return m_sources; }
    void clear() { m_sources.clear(); }
    int getTileSize() const { return m_tileSize; }

private:
    Point squareOf(const Point& pos) const;

    int m_tileSize;
    std::vector<Source> m_sources;
};
