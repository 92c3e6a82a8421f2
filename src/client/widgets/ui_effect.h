#pragma once

#include <memory>
#include <string>

#include "client/world/effect.h"
#include "framework/ui/ui_widget.h"

// Shows one effect scaled into the widget: one made from an id (the widget's
// own) or one shared from the game world. Logic thread.
class UIEffect : public UIWidget
{
public:
    UIEffect();
    ~UIEffect() override;

    void setEffectId(int id);
    void clearEffect() { setEffectId(0); }
    void setEffect(const EffectPtr& effect)
    {
        m_thing = effect;
        m_ownsThing = false;
    }
    int getEffectId() const { return m_thing ? static_cast<int>(m_thing->getId()) : 0; }
    EffectPtr getEffect() const { return m_thing; }
    void setEffectVisible(bool visible) { m_visible = visible; }
    bool isEffectVisible() const { return m_visible; }
    void setVirtual(bool virt) { m_virtual = virt; }
    bool isVirtual() const { return m_virtual; }

    void drawSelf(DrawPoolType drawPane) override;
    void setShader(std::string_view name) override;
    bool hasShader() const override;
    void onStyleApply(std::string_view styleName, const KSMLNodePtr& styleNode) override;

private:
    std::string m_shaderName;
    EffectPtr m_thing;
    // A shared thing is the game world's: a new id gets the widget one of its own.
    bool m_ownsThing = false;
    bool m_virtual = false;
    bool m_showId = false;
    bool m_visible = true;
};

using UIEffectPtr = std::shared_ptr<UIEffect>;
