#pragma once

#include <memory>

#include "framework/core/timer.h"
#include "framework/stdext/size.h"

// An OpenGL texture shared by everything that draws. Least form: its size and
// the last-use timer that the cache sweep reads; the graphics work completes
// it in place.
class Texture
{
public:
    explicit Texture(const Size& size = {});
    virtual ~Texture();

    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }

    // Restarted whenever the texture is handed out for drawing.
    Timer& getLastTimeUsed() { return m_lastTimeUsed; }

protected:
    Size m_size;
    Timer m_lastTimeUsed;
};

using TexturePtr = std::shared_ptr<Texture>;
