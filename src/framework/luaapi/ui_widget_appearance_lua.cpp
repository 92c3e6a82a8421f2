// The geometry, box, colour, image, text, HTML and event members of the
// Lua class UIWidget, in the API's order, after those of ui_widget_lua.cpp.
#include <cstdint>
#include <memory>
#include <string_view>

#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_binder.h"
#include "framework/lua/lua_interface.h"
#include "framework/luaapi/framework_lua_classes.h"
#include "framework/luaapi/ui_widget_lua.h"
#include "framework/ui/ui_widget.h"

namespace {

// M is deduced from the member pointer, so one helper serves every signature. Deduction needs a
// single candidate: if a bound UIWidget method gains an overload, its bare name becomes ambiguous
// here and the call must cast the pointer to the wanted signature.
template<typename M>
void bindAppearance(std::string_view name, M member)
{
    // UIWidget is named explicitly because a pointer to an inherited member carries the base class
    // in its type, and the function would then not be tied to UIWidget. Nothing in this file
    // registers the class, so that has to happen before these binds run.
    g_lua.bindClassMemberFunction<UIWidget>(name, member);
}

// Geometry, colours, background, icon, borders, margins, paddings and offsets.
void bindGeometrySetters()
{
    // The text is the name scripts call and the pointer is the code that runs. The compiler checks
    // only the pointer, so a misspelt text still builds and shows up later as a missing method in
    // a script. Check both halves of a line when copying it.
    bindAppearance("setX", &UIWidget::setX);
    bindAppearance("setY", &UIWidget::setY);
    bindAppearance("setWidth", &UIWidget::setWidth);
    bindAppearance("setHeight", &UIWidget::setHeight);
    // Argument types come from the C++ signature, here and in every line below. Changing a
    // parameter type in UIWidget therefore changes what scripts must pass, with no edit in this
    // file to draw attention to it.
    bindAppearance("setSize", &UIWidget::setSize);
    // The limits come per axis and as a whole size, and each of these six setters has a getter of
    // the matching name in bindGeometryGetters. Keep the two lists in step when a limit is added
    // or renamed.
    bindAppearance("setMinWidth", &UIWidget::setMinWidth);
    bindAppearance("setMaxWidth", &UIWidget::setMaxWidth);
    bindAppearance("setMinHeight", &UIWidget::setMinHeight);
    bindAppearance("setMaxHeight", &UIWidget::setMaxHeight);
    bindAppearance("setMinSize", &UIWidget::setMinSize);
    bindAppearance("setMaxSize", &UIWidget::setMaxSize);
    bindAppearance("setPosition", &UIWidget::setPosition);
    bindAppearance("setColor", &UIWidget::setColor);
    bindAppearance("setBackgroundColor", &UIWidget::setBackgroundColor);
    bindAppearance("setBackgroundOffsetX", &UIWidget::setBackgroundOffsetX);
    bindAppearance("setBackgroundOffsetY", &UIWidget::setBackgroundOffsetY);
    bindAppearance("setBackgroundOffset", &UIWidget::setBackgroundOffset);
    bindAppearance("setBackgroundWidth", &UIWidget::setBackgroundWidth);
    bindAppearance("setBackgroundHeight", &UIWidget::setBackgroundHeight);
    bindAppearance("setBackgroundSize", &UIWidget::setBackgroundSize);
    bindAppearance("setBackgroundRect", &UIWidget::setBackgroundRect);
    // The icon itself can be set here, but the getter list has no getIcon; what can be read back
    // is its colour, offset, size, rectangle, clip and alignment.
    bindAppearance("setIcon", &UIWidget::setIcon);
    bindAppearance("setIconColor", &UIWidget::setIconColor);
    bindAppearance("setIconOffsetX", &UIWidget::setIconOffsetX);
    bindAppearance("setIconOffsetY", &UIWidget::setIconOffsetY);
    bindAppearance("setIconOffset", &UIWidget::setIconOffset);
    bindAppearance("setIconWidth", &UIWidget::setIconWidth);
    bindAppearance("setIconHeight", &UIWidget::setIconHeight);
    bindAppearance("setIconSize", &UIWidget::setIconSize);
    bindAppearance("setIconRect", &UIWidget::setIconRect);
    bindAppearance("setIconClip", &UIWidget::setIconClip);
    bindAppearance("setIconAlign", &UIWidget::setIconAlign);
    // The side comes last in these names, as in setBorderWidthTop, while the getters put it before
    // the property, as in getBorderTopWidth. Scripts depend on both spellings, so do not align one
    // with the other.
    bindAppearance("setBorderWidth", &UIWidget::setBorderWidth);
    bindAppearance("setBorderWidthTop", &UIWidget::setBorderWidthTop);
    bindAppearance("setBorderWidthRight", &UIWidget::setBorderWidthRight);
    bindAppearance("setBorderWidthBottom", &UIWidget::setBorderWidthBottom);
    bindAppearance("setBorderWidthLeft", &UIWidget::setBorderWidthLeft);
    bindAppearance("setBorderColor", &UIWidget::setBorderColor);
    bindAppearance("setBorderColorTop", &UIWidget::setBorderColorTop);
    bindAppearance("setBorderColorRight", &UIWidget::setBorderColorRight);
    bindAppearance("setBorderColorBottom", &UIWidget::setBorderColorBottom);
    bindAppearance("setBorderColorLeft", &UIWidget::setBorderColorLeft);
    // Margins are set under seven names but read back under four, one for each side. The getter
    // list has no counterpart for the plain, horizontal and vertical forms, so a script that wants
    // those values reads the sides.
    bindAppearance("setMargin", &UIWidget::setMargin);
    bindAppearance("setMarginHorizontal", &UIWidget::setMarginHorizontal);
    bindAppearance("setMarginVertical", &UIWidget::setMarginVertical);
    bindAppearance("setMarginTop", &UIWidget::setMarginTop);
    bindAppearance("setMarginRight", &UIWidget::setMarginRight);
    bindAppearance("setMarginBottom", &UIWidget::setMarginBottom);
    bindAppearance("setMarginLeft", &UIWidget::setMarginLeft);
    // Paddings follow the pattern of the margins: seven setters here, and getters for the four
    // single sides only.
    bindAppearance("setPadding", &UIWidget::setPadding);
    bindAppearance("setPaddingHorizontal", &UIWidget::setPaddingHorizontal);
    bindAppearance("setPaddingVertical", &UIWidget::setPaddingVertical);
    bindAppearance("setPaddingTop", &UIWidget::setPaddingTop);
    bindAppearance("setPaddingRight", &UIWidget::setPaddingRight);
    bindAppearance("setPaddingBottom", &UIWidget::setPaddingBottom);
    bindAppearance("setPaddingLeft", &UIWidget::setPaddingLeft);
    bindAppearance("setOpacity", &UIWidget::setOpacity);
    bindAppearance("setRotation", &UIWidget::setRotation);
    // These four sides and the placement are set without a matching getter in the list below. They
    // are entries separate from setX, setY and setPosition, so a change to one of those members
    // does not carry over to these names by itself.
    bindAppearance("setTop", &UIWidget::setTop);
    bindAppearance("setBottom", &UIWidget::setBottom);
    bindAppearance("setRight", &UIWidget::setRight);
    bindAppearance("setLeft", &UIWidget::setLeft);
    bindAppearance("setPlacement", &UIWidget::setPlacement);
}

// The getters of those.
void bindGeometryGetters()
{
    // What a getter hands to Lua follows from its C++ return type, so changing that type in
    // UIWidget changes the value existing scripts receive, even though the line here stays the
    // same.
    bindAppearance("getX", &UIWidget::getX);
    bindAppearance("getY", &UIWidget::getY);
    bindAppearance("getPosition", &UIWidget::getPosition);
    // The centre is read-only among these members, as is the full rectangle from getRect: neither
    // has a setter in the list above, where position and size are set separately.
    bindAppearance("getCenter", &UIWidget::getCenter);
    bindAppearance("getWidth", &UIWidget::getWidth);
    bindAppearance("getHeight", &UIWidget::getHeight);
    bindAppearance("getSize", &UIWidget::getSize);
    bindAppearance("getRect", &UIWidget::getRect);
    bindAppearance("getMinWidth", &UIWidget::getMinWidth);
    bindAppearance("getMaxWidth", &UIWidget::getMaxWidth);
    bindAppearance("getMinHeight", &UIWidget::getMinHeight);
    bindAppearance("getMaxHeight", &UIWidget::getMaxHeight);
    bindAppearance("getMinSize", &UIWidget::getMinSize);
    bindAppearance("getMaxSize", &UIWidget::getMaxSize);
    bindAppearance("getColor", &UIWidget::getColor);
    bindAppearance("getBackgroundColor", &UIWidget::getBackgroundColor);
    bindAppearance("getBackgroundOffsetX", &UIWidget::getBackgroundOffsetX);
    bindAppearance("getBackgroundOffsetY", &UIWidget::getBackgroundOffsetY);
    bindAppearance("getBackgroundOffset", &UIWidget::getBackgroundOffset);
    bindAppearance("getBackgroundWidth", &UIWidget::getBackgroundWidth);
    bindAppearance("getBackgroundHeight", &UIWidget::getBackgroundHeight);
    bindAppearance("getBackgroundSize", &UIWidget::getBackgroundSize);
    bindAppearance("getBackgroundRect", &UIWidget::getBackgroundRect);
    bindAppearance("getIconColor", &UIWidget::getIconColor);
    bindAppearance("getIconOffsetX", &UIWidget::getIconOffsetX);
    bindAppearance("getIconOffsetY", &UIWidget::getIconOffsetY);
    bindAppearance("getIconOffset", &UIWidget::getIconOffset);
    bindAppearance("getIconWidth", &UIWidget::getIconWidth);
    bindAppearance("getIconHeight", &UIWidget::getIconHeight);
    bindAppearance("getIconSize", &UIWidget::getIconSize);
    bindAppearance("getIconRect", &UIWidget::getIconRect);
    bindAppearance("getIconClip", &UIWidget::getIconClip);
    bindAppearance("getIconAlign", &UIWidget::getIconAlign);
    // A getter name cannot be formed by swapping set for get here: the counterpart of
    // setBorderColorTop is getBorderTopColor. There is also no getter for the border colour or
    // width as a whole, only for each side.
    bindAppearance("getBorderTopColor", &UIWidget::getBorderTopColor);
    bindAppearance("getBorderRightColor", &UIWidget::getBorderRightColor);
    bindAppearance("getBorderBottomColor", &UIWidget::getBorderBottomColor);
    bindAppearance("getBorderLeftColor", &UIWidget::getBorderLeftColor);
    bindAppearance("getBorderTopWidth", &UIWidget::getBorderTopWidth);
    bindAppearance("getBorderRightWidth", &UIWidget::getBorderRightWidth);
    bindAppearance("getBorderBottomWidth", &UIWidget::getBorderBottomWidth);
    bindAppearance("getBorderLeftWidth", &UIWidget::getBorderLeftWidth);
    // The image source is read here, among the geometry getters, while its setter is in
    // bindImageMembers. Look in both functions before adding an image member, or the same name may
    // be bound twice.
    bindAppearance("getImageSource", &UIWidget::getImageSource);
    bindAppearance("getMarginTop", &UIWidget::getMarginTop);
    bindAppearance("getMarginRight", &UIWidget::getMarginRight);
    bindAppearance("getMarginBottom", &UIWidget::getMarginBottom);
    bindAppearance("getMarginLeft", &UIWidget::getMarginLeft);
    bindAppearance("getPaddingTop", &UIWidget::getPaddingTop);
    bindAppearance("getPaddingRight", &UIWidget::getPaddingRight);
    bindAppearance("getPaddingBottom", &UIWidget::getPaddingBottom);
    bindAppearance("getPaddingLeft", &UIWidget::getPaddingLeft);
    bindAppearance("getOpacity", &UIWidget::getOpacity);
    bindAppearance("getRotation", &UIWidget::getRotation);
}

// The image.
void bindImageMembers()
{
    // Setters come first in this group and getters follow from getImageClip on. The getter of the
    // source is the exception, as bindGeometryGetters has already bound it.
    bindAppearance("setImageSource", &UIWidget::setImageSource);
    bindAppearance("setImageClip", &UIWidget::setImageClip);
    bindAppearance("setImageOffsetX", &UIWidget::setImageOffsetX);
    bindAppearance("setImageOffsetY", &UIWidget::setImageOffsetY);
    bindAppearance("setImageOffset", &UIWidget::setImageOffset);
    bindAppearance("setImageWidth", &UIWidget::setImageWidth);
    bindAppearance("setImageHeight", &UIWidget::setImageHeight);
    bindAppearance("setImageSize", &UIWidget::setImageSize);
    bindAppearance("setImageRect", &UIWidget::setImageRect);
    bindAppearance("setImageColor", &UIWidget::setImageColor);
    bindAppearance("setImageFixedRatio", &UIWidget::setImageFixedRatio);
    // Repetition can be switched but not queried through this group: fixed ratio, smoothing and
    // automatic resizing each have an is-getter below, and this flag has none.
    bindAppearance("setImageRepeated", &UIWidget::setImageRepeated);
    bindAppearance("setImageSmooth", &UIWidget::setImageSmooth);
    bindAppearance("setImageAutoResize", &UIWidget::setImageAutoResize);
    bindAppearance("setImageBorderTop", &UIWidget::setImageBorderTop);
    bindAppearance("setImageBorderRight", &UIWidget::setImageBorderRight);
    bindAppearance("setImageBorderBottom", &UIWidget::setImageBorderBottom);
    bindAppearance("setImageBorderLeft", &UIWidget::setImageBorderLeft);
    // The plain form has no getter; scripts read the image border one side at a time. These names
    // are also distinct from setBorderWidth and its relatives, which are bound to other members.
    bindAppearance("setImageBorder", &UIWidget::setImageBorder);
    bindAppearance("getImageClip", &UIWidget::getImageClip);
    bindAppearance("getImageOffsetX", &UIWidget::getImageOffsetX);
    bindAppearance("getImageOffsetY", &UIWidget::getImageOffsetY);
    bindAppearance("getImageOffset", &UIWidget::getImageOffset);
    bindAppearance("getImageWidth", &UIWidget::getImageWidth);
    bindAppearance("getImageHeight", &UIWidget::getImageHeight);
    bindAppearance("getImageSize", &UIWidget::getImageSize);
    bindAppearance("getImageRect", &UIWidget::getImageRect);
    bindAppearance("getImageColor", &UIWidget::getImageColor);
    // The boolean getters begin with is instead of get, so a script looking for getImageSmooth or
    // getImageFixedRatio finds nothing under that name here.
    bindAppearance("isImageFixedRatio", &UIWidget::isImageFixedRatio);
    bindAppearance("isImageSmooth", &UIWidget::isImageSmooth);
    bindAppearance("isImageAutoResize", &UIWidget::isImageAutoResize);
    bindAppearance("getImageBorderTop", &UIWidget::getImageBorderTop);
    bindAppearance("getImageBorderRight", &UIWidget::getImageBorderRight);
    bindAppearance("getImageBorderBottom", &UIWidget::getImageBorderBottom);
    bindAppearance("getImageBorderLeft", &UIWidget::getImageBorderLeft);
    // Both texture dimensions are read-only in this group. They are bound to members other than
    // getImageWidth and getImageHeight, so scripts should not treat the two pairs as
    // interchangeable.
    bindAppearance("getImageTextureWidth", &UIWidget::getImageTextureWidth);
    bindAppearance("getImageTextureHeight", &UIWidget::getImageTextureHeight);
}

// Text, font and shader.
void bindTextMembers()
{
    // This and clearText are actions, not plain property setters, and stand first because the
    // group follows the API's order and is not sorted by kind.
    bindAppearance("resizeToText", &UIWidget::resizeToText);
    bindAppearance("clearText", &UIWidget::clearText);
    bindAppearance("setText", &UIWidget::setText);
    bindAppearance("setColoredText", &UIWidget::setColoredText);
    bindAppearance("setTextAlign", &UIWidget::setTextAlign);
    bindAppearance("setTextOffset", &UIWidget::setTextOffset);
    // Wrapping and the three automatic resize switches are write-only in this group. A script that
    // needs their state later has to remember what it set.
    bindAppearance("setTextWrap", &UIWidget::setTextWrap);
    bindAppearance("setTextAutoResize", &UIWidget::setTextAutoResize);
    bindAppearance("setTextVerticalAutoResize", &UIWidget::setTextVerticalAutoResize);
    bindAppearance("setTextHorizontalAutoResize", &UIWidget::setTextHorizontalAutoResize);
    bindAppearance("setFont", &UIWidget::setFont);
    bindAppearance("setFontScale", &UIWidget::setFontScale);
    bindAppearance("setTTFFont", &UIWidget::setTTFFont);
    bindAppearance("setStroke", &UIWidget::setStroke);
    // A shader is set by this entry, but the group offers only hasShader to ask about it, so
    // scripts can learn whether there is one and not which.
    bindAppearance("setShader", &UIWidget::setShader);
    bindAppearance("getText", &UIWidget::getText);
    // Bound to a different member than getText, so the two may give different strings; a script
    // that stores or compares text has to choose between them deliberately.
    bindAppearance("getDrawText", &UIWidget::getDrawText);
    bindAppearance("getTextAlign", &UIWidget::getTextAlign);
    bindAppearance("getTextOffset", &UIWidget::getTextOffset);
    bindAppearance("getFont", &UIWidget::getFont);
    bindAppearance("getTextSize", &UIWidget::getTextSize);
    bindAppearance("hasShader", &UIWidget::hasShader);
}

// Tree, HTML, draw orders and text events.
void bindTreeAndEventMembers()
{
    // From here on, entries that change the widget stand among entries that only ask about it, so
    // a neighbouring line says nothing about whether a call has side effects.
    bindAppearance("disableUpdateTemporarily", &UIWidget::disableUpdateTemporarily);
    bindAppearance("getNextWidget", &UIWidget::getNextWidget);
    bindAppearance("getPrevWidget", &UIWidget::getPrevWidget);
    bindAppearance("hasAnchoredLayout", &UIWidget::hasAnchoredLayout);
    bindAppearance("isOnHtml", &UIWidget::isOnHtml);
    bindAppearance("append", &UIWidget::append);
    bindAppearance("prepend", &UIWidget::prepend);
    bindAppearance("insert", &UIWidget::insert);
    bindAppearance("html", &UIWidget::html);
    bindAppearance("remove", &UIWidget::remove);
    bindAppearance("getHtmlId", &UIWidget::getHtmlId);
    // The five draw orders, for background, image, icon, text and border, can be set but have no
    // getters in this group. A new drawable part would need its own line here to be ordered from
    // scripts.
    bindAppearance("setBackgroundDrawOrder", &UIWidget::setBackgroundDrawOrder);
    bindAppearance("setImageDrawOrder", &UIWidget::setImageDrawOrder);
    bindAppearance("setIconDrawOrder", &UIWidget::setIconDrawOrder);
    bindAppearance("setTextDrawOrder", &UIWidget::setTextDrawOrder);
    bindAppearance("setBorderDrawOrder", &UIWidget::setBorderDrawOrder);
    bindAppearance("querySelectorAll", &UIWidget::querySelectorAll);
    bindAppearance("querySelector", &UIWidget::querySelector);
    bindAppearance("getTextByPos", &UIWidget::getTextByPos);
    // The listener entries form a set: one installs, one removes and one asks. A change to how
    // UIWidget identifies a listener has to be made in all three members, or a script could
    // install one that it can no longer find or remove.
    bindAppearance("setEventListener", &UIWidget::setEventListener);
    bindAppearance("removeEventListener", &UIWidget::removeEventListener);
    bindAppearance("hasEventListener", &UIWidget::hasEventListener);
    // The two overflow settings concern text but are bound here, at the end, and not in
    // bindTextMembers. Moving them would change the order of the binds.
    bindAppearance("setTextOverflowLength", &UIWidget::setTextOverflowLength);
    bindAppearance("setTextOverflowCharacter", &UIWidget::setTextOverflowCharacter);
}

} // namespace

// Adds to the existing UIWidget class, so call it after that class is registered. The five groups
// do not depend on one another; their sequence follows the API, and a new member belongs at its
// place in that sequence even where its subject suggests another group.
void registerUIWidgetAppearanceMembers()
{
    bindGeometrySetters();
    bindGeometryGetters();
    bindImageMembers();
    bindTextMembers();
    bindTreeAndEventMembers();
}
