#pragma once

#include <cstdint>

// The character an X keysym types, or 0 when it types none (function keys,
// dead keys, modifiers). Latin-1 keysyms are their own code point, keysyms
// 0x01000000 + U stand for U, and the older script ranges (Latin-2 to 9,
// Kana, Arabic, Cyrillic, Greek, Hebrew, Thai, Korean and the symbol sets)
// map through a table.
uint32_t keysymToUnicode(unsigned long keysym);
