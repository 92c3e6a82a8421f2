// HTML pages and fragments as modules ship them: the parser, the tree's
// mutators, serialisation and selector queries over the parsed tree.
#include <cstdlib>

#include "framework/html/html_node.h"
#include "framework/html/html_parser.h"
#include "fuzz_support.h"

namespace {

size_t depthOf(const HtmlNodePtr& top)
{
    size_t deepest = 0;
    std::vector<std::pair<const HtmlNode*, size_t>> stack{ { top.get(), 0 } };
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, depth);
        for (const auto& child : node->children) {
            if (child->parent.lock().get() != node)
                std::abort();
            stack.emplace_back(child.get(), depth + 1);
        }
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text = fuzz::text(data, size);
    const HtmlNodePtr root = parseHtml(text);
    if (depthOf(root) > MaxHtmlNestingDepth)
        std::abort();
    // The tag and class tables drop leavers in one sweep before a read.
    root->settleIndexes();
    for (const auto& [tag, entries] : root->indexes().tagIndex)
        for (const auto& entry : entries)
            if (entry.expired())
                std::abort();

    const std::string html = root->outerHtml();
    const HtmlNodePtr again = parseHtml(html);
    (void)again->textContent();

    // The input's first line doubles as a selector list.
    const std::string selectors(text.substr(0, std::min(text.find('\n'), size_t{ 256 })));
    for (const auto& node : root->querySelectorAll(selectors))
        if (!node->isSelfOrDescendantOf(root.get()) || node == root)
            std::abort();
    (void)root->querySelector(selectors);

    // Fragments replace nodes of a page.
    if (!root->children.empty()) {
        const HtmlNodePtr first = root->children.front();
        first->setInnerHtml(std::string(text));
        if (const HtmlNodePtr last = root->children.back(); last->parent.lock() == root)
            last->setOuterHtml(std::string(text.substr(0, size / 2)));
        (void)root->clone(true);
        root->clearChildren();
        root->settleIndexes();
        if (!root->indexes().classIndex.empty() || !root->indexes().tagIndex.empty() || !root->indexes().idIndex.empty())
            std::abort();
    }
    return 0;
}
