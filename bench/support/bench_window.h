#pragma once

#include "framework/stdext/size.h"

namespace benchsupport {

// Opens the dispatchers, the X window and the graphics once for the program,
// waiting up to 5 s for a display that is still starting (xvfb-run). Throws
// without a display. Returns the window's size bounded to 800 x 600.
Size openWindow();

} // namespace benchsupport
