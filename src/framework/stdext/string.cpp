/*
 * Turns text into numbers, lists and checksums and back, and edits strings in place. Two styles of
 * parsing live here: parseIntRounded and extractIntegers pick digits out of whatever they are
 * given and never reject it, while fromHex and the typed splits throw on input they cannot read.
 * The typed splits share one path, in which forEachPiece cuts the text into views and a converter
 * per type checks each piece. Letter case is handled for ASCII only, whatever the locale.
 */
#include "framework/stdext/string.h"

#include <charconv>
#include <limits>

#include <zlib.h>

#include "framework/stdext/color.h"
#include "framework/stdext/exception.h"

namespace stdext {

uint32_t adler32(const uint8_t* data, size_t size)
{
    // With no buffer zlib returns its starting sum, 1, which is also the result for size 0.
    uLong sum = ::adler32(0L, Z_NULL, 0);
    // zlib takes a 32-bit length; feed larger spans in chunks.
    while (size > 0) {
        const uInt chunk = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
        sum = ::adler32(sum, data, chunk);
        data += chunk;
        size -= chunk;
    }
    return static_cast<uint32_t>(sum);
}

std::string toHex(uint64_t value)
{
    static constexpr char digits[] = "0123456789abcdef";
    char buffer[16];
    int n = 0;
    do {
        // Digits are written from the end of the buffer backwards, lowest first: 0x1a puts 'a' at
        // 15 and '1' at 14, and the last n = 2 characters are returned. The loop body runs at
        // least once, so 0 gives "0". Sixteen characters hold any 64-bit value.
        buffer[15 - n++] = digits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    return {buffer + 16 - n, buffer + 16};
}

// Five bytes starting 1a 2b with a limit of 2 give "1a 2b (and 3 more)". When everything is shown,
// the text ends with the space after the last byte.
std::string hexDump(const uint8_t* data, size_t size, size_t limit, bool upperCase)
{
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    const size_t shown = size < limit ? size : limit;
    std::string text;
    text.reserve(shown * 3 + 24);
    for (size_t i = 0; i < shown; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0xF];
        text += ' ';
    }
    if (shown < size)
        text += "(and " + std::to_string(size - shown) + " more)";
    return text;
}

namespace {
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

// Reads the leading run of hex digits and ignores what follows: "1fz" gives 31. At least one digit
// must come first, or it throws.
uint64_t fromHex(std::string_view text)
{
    if (text.empty())
        throw string_error("Invalid hexadecimal input");
    size_t i = 0;
    while (i < text.size() && text[i] == '0')
        ++i;
    if (i == text.size())
        return 0;
    if (hexDigit(text[i]) < 0) {
        // The zeros already passed count as a number, so "0z" is 0 while "z" throws.
        if (i > 0)
            return 0;
        throw string_error("Invalid hexadecimal input");
    }
    uint64_t value = 0;
    int significant = 0;
    for (; i < text.size(); ++i) {
        const int d = hexDigit(text[i]);
        if (d < 0)
            break;
        // Leading zeros were skipped above and do not count; a seventeenth significant digit would
        // push the first out of the 64 bits.
        if (++significant > 16)
            throw string_error("Invalid hexadecimal input");
        value = (value << 4) | static_cast<uint64_t>(d);
    }
    return value;
}

void tolower(std::string& str)
{
    for (char& c : str)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
}

void toupper(std::string& str)
{
    for (char& c : str)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
}

void trimLeft(std::string& str)
{
    // Counting first and erasing once moves the remaining text a single time.
    size_t i = 0;
    while (i < str.size() && isWhiteSpace(str[i]))
        ++i;
    str.erase(0, i);
}

void trimRight(std::string& str)
{
    size_t n = str.size();
    while (n > 0 && isWhiteSpace(str[n - 1]))
        --n;
    str.resize(n);
}

void trim(std::string& str)
{
    trimLeft(str);
    trimRight(str);
}

void eraseWhiteSpace(std::string& str) { std::erase_if(str, isWhiteSpace); }

void capitalizeWords(std::string& str)
{
    bool wordStart = true;
    for (char& c : str) {
        if (wordStart && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        // Only the first letter of a word is touched: "hello wORLD" becomes "Hello WORLD".
        wordStart = isWhiteSpace(c);
    }
}

void replace_all(std::string& str, std::string_view search, std::string_view replacement)
{
    // An empty search matches at every position, so the loop below would never end.
    if (search.empty())
        return;
    size_t pos = 0;
    while ((pos = str.find(search, pos)) != std::string::npos) {
        str.replace(pos, search.size(), replacement);
        // Steps past the inserted text, so that replacing "a" with "aa" does not find its own
        // output again.
        pos += replacement.size();
    }
}

// Characters other than digits, '-' and '.' are skipped, not treated as an end: "1,234" gives
// 1234. A minus counts only before the first digit. The first digit after the point alone decides
// the rounding, away from zero: "2.5" gives 3, "-2.5" gives -3 and "2.49" gives 2. Text without
// digits gives 0.
int64_t parseIntRounded(std::string_view text)
{
    uint64_t value = 0; // unsigned so that absurdly long digit runs wrap instead of overflowing
    bool negative = false, digitSeen = false, pointSeen = false;
    int roundingDigit = -1;
    for (const char c : text) {
        if (c == '-') {
            if (!digitSeen)
                negative = true;
        } else if (c == '.') {
            pointSeen = true;
        } else if (c >= '0' && c <= '9') {
            digitSeen = true;
            if (!pointSeen)
                value = value * 10 + static_cast<uint64_t>(c - '0');
            else if (roundingDigit < 0)
                roundingDigit = c - '0';
        }
    }
    if (!digitSeen)
        return 0;
    if (pointSeen && roundingDigit >= 5)
        ++value;
    // Negating while still unsigned keeps wrapped values defined.
    return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

// Any character that is not a digit ends a number, and the list is never empty: text without
// numbers gives a single 0.
std::vector<int64_t> extractIntegers(std::string_view text)
{
    std::vector<int64_t> numbers;
    if (text.size() > 2)
        numbers.reserve(text.size() / 3);
    uint64_t value = 0;
    bool inNumber = false, negative = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            value = inNumber ? value * 10 + static_cast<uint64_t>(c - '0') : static_cast<uint64_t>(c - '0');
            inNumber = true;
        } else if (inNumber) {
            numbers.push_back(negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value));
            inNumber = false;
            // The character that ends a number is not looked at as a sign, so "3-4" gives 3 and 4,
            // while "3,-4" gives 3 and -4.
            negative = false;
        } else {
            // A minus must stand directly before the digits; "- 5" gives 5, because the space
            // clears the mark.
            negative = c == '-';
        }
    }
    if (inNumber)
        numbers.push_back(negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value));
    if (numbers.empty())
        numbers.push_back(0);
    return numbers;
}

namespace {
// Each character of separators splits on its own, and runs of them count as one, so no empty piece
// is passed on: ",a,,b" with "," gives "a" and "b". Without separators the whole text is one
// piece. The pieces are views into str and last only as long as its characters do.
template<typename F>
void forEachPiece(std::string_view str, std::string_view separators, F&& f)
{
    if (str.empty())
        return;
    if (separators.empty()) {
        f(str);
        return;
    }
    size_t start = str.find_first_not_of(separators);
    while (start != std::string_view::npos) {
        const size_t end = str.find_first_of(separators, start);
        f(str.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = str.find_first_not_of(separators, end);
    }
}

// Accepts digits with an optional leading minus, and a lone "-" as 0. Spaces and a plus sign
// throw.
int pieceToInt(std::string_view piece)
{
    for (size_t i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        if (!((c >= '0' && c <= '9') || (c == '-' && i == 0)))
            throwCastException();
    }
    if (piece == "-")
        return 0;
    int value = 0;
    const auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc() || ptr != piece.data() + piece.size())
        throwCastException(); // beyond 32 bits
    return value;
}

// Stricter than from_chars, which would also take exponents, "inf" and "nan". A point may appear
// once and neither first nor last, so "1.5" passes while ".5" and "5." throw.
float pieceToFloat(std::string_view piece)
{
    int points = 0;
    for (size_t i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        if (c == '.') {
            if (i == 0 || i + 1 == piece.size() || ++points > 1)
                throwCastException();
        } else if (!((c >= '0' && c <= '9') || (c == '-' && i == 0))) {
            throwCastException();
        }
    }
    if (piece == "-")
        return 0.0f;
    float value = 0.0f;
    const auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc() || ptr != piece.data() + piece.size())
        throwCastException();
    return value;
}
} // namespace

std::vector<std::string> split(std::string_view str, std::string_view separators)
{
    std::vector<std::string> pieces;
    forEachPiece(str, separators, [&](std::string_view piece) { pieces.emplace_back(piece); });
    return pieces;
}

template<>
std::vector<std::string> split<std::string>(std::string_view str, std::string_view separators)
{
    // With no template argument given, this picks the plain overload above and does not call
    // itself.
    return split(str, separators);
}

template<>
std::vector<int> split<int>(std::string_view str, std::string_view separators)
{
    std::vector<int> values;
    forEachPiece(str, separators, [&](std::string_view piece) { values.push_back(pieceToInt(piece)); });
    return values;
}

template<>
std::vector<float> split<float>(std::string_view str, std::string_view separators)
{
    std::vector<float> values;
    forEachPiece(str, separators, [&](std::string_view piece) { values.push_back(pieceToFloat(piece)); });
    return values;
}

template<>
std::vector<Color> split<Color>(std::string_view str, std::string_view separators)
{
    std::vector<Color> values;
    forEachPiece(str, separators, [&](std::string_view piece) {
        Color color;
        size_t pos = 0;
        // The colour must use up the whole piece; one bad piece throws and the values read so far
        // are lost.
        if (!readColor(piece, pos, color) || pos != piece.size())
            throwCastException();
        values.push_back(color);
    });
    return values;
}

std::string join(const std::vector<std::string>& items, std::string_view separator)
{
    if (items.empty())
        return {};
    // The early return for an empty list also keeps size() - 1 from wrapping here.
    size_t length = separator.size() * (items.size() - 1);
    for (const auto& item : items)
        length += item.size();
    std::string result;
    result.reserve(length);
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            result += separator;
        result += items[i];
    }
    return result;
}

std::string excerpt(std::string_view text, size_t limit)
{
    if (text.size() <= limit)
        return std::string(text);
    // Since the text is longer than limit, text[cut] is a valid index. Bytes of the form 10xxxxxx
    // continue a UTF-8 character, which has at most three of them, hence three steps back. With
    // limit 4, "abc" followed by a two-byte character is cut at 3 and gives "abc... (5 bytes)".
    size_t cut = limit;
    // Back to the start of the sequence the limit falls in.
    for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back)
        --cut;
    std::string result(text.substr(0, cut));
    result += "... (";
    // The length is that of the full text, and this suffix comes on top of limit.
    result += std::to_string(text.size());
    result += " bytes)";
    return result;
}

} // namespace stdext
