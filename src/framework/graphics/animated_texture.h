#pragma once

#include <memory>

#include "framework/graphics/texture.h"

// A texture with frames. Least form; the graphics work completes it in place.
class AnimatedTexture : public Texture
{
public:
    using Texture::Texture;
    // Main thread, from the texture manager's poll.
    void update() {}
};

using AnimatedTexturePtr = std::shared_ptr<AnimatedTexture>;
