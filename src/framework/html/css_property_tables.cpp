/*
 * Two constant tables, built during static initialisation, and a membership test over the first.
 * Lookups are exact and case-sensitive, so a name must arrive in lower case. Static initialisers
 * in other files cannot rely on the tables being filled yet.
 */
#include "framework/html/css_property_tables.h"

namespace css {

const std::unordered_set<std::string_view> inheritedProperties = {
    "color",        "cursor",         "direction",   "font",        "font-family", "font-scale",  "font-size",
    "font-style",   "font-variant",   "font-weight", "letter-spacing", "line-height", "text-align", "text-indent",
    "text-transform", "unicode-bidi", "white-space", "word-spacing", "writing-mode", "hyphens",    "text-lang",
};

// The star is part of the key, so "*src" needs an entry of its own beside "src".
const std::unordered_map<std::string, std::string> imageAttributeAliases = {
    { "offset-x", "image-offset-x" },
    { "offset-y", "image-offset-y" },
    { "offset", "image-offset" },
    { "width", "image-width" },
    { "height", "image-height" },
    { "size", "image-size" },
    { "rect", "image-rect" },
    { "clip", "image-clip" },
    { "fixed-ratio", "image-fixed-ratio" },
    { "repeated", "image-repeated" },
    { "smooth", "image-smooth" },
    { "color", "image-color" },
    { "border-top", "image-border-top" },
    { "border-right", "image-border-right" },
    { "border-bottom", "image-border-bottom" },
    { "border-left", "image-border-left" },
    { "border", "image-border" },
    { "auto-resize", "image-auto-resize" },
    { "individual-animation", "image-individual-animation" },
    { "src", "image-source" },
    { "*src", "*image-source" },
};

bool isInheritedProperty(std::string_view name)
{
    // Only one star goes: "*color" is looked up as "color", but "**color" as "*color", which the
    // set lacks.
    if (name.starts_with('*'))
        name.remove_prefix(1);
    return inheritedProperties.contains(name);
}

} // namespace css
