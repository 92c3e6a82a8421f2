#pragma once

#include "client/things/light.h"
#include "framework/stdext/point.h"

// Where drawn things leave their lights for the map's light pass.
class LightView
{
public:
    virtual ~LightView() = default;
    virtual void addLightSource(const Point& pos, const Light& light, float brightness = 1.0f) = 0;
};
