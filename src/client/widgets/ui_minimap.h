#pragma once

#include <cstdint>
#include <memory>

#include "client/world/position.h"
#include "framework/ui/ui_widget.h"

// The widget that shows the minimap around a camera position at a scale of
// 2 to the power of its zoom, from the satellite map's chunk images, its
// static minimap chunks or the minimap blocks. Children can be pinned to
// map positions through its map anchor layout. Logic thread.
class UIMinimap : public UIWidget
{
public:
    UIMinimap() = default;
    ~UIMinimap() override;

    using UIWidget::getPosition;

    bool zoomIn() { return setZoom(static_cast<int8_t>(m_zoom + 1)); }
    bool zoomOut() { return setZoom(static_cast<int8_t>(m_zoom - 1)); }
    bool setZoom(int8_t zoom);
    // Scripts know the min-zoom setter by this name.
    void setMixZoom(int8_t minZoom) { m_minZoom = minZoom; }
    void setMaxZoom(int8_t maxZoom) { m_maxZoom = maxZoom; }
    int8_t getZoom() const { return m_zoom; }
    int8_t getMinZoom() const { return m_minZoom; }
    int8_t getMaxZoom() const { return m_maxZoom; }
    float getScale() const { return m_scale; }

    void setCameraPosition(const Position& position);
    const Position& getCameraPosition() const { return m_cameraPosition; }
    bool floorUp();
    bool floorDown();

    Point getTilePoint(const Position& position) const;
    Position getTilePosition(const Point& point) const;
    Rect getTileRect(const Position& position) const;

    void anchorPosition(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, const Position& hookedPosition, Fw::AnchorEdge hookedEdge);
    void fillPosition(const UIWidgetPtr& anchoredWidget, const Position& hookedPosition);
    void centerInPosition(const UIWidgetPtr& anchoredWidget, const Position& hookedPosition);

    void setSatelliteMode(bool enable);
    bool isSatelliteMode() const { return m_satelliteMode; }
    void setUseStaticMinimap(bool enable);
    bool isUseStaticMinimap() const { return m_useStaticMinimap; }
    void setFloorSeparatorOpacity(float opacity);
    float getFloorSeparatorOpacity() const { return m_floorSeparatorOpacity; }

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const KSMLNodePtr& styleNode) override;

    virtual void onZoomChange(int zoom, int oldZoom);
    virtual void onCameraPositionChange(const Position& position, const Position& oldPosition);

private:
    // The map anchor layout, made on first need; null when the widget holds
    // a layout of another kind.
    UIAnchorLayout* anchorLayout();
    void updateLayoutNow();
    void moveCamera(const Position& position);

    Position m_cameraPosition;
    float m_scale = 1.0f;
    int8_t m_zoom = 0;
    int8_t m_minZoom = -5;
    int8_t m_maxZoom = 5;
    bool m_satelliteMode = false;
    bool m_useStaticMinimap = false;
    float m_floorSeparatorOpacity = 1.0f;
};

using UIMinimapPtr = std::shared_ptr<UIMinimap>;
