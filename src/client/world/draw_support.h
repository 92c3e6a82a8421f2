#pragma once

#include <functional>
#include <string>

#include "framework/graphics/composition_mode.h"
#include "framework/graphics/draw_pool.h"
#include "framework/graphics/painter_shader_program.h"
#include "framework/stdext/color.h"
#include "framework/stdext/point.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/size.h"

class ThingType;
class LightView;
class CachedText;

// The few facts and settings of the current draw pool that world objects
// use while they draw, and the recording of a thing type's frame. Every
// call is ignored while no pool records.
namespace drawsupport {

// One recording call as a recorder sees it; the fields a kind does not use
// keep their empty values.
struct Command
{
    enum class Kind : uint8_t
    {
        Thing,
        FilledRect,
        BoundingRect,
        Texture,
        Text,
        DrawOrder,
        Opacity,
        Shader,
        Composition,
        Scale,
        BindFrameBuffer,
        ReleaseFrameBuffer,
        SelectPool,
        Flush,
        Action,
    };
    Kind kind = Kind::Thing;
    const ThingType* type = nullptr;
    Point point;
    Rect rect;
    Color color = Color::white;
    int layer = 0;
    int xPattern = 0;
    int yPattern = 0;
    int zPattern = 0;
    int phase = 0;
    bool drawThings = true;
    bool light = false;
    // Opacity, scale factor, line width, draw order, composition mode or
    // pool type, by kind.
    float value = 0;
    // The shader's id; -1 for the painter's replace-colour program, 0 when
    // a shader is cleared.
    int shader = 0;
    bool once = false;
    std::string text;
    // What an Action would run on the main thread.
    std::function<void()> action;
};

// Stands in for the pools of the recording thread while installed: every
// call goes to it and nothing reaches a pool. Tests read the command lists
// it keeps; benchmarks measure the walk without the pools.
class Recorder
{
public:
    virtual ~Recorder() = default;
    virtual void record(const Command& command) = 0;

    DrawPoolType poolType = DrawPoolType::MAP;
    DrawOrder drawOrder = FIRST;
    float scaleFactor = 1.0f;
};
// For the calling thread; null goes back to the pools.
void setRecorder(Recorder* recorder);
Recorder* recorder();

DrawPoolType currentPoolType();
float currentScaleFactor();
void setScaleFactor(float scale);
// For the next recorded draw only.
void setNextOpacity(float opacity);
// For the following draws, until set again.
void setOpacity(float opacity);
void setNextShader(const PainterShaderProgramPtr& shader);
// The shader of the following draws; null clears it.
void setShader(PainterShaderProgram* shader);
void setCompositionMode(CompositionMode mode);
void setDrawOrder(DrawOrder order);
DrawOrder getDrawOrder();
void selectPool(DrawPoolType type);
// Ends the pending one-shot settings when nothing is drawn after them.
void commitPendingState();
// Moves what the pool recorded so far, in draw order, before what follows.
void flush();
// Runs on the main thread at this place of the pool (a recorder keeps it).
void addAction(std::function<void()> action);

void addFilledRect(const Rect& dest, const Color& color);
void addBoundingRect(const Rect& dest, const Color& color, int lineWidth);
void addTexturedPos(const TexturePtr& texture, int x, int y, const Color& color, const std::string& name);
void addTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color, const std::string& name);
void drawText(CachedText& text, const Rect& dest, const Color& color);
void bindFrameBuffer(const Size& size, const Color& color);
// flip mirrors the picture as the framebuffer defines it (0: none).
void releaseFrameBuffer(const Rect& dest, uint8_t flip = 0);

// While a tint scope lives, every thing-type draw of the thread goes
// through the painter's replace-colour program (a silhouette in the draw
// colour) and the shaders things ask for are ignored.
class TintScope
{
public:
    TintScope();
    ~TintScope();
    TintScope(const TintScope&) = delete;
    TintScope& operator=(const TintScope&) = delete;

private:
    bool m_previous;
};
bool isTinting();

// Records the frame of the thing type (or only its light when drawThings
// is false).
void drawThingType(const ThingType& type, const Point& dest, int layer, int xPattern, int yPattern, int zPattern, int phase, const Color& color,
                   bool drawThings, LightView* lightView);

} // namespace drawsupport
