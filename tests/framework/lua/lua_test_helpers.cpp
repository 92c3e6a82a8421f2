/*
 * Gives each Lua test a freshly initialised g_lua, closed again after the test, with shortcuts to
 * run code and read results as text. SetUp notes the length of the log, and logLines and logged
 * look only past that mark. ScriptTree mounts a temporary directory in g_resources for as long as
 * it lives.
 */
#include "lua_test_helpers.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/lua/lua_interface.h"

void LuaTest::SetUp()
{
    g_lua.init();
    // Taken after init, so lines logged while the state starts up do not count.
    m_logMark = g_logger.history().size();
}

void LuaTest::TearDown() { g_lua.terminate(); }

std::vector<std::string> LuaTest::logLines() const
{
    std::vector<std::string> lines;
    const auto& history = g_logger.history();
    for (size_t i = m_logMark; i < history.size(); ++i)
        lines.push_back(history[i].message);
    return lines;
}

bool LuaTest::logged(std::string_view prefix) const
{
    for (const auto& line : logLines())
        if (std::string_view(line).starts_with(prefix))
            return true;
    return false;
}

void LuaTest::run(std::string_view code, std::string_view chunkName) { g_lua.runBuffer(code, chunkName); }

std::string LuaTest::eval(std::string_view expression)
{
    g_lua.evaluateExpression(std::string("tostring(") + std::string(expression) + ")");
    return g_lua.popString();
}

void LuaTest::defineShowHelpers()
{
    // show returns a string, which is true in Lua, so try reaches the "or" part only when the call
    // failed.
    run(R"(
        function show(v)
            if type(v) ~= 'table' then return tostring(v) end
            local keys = {}
            for k in pairs(v) do keys[#keys + 1] = k end
            table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
            local parts = {}
            for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. '=' .. show(v[k]) end
            return '{' .. table.concat(parts, ',') .. '}'
        end
        function try(f, ...)
            local ok, v = pcall(f, ...)
            return ok and show(v) or 'error: ' .. v
        end
    )");
}

ScriptTree::ScriptTree()
{
    // mkdtemp writes the final name over the X's, so the pattern must be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "zaret-lua-XXXXXX").string();
    m_root = mkdtemp(pattern.data());
    g_resources.init("lua-tests");
    g_resources.addSearchPath(m_root);
}

ScriptTree::~ScriptTree()
{
    g_resources.terminate();
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

void ScriptTree::write(const std::string& path, std::string_view contents)
{
    // Drops the leading slash: joined as an absolute path, "/a.lua" would replace m_root instead
    // of landing below it.
    const std::filesystem::path file = std::filesystem::path(m_root) / path.substr(1);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << contents;
}
