#pragma once

#include <cstdint>

namespace stdext {

// A small number per thread, handed out on the thread's first call: 0 for the
// first thread that asks, then 1, 2 and so on. Dispatchers pick their posting
// slot by it.
uint16_t getThreadId();

} // namespace stdext
