// The map's texts, which change only on g_textDispatcher, and its tints.
#include <algorithm>

#include "client/game/game_config.h"
#include "client/map/cleaned_squares.h"
#include "client/map/map.h"
#include "client/world/animated_text.h"
#include "client/world/item.h"
#include "client/world/static_text.h"
#include "client/world/tile.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/graphical_application.h"
#include "framework/graphics/painter.h"

// Additions of static and animated texts are queued on g_textDispatcher, and the queued event
// either merges the new text into one already on its square or appends it to the matching list.
// Removal, lookup and clearing act on those lists directly, so they see an added text only once
// its event has run. Tinting resolves a thing to an item through one shared helper, and ghost mode
// changes the painter's opacity.
void Map::addStaticText(const StaticTextPtr& text, const Position& position)
{
    if (!text || !g_app.isDrawingTexts())
        return;
    // Squares cleaned after this text is added go to a task after it, and
    // those cleaned before it to one before it.
    flushCleanedRun();
    mapCleanedSquares().seal();
    // The event holds its own copies of the pointer and the position, but a bare this, so the map
    // must outlive queued events.
    g_textDispatcher.addEvent([this, text, position] {
        const std::string message = text->getFirstMessageText();
        for (const StaticTextPtr& other : m_staticTexts) {
            if (other->getPosition() == position && other->addMessage(text->getName(), text->getMessageMode(), message))
                return;
        }
        text->setPosition(position);
        m_staticTexts.push_back(text);
    });
}

void Map::addAnimatedText(const AnimatedTextPtr& text, const Position& position)
{
    if (!text || !g_app.isDrawingTexts())
        return;
    g_textDispatcher.addEvent([this, text, position] {
        AnimatedTextPtr previous;
        bool merged = false;
        // When nothing merges, previous ends as the last match in the list, which is the newest
        // text on that square.
        for (const AnimatedTextPtr& other : m_animatedTexts) {
            if (other->getPosition() != position)
                continue;
            previous = other;
            if (other->merge(text)) {
                merged = true;
                break;
            }
        }
        if (!merged) {
            if (previous) {
                const float t = static_cast<float>(previous->getTimer().ticksElapsed());
                const float duration = g_gameConfig.getAnimatedTextDuration();
                // The push shrinks to nothing over the first quarter of the duration. With a
                // duration of 1000 and t at 100 it is 12 - 4.8, cut to 7, so an offset of 0
                // becomes 7 and one of 8 is held at 12.
                Point offset = previous->getOffset();
                // The sum is held at 12: texts stacked on one square
                // would otherwise climb a line each.
                if (t < duration / 4)
                    offset.y = std::min(12, offset.y + static_cast<int>(12 - t * 48 / duration));
                text->setOffset(offset);
            }
            m_animatedTexts.push_back(text);
        }
        text->setPosition(position);
        text->onAppear();
    });
}

bool Map::removeStaticText(const StaticTextPtr& text)
{
    const auto it = std::find(m_staticTexts.begin(), m_staticTexts.end(), text);
    if (it == m_staticTexts.end())
        return false;
    m_staticTexts.erase(it);
    return true;
}

bool Map::removeAnimatedText(const AnimatedTextPtr& text)
{
    const auto it = std::find(m_animatedTexts.begin(), m_animatedTexts.end(), text);
    if (it == m_animatedTexts.end())
        return false;
    // Erasing keeps the others in order, which addAnimatedText needs to find the newest text.
    m_animatedTexts.erase(it);
    return true;
}

void Map::cleanTexts()
{
    m_animatedTexts.clear();
    m_staticTexts.clear();
}

StaticTextPtr Map::getStaticText(const Position& position) const
{
    // Several texts can share a square when addMessage refuses a merge; the earliest added wins.
    for (const StaticTextPtr& text : m_staticTexts) {
        if (text->getPosition() == position)
            return text;
    }
    return nullptr;
}

// An item is its own target, while a creature stands for the top thing of its tile, if that is an
// item. Anything else gives null, and the callers then do nothing.
ItemPtr Map::colourTarget(const ThingPtr& thing) const
{
    if (!thing)
        return nullptr;
    if (thing->isItem())
        return std::static_pointer_cast<Item>(thing);
    if (!thing->isCreature())
        return nullptr;
    const TilePtr& tile = getTile(thing->getPosition());
    if (!tile)
        return nullptr;
    const ThingPtr top = tile->getTopThing();
    return top && top->isItem() ? std::static_pointer_cast<Item>(top) : nullptr;
}

void Map::colorizeThing(const ThingPtr& thing, const Color& color)
{
    if (const ItemPtr item = colourTarget(thing))
        item->setColor(color);
}

void Map::removeThingColor(const ThingPtr& thing)
{
    if (const ItemPtr item = colourTarget(thing))
        item->setColor(Color::alpha);
}

void Map::beginGhostMode(float opacity)
{
    if (g_painter)
        g_painter->setOpacity(opacity);
}

// Sets full opacity instead of restoring an earlier value, so ghost modes do not nest.
void Map::endGhostMode()
{
    if (g_painter)
        g_painter->setOpacity(1.0f);
}
