/*
 * Holds one effect, the widget's own or a shared one, and paints it through drawThingWidget. The
 * id, shader and style paths all act on m_thing, while m_ownsThing tells setEffectId whether it
 * may change that object in place.
 */
#include "client/widgets/ui_effect.h"

#include "client/widgets/thing_widget_draw.h"
#include "framework/ksml/ksml_node.h"

UIEffect::UIEffect() { setProp(PropDraggable, true); }

UIEffect::~UIEffect() = default;

void UIEffect::setEffectId(int id)
{
    // Zero stands for no effect, matching what getEffectId returns for an empty widget.
    if (id == 0) {
        m_thing.reset();
        m_ownsThing = false;
        return;
    }
    if (!m_thing || !m_ownsThing)
        m_thing = std::make_shared<Effect>();
    m_ownsThing = true;
    m_thing->setId(static_cast<uint32_t>(id));
    // A newly made effect has not yet received the shader name stored earlier.
    m_thing->setShader(m_shaderName);
}

void UIEffect::setShader(std::string_view name)
{
    m_shaderName = std::string(name);
    if (m_thing)
        m_thing->setShader(m_shaderName);
}

bool UIEffect::hasShader() const { return m_thing && m_thing->getShader() != nullptr; }

void UIEffect::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    // A hidden effect is passed as null, so the rest of the widget is still drawn.
    thingwidget::drawThingWidget(*this, m_visible ? m_thing.get() : nullptr);
}

void UIEffect::onStyleApply(std::string_view styleName, const KSMLNodePtr& styleNode)
{
    for (const KSMLNodePtr& node : styleNode->allChildren()) {
        const std::string& tag = node->tag();
        if (tag == "effect-id")
            setEffectId(node->value<int>());
        else if (tag == "effect-visible")
            m_visible = node->value<bool>();
        else if (tag == "virtual")
            m_virtual = node->value<bool>();
        else if (tag == "show-id")
            m_showId = node->value<bool>();
    }
    UIWidget::onStyleApply(styleName, styleNode);
}
