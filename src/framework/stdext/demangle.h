#pragma once

#include <string>
#include <typeinfo>

namespace stdext {

// The readable form of a compiler-generated type name ("TPoint<int>"), or
// the empty text when it cannot be demangled. The text lives in a per-thread
// buffer until the calling thread's next call; copy it at once.
const char* demangle_name(const char* name);

template<typename T>
std::string demangle_type() { return demangle_name(typeid(T).name()); }

} // namespace stdext
