#pragma once

#include <string_view>
#include <vector>

#include "framework/graphics/particle_effect.h"
#include "framework/stdext/point.h"
#include "framework/ui/ui_widget.h"

// A widget that shows particle effects. The particle manager advances the
// effects; the widget only draws them, inside its padding rectangle, around
// its reference position (a fraction of its width and height; its centre
// while both are negative). Logic thread.
class UIParticles : public UIWidget
{
public:
    ~UIParticles() override;

    // An unknown effect type is logged by the particle manager and adds
    // nothing.
    void addEffect(std::string_view name);
    void setEffect(std::string_view name);
    // Takes the effects out of the widget and out of the particle manager.
    void clearEffects();

    void setReferencePos(const PointF& point) { m_referencePos = point; }
    const PointF& getReferencePos() const { return m_referencePos; }
    const std::vector<ParticleEffectPtr>& getEffects() const { return m_effects; }

    void drawSelf(DrawPoolType drawPane) override;
    // "effect" adds an effect, "reference-pos" sets the reference position.
    void onStyleApply(std::string_view styleName, const KSMLNodePtr& styleNode) override;

private:
    std::vector<ParticleEffectPtr> m_effects;
    PointF m_referencePos{-1.0f, -1.0f};
};
