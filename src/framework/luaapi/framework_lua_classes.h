#pragma once

// The framework classes scripts hold, one registration per class group; the
// Lua API work fills in their members.
void registerUIWidgetClass();
void registerLayoutAndMediaClasses();
