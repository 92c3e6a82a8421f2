/*
 * Encodes a text as a QR image, keeps it as a texture and fits the widget's rectangle to it where
 * asked. Style keys and border changes both end in setCode, which replaces the texture and the
 * remembered text together.
 */
#include "framework/ui/ui_qr_code.h"

#include <algorithm>

#include "framework/core/logger.h"
#include "framework/graphics/image.h"
#include "framework/graphics/texture.h"
#include "framework/ksml/ksml_node.h"

void UIQrCode::setCode(const std::string& code, int border)
{
    if (code.empty()) {
        m_codeTexture.reset();
        m_code.clear();
        requestRepaint();
        return;
    }
    m_code = code;
    const int clamped = std::clamp(border, 0, MaxCodeBorder);
    if (clamped != border)
        g_logger.warning("qr-code border {} of widget '{}' is outside 0..{}; {} is used", border, getId(), MaxCodeBorder, clamped);

    const ImagePtr image = Image::fromQrCode(code, clamped);
    if (!image) {
        // A text that cannot be encoded shows nothing, but m_code keeps it, so a later border
        // change tries it again.
        m_codeTexture.reset();
        requestRepaint();
        return;
    }
    m_codeTexture = std::make_shared<Texture>(image);
    requestRepaint();

    const int width = m_codeTexture->getWidth();
    const int height = m_codeTexture->getHeight();
    const Rect& rect = getRect();
    const bool autoResize = hasProp(PropImageAutoResize);
    Size size = rect.size();
    // An axis without extent takes the image's measure; an axis with one keeps it unless
    // auto-resize is on. A symbol of 21 modules with a border of 4 is 21 + 2 * 4 = 29 pixels wide.
    if (rect.right() < rect.left()) {
        size.setWidth(width);
        if (rect.bottom() < rect.top() || autoResize)
            size.setHeight(height);
    } else if (rect.bottom() < rect.top()) {
        if (autoResize)
            size.setWidth(width);
        size.setHeight(height);
    } else if (autoResize) {
        size = Size(width, height);
    }
    setRect(Rect(rect.topLeft(), size));
}

void UIQrCode::setCodeBorder(int border)
{
    // Kept as given; setCode limits it again at each encoding.
    m_codeBorder = border;
    // setCode takes its text by reference and writes m_code, so it gets a copy and not the member
    // itself.
    const std::string code = m_code;
    setCode(code, border);
}

void UIQrCode::parseCustomStyle(const KSMLNodePtr& styleNode)
{
    for (const KSMLNodePtr& node : styleNode->children()) {
        if (node->tag() == "code")
            setCode(node->value<std::string>(), m_codeBorder);
        else if (node->tag() == "code-border")
            setCodeBorder(node->value<int>());
    }
}
