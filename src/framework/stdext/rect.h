#pragma once

#include <type_traits>

#include "framework/stdext/point.h"
#include "framework/stdext/size.h"

namespace stdext::detail {

// Corner and span arithmetic of integer rectangles wraps instead of being
// undefined: a script or a file may give a corner far out, and the sum of a
// start and a length may then pass the end of the type. In range the results
// are the plain ones.
template<typename T>
constexpr T farCorner(T start, T length)
{
    if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        using U = std::make_unsigned_t<T>;
        return static_cast<T>(static_cast<U>(start) + static_cast<U>(length) - U(1));
    } else {
        return start + length - 1;
    }
}

template<typename T>
constexpr T spanOf(T near, T far)
{
    if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        using U = std::make_unsigned_t<T>;
        return static_cast<T>(static_cast<U>(far) - static_cast<U>(near) + U(1));
    } else {
        return far - near + 1;
    }
}

} // namespace stdext::detail

// A rectangle kept as its two inclusive corners: width = right - left + 1.
// The default (null) rectangle has its far corner one before its near corner
// on both axes: (0, 0)-(-1, -1), width and height 0.
template<typename T>
class TRect
{
public:
    constexpr TRect() = default;
    constexpr TRect(T x, T y, T width, T height)
        : x1(x), y1(y), x2(stdext::detail::farCorner(x, width)), y2(stdext::detail::farCorner(y, height)) {}
    constexpr TRect(const TPoint<T>& topLeft, const TPoint<T>& bottomRight)
        : x1(topLeft.x), y1(topLeft.y), x2(bottomRight.x), y2(bottomRight.y) {}
    constexpr TRect(const TPoint<T>& topLeft, const TSize<T>& size)
        : TRect(topLeft.x, topLeft.y, size.width(), size.height()) {}

    constexpr bool isNull() const { return x2 == x1 - 1 && y2 == y1 - 1; }
    constexpr bool isEmpty() const { return x1 > x2 || y1 > y2; }
    constexpr bool isValid() const { return x1 <= x2 && y1 <= y2; }

    constexpr T left() const { return x1; }
    constexpr T top() const { return y1; }
    constexpr T right() const { return x2; }
    constexpr T bottom() const { return y2; }
    constexpr T x() const { return x1; }
    constexpr T y() const { return y1; }
    constexpr T width() const { return stdext::detail::spanOf(x1, x2); }
    constexpr T height() const { return stdext::detail::spanOf(y1, y2); }
    constexpr T horizontalCenter() const { return x1 + (x2 - x1) / 2; }
    constexpr T verticalCenter() const { return y1 + (y2 - y1) / 2; }
    constexpr T area() const { return width() * height(); }

    constexpr TPoint<T> topLeft() const { return {x1, y1}; }
    constexpr TPoint<T> bottomRight() const { return {x2, y2}; }
    constexpr TPoint<T> topRight() const { return {x2, y1}; }
    constexpr TPoint<T> bottomLeft() const { return {x1, y2}; }
    constexpr TPoint<T> center() const { return {horizontalCenter(), verticalCenter()}; }
    constexpr TSize<T> size() const { return {width(), height()}; }

    // Edge setters move one edge and keep the opposite one.
    constexpr void setLeft(T v) { x1 = v; }
    constexpr void setTop(T v) { y1 = v; }
    constexpr void setRight(T v) { x2 = v; }
    constexpr void setBottom(T v) { y2 = v; }
    constexpr void setTopLeft(const TPoint<T>& p) { x1 = p.x; y1 = p.y; }
    constexpr void setBottomRight(const TPoint<T>& p) { x2 = p.x; y2 = p.y; }
    constexpr void setTopRight(const TPoint<T>& p) { x2 = p.x; y1 = p.y; }
    constexpr void setBottomLeft(const TPoint<T>& p) { x1 = p.x; y2 = p.y; }
    // Width and height setters keep the near corner.
    constexpr void setWidth(T w) { x2 = stdext::detail::farCorner(x1, w); }
    constexpr void setHeight(T h) { y2 = stdext::detail::farCorner(y1, h); }
    constexpr void setSize(const TSize<T>& s) { setWidth(s.width()); setHeight(s.height()); }
    constexpr void setRect(T x, T y, T w, T h) { *this = TRect(x, y, w, h); }
    constexpr void setCoords(T left, T top, T right, T bottom) { x1 = left; y1 = top; x2 = right; y2 = bottom; }

    // Moving keeps the size.
    constexpr void translate(T dx, T dy) { x1 += dx; y1 += dy; x2 += dx; y2 += dy; }
    constexpr void translate(const TPoint<T>& p) { translate(p.x, p.y); }
    constexpr TRect translated(T dx, T dy) const { TRect r = *this; r.translate(dx, dy); return r; }
    constexpr TRect translated(const TPoint<T>& p) const { return translated(p.x, p.y); }
    constexpr void moveTo(T x, T y) { x2 += x - x1; y2 += y - y1; x1 = x; y1 = y; }
    constexpr void moveTo(const TPoint<T>& p) { moveTo(p.x, p.y); }
    constexpr void moveLeft(T v) { x2 += v - x1; x1 = v; }
    constexpr void moveTop(T v) { y2 += v - y1; y1 = v; }
    constexpr void moveRight(T v) { x1 += v - x2; x2 = v; }
    constexpr void moveBottom(T v) { y1 += v - y2; y2 = v; }
    constexpr void moveCenter(const TPoint<T>& p)
    {
        const T w = x2 - x1;
        const T h = y2 - y1;
        x1 = p.x - w / 2;
        y1 = p.y - h / 2;
        x2 = x1 + w;
        y2 = y1 + h;
    }

    // Grows every side outwards by the given amounts (negative shrinks).
    constexpr void expand(T top, T right, T bottom, T left) { x1 -= left; y1 -= top; x2 += right; y2 += bottom; }
    constexpr void expand(T add) { expand(add, add, add, add); }
    constexpr TRect expanded(T add) const { TRect r = *this; r.expand(add); return r; }

    constexpr bool contains(const TPoint<T>& p, bool insideOnly = false) const
    {
        if (insideOnly)
            return p.x > x1 && p.x < x2 && p.y > y1 && p.y < y2;
        return p.x >= x1 && p.x <= x2 && p.y >= y1 && p.y <= y2;
    }
    constexpr bool contains(const TRect& r) const { return contains(r.topLeft()) && contains(r.bottomRight()); }
    constexpr bool intersects(const TRect& r) const
    {
        if (isEmpty() || r.isEmpty())
            return false;
        return x1 <= r.x2 && r.x1 <= x2 && y1 <= r.y2 && r.y1 <= y2;
    }
    // The smallest rectangle holding both; an empty side is ignored.
    constexpr TRect united(const TRect& r) const
    {
        if (isEmpty())
            return r;
        if (r.isEmpty())
            return *this;
        TRect u;
        u.x1 = x1 < r.x1 ? x1 : r.x1;
        u.y1 = y1 < r.y1 ? y1 : r.y1;
        u.x2 = x2 > r.x2 ? x2 : r.x2;
        u.y2 = y2 > r.y2 ? y2 : r.y2;
        return u;
    }
    // The common part, or the null rectangle when there is none.
    constexpr TRect intersection(const TRect& r) const
    {
        if (!intersects(r))
            return {};
        TRect i;
        i.x1 = x1 > r.x1 ? x1 : r.x1;
        i.y1 = y1 > r.y1 ? y1 : r.y1;
        i.x2 = x2 < r.x2 ? x2 : r.x2;
        i.y2 = y2 < r.y2 ? y2 : r.y2;
        return i;
    }

    // Moves this rectangle, keeping its size, to lie inside r as far as it can:
    // right and bottom edges first, then left and top, so that one larger than
    // r ends aligned with r's left and top. Null rectangles stay as they are.
    constexpr TRect& bind(const TRect& r)
    {
        if (isNull() || r.isNull())
            return *this;
        if (x2 > r.x2)
            translate(r.x2 - x2, 0);
        if (y2 > r.y2)
            translate(0, r.y2 - y2);
        if (x1 < r.x1)
            translate(r.x1 - x1, 0);
        if (y1 < r.y1)
            translate(0, r.y1 - y1);
        return *this;
    }

    constexpr bool operator==(const TRect& r) const { return x1 == r.x1 && y1 == r.y1 && x2 == r.x2 && y2 == r.y2; }
    constexpr bool operator!=(const TRect& r) const { return !(*this == r); }

    template<typename U>
    constexpr TRect<U> cast() const
    {
        TRect<U> r;
        r.setCoords(static_cast<U>(x1), static_cast<U>(y1), static_cast<U>(x2), static_cast<U>(y2));
        return r;
    }

private:
    T x1{0};
    T y1{0};
    T x2{-1};
    T y2{-1};
};

using Rect = TRect<int>;
using RectF = TRect<float>;
