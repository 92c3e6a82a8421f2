#include "client/world/draw_support.h"

namespace drawsupport {

DrawPoolType currentPoolType() { return DrawPoolType::LAST; }

float currentScaleFactor() { return 1.0f; }

void drawThingType(const ThingType&, const Point&, int, int, int, int, int, const Color&, bool, LightView*) {}

} // namespace drawsupport
