/*
 * Checks which parts of a texture a widget draws, where it draws them, and how image sources are
 * loaded. Most drawing tests give a widget a generated one-colour PNG, change one image setting
 * and compare the destination and source rects of the first recorded draw. A counter on the widget
 * shows when its cached geometry is built again. The loading tests look at the texture, the
 * widget's size and the log after a source is set by style or setter.
 */
#include <sstream>
#include <string>
#include <vector>

#include <absl/strings/escaping.h>

#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/texture.h"
#include "framework/graphics/texture_atlas.h"
#include "framework/ksml/ksml_document.h"
#include "framework/ksml/ksml_node.h"
#include "ui_draw_helpers.h"

namespace {

class WidgetImageTest : public UIDrawTest
{
protected:
    // Wraps the keys in a Style node, so they must come indented and end with a line break.
    static void apply(const UIWidgetPtr& widget, const std::string& keys)
    {
        std::istringstream in("Style\n" + keys);
        widget->applyStyle(KSMLDocument::parse(in, "/test.ksui")->at("Style"));
    }

    // A widget at rect showing a one-colour texture of that size.
    UIWidgetPtr imaged(const Rect& rect, int width, int height)
    {
        const UIWidgetPtr widget = make("w");
        // The rect comes before the source, because a widget without a size would take the
        // texture's.
        widget->setRect(rect);
        widget->setImageSource(put(std::to_string(width) + "x" + std::to_string(height) + ".png", solidPng(width, height, 0, 255, 0)));
        return widget;
    }

    static RecordedDraw drawImage(const UIWidgetPtr& widget)
    {
        const auto draws = record([&] { widget->drawImage(widget->getRect()); });
        // A widget that draws nothing gives an empty record, so the comparison in the test fails
        // instead of front() being called on an empty list.
        return draws.empty() ? RecordedDraw{} : draws.front();
    }
};

TEST_F(WidgetImageTest, FixedRatioCropsTheTextureToTheDestination)
{
    const UIWidgetPtr widget = imaged(Rect(0, 0, 50, 50), 100, 50);
    widget->setImageFixedRatio(true);
    // The square destination takes the largest centred square of the 100x50 texture: 50 wide,
    // starting at (100 - 50) / 2 = 25. Only the ratio matters, so 100x100 gives the same crop.
    EXPECT_EQ(drawImage(widget).sources, std::vector<Rect>{Rect(25, 0, 50, 50)});
    widget->resize(100, 100);
    EXPECT_EQ(drawImage(widget).sources, std::vector<Rect>{Rect(25, 0, 50, 50)});
    // A destination wider than the texture's ratio takes a centred band.
    widget->resize(100, 10);
    // The full width of 100 needs a height of 10, which starts at (50 - 10) / 2 = 20.
    EXPECT_EQ(drawImage(widget).sources, std::vector<Rect>{Rect(0, 20, 100, 10)});

    widget->setImageFixedRatio(false);
    widget->setImageClip(Rect(1, 2, 3, 4));
    EXPECT_EQ(drawImage(widget).sources, std::vector<Rect>{Rect(1, 2, 3, 4)});
}

TEST_F(WidgetImageTest, BorderedImagesTileTheirSlices)
{
    const UIWidgetPtr widget = imaged(Rect(0, 0, 20, 20), 12, 12);
    widget->setImageBorder(4);
    const RecordedDraw draw = drawImage(widget);
    // centre 3x3 tiles, four corners, four edges of 3 tiles each
    ASSERT_EQ(draw.rects.size(), 25u);
    EXPECT_EQ(draw.rects.front(), Rect(4, 4, 4, 4));
    EXPECT_EQ(draw.sources.front(), Rect(4, 4, 4, 4));
    EXPECT_EQ(draw.rects[9], Rect(0, 0, 4, 4));
    EXPECT_EQ(draw.rects.back(), Rect(16, 16, 4, 4));
    EXPECT_EQ(draw.sources.back(), Rect(8, 8, 4, 4));

    // Borders of 0: only the centre, repeated instead of stretched.
    const UIWidgetPtr tiled = imaged(Rect(0, 0, 10, 10), 4, 4);
    apply(tiled, "  image-border: 0\n");
    const RecordedDraw repeated = drawImage(tiled);
    // Each axis of 10 is covered by tiles of 4, 4 and 2, hence 3 * 3 rects. The last tile is cut
    // in destination and source alike, so it is not squeezed.
    ASSERT_EQ(repeated.rects.size(), 9u);
    EXPECT_EQ(repeated.rects.back(), Rect(8, 8, 2, 2));
    EXPECT_EQ(repeated.sources.back(), Rect(0, 0, 2, 2));

    // Smaller than its borders: corners, no centre.
    const UIWidgetPtr small = imaged(Rect(0, 0, 6, 6), 12, 12);
    small->setImageBorder(4);
    const RecordedDraw corners = drawImage(small);
    // The right and bottom corners start at 6 - 4 = 2 and overlap the others by two pixels. Centre
    // and edges would have a size of 6 - 8 = -2 and are left out.
    EXPECT_EQ(corners.rects, (std::vector<Rect>{Rect(0, 0, 4, 4), Rect(2, 0, 4, 4), Rect(0, 2, 4, 4), Rect(2, 2, 4, 4)}));
}

TEST_F(WidgetImageTest, TheBufferIsRebuiltOnlyWhenTheRectOrAtlasPlaceChanges)
{
    const UIWidgetPtr widget = imaged(Rect(0, 0, 8, 8), 8, 8);
    drawImage(widget);
    drawImage(widget);
    EXPECT_EQ(widget->getImageRebuildCount(), 1u);
    widget->move(5, 5);
    drawImage(widget);
    drawImage(widget);
    EXPECT_EQ(widget->getImageRebuildCount(), 2u);
    // A new colour counts as a change as well and builds the buffer once more.
    widget->setImageColor(Color::red);
    drawImage(widget);
    EXPECT_EQ(widget->getImageRebuildCount(), 3u);

    // A place in the foreground atlas moves the source by the region's position.
    const TexturePtr texture = widget->getImageTexture();
    texture->create();
    // The region holds only a raw pointer to this texture, so it has to stay alive until the draw
    // is done.
    const auto layer = std::make_shared<Texture>(Size(256, 256));
    AtlasRegion region;
    region.textureId = texture->getId();
    region.x = 100;
    region.y = 50;
    region.layerTexture = layer.get();
    region.ready = true;
    const size_t atlas = g_drawPool.get(DrawPoolType::FOREGROUND)->getAtlas()->getIndex();
    texture->setAtlasRegion(atlas, &region);
    const RecordedDraw draw = drawImage(widget);
    // The texture was given the address of a local region, so the entry is removed before that
    // region goes out of scope.
    texture->clearAtlasRegion(atlas, &region);
    EXPECT_EQ(widget->getImageRebuildCount(), 4u);
    EXPECT_EQ(draw.sources, std::vector<Rect>{Rect(100, 50, 8, 8)});
}

TEST_F(WidgetImageTest, SourcesFromStyles)
{
    // Smoothing applies to the source whatever the key order.
    const UIWidgetPtr smooth = make("smooth");
    apply(smooth, "  image-source: " + put("s.png", solidPng(3, 5, 1, 2, 3)) + "\n  image-smooth: true\n");
    ASSERT_TRUE(smooth->getImageTexture());
    EXPECT_TRUE(smooth->getImageTexture()->isSmooth());
    EXPECT_EQ(smooth->getImageSource(), "/s.png");
    // Without a size the widget takes the texture's.
    EXPECT_EQ(smooth->getSize(), Size(3, 5));

    // Base64 data loads from memory and leaves the source text alone.
    const UIWidgetPtr inline64 = make("inline");
    inline64->setRect(Rect(0, 0, 20, 10));
    apply(inline64, "  image-source: base64:" + absl::Base64Escape(solidPng(2, 2, 9, 9, 9)) + "\n");
    ASSERT_TRUE(inline64->getImageTexture());
    EXPECT_EQ(inline64->getImageTexture()->getSize(), Size(2, 2));
    EXPECT_EQ(inline64->getImageSource(), "");
    EXPECT_EQ(inline64->getSize(), Size(20, 10));

    // none removes the image and keeps the size.
    apply(inline64, "  image-source: none\n");
    EXPECT_FALSE(inline64->getImageTexture());
    EXPECT_EQ(inline64->getSize(), Size(20, 10));

    // Text that is not Base64, valid Base64 that is no image, and a file that does not exist. Each
    // logs one load failure and leaves the widget without a texture, but the style application
    // itself does not fail.
    for (const std::string& bad : std::vector<std::string>{"base64:!!!!", "base64:" + absl::Base64Escape("not a png"), "/nosuch.png"}) {
        const UIWidgetPtr widget = make("bad");
        widget->setRect(Rect(0, 0, 7, 7));
        apply(widget, "  image-source: " + bad + "\n");
        EXPECT_FALSE(widget->getImageTexture()) << bad;
        EXPECT_EQ(widget->getSize(), Size(7, 7)) << bad;
    }
    EXPECT_EQ(logged("Unable to load texture"), 3u);
    EXPECT_EQ(logged("failed to apply style"), 0u);
}

// Auto resize overrides even a size set beforehand, and does so for each new source. Without it, a
// widget that already has a size keeps it, as the second widget shows.
TEST_F(WidgetImageTest, AutoResizeTakesEveryNewSize)
{
    const UIWidgetPtr widget = make("w");
    widget->setRect(Rect(0, 0, 40, 40));
    widget->setImageAutoResize(true);
    widget->setImageSource(put("a.png", solidPng(3, 4, 0, 0, 0)));
    EXPECT_EQ(widget->getSize(), Size(3, 4));
    widget->setImageSource(put("b.png", solidPng(6, 2, 0, 0, 0)));
    EXPECT_EQ(widget->getSize(), Size(6, 2));

    const UIWidgetPtr fixed = make("fixed");
    fixed->setRect(Rect(0, 0, 40, 40));
    fixed->setImageSource("/a.png");
    EXPECT_EQ(fixed->getSize(), Size(40, 40));
}

} // namespace
