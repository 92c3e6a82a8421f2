// KSML styles and layouts through the UI loader, as a module's .ksui files
// reach it: the input up to its first NUL byte is a style file imported
// from the scratch directory, the rest a layout built under the root widget
// (without a NUL byte, the whole input is the layout, which may declare
// styles too). Pending geometry and layout work then runs, the tree is torn
// down and the UI manager starts afresh, so no input sees another's styles.
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/core/event_dispatcher.h"
#include "framework/lua/lua_interface.h"
#include "framework/luaapi/framework_lua_classes.h"
#include "framework/ui/ui_manager.h"
#include "framework/ui/ui_widget.h"
#include "fuzz_support.h"

#include <lua.hpp>
#include <sanitizer/lsan_interface.h>

namespace {

// Styles every layout may build on, as the client's base style files give them.
constexpr const char* BaseStyles = "UIWidget < UIWidget\n"
                                   "Panel < UIWidget\n"
                                   "  size: 100 100\n"
                                   "Label < UIWidget\n"
                                   "  text-auto-resize: true\n"
                                   "Button < UIButton\n"
                                   "  size: 60 20\n"
                                   "TextEdit < UITextEdit\n"
                                   "  size: 80 20\n";

void resetUi()
{
    g_ui.terminate();
    g_dispatcher.poll();
    g_ui.init();
    g_ui.loadUIFromString(BaseStyles, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string& scratch = []() -> const std::string& {
        fuzz::quietLogger();
        const std::string& dir = fuzz::startFileSystem();
        fuzz::refuseGl();
        g_dispatcher.init();
        fuzz::startLua();
        {
            __lsan::ScopedDisabler unseen;
            for (const FrameworkLuaUnit& unit : frameworkLuaUnits())
                unit.registerUnit();
        }
        // Style expressions ("!text: ...") are scripts; mutated ones must
        // not reach files or processes of the machine that fuzzes.
        lua_State* L = g_lua.getLuaState();
        for (const char* name : {"os", "io", "require", "package", "debug", "dofile", "loadfile", "load", "loadstring", "jit", "g_resources", "g_app", "g_platform"}) {
            lua_pushnil(L);
            lua_setglobal(L, name);
        }
        resetUi();
        return dir;
    }();

    const std::string input = std::string(fuzz::text(data, size));
    const size_t split = input.find('\0');
    if (split != std::string::npos) {
        const std::filesystem::path file = std::filesystem::path(scratch) / "fuzz.ksui";
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(input.data(), static_cast<std::streamsize>(split));
        }
        (void)g_ui.importStyle("/fuzz.ksui");
        std::error_code ec;
        std::filesystem::remove(file, ec);
    }
    const std::string layout = split == std::string::npos ? input : input.substr(split + 1);
    if (const UIWidgetPtr widget = g_ui.loadUIFromString(layout, g_ui.getRootWidget())) {
        for (int turn = 0; turn < 3; ++turn)
            g_dispatcher.poll();
        widget->destroy();
    }
    g_dispatcher.poll();
    resetUi();
    return 0;
}
