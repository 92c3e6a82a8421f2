#include "framework/stdext/demangle.h"

#include <cstdlib>
#include <cstring>
#include <cxxabi.h>

namespace stdext {

const char* demangle_name(const char* name)
{
    // Per thread, so that callers on different threads never overwrite each other's text.
    static thread_local char buffer[1024];
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && demangled) {
        std::strncpy(buffer, demangled, sizeof(buffer) - 1);
        buffer[sizeof(buffer) - 1] = '\0';
    } else {
        buffer[0] = '\0';
    }
    std::free(demangled);
    return buffer;
}

} // namespace stdext
