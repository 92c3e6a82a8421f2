/*
 * Starts the client, hands control to the main loop and shuts everything down when that loop
 * returns. The command line becomes one vector that the option handlers, platform, resource
 * manager, application and client read in turn. Resource paths have to be settled before init.lua
 * can be found, and the application, client and HTTP service are initialised before that script
 * runs. Several steps can end the process early with their own exit status.
 */
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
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

// Every option this build reads: the engine's, then those of the bundled
// modules (data/modules), which read them through g_app.getStartupOptions.
constexpr const char* UsageText =
    " [options]\n"
    "\n"
    "Options:\n"
    "  --help, -h, /?          Show this help and exit\n"
    "  --version               Show the version and exit\n"
    "  --user-dir=DIR          Keep the settings, the log and downloads in DIR, not in the per-user folder\n"
    "  -mobile                 Tell the scripts the device is a phone (g_platform.isMobile)\n"
    "\n"
    "Options of the bundled modules:\n"
    "  --login=HOST:PORT       Fill in the login service's address (the last one used is kept)\n"
    "  --demo-login=HOST:PORT  The same for a demo server started for this run only: not kept\n"
    "  --demo-data=DIR         Load the game data from DIR (the build's demo-data folder)\n"
    "  --autologin             Log in at once and enter the first character\n"
    "  --account=NAME          The account of --autologin; its password comes from ZARET_PASSWORD\n"
    "  --log-fps               Log the frame rate once a second\n"
#ifdef FRAMEWORK_EDITOR
    "\n"
    "Data tools:\n"
    "  --dump-dat-to-json=VERSION  Write data/things/VERSION/Zaret.dat as JSON, then exit\n"
    "  --dump-dat-output=FILE      Write that JSON to FILE instead of standard output\n"
    "  --dump-dat-compact          Write it on one line\n"
#endif
    ;

// Gives "unknown" when the local time can't be computed or strftime returns 0, because the
// buffer's content is then unspecified and must not be returned.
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

// --help and --version answer before anything is started or looked for, so
// that they work from any folder and print nothing but their answer.
std::optional<int> answerInformationOptions(const std::vector<std::string>& args)
{
    // The first matching argument decides: with "--version --help" only the version is printed.
    for (const std::string& arg : args) {
        if (isHelpOption(arg)) {
            const std::string program = args.empty() || args[0].empty() ? "zaret" : args[0];
            std::fputs(("Usage: " + program + UsageText).c_str(), stdout);
            return 0;
        }
        if (arg == "--version") {
            std::fputs(("zaret " + Application::getVersion() + " (" + Application::getBuildCompiler() + ", " +
                        Application::getBuildArch() + ")\n").c_str(), stdout);
            return 0;
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[])
{
    // The range stops before argv's closing null. With an argc of 0 the vector is empty, which is
    // why a name is added before args[0] is read.
    std::vector<std::string> args(argv, argv + argc);
    if (const std::optional<int> status = answerInformationOptions(args))
        return *status;
    g_logger.info("Application started at {}", startTimeText());

    // The program's own name: the per-user folder ($XDG_DATA_HOME/zaret/) and
    // the installed work directory (PREFIX/share/games/zaret/) carry it.
    g_app.setOrganizationName("zaret");
    g_app.setCompactName("zaret");

    g_platform.init(args);
    installEngineServices();
    if (args.empty())
        args.emplace_back("zaret");
    g_resources.init(args[0].c_str());

    constexpr std::string_view UserDirOption = "--user-dir=";
    // The loop ends at the first --user-dir= even if its value is empty, so "--user-dir=
    // --user-dir=/x" sets no override.
    for (const std::string& arg : args) {
        if (!arg.starts_with(UserDirOption))
            continue;
        if (arg.size() > UserDirOption.size())
            g_resources.setUserDirOverride(arg.substr(UserDirOption.size()));
        break;
    }

    // At this point g_app, g_client and g_http are not yet initialised, so leaving here skips no
    // terminate call of theirs.
    if (g_resources.launchNewestCopy(args))
        return 0;

    if (!g_resources.discoverWorkDir("init.lua"))
        g_logger.fatal("Unable to find work directory, the application cannot be initialized.");

#ifdef FRAMEWORK_EDITOR
    // An engaged status becomes the exit code before the graphical context is created; nullopt
    // lets the normal start go on.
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

    // The client terminates between the two stages of g_app's shutdown, and g_http, though
    // initialised last, is also terminated last.
    g_app.deinit();
    g_client.terminate();
    g_app.terminate();
    g_http.terminate();
    return 0;
}
