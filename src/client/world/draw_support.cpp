#include "client/world/draw_support.h"

#include "client/things/thing_type.h"
#include "framework/graphics/draw_pool_manager.h"

namespace drawsupport {

DrawPoolType currentPoolType() { return g_drawPool.getCurrentType(); }

float currentScaleFactor()
{
    const DrawPool* pool = g_drawPool.getCurrentPool();
    return pool ? pool->getScaleFactor() : 1.0f;
}

void setNextOpacity(float opacity)
{
    if (DrawPool* pool = g_drawPool.getCurrentPool())
        pool->setOpacity(opacity, true);
}

void setNextShader(const PainterShaderProgramPtr& shader)
{
    if (!shader)
        return;
    if (DrawPool* pool = g_drawPool.getCurrentPool())
        pool->setShaderProgram(shader.get(), true);
}

void setDrawOrder(DrawOrder order)
{
    if (DrawPool* pool = g_drawPool.getCurrentPool())
        pool->setDrawOrder(order);
}

void drawThingType(const ThingType& type, const Point& dest, int layer, int xPattern, int yPattern, int zPattern, int phase, const Color& color,
                   bool drawThings, LightView* lightView)
{
    // Objects hold their types as const; drawing changes only the type's
    // texture members, which are atomic.
    const_cast<ThingType&>(type).draw(dest, layer, xPattern, yPattern, zPattern, phase, color, drawThings, lightView);
}

} // namespace drawsupport
