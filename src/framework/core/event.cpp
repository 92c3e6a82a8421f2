/*
 * Carries an event from posted to run or cancelled; the two flags and the callback member together
 * decide whether a call may still happen.
 */
#include "framework/core/event.h"

Event::Event(std::string_view name, Callback callback) : m_name(name), m_callback(std::move(callback)) {}

Event::~Event() = default;

void Event::runCallback(bool keep)
{
    Callback callback = std::move(m_callback);
    // A moved-from std::function has an unspecified state, and the checks below need it to be
    // empty unless the callback set a new one.
    m_callback = nullptr;
    try {
        callback();
    } catch (...) {
        if (!m_canceled && !m_callback)
            m_callback = std::move(callback);
        throw;
    }
    if (keep && !m_canceled && !m_callback)
        m_callback = std::move(callback);
}

void Event::execute()
{
    if (!m_canceled && !m_executed) {
        if (!m_callback)
            return;
        // If this throws, m_executed stays false and the release below is skipped.
        runCallback(false);
        m_executed = true;
    }
    releaseCallback();
}

void Event::cancel()
{
    m_canceled = true;
    releaseCallback();
}

void Event::releaseCallback()
{
    Callback released;
    released.swap(m_callback);
}
