// Module descriptors (".ksmod") found and read by the module manager as the
// client does at start-up: the input is the descriptor of a module directory
// in the private scratch directory, beside a fixed module that depends on
// whatever the input names. Every module found is asked what a loader asks,
// then all are dropped. Nothing is loaded: a descriptor's scripts are Lua,
// not the descriptor reader.
#include <filesystem>
#include <fstream>

#include "framework/core/module_manager.h"
#include "framework/lua/lua_interface.h"
#include "fuzz_support.h"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& file, std::string_view contents)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// Scripts for the descriptor's wildcards to find, and a module to depend on.
void writeFixedFiles(const fs::path& root)
{
    write(root / "fuzzmod" / "main.lua", "");
    write(root / "fuzzmod" / "lib" / "more.lua", "");
    write(root / "fuzzmod" / "lib" / "notes.txt", "");
    write(root / "base" / "base.ksmod",
          "Module\n"
          "  name: base\n"
          "  autoload: true\n"
          "  autoload-priority: 10\n"
          "  dependencies: [ fuzz ]\n"
          "  scripts: [ base ]\n");
}

// Every module holds a sandbox environment of the scripts' state, closed at
// exit after the modules.
struct LuaState
{
    LuaState() { fuzz::startLua(); }
    ~LuaState()
    {
        g_modules.clear();
        g_lua.terminate();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fs::path root = [] {
        fuzz::quietLogger();
        const fs::path dir = fuzz::startFileSystem();
        static LuaState lua;
        writeFixedFiles(dir);
        return dir;
    }();

    write(root / "fuzzmod" / "fuzzmod.ksmod", fuzz::text(data, size));
    g_modules.discoverModules();
    for (const ModulePtr& module : g_modules.getModules()) {
        (void)module->hasDependency("base", true);
        (void)module->hasDependency(module->getName(), true);
        (void)module->canReload();
        (void)module->canUnload();
        for (const std::string& name : module->getDependencies())
            (void)g_modules.getModule(name);
    }
    g_modules.clear();
    return 0;
}
