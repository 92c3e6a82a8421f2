#pragma once

#include <string_view>

#include "framework/html/html_node.h"

// Elements nest at most this deep; deeper start tags are added to the
// deepest open element without being opened, so hostile markup cannot make
// the tree deep enough to exhaust the stack of its readers.
constexpr size_t MaxHtmlNestingDepth = 512;

// A forgiving one-pass parser for the markup modules write. Never fails:
// every text yields a tree under an element tagged "root", with the root's
// lookup tables filled. Logic thread.
HtmlNodePtr parseHtml(std::string_view text);
