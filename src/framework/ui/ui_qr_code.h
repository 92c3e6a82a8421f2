#pragma once

#include <string>

#include "framework/ui/ui_widget.h"

// A widget that shows a QR code of a text as its image, one pixel per
// module with a quiet zone of codeBorder modules around the symbol.
class UIQrCode : public UIWidget
{
public:
    // The quiet zone a widget takes: wider ones only waste texture space,
    // and a negative one would cut into the symbol.
    static constexpr int MaxCodeBorder = 64;

    // Encodes the text with that border; codeBorder stays as it is.
    void setCode(const std::string& code, int border);
    void setCodeBorder(int border);
    const std::string& getCode() const { return m_code; }
    int getCodeBorder() const { return m_codeBorder; }
    const TexturePtr& getCodeTexture() const { return m_codeTexture; }

    void parseCustomStyle(const KSMLNodePtr& styleNode) override;

private:
    std::string m_code;
    int32_t m_codeBorder = 1;
    TexturePtr m_codeTexture;
};
