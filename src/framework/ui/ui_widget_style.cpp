/*
 * Applies style nodes to a widget and keeps two of them: m_style, the base, and m_stateStyle, the
 * values in force for the current states. setStyle, setStyleFromNode and the two merging calls
 * each run applyStyle, store the base and finish with updateStyle. That one gathers the matching
 * "$" keys and sends them through applyStyle again. PropApplyingStyle marks a running application,
 * and the first update requested meanwhile is put off to the dispatcher.
 */
#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_callouts.h"
#include "framework/lua/lua_interface.h"
#include "framework/stdext/exception.h"
#include "framework/ui/ui_manager.h"
#include "framework/ui/ui_widget.h"

namespace {

// Whether a state style's tag ("$hover !disabled") holds for the states:
// every word names a state the widget has, or with "!" one it lacks.
bool stateStyleApplies(std::string_view tag, uint32_t states)
{
    // Drops the "$". The caller has checked that it is there, as the tag must not be empty here.
    tag.remove_prefix(1);
    while (!tag.empty()) {
        const size_t space = tag.find(' ');
        std::string_view word = tag.substr(0, space);
        tag = space == std::string_view::npos ? std::string_view() : tag.substr(space + 1);
        if (word.empty())
            continue;
        const bool negated = word.front() == '!';
        if (negated)
            word.remove_prefix(1);
        const Fw::WidgetState state = Fw::stateFromName(word);
        // An unknown word counts as a state the widget lacks, so "$foo" fails and "$!foo" holds.
        const bool present = state != Fw::InvalidState && (states & static_cast<uint32_t>(state)) != 0;
        if (present == negated)
            return false;
    }
    // A tag without words, a bare "$", applies in all states.
    return true;
}

} // namespace

void UIWidget::applyStyle(const KSMLNodePtr& styleNode)
{
    if (isDestroyed() || !styleNode || !styleNode->hasChildren())
        return;

    // Whatever the keys set, a restyled widget is drawn anew.
    noteDrawChange();
    // Setters run by the keys may ask for updateStyle; this flag is what makes it wait. It is
    // cleared after the catch, so an exception does not leave it set.
    setProp(PropApplyingStyle, true);
    try {
        // Expression keys are replaced by their results in the node itself,
        // so a node applied again evaluates nothing.
        for (const KSMLNodePtr& node : styleNode->liveChildren()) {
            const std::string& tag = node->tag();
            if (tag.empty() || tag.front() != '!')
                continue;
            if (!g_lua.hasState())
                throw stdext::exception("no Lua state to evaluate '{}'", tag);
            const std::string chunkName = fmt::format("@{}: [{}]", node->source(), tag);
            // The tostring call makes every result a string for popString: a raw value of 1+1 is
            // run as tostring(1+1).
            g_lua.evaluateExpression(fmt::format("tostring({})", node->rawValue()), chunkName);
            std::string value = g_lua.popString();
            node->setTag(tag.substr(1));
            node->setValue(std::move(value));
        }

        onStyleApply(styleNode->tag(), styleNode);
        callLuaField("onStyleApply", styleNode->tag(), styleNode);

        // Comes after the keys, since they may have changed whether the widget is focusable,
        // visible or enabled. An exception above skips this block and leaves the flag for the next
        // style.
        if (hasProp(PropFirstOnStyle)) {
            const UIWidgetPtr parent = m_parent;
            if (parent && isFocusable() && isExplicitlyVisible() && isExplicitlyEnabled()) {
                const Fw::AutoFocusPolicy policy = parent->getAutoFocusPolicy();
                if (policy == Fw::AutoFocusLast || (policy == Fw::AutoFocusFirst && !parent->getFocusedChild()))
                    focus();
            }
            setProp(PropFirstOnStyle, false);
        }
    } catch (const std::exception& e) {
        // Keys handled before the exception stay in force; the rest of the style is dropped.
        g_logger.traceError("failed to apply style to widget '{}': {}", m_id, e.what());
    }
    setProp(PropApplyingStyle, false);
}

void UIWidget::onStyleApply(std::string_view, const KSMLNodePtr& styleNode)
{
    if (isDestroyed())
        return;
    if (const KSMLNodePtr idNode = styleNode->get("id"))
        setId(idNode->value<std::string>());
    parseBaseStyle(styleNode);
    parseImageStyle(styleNode);
    parseTextStyle(styleNode);
    parseCustomStyle(styleNode);
    requestRepaint();
}

void UIWidget::setStyle(std::string_view styleName)
{
    // applyStyle rewrites "!" keys inside the node, so a copy is applied and kept, not the
    // definition.
    const KSMLNodePtr copy = g_ui.copyStyle(styleName);
    if (!copy) {
        g_logger.traceError("unable to retrieve style '{}': not a defined style", styleName);
        return;
    }
    applyStyle(copy);
    m_style = copy;
    updateStyle();
}

void UIWidget::setStyleFromNode(const KSMLNodePtr& styleNode)
{
    // The caller's node itself becomes the base, with its expression keys already replaced. A null
    // node leaves the widget without a base.
    applyStyle(styleNode);
    m_style = styleNode;
    updateStyle();
}

void UIWidget::mergeStyle(const KSMLNodePtr& styleNode) { mergeStyleNode(styleNode, false); }

void UIWidget::absorbStyle(const KSMLNodePtr& styleNode) { mergeStyleNode(styleNode, true); }

void UIWidget::mergeStyleNode(const KSMLNodePtr& styleNode, bool owned)
{
    if (!styleNode)
        return;
    applyStyle(styleNode);
    if (!m_style) {
        // Without a base the merged node becomes one, as a copy unless the
        // caller gave it up, so that the caller's node stays its own.
        m_style = owned ? styleNode : styleNode->clone();
    } else {
        // The base keeps its own tag and source whatever the merged node brings; getStyleName
        // reads that tag.
        std::string tag = m_style->tag();
        std::string source = m_style->source();
        if (owned)
            m_style->absorb(styleNode);
        else
            m_style->merge(styleNode);
        m_style->setTag(std::move(tag));
        m_style->setSource(std::move(source));
    }
    updateStyle();
}

void UIWidget::updateStyle()
{
    if (isDestroyed())
        return;

    if (hasProp(PropApplyingStyle) && !hasProp(PropStyleUpdatePending)) {
        // The captured pointer keeps the widget alive until the event runs; if it was destroyed by
        // then, the check at the top ends the update.
        const UIWidgetPtr self = static_self_cast<UIWidget>();
        g_dispatcher.deferEvent([self] {
            self->setProp(PropStyleUpdatePending, false);
            self->updateStyle();
        });
        setProp(PropStyleUpdatePending, true);
        return;
    }

    if (!m_style)
        return;

    const auto appliesNow = [this](const KSMLNodePtr& node) {
        const std::string& tag = node->tag();
        return !tag.empty() && tag.front() == '$' && stateStyleApplies(tag, m_states);
    };
    // Most widgets have no state style in force before or after: they keep
    // none (or the empty one they hold), and nothing is applied.
    if (!m_stateStyle || m_stateStyle->size() == 0) {
        const auto& keys = m_style->allChildren();
        if (std::none_of(keys.begin(), keys.end(), [&](const KSMLNodePtr& node) { return !node->isNull() && appliesNow(node); }))
            return;
    }

    const KSMLNodePtr newStateStyle = KSMLNode::create();

    // Keys the last state style changed go back to their base values.
    if (m_stateStyle) {
        // When "$hover" had set a colour and hover ends, the base colour is put in here. A key
        // without a base value is left out.
        for (const KSMLNodePtr& node : m_stateStyle->liveChildren()) {
            if (const KSMLNodePtr base = m_style->get(node->tag()))
                newStateStyle->addChild(base->clone());
        }
    }

    // Matching state styles are merged after the base values, so they can replace them.
    for (const KSMLNodePtr& node : m_style->liveChildren()) {
        if (appliesNow(node))
            newStateStyle->merge(node);
    }

    applyStyle(newStateStyle);
    // Stored even when empty, which lets the next call take the early return above.
    m_stateStyle = newStateStyle;
}

std::string UIWidget::getStyleName() const { return m_style ? m_style->tag() : std::string(); }
