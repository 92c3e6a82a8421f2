#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

// The application object's identity and run state: its names, start-up
// options, a copy of its argument list, its state flags and the constants of
// the build. The names are written and read on the Lua thread; other threads
// read them only before the loops start. The flags are atomic: the loops read
// them every iteration while the Lua thread and the main thread write them.
class Application
{
public:
    Application();
    virtual ~Application();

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

extern Application g_app;
