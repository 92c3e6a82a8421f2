#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "framework/ui/ui_widget.h"
#include "clock_guard.h"

// A fresh Lua state with the interface classes registered, the logic
// dispatcher open, and the log lines a test produced.
class UITest : public ::testing::Test
{
protected:
    // The tests script the clock; it reads the real time after each one.
    const ClockGuard m_clockGuard;
    void SetUp() override;
    void TearDown() override;

    // Runs dispatcher passes, deferred work included; a bounded number, so a
    // cascade that never settles ends the test instead of hanging it.
    static void pump(int passes = 4);

    std::vector<std::string> logLines() const;
    // How many lines since the start of the test contain the text.
    size_t logged(std::string_view text) const;

    // A chunk run with the widget as the global w (and the others as w2 ...).
    static void run(std::string_view code);
    static std::string eval(std::string_view expression);
    static void setGlobal(std::string_view name, const UIWidgetPtr& widget);

    // Widgets made here are destroyed when the test ends, which breaks the
    // parent-child cycles.
    static UIWidgetPtr make(std::string_view id = {});
    template<typename W>
    static std::shared_ptr<W> track(std::shared_ptr<W> widget)
    {
        s_made.push_back(widget);
        return widget;
    }
    // A parent with count children ("c1" ...), each given the rect.
    static UIWidgetPtr makeTree(size_t count, std::vector<UIWidgetPtr>& children);

    // The ids of the children in order, joined by spaces.
    static std::string childIds(const UIWidgetPtr& parent);
    static std::string ids(const UIWidgetList& widgets);

private:
    static std::vector<UIWidgetPtr> s_made;
    uint64_t m_logMark = 0;
};

// Registers a test subclass under its own name with UIWidget as base.
void registerTestWidgetClass(std::string_view name);
