#include "framework/platform/mouse.h"

Mouse g_mouse;
