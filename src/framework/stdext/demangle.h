#pragma once

namespace stdext {

// The readable form of a compiler-generated type name, or empty text when it
// cannot be demangled. The text lives in a buffer of the calling thread and
// stays valid until that thread's next call; copy it at once.
const char* demangle_name(const char* name);

} // namespace stdext
