#pragma once

#include <string>

#include <X11/Xlib.h>

// The CLIPBOARD selection as UTF-8 text.
namespace x11clipboard {

// Asks the selection's owner for its text over a connection of the caller's
// own, waiting at most timeoutMs; empty when there is no owner, no text or no
// answer in time.
std::string readText(int timeoutMs);

// Answers one SelectionRequest for text we own (TARGETS, UTF8_STRING, STRING, TEXT).
void answerRequest(Display* display, const XSelectionRequestEvent& request, const std::string& utf8);

} // namespace x11clipboard
