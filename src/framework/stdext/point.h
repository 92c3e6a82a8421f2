#pragma once

// A point over int or float.
template<typename T>
class TPoint
{
public:
    TPoint() = default;
    TPoint(T x_, T y_) : x(x_), y(y_) {}

    TPoint operator+(const TPoint& o) const { return {x + o.x, y + o.y}; }
    TPoint operator-(const TPoint& o) const { return {x - o.x, y - o.y}; }
    bool operator==(const TPoint& o) const = default;

    T x{};
    T y{};
};

using Point = TPoint<int>;
using PointF = TPoint<float>;
