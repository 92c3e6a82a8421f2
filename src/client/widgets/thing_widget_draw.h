#pragma once

#include <cstdint>

#include "framework/stdext/rect.h"

class Thing;
class UIWidget;

namespace thingwidget {

// Draws the thing at its natural size into a temporary framebuffer of
// max(sprite size, exactSize) pixels a side, then releases that once,
// scaled into dest: one scaled copy instead of scaling every sprite layer.
// A thing larger than one tile is moved in so that it stays inside.
void drawScaled(Thing& thing, int exactSize, const Rect& dest, uint8_t flip);

// The effect and missile widgets' drawing: background, image, the thing
// (when shown), then border, icon and text.
void drawThingWidget(UIWidget& widget, Thing* thing);

} // namespace thingwidget
