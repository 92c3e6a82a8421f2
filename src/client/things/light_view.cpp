#include "client/things/light_view.h"

Point LightView::squareOf(const Point& pos) const
{
    // Rounded toward minus infinity, so points left of or above the view
    // do not share square 0 with the first column or row.
    const auto floorDiv = [this](int v) { return v >= 0 ? v / m_tileSize : -((-v + m_tileSize - 1) / m_tileSize); };
    return Point(floorDiv(pos.x), floorDiv(pos.y));
}

void LightView::addLightSource(const Point& pos, const Light& light, float brightness)
{
    if (!m_sources.empty()) {
        Source& last = m_sources.back();
        if (squareOf(last.pos) == squareOf(pos)) {
            if (light.intensity > last.light.intensity)
                last = Source{pos, light, brightness};
            return;
        }
    }
    m_sources.push_back(Source{pos, light, brightness});
}
