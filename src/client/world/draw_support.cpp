#include "client/world/draw_support.h"

#include "framework/graphics/draw_pool_manager.h"

namespace drawsupport {

DrawPoolType currentPoolType() { return g_drawPool.getCurrentType(); }

float currentScaleFactor()
{
    const DrawPool* pool = g_drawPool.getCurrentPool();
    return pool ? pool->getScaleFactor() : 1.0f;
}

// The frames of thing types are recorded by the thing-type drawing, which
// takes this over; nothing is recorded until then.
void drawThingType(const ThingType&, const Point&, int, int, int, int, int, const Color&, bool, LightView*) {}

} // namespace drawsupport
