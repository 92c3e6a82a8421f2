#pragma once

#include "framework/platform/platform.h"

// A device as {type, os}; its cast takes a table or nil (both 0).
int luavalue_push(const Platform::Device& device);
bool luavalue_cast(int index, Platform::Device& device);
