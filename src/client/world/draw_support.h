#pragma once

#include "framework/graphics/draw_pool.h"
#include "framework/graphics/painter_shader_program.h"
#include "framework/stdext/color.h"
#include "framework/stdext/point.h"

class ThingType;
class LightView;

// The few facts and settings of the current draw pool that world objects
// use while they draw, and the recording of a thing type's frame. Every
// call is ignored while no pool records.
namespace drawsupport {

DrawPoolType currentPoolType();
float currentScaleFactor();
// For the next recorded draw only.
void setNextOpacity(float opacity);
void setNextShader(const PainterShaderProgramPtr& shader);
void setDrawOrder(DrawOrder order);
// Records the frame of the thing type (or only its light when drawThings
// is false).
void drawThingType(const ThingType& type, const Point& dest, int layer, int xPattern, int yPattern, int zPattern, int phase, const Color& color,
                   bool drawThings, LightView* lightView);

} // namespace drawsupport
