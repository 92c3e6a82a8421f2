/*
 * Holds the throw behind one plain function, out of line.
 */
#include "framework/stdext/exception.h"

namespace stdext {

void throwCastException() { throw cast_exception(); }

} // namespace stdext
