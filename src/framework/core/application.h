#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ApplicationServices;

// What main hands to the application's start-up; the application owns it.
class ApplicationContext
{
public:
    virtual ~ApplicationContext() = default;
};

// The application object: identity and run state (names, start-up options, a
// copy of the argument list, state flags, build constants), the base
// start-up and shutdown, one pass of the logic thread's framework work, and
// the stop requests. The names are written and read on the Lua thread; other
// threads read them only before the loops start. The flags are atomic: the
// loops read them every iteration while the Lua thread and the main thread
// write them.
class Application
{
public:
    Application();
    virtual ~Application();

    // Main thread; takes the context.
    virtual void init(std::vector<std::string>& args, ApplicationContext* context);
    virtual void deinit();
    virtual void terminate();
    virtual void run() = 0;
    // The logic thread's framework pass (the main thread's before the loops run).
    virtual void poll();
    // Lua thread.
    virtual void exit();
    virtual void close();
    virtual void restart();

    // Runs in the signal context: it only tests and sets lock-free flags. The
    // close it asks for is posted by the next poll.
    static void onSignal(int signal);

    // Every framework singleton and class becomes visible to scripts.
    void registerLuaFunctions();

    // The services the application drives: the program installs its own at
    // start-up, a test its recording set. The set must outlive the
    // application's use of it.
    void setServices(ApplicationServices* services) { m_services = services; }
    ApplicationServices& services() const;

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    void setName(std::string_view name) { m_appName = name; }
    void setCompactName(std::string_view compactName) { m_appCompactName = compactName; }
    void setOrganizationName(std::string_view organizationName) { m_organizationName = organizationName; }

    bool isRunning() const { return m_running.load(); }
    bool isStopping() const { return m_stopping.load(); }
    bool isTerminated() const { return m_terminated.load(); }

    const std::string& getName() const { return m_appName; }
    const std::string& getCompactName() const { return m_appCompactName; }
    const std::string& getOrganizationName() const { return m_organizationName; }
    const std::string& getCharset() const { return m_charset; }
    const std::string& getStartupOptions() const { return m_startupOptions; }
    const std::vector<std::string>& getArguments() const { return m_arguments; }

    static std::string getVersion();
    static std::string getBuildCompiler();
    static std::string getBuildDate();
    // The revision number written with three decimals ("0.000"), as text.
    static std::string getBuildRevision();
    static std::string getBuildCommit();
    static std::string getBuildType();
    static bool isDevBuild();
    static std::string getBuildArch();
    virtual std::string getOs() const;

protected:
    // Fires the Lua field of g_app on the Lua thread; true only when the
    // handler returned true. Off the Lua thread it warns and calls nothing.
    static bool callLuaField(std::string_view field, std::optional<int> argument = std::nullopt);

    std::unique_ptr<ApplicationContext> m_context;
    ApplicationServices* m_services = nullptr;
    std::string m_charset = "cp1252";
    std::string m_organizationName = "koravel";
    std::string m_appName = "Koravel Client";
    std::string m_appCompactName = "koravel";
    // The arguments after the first, each preceded by one space.
    std::string m_startupOptions;
    // Passed on unchanged by a restart.
    std::vector<std::string> m_arguments;
    std::atomic<bool> m_running{false};
    // Set at the end of terminate and never cleared.
    std::atomic<bool> m_terminated{false};
    // Set by exit; ends both loops.
    std::atomic<bool> m_stopping{false};
};

// g_app is the graphical application; its class has its own header.
#include "framework/core/graphical_application.h"
