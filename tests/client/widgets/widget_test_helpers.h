#pragma once

#include <memory>
#include <string>
#include <vector>

#include "draw_test_helpers.h"
#include "framework/ui/ui_widget.h"

// The widgets' things: items 100 (stackable), 101 (2 x 2 squares) and 102;
// creature looks 1 (four directions) and 2; effect 1; missile 1 (3 x 3
// direction patterns).
namespace widgetthings {
constexpr uint16_t Coins = 100;
constexpr uint16_t Big = 101;
constexpr uint16_t Plain = 102;
constexpr uint16_t Knight = 1;
constexpr uint16_t Rat = 2;
constexpr uint16_t Spark = 1;
constexpr uint16_t Arrow = 1;
} // namespace widgetthings

// The world drawing fixture with the widget classes known to Lua, a Lua
// function that logs the calls of a widget's event field, and widgets that
// are destroyed when the test ends.
class WidgetTest : public DrawTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    template<typename W>
    std::shared_ptr<W> make()
    {
        auto widget = std::make_shared<W>();
        m_made.push_back(widget);
        return widget;
    }

    // Each call of the widget's field appends "a,b;" (its arguments after
    // the widget) to the global "events".
    void logEvent(const UIWidgetPtr& widget, const std::string& field);
    std::string events();

    // A style node of "key: value" lines, applied to the widget.
    static void applyStyle(const UIWidgetPtr& widget, const std::vector<std::pair<std::string, std::string>>& keys);

    // The recorded lines of one kind ("bind", "release", ...).
    std::vector<drawsupport::Command> commandsOf(drawsupport::Command::Kind kind) const;

private:
    std::vector<UIWidgetPtr> m_made;
};
