#pragma once

#include <cstdint>
#include <memory>
#include <string>

enum class DrawPoolType : uint8_t;

// The drawing sink: the application asks the game side to prepare, test and
// record its draw pools through it. The sink is static and never deleted
// through this interface.
class ApplicationDrawEvents
{
public:
    virtual void preLoad() = 0;
    virtual void draw(DrawPoolType type) = 0;
    virtual bool canDraw(DrawPoolType type) const = 0;
    virtual bool isLoadingAsyncTexture() = 0;
    virtual bool isAsyncTextureForced() = 0;
    virtual void onLoadingAsyncTextureChanged(bool loadingAsync) = 0;
    virtual void doMapScreenshot(std::string fileName) = 0;

protected:
    ~ApplicationDrawEvents() = default;
};

using ApplicationDrawEventsPtr = std::shared_ptr<ApplicationDrawEvents>;
