#include "framework/stdext/text_form.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "framework/stdext/exception.h"
#include "framework/stdext/string.h"

namespace stdext {

namespace {
// Reads count decimal integers, each optionally signed and preceded by white
// space, as a stream would; true only when every one read and nothing is left.
template<size_t N>
bool readIntegers(std::string_view text, int (&values)[N])
{
    size_t pos = 0;
    for (int& value : values) {
        while (pos < text.size() && isWhiteSpace(text[pos]))
            ++pos;
        const char* first = text.data() + pos;
        const char* last = text.data() + text.size();
        if (first != last && *first == '+')
            ++first;
        if (first != last && *first == '+')
            return false;
        const auto [ptr, ec] = std::from_chars(first, last, value);
        if (ec != std::errc())
            return false; // no digits, or beyond 32 bits
        pos = static_cast<size_t>(ptr - text.data());
    }
    return pos == text.size();
}
} // namespace

bool toText(const TPoint<int>& point, std::string& out)
{
    out = fmt::format("{} {}", point.x, point.y);
    return true;
}

bool toText(const TSize<int>& size, std::string& out)
{
    out = fmt::format("{} {}", size.width(), size.height());
    return true;
}

bool toText(const TRect<int>& rect, std::string& out)
{
    out = fmt::format("{} {} {} {}", rect.x(), rect.y(), rect.width(), rect.height());
    return true;
}

bool toText(const Color& color, std::string& out)
{
    out = colorToText(color);
    return true;
}

bool fromText(std::string_view text, TPoint<int>& point)
{
    int v[2];
    if (!readIntegers(text, v))
        return false;
    point = {v[0], v[1]};
    return true;
}

bool fromText(std::string_view text, TSize<int>& size)
{
    int v[2];
    if (!readIntegers(text, v))
        return false;
    size = {v[0], v[1]};
    return true;
}

bool fromText(std::string_view text, TRect<int>& rect)
{
    int v[4];
    if (!readIntegers(text, v))
        return false;
    // The far corner (x + width - 1) must fit an int as well as the numbers:
    // a rectangle whose corner does not is no rectangle this type holds.
    const int64_t right = int64_t(v[0]) + v[2] - 1;
    const int64_t bottom = int64_t(v[1]) + v[3] - 1;
    constexpr int64_t Low = std::numeric_limits<int>::min(), High = std::numeric_limits<int>::max();
    if (right < Low || right > High || bottom < Low || bottom > High)
        return false;
    rect = TRect<int>(TPoint<int>(v[0], v[1]), TPoint<int>(static_cast<int>(right), static_cast<int>(bottom)));
    return true;
}

bool fromText(std::string_view text, Color& color)
{
    size_t pos = 0;
    return readColor(text, pos, color) && pos == text.size();
}

template<>
Color fromTextOrThrow<Color>(std::string_view text)
{
    Color color = Color::white;
    if (!fromText(text, color))
        throwCastException();
    return color;
}

} // namespace stdext
