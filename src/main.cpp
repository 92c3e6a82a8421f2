#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/engine_services.h"
#ifdef FRAMEWORK_EDITOR
#include "client/things/dat_dump.h"
#endif
#include "client/game/game_config.h"
#include "client/world/client.h"
#include "framework/core/graphical_application.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/lua/lua_interface.h"
#include "framework/net/http.h"
#include "framework/platform/platform.h"

namespace {

constexpr const char* UsageText =
    " [options]\n"
    "\n"
    "General options:\n"
    "  --help, -h, /?              Show this help message and exit\n"
    "  --user-dir=<path>           Use <path> for configs/profiles instead of the default user dir\n"
    "  --encrypt <password>        Encrypt assets (requires ENABLE_ENCRYPTION == 1 && ENABLE_ENCRYPTION_BUILDER == 1 build)\n"
    "\n"
    "DAT debugging:\n"
    "  --dump-dat-to-json=<path|ver> Dump the specified Zaret DAT file or version as JSON (requires FRAMEWORK_EDITOR build)\n"
    "    --dump-dat-output=<path>    Write JSON to file instead of stdout\n"
    "    --dump-dat-compact          Emit compact (single-line) JSON\n";

std::string startTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char buffer[64];
    if (!localtime_r(&now, &local) || std::strftime(buffer, sizeof(buffer), "%b %d %Y %H:%M:%S", &local) == 0)
        return "unknown";
    return buffer;
}

bool isHelpOption(const std::string& arg) { return arg == "--help" || arg == "-h" || arg == "/?"; }

} // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> args(argv, argv + argc);
    g_logger.info("Application started at {}", startTimeText());

    g_platform.init(args);
    installEngineServices();
    if (args.empty())
        args.emplace_back("zaret");
    g_resources.init(args[0].c_str());

    constexpr std::string_view UserDirOption = "--user-dir=";
    for (const std::string& arg : args) {
        if (!arg.starts_with(UserDirOption))
            continue;
        if (arg.size() > UserDirOption.size())
            g_resources.setUserDirOverride(arg.substr(UserDirOption.size()));
        break;
    }

    if (g_resources.launchNewestCopy(args))
        return 0;

    if (!g_resources.discoverWorkDir("init.lua"))
        g_logger.fatal("Unable to find work directory, the application cannot be initialized.");

    for (const std::string& arg : args) {
        if (isHelpOption(arg)) {
            std::fputs(("Usage: " + args[0] + UsageText).c_str(), stdout);
            return 0;
        }
    }

#ifdef FRAMEWORK_EDITOR
    if (const std::optional<int> status = runDatDumpFromArguments(args))
        return *status;
#endif

    // g_client is static: the pointer never deletes it.
    ApplicationDrawEventsPtr drawEvents(&g_client, [](ApplicationDrawEvents*) {});
    g_app.init(args, new GraphicalApplicationContext(g_gameConfig.getSpriteSize(), drawEvents));
    g_client.init(args);
    g_http.init();

    if (!g_lua.safeRunScript("init.lua"))
        g_logger.fatal("Unable to run script init.lua!");

    g_app.run();

    g_app.deinit();
    g_client.terminate();
    g_app.terminate();
    g_http.terminate();
    return 0;
}
