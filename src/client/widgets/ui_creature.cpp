#include "client/widgets/ui_creature.h"

#include <algorithm>

#include "framework/ksml/ksml_node.h"

UICreature::~UICreature() = default;

// A look field added to Outfit must be compared here too, or creatureToDraw would miss a
// difference in that field alone.
bool UICreature::sameOutfit(const Outfit& a, const Outfit& b)
{
    return a.getCategory() == b.getCategory() && a.getId() == b.getId() && a.getAuxId() == b.getAuxId() && a.getMount() == b.getMount() &&
           a.getFamiliar() == b.getFamiliar() && a.getWing() == b.getWing() && a.getAura() == b.getAura() && a.getEffect() == b.getEffect() &&
           a.getShader() == b.getShader() && a.getHead() == b.getHead() && a.getBody() == b.getBody() && a.getLegs() == b.getLegs() &&
           a.getFeet() == b.getFeet() && a.getAddons() == b.getAddons();
}

// Copies the creature's present direction and outfit, so it is drawn as it is until one of the two
// outfits changes. Null leaves a default outfit but keeps the last direction for the next creature
// made by setOutfit.
void UICreature::setCreature(const CreaturePtr& creature)
{
    m_creature = creature;
    m_ownsCreature = false;
    m_standIn.reset();
    m_settled = false;
    if (creature) {
        m_direction = creature->getDirection();
        m_outfit = creature->getOutfit();
    } else {
        m_outfit = Outfit();
    }
}

void UICreature::setOutfit(const Outfit& outfit)
{
    m_outfit = outfit;
    // Makes the next draw try the outfit again if the creature's look still differs from it.
    m_settled = false;
    // A shared creature keeps the look the game world gave it; the drawing
    // shows the widget's outfit on a stand-in.
    if (m_creature && !m_ownsCreature)
        return;
    if (!m_creature) {
        m_creature = std::make_shared<Creature>();
        m_ownsCreature = true;
    }
    m_creature->setDirection(m_direction);
    m_creature->setOutfit(outfit, true);
    // setShader may have stored the name before this creature existed.
    m_creature->setShader(m_shaderName);
}

void UICreature::setCreatureSize(uint8_t size)
{
    m_creatureSize = size;
    const Rect& rect = getRect();
    // The corners are inclusive, hence the minus one: size 64 at left 10 ends at 73.
    setRect(Rect(Point(rect.left(), rect.top()), Point(rect.left() + size - 1, rect.top() + size - 1)));
}

void UICreature::setDirection(Ksc::Direction direction)
{
    m_direction = direction;
    if (m_creature)
        m_creature->setDirection(direction);
}

void UICreature::setShader(std::string_view name)
{
    m_shaderName = std::string(name);
    if (m_creature)
        m_creature->setShader(m_shaderName);
    if (m_standIn)
        m_standIn->setShader(m_shaderName);
}

bool UICreature::hasShader() const { return m_creature && m_creature->getShader() != nullptr; }

// Needs m_creature to be set, which drawSelf checks first.
Creature& UICreature::creatureToDraw()
{
    Creature& creature = *m_creature;
    if (sameOutfit(creature.getOutfit(), m_outfit)) {
        m_standIn.reset();
        return creature;
    }
    Creature* target = &creature;
    if (!m_ownsCreature) {
        if (!m_standIn) {
            m_standIn = std::make_shared<Creature>();
            m_standIn->setShader(m_shaderName);
        }
        if (m_standIn->getDirection() != creature.getDirection())
            m_standIn->setDirection(creature.getDirection());
        target = m_standIn.get();
    }
    // If the widget asks for A and the creature turns it into B, the first draw records A and B,
    // and later draws stop here while both still hold. A change on either side applies the outfit
    // again.
    if (m_settled && sameOutfit(m_settledOutfit, m_outfit) && sameOutfit(target->getOutfit(), m_settledResult))
        return *target;
    target->setOutfit(m_outfit, false);
    m_settledOutfit = m_outfit;
    m_settledResult = target->getOutfit();
    m_settled = true;
    return *target;
}

void UICreature::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    UIWidget::drawSelf(drawPane);
    if (!m_creature)
        return;
    Creature& creature = creatureToDraw();
    drawOutfit(creature, getImageColor());
}

void UICreature::drawOutfit(Creature& creature, const Color& color)
{
    // The image colour tints this draw only; the creature keeps no colour.
    creature.drawOutfit(getPaddingRect(), m_creatureSize, m_center, color);
}

// An owned creature supplies the outfit it really wears; over a shared one the style keys build on
// the widget's copy.
Outfit UICreature::styleOutfit()
{
    if (!m_creature)
        setOutfit(Outfit());
    return m_ownsCreature && m_creature ? m_creature->getOutfit() : m_outfit;
}

void UICreature::onStyleApply(std::string_view styleName, const KSMLNodePtr& styleNode)
{
    for (const KSMLNodePtr& node : styleNode->allChildren()) {
        const std::string& tag = node->tag();
        if (tag == "creature-center") {
            m_center = node->value<bool>();
        } else if (tag == "creature-size") {
            setCreatureSize(static_cast<uint8_t>(node->value<int>()));
        } else if (tag == "outfit-id") {
            Outfit outfit = styleOutfit();
            outfit.setCategory(ThingCategory::Creature);
            outfit.setId(static_cast<uint16_t>(node->value<int>()));
            setOutfit(outfit);
        } else if (tag == "outfit-head" || tag == "outfit-body" || tag == "outfit-legs" || tag == "outfit-feet") {
            // Starting from the current outfit lets the head, body, legs and feet keys add up
            // within one style.
            Outfit outfit = styleOutfit();
            const auto index = static_cast<uint8_t>(node->value<int>());
            if (tag == "outfit-head")
                outfit.setHead(index);
            else if (tag == "outfit-body")
                outfit.setBody(index);
            else if (tag == "outfit-legs")
                outfit.setLegs(index);
            else
                outfit.setFeet(index);
            setOutfit(outfit);
        } else if (tag == "outfit-direction") {
            m_direction = static_cast<Ksc::Direction>(static_cast<uint8_t>(node->value<int>()));
        }
    }
    UIWidget::onStyleApply(styleName, styleNode);
}
