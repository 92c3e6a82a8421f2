#pragma once

#include <cstdio>
#include <cstdlib>

// Internal invariants: checked in developer and test builds, compiled out of
// a release build (CMake sets ZARET_INVARIANTS). Not assert(): the optimised
// builds keep NDEBUG so that the libraries' own header asserts (abseil's hash
// maps check on every probe) stay out of the hot loops.
#if ZARET_INVARIANTS
#define ZARET_ASSERT(condition) \
    ((condition) ? void(0) : ::stdext::invariantFailed(#condition, __FILE__, __LINE__))
#else
#define ZARET_ASSERT(condition) ((void)sizeof(!(condition)))
#endif

namespace stdext {

[[noreturn]] inline void invariantFailed(const char* condition, const char* file, int line) noexcept
{
    std::fprintf(stderr, "%s:%d: invariant failed: %s\n", file, line, condition);
    std::abort();
}

}
