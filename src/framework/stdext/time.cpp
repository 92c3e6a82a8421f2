#include "framework/stdext/time.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "framework/stdext/exception.h"

namespace stdext {

namespace {
// Taken on first use, so that a static initialiser in another file that reads
// the time before this file's own initialisation still sees a sound start.
const std::chrono::steady_clock::time_point& startTime()
{
    static const auto start = std::chrono::steady_clock::now();
    return start;
}
// Captured during static initialisation, before main, at the latest.
[[maybe_unused]] const auto& g_startTime = startTime();

int64_t nanosSinceStart()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - startTime()).count();
}
} // namespace

int64_t time() { return static_cast<int64_t>(std::time(nullptr)); }
int64_t millis() { return nanosSinceStart() / 1000000; }
int64_t micros() { return nanosSinceStart() / 1000; }

void microsleep(int64_t us)
{
    if (us <= 0)
        return;
    std::this_thread::sleep_for(std::chrono::seconds(us / 1000000) + std::chrono::nanoseconds((us % 1000000) * 1000));
}

void millisleep(int64_t ms)
{
    if (ms <= 0)
        return;
    std::this_thread::sleep_for(std::chrono::seconds(ms / 1000) + std::chrono::nanoseconds((ms % 1000) * 1000000));
}

std::string formatDateTime(std::string_view pattern)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string format(pattern);
    char buffer[128];
    const size_t length = std::strftime(buffer, sizeof(buffer), format.c_str(), &local);
    if (length == 0)
        throw string_error("Failed to format date-time string");
    return {buffer, length};
}

} // namespace stdext
