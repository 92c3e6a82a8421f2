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

template<typename M>
void bindWidget(std::string_view name, M member)
{
    g_lua.bindClassMemberFunction<UIWidget>(name, member);
}

// Geometry, colours, background, icon, borders, margins, paddings and offsets.
void bindGeometrySetters()
{
    bindWidget("setX", &UIWidget::setX);
    bindWidget("setY", &UIWidget::setY);
    bindWidget("setWidth", &UIWidget::setWidth);
    bindWidget("setHeight", &UIWidget::setHeight);
    bindWidget("setSize", &UIWidget::setSize);
    bindWidget("setMinWidth", &UIWidget::setMinWidth);
    bindWidget("setMaxWidth", &UIWidget::setMaxWidth);
    bindWidget("setMinHeight", &UIWidget::setMinHeight);
    bindWidget("setMaxHeight", &UIWidget::setMaxHeight);
    bindWidget("setMinSize", &UIWidget::setMinSize);
    bindWidget("setMaxSize", &UIWidget::setMaxSize);
    bindWidget("setPosition", &UIWidget::setPosition);
    bindWidget("setColor", &UIWidget::setColor);
    bindWidget("setBackgroundColor", &UIWidget::setBackgroundColor);
    bindWidget("setBackgroundOffsetX", &UIWidget::setBackgroundOffsetX);
    bindWidget("setBackgroundOffsetY", &UIWidget::setBackgroundOffsetY);
    bindWidget("setBackgroundOffset", &UIWidget::setBackgroundOffset);
    bindWidget("setBackgroundWidth", &UIWidget::setBackgroundWidth);
    bindWidget("setBackgroundHeight", &UIWidget::setBackgroundHeight);
    bindWidget("setBackgroundSize", &UIWidget::setBackgroundSize);
    bindWidget("setBackgroundRect", &UIWidget::setBackgroundRect);
    bindWidget("setIcon", &UIWidget::setIcon);
    bindWidget("setIconColor", &UIWidget::setIconColor);
    bindWidget("setIconOffsetX", &UIWidget::setIconOffsetX);
    bindWidget("setIconOffsetY", &UIWidget::setIconOffsetY);
    bindWidget("setIconOffset", &UIWidget::setIconOffset);
    bindWidget("setIconWidth", &UIWidget::setIconWidth);
    bindWidget("setIconHeight", &UIWidget::setIconHeight);
    bindWidget("setIconSize", &UIWidget::setIconSize);
    bindWidget("setIconRect", &UIWidget::setIconRect);
    bindWidget("setIconClip", &UIWidget::setIconClip);
    bindWidget("setIconAlign", &UIWidget::setIconAlign);
    bindWidget("setBorderWidth", &UIWidget::setBorderWidth);
    bindWidget("setBorderWidthTop", &UIWidget::setBorderWidthTop);
    bindWidget("setBorderWidthRight", &UIWidget::setBorderWidthRight);
    bindWidget("setBorderWidthBottom", &UIWidget::setBorderWidthBottom);
    bindWidget("setBorderWidthLeft", &UIWidget::setBorderWidthLeft);
    bindWidget("setBorderColor", &UIWidget::setBorderColor);
    bindWidget("setBorderColorTop", &UIWidget::setBorderColorTop);
    bindWidget("setBorderColorRight", &UIWidget::setBorderColorRight);
    bindWidget("setBorderColorBottom", &UIWidget::setBorderColorBottom);
    bindWidget("setBorderColorLeft", &UIWidget::setBorderColorLeft);
    bindWidget("setMargin", &UIWidget::setMargin);
    bindWidget("setMarginHorizontal", &UIWidget::setMarginHorizontal);
    bindWidget("setMarginVertical", &UIWidget::setMarginVertical);
    bindWidget("setMarginTop", &UIWidget::setMarginTop);
    bindWidget("setMarginRight", &UIWidget::setMarginRight);
    bindWidget("setMarginBottom", &UIWidget::setMarginBottom);
    bindWidget("setMarginLeft", &UIWidget::setMarginLeft);
    bindWidget("setPadding", &UIWidget::setPadding);
    bindWidget("setPaddingHorizontal", &UIWidget::setPaddingHorizontal);
    bindWidget("setPaddingVertical", &UIWidget::setPaddingVertical);
    bindWidget("setPaddingTop", &UIWidget::setPaddingTop);
    bindWidget("setPaddingRight", &UIWidget::setPaddingRight);
    bindWidget("setPaddingBottom", &UIWidget::setPaddingBottom);
    bindWidget("setPaddingLeft", &UIWidget::setPaddingLeft);
    bindWidget("setOpacity", &UIWidget::setOpacity);
    bindWidget("setRotation", &UIWidget::setRotation);
    bindWidget("setTop", &UIWidget::setTop);
    bindWidget("setBottom", &UIWidget::setBottom);
    bindWidget("setRight", &UIWidget::setRight);
    bindWidget("setLeft", &UIWidget::setLeft);
    bindWidget("setPlacement", &UIWidget::setPlacement);
}

// The getters of those.
void bindGeometryGetters()
{
    bindWidget("getX", &UIWidget::getX);
    bindWidget("getY", &UIWidget::getY);
    bindWidget("getPosition", &UIWidget::getPosition);
    bindWidget("getCenter", &UIWidget::getCenter);
    bindWidget("getWidth", &UIWidget::getWidth);
    bindWidget("getHeight", &UIWidget::getHeight);
    bindWidget("getSize", &UIWidget::getSize);
    bindWidget("getRect", &UIWidget::getRect);
    bindWidget("getMinWidth", &UIWidget::getMinWidth);
    bindWidget("getMaxWidth", &UIWidget::getMaxWidth);
    bindWidget("getMinHeight", &UIWidget::getMinHeight);
    bindWidget("getMaxHeight", &UIWidget::getMaxHeight);
    bindWidget("getMinSize", &UIWidget::getMinSize);
    bindWidget("getMaxSize", &UIWidget::getMaxSize);
    bindWidget("getColor", &UIWidget::getColor);
    bindWidget("getBackgroundColor", &UIWidget::getBackgroundColor);
    bindWidget("getBackgroundOffsetX", &UIWidget::getBackgroundOffsetX);
    bindWidget("getBackgroundOffsetY", &UIWidget::getBackgroundOffsetY);
    bindWidget("getBackgroundOffset", &UIWidget::getBackgroundOffset);
    bindWidget("getBackgroundWidth", &UIWidget::getBackgroundWidth);
    bindWidget("getBackgroundHeight", &UIWidget::getBackgroundHeight);
    bindWidget("getBackgroundSize", &UIWidget::getBackgroundSize);
    bindWidget("getBackgroundRect", &UIWidget::getBackgroundRect);
    bindWidget("getIconColor", &UIWidget::getIconColor);
    bindWidget("getIconOffsetX", &UIWidget::getIconOffsetX);
    bindWidget("getIconOffsetY", &UIWidget::getIconOffsetY);
    bindWidget("getIconOffset", &UIWidget::getIconOffset);
    bindWidget("getIconWidth", &UIWidget::getIconWidth);
    bindWidget("getIconHeight", &UIWidget::getIconHeight);
    bindWidget("getIconSize", &UIWidget::getIconSize);
    bindWidget("getIconRect", &UIWidget::getIconRect);
    bindWidget("getIconClip", &UIWidget::getIconClip);
    bindWidget("getIconAlign", &UIWidget::getIconAlign);
    bindWidget("getBorderTopColor", &UIWidget::getBorderTopColor);
    bindWidget("getBorderRightColor", &UIWidget::getBorderRightColor);
    bindWidget("getBorderBottomColor", &UIWidget::getBorderBottomColor);
    bindWidget("getBorderLeftColor", &UIWidget::getBorderLeftColor);
    bindWidget("getBorderTopWidth", &UIWidget::getBorderTopWidth);
    bindWidget("getBorderRightWidth", &UIWidget::getBorderRightWidth);
    bindWidget("getBorderBottomWidth", &UIWidget::getBorderBottomWidth);
    bindWidget("getBorderLeftWidth", &UIWidget::getBorderLeftWidth);
    bindWidget("getImageSource", &UIWidget::getImageSource);
    bindWidget("getMarginTop", &UIWidget::getMarginTop);
    bindWidget("getMarginRight", &UIWidget::getMarginRight);
    bindWidget("getMarginBottom", &UIWidget::getMarginBottom);
    bindWidget("getMarginLeft", &UIWidget::getMarginLeft);
    bindWidget("getPaddingTop", &UIWidget::getPaddingTop);
    bindWidget("getPaddingRight", &UIWidget::getPaddingRight);
    bindWidget("getPaddingBottom", &UIWidget::getPaddingBottom);
    bindWidget("getPaddingLeft", &UIWidget::getPaddingLeft);
    bindWidget("getOpacity", &UIWidget::getOpacity);
    bindWidget("getRotation", &UIWidget::getRotation);
}

// The image.
void bindImageMembers()
{
    bindWidget("setImageSource", &UIWidget::setImageSource);
    bindWidget("setImageClip", &UIWidget::setImageClip);
    bindWidget("setImageOffsetX", &UIWidget::setImageOffsetX);
    bindWidget("setImageOffsetY", &UIWidget::setImageOffsetY);
    bindWidget("setImageOffset", &UIWidget::setImageOffset);
    bindWidget("setImageWidth", &UIWidget::setImageWidth);
    bindWidget("setImageHeight", &UIWidget::setImageHeight);
    bindWidget("setImageSize", &UIWidget::setImageSize);
    bindWidget("setImageRect", &UIWidget::setImageRect);
    bindWidget("setImageColor", &UIWidget::setImageColor);
    bindWidget("setImageFixedRatio", &UIWidget::setImageFixedRatio);
    bindWidget("setImageRepeated", &UIWidget::setImageRepeated);
    bindWidget("setImageSmooth", &UIWidget::setImageSmooth);
    bindWidget("setImageAutoResize", &UIWidget::setImageAutoResize);
    bindWidget("setImageBorderTop", &UIWidget::setImageBorderTop);
    bindWidget("setImageBorderRight", &UIWidget::setImageBorderRight);
    bindWidget("setImageBorderBottom", &UIWidget::setImageBorderBottom);
    bindWidget("setImageBorderLeft", &UIWidget::setImageBorderLeft);
    bindWidget("setImageBorder", &UIWidget::setImageBorder);
    bindWidget("getImageClip", &UIWidget::getImageClip);
    bindWidget("getImageOffsetX", &UIWidget::getImageOffsetX);
    bindWidget("getImageOffsetY", &UIWidget::getImageOffsetY);
    bindWidget("getImageOffset", &UIWidget::getImageOffset);
    bindWidget("getImageWidth", &UIWidget::getImageWidth);
    bindWidget("getImageHeight", &UIWidget::getImageHeight);
    bindWidget("getImageSize", &UIWidget::getImageSize);
    bindWidget("getImageRect", &UIWidget::getImageRect);
    bindWidget("getImageColor", &UIWidget::getImageColor);
    bindWidget("isImageFixedRatio", &UIWidget::isImageFixedRatio);
    bindWidget("isImageSmooth", &UIWidget::isImageSmooth);
    bindWidget("isImageAutoResize", &UIWidget::isImageAutoResize);
    bindWidget("getImageBorderTop", &UIWidget::getImageBorderTop);
    bindWidget("getImageBorderRight", &UIWidget::getImageBorderRight);
    bindWidget("getImageBorderBottom", &UIWidget::getImageBorderBottom);
    bindWidget("getImageBorderLeft", &UIWidget::getImageBorderLeft);
    bindWidget("getImageTextureWidth", &UIWidget::getImageTextureWidth);
    bindWidget("getImageTextureHeight", &UIWidget::getImageTextureHeight);
}

// Text, font and shader.
void bindTextMembers()
{
    bindWidget("resizeToText", &UIWidget::resizeToText);
    bindWidget("clearText", &UIWidget::clearText);
    bindWidget("setText", &UIWidget::setText);
    bindWidget("setColoredText", &UIWidget::setColoredText);
    bindWidget("setTextAlign", &UIWidget::setTextAlign);
    bindWidget("setTextOffset", &UIWidget::setTextOffset);
    bindWidget("setTextWrap", &UIWidget::setTextWrap);
    bindWidget("setTextAutoResize", &UIWidget::setTextAutoResize);
    bindWidget("setTextVerticalAutoResize", &UIWidget::setTextVerticalAutoResize);
    bindWidget("setTextHorizontalAutoResize", &UIWidget::setTextHorizontalAutoResize);
    bindWidget("setFont", &UIWidget::setFont);
    bindWidget("setFontScale", &UIWidget::setFontScale);
    bindWidget("setTTFFont", &UIWidget::setTTFFont);
    bindWidget("setStroke", &UIWidget::setStroke);
    bindWidget("setShader", &UIWidget::setShader);
    bindWidget("getText", &UIWidget::getText);
    bindWidget("getDrawText", &UIWidget::getDrawText);
    bindWidget("getTextAlign", &UIWidget::getTextAlign);
    bindWidget("getTextOffset", &UIWidget::getTextOffset);
    bindWidget("getFont", &UIWidget::getFont);
    bindWidget("getTextSize", &UIWidget::getTextSize);
    bindWidget("hasShader", &UIWidget::hasShader);
}

// Tree, HTML, draw orders and text events.
void bindTreeAndEventMembers()
{
    bindWidget("disableUpdateTemporarily", &UIWidget::disableUpdateTemporarily);
    bindWidget("getNextWidget", &UIWidget::getNextWidget);
    bindWidget("getPrevWidget", &UIWidget::getPrevWidget);
    bindWidget("hasAnchoredLayout", &UIWidget::hasAnchoredLayout);
    bindWidget("isOnHtml", &UIWidget::isOnHtml);
    bindWidget("append", &UIWidget::append);
    bindWidget("prepend", &UIWidget::prepend);
    bindWidget("insert", &UIWidget::insert);
    bindWidget("html", &UIWidget::html);
    bindWidget("remove", &UIWidget::remove);
    bindWidget("getHtmlId", &UIWidget::getHtmlId);
    bindWidget("setBackgroundDrawOrder", &UIWidget::setBackgroundDrawOrder);
    bindWidget("setImageDrawOrder", &UIWidget::setImageDrawOrder);
    bindWidget("setIconDrawOrder", &UIWidget::setIconDrawOrder);
    bindWidget("setTextDrawOrder", &UIWidget::setTextDrawOrder);
    bindWidget("setBorderDrawOrder", &UIWidget::setBorderDrawOrder);
    bindWidget("querySelectorAll", &UIWidget::querySelectorAll);
    bindWidget("querySelector", &UIWidget::querySelector);
    bindWidget("getTextByPos", &UIWidget::getTextByPos);
    bindWidget("setEventListener", &UIWidget::setEventListener);
    bindWidget("removeEventListener", &UIWidget::removeEventListener);
    bindWidget("hasEventListener", &UIWidget::hasEventListener);
    bindWidget("setTextOverflowLength", &UIWidget::setTextOverflowLength);
    bindWidget("setTextOverflowCharacter", &UIWidget::setTextOverflowCharacter);
}

} // namespace

void registerUIWidgetAppearanceMembers()
{
    bindGeometrySetters();
    bindGeometryGetters();
    bindImageMembers();
    bindTextMembers();
    bindTreeAndEventMembers();
}
