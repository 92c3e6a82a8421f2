/*
 * Shows a percentage as a shrinking sector and can drive it by the clock. start() notes the time
 * and makes the first step at once; each step derives the percentage from the elapsed time,
 * reports it to Lua and schedules the next one until the duration is used up. m_running says
 * whether a run is on, and m_updateEvent keeps the pending step so that it can be cancelled.
 * setPercent changes the same percentage without a run.
 */
#include "framework/ui/ui_progress_rect.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_callouts.h"
#include "framework/lua/lua_interface.h"

namespace {

// The pause between two steps. Progress is measured on the clock and not by counting steps, so a
// late step does not lengthen the run.
constexpr int32_t UpdateStepMillis = 100;

} // namespace

UIProgressRect::~UIProgressRect() { cancelUpdate(); }

void UIProgressRect::storePercent(float percent)
{
    // An unchanged percentage asks for no repaint, which matters in long runs with many small
    // steps.
    if (percent == m_percent)
        return;
    m_percent = percent;
    requestRepaint();
}

void UIProgressRect::setPercent(float percent)
{
    // NaN would pass through a plain clamp.
    if (std::isnan(percent))
        percent = 0.0f;
    storePercent(std::clamp(percent, 0.0f, 100.0f));
}

void UIProgressRect::cancelUpdate()
{
    if (m_updateEvent) {
        m_updateEvent->cancel();
        m_updateEvent.reset();
    }
}

void UIProgressRect::stop()
{
    cancelUpdate();
    if (m_running) {
        m_running = false;
        // The elapsed time is kept for getTimeElapsed after the run. setDuration may have lowered
        // the duration since the last step, hence the limit.
        m_elapsed = std::min(m_elapsed, m_duration);
    }
}

void UIProgressRect::start()
{
    // Cancels the pending step of an earlier run; otherwise two chains of steps would advance the
    // same widget.
    stop();
    // With no duration there is nothing to schedule: the widget jumps to 100 and both Lua fields
    // are called before start() returns, without m_running ever being set.
    if (m_duration == 0) {
        storePercent(100.0f);
        if (m_showTime)
            setText("");
        callLuaField("onProgressUpdate", 100.0f, 0u, 0u);
        callLuaField("onProgressFinish");
        return;
    }
    m_running = true;
    m_startTime = g_clock.millis();
    m_elapsed = 0;
    storePercent(0.0f);
    if (m_showTime)
        setText("");
    updateProgress();
}

void UIProgressRect::updateProgress()
{
    if (!m_running)
        return;
    // A destroyed widget reports no more steps.
    if (isDestroyed()) {
        stop();
        return;
    }
    // A clock that went backwards counts as 0, and a duration lowered during the run ends it at
    // the next step. For a duration of 2000 ms, 500 ms after the start, this gives 25 percent and
    // 1500 ms remaining.
    const int64_t elapsed = std::clamp<int64_t>(g_clock.millis() - m_startTime, 0, m_duration);
    m_elapsed = static_cast<uint32_t>(elapsed);
    const float percent = m_duration == 0 ? 100.0f : std::min(static_cast<float>(m_elapsed) * 100.0f / static_cast<float>(m_duration), 100.0f);
    storePercent(percent);
    const uint32_t remaining = m_duration - m_elapsed;
    if (m_showTime)
        updateTimeText(remaining);
    callLuaField("onProgressUpdate", m_percent, remaining, m_elapsed);
    if (m_elapsed < m_duration) {
        scheduleNextUpdate();
    } else {
        // Stopped before the finish is reported, so that a Lua handler finds the widget idle and
        // can call start() again without its new run being ended here.
        stop();
        callLuaField("onProgressFinish");
    }
}

void UIProgressRect::scheduleNextUpdate()
{
    // The pending step holds the widget until it has run.
    auto self = static_self_cast<UIProgressRect>();
    m_updateEvent = g_dispatcher.scheduleEvent(
        [self] {
            // The event is already running, so it is let go first: a stop() inside the step then
            // has no finished event to cancel, and the next step's event can take its place.
            self->m_updateEvent.reset();
            self->updateProgress();
        },
        UpdateStepMillis);
}

std::string UIProgressRect::formatRemainingTime(uint32_t remainingMillis)
{
    if (remainingMillis == 0)
        return {};
    // The unit steps are chosen before rounding: 9990 ms is below 10 seconds and gives "10.0s",
    // and 999 ms gives "1.00s".
    const float seconds = static_cast<float>(remainingMillis) / 1000.0f;
    if (seconds >= 10.0f)
        return fmt::format("{:.0f}s", seconds);
    if (seconds >= 1.0f)
        return fmt::format("{:.1f}s", seconds);
    return fmt::format("{:.2f}s", seconds);
}

void UIProgressRect::updateTimeText(uint32_t remainingMillis)
{
    if (m_showTime)
        setText(formatRemainingTime(remainingMillis));
}

void UIProgressRect::showTime(bool show)
{
    if (show == m_showTime)
        return;
    m_showTime = show;
    // The duration may have been set below the elapsed time during the run; the unsigned
    // difference would then wrap to a huge value, so 0 is used.
    if (show && m_running)
        updateTimeText(m_duration > m_elapsed ? m_duration - m_elapsed : 0);
    else if (!show)
        setText("");
}

void UIProgressRect::showProgress(bool show)
{
    if (show == m_showProgress)
        return;
    m_showProgress = show;
    requestRepaint();
}

uint32_t UIProgressRect::getTimeElapsed() const
{
    // Read from the clock during a run, so the answer is finer than the last step's m_elapsed.
    if (m_running)
        return static_cast<uint32_t>(std::clamp<int64_t>(g_clock.millis() - m_startTime, 0, m_duration));
    return std::min(m_duration, m_elapsed);
}

std::vector<UIProgressRect::Triangle> UIProgressRect::sectorTriangles(const Rect& rect, float percent)
{
    const int x1 = rect.left();
    const int y1 = rect.top();
    const int x2 = rect.right();
    const int y2 = rect.bottom();
    const int cx = (x1 + x2) / 2;
    const int cy = (y1 + y2) / 2;
    const Point c(cx, cy);
    const int hw = (x2 - x1) / 2;
    const int mid = x1 + hw;
    const double p = percent;
    // Whole percent points run since the start of a span, cut down and never below 0, so spans not
    // yet reached stay at full size. 50 - 37.5 gives 12.
    const auto t = [p](double s) { return std::max(0, static_cast<int>(p - s)); };
    const auto scaled = [](int steps, int length, double span) { return static_cast<int>(steps * static_cast<double>(length) / span); };

    std::vector<Triangle> triangles;
    if (p < 12.5)
        triangles.push_back({c, Point(x2 + 1, y1), Point(cx + scaled(t(0), x2 - mid, 12.5), y1)});
    if (p < 37.5)
        triangles.push_back({c, Point(x2 + 1, y2 + 1), Point(x2 + 1, y1 + scaled(t(12.5), y2 - y1, 25))});
    if (p < 62.5)
        triangles.push_back({c, Point(x1, y2 + 1), Point(x2 + 1 - scaled(t(37.5), x2 - x1, 25), y2 + 1)});
    if (p < 87.5)
        triangles.push_back({c, Point(x1, y1), Point(x1, y2 + 1 - scaled(t(62.5), y2 - y1, 25))});
    if (p < 100)
        triangles.push_back({c, Point(cx, y1), Point(x1 + scaled(t(87.5), hw, 12.5), y1)});
    return triangles;
}

void UIProgressRect::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    if (m_showProgress) {
        // The sector takes the background colour; the background itself is not drawn.
        for (const Triangle& triangle : sectorTriangles(getPaddingRect(), m_percent))
            g_drawPool.addFilledTriangle(triangle[0], triangle[1], triangle[2], getBackgroundColor());
    }
    // Recorded after the sector, so that image, border, icon and text lie over it.
    const Rect& rect = getRect();
    drawImage(rect);
    drawBorder(rect);
    drawIcon(rect);
    drawText(rect);
}

void UIProgressRect::onStyleApply(std::string_view styleName, const KSMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for (const KSMLNodePtr& node : styleNode->allChildren()) {
        const std::string& tag = node->tag();
        // A negative duration counts as 0; cast to unsigned as it is, -1 would become a run of
        // about 49 days.
        if (tag == "percent")
            setPercent(node->value<float>());
        else if (tag == "duration")
            setDuration(static_cast<uint32_t>(std::max(node->value<int>(), 0)));
        else if (tag == "show-time")
            showTime(node->value<bool>());
        else if (tag == "show-progress")
            showProgress(node->value<bool>());
    }
}
