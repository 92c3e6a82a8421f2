#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <X11/Xlib.h>

// Answers other programs' requests for the clipboard text we own (TARGETS,
// UTF8_STRING, STRING, TEXT). A text larger than one X request goes out
// incrementally: the requestor deletes the property after each piece and the
// next one follows, until an empty piece ends the transfer. Owned by the
// thread that polls the owning display.
class X11ClipboardServer
{
public:
    // Pieces of an incremental transfer are at most this large.
    static constexpr size_t MaxPieceBytes = 256 * 1024;
    // A transfer whose requestor takes no piece for this long is dropped.
    static constexpr std::chrono::seconds IdleLimit{5};

    void answer(Display* display, const XSelectionRequestEvent& request, std::shared_ptr<const std::string> utf8);
    // A property event of a window we sent pieces to; true when it was one.
    bool onPropertyNotify(Display* display, const XPropertyEvent& event);
    void dropIdleTransfers(Display* display);
    size_t transfers() const { return m_transfers.size(); }

    // The largest text sent in one piece on that display.
    static size_t pieceBytes(Display* display);

private:
    struct Transfer
    {
        Window requestor;
        Atom property;
        Atom type;
        std::shared_ptr<const std::string> data;
        size_t offset = 0;
        std::chrono::steady_clock::time_point lastActivity;
    };

    void finish(Display* display, size_t index);

    std::vector<Transfer> m_transfers;
};
