/*
 * Implements the application's service interface by forwarding each call to the singleton that
 * does the work, so the application drives start-up, frames and shutdown without naming those
 * singletons. The class holds no state of its own; the order of init, poll and terminate calls is
 * the caller's to keep. A few methods do more than forward: they join two calls in a fixed order,
 * convert a type, or check for a missing draw pool. At start-up installEngineServices fills the
 * hooks and then hands the one instance to g_app.
 */
#include "app/engine_services.h"

#include <GL/gl.h>

#include "client/game/game.h"
#include "client/proxy/proxy_lua_functions.h"
#include "client/proxy/proxy_manager.h"
#include "client/things/thing_type_manager.h"
#include "framework/core/application_services.h"
#include "framework/core/config_manager.h"
#include "framework/core/graphical_application.h"
#include "framework/core/module_manager.h"
#include "framework/core/resource_manager.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/image.h"
#include "framework/graphics/particle_manager.h"
#include "framework/graphics/texture_manager.h"
#include "framework/html/html_manager.h"
#include "framework/lua/lua_interface.h"
#include "framework/net/connection.h"
#include "framework/platform/mouse.h"
#include "framework/platform/platform.h"
#include "framework/platform/platform_window.h"
#include "framework/sound/sound_manager.h"
#include "framework/ui/ui_manager.h"

namespace {

// Categories cross the interface as plain uint8_t numbers, so the compiler checks that the
// application's count equals the first value that is no category. Adding a category before Invalid
// without raising the count stops the build here.
static_assert(GraphicalApplication::ThingCategoryCount == static_cast<uint8_t>(ThingCategory::Invalid));

class EngineServices final : public ApplicationServices
{
public:
    void configInit() override { g_configs.init(); }
    void configTerminate() override { g_configs.terminate(); }
    void luaInit() override { g_lua.init(); }
    void luaTerminate() override { g_lua.terminate(); }
    void luaCollectGarbage() override { g_lua.collectGarbage(); }
    // Two sets of script functions are registered in one call: the application's own, then the
    // proxy's, which the application's registration does not include.
    void luaRegisterFunctions() override
    {
        g_app.registerLuaFunctions();
        installProxyLuaHooks();
    }
    void proxyInit() override { g_proxy.init(); }
    void proxyTerminate() override { g_proxy.terminate(); }
    void connectionPoll() override { Connection::poll(); }
    void connectionTerminate() override { Connection::terminate(); }
    void resourcesTerminate() override { g_resources.terminate(); }
    void unloadModules() override
    {
        // Modules are unloaded while the manager still lists them; clearing first would leave
        // unloadModules nothing to work through.
        g_modules.unloadModules();
        g_modules.clear();
    }
    std::string programPath() override { return g_resources.getProgramPath().string(); }
    bool spawnProcess(const std::string& program, const std::vector<std::string>& args) override
    {
        return g_platform.spawnProcess(program, args);
    }
    void setMobileDevice() override { g_platform.setDevice({Platform::Mobile, Platform::Android}); }

    void windowInit() override { g_window.init(); }
    void windowTerminate() override { g_window.terminate(); }
    void windowShow() override { g_window.show(); }
    void windowHide() override { g_window.hide(); }
    void windowPoll() override { g_window.poll(); }
    void windowSwapBuffers() override { g_window.swapBuffers(); }
    void windowSetTitleBarColor(const Color& color) override { g_window.setTitleBarColor(color); }
    void windowSetCallbacks(ResizeCallback onResize, InputCallback onInput, CloseCallback onClose) override
    {
        // The callbacks arrive by value and are moved on, so the window takes them over and the
        // parameters must not be used afterwards.
        g_window.setOnResize(std::move(onResize));
        g_window.setOnInputEvent(std::move(onInput));
        g_window.setOnClose(std::move(onClose));
    }
    bool windowIsVisible() override { return g_window.isVisible(); }
    bool windowHasVerticalSync() override { return g_window.hasVerticalSync(); }
    Size windowSize() override { return g_window.getSize(); }
    float windowDisplayDensity() override { return g_window.getDisplayDensity(); }
    void windowSetDisplayDensity(float density) override
    {
        // The new density is stored before the change is announced, so whatever the announcement
        // triggers can already read the new value from the window.
        g_window.setDisplayDensity(density);
        g_window.onDisplayDensityChange(density);
    }

    void uiInit() override { g_ui.init(); }
    void uiTerminate() override { g_ui.terminate(); }
    void uiResize(const Size& size) override { g_ui.resize(size); }
    void uiInputEvent(const InputEvent& event) override { g_ui.inputEvent(event); }
    void uiRender(DrawPoolType pool) override { g_ui.render(pool); }
    void htmlClear() override { g_html.clear(); }

    void graphicsInit() override { g_graphics.init(); }
    void graphicsTerminate() override { g_graphics.terminate(); }
    void graphicsResize(const Size& size) override { g_graphics.resize(size); }
    Size graphicsViewport() override { return g_graphics.getViewport(); }
    // The caller owns the buffer and must provide width * height * 4 bytes, for example 1,920,000
    // for 800 x 600. A GL context must be current on the calling thread.
    void readPixels(const Size& size, uint8_t* rgba) override
    {
        // Rows are packed without padding. With an alignment of 8, a row 3 pixels wide would take
        // 16 bytes instead of 12 and overrun a buffer sized as above. The setting stays in force
        // after the call.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }
    void writeScreenshot(const Size& size, const uint8_t* rgba, const std::string& fileName) override
    {
        Image image(size, 4, rgba);
        // OpenGL delivers the bottom row first while a PNG starts at the top, so without the flip
        // the picture would be upside down.
        image.flipVertically();
        // The framebuffer's alpha is whatever blending left there; forcing 255 keeps parts of the
        // saved picture from turning transparent.
        image.fillAlpha(255);
        image.savePNG(fileName);
    }
    void drawPoolInit(uint8_t spriteSize) override { g_drawPool.init(spriteSize); }
    void drawPoolTerminate() override { g_drawPool.terminate(); }
    void drawPoolDraw() override { g_drawPool.draw(); }
    void drawPoolResize(DrawPoolType pool, const Size& size) override
    {
        // A pool type without a pool is ignored, so a resize may come when that pool does not
        // exist.
        if (DrawPool* drawPool = g_drawPool.get(pool))
            drawPool->resize(size);
    }
    bool drawPoolHasPendingFrame(DrawPoolType pool) override
    {
        const DrawPool* drawPool = g_drawPool.get(pool);
        // The null test must come first, as the other two dereference the pointer. A disabled pool
        // counts as having nothing pending even if it holds a frame.
        return drawPool && drawPool->isEnabled() && drawPool->hasFrame();
    }
    void texturesPoll() override { g_textures.poll(); }
    void releaseUnusedTextures() override { g_textures.releaseUnusedTextures(); }
    void particlesPoll() override { g_particles.poll(); }
    void particlesTerminate() override { g_particles.terminate(); }
    void mouseTerminate() override { g_mouse.terminate(); }

    void soundInit() override { g_sounds.init(); }
    void soundPoll() override { g_sounds.poll(); }
    void soundTerminate() override { g_sounds.terminate(); }

    bool gameIsOnline() override { return g_game.isOnline(); }
    // The cast does not check the number, so the caller keeps category below ThingCategoryCount.
    size_t thingTypeCount(uint8_t category) override { return g_things.getThingTypes(static_cast<ThingCategory>(category)).size(); }
    void releaseUnusedThingTextures(uint8_t category, size_t begin, size_t end, int64_t unusedTime) override
    {
        g_things.releaseUnusedTextures(static_cast<ThingCategory>(category), begin, end, unusedTime);
    }
};

} // namespace

// The instance is built on the first call and lives until the program exits, so the pointer g_app
// keeps stays valid through shutdown.
ApplicationServices& engineServices()
{
    static EngineServices services;
    return services;
}

// Hooks go in first, so they are all in place by the time g_app can reach its services.
void installEngineServices()
{
    installEngineHooks();
    g_app.setServices(&engineServices());
}
