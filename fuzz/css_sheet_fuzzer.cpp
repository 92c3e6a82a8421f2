// Style sheets as modules ship them: the sheet parser, rule selectors, and
// the compiled selectors matched against a small page.
#include <cstdlib>

#include "framework/html/css_selector_matching.h"
#include "framework/html/css_style_sheet.h"
#include "framework/html/html_parser.h"
#include "fuzz_support.h"

// Feeds each input to the parser twice, as a whole sheet and then as a bare declaration list; only
// the sheet's rules are checked and queried.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Parsed on the first input only, then reused by every later one.
    static const HtmlNodePtr page = parseHtml("<html><body><div id=a class='x y'><ul><li>1</li><li lang=en-GB>2<a href=q>l</a></li></ul>"
                                              "<p></p><input disabled><span title='t'>s</span></div></body></html>");
    const std::string text(fuzz::text(data, size));
    const css::StyleSheet sheet = css::parse(text);
    for (const auto& rule : sheet.rules) {
        // Selectors and their states are counted in step: two selectors with one state entry
        // abort, as does a rule with no selector.
        if (rule.selectors.empty() || rule.selectors.size() != rule.selectorStates.size())
            std::abort();
        for (const auto& selector : rule.selectors) {
            if (selector.empty())
                std::abort();
            (void)page->querySelectorAll(selector);
        }
    }
    (void)css::parseDeclarations(text);
    return 0;
}
