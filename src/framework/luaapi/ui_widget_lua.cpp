// The Lua class UIWidget: its factory and its members up to the getters,
// in the API's order. The geometry, box, image and text members follow in
// ui_widget_appearance_lua.cpp; the two halves compile apart.
#include <cstdint>
#include <memory>
#include <string_view>

#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_binder.h"
#include "framework/lua/lua_interface.h"
#include "framework/luaapi/framework_lua_classes.h"
#include "framework/luaapi/lua_object_factory.h"
#include "framework/luaapi/ui_widget_lua.h"
#include "framework/ui/ui_anchor_layout.h"
#include "framework/ui/ui_layout.h"
#include "framework/ui/ui_widget.h"

namespace {

// Registers one member function of UIWidget under the name scripts call it by. M is deduced from
// the member pointer, so the same helper serves members with different parameters and results,
// const or not, and passes their exact type on to the binder. Deduction needs a single candidate,
// so an overloaded member must be cast to one signature first, as getChildIndex is. The four
// functions below are plain lists of calls to this helper and keep no state of their own; what
// they add lives in g_lua.
template<typename M>
void bindWidget(std::string_view name, M member)
{
    // UIWidget is spelled out rather than left to the pointer, because in C++ a pointer to a
    // member inherited from a base class has the base's type. Without it, a member declared higher
    // up could not be tied to UIWidget by its type alone.
    g_lua.bindClassMemberFunction<UIWidget>(name, member);
}

// Children, styles, anchors, focus and grabs.
void bindTreeMembers()
{
    // The text and the member pointer are independent of each other. The compiler checks that the
    // member exists but not that the text matches it, so a misspelt name still builds and shows up
    // when a script asks for the right one. Renaming a C++ method means changing the pointer here
    // and keeping the text, or scripts that use the old name lose it.
    bindWidget("addChild", &UIWidget::addChild);
    bindWidget("insertChild", &UIWidget::insertChild);
    bindWidget("removeChild", &UIWidget::removeChild);
    bindWidget("removeChildByIndex", &UIWidget::removeChildByIndex);
    bindWidget("focusChild", &UIWidget::focusChild);
    bindWidget("focusNextChild", &UIWidget::focusNextChild);
    bindWidget("focusPreviousChild", &UIWidget::focusPreviousChild);
    bindWidget("lowerChild", &UIWidget::lowerChild);
    bindWidget("raiseChild", &UIWidget::raiseChild);
    bindWidget("moveChildToIndex", &UIWidget::moveChildToIndex);
    bindWidget("reorderChildren", &UIWidget::reorderChildren);
    bindWidget("lockChild", &UIWidget::lockChild);
    bindWidget("unlockChild", &UIWidget::unlockChild);
    bindWidget("mergeStyle", &UIWidget::mergeStyle);
    bindWidget("applyStyle", &UIWidget::applyStyle);
    bindWidget("addAnchor", &UIWidget::addAnchor);
    bindWidget("removeAnchor", &UIWidget::removeAnchor);
    bindWidget("fill", &UIWidget::fill);
    bindWidget("centerIn", &UIWidget::centerIn);
    bindWidget("breakAnchors", &UIWidget::breakAnchors);
    bindWidget("updateParentLayout", &UIWidget::updateParentLayout);
    bindWidget("updateLayout", &UIWidget::updateLayout);
    bindWidget("lock", &UIWidget::lock);
    bindWidget("unlock", &UIWidget::unlock);
    bindWidget("focus", &UIWidget::focus);
    bindWidget("lower", &UIWidget::lower);
    bindWidget("raise", &UIWidget::raise);
    bindWidget("grabMouse", &UIWidget::grabMouse);
    bindWidget("ungrabMouse", &UIWidget::ungrabMouse);
    bindWidget("grabKeyboard", &UIWidget::grabKeyboard);
    bindWidget("ungrabKeyboard", &UIWidget::ungrabKeyboard);
    bindWidget("bindRectToParent", &UIWidget::bindRectToParent);
    bindWidget("destroy", &UIWidget::destroy);
    bindWidget("destroyChildren", &UIWidget::destroyChildren);
    bindWidget("removeChildren", &UIWidget::removeChildren);
    bindWidget("hideChildren", &UIWidget::hideChildren);
    bindWidget("showChildren", &UIWidget::showChildren);
}

// Identity, layout and state setters.
void bindStateSetters()
{
    bindWidget("setId", &UIWidget::setId);
    // A second script name for the same method as the line above: setId and setWidgetId both end
    // in UIWidget::setId. A change to that method reaches callers of either name, and dropping one
    // of the two lines breaks the scripts that use that spelling.
    bindWidget("setWidgetId", &UIWidget::setId);
    bindWidget("setParent", &UIWidget::setParent);
    bindWidget("setLayout", &UIWidget::setLayout);
    bindWidget("setRect", &UIWidget::setRect);
    bindWidget("setStyle", &UIWidget::setStyle);
    bindWidget("setStyleFromNode", &UIWidget::setStyleFromNode);
    bindWidget("setEnabled", &UIWidget::setEnabled);
    bindWidget("setDisabled", &UIWidget::setDisabled);
    bindWidget("setVisible", &UIWidget::setVisible);
    bindWidget("setDisplay", &UIWidget::setDisplay);
    // A getter among the setters, kept beside its counterpart setDisplay. It is bound here and not
    // in bindStateGetters, so look here before adding it there a second time.
    bindWidget("getDisplay", &UIWidget::getDisplay);
    bindWidget("setConditionIf", &UIWidget::setConditionIf);
    bindWidget("setOn", &UIWidget::setOn);
    bindWidget("setChecked", &UIWidget::setChecked);
    bindWidget("setFocusable", &UIWidget::setFocusable);
    bindWidget("setPhantom", &UIWidget::setPhantom);
    bindWidget("setDraggable", &UIWidget::setDraggable);
    bindWidget("setFixedSize", &UIWidget::setFixedSize);
    bindWidget("setClipping", &UIWidget::setClipping);
    bindWidget("setLastFocusReason", &UIWidget::setLastFocusReason);
    bindWidget("setAutoFocusPolicy", &UIWidget::setAutoFocusPolicy);
    bindWidget("setAutoRepeatDelay", &UIWidget::setAutoRepeatDelay);
    bindWidget("setVirtualOffset", &UIWidget::setVirtualOffset);
}

// Children and geometry queries, and the geometry and state operations.
void bindQueries()
{
    bindWidget("isVisible", &UIWidget::isVisible);
    bindWidget("isEffectivelyVisible", &UIWidget::isEffectivelyVisible);
    bindWidget("isChildLocked", &UIWidget::isChildLocked);
    bindWidget("hasChild", &UIWidget::hasChild);
    // The cast selects the const overload that takes a widget pointer and returns int32_t; from an
    // overloaded name alone the template could not deduce M. Scripts therefore reach this one
    // signature under the name. If the method's parameter, result or constness changes, the cast
    // stops compiling, so the binding cannot drift to another overload unnoticed.
    bindWidget("getChildIndex", static_cast<int32_t (UIWidget::*)(const UIWidgetPtr&) const>(&UIWidget::getChildIndex));
    bindWidget("getMarginRect", &UIWidget::getMarginRect);
    bindWidget("getPaddingRect", &UIWidget::getPaddingRect);
    bindWidget("getChildrenRect", &UIWidget::getChildrenRect);
    bindWidget("getAnchoredLayout", &UIWidget::getAnchoredLayout);
    bindWidget("getAnchors", &UIWidget::getAnchors);
    bindWidget("getAnchorType", &UIWidget::getAnchorType);
    bindWidget("getRootParent", &UIWidget::getRootParent);
    bindWidget("getChildAfter", &UIWidget::getChildAfter);
    bindWidget("getChildBefore", &UIWidget::getChildBefore);
    bindWidget("getChildById", &UIWidget::getChildById);
    bindWidget("getChildByPos", &UIWidget::getChildByPos);
    bindWidget("getChildByIndex", &UIWidget::getChildByIndex);
    bindWidget("getChildByState", &UIWidget::getChildByState);
    bindWidget("getChildByStyleName", &UIWidget::getChildByStyleName);
    bindWidget("getNearestChild", &UIWidget::getNearestChild);
    bindWidget("recursiveGetChildById", &UIWidget::recursiveGetChildById);
    bindWidget("recursiveGetChildByPos", &UIWidget::recursiveGetChildByPos);
    bindWidget("recursiveGetChildByState", &UIWidget::recursiveGetChildByState);
    bindWidget("recursiveGetChildren", &UIWidget::recursiveGetChildren);
    bindWidget("recursiveGetChildrenByPos", &UIWidget::recursiveGetChildrenByPos);
    bindWidget("recursiveGetChildrenByMarginPos", &UIWidget::recursiveGetChildrenByMarginPos);
    bindWidget("recursiveGetChildrenByState", &UIWidget::recursiveGetChildrenByState);
    bindWidget("recursiveGetChildrenByStyleName", &UIWidget::recursiveGetChildrenByStyleName);
    bindWidget("backwardsGetWidgetById", &UIWidget::backwardsGetWidgetById);
    // From here to the end of the list the members act on the widget instead of answering a
    // question about it. They are bound through the same helper, since a member that changes the
    // widget and a const query differ just in the deduced type.
    bindWidget("resize", &UIWidget::resize);
    bindWidget("move", &UIWidget::move);
    bindWidget("rotate", &UIWidget::rotate);
    bindWidget("hide", &UIWidget::hide);
    bindWidget("show", &UIWidget::show);
    bindWidget("disable", &UIWidget::disable);
    bindWidget("enable", &UIWidget::enable);
}

// State and identity getters.
void bindStateGetters()
{
    bindWidget("isActive", &UIWidget::isActive);
    bindWidget("isEnabled", &UIWidget::isEnabled);
    bindWidget("isDisabled", &UIWidget::isDisabled);
    bindWidget("isFocused", &UIWidget::isFocused);
    bindWidget("isHovered", &UIWidget::isHovered);
    bindWidget("isChildHovered", &UIWidget::isChildHovered);
    bindWidget("isPressed", &UIWidget::isPressed);
    bindWidget("isFirst", &UIWidget::isFirst);
    bindWidget("isMiddle", &UIWidget::isMiddle);
    bindWidget("isLast", &UIWidget::isLast);
    bindWidget("isAlternate", &UIWidget::isAlternate);
    bindWidget("isChecked", &UIWidget::isChecked);
    bindWidget("isOn", &UIWidget::isOn);
    bindWidget("isDragging", &UIWidget::isDragging);
    bindWidget("isHidden", &UIWidget::isHidden);
    bindWidget("isExplicitlyEnabled", &UIWidget::isExplicitlyEnabled);
    bindWidget("isExplicitlyVisible", &UIWidget::isExplicitlyVisible);
    bindWidget("isFocusable", &UIWidget::isFocusable);
    bindWidget("isPhantom", &UIWidget::isPhantom);
    bindWidget("isDraggable", &UIWidget::isDraggable);
    bindWidget("isFixedSize", &UIWidget::isFixedSize);
    bindWidget("isClipping", &UIWidget::isClipping);
    bindWidget("isDestroyed", &UIWidget::isDestroyed);
    bindWidget("isFirstOnStyle", &UIWidget::isFirstOnStyle);
    // Bound with the state flags although it concerns text, whose other members are left to the
    // appearance half. Moving it there means removing this line in the same change, so that the
    // name keeps a single registration.
    bindWidget("isTextWrap", &UIWidget::isTextWrap);
    bindWidget("hasChildren", &UIWidget::hasChildren);
    bindWidget("containsMarginPoint", &UIWidget::containsMarginPoint);
    bindWidget("containsPaddingPoint", &UIWidget::containsPaddingPoint);
    bindWidget("containsPoint", &UIWidget::containsPoint);
    bindWidget("intersects", &UIWidget::intersects);
    bindWidget("intersectsMargin", &UIWidget::intersectsMargin);
    bindWidget("intersectsPadding", &UIWidget::intersectsPadding);
    bindWidget("getId", &UIWidget::getId);
    bindWidget("getSource", &UIWidget::getSource);
    bindWidget("getParent", &UIWidget::getParent);
    bindWidget("getFocusedChild", &UIWidget::getFocusedChild);
    bindWidget("getHoveredChild", &UIWidget::getHoveredChild);
    bindWidget("getChildren", &UIWidget::getChildren);
    bindWidget("getReverseChildren", &UIWidget::getReverseChildren);
    bindWidget("getFirstChild", &UIWidget::getFirstChild);
    bindWidget("getLastChild", &UIWidget::getLastChild);
    bindWidget("getLayout", &UIWidget::getLayout);
    bindWidget("getStyle", &UIWidget::getStyle);
    bindWidget("getChildCount", &UIWidget::getChildCount);
    bindWidget("getLastFocusReason", &UIWidget::getLastFocusReason);
    bindWidget("getAutoFocusPolicy", &UIWidget::getAutoFocusPolicy);
    bindWidget("getAutoRepeatDelay", &UIWidget::getAutoRepeatDelay);
    bindWidget("getVirtualOffset", &UIWidget::getVirtualOffset);
    bindWidget("getStyleName", &UIWidget::getStyleName);
    bindWidget("getLastClickPosition", &UIWidget::getLastClickPosition);
}

} // namespace

// Builds the complete UIWidget class in g_lua: first the class, then its factory, then the members
// in four groups, and last the appearance half. ui_widget_lua_class.cpp defines a function with
// this same name that registers the bare class, so a program can link one of the two files but not
// both. Callers see no difference in the signature; what changes is whether scripts find the
// factory and the members.
void registerUIWidgetClass()
{
    // Comes first because the factory and the members below are attached to this class. The name
    // is the one scripts see, and the factory registration that follows has to repeat it exactly.
    g_lua.registerClass("UIWidget");
    // The UI manager calls this with no arguments for every widget of a
    // layout; a script's stray arguments are dropped the same way.
    g_lua.registerClassStaticFunction("UIWidget", "create", luaObjectFactory<UIWidget>());
    // No name appears twice across these four groups, so their order among themselves overrides
    // nothing and just follows the API's order. A new group must be called here as well: one that
    // is written but not called leaves its members out of the class.
    bindTreeMembers();
    bindStateSetters();
    bindQueries();
    bindStateGetters();
    // Defined in the other half and declared in ui_widget_lua.h. Without this call the program
    // still builds, but the class lacks its geometry, box, image and text members.
    registerUIWidgetAppearanceMembers();
}
