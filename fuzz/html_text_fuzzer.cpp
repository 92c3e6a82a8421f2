// The HTML front end's text utilities over page text: entity decoding,
// selector-list splitting and an+b expressions.
#include <cstdlib>
#include <stdexcept>

#include "framework/html/html_text_utils.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text = fuzz::text(data, size);

    // A reference never decodes to more bytes than it was written with.
    if (decodeHtmlEntities(text).size() > text.size())
        std::abort();

    size_t total = 0;
    for (const auto& piece : css::splitSelectorArguments(text)) {
        if (piece.empty())
            std::abort();
        total += piece.size();
    }
    if (total > text.size())
        std::abort();

    // The first byte picks the position; the rest is the expression. Bad
    // expressions throw the standard conversion errors, and nothing else.
    if (size > 0) {
        const int32_t index = static_cast<int8_t>(data[0]);
        try {
            (void)css::matchesNth(index, std::string(text.substr(1)));
        } catch (const std::invalid_argument&) {
        } catch (const std::out_of_range&) {
        }
    }
    return 0;
}
