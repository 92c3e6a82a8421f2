/*
 * Checks how a QR code widget turns text into a texture and when that texture sets the widget's
 * size. The tests measure the side of the square image, which for "hello" is 21 modules plus the
 * border on both sides, so the expected numbers follow from the border alone.
 */
#include <sstream>
#include <string>

#include "framework/graphics/graphics.h"
#include "framework/graphics/texture.h"
#include "framework/ksml/ksml_document.h"
#include "framework/ui/ui_qr_code.h"
#include "ui_test_helpers.h"

namespace {

class QrCodeTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        registerTestWidgetClass("UIQrCode");
        g_graphics.setMaxTextureSize(4096);
    }
    // The default Rect leaves the widget without a size, so the image decides it.
    std::shared_ptr<UIQrCode> qr(const Rect& rect = Rect())
    {
        auto widget = track(std::make_shared<UIQrCode>());
        widget->setRect(rect);
        return widget;
    }
    // Gives -1 when there is no image, a value no texture width can have.
    static int side(const UIQrCode& widget) { return widget.getCodeTexture() ? widget.getCodeTexture()->getWidth() : -1; }
};

TEST_F(QrCodeTest, TheImageSizesAWidgetWithoutASize)
{
    const auto widget = qr();
    std::istringstream in("QR < UIWidget\n  code: hello\n");
    widget->applyStyle(KSMLDocument::parse(in, "/qr.ksui")->at("QR < UIWidget"));
    EXPECT_EQ(widget->getCode(), "hello");
    EXPECT_EQ(side(*widget), 23);
    EXPECT_EQ(widget->getSize(), Size(23, 23));

    // The border of setCode is for that code only.
    widget->setCode("hello", 4);
    // 21 + 2 * 4 = 29, while the stored border stays 1 and would give 23.
    EXPECT_EQ(side(*widget), 29);
    EXPECT_EQ(widget->getCodeBorder(), 1);
    widget->setCodeBorder(2);
    EXPECT_EQ(side(*widget), 25);
    EXPECT_EQ(widget->getCodeBorder(), 2);

    // An empty code takes the image away and keeps the size.
    widget->setCode("", 1);
    EXPECT_EQ(side(*widget), -1);
    EXPECT_EQ(widget->getCode(), "");
    EXPECT_EQ(widget->getSize(), Size(23, 23));
}

TEST_F(QrCodeTest, AFixedWidgetResizesOnlyWithImageAutoResize)
{
    const auto widget = qr(Rect(0, 0, 100, 100));
    widget->setCode("a much longer text than before, still one code", 1);
    EXPECT_EQ(widget->getSize(), Size(100, 100));
    widget->setProp(PropImageAutoResize, true);
    widget->setCode("hello", 1);
    EXPECT_EQ(widget->getSize(), Size(23, 23));

    // Only the height is unset here, so the width of 40 stays and the image gives 23.
    const auto tall = qr(Rect(0, 0, 40, -1));
    tall->setCode("hello", 1);
    EXPECT_EQ(tall->getSize(), Size(40, 23));
}

TEST_F(QrCodeTest, BordersOutsideTheirRangeAreClamped)
{
    const auto widget = qr();
    const struct
    {
        int border;
        int side;
    } rows[] = {{-1, 21}, {-1000000, 21}, {0, 21}, {64, 149}, {10000, 149}, {2147483647, 149}};
    for (const auto& row : rows) {
        widget->setCodeBorder(row.border);
        widget->setCode("hello", row.border);
        EXPECT_EQ(side(*widget), row.side) << row.border;
    }
    // Four of the rows lie out of range; 0 and 64 are the limits and count as valid. At 64 the
    // side is 21 + 2 * 64 = 149.
    EXPECT_GE(logged("is outside 0..64"), 4u);
}

TEST_F(QrCodeTest, ARefusedTextShowsNoImageAndItsLengthAloneIsLogged)
{
    const auto widget = qr();
    widget->setCode("hello", 1);
    // 15 + 8000 bytes exceed the 2953 that the largest QR code holds.
    const std::string secret = "otpauth-secret-" + std::string(8000, 'k');
    widget->setCode(secret, 1);
    EXPECT_EQ(side(*widget), -1);
    EXPECT_EQ(widget->getCode(), secret);
    EXPECT_EQ(logged("Failed to encode qr-code: text of 8015 bytes"), 1u);
    EXPECT_EQ(logged("otpauth-secret"), 0u);
}

} // namespace
