/*
 * Checks keysymToUnicode on sample keysyms from many scripts and the keypad, then on keys and
 * values that must give zero, the answer for "no character". Both loops use EXPECT, so one wrong
 * entry does not hide the rest, and each failure prints its keysym in hex.
 */
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "framework/platform/keysym_unicode.h"

TEST(KeysymUnicode, EveryScriptTypesItsCharacter)
{
    struct Case
    {
        unsigned long keysym;
        uint32_t character;
    };
    // Keysyms that carry their code point hold it above an offset of 0x01000000, so 0x01000451
    // gives 0x451.
    const Case cases[] = {
        {XK_space, 0x20},          {XK_asciitilde, 0x7e},     {XK_nobreakspace, 0xa0},
        {XK_ydiaeresis, 0xff},     {XK_Aogonek, 0x104},       {XK_abovedot, 0x2d9},       // Latin-2
        {XK_Hstroke, 0x126},       {XK_kra, 0x138},           {XK_OE, 0x152},             // Latin-3, 4, 9
        {XK_kana_A, 0x30a2},       {XK_Arabic_alef, 0x627},   {XK_Cyrillic_ef, 0x444},
        {XK_Cyrillic_HARDSIGN, 0x42a}, {XK_Serbian_dje, 0x452}, {XK_Greek_alpha, 0x3b1},
        {XK_Greek_OMEGA, 0x3a9},   {XK_hebrew_aleph, 0x5d0},  {XK_Thai_kokai, 0xe01},
        {XK_Hangul_Kiyeog, 0x3131}, {XK_EuroSign, 0x20ac},    {0xaa9 /* emdash */, 0x2014},
        {0x01000451, 0x451},       {0x0101f600, 0x1f600},     // keysyms that carry their code point
        {XK_KP_7, '7'},            {XK_KP_Add, '+'},          {XK_KP_Decimal, '.'},
        {XK_KP_Space, ' '},        {XK_KP_Equal, '='},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keysymToUnicode(c.keysym), c.character) << std::hex << c.keysym;
}

TEST(KeysymUnicode, KeysThatTypeNoCharacterGiveZero)
{
    // With the 0x01000000 offset removed, 0x0100000a is 0x0a, a line feed, and 0x01110000 is
    // 0x110000, one more than the last code point 0x10ffff. Keypad Enter belongs here although
    // other keypad keys type characters.
    for (unsigned long keysym : {0ul, static_cast<unsigned long>(XK_BackSpace), static_cast<unsigned long>(XK_Return),
                                 static_cast<unsigned long>(XK_F1), static_cast<unsigned long>(XK_Shift_L),
                                 static_cast<unsigned long>(XK_dead_acute), static_cast<unsigned long>(XK_KP_Enter),
                                 0x1a0ul /* a hole below Latin-2 */, 0x0100000aul /* a control character */,
                                 0x01110000ul /* past the last code point */, 0x9fful})
        EXPECT_EQ(keysymToUnicode(keysym), 0u) << std::hex << keysym;
}
