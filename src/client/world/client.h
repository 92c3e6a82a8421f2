#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/application_draw_events.h"

class UIWidget;
class MapWidget;

// The game side as the application sees it: it records the game's pools,
// starts and stops the game singletons, and holds the alphas magic effects
// and missiles are drawn with.
class Client : public ApplicationDrawEvents
{
public:
    // Publishes the client's Lua API first, then starts the game
    // singletons, the thing types last.
    void init(std::vector<std::string>& args);
    void terminate();
    // Defined with the client's Lua API.
    void registerLuaFunctions();

    void preLoad() override;
    void draw(DrawPoolType type) override;
    bool canDraw(DrawPoolType type) const override;
    bool isLoadingAsyncTexture() override;
    bool isAsyncTextureForced() override;
    void onLoadingAsyncTextureChanged(bool loadingAsync) override;
    void doMapScreenshot(std::string fileName) override;
    bool isUsingProtobuf() const;

    // Kinds: 0 plain effect, 1 own spell, 2 another player's spell, 3 a
    // creature's spell, 4 a boss-area creature effect.
    float getEffectAlpha(int kind) const { return kind >= 0 && kind < 5 ? m_effectAlpha[kind] : 1.0f; }
    void setEffectAlpha(int kind, float alpha)
    {
        if (kind >= 0 && kind < 5)
            m_effectAlpha[kind] = alpha;
    }
    float getMissileAlpha() const { return m_missileAlpha; }
    void setMissileAlpha(float alpha) { m_missileAlpha = alpha; }

    // The cached "gameMapPanel" widget, null until a map-pool draw finds it.
    const std::shared_ptr<UIWidget>& getMapWidget() const { return m_mapWidget; }
    // Caches a widget by hand; one that is no map widget is drawn through by no pool.
    void setMapWidget(std::shared_ptr<UIWidget> widget);

private:
    void dropMapWidget();

    std::shared_ptr<UIWidget> m_mapWidget;
    // The same widget's map side; valid while m_mapWidget is set.
    MapWidget* m_map = nullptr;
    std::array<float, 5> m_effectAlpha{1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float m_missileAlpha = 1.0f;
};

// Static; the application holds it through a pointer that never deletes.
extern Client g_client;
