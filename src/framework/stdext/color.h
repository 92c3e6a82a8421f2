#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

// An RGBA colour: four float components from 0 to 1 and their packed form
// (red in the low byte, alpha in the high byte), kept in step by updateRgba.
class Color
{
public:
    // White: every colour read from text starts from it, so a failed read leaves white.
    constexpr Color() : m_r(1.0f), m_g(1.0f), m_b(1.0f), m_a(1.0f), m_rgba(0xFFFFFFFFu) {}
    // From the packed value, red in the lowest byte.
    constexpr explicit Color(uint32_t rgba)
        : m_r(static_cast<float>(rgba & 0xFF) / 255.0f), m_g(static_cast<float>((rgba >> 8) & 0xFF) / 255.0f),
          m_b(static_cast<float>((rgba >> 16) & 0xFF) / 255.0f), m_a(static_cast<float>((rgba >> 24) & 0xFF) / 255.0f),
          m_rgba(rgba) {}
    // Components from 0 to 255.
    constexpr Color(int r, int g, int b, int a = 255)
        : m_r(static_cast<float>(r) / 255.0f), m_g(static_cast<float>(g) / 255.0f), m_b(static_cast<float>(b) / 255.0f),
          m_a(static_cast<float>(a) / 255.0f), m_rgba(0) { updateRgba(); }
    // Components from 0 to 1.
    constexpr Color(float r, float g, float b, float a = 1.0f) : m_r(r), m_g(g), m_b(b), m_a(a), m_rgba(0) { updateRgba(); }
    // The same colour with another alpha (0 to 1).
    constexpr Color(const Color& c, float a) : m_r(c.m_r), m_g(c.m_g), m_b(c.m_b), m_a(a), m_rgba(0) { updateRgba(); }

    // Bytes of the packed value.
    constexpr uint8_t r() const { return m_rgba & 0xFF; }
    constexpr uint8_t g() const { return (m_rgba >> 8) & 0xFF; }
    constexpr uint8_t b() const { return (m_rgba >> 16) & 0xFF; }
    constexpr uint8_t a() const { return (m_rgba >> 24) & 0xFF; }
    constexpr float rF() const { return m_r; }
    constexpr float gF() const { return m_g; }
    constexpr float bF() const { return m_b; }
    constexpr float aF() const { return m_a; }
    constexpr uint32_t rgba() const { return m_rgba; }

    constexpr void setRed(int r) { m_r = static_cast<float>(r) / 255.0f; updateRgba(); }
    constexpr void setGreen(int g) { m_g = static_cast<float>(g) / 255.0f; updateRgba(); }
    constexpr void setBlue(int b) { m_b = static_cast<float>(b) / 255.0f; updateRgba(); }
    constexpr void setAlpha(int a) { m_a = static_cast<float>(a) / 255.0f; updateRgba(); }
    constexpr void setRed(float r) { m_r = r; updateRgba(); }
    constexpr void setGreen(float g) { m_g = g; updateRgba(); }
    constexpr void setBlue(float b) { m_b = b; updateRgba(); }
    constexpr void setAlpha(float a) { m_a = a; updateRgba(); }
    constexpr void setRGBA(uint32_t rgba) { *this = Color(rgba); }

    // Each component x 255, truncated toward zero, kept to its 8 bits.
    constexpr void updateRgba()
    {
        m_rgba = (byteOf(m_r)) | (byteOf(m_g) << 8) | (byteOf(m_b) << 16) | (byteOf(m_a) << 24);
    }

    constexpr bool operator==(const Color& o) const { return m_rgba == o.m_rgba; }
    constexpr bool operator!=(const Color& o) const { return m_rgba != o.m_rgba; }

    // The colour read from text by the colour reader, starting from white;
    // unknown text gives white. "#" pairs that are no hexadecimal throw
    // stdext::string_error, rgb() components that are no number
    // std::invalid_argument (std::out_of_range beyond 32 bits). A caller that
    // must tell a failed read from white uses stdext::readColor.
    static Color fromString(std::string_view text);

    static const Color alpha;
    static const Color black;
    static const Color white;
    static const Color red;
    static const Color darkRed;
    static const Color green;
    static const Color darkGreen;
    static const Color blue;
    static const Color darkBlue;
    static const Color pink;
    static const Color darkPink;
    static const Color yellow;
    static const Color darkYellow;
    static const Color teal;
    static const Color darkTeal;
    static const Color gray;
    static const Color darkGray;
    static const Color lightGray;
    static const Color orange;

    // A component x 255, truncated toward zero, kept to its 8 bits. A value
    // that is no number, or too far out for any integer, gives 0.
    static constexpr uint32_t byteOf(float c)
    {
        const float scaled = c * 255.0f;
        if (!(scaled > -9.0e18f && scaled < 9.0e18f))
            return 0;
        return static_cast<uint32_t>(static_cast<int64_t>(scaled)) & 0xFF;
    }

private:

    float m_r, m_g, m_b, m_a;
    uint32_t m_rgba;
};

// Constant-initialised, so they are usable from any static initialiser.
inline constexpr Color Color::alpha{0x00000000u};
inline constexpr Color Color::black{0xFF000000u};
inline constexpr Color Color::white{0xFFFFFFFFu};
inline constexpr Color Color::red{0xFF0000FFu};
inline constexpr Color Color::darkRed{0xFF000080u};
inline constexpr Color Color::green{0xFF00FF00u};
inline constexpr Color Color::darkGreen{0xFF008000u};
inline constexpr Color Color::blue{0xFFFF0000u};
inline constexpr Color Color::darkBlue{0xFF800000u};
inline constexpr Color Color::pink{0xFFFF00FFu};
inline constexpr Color Color::darkPink{0xFF800080u};
inline constexpr Color Color::yellow{0xFF00FFFFu};
inline constexpr Color Color::darkYellow{0xFF008080u};
inline constexpr Color Color::teal{0xFFFFFF00u};
inline constexpr Color Color::darkTeal{0xFF808000u};
inline constexpr Color Color::gray{0xFFA0A0A0u};
inline constexpr Color Color::darkGray{0xFF808080u};
inline constexpr Color Color::lightGray{0xFFC0C0C0u};
inline constexpr Color Color::orange{0xFF008CFFu};

// The colour reader: reads one colour notation at the stream's position. On
// failure the colour is unchanged and the characters taken are given back
// (an empty stream is left failed).
std::istream& operator>>(std::istream& in, Color& color);
// The colour writer: '#' and eight lower-case hexadecimal digits.
std::ostream& operator<<(std::ostream& out, const Color& color);

namespace stdext {

// The reader over a text: reads at pos and advances pos past what it took.
// Returns false when no colour was read (the colour and pos are unchanged,
// except that white space skipped before a word stays skipped).
[[nodiscard]] bool readColor(std::string_view text, size_t& pos, Color& color);
// readColor for callers that keep a colour of their own when the text is no
// colour: the reader's errors (a bad '#' pair, an rgb() component that is no
// number) count as no colour read.
[[nodiscard]] bool tryReadColor(std::string_view text, size_t& pos, Color& color) noexcept;
// '#rrggbbaa', lower case.
std::string colorToText(const Color& color);

} // namespace stdext
