#pragma once

#include "framework/stdext/size.h"

// The OpenGL state of the main thread. This least form keeps the viewport;
// the graphics work completes it in place (function loader, painter, shaders).
class Graphics
{
public:
    void init();
    void terminate();

    void resize(const Size& size);
    const Size& getViewport() const { return m_viewport; }

private:
    Size m_viewport;
};

extern Graphics g_graphics;
