/*
 * Turns Lua source text and files into chunks on the Lua stack, and runs them either for the
 * engine or for scripts that call the loader functions. Everything compiles through loadBuffer,
 * which leaves an uncalled function on top of the stack for the caller to call or return. File
 * loads name their chunk "@" plus the path, and getCurrentSourcePath later reads that name back to
 * resolve relative file names, so the two must agree. Load failures travel as C++ exceptions, and
 * the static lua_ entry points turn them into Lua errors or strings.
 */
#include "framework/lua/lua_interface.h"

#include <string>

#include <fmt/format.h>
#include <lua.hpp>

#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/lua/lua_exception.h"
#include "framework/lua/lua_interface_internal.h"

// On a compile error Lua leaves the message in place of the chunk; popString removes it, so a
// throw leaves nothing behind on the stack.
void LuaInterface::loadBuffer(std::string_view buffer, std::string_view source)
{
    const std::string chunkName(source);
    if (luaL_loadbuffer(L, buffer.data(), buffer.size(), chunkName.c_str()) != 0)
        throw LuaException(popString(), 0);
}

void LuaInterface::loadScript(const std::string& fileName)
{
    std::string filePath = fileName;
    // A relative name is taken from the directory of the running script: "b" loaded from
    // "/mods/a.lua" becomes "/mods/b" before the file type is guessed.
    if (fileName.empty() || fileName[0] != '/')
        filePath = getCurrentSourcePath(0) + "/" + fileName;
    filePath = ResourceManager::guessFilePath(filePath, "lua");
    const std::string buffer = g_resources.readFileContents(filePath);
    loadBuffer(buffer, "@" + filePath);
}

int LuaInterface::runScript(const std::string& fileName)
{
    loadScript(fileName);
    safeCall(0, 0);
    return 0;
}

bool LuaInterface::safeRunScript(const std::string& fileName)
{
    try {
        runScript(fileName);
        return true;
    } catch (const stdext::exception& e) {
        g_logger.error("Failed to load script '{}': {}", fileName, e.what());
        return false;
    }
}

int LuaInterface::runBuffer(std::string_view buffer, std::string_view source)
{
    loadBuffer(buffer, source);
    return safeCall(0, 0);
}

// Leaves one value on the stack: the function, or nil for empty text. Text starting with
// "function" is assigned as it stands; anything else becomes the body of a function taking self.
void LuaInterface::loadFunction(std::string_view buffer, std::string_view source)
{
    if (buffer.empty()) {
        pushNil();
        return;
    }
    std::string code;
    if (buffer.size() > 7 && buffer.substr(0, 8) == "function")
        code = fmt::format("__func = {}", buffer);
    else
        code = fmt::format("__func = function(self)\n{}\nend", buffer);
    loadBuffer(code, source);
    safeCall(0, 0);
    getGlobal("__func");
    pushNil();
    setGlobal("__func");
}

void LuaInterface::evaluateExpression(std::string_view expression, std::string_view source)
{
    if (expression.empty()) {
        pushNil();
        return;
    }
    // The parentheses admit one expression only and cut a call with several results down to its
    // first.
    loadBuffer(fmt::format("__exp = ({})", expression), source);
    safeCall(0, 0);
    getGlobal("__exp");
    pushNil();
    setGlobal("__exp");
}

void LuaInterface::loadFiles(const std::string& directory, bool recursive, const std::string& contains)
{
    const std::string dir = directory.c_str();
    for (const std::string& fileName : g_resources.listDirectoryFiles(dir)) {
        const std::string fullPath = dir + "/" + fileName;
        if (recursive && g_resources.directoryExists(fullPath)) {
            loadFiles(fullPath, true, contains);
            continue;
        }
        if (!ResourceManager::isFileType(fileName, "lua"))
            continue;
        if (!contains.empty() && fileName.find(contains) == std::string::npos)
            continue;

        bool failed = false;
        try {
            loadScript(fullPath);
        } catch (const stdext::exception& e) {
            pushString(e.what());
            failed = true;
        }
        // The Lua error is raised after the catch block has ended, so it does not leave from
        // inside a live C++ handler.
        if (failed)
            error();
        call(0, 0);
    }
}

std::string LuaInterface::getCurrentSourcePath(int level)
{
    if (!L)
        return {};
    if (!isOnLuaThread()) {
        g_logger.warning("GetCurrentSourcePath is being called outside the context of the lua call.");
        return {};
    }
    // C functions are skipped, so a loader called from a script finds that script. Each pass
    // removes the function it pushed.
    for (;; ++level) {
        getStackFunction(level);
        if (isNil()) {
            pop();
            return {};
        }
        if (!isCFunction())
            return functionSourcePath();
        pop();
    }
}

std::string LuaInterface::functionSourcePath()
{
    lua_Debug ar{};
    // The ">" option pops the function being inspected, so the caller must not pop it again.
    lua_getinfo(L, ">Sn", &ar);
    const std::string_view source = ar.source ? ar.source : "";
    if (!source.starts_with('@'))
        return {};
    std::string path(source.substr(1));
    if (const size_t slash = path.rfind('/'); slash != std::string::npos)
        path.resize(slash);
    if (const size_t colon = path.rfind(':'); colon != std::string::npos)
        path.resize(colon);
    return path;
}

int LuaInterface::lua_loadfile(lua_State* L)
{
    StateScope scope(L);
    // Arguments by position: extra ones are ignored.
    const std::string fileName = g_lua.toString(1);
    bool failed = false;
    try {
        g_lua.loadScript(fileName);
        return 1;
    } catch (const stdext::exception& e) {
        g_lua.pushString(e.what());
        failed = true;
    }
    if (failed)
        return lua_error(L);
    return 0;
}

int LuaInterface::lua_dofile(lua_State* L)
{
    StateScope scope(L);
    const std::string fileName = g_lua.toString(1);
    // Only the chunk's results go back to the caller.
    lua_settop(L, 0);
    bool failed = false;
    try {
        g_lua.loadScript(fileName);
    } catch (const stdext::exception& e) {
        g_lua.pushString(e.what());
        failed = true;
    }
    if (failed)
        return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    // The stack was emptied before loading, so its height now equals the number of results.
    return lua_gettop(L);
}

int LuaInterface::lua_dofiles(lua_State* L)
{
    StateScope scope(L);
    const std::string directory = g_lua.toString(1);
    const bool recursive = lua_toboolean(L, 2);
    const std::string contains = lua_gettop(L) >= 3 ? g_lua.toString(3) : std::string();
    g_lua.loadFiles(directory, recursive, contains);
    return 0;
}

int LuaInterface::luaScriptLoader(lua_State* L)
{
    StateScope scope(L);
    const std::string fileName = g_lua.toString(1);
    try {
        g_lua.loadScript(fileName);
    } catch (const stdext::exception& e) {
        // Returned rather than raised: Lua's require gathers such strings from its loaders into
        // its final error message.
        g_lua.pushString(fmt::format("\n\t{}", e.what()));
    }
    return 1;
}
