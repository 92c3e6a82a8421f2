#pragma once

#include <string>
#include <typeinfo>

namespace stdext {

// Readable form of a compiler type name ("TPoint<int>"); the text lives in a
// per-thread buffer until the next call on the same thread.
const char* demangle_name(const char* name);

template<typename T>
std::string demangle_type() { return demangle_name(typeid(T).name()); }

} // namespace stdext
