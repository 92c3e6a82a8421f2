/*
 * Creates particle effects by name through the particle manager, keeps them in a list and renders
 * them in the widget's foreground pass. The manager holds on to the effects too, so clearing the
 * list and destroying the widget both take them out of it. Drawing narrows the pool's clip, moves
 * the origin to the reference point, renders the list in the order of adding, then undoes both
 * changes.
 */
#include "framework/ui/ui_particles.h"

#include <string>

#include <cmath>

#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/particle_manager.h"
#include "framework/ksml/ksml_exception.h"
#include "framework/ksml/ksml_node.h"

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

void UIParticles::onStyleApply(std::string_view styleName, const KSMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for (const KSMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag == "effect") {
            addEffect(node->value<std::string>());
        } else if (tag == "reference-pos") {
            // Checked before it is stored, since a NaN or an infinity would end up in the
            // translation of drawSelf. Effects added by earlier nodes stay when this throws.
            const PointF point = node->value<PointF>();
            if (!std::isfinite(point.x) || !std::isfinite(point.y))
                throw KSMLException(node, "reference-pos needs two finite numbers");
            setReferencePos(point);
        }
    }
}

void UIParticles::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    UIWidget::drawSelf(drawPane);
    if (m_effects.empty())
        return;
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool)
        return;

    // Inside the padding and inside whatever the widgets around clip to; an
    // invalid clip would mean no clip at all, so nothing is drawn then.
    const Rect savedClip = pool->getClipRect();
    Rect clip = getPaddingRect();
    if (savedClip.isValid())
        clip = clip.intersection(savedClip);
    if (!clip.isValid())
        return;
    pool->setClipRect(clip);

    const Rect& rect = getRect();
    float x = static_cast<float>((rect.left() + rect.right()) / 2);
    float y = static_cast<float>((rect.top() + rect.bottom()) / 2);
    // One coordinate of 0 or more is enough to leave the centre. With a left edge of 100, a width
    // of 200 and x = 0.25 the origin lies at 100 + 0.25 * 200 = 150.
    if (m_referencePos.x >= 0.0f || m_referencePos.y >= 0.0f) {
        x = static_cast<float>(rect.left()) + m_referencePos.x * static_cast<float>(rect.width());
        y = static_cast<float>(rect.top()) + m_referencePos.y * static_cast<float>(rect.height());
    }
    pool->pushTransformMatrix();
    pool->translate(x, y);
    for (const ParticleEffectPtr& effect : m_effects)
        effect->render();
    pool->popTransformMatrix();
    // Whatever is drawn next uses the same pool, so it gets back the clip found on entry, even an
    // invalid one.
    pool->setClipRect(savedClip);
}
