#include "framework/graphics/draw_pool_manager.h"

#include <GL/gl.h>

#include "framework/graphics/graphics.h"

DrawPoolManager g_drawPool;

void DrawPoolManager::init(uint16_t spriteSize)
{
    if (spriteSize != 0)
        m_spriteSize = spriteSize;
    for (size_t i = 0; i < m_pools.size(); ++i)
        m_pools[i] = std::make_unique<DrawPool>(static_cast<DrawPoolType>(i));
}

void DrawPoolManager::terminate()
{
    for (auto& pool : m_pools)
        pool.reset();
}

void DrawPoolManager::draw()
{
    const Size& viewport = g_graphics.getViewport();
    glViewport(0, 0, viewport.width(), viewport.height());
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

DrawPool* DrawPoolManager::get(DrawPoolType type) const
{
    const auto index = static_cast<size_t>(type);
    return index < m_pools.size() ? m_pools[index].get() : nullptr;
}

void DrawPoolManager::removeTextureFromAtlas(uint32_t, bool) {}

bool DrawPoolManager::isRecording() const { return false; }
