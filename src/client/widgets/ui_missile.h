#pragma once

#include <memory>
#include <string>

#include "client/world/missile.h"
#include "framework/ui/ui_widget.h"

// Shows one missile scaled into the widget: one made from an id (the widget's
// own) or one shared from the game world. Logic thread.
class UIMissile : public UIWidget
{
public:
    UIMissile();
    ~UIMissile() override;

    void setMissileId(int id);
    void clearMissile() { setMissileId(0); }
    void setMissile(const MissilePtr& missile)
    {
        m_thing = missile;
        m_ownsThing = false;
    }
    int getMissileId() const { return m_thing ? static_cast<int>(m_thing->getId()) : 0; }
    MissilePtr getMissile() const { return m_thing; }
    void setMissileVisible(bool visible) { m_visible = visible; }
    bool isMissileVisible() const { return m_visible; }
    void setVirtual(bool virt) { m_virtual = virt; }
    bool isVirtual() const { return m_virtual; }
    void setDirection(Ksc::Direction direction);
    Ksc::Direction getDirection() const { return m_thing ? m_thing->getDirection() : Ksc::InvalidDirection; }

    void drawSelf(DrawPoolType drawPane) override;
    void setShader(std::string_view name) override;
    bool hasShader() const override;
    void onStyleApply(std::string_view styleName, const KSMLNodePtr& styleNode) override;

private:
    std::string m_shaderName;
    MissilePtr m_thing;
    // A shared thing is the game world's: a new id gets the widget one of its own.
    bool m_ownsThing = false;
    bool m_virtual = false;
    bool m_showId = false;
    bool m_visible = true;
};

using UIMissilePtr = std::shared_ptr<UIMissile>;
