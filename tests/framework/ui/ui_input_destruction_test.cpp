// Handlers that destroy widgets while the manager routes the event to them:
// the widget being offered it, its parent and a sibling. Run under ASan, a
// routing step that touches a freed widget fails here.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "framework/lua/lua_interface.h"
#include "framework/ui/ui_manager.h"
#include "ui_manager_helpers.h"

// Every handler is C++ and calls no Lua, so nothing in Lua keeps a widget
// alive: a destroyed widget is freed as soon as the tree lets it go.
class TTrapWidget : public UIWidget
{
public:
    // The named handler runs the action once, then returns false.
    std::string armed;
    std::function<void()> action;

    void onFocusChange(bool, Fw::FocusReason) override { fire("onFocusChange"); }
    void onHoverChange(bool) override { fire("onHoverChange"); }
    bool onDragEnter(const Point&) override { return fire("onDragEnter", draggable()); }
    bool onDragLeave(UIWidgetPtr, const Point&) override { return fire("onDragLeave", true); }
    bool onDragMove(const Point&, const Point&) override { return fire("onDragMove"); }
    bool onDrop(UIWidgetPtr, const Point&) override { return fire("onDrop"); }
    bool onKeyText(std::string_view) override { return fire("onKeyText"); }
    bool onKeyDown(uint8_t, int32_t) override { return fire("onKeyDown"); }
    bool onKeyPress(uint8_t, int32_t, int32_t) override { return fire("onKeyPress"); }
    bool onKeyUp(uint8_t, int32_t) override { return fire("onKeyUp"); }
    bool onMousePress(const Point&, Fw::MouseButton) override { return fire("onMousePress"); }
    bool onMouseRelease(const Point&, Fw::MouseButton) override { return fire("onMouseRelease"); }
    bool onMouseMove(const Point&, const Point&) override { return fire("onMouseMove"); }
    bool onMouseWheel(const Point&, Fw::MouseWheelDirection) override { return fire("onMouseWheel"); }
    bool onClick(const Point&) override { return fire("onClick"); }

private:
    bool draggable() const { return isDraggable(); }
    // Nothing of this widget is touched once the action ran: it may have
    // freed it.
    bool fire(std::string_view handler, bool result = false)
    {
        if (armed != handler || !action)
            return result;
        const std::function<void()> run = std::exchange(action, nullptr);
        armed.clear();
        run();
        return result;
    }
};
using TTrapWidgetPtr = std::shared_ptr<TTrapWidget>;

namespace {

class UIInputDestructionTest : public UIManagerTest
{
protected:
    void SetUp() override
    {
        UIManagerTest::SetUp();
        registerTestWidgetClass("TTrapWidget");
    }

    static TTrapWidgetPtr add(const UIWidgetPtr& parent, const Rect& rect)
    {
        auto widget = std::make_shared<TTrapWidget>();
        parent->addChild(widget);
        widget->setRect(rect);
        return widget;
    }

    static void sendKey(Fw::InputEventType type)
    {
        InputEvent event;
        event.reset(type);
        event.keyCode = Fw::KeyA;
        event.keyText = "a";
        g_ui.inputEvent(event);
    }
};

enum class Victim
{
    Target,
    Parent,
    Sibling
};

TEST_F(UIInputDestructionTest, AHandlerMayDestroyTheTargetItsParentOrASibling)
{
    // Inside the parent, which grabbed the keyboard and the mouse: the
    // target at (150, 150), a sibling beside it and, for drops on the
    // target, a drag source below them.
    const Point onTarget(160, 160);
    const Point far(700, 500);
    const struct
    {
        const char* handler;
        // Brings the target to the point where the next step fires the handler.
        std::function<void()> prepare;
        std::function<void()> fire;
    } events[] = {
        {"onKeyText", [] {}, [] { sendKey(Fw::KeyTextInputEvent); }},
        {"onKeyDown", [] {}, [] { sendKey(Fw::KeyDownInputEvent); }},
        {"onKeyPress", [] {}, [] { sendKey(Fw::KeyPressInputEvent); }},
        {"onKeyUp", [] {}, [] { sendKey(Fw::KeyUpInputEvent); }},
        {"onMousePress", [] {}, [&] { press(onTarget); }},
        {"onFocusChange", [] {}, [&] { press(onTarget); }},
        {"onMouseRelease", [&] { press(onTarget); }, [&] { release(onTarget); }},
        {"onClick", [&] { press(onTarget); }, [&] { release(onTarget); }},
        {"onMouseMove", [] {}, [&] { moveTo(onTarget, onTarget - Point(1, 1)); }},
        {"onMouseWheel", [] {}, [&] { wheel(onTarget); }},
        {"onHoverChange", [&] { moveTo(far, far); }, [&] { moveTo(onTarget, far); }},
        {"onDragEnter", [&] { press(onTarget); }, [&] { moveTo(onTarget + Point(5, 0), onTarget); }},
        {"onDragMove",
         [&] {
             press(onTarget);
             moveTo(onTarget + Point(5, 0), onTarget);
         },
         [&] { moveTo(onTarget + Point(6, 0), onTarget + Point(5, 0)); }},
        {"onDragLeave",
         [&] {
             press(onTarget);
             moveTo(onTarget + Point(5, 0), onTarget);
         },
         [&] { release(far); }},
        {"onDrop",
         [&] {
             press(Point(210, 310));
             moveTo(Point(220, 310), Point(210, 310));
         },
         [&] { release(onTarget); }},
    };

    for (const auto& event : events) {
        for (const Victim victim : {Victim::Target, Victim::Parent, Victim::Sibling}) {
            SCOPED_TRACE(::testing::Message() << event.handler << ", victim " << static_cast<int>(victim));
            std::weak_ptr<UIWidget> weakParent, weakTarget, weakSibling;
            {
                const TTrapWidgetPtr parent = add(g_ui.getRootWidget(), Rect(100, 100, 300, 300));
                const TTrapWidgetPtr target = add(parent, Rect(150, 150, 50, 50));
                const TTrapWidgetPtr sibling = add(parent, Rect(250, 150, 50, 50));
                add(parent, Rect(200, 300, 50, 50))->setDraggable(true);
                target->setDraggable(true);
                parent->focusChild(sibling, Fw::ActiveFocusReason);
                if (std::string_view(event.handler).starts_with("onKey"))
                    parent->focusChild(target, Fw::ActiveFocusReason);
                parent->grabKeyboard();
                parent->grabMouse();
                weakParent = parent;
                weakTarget = target;
                weakSibling = sibling;
                pump();
            }
            event.prepare();

            const std::weak_ptr<UIWidget>& doomed = victim == Victim::Target ? weakTarget : victim == Victim::Parent ? weakParent : weakSibling;
            auto target = std::static_pointer_cast<TTrapWidget>(weakTarget.lock());
            target->armed = event.handler;
            target->action = [&doomed] {
                doomed.lock()->destroy();
                // Lua's own references of the widget (its "onDestroy" call
                // pushed it) go now rather than at some later collection.
                g_lua.collectGarbageNow();
            };
            const std::weak_ptr<TTrapWidget> weakArmed = target;
            target.reset();
            event.fire();
            // The hovered widget is recomputed in a deferred pass.
            pump();

            EXPECT_TRUE(weakArmed.expired() || weakArmed.lock()->armed.empty()) << "the handler never ran";
            EXPECT_TRUE(doomed.expired()) << "the destroyed widget is still held";
            for (const UIWidgetPtr& held : {g_ui.getPressedWidget(), g_ui.getDraggingWidget(), g_ui.getHoveredWidget(), g_ui.getKeyboardReceiver(),
                                            g_ui.getMouseReceiver()})
                EXPECT_TRUE(!held || !held->isDestroyed());

            if (const UIWidgetPtr parent = weakParent.lock())
                parent->destroy();
            release(far);
            moveTo(far, far);
            pump();
        }
    }
}

} // namespace
