/*
 * Fills in the callbacks through which the logger, the core, the sound manager, the sprite widget
 * and the two network layers reach code they do not link themselves. The core's hooks are lambdas
 * that capture nothing and look up their singleton when called, so installing them reads no state.
 * Each install replaces whole entries, and a hook is usable only after installEngineHooks has run.
 */
#include "app/engine_services.h"

#include "client/game/game.h"
#include "client/game/game_net_hooks.h"
#include "client/proxy/proxy_net_hooks.h"
#include "client/things/sprite_manager.h"
#include "framework/core/core_hooks.h"
#include "framework/core/logger.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/net/http.h"
#include "framework/platform/platform.h"
#include "framework/platform/platform_logger_hooks.h"
#include "framework/platform/platform_window.h"
#include "framework/sound/sound_manager.h"
#include "framework/ui/ui_sprite.h"

namespace {

// The sprite widget shows sprites of the game's sprite files.
class GameSpriteSource final : public UISpriteSource
{
public:
    bool isLoaded() const override { return g_sprites.isLoaded(); }
    std::shared_ptr<Image> getSpriteImage(int spriteId) override
    {
        // The lookup reports through this flag as well as its result, but the widget's interface
        // returns only an image, so the flag ends here.
        bool busy = false;
        return g_sprites.getSpriteImageAny(spriteId, busy);
    }
};

} // namespace

void installEngineHooks()
{
    g_logger.setPlatformHooks(&g_platformLoggerHooks);

    CoreHooks& core = g_coreHooks;
    core.runningDevice = [] {
        const Platform::Device device = g_platform.getDevice();
        return CoreHooks::Device{device.type, device.os};
    };
    // The enum values leave as int32_t, so the hook's caller handles plain numbers and needs none
    // of Platform's types.
    core.deviceTypeFromName = [](std::string_view name) { return static_cast<int32_t>(Platform::deviceTypeFromName(name)); };
    core.osFromName = [](std::string_view name) { return static_cast<int32_t>(Platform::osFromName(name)); };
    core.fileModificationTime = [](const std::string& file) { return g_platform.getFileModificationTime(file); };
    core.currentDirectory = [] { return g_platform.getCurrentDir(); };
    core.spawnProcess = [](const std::string& program, const std::vector<std::string>& args) {
        return g_platform.spawnProcess(program, args);
    };
    core.cpuName = [] { return g_platform.getCPUName(); };
    core.osName = [] { return g_platform.getOSName(); };
    core.setWindowTitle = [](const std::string& title) { g_window.setTitle(title); };
    core.isDrawPoolRecording = [] { return g_drawPool.isRecording(); };
    core.findDownload = [](const std::string& path) { return g_http.getFile(path); };

    // Whether a failed sound catalogue is worth a warning depends on the game's version.
    g_sounds.setClientVersionSource([] { return g_game.getClientVersion(); });

    UISprite::setSpriteSource(std::make_shared<GameSpriteSource>());

    installGameNetHooks();
    installProxyNetHooks();
}
