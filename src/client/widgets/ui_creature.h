#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/world/creature.h"
#include "client/world/outfit.h"
#include "framework/ui/ui_widget.h"

// Shows one creature's look: a creature shared with the game world, or one
// the widget makes from an outfit. The widget's own copy of the outfit is
// what it draws. A shared creature is never re-dressed by the drawing: when
// its outfit differs, a creature the widget owns wears the widget's outfit
// and is drawn in its place, so the map keeps the server's look. Logic
// thread.
class UICreature : public UIWidget
{
public:
    UICreature() = default;
    ~UICreature() override;

    void setCreature(const CreaturePtr& creature);
    CreaturePtr getCreature() const { return m_creature; }
    void setOutfit(const Outfit& outfit);
    const Outfit& getOutfit() const { return m_outfit; }
    void setCreatureSize(uint8_t size);
    uint8_t getCreatureSize() const { return m_creatureSize; }
    void setDirection(Ksc::Direction direction);
    Ksc::Direction getDirection() const { return m_creature ? m_creature->getDirection() : Ksc::InvalidDirection; }
    void setCenter(bool center) { m_center = center; }
    bool isCentered() const { return m_center; }

    void drawSelf(DrawPoolType drawPane) override;
    void setShader(std::string_view name) override;
    bool hasShader() const override;
    void onStyleApply(std::string_view styleName, const KSMLNodePtr& styleNode) override;

    // The looks the drawing compares: every look field and the shader name.
    static bool sameOutfit(const Outfit& a, const Outfit& b);

private:
    // The creature as the widget wants it drawn.
    Creature& creatureToDraw();
    // The outfit a style key changes: the creature's, made first if needed.
    Outfit styleOutfit();
    void drawOutfit(Creature& creature, const Color& color);

    std::string m_shaderName;
    CreaturePtr m_creature;
    // Stands in for a shared creature whose look differs from the widget's.
    CreaturePtr m_standIn;
    bool m_ownsCreature = false;
    uint8_t m_creatureSize = 0;
    Ksc::Direction m_direction = Ksc::South;
    Outfit m_outfit;
    // The widget's outfit as last applied to its creature; the creature may
    // keep another look (an invalid type, a server rule), and trying again
    // every frame would change nothing.
    Outfit m_settledOutfit;
    Outfit m_settledResult;
    bool m_settled = false;
    bool m_center = true;
};

using UICreaturePtr = std::shared_ptr<UICreature>;
