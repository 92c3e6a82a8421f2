#pragma once

#include <string>
#include <string_view>

#include "framework/core/resource_manager.h"
#include "framework/stdext/exception.h"

// The wrapper of the embedded Lua engine (g_lua).
//
// Least version without a Lua state: environments are numbered, chunks are
// not compiled or run, and a script file that does not exist fails as the
// real loader fails. The Lua interface replaces it in place.
class LuaInterface
{
public:
    void init() { m_globalEnv = 1; m_nextRef = 2; }
    void terminate() {}

    int newSandboxEnv() { return m_nextRef++; }
    void setGlobalEnvironment(int env) { m_currentEnv = env; }
    int getGlobalEnvironment() const { return m_globalEnv; }

    void loadBuffer(std::string_view, std::string_view) {}
    void loadScript(const std::string& fileName)
    {
        const std::string path = g_resources.guessFilePath(g_resources.resolvePath(fileName), "lua");
        if (!g_resources.fileExists(path))
            throw stdext::exception("unable to open file '{}': {}", path, "not found");
    }
    int safeCall(int = 0, int = -1) { return 0; }

    void pop(int = 1) {}
    void pushNil() {}
    void setField(std::string_view, int = -2) {}
    void getGlobalField(std::string_view, std::string_view) {}
    void clearTable(int = -1) {}
    int setEnv(int = -2) { return 1; }
    void getRef(int) {}

    int currentEnvironment() const { return m_currentEnv; }

private:
    int m_globalEnv = 1;
    int m_currentEnv = 1;
    int m_nextRef = 2;
};

inline LuaInterface g_lua;
