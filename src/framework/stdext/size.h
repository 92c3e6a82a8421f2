#pragma once

// A width and a height.
template<typename T>
class TSize
{
public:
    TSize() = default;
    TSize(T w, T h) : m_w(w), m_h(h) {}

    T width() const { return m_w; }
    T height() const { return m_h; }
    void setWidth(T w) { m_w = w; }
    void setHeight(T h) { m_h = h; }
    T area() const { return m_w * m_h; }
    bool operator==(const TSize& o) const = default;

private:
    T m_w{};
    T m_h{};
};

using Size = TSize<int>;
