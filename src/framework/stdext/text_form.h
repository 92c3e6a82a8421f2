#pragma once

#include <string>
#include <string_view>

#include "framework/stdext/color.h"
#include "framework/stdext/point.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/size.h"

// The text forms of the value types: decimal integers with single spaces
// ("x y", "w h", "x y w h"), and '#rrggbbaa' or any colour notation for
// colours. Reading succeeds only when the whole text is consumed.
namespace stdext {

bool toText(const TPoint<int>& point, std::string& out);
bool toText(const TSize<int>& size, std::string& out);
bool toText(const TRect<int>& rect, std::string& out);
bool toText(const Color& color, std::string& out);

// On false the output is unspecified; callers discard it.
bool fromText(std::string_view text, TPoint<int>& point);
bool fromText(std::string_view text, TSize<int>& size);
bool fromText(std::string_view text, TRect<int>& rect);
bool fromText(std::string_view text, Color& color);

template<typename T>
T fromTextOrThrow(std::string_view text);
// Starts from white; throws cast_exception when the text is no colour.
template<>
Color fromTextOrThrow<Color>(std::string_view text);

} // namespace stdext
