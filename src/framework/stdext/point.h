/*
 * Holds a pair of coordinates and does its arithmetic component by component, with no check for
 * overflow or a zero divisor. Plain operators return a new point, the compound ones change this
 * one in place, and lengths and distances go through float.
 */
#pragma once

#include <cmath>

// A point over int or float. The members are public: it is a plain value.
template<typename T>
class TPoint
{
public:
    constexpr TPoint() = default;
    constexpr TPoint(T x, T y) : x(x), y(y) {}

    constexpr bool isNull() const { return x == 0 && y == 0; }

    constexpr TPoint operator-() const { return {-x, -y}; }
    constexpr TPoint operator+(const TPoint& o) const { return {x + o.x, y + o.y}; }
    constexpr TPoint operator-(const TPoint& o) const { return {x - o.x, y - o.y}; }
    // Per component, not a dot product: (2, 3) * (4, 5) is (8, 15).
    constexpr TPoint operator*(const TPoint& o) const { return {x * o.x, y * o.y}; }
    constexpr TPoint operator/(const TPoint& o) const { return {x / o.x, y / o.y}; }
    constexpr TPoint operator*(T s) const { return {x * s, y * s}; }
    constexpr TPoint operator/(T s) const { return {x / s, y / s}; }
    constexpr TPoint operator+(T s) const { return {x + s, y + s}; }
    constexpr TPoint operator-(T s) const { return {x - s, y - s}; }

    constexpr TPoint& operator+=(const TPoint& o) { x += o.x; y += o.y; return *this; }
    constexpr TPoint& operator-=(const TPoint& o) { x -= o.x; y -= o.y; return *this; }
    constexpr TPoint& operator*=(T s) { x *= s; y *= s; return *this; }
    constexpr TPoint& operator/=(T s) { x /= s; y /= s; return *this; }

    constexpr bool operator==(const TPoint& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const TPoint& o) const { return !(*this == o); }

    // The squares are summed in T before the conversion, so for int the sum x * x + y * y must
    // fit; (3, 4) gives 5.
    float length() const { return std::sqrt(static_cast<float>(x * x + y * y)); }
    constexpr T manhattanLength() const { return (x < 0 ? -x : x) + (y < 0 ? -y : y); }
    float distanceFrom(const TPoint& o) const { return (*this - o).length(); }

    // From float to int each part is cut toward zero: (2.9, -2.9) becomes (2, -2).
    template<typename U>
    constexpr TPoint<U> cast() const { return {static_cast<U>(x), static_cast<U>(y)}; }

    T x{};
    T y{};
};

using Point = TPoint<int>;
using PointF = TPoint<float>;
