#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/scheduled_event.h"
#include "framework/ui/ui_widget.h"

// A sector of the background colour that shrinks clockwise from twelve
// o'clock as a timed run goes on, optionally with the remaining time as the
// text. A run steps every 100 ms on g_dispatcher and reports each step and
// its end to the Lua fields "onProgressUpdate" and "onProgressFinish".
// Logic thread.
class UIProgressRect : public UIWidget
{
public:
    using Triangle = std::array<Point, 3>;

    UIProgressRect() = default;
    ~UIProgressRect() override;

    void setPercent(float percent);
    float getPercent() const { return m_percent; }
    // A running progress keeps its start time.
    void setDuration(uint32_t duration) { m_duration = duration; }
    uint32_t getDuration() const { return m_duration; }
    void start();
    void stop();
    void showTime(bool show);
    void showProgress(bool show);
    uint32_t getTimeElapsed() const;
    bool isRunning() const { return m_running; }
    bool isShowingTime() const { return m_showTime; }
    bool isShowingProgress() const { return m_showProgress; }

    // The part of the padding rectangle still to run at that percent, as
    // the triangles drawSelf records (degenerate ones included).
    static std::vector<Triangle> sectorTriangles(const Rect& paddingRect, float percent);
    // "12s", "4.3s", "0.50s"; 0 ms gives "".
    static std::string formatRemainingTime(uint32_t remainingMillis);

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const KSMLNodePtr& styleNode) override;

private:
    void updateProgress();
    void scheduleNextUpdate();
    void cancelUpdate();
    void updateTimeText(uint32_t remainingMillis);
    void storePercent(float percent);

    float m_percent = 0.0f;
    ScheduledEventPtr m_updateEvent;
    uint32_t m_duration = 0;
    uint32_t m_elapsed = 0;
    int64_t m_startTime = 0;
    bool m_showTime = true;
    bool m_showProgress = true;
    bool m_running = false;
};

using UIProgressRectPtr = std::shared_ptr<UIProgressRect>;
