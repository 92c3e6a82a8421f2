// The layout, text-edit, QR-code, shader, particle and sound classes, each
// registered after its Lua base with its factory first and its members in
// the API's order.
#include <cstdint>
#include <memory>
#include <string_view>

#include "framework/graphics/painter_shader_program.h"
#include "framework/graphics/particle_effect_type.h"
#include "framework/graphics/shader_program.h"
#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_binder.h"
#include "framework/lua/lua_interface.h"
#include "framework/luaapi/framework_lua_classes.h"
#include "framework/luaapi/lua_object_factory.h"
#include "framework/sound/combined_sound_source.h"
#include "framework/sound/sound_channel.h"
#include "framework/sound/sound_effect.h"
#include "framework/sound/sound_source.h"
#include "framework/sound/stream_sound_source.h"
#include "framework/ui/ui_anchor_layout.h"
#include "framework/ui/ui_box_layout.h"
#include "framework/ui/ui_grid_layout.h"
#include "framework/ui/ui_horizontal_layout.h"
#include "framework/ui/ui_layout.h"
#include "framework/ui/ui_particles.h"
#include "framework/ui/ui_qr_code.h"
#include "framework/ui/ui_text_edit.h"
#include "framework/ui/ui_vertical_layout.h"
#include "framework/ui/ui_widget.h"

namespace {

// Shortens the class bindings below. M is deduced from the member pointer, but C appears in no
// argument, so every call has to name it. Since M is deduced, an overloaded member cannot be
// passed as it is: the compiler could not choose one, and the call would need a cast or a wrapper.
template<class C, typename M>
void bindMember(std::string_view name, M member)
{
    // No class name is passed as text here; C is what identifies the class. A line with the wrong
    // C is therefore not corrected by standing under the right registerClass call.
    g_lua.bindClassMemberFunction<C>(name, member);
}

// The factories' one argument is the parent widget: nil and an object that
// is no widget give none, any other value is a cast error. The layout is not
// attached to the parent; setLayout of the widget does that.
template<class L>
std::shared_ptr<L> createLayout(const UIWidgetPtr& parent)
{
    // L needs a constructor that accepts the parent pointer, which may be empty. The returned
    // shared pointer is the layout's only owner at this point, so the layout lives on only while
    // the script or a widget that took it holds a reference.
    return std::make_shared<L>(parent);
}

// The engine member takes a third flag that scripts do not pass.
void setCursorPos(const std::shared_ptr<UITextEdit>& textEdit, int32_t position, bool focusCursor)
{
    // The object arrives as an ordinary first parameter of a free function, so an empty pointer
    // has to be caught here before it is dereferenced. The script gets a warning, and the call has
    // no other effect.
    if (!textEdit) {
        luabinder::warnNilObject();
        return;
    }
    // Passing two arguments leaves the third to the default in the member's declaration. A member
    // pointer carries no default arguments, so binding UITextEdit::setCursorPos directly would
    // lose that default.
    textEdit->setCursorPos(position, focusCursor);
}

} // namespace

// Registers the layout classes from the base downwards, then the text edit, QR code, shader and
// particle classes. Bases are given by name, so a class has to be registered before another one
// names it: UILayout, then UIBoxLayout, then UIVerticalLayout.
void registerLayoutAndMediaClasses()
{
    // UILayout gets no create entry, so scripts obtain layouts through the concrete classes below.
    // Entries bound here are shared by those classes through the Lua base, which is why they are
    // not repeated for each one.
    g_lua.registerClass("UILayout");
    bindMember<UILayout>("update", &UILayout::update);
    bindMember<UILayout>("updateLater", &UILayout::updateLater);
    bindMember<UILayout>("applyStyle", &UILayout::applyStyle);
    bindMember<UILayout>("addWidget", &UILayout::addWidget);
    bindMember<UILayout>("removeWidget", &UILayout::removeWidget);
    bindMember<UILayout>("disableUpdates", &UILayout::disableUpdates);
    bindMember<UILayout>("enableUpdates", &UILayout::enableUpdates);
    bindMember<UILayout>("setParent", &UILayout::setParent);
    bindMember<UILayout>("getParentWidget", &UILayout::getParentWidget);
    bindMember<UILayout>("isUpdateDisabled", &UILayout::isUpdateDisabled);
    bindMember<UILayout>("isUpdating", &UILayout::isUpdating);
    // The kind queries sit on the base class so that a script holding some layout can ask what it
    // is before using entries that only one kind has, such as setCellSize of the grid.
    bindMember<UILayout>("isUIAnchorLayout", &UILayout::isUIAnchorLayout);
    bindMember<UILayout>("isUIBoxLayout", &UILayout::isUIBoxLayout);
    bindMember<UILayout>("isUIHorizontalLayout", &UILayout::isUIHorizontalLayout);
    bindMember<UILayout>("isUIVerticalLayout", &UILayout::isUIVerticalLayout);
    bindMember<UILayout>("isUIGridLayout", &UILayout::isUIGridLayout);
    // An intermediate class with no create entry. Its two setters serve both the vertical and the
    // horizontal layout, which name it as their base.
    g_lua.registerClass("UIBoxLayout", "UILayout");
    bindMember<UIBoxLayout>("setSpacing", &UIBoxLayout::setSpacing);
    bindMember<UIBoxLayout>("setFitChildren", &UIBoxLayout::setFitChildren);
    g_lua.registerClass("UIVerticalLayout", "UIBoxLayout");
    // Layouts use createLayout rather than luaObjectFactory because their factory takes the parent
    // widget. The layout type is the template argument, so the class name in the string and the
    // type in the brackets have to agree; nothing here checks that they do.
    g_lua.registerClassStaticFunction("UIVerticalLayout", "create", luabinder::bind_fun(&createLayout<UIVerticalLayout>));
    bindMember<UIVerticalLayout>("setAlignBottom", &UIVerticalLayout::setAlignBottom);
    bindMember<UIVerticalLayout>("isAlignBottom", &UIVerticalLayout::isAlignBottom);
    g_lua.registerClass("UIHorizontalLayout", "UIBoxLayout");
    g_lua.registerClassStaticFunction("UIHorizontalLayout", "create", luabinder::bind_fun(&createLayout<UIHorizontalLayout>));
    // Only the setter is bound for this class, whereas the vertical layout also has the query
    // isAlignBottom. A script that needs the value back has to remember what it set.
    bindMember<UIHorizontalLayout>("setAlignRight", &UIHorizontalLayout::setAlignRight);
    // The grid derives from UILayout directly, not from UIBoxLayout, so setSpacing and
    // setFitChildren are not among its entries; it has setCellSpacing instead.
    g_lua.registerClass("UIGridLayout", "UILayout");
    g_lua.registerClassStaticFunction("UIGridLayout", "create", luabinder::bind_fun(&createLayout<UIGridLayout>));
    bindMember<UIGridLayout>("setCellSize", &UIGridLayout::setCellSize);
    bindMember<UIGridLayout>("setCellWidth", &UIGridLayout::setCellWidth);
    bindMember<UIGridLayout>("setCellHeight", &UIGridLayout::setCellHeight);
    bindMember<UIGridLayout>("setCellSpacing", &UIGridLayout::setCellSpacing);
    bindMember<UIGridLayout>("setFlow", &UIGridLayout::setFlow);
    bindMember<UIGridLayout>("setNumColumns", &UIGridLayout::setNumColumns);
    bindMember<UIGridLayout>("setNumLines", &UIGridLayout::setNumLines);
    bindMember<UIGridLayout>("getNumColumns", &UIGridLayout::getNumColumns);
    bindMember<UIGridLayout>("getNumLines", &UIGridLayout::getNumLines);
    bindMember<UIGridLayout>("getCellSize", &UIGridLayout::getCellSize);
    bindMember<UIGridLayout>("getCellSpacing", &UIGridLayout::getCellSpacing);
    // UILayout above has an entry of the same name. This one is bound on the grid class itself,
    // with UIGridLayout as the object type.
    bindMember<UIGridLayout>("isUIGridLayout", &UIGridLayout::isUIGridLayout);
    g_lua.registerClass("UIAnchorLayout", "UILayout");
    g_lua.registerClassStaticFunction("UIAnchorLayout", "create", luabinder::bind_fun(&createLayout<UIAnchorLayout>));
    bindMember<UIAnchorLayout>("removeAnchors", &UIAnchorLayout::removeAnchors);
    bindMember<UIAnchorLayout>("centerIn", &UIAnchorLayout::centerIn);
    bindMember<UIAnchorLayout>("fill", &UIAnchorLayout::fill);
    // UIWidget is not registered in this function, so it must already be known to Lua when the
    // function runs. UIQrCode and UIParticles below name the same base and have the same need.
    g_lua.registerClass("UITextEdit", "UIWidget");
    g_lua.registerClassStaticFunction("UITextEdit", "create", luaObjectFactory<UITextEdit>());
    // The one text-edit entry that goes through a wrapper. The signature text lists only what the
    // script passes and leaves out the object: edit:setCursorPos(5, true) gives position 5 and
    // focusCursor true, with edit as the first C++ parameter. If the wrapper's parameters change,
    // this text has to change with them.
    g_lua.registerClassMemberFunction("UITextEdit", "setCursorPos", luabinder::withSignature("(int32, bool) -> nothing", luabinder::bind_fun(&setCursorPos)));
    // From here on the text-edit entries bind the members directly, so their parameters are those
    // of the C++ declarations. Adding a defaulted parameter to one of them alters the member's
    // type and with it the bound entry, even though C++ callers would compile unchanged.
    bindMember<UITextEdit>("setSelection", &UITextEdit::setSelection);
    bindMember<UITextEdit>("setCursorVisible", &UITextEdit::setCursorVisible);
    bindMember<UITextEdit>("setChangeCursorImage", &UITextEdit::setChangeCursorImage);
    bindMember<UITextEdit>("setTextHidden", &UITextEdit::setTextHidden);
    bindMember<UITextEdit>("setValidCharacters", &UITextEdit::setValidCharacters);
    bindMember<UITextEdit>("setShiftNavigation", &UITextEdit::setShiftNavigation);
    bindMember<UITextEdit>("setMultiline", &UITextEdit::setMultiline);
    bindMember<UITextEdit>("setEditable", &UITextEdit::setEditable);
    bindMember<UITextEdit>("setSelectable", &UITextEdit::setSelectable);
    bindMember<UITextEdit>("setSelectionColor", &UITextEdit::setSelectionColor);
    bindMember<UITextEdit>("setSelectionBackgroundColor", &UITextEdit::setSelectionBackgroundColor);
    bindMember<UITextEdit>("setMaxLength", &UITextEdit::setMaxLength);
    bindMember<UITextEdit>("setTextVirtualOffset", &UITextEdit::setTextVirtualOffset);
    bindMember<UITextEdit>("getTextVirtualOffset", &UITextEdit::getTextVirtualOffset);
    bindMember<UITextEdit>("getTextVirtualSize", &UITextEdit::getTextVirtualSize);
    bindMember<UITextEdit>("getTextTotalSize", &UITextEdit::getTextTotalSize);
    bindMember<UITextEdit>("moveCursorHorizontally", &UITextEdit::moveCursorHorizontally);
    bindMember<UITextEdit>("moveCursorVertically", &UITextEdit::moveCursorVertically);
    bindMember<UITextEdit>("appendText", &UITextEdit::appendText);
    bindMember<UITextEdit>("wrapText", &UITextEdit::wrapText);
    bindMember<UITextEdit>("removeCharacter", &UITextEdit::removeCharacter);
    bindMember<UITextEdit>("blinkCursor", &UITextEdit::blinkCursor);
    bindMember<UITextEdit>("del", &UITextEdit::del);
    bindMember<UITextEdit>("paste", &UITextEdit::paste);
    bindMember<UITextEdit>("copy", &UITextEdit::copy);
    bindMember<UITextEdit>("cut", &UITextEdit::cut);
    bindMember<UITextEdit>("selectAll", &UITextEdit::selectAll);
    bindMember<UITextEdit>("clearSelection", &UITextEdit::clearSelection);
    bindMember<UITextEdit>("getDisplayedText", &UITextEdit::getDisplayedText);
    bindMember<UITextEdit>("getSelection", &UITextEdit::getSelection);
    bindMember<UITextEdit>("getTextPos", &UITextEdit::getTextPos);
    bindMember<UITextEdit>("getCursorPos", &UITextEdit::getCursorPos);
    bindMember<UITextEdit>("getMaxLength", &UITextEdit::getMaxLength);
    bindMember<UITextEdit>("getSelectionStart", &UITextEdit::getSelectionStart);
    bindMember<UITextEdit>("getSelectionEnd", &UITextEdit::getSelectionEnd);
    bindMember<UITextEdit>("getSelectionColor", &UITextEdit::getSelectionColor);
    bindMember<UITextEdit>("getSelectionBackgroundColor", &UITextEdit::getSelectionBackgroundColor);
    bindMember<UITextEdit>("hasSelection", &UITextEdit::hasSelection);
    bindMember<UITextEdit>("isEditable", &UITextEdit::isEditable);
    bindMember<UITextEdit>("isSelectable", &UITextEdit::isSelectable);
    bindMember<UITextEdit>("isCursorVisible", &UITextEdit::isCursorVisible);
    bindMember<UITextEdit>("isChangingCursorImage", &UITextEdit::isChangingCursorImage);
    bindMember<UITextEdit>("isTextHidden", &UITextEdit::isTextHidden);
    bindMember<UITextEdit>("isShiftNavigation", &UITextEdit::isShiftNavigation);
    bindMember<UITextEdit>("isMultiline", &UITextEdit::isMultiline);
    // Uses luaObjectFactory without a parent argument, unlike the layouts. The widget's own
    // entries are two getter and setter pairs; the rest comes from UIWidget.
    g_lua.registerClass("UIQrCode", "UIWidget");
    g_lua.registerClassStaticFunction("UIQrCode", "create", luaObjectFactory<UIQrCode>());
    bindMember<UIQrCode>("getCode", &UIQrCode::getCode);
    bindMember<UIQrCode>("getCodeBorder", &UIQrCode::getCodeBorder);
    bindMember<UIQrCode>("setCode", &UIQrCode::setCode);
    bindMember<UIQrCode>("setCodeBorder", &UIQrCode::setCodeBorder);
    // No entries: programs reach scripts under their own class name.
    g_lua.registerClass("ShaderProgram");
    // Its Lua base is LuaObject, not ShaderProgram.
    g_lua.registerClass("PainterShaderProgram");
    // This is the only entry of the class. As the Lua base is not ShaderProgram, anything later
    // added to that class would not reach scripts through a PainterShaderProgram.
    bindMember<PainterShaderProgram>("addMultiTexture", &PainterShaderProgram::addMultiTexture);
    // Scripts can create an effect type, but the two entries after the factory only read from it;
    // no setter is bound.
    g_lua.registerClass("ParticleEffectType");
    g_lua.registerClassStaticFunction("ParticleEffectType", "create", luaObjectFactory<ParticleEffectType>());
    bindMember<ParticleEffectType>("getName", &ParticleEffectType::getName);
    bindMember<ParticleEffectType>("getDescription", &ParticleEffectType::getDescription);
    g_lua.registerClass("UIParticles", "UIWidget");
    g_lua.registerClassStaticFunction("UIParticles", "create", luaObjectFactory<UIParticles>());
    bindMember<UIParticles>("addEffect", &UIParticles::addEffect);
    bindMember<UIParticles>("setEffect", &UIParticles::setEffect);
    bindMember<UIParticles>("clearEffects", &UIParticles::clearEffects);
}

// Registers the sound classes apart from the layout group, so the two functions can be called
// independently. SoundSource comes first because the combined and stream sources name it as their
// base.
void registerSoundClasses()
{
    g_lua.registerClass("SoundSource");
    // SoundSource is the only class in this function with a create entry. Objects of the other
    // four have to be handed to scripts by engine code.
    g_lua.registerClassStaticFunction("SoundSource", "create", luaObjectFactory<SoundSource>());
    bindMember<SoundSource>("setName", &SoundSource::setName);
    bindMember<SoundSource>("play", &SoundSource::play);
    bindMember<SoundSource>("stop", &SoundSource::stop);
    bindMember<SoundSource>("isPlaying", &SoundSource::isPlaying);
    bindMember<SoundSource>("setGain", &SoundSource::setGain);
    bindMember<SoundSource>("setPosition", &SoundSource::setPosition);
    bindMember<SoundSource>("setVelocity", &SoundSource::setVelocity);
    bindMember<SoundSource>("setFading", &SoundSource::setFading);
    bindMember<SoundSource>("setLooping", &SoundSource::setLooping);
    bindMember<SoundSource>("setRelative", &SoundSource::setRelative);
    bindMember<SoundSource>("setReferenceDistance", &SoundSource::setReferenceDistance);
    bindMember<SoundSource>("setEffect", &SoundSource::setEffect);
    bindMember<SoundSource>("removeEffect", &SoundSource::removeEffect);
    // The kinds the sound manager makes answer every SoundSource entry.
    g_lua.registerClass("CombinedSoundSource", "SoundSource");
    // No members are bound for either derived source, so what a script can call on them is exactly
    // the SoundSource list. An entry meant for all sources belongs in that list and not here.
    g_lua.registerClass("StreamSoundSource", "SoundSource");
    // An effect is not a source: it is registered without SoundSource as base and has the single
    // entry setPreset. Effects and sources meet through setEffect and removeEffect, which are
    // bound on the source.
    g_lua.registerClass("SoundEffect");
    bindMember<SoundEffect>("setPreset", &SoundEffect::setPreset);
    // The channel shares names such as play, stop and setGain with SoundSource but does not derive
    // from it. These entries call SoundChannel members with their own parameters, so a change to
    // the source's version does not carry over.
    g_lua.registerClass("SoundChannel");
    bindMember<SoundChannel>("play", &SoundChannel::play);
    bindMember<SoundChannel>("stop", &SoundChannel::stop);
    bindMember<SoundChannel>("enqueue", &SoundChannel::enqueue);
    bindMember<SoundChannel>("enable", &SoundChannel::enable);
    bindMember<SoundChannel>("disable", &SoundChannel::disable);
    bindMember<SoundChannel>("setGain", &SoundChannel::setGain);
    bindMember<SoundChannel>("getGain", &SoundChannel::getGain);
    bindMember<SoundChannel>("setEnabled", &SoundChannel::setEnabled);
    bindMember<SoundChannel>("isEnabled", &SoundChannel::isEnabled);
    bindMember<SoundChannel>("getId", &SoundChannel::getId);
}
