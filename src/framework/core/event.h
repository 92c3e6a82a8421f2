#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/lua/lua_object.h"

// A named callback that runs at most once, and not at all once cancelled.
// Run, cancelled and inspected on the thread that polls its dispatcher; other
// threads may create and post one but do not touch it afterwards.
class Event : public LuaObject
{
public:
    using Callback = std::function<void()>;

    Event(std::string_view name, Callback callback);
    ~Event() override;

    Event(const Event&) = default;
    Event& operator=(const Event&) = default;
    Event(Event&&) = default;
    Event& operator=(Event&&) = default;

    virtual void execute();
    void cancel();

    bool isCanceled() const { return m_canceled; }
    bool isExecuted() const { return m_executed; }
    const std::string& getName() const { return m_name; }
    bool hasCallback() const { return static_cast<bool>(m_callback); }

protected:
    // Runs the callback from a local copy of the function object, so that a
    // callback which cancels its own event does not destroy itself mid-call.
    // When keep is set (or the callback throws) and the event was not
    // cancelled meanwhile, the callback is put back afterwards.
    void runCallback(bool keep);
    // Empties the callback first and destroys it after: destroying it can
    // release the owner of this event, whose destructor cancels it again.
    void releaseCallback();

    // Destroyed in reverse order: the callback first, then the name.
    std::string m_name;
    Callback m_callback;
    bool m_canceled = false;
    bool m_executed = false;
};

using EventPtr = std::shared_ptr<Event>;
