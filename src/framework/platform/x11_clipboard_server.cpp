/*
 * Hands the clipboard text to other programs that ask for it. answer writes a text that fits one
 * piece straight into the requestor's property; for a larger one it writes an INCR announcement
 * and records a transfer. From then on onPropertyNotify sends one piece for each deletion of the
 * property, and finish removes the record after the empty piece or an error. dropIdleTransfers
 * clears out requestors that went quiet and relies on being called from outside. Transfers are
 * told apart by window and property together, and each keeps the text it started with through its
 * shared pointer.
 */
#include "framework/platform/x11_clipboard_server.h"

#include <algorithm>

#include "framework/platform/x11_error_trap.h"
#include "framework/stdext/encoding.h"

#include <X11/Xatom.h>

size_t X11ClipboardServer::pieceBytes(Display* display)
{
    // Room for the property request's own header in the largest plain request.
    const size_t requestBytes = static_cast<size_t>(XMaxRequestSize(display)) * 4;
    // XMaxRequestSize counts units of four bytes. A limit of 65535 units is 262140 bytes, which
    // leaves 261628 for the text, just below MaxPieceBytes. Halving a tiny limit keeps the
    // unsigned subtraction from wrapping around.
    return std::min(MaxPieceBytes, requestBytes > 1024 ? requestBytes - 512 : requestBytes / 2);
}

// The outcome is told to the requestor by one SelectionNotify, in which the property None means
// refusal. utf8 must point to a text, since a STRING request dereferences it.
void X11ClipboardServer::answer(Display* display, const XSelectionRequestEvent& request,
                                std::shared_ptr<const std::string> utf8)
{
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const Atom utf8Atom = XInternAtom(display, "UTF8_STRING", False);
    const Atom textAtom = XInternAtom(display, "TEXT", False);
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // Old clients may send no property; the convention is then to use the target atom as its name.
    reply.property = request.property != None ? request.property : request.target;

    // The requestor is another program's window: it may be gone already.
    X11ErrorTrap trap(display);
    std::shared_ptr<const std::string> data;
    Atom type = None;
    if (request.target == targets) {
        // Xlib expects format 32 data as an array of long-sized items, whatever the width of long.
        // Atom is such a type, and so is the length sent with INCR below.
        const Atom list[] = {targets, utf8Atom, XA_STRING, textAtom};
        XChangeProperty(display, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list), 4);
    } else if (request.target == utf8Atom || request.target == textAtom) {
        // TEXT leaves the encoding to the owner, so both targets get the same bytes and the type
        // names what they are.
        data = std::move(utf8);
        type = utf8Atom;
    } else if (request.target == XA_STRING) {
        data = std::make_shared<const std::string>(stdext::utf8_to_latin1(*utf8));
        type = XA_STRING;
    } else {
        reply.property = None;
    }
    // A new request on the same property replaces a transfer still running there.
    const auto same = [&](const Transfer& t) { return t.requestor == request.requestor && t.property == reply.property; };
    // This must come before the push_back below: onPropertyNotify takes the first match and would
    // otherwise go on feeding the old text.
    m_transfers.erase(std::remove_if(m_transfers.begin(), m_transfers.end(), same), m_transfers.end());
    if (data && data->size() > pieceBytes(display)) {
        // The length is only a lower bound for the requestor; it takes pieces until the empty one.
        const long length = static_cast<long>(data->size());
        // Selected before the requestor is told about the property, or its first deletion could go
        // by without an event for us.
        XSelectInput(display, request.requestor, PropertyChangeMask);
        XChangeProperty(display, request.requestor, reply.property, XInternAtom(display, "INCR", False), 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&length), 1);
        m_transfers.push_back({request.requestor, reply.property, type, std::move(data), 0,
                               std::chrono::steady_clock::now()});
    } else if (data) {
        XChangeProperty(display, request.requestor, reply.property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data->data()), static_cast<int>(data->size()));
    }
    // Sent after the property has been written, because the requestor reads it as soon as this
    // event arrives.
    XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    // No requestor to send pieces to.
    if (!trap.sync())
        m_transfers.erase(std::remove_if(m_transfers.begin(), m_transfers.end(), same), m_transfers.end());
}

// Our own writes come back as events with a new value. They are claimed with true but send
// nothing; only a deletion moves the transfer on.
bool X11ClipboardServer::onPropertyNotify(Display* display, const XPropertyEvent& event)
{
    const auto it = std::find_if(m_transfers.begin(), m_transfers.end(), [&](const Transfer& t) {
        return t.requestor == event.window && t.property == event.atom;
    });
    if (it == m_transfers.end())
        return false;
    // The requestor deleting the property asks for the next piece.
    if (event.state != PropertyDelete)
        return true;
    // This reference and the iterator are dead once finish has erased the entry, so nothing may
    // use them after that call.
    Transfer& transfer = *it;
    // With pieces of 261628 bytes, a text of 600000 goes out as 261628, 261628 and 76744 bytes.
    // The deletion after that finds nothing left and yields the empty piece that marks the end.
    const size_t piece = std::min(pieceBytes(display), transfer.data->size() - transfer.offset);
    X11ErrorTrap trap(display);
    XChangeProperty(display, transfer.requestor, transfer.property, transfer.type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(transfer.data->data() + transfer.offset),
                    static_cast<int>(piece));
    transfer.offset += piece;
    transfer.lastActivity = std::chrono::steady_clock::now();
    // The empty piece that ends the transfer has been sent.
    if (piece == 0 || !trap.sync())
        finish(display, static_cast<size_t>(it - m_transfers.begin()));
    return true;
}

void X11ClipboardServer::dropIdleTransfers(Display* display)
{
    const auto now = std::chrono::steady_clock::now();
    // Runs from the back because finish erases the entry: the indexes still to be visited lie
    // below it and stay valid.
    for (size_t i = m_transfers.size(); i-- > 0;)
        if (now - m_transfers[i].lastActivity > IdleLimit)
            finish(display, i);
}

void X11ClipboardServer::finish(Display* display, size_t index)
{
    // Copied first, as the entry is erased on the next line.
    const Window requestor = m_transfers[index].requestor;
    m_transfers.erase(m_transfers.begin() + static_cast<std::ptrdiff_t>(index));
    const bool stillSending = std::any_of(m_transfers.begin(), m_transfers.end(),
                                          [&](const Transfer& t) { return t.requestor == requestor; });
    // The event mask belongs to the window, not to the transfer. Clearing it while another
    // property of the same window is still being served would stall that transfer.
    if (!stillSending) {
        X11ErrorTrap trap(display);
        XSelectInput(display, requestor, NoEventMask);
    }
}
