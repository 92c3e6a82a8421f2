#pragma once

#include <cstdint>

// An RGBA colour: four float components from 0 to 1 and their packed form
// with red in the low byte.
class Color
{
public:
    Color() = default;
    Color(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 0xFF)
        : m_r(r / 255.0f), m_g(g / 255.0f), m_b(b / 255.0f), m_a(a / 255.0f) {}
    Color(float r, float g, float b, float a = 1.0f) : m_r(r), m_g(g), m_b(b), m_a(a) {}

    float rF() const { return m_r; }
    float gF() const { return m_g; }
    float bF() const { return m_b; }
    float aF() const { return m_a; }
    uint8_t r() const { return static_cast<uint8_t>(m_r * 255.0f); }
    uint8_t g() const { return static_cast<uint8_t>(m_g * 255.0f); }
    uint8_t b() const { return static_cast<uint8_t>(m_b * 255.0f); }
    uint8_t a() const { return static_cast<uint8_t>(m_a * 255.0f); }
    uint32_t rgba() const { return r() | g() << 8 | b() << 16 | static_cast<uint32_t>(a()) << 24; }

    static const Color white;
    static const Color black;
    static const Color alpha;

private:
    float m_r = 1.0f, m_g = 1.0f, m_b = 1.0f, m_a = 1.0f;
};
