#pragma once

#include "framework/graphics/draw_pool.h"
#include "framework/stdext/color.h"
#include "framework/stdext/point.h"

class ThingType;
class LightView;

// The few facts of the draw pools and of thing-type drawing that world
// objects use while they draw: the selected pool and its scale, and the
// recording of a thing type's frame, which the thing-type textures fill in
// (until then nothing is recorded).
namespace drawsupport {

DrawPoolType currentPoolType();
float currentScaleFactor();
// Records the frame of the thing type (or only its light when drawThings
// is false).
void drawThingType(const ThingType& type, const Point& dest, int layer, int xPattern, int yPattern, int zPattern, int phase, const Color& color,
                   bool drawThings, LightView* lightView);

} // namespace drawsupport
