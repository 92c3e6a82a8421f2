/*
 * Turns palette indexes into colours and keeps each body part's index and colour in step. The four
 * part setters are the way in: each stores the index and has getColor work out the colour once, so
 * that drawing code can read it ready made.
 */
#include "client/world/outfit.h"

namespace {

constexpr int HueCount = 19;
constexpr int RowCount = 7;
constexpr int LastIndex = HueCount * RowCount - 1;

// The palette's components are stored at the precision of a byte: the
// value is truncated to a multiple of 1/255, in single precision as the
// table was always computed.
float quantise(float value) { return static_cast<float>(static_cast<int>(value * 255.0f)) / 255.0f; }

struct RowTone
{
    float value;
    float saturation;
};

constexpr RowTone RowTones[RowCount] = {{1.0f, 0.25f}, {0.75f, 0.25f}, {0.75f, 0.5f}, {0.75f, 0.667f}, {1.0f, 1.0f}, {0.75f, 1.0f}, {0.5f, 1.0f}};

} // namespace

// Index 24 is row 1, hue 5: v is 0.75, low 0.5625, span 0.1875 and w about 1.67. The second branch
// gives 0.625, 0.75 and 0.5625, stored as 159, 191 and 143 of 255.
Color Outfit::getColor(int index)
{
    if (index < 0 || index > LastIndex)
        return Color::white;
    const int row = index / HueCount;
    const int hue = index % HueCount;
    // The grey column darkens from row to row: index 0 is full white, index 114 is 36 of 255.
    if (hue == 0) {
        const float level = quantise(1.0f - static_cast<float>(index) / static_cast<float>(HueCount) / static_cast<float>(RowCount));
        return Color(level, level, level, 1.0f);
    }

    const float v = RowTones[row].value;
    const float low = v * (1.0f - RowTones[row].saturation);
    const float span = v - low;
    // Hue 0 is the grey, so hues 1 to 18 span the circle, and hue 18 ends on red in the last
    // branch.
    const float t = static_cast<float>(hue) / 18.0f;
    const float w = 6.0f * t;
    float red, green, blue;
    if (t < 1.0f / 6.0f) {
        red = v, green = low + span * w, blue = low;
    } else if (t < 2.0f / 6.0f) {
        red = v - span * (w - 1.0f), green = v, blue = low;
    } else if (t < 3.0f / 6.0f) {
        red = low, green = v, blue = low + span * (w - 2.0f);
    } else if (t < 4.0f / 6.0f) {
        red = low, green = v - span * (w - 3.0f), blue = v;
    } else if (t < 5.0f / 6.0f) {
        red = low + span * (w - 4.0f), green = low, blue = v;
    } else {
        red = v, green = low, blue = v - span * (w - 5.0f);
    }
    return Color(quantise(red), quantise(green), quantise(blue), 1.0f);
}

void Outfit::setHead(uint8_t head)
{
    // Skipping an equal index is right even for a new outfit: its index is 0 and its colour white,
    // which is what getColor(0) returns.
    if (head == m_head)
        return;
    m_head = head;
    m_headColor = getColor(head);
}

void Outfit::setBody(uint8_t body)
{
    if (body == m_body)
        return;
    m_body = body;
    m_bodyColor = getColor(body);
}

void Outfit::setLegs(uint8_t legs)
{
    if (legs == m_legs)
        return;
    m_legs = legs;
    m_legsColor = getColor(legs);
}

void Outfit::setFeet(uint8_t feet)
{
    if (feet == m_feet)
        return;
    m_feet = feet;
    m_feetColor = getColor(feet);
}

// Category, ids, addons and the temporary flag are left as they are. The setters are used so that
// the stored colours follow the indexes.
void Outfit::resetClothes()
{
    setHead(0);
    setBody(0);
    setLegs(0);
    setFeet(0);
    m_mount = 0;
    m_familiar = 0;
    m_wing = 0;
    m_aura = 0;
    m_effect = 0;
    m_shader = "Outfit - Default";
}
