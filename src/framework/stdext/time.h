#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace stdext {

// Seconds since the Unix epoch (wall clock).
int64_t time();
// Monotonic time since the process started.
int64_t millis();
int64_t micros();
// Both return at once for a duration of zero or less.
void millisleep(int64_t ms);
void microsleep(int64_t us);

// The current local time in strftime notation. Throws string_error "Failed to
// format date-time string" when the result is empty or longer than 127 characters.
std::string formatDateTime(std::string_view pattern);

} // namespace stdext
