#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/map/map_view.h"
#include "client/world/map_widget.h"
#include "framework/ui/ui_widget.h"

// The widget that shows the game world through a map view of its own. It
// fits the view's visible area to its rectangle, keeps the zoom (the visible
// height in tiles) between two limits, records the view into the map pools
// once per frame and, in the interface pool, leaves a transparent hole
// framed in black for them to show through. Logic thread; the map pools may
// be recorded from a recording task while the logic thread waits for it.
class UIMap : public UIWidget, public MapWidget
{
public:
    UIMap();
    ~UIMap() override;

    using UIWidget::draw;
    using UIWidget::getPosition;
    using UIWidget::setShader;

    // Records the view into the map pools: MAP (which also hands over the
    // creature information), LIGHT and FOREGROUND_MAP; other pools nothing.
    void draw(DrawPoolType drawPane);
    // Hands the map's framebuffer rectangle to the view and brings its
    // hovered and visible tiles up to date.
    void updateMapView() override;
    void drawPool(DrawPoolType pool) override { draw(pool); }
    bool isDrawingLights() const override { return m_mapView->isDrawingLights(); }

    const MapViewPtr& getMapView() const { return m_mapView; }

    void movePixels(int x, int y) { m_mapView->move(x, y); }
    bool setZoom(int zoom);
    bool zoomIn();
    bool zoomOut();
    void followCreature(const CreaturePtr& creature) { m_mapView->followCreature(creature); }
    void setCameraPosition(const Position& position) { m_mapView->setCameraPosition(position); }
    void setMaxZoomIn(int maxZoomIn) { m_maxZoomIn = static_cast<uint16_t>(maxZoomIn); }
    void setMaxZoomOut(int maxZoomOut) { m_maxZoomOut = static_cast<uint16_t>(maxZoomOut); }
    int getMaxZoomIn() const { return m_maxZoomIn; }
    int getMaxZoomOut() const { return m_maxZoomOut; }
    int getZoom() const { return m_zoom; }
    void lockVisibleFloor(int floor) { m_mapView->lockFirstVisibleFloor(static_cast<uint8_t>(floor)); }
    void unlockVisibleFloor() { m_mapView->unlockFirstVisibleFloor(); }
    void setVisibleDimension(const Size& visibleDimension);
    Size getVisibleDimension() const { return m_mapView->getVisibleDimension(); }
    void setFloorViewMode(Ksc::FloorViewMode mode) { m_mapView->setFloorViewMode(mode); }
    Ksc::FloorViewMode getFloorViewMode() const { return m_mapView->getFloorViewMode(); }
    void setDrawNames(bool enable) { m_mapView->setDrawNames(enable); }
    void setDrawHealthBars(bool enable) { m_mapView->setDrawHealthBars(enable); }
    void setDrawManaBar(bool enable) { m_mapView->setDrawManaBar(enable); }
    void setDrawHarmony(bool enable) { m_mapView->setDrawHarmony(enable); }
    void setDrawHighlightTarget(bool enable) { m_mapView->setDrawHighlightTarget(enable); }
    void setCursorAnimations(bool enable)
    {
        m_cursorAnimations = enable;
        m_mapView->setCursorAnimations(enable);
    }
    bool isDrawingNames() const { return m_mapView->isDrawingNames(); }
    bool isDrawingHealthBars() const { return m_mapView->isDrawingHealthBars(); }
    bool isDrawingManaBar() const { return m_mapView->isDrawingManaBar(); }
    void setDrawLights(bool enable) { m_mapView->setDrawLights(enable); }
    void setLimitVisibleDimension(bool enable);
    bool isLimitedVisibleDimension() const { return m_mapView->isLimitedVisibleDimension(); }
    void setDrawViewportEdge(bool enable);
    void setKeepAspectRatio(bool enable);
    bool isKeepAspectRatioEnabled() const { return m_keepAspectRatio; }
    void setLimitVisibleRange(bool limitVisibleRange);
    bool isLimitVisibleRangeEnabled() const { return m_limitVisibleRange; }
    void setShader(std::string_view name, float fadeIn, float fadeOut) { m_mapView->setShader(std::string(name), fadeIn, fadeOut); }
    PainterShaderProgramPtr getShader() const { return m_mapView->getShader(); }
    PainterShaderProgramPtr getNextShader() const { return m_mapView->getNextShader(); }
    bool isSwitchingShader() const { return m_mapView->isSwitchingShader(); }
    void setMinimumAmbientLight(float intensity) { m_mapView->setMinimumAmbientLight(intensity); }
    float getMinimumAmbientLight() const { return m_mapView->getMinimumAmbientLight(); }
    void setShadowFloorIntensity(float intensity) { m_mapView->setShadowFloorIntensity(intensity); }
    void setFloorFading(uint16_t value) { m_mapView->setFloorFading(value); }
    void setCrosshairTexture(const std::string& texturePath) { m_mapView->setCrosshairTexture(texturePath); }
    void setAntiAliasingMode(Ksc::AntialiasingMode mode) { m_mapView->setAntiAliasingMode(mode); }
    void clearTiles();
    bool isInRange(const Position& position) const;
    CreaturePtr getFollowingCreature() const { return m_mapView->getFollowingCreature(); }
    Position getCameraPosition() const { return m_mapView->getCameraPosition(); }
    Position getPosition(const Point& mousePos) const { return m_mapView->getPosition(mousePos); }
    TilePtr getTile(const Point& mousePos) const { return m_mapView->getTopTile(getPosition(mousePos)); }
    std::vector<CreaturePtr> getSpectators(bool multiFloor = false) const { return m_mapView->getSpectators(multiFloor); }
    std::vector<CreaturePtr> getSightSpectators(bool multiFloor = false) const { return m_mapView->getSightSpectators(multiFloor); }

    const Rect& getMapRect() const { return m_mapRect; }
    const Rect& getMapViewRect() const { return m_mapViewRect; }
    float getAspectRatio() const { return m_aspectRatio; }

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const KSMLNodePtr& styleNode) override;
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;
    void onHoverChange(bool hovered) override;
    bool onMousePress(const Point& mousePos, Fw::MouseButton button) override;
    bool onMouseRelease(const Point& mousePos, Fw::MouseButton button) override;
    bool onMouseMove(const Point& mousePos, const Point& mouseMoved) override;
    bool onMouseWheel(const Point& mousePos, Fw::MouseWheelDirection direction) override;

private:
    void updateVisibleDimension();
    void updateMapRect();
    void resetCursor();
    void changeZoom(uint16_t zoom);

    MapViewPtr m_mapView;
    Rect m_mapRect{0, 0, 1, 1};
    Rect m_mapViewRect;
    float m_aspectRatio;
    bool m_keepAspectRatio = true;
    bool m_limitVisibleRange = false;
    bool m_cursorAnimations = true;
    uint16_t m_maxZoomIn = 3;
    uint16_t m_maxZoomOut = 513;
    uint16_t m_zoom;
};

using UIMapPtr = std::shared_ptr<UIMap>;
