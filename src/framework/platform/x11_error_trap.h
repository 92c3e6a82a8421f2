#pragma once

typedef struct _XDisplay Display;

// Xlib reports a failed request to one process-wide handler, and its own
// handler ends the process. Ours logs the failure instead, except inside an
// X11ErrorTrap: requests that may fail for reasons outside our control (a
// window of another client vanishing while we look at it) are counted there
// and otherwise ignored.
void installX11ErrorHandler();

// Traps the errors of requests made on this thread and display while it
// lives. The destructor waits for the server to have answered everything sent
// before it, so no error of the scope arrives after it.
class X11ErrorTrap
{
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();

    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits for the answers to everything sent so far; true when none of the
    // scope's requests failed.
    bool sync();
    int errors() const { return m_errors; }

    // Counts a failed request in the innermost trap of this thread on that
    // display; false when there is none.
    static bool absorb(Display* display);

private:
    Display* m_display;
    X11ErrorTrap* m_outer;
    int m_errors = 0;
};
