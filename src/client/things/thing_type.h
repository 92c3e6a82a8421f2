#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/core/timer.h"
#include "framework/graphics/texture.h"

enum class ThingCategory : uint8_t
{
    Item = 0,
    Creature = 1,
    Effect = 2,
    Missile = 3,
    Invalid = 4
};

// The shared description of one appearance. Least form: its built textures
// and the timer that tells when they were last asked for; the game-data work
// completes it in place.
class ThingType
{
public:
    struct TextureData
    {
        TexturePtr source;
    };

    std::vector<TextureData>& getTextureData() { return m_textureData; }
    // Restarted whenever one of the type's textures is requested.
    Timer& getTextureTimer() { return m_textureTimer; }

    // Drops every texture; the entries stay.
    void unloadTextures()
    {
        for (auto& data : m_textureData)
            data.source.reset();
    }

private:
    std::vector<TextureData> m_textureData;
    Timer m_textureTimer;
};

using ThingTypePtr = std::shared_ptr<ThingType>;
using ThingTypeList = std::vector<ThingTypePtr>;
