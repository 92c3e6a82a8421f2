#pragma once

#include <cstdint>

namespace stdext {

// Seconds since the Unix epoch (wall clock).
int64_t time();
// Monotonic time since the process started.
int64_t millis();
int64_t micros();
// Both return at once for a duration of zero or less.
void millisleep(int64_t ms);
void microsleep(int64_t us);

} // namespace stdext
