#include "framework/core/application.h"

#include <csignal>
#include <locale>

#include <fmt/format.h>

#include "framework/core/application_services.h"
#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/logger.h"
#include "framework/core/worker_pool.h"
#include "framework/lua/lua_callouts.h"
#include "framework/lua/lua_interface.h"
#include "framework/stdext/thread.h"

namespace {

// Only these are touched in the signal context, so they must never take a lock.
std::atomic<bool> s_signalled{false};
std::atomic<bool> s_closeRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void installSignalHandlers(void (*handler)(int))
{
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

constexpr double BuildRevision = 0;

std::string compilerText()
{
#if defined(__clang__)
    return fmt::format("clang {}.{}.{}", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
    return fmt::format("gcc {}.{}.{}", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#else
    return "unknown";
#endif
}

const char* archText()
{
#if defined(__x86_64__)
    return "x64";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__i386__)
    return "x86";
#elif defined(__arm__)
    return "arm";
#else
    return "unknown";
#endif
}

} // namespace

Application::Application() = default;

Application::~Application() = default;

ApplicationServices& Application::services() const
{
    if (!m_services)
        g_logger.fatal("The application has no services: the program installs them before init");
    return *m_services;
}

void Application::init(std::vector<std::string>& args, ApplicationContext* context)
{
    // A life starts here: nothing of an earlier one in this process holds.
    m_stopping = false;
    m_terminated = false;
    s_signalled.store(false);
    s_closeRequested.store(false);
    if (!g_asyncPool)
        g_asyncPool = std::make_unique<WorkerPool>(getAsyncPoolThreadCount());
    m_context.reset(context);
    installSignalHandlers(&Application::onSignal);
    std::locale::global(std::locale());

    g_dispatcher.init();
    g_textDispatcher.init();
    g_mainDispatcher.init();

    std::string startupOptions;
    for (size_t i = 1; i < args.size(); ++i)
        startupOptions += " " + args[i];
    if (!startupOptions.empty())
        g_logger.info("Startup options: {}", startupOptions);
    m_startupOptions = startupOptions;
    m_arguments = args;

    if (m_startupOptions.find("-mobile") != std::string::npos)
        services().setMobileDevice();

    services().configInit();
    services().luaInit();
    services().luaRegisterFunctions();
    services().proxyInit();
}

void Application::poll()
{
    g_clock.update();
    // A signal asked for a close: it runs in this pass's dispatcher poll.
    if (s_closeRequested.exchange(false))
        g_dispatcher.addEvent([this] { close(); });
    services().connectionPoll();
    g_dispatcher.poll();
    services().connectionPoll();
    g_clock.update();
}

void Application::deinit()
{
    callLuaField("onTerminate");
    poll();
    Application::poll();

    g_textDispatcher.shutdown();
    g_dispatcher.shutdown();
    g_mainDispatcher.shutdown();

    services().unloadModules();
    services().luaCollectGarbage();
}

void Application::terminate()
{
    services().connectionTerminate();
    services().configTerminate();
    // Tasks still queued or running (a screenshot being written, a sound
    // file being read) use the virtual file system: they finish before it
    // goes down, not while.
    if (g_asyncPool)
        g_asyncPool->waitIdle();
    services().resourcesTerminate();
    services().luaTerminate();
    services().proxyTerminate();
    // Waits for queued and running tasks, then joins the workers.
    g_asyncPool.reset();
    m_terminated = true;
    installSignalHandlers(SIG_DFL);
}

void Application::exit()
{
    callLuaField("onExit");
    m_stopping = true;
}

void Application::close()
{
    if (callLuaField("onClose"))
        return;
    exit();
}

void Application::restart()
{
    callLuaField("onRestart");
    // The new process gets its own path as argv[0] and our options after it,
    // exactly as they came: no shell, no quoting.
    const std::vector<std::string> options(m_arguments.size() > 1 ? m_arguments.begin() + 1 : m_arguments.end(), m_arguments.end());
    services().spawnProcess(services().programPath(), options);
    exit();
}

void Application::onSignal(int signal)
{
    if (signal != SIGINT && signal != SIGTERM)
        return;
    if (g_app.m_terminated.load())
        return;
    // A second signal ends the process at once, whatever the logic thread is
    // doing: the close the first one asked for may never run (a script stuck in
    // a loop, a refused close, a stop that hangs). The default action is
    // restored and the signal raised again; it is delivered as this handler
    // returns (both calls are async-signal-safe).
    if (s_signalled.exchange(true)) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    // A stop already in progress goes on; the signal only arms the next one.
    if (g_app.m_stopping.load())
        return;
    s_closeRequested.store(true);
}

bool Application::callLuaField(std::string_view field, std::optional<int> argument)
{
    if (argument) {
        g_lua.callGlobalField("g_app", field, *argument);
        return false;
    }
    return g_lua.callGlobalField<bool>("g_app", field);
}

std::string Application::getVersion() { return "4.x"; }
std::string Application::getBuildCompiler() { return compilerText(); }
std::string Application::getBuildDate() { return "Aug 27 2026"; }
std::string Application::getBuildRevision() { return fmt::format("{:.3f}", BuildRevision); }
std::string Application::getBuildCommit() { return "desenv"; }
std::string Application::getBuildType() { return "Release"; }
bool Application::isDevBuild() { return false; }
std::string Application::getBuildArch() { return archText(); }
std::string Application::getOs() const { return "linux"; }
