#pragma once

#include <string>

// Identity of the application object. The application's own issue completes
// this class (start-up, loops, state flags) in place.
class Application
{
public:
    void setName(const std::string& name) { m_appName = name; }
    void setCompactName(const std::string& name) { m_appCompactName = name; }
    void setOrganizationName(const std::string& name) { m_organizationName = name; }
    const std::string& getName() const { return m_appName; }
    const std::string& getCompactName() const { return m_appCompactName; }
    const std::string& getOrganizationName() const { return m_organizationName; }
    bool isTerminated() const { return m_terminated; }

protected:
    std::string m_charset = "cp1252";
    std::string m_organizationName = "koravel";
    std::string m_appName = "Koravel Client";
    std::string m_appCompactName = "koravel";
    bool m_terminated = false;
};

extern Application g_app;
