// The window, input, graphics, interface and sound tables. Their entries are
// plain functions of the table (g_window.getSize()), each bound to the one
// engine instance behind it.
#include <string_view>

#include "framework/core/event_dispatcher.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/font_manager.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/particle_manager.h"
#include "framework/graphics/shader_manager.h"
#include "framework/graphics/texture_manager.h"
#include "framework/html/html_manager.h"
#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_binder.h"
#include "framework/lua/lua_interface.h"
#include "framework/luaapi/framework_lua_classes.h"
#include "framework/platform/mouse.h"
#include "framework/platform/platform_window.h"
#include "framework/sound/sound_channel.h"
#include "framework/sound/sound_effect.h"
#include "framework/sound/sound_manager.h"
#include "framework/sound/sound_source.h"
#include "framework/ui/ui_layout.h"
#include "framework/ui/ui_manager.h"
#include "framework/ui/ui_widget.h"

namespace {

// Each table name is written once here and used both to register the table and to bind its
// entries, so a misspelled constant fails to compile instead of sending an entry to another table.
// The views point at string literals, which live as long as the program.
constexpr std::string_view WindowTable = "g_window";
constexpr std::string_view MouseTable = "g_mouse";
constexpr std::string_view GraphicsTable = "g_graphics";
constexpr std::string_view AtlasTable = "g_atlas";
constexpr std::string_view TexturesTable = "g_textures";
constexpr std::string_view UITable = "g_ui";
constexpr std::string_view HtmlTable = "g_html";
constexpr std::string_view FontsTable = "g_fonts";
constexpr std::string_view ParticlesTable = "g_particles";
constexpr std::string_view ShadersTable = "g_shaders";
constexpr std::string_view SoundsTable = "g_sounds";

// Publishes the window to scripts by pairing each Lua name with a PlatformWindow member and the
// same object pointer. The two halves of a pair are independent: renaming the C++ member leaves
// the script name alone, and a string paired with the wrong member of the class can still compile,
// so check both when adding a line.
void registerWindowFunctions()
{
    // The X11 window behind the PlatformWindow reference; the virtual
    // members reach its overrides.
    PlatformWindow* const window = &g_window;
    // The table is registered before the first entry is bound into it, and every group below keeps
    // that order. A new table needs its own registerSingletonClass line ahead of its bindings.
    g_lua.registerSingletonClass(WindowTable);
    // Scripts call these entries with a dot. Writing g_window:move(pos) would make Lua pass the
    // table itself as the first argument and shift pos to second place, where the member's own
    // parameter no longer lines up with it.
    g_lua.bindSingletonFunction(WindowTable, "move", &PlatformWindow::move, window);
    g_lua.bindSingletonFunction(WindowTable, "resize", &PlatformWindow::resize, window);
    g_lua.bindSingletonFunction(WindowTable, "show", &PlatformWindow::show, window);
    g_lua.bindSingletonFunction(WindowTable, "hide", &PlatformWindow::hide, window);
    g_lua.bindSingletonFunction(WindowTable, "poll", &PlatformWindow::poll, window);
    g_lua.bindSingletonFunction(WindowTable, "maximize", &PlatformWindow::maximize, window);
    g_lua.bindSingletonFunction(WindowTable, "restoreMouseCursor", &PlatformWindow::restoreMouseCursor, window);
    g_lua.bindSingletonFunction(WindowTable, "setSystemCursor", &PlatformWindow::setSystemCursor, window);
    g_lua.bindSingletonFunction(WindowTable, "showMouse", &PlatformWindow::showMouse, window);
    g_lua.bindSingletonFunction(WindowTable, "hideMouse", &PlatformWindow::hideMouse, window);
    g_lua.bindSingletonFunction(WindowTable, "setTitle", &PlatformWindow::setTitle, window);
    g_lua.bindSingletonFunction(WindowTable, "setMouseCursor", &PlatformWindow::setMouseCursor, window);
    g_lua.bindSingletonFunction(WindowTable, "setMinimumSize", &PlatformWindow::setMinimumSize, window);
    g_lua.bindSingletonFunction(WindowTable, "setFullscreen", &PlatformWindow::setFullscreen, window);
    g_lua.bindSingletonFunction(WindowTable, "setVerticalSync", &PlatformWindow::setVerticalSync, window);
    g_lua.bindSingletonFunction(WindowTable, "setIcon", &PlatformWindow::setIcon, window);
    g_lua.bindSingletonFunction(WindowTable, "setClipboardText", &PlatformWindow::setClipboardText, window);
    // The entries from here on mix queries with one more setter at the end. They are bound
    // straight from the members with no wrapper, so a changed parameter or return type in
    // PlatformWindow is a change of the script interface too.
    g_lua.bindSingletonFunction(WindowTable, "getDisplaySize", &PlatformWindow::getDisplaySize, window);
    g_lua.bindSingletonFunction(WindowTable, "getClipboardText", &PlatformWindow::getClipboardText, window);
    g_lua.bindSingletonFunction(WindowTable, "getPlatformType", &PlatformWindow::getPlatformType, window);
    g_lua.bindSingletonFunction(WindowTable, "getDisplayWidth", &PlatformWindow::getDisplayWidth, window);
    g_lua.bindSingletonFunction(WindowTable, "getDisplayHeight", &PlatformWindow::getDisplayHeight, window);
    g_lua.bindSingletonFunction(WindowTable, "getUnmaximizedSize", &PlatformWindow::getUnmaximizedSize, window);
    g_lua.bindSingletonFunction(WindowTable, "getSize", &PlatformWindow::getSize, window);
    g_lua.bindSingletonFunction(WindowTable, "getWidth", &PlatformWindow::getWidth, window);
    g_lua.bindSingletonFunction(WindowTable, "getHeight", &PlatformWindow::getHeight, window);
    g_lua.bindSingletonFunction(WindowTable, "getUnmaximizedPos", &PlatformWindow::getUnmaximizedPos, window);
    g_lua.bindSingletonFunction(WindowTable, "getPosition", &PlatformWindow::getPosition, window);
    g_lua.bindSingletonFunction(WindowTable, "getX", &PlatformWindow::getX, window);
    g_lua.bindSingletonFunction(WindowTable, "getY", &PlatformWindow::getY, window);
    g_lua.bindSingletonFunction(WindowTable, "getMousePosition", &PlatformWindow::getMousePosition, window);
    g_lua.bindSingletonFunction(WindowTable, "getKeyboardModifiers", &PlatformWindow::getKeyboardModifiers, window);
    g_lua.bindSingletonFunction(WindowTable, "isKeyPressed", &PlatformWindow::isKeyPressed, window);
    g_lua.bindSingletonFunction(WindowTable, "isMouseButtonPressed", &PlatformWindow::isMouseButtonPressed, window);
    g_lua.bindSingletonFunction(WindowTable, "isVisible", &PlatformWindow::isVisible, window);
    g_lua.bindSingletonFunction(WindowTable, "isFullscreen", &PlatformWindow::isFullscreen, window);
    g_lua.bindSingletonFunction(WindowTable, "isMaximized", &PlatformWindow::isMaximized, window);
    g_lua.bindSingletonFunction(WindowTable, "hasFocus", &PlatformWindow::hasFocus, window);
    g_lua.bindSingletonFunction(WindowTable, "getDisplayDensity", &PlatformWindow::getDisplayDensity, window);
    g_lua.bindSingletonFunction(WindowTable, "setKeyDelay", &PlatformWindow::setKeyDelay, window);
}

// Binds the g_mouse table to the global object of the same name. The bindings hold the address of
// that object, not a copy, so scripts and engine code work on the same state and the object has to
// outlive every script call.
void registerMouseFunctions()
{
    g_lua.registerSingletonClass(MouseTable);
    g_lua.bindSingletonFunction(MouseTable, "loadCursors", &Mouse::loadCursors, &g_mouse);
    g_lua.bindSingletonFunction(MouseTable, "addCursor", &Mouse::addCursor, &g_mouse);
    g_lua.bindSingletonFunction(MouseTable, "pushCursor", &Mouse::pushCursor, &g_mouse);
    g_lua.bindSingletonFunction(MouseTable, "popCursor", &Mouse::popCursor, &g_mouse);
    g_lua.bindSingletonFunction(MouseTable, "isCursorChanged", &Mouse::isCursorChanged, &g_mouse);
    g_lua.bindSingletonFunction(MouseTable, "setUseNativeCursor", &Mouse::setUseNativeCursor, &g_mouse);
    g_lua.bindSingletonFunction(MouseTable, "isUsingNativeCursor", &Mouse::isUsingNativeCursor, &g_mouse);
    // The script name isPressed belongs to this table and goes to Mouse, whereas g_window has its
    // own isMouseButtonPressed bound to PlatformWindow. They are separate entries on separate
    // objects, and changing one leaves the other as it is.
    g_lua.bindSingletonFunction(MouseTable, "isPressed", &Mouse::isPressed, &g_mouse);
    g_lua.bindSingletonFunction(MouseTable, "getCursorId", &Mouse::getCursorId, &g_mouse);
}

// Fills three tables, each from a different engine object: g_graphics, g_drawPool and g_textures.
// The table constant and the object pointer must change together when a line is copied from one
// block to another.
void registerGraphicsFunctions()
{
    g_lua.registerSingletonClass(GraphicsTable);
    g_lua.bindSingletonFunction(GraphicsTable, "getViewportSize", &Graphics::getViewportSize, &g_graphics);
    g_lua.bindSingletonFunction(GraphicsTable, "getVendor", &Graphics::getVendor, &g_graphics);
    g_lua.bindSingletonFunction(GraphicsTable, "getRenderer", &Graphics::getRenderer, &g_graphics);
    g_lua.bindSingletonFunction(GraphicsTable, "getVersion", &Graphics::getVersion, &g_graphics);

    // The one table here whose script name differs from its engine object: g_atlas.getStats() runs
    // DrawPoolManager::getStats on g_drawPool. A search for an engine variable called g_atlas in
    // this function leads only to the string constant.
    g_lua.registerSingletonClass(AtlasTable);
    g_lua.bindSingletonFunction(AtlasTable, "getStats", &DrawPoolManager::getStats, &g_drawPool);

    g_lua.registerSingletonClass(TexturesTable);
    g_lua.bindSingletonFunction(TexturesTable, "preload", &TextureManager::preload, &g_textures);
    g_lua.bindSingletonFunction(TexturesTable, "clearCache", &TextureManager::clearCache, &g_textures);
    g_lua.bindSingletonFunction(TexturesTable, "liveReload", &TextureManager::liveReload, &g_textures);
}

// Fills g_ui from UIManager and g_html from HtmlManager. Both are plain groups of bindings, and
// neither block depends on the entries of the other.
void registerInterfaceFunctions()
{
    g_lua.registerSingletonClass(UITable);
    g_lua.bindSingletonFunction(UITable, "clearStyles", &UIManager::clearStyles, &g_ui);
    g_lua.bindSingletonFunction(UITable, "importStyle", &UIManager::importStyle, &g_ui);
    g_lua.bindSingletonFunction(UITable, "getStyle", &UIManager::getStyle, &g_ui);
    g_lua.bindSingletonFunction(UITable, "getStyleName", &UIManager::getStyleName, &g_ui);
    g_lua.bindSingletonFunction(UITable, "getStyleClass", &UIManager::getStyleClass, &g_ui);
    g_lua.bindSingletonFunction(UITable, "loadUI", &UIManager::loadUI, &g_ui);
    g_lua.bindSingletonFunction(UITable, "loadUIFromString", &UIManager::loadUIFromString, &g_ui);
    g_lua.bindSingletonFunction(UITable, "displayUI", &UIManager::displayUI, &g_ui);
    // The widget-making entries keep separate names for each kind of input instead of sharing one.
    // A table holds a single value per key, so a second binding under the same name could not
    // stand beside the first one.
    g_lua.bindSingletonFunction(UITable, "createWidget", &UIManager::createWidget, &g_ui);
    g_lua.bindSingletonFunction(UITable, "createWidgetFromKSML", &UIManager::createWidgetFromKSML, &g_ui);
    g_lua.bindSingletonFunction(UITable, "getRootWidget", &UIManager::getRootWidget, &g_ui);
    g_lua.bindSingletonFunction(UITable, "getDraggingWidget", &UIManager::getDraggingWidget, &g_ui);
    g_lua.bindSingletonFunction(UITable, "getPressedWidget", &UIManager::getPressedWidget, &g_ui);
    g_lua.bindSingletonFunction(UITable, "setDebugBoxesDrawing", &UIManager::setDebugBoxesDrawing, &g_ui);
    g_lua.bindSingletonFunction(UITable, "isDrawingDebugBoxes", &UIManager::isDrawingDebugBoxes, &g_ui);
    g_lua.bindSingletonFunction(UITable, "isMouseGrabbed", &UIManager::isMouseGrabbed, &g_ui);
    g_lua.bindSingletonFunction(UITable, "isKeyboardGrabbed", &UIManager::isKeyboardGrabbed, &g_ui);

    g_lua.registerSingletonClass(HtmlTable);
    g_lua.bindSingletonFunction(HtmlTable, "load", &HtmlManager::load, &g_html);
    g_lua.bindSingletonFunction(HtmlTable, "destroy", &HtmlManager::destroy, &g_html);
    g_lua.bindSingletonFunction(HtmlTable, "addGlobalStyle", &HtmlManager::addGlobalStyle, &g_html);
    // The name getRootWidget appears in both tables of this function. Here it calls HtmlManager on
    // g_html, while g_ui.getRootWidget() calls UIManager on g_ui, so a script has to pick the
    // table that matches the object it means to ask.
    g_lua.bindSingletonFunction(HtmlTable, "getRootWidget", &HtmlManager::getRootWidget, &g_html);
    g_lua.bindSingletonFunction(HtmlTable, "createWidgetFromHTML", &HtmlManager::createWidgetFromHTML, &g_html);
}

// Covers two unrelated tables in one function only as a grouping. The fonts block uses g_fonts and
// the particles block uses g_particles, with no state shared between them here.
void registerFontAndParticleFunctions()
{
    g_lua.registerSingletonClass(FontsTable);
    g_lua.bindSingletonFunction(FontsTable, "clearFonts", &FontManager::clearFonts, &g_fonts);
    g_lua.bindSingletonFunction(FontsTable, "importFont", &FontManager::importFont, &g_fonts);
    g_lua.bindSingletonFunction(FontsTable, "importFontWithSize", &FontManager::importFontWithSize, &g_fonts);
    g_lua.bindSingletonFunction(FontsTable, "fontExists", &FontManager::fontExists, &g_fonts);

    g_lua.registerSingletonClass(ParticlesTable);
    g_lua.bindSingletonFunction(ParticlesTable, "importParticle", &ParticleManager::importParticle, &g_particles);
    g_lua.bindSingletonFunction(ParticlesTable, "getEffectsTypes", &ParticleManager::getEffectsTypes, &g_particles);
    // terminate is reachable from scripts like any other entry, so it can run at a moment chosen
    // by a script and not just by engine code. Changes to ParticleManager::terminate have to allow
    // for that.
    g_lua.bindSingletonFunction(ParticlesTable, "terminate", &ParticleManager::terminate, &g_particles);
}

// The registry belongs to the main thread: the clearing is posted there
// (and runs at once when the caller is the main thread), and the script
// gets no handle to wait on.
int clearShaders(LuaInterface* lua)
{
    // Drops whatever the script passed, so the call works with any number of arguments:
    // g_shaders.clear(1, 2) arrives with a stack of two, and both values are popped. The size is
    // read first and handed to pop as the count.
    lua->pop(lua->stackSize());
    // The lambda captures nothing and reaches g_shaders as a global, so it stays valid after this
    // function has returned. A caller on another thread may go on before the clearing has
    // happened, and a getShader right after clear can then still see the old registry.
    g_mainDispatcher.addEvent([] { g_shaders.clear(); });
    // The returned number is the count of Lua results, so zero matches the "nothing" in the
    // signature given at registration.
    return 0;
}

// Binds the shader registry to scripts. All entries but clear go directly to ShaderManager on the
// thread that calls them; clear alone passes through the wrapper above. A new entry that must run
// on the main thread needs a wrapper of the same kind.
void registerShaderFunctions()
{
    g_lua.registerSingletonClass(ShadersTable);
    g_lua.bindSingletonFunction(ShadersTable, "createShader", &ShaderManager::createShader, &g_shaders);
    g_lua.bindSingletonFunction(ShadersTable, "createFragmentShader", &ShaderManager::createFragmentShader, &g_shaders);
    g_lua.bindSingletonFunction(ShadersTable, "createFragmentShaderFromCode", &ShaderManager::createFragmentShaderFromCode, &g_shaders);
    g_lua.bindSingletonFunction(ShadersTable, "setupMapShader", &ShaderManager::setupMapShader, &g_shaders);
    g_lua.bindSingletonFunction(ShadersTable, "setupTextShader", &ShaderManager::setupTextShader, &g_shaders);
    g_lua.bindSingletonFunction(ShadersTable, "setupItemShader", &ShaderManager::setupItemShader, &g_shaders);
    g_lua.bindSingletonFunction(ShadersTable, "setupOutfitShader", &ShaderManager::setupOutfitShader, &g_shaders);
    g_lua.bindSingletonFunction(ShadersTable, "setupMountShader", &ShaderManager::setupMountShader, &g_shaders);
    g_lua.bindSingletonFunction(ShadersTable, "addMultiTexture", &ShaderManager::addMultiTexture, &g_shaders);
    g_lua.bindSingletonFunction(ShadersTable, "getShader", &ShaderManager::getShader, &g_shaders);
    // clearShaders works on the raw Lua stack, so its C++ type says nothing about script arguments
    // or results and the signature text is written by hand. Keep that text in step with the
    // function. It is registered as a static function because there is no object pointer to bind;
    // binding ShaderManager::clear directly would run it on the caller's thread.
    g_lua.registerClassStaticFunction(ShadersTable, "clear", luabinder::withSignature("() -> nothing", clearShaders));
}

} // namespace

// Entry point for ten of the eleven tables named above; the sound table has its own function. The
// six helpers are local to this source, so a table added through a new helper stays absent from
// Lua until it is called from here.
void registerWindowAndGraphicsTables()
{
    // No table is filled by two of these helpers and none reads what another registered, so their
    // order among themselves carries no dependency. The order that matters is inside each helper,
    // where the table comes before its entries.
    registerWindowFunctions();
    registerMouseFunctions();
    registerGraphicsFunctions();
    registerInterfaceFunctions();
    registerFontAndParticleFunctions();
    registerShaderFunctions();
}

// Registers g_sounds on its own, apart from the other tables, so the caller decides separately
// whether and when scripts get it. It repeats nothing from registerWindowAndGraphicsTables and
// needs none of its tables.
void registerSoundTable()
{
    SoundManager* const sounds = &g_sounds;
    g_lua.registerSingletonClass(SoundsTable);
    g_lua.bindSingletonFunction(SoundsTable, "preload", &SoundManager::preload, sounds);
    g_lua.bindSingletonFunction(SoundsTable, "play", &SoundManager::play, sounds);
    // getChannel and createSoundEffect are methods of the manager and so live in this table; the
    // methods scripts call on a SoundChannel or SoundEffect object come from the classes of those
    // names, set up by registerSoundClasses.
    g_lua.bindSingletonFunction(SoundsTable, "getChannel", &SoundManager::getChannel, sounds);
    g_lua.bindSingletonFunction(SoundsTable, "stopAll", &SoundManager::stopAll, sounds);
    // Three entries deal with switching audio: two take their direction from the name, and
    // setAudioEnabled is the general form. Each is bound to its own SoundManager member, so a
    // change to one has to be weighed against the other two.
    g_lua.bindSingletonFunction(SoundsTable, "enableAudio", &SoundManager::enableAudio, sounds);
    g_lua.bindSingletonFunction(SoundsTable, "disableAudio", &SoundManager::disableAudio, sounds);
    g_lua.bindSingletonFunction(SoundsTable, "setAudioEnabled", &SoundManager::setAudioEnabled, sounds);
    g_lua.bindSingletonFunction(SoundsTable, "isAudioEnabled", &SoundManager::isAudioEnabled, sounds);
    g_lua.bindSingletonFunction(SoundsTable, "setPosition", &SoundManager::setPosition, sounds);
    g_lua.bindSingletonFunction(SoundsTable, "createSoundEffect", &SoundManager::createSoundEffect, sounds);
    g_lua.bindSingletonFunction(SoundsTable, "isEaxEnabled", &SoundManager::isEaxEnabled, sounds);
    g_lua.bindSingletonFunction(SoundsTable, "loadClientFiles", &SoundManager::loadClientFiles, sounds);
    g_lua.bindSingletonFunction(SoundsTable, "getAudioFileNameById", &SoundManager::getAudioFileNameById, sounds);
}
