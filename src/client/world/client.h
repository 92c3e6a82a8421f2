#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/core/application_draw_events.h"

// The game side as the application sees it: it records the game's pools and
// starts and stops the game singletons. Least form: nothing of the game is
// drawn yet and only the user interface may be repainted; the game work
// completes it in place.
class UIWidget;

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

    // The game-map widget that attached widgets float in; null until the
    // interface has one.
    const std::shared_ptr<UIWidget>& getMapWidget() const { return m_mapWidget; }
    void setMapWidget(std::shared_ptr<UIWidget> widget) { m_mapWidget = std::move(widget); }

private:
    std::shared_ptr<UIWidget> m_mapWidget;
};

// Static; the application holds it through a pointer that never deletes.
extern Client g_client;
