/*
 * Paints a widget that shows one game thing, placing the thing between the widget's image and its
 * border, icon and text. The thing reaches the padding rectangle through a square framebuffer.
 */
#include "client/widgets/thing_widget_draw.h"

#include <algorithm>

#include "client/game/game_config.h"
#include "client/world/draw_support.h"
#include "client/world/thing.h"
#include "framework/ui/ui_widget.h"

namespace thingwidget {

void drawScaled(Thing& thing, int exactSize, const Rect& dest, uint8_t flip)
{
    const int sprite = g_gameConfig.getSpriteSize();
    const int s = std::max(sprite, exactSize);
    drawsupport::bindFrameBuffer(Size(s, s), Color::white);
    // With a sprite size of 32 and an exact size of 64, s is 64 and the thing moves 32 pixels both
    // ways.
    thing.draw(thing.getDisplacement() + Point(s - sprite, s - sprite), true, nullptr);
    drawsupport::releaseFrameBuffer(dest, flip);
}

void drawThingWidget(UIWidget& widget, Thing* thing)
{
    const Rect& rect = widget.getRect();
    if (widget.getBackgroundColor().aF() > 0.003f)
        widget.drawBackground(rect);
    widget.drawImage(rect);
    if (thing)
        drawScaled(*thing, thing->getExactSize(0, 0, 0, 0, 0), widget.getPaddingRect(), 0);
    widget.drawBorder(rect);
    widget.drawIcon(rect);
    widget.drawText(rect);
}

} // namespace thingwidget
