#include "framework/ui/ui_particles.h"

#include <string>

#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/particle_manager.h"

UIParticles::~UIParticles()
{
    // The manager would otherwise keep advancing effects nothing shows.
    for (const ParticleEffectPtr& effect : m_effects)
        g_particles.removeEffect(effect);
}

void UIParticles::addEffect(std::string_view name)
{
    if (ParticleEffectPtr effect = g_particles.createEffect(std::string(name)))
        m_effects.push_back(std::move(effect));
}

void UIParticles::setEffect(std::string_view name)
{
    clearEffects();
    addEffect(name);
}

void UIParticles::clearEffects()
{
    for (const ParticleEffectPtr& effect : m_effects)
        g_particles.removeEffect(effect);
    m_effects.clear();
}

void UIParticles::drawSelf(DrawPoolType drawPane)
{
    UIWidget::drawSelf(drawPane);
    if (drawPane != DrawPoolType::FOREGROUND || m_effects.empty())
        return;
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool)
        return;

    const Rect& rect = getRect();
    float x = static_cast<float>(rect.left() + rect.width() / 2);
    float y = static_cast<float>(rect.top() + rect.height() / 2);
    if (m_referencePos.x >= 0.0f && m_referencePos.y >= 0.0f) {
        x = static_cast<float>(rect.left()) + m_referencePos.x * static_cast<float>(rect.width());
        y = static_cast<float>(rect.top()) + m_referencePos.y * static_cast<float>(rect.height());
    }
    pool->pushTransformMatrix();
    pool->translate(x, y);
    for (const ParticleEffectPtr& effect : m_effects)
        effect->render();
    pool->popTransformMatrix();
}
