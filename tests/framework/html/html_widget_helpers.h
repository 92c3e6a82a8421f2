#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/temp_dir_helpers.h"
#include "framework/html/html_node.h"
#include "framework/ui/ui_widget.h"

// A fresh Lua state with the widget classes the pages make ("UIWidget",
// "UIHTML", "UIRadioGroup"), the logic dispatcher, a started UI manager,
// styles for the tag table, and a module directory ("/modules/testmod/")
// on the resource search path. Every HTML hook of the widget class
// records its call into one ordered log: "<widget id>:<hook>|arg|arg...",
// tables as {key=value,...} in key order, widgets as <id> and serialised
// markup as its first tag followed by "...".
class HtmlWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    static void pump(int passes = 4);
    static void run(std::string_view code);
    static std::string eval(std::string_view expression);
    // The recorded calls, and clears them.
    static std::vector<std::string> calls();

    void writeModuleFile(const std::string& relative, const std::string& text) const { m_dir.write("modules/testmod/" + relative, text); }
    void writeFile(const std::string& relative, const std::string& text) const { m_dir.write(relative, text); }

    // How many lines logged since the test began contain the text.
    size_t logged(std::string_view text) const;

    // A widget bound both ways to the node, with an HTML id, for tests of
    // the style rules that need no widget tree.
    static UIWidgetPtr bind(const HtmlNodePtr& node);
    static void bindAll(const HtmlNodePtr& root);

private:
    static std::vector<UIWidgetPtr> s_bound;
    TempDir m_dir;
    uint64_t m_logMark = 0;
};

// A 600 x 600 host widget under the root, into which pages are loaded and
// settled.
class HtmlHostTest : public HtmlWidgetTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A page of a "style" element and an "html" element, settled.
    uint32_t load(const std::string& css, const std::string& body);
    static UIWidgetPtr byId(uint32_t page, const std::string& id);
    // The widget of the first text node below the element with the id.
    static UIWidgetPtr textOf(uint32_t page, const std::string& id);
    static std::string describe(const Rect& rect);
    // Two fonts of fixed-width block glyphs 10 pixels high: "narrow" (8
    // wide), which becomes the widgets' default font, and "wide" (24 wide).
    // TearDown lets them go.
    void importBlockFonts();

    UIWidgetPtr m_host;
    std::optional<int> m_maxTextureSize;
};
