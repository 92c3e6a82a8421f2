#pragma once

#include "framework/graphics/draw_pool.h"
#include "framework/stdext/color.h"
#include "framework/stdext/point.h"

class ThingType;
class LightView;

// The few facts of the draw pools and of thing-type drawing that world
// objects use while they draw. The draw pools and the thing-type textures
// fill these in; until then nothing is recorded and the pool stands at
// scale 1 with no pool selected.
namespace drawsupport {

DrawPoolType currentPoolType();
float currentScaleFactor();
// Records the frame of the thing type (or only its light when drawThings
// is false).
void drawThingType(const ThingType& type, const Point& dest, int layer, int xPattern, int yPattern, int zPattern, int phase, const Color& color,
                   bool drawThings, LightView* lightView);

} // namespace drawsupport
