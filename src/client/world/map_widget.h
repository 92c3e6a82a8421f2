#pragma once

#include "framework/graphics/draw_pool_type.h"

// What the client asks of the game-map widget: the widget records its map
// view into a pool, reports whether it draws lights, and keeps its view's
// hovered and visible tiles current once per frame.
class MapWidget
{
public:
    virtual ~MapWidget() = default;
    virtual void drawPool(DrawPoolType pool) = 0;
    virtual bool isDrawingLights() const = 0;
    virtual void updateMapView() = 0;
};
