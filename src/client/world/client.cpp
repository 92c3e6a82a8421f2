#include "client/world/client.h"

#include "client/game/game.h"
#include "client/things/thing_type_manager.h"
#include "framework/graphics/draw_pool.h"

Client g_client;

void Client::init(std::vector<std::string>&)
{
    registerLuaFunctions();
    g_things.init();
}

void Client::terminate() { g_things.terminate(); }

void Client::preLoad() {}

void Client::draw(DrawPoolType) {}

bool Client::canDraw(DrawPoolType type) const
{
    switch (type) {
        case DrawPoolType::FOREGROUND:
            return true;
        case DrawPoolType::MAP:
        case DrawPoolType::LIGHT:
        case DrawPoolType::CREATURE_INFORMATION:
        case DrawPoolType::FOREGROUND_MAP:
            return g_game.isOnline();
        default:
            return false;
    }
}

bool Client::isLoadingAsyncTexture() { return false; }

bool Client::isAsyncTextureForced() { return false; }

void Client::onLoadingAsyncTextureChanged(bool) {}

void Client::doMapScreenshot(std::string) {}
