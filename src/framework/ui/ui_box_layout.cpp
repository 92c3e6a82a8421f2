/*
 * Reads the gap and the resize flag of a stack from a style node's children, after the base layout
 * has read its own; a repeated key leaves its last value.
 */
#include "framework/ui/ui_box_layout.h"

#include "framework/ksml/ksml_node.h"

void UIBoxLayout::applyStyle(const KSMLNodePtr& styleNode)
{
    UILayout::applyStyle(styleNode);
    for (const KSMLNodePtr& node : styleNode->children()) {
        if (node->tag() == "spacing")
            setSpacing(static_cast<int8_t>(node->value<int>()));
        else if (node->tag() == "fit-children")
            setFitChildren(node->value<bool>());
    }
}
