/*
 * Keeps the missile a widget shows, either its own or a shared one, and hands it to the common
 * thing drawing. The shader name is stored in the widget as well, so that a missile made later
 * from an id still gets it.
 */
#include "client/widgets/ui_missile.h"

#include "client/widgets/thing_widget_draw.h"
#include "framework/ksml/ksml_node.h"

UIMissile::UIMissile() { setProp(PropDraggable, true); }

UIMissile::~UIMissile() = default;

void UIMissile::setMissileId(int id)
{
    if (id == 0) {
        m_thing.reset();
        m_ownsThing = false;
        return;
    }
    // An own missile is reused for the next id, so going from id 5 to id 7 keeps the same object.
    if (!m_thing || !m_ownsThing)
        m_thing = std::make_shared<Missile>();
    m_ownsThing = true;
    m_thing->setId(static_cast<uint32_t>(id));
    // Each new id turns the missile south again, so a direction has to be set after the id; in a
    // style, too, the direction tag must follow missile-id.
    m_thing->setDirection(Ksc::South);
    m_thing->setShader(m_shaderName);
}

void UIMissile::setShader(std::string_view name)
{
    m_shaderName = std::string(name);
    if (m_thing)
        m_thing->setShader(m_shaderName);
}

bool UIMissile::hasShader() const { return m_thing && m_thing->getShader() != nullptr; }

void UIMissile::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    // Hiding passes null to the drawing but keeps the missile with its id and direction.
    thingwidget::drawThingWidget(*this, m_visible ? m_thing.get() : nullptr);
}

void UIMissile::onStyleApply(std::string_view styleName, const KSMLNodePtr& styleNode)
{
    for (const KSMLNodePtr& node : styleNode->allChildren()) {
        const std::string& tag = node->tag();
        if (tag == "missile-id")
            setMissileId(node->value<int>());
        else if (tag == "missile-visible")
            m_visible = node->value<bool>();
        else if (tag == "virtual")
            m_virtual = node->value<bool>();
        else if (tag == "show-id")
            m_showId = node->value<bool>();
        else if (tag == "direction")
            setDirection(static_cast<Ksc::Direction>(static_cast<uint8_t>(node->value<int>())));
    }
    UIWidget::onStyleApply(styleName, styleNode);
}

void UIMissile::setDirection(Ksc::Direction direction)
{
    if (m_thing)
        m_thing->setDirection(direction);
}
