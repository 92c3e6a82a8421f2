#pragma once

#include <string>
#include <vector>

#include "framework/html/html_node.h"

namespace htmltest {

// A canonical one-line form of a tree: elements as tag[attributes].classes
// 'own text'(children), text as "text", expressions as {{x}}, comments as
// !--body and declarations as !body. The top "root" shows its children only.
std::string dump(const HtmlNode& node);

// tag#id, or tag"text content" for elements without id; "text" for text nodes.
std::string label(const HtmlNode& node);
std::vector<std::string> labels(const std::vector<HtmlNodePtr>& nodes);

HtmlNodePtr element(const std::string& tag);
HtmlNodePtr textNode(const std::string& text);

} // namespace htmltest
