/*
 * Holds two side lengths and does arithmetic on them side by side, with no check for overflow or a
 * zero divisor. Negative sides can be stored, since neither constructors nor setters reject them;
 * callers tell such sizes apart with the state tests. The plain operators and the fitting methods
 * return new sizes, while setters and compound operators change this one.
 */
#pragma once

#include "framework/stdext/point.h"

// A width and a height. Null is 0 x 0; empty is any side not positive.
template<typename T>
class TSize
{
public:
    constexpr TSize() = default;
    constexpr TSize(T width, T height) : m_width(width), m_height(height) {}
    // Explicit, so that a bare number is not silently taken as a size, as in size + 5.
    constexpr explicit TSize(T both) : m_width(both), m_height(both) {}

    constexpr T width() const { return m_width; }
    constexpr T height() const { return m_height; }
    constexpr void setWidth(T w) { m_width = w; }
    constexpr void setHeight(T h) { m_height = h; }
    constexpr void resize(T w, T h) { m_width = w; m_height = h; }

    constexpr bool isNull() const { return m_width == 0 && m_height == 0; }
    // A 0 x 5 size is empty but not null, and still valid; -1 x 5 is empty and not valid.
    constexpr bool isEmpty() const { return m_width <= 0 || m_height <= 0; }
    constexpr bool isValid() const { return m_width >= 0 && m_height >= 0; }
    constexpr T area() const { return m_width * m_height; }
    // Both sides become float before dividing, so 3 x 2 gives 1.5 and not 1. The height must not
    // be 0 for a finite result.
    float ratio() const { return static_cast<float>(m_width) / static_cast<float>(m_height); }

    constexpr TPoint<T> toPoint() const { return {m_width, m_height}; }

    // Takes the larger of each side separately, so the result may equal neither input: 10 x 40
    // with 20 x 30 gives 20 x 40, where boundedTo gives 10 x 30.
    constexpr TSize expandedTo(const TSize& o) const
    {
        return {m_width > o.m_width ? m_width : o.m_width, m_height > o.m_height ? m_height : o.m_height};
    }
    constexpr TSize boundedTo(const TSize& o) const
    {
        return {m_width < o.m_width ? m_width : o.m_width, m_height < o.m_height ? m_height : o.m_height};
    }

    constexpr TSize operator-() const { return {-m_width, -m_height}; }
    constexpr TSize operator+(const TSize& o) const { return {m_width + o.m_width, m_height + o.m_height}; }
    constexpr TSize operator-(const TSize& o) const { return {m_width - o.m_width, m_height - o.m_height}; }
    constexpr TSize operator*(const TSize& o) const { return {m_width * o.m_width, m_height * o.m_height}; }
    constexpr TSize operator/(const TSize& o) const { return {m_width / o.m_width, m_height / o.m_height}; }
    constexpr TSize operator*(T s) const { return {m_width * s, m_height * s}; }
    // For int the quotient is cut toward zero: 5 x 3 divided by 2 is 2 x 1.
    constexpr TSize operator/(T s) const { return {m_width / s, m_height / s}; }
    constexpr TSize& operator+=(const TSize& o) { m_width += o.m_width; m_height += o.m_height; return *this; }
    constexpr TSize& operator-=(const TSize& o) { m_width -= o.m_width; m_height -= o.m_height; return *this; }
    constexpr TSize& operator*=(T s) { m_width *= s; m_height *= s; return *this; }
    constexpr TSize& operator/=(T s) { m_width /= s; m_height /= s; return *this; }

    constexpr bool operator==(const TSize& o) const { return m_width == o.m_width && m_height == o.m_height; }
    constexpr bool operator!=(const TSize& o) const { return !(*this == o); }

    template<typename U>
    constexpr TSize<U> cast() const { return {static_cast<U>(m_width), static_cast<U>(m_height)}; }

private:
    T m_width{};
    T m_height{};
};

using Size = TSize<int>;
using SizeF = TSize<float>;
