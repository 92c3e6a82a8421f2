#pragma once

#include <cstddef>
#include <string>

// Reading the CLIPBOARD selection as UTF-8 text.
namespace x11clipboard {

// A text from another program larger than this is not taken.
constexpr size_t MaxTextBytes = 64u << 20;

// Asks the selection's owner for its text over a connection of the caller's
// own. The owner has timeoutMs to answer, and as long again for each further
// piece of a text sent incrementally. Empty when there is no owner, no text,
// no answer in time or more than MaxTextBytes.
std::string readText(int timeoutMs);

} // namespace x11clipboard
