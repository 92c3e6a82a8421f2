/*
 * Turns the child nodes of one style node into changes on a UIWidget. parseBaseStyle goes over the
 * nodes twice: first it binds Lua fields, then it sends anchor keys to parseAnchorKey and looks
 * the rest up in a table of handlers that is built once. Handlers convert the node's text with the
 * small parsers at the top and call setters, which store the value and ask for a layout, HTML
 * update or repaint. Nodes are applied in their given order, so a later key wins over an earlier
 * one, and setCssSize reads the display and position held at that moment.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/graphics/texture_manager.h"
#include "framework/html/html_node.h"
#include "framework/ksml/ksml_exception.h"
#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_callouts.h"
#include "framework/lua/lua_interface.h"
#include "framework/stdext/color.h"
#include "framework/stdext/path.h"
#include "framework/stdext/saturate.h"
#include "framework/stdext/string.h"
#include "framework/stdext/text_form.h"
#include "framework/ui/ui_anchor_layout.h"
#include "framework/ui/ui_grid_layout.h"
#include "framework/ui/ui_horizontal_layout.h"
#include "framework/ui/ui_vertical_layout.h"
#include "framework/ui/ui_widget.h"

// The base, layout, anchor and CSS keys of a style node, and the setters
// with logic of their own that they call. A key that fails throws, which
// ends the style application with one log line; unknown keys are left to
// the other parsers.

namespace {

// Stored in m_position by the "position" key; "relative" is stored as 2 and any other word as 0.
// setCssSize and notifyFlexParent compare against it.
constexpr uint8_t StylePositionAbsolute = 1;

// Keyword comparisons in this code are exact and in lower case, so " Flex-End " has to become
// "flex-end" before it is looked up.
std::string lowerTrimmed(std::string text)
{
    stdext::trim(text);
    stdext::tolower(text);
    return text;
}

std::string textOf(const KSMLNodePtr& node) { return node->value<std::string>(); }

// Held at the ends of int: a style may write any number of digits.
int numberOf(std::string_view text) { return stdext::clampToInt(stdext::parseIntRounded(text)); }

// Goes through the node's text rather than value<int>(), so the keys that use it share the parsing
// and the clamp of the text version above.
int numberOf(const KSMLNodePtr& node) { return numberOf(textOf(node)); }

// The whole text is one number (leading and trailing blanks aside).
bool wholeFloat(std::string text, float& out)
{
    // Works on its own copy, so the end pointer compared below refers to the trimmed text.
    stdext::trim(text);
    if (text.empty())
        return false;
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    // strtof stops at the first character it cannot use. For "12px" it stops at "p", short of the
    // end, so the text is refused; "12" is consumed whole and accepted. The words "inf" and "nan"
    // also pass, which is why the flex setters test for finite values.
    if (end != text.c_str() + text.size())
        return false;
    // Written only on success. setFlex relies on this: its defaults survive when a piece turns out
    // not to be a number.
    out = value;
    return true;
}

// Same contract as wholeFloat, for base 10 integers: "12.5" stops at the point and is refused, and
// out is left as it was.
bool wholeInt(std::string text, int& out)
{
    stdext::trim(text);
    if (text.empty())
        return false;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end != text.c_str() + text.size() || value < INT32_MIN || value > INT32_MAX)
        return false;
    out = static_cast<int>(value);
    return true;
}

// The length test comes first because the subtraction is unsigned and would wrap around for a text
// shorter than the suffix.
bool endsWith(std::string_view text, std::string_view suffix) { return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix; }

// Maps a keyword to the small number a setter or field expects. The match is exact, several names
// may share one number, and a word that is not in the list gives the fallback instead of an error,
// so a misspelt keyword acts like the default one.
uint8_t indexOf(std::string_view word, std::initializer_list<std::pair<std::string_view, uint8_t>> names, uint8_t otherwise)
{
    for (const auto& [name, value] : names)
        if (word == name)
            return value;
    return otherwise;
}

// The position in this array is cast straight to DisplayType by the "display" key, so the order
// here must follow the enum: "none" is 0, "block" is 1 and "flex" is 4. A name inserted in the
// middle would shift the meaning of all those after it.
constexpr std::array<std::string_view, 22> DisplayNames{
    "none", "block", "inline", "inline-block", "flex", "inline-flex", "grid", "inline-grid", "table", "table-row-group", "table-header-group",
    "table-footer-group", "table-row", "table-cell", "table-column-group", "table-column", "table-caption", "list-item", "run-in", "contents", "initial",
    "inherit"};

// "row" is not listed because it is the fallback 0. The "flex-flow" key therefore has to check
// that a word is a direction before it calls this.
uint8_t flexDirectionOf(std::string_view word) { return indexOf(word, {{"row-reverse", 1}, {"column", 2}, {"column-reverse", 3}}, 0); }
uint8_t flexWrapOf(std::string_view word) { return indexOf(word, {{"wrap", 1}, {"wrap-reverse", 2}}, 0); }

// Reads one gap as a whole number of pixels: "normal" and empty text give 0, and "8px" loses its
// suffix and gives 8. Negative results are possible here; the gap setters raise them to 0.
int gapLength(std::string text)
{
    stdext::trim(text);
    std::string lowered = text;
    stdext::tolower(lowered);
    if (lowered.empty() || lowered == "normal")
        return 0;
    if (endsWith(text, "px"))
        text.resize(text.size() - 2);
    return numberOf(text);
}

// Unit 1 is a pixel length, 2 a percentage and 3 "content". Empty text, "auto" and text that
// cannot be read return a default FlexBasis, the same value setFlex uses for "auto" and "none". So
// "50%" gives unit 2 with value 50, and both "120px" and "120" give unit 1 with value 120.
UIWidget::FlexBasis flexBasisOf(std::string text)
{
    text = lowerTrimmed(std::move(text));
    UIWidget::FlexBasis basis;
    if (text.empty() || text == "auto")
        return basis;
    if (text == "content") {
        basis.unit = 3;
        return basis;
    }
    // The view is cut out of a longer text and has no terminator of its own, while strtof needs
    // one, hence the copy.
    const auto leadingFloat = [](std::string_view number) {
        const std::string copy(number);
        return std::strtof(copy.c_str(), nullptr);
    };
    if (endsWith(text, "%")) {
        basis.unit = 2;
        basis.value = leadingFloat(std::string_view(text).substr(0, text.size() - 1));
        return basis;
    }
    if (endsWith(text, "px")) {
        basis.unit = 1;
        basis.value = leadingFloat(std::string_view(text).substr(0, text.size() - 2));
        return basis;
    }
    // A bare number counts as pixels. If it is not one, basis is returned untouched, as for
    // "auto".
    float value = 0.0f;
    if (wholeFloat(text, value)) {
        basis.unit = 1;
        basis.value = value;
    }
    return basis;
}

// The pieces of a shorthand, split at spaces, blanks dropped.
std::vector<std::string> piecesOf(std::string_view text)
{
    std::vector<std::string> pieces;
    // Two spaces in a row produce an empty piece, which is dropped, so "1px  solid" still gives
    // two pieces. An empty or blank text gives an empty vector, and callers must check for that
    // before they read the first piece.
    for (std::string piece : stdext::split(text, " ")) {
        stdext::trim(piece);
        if (!piece.empty())
            pieces.push_back(std::move(piece));
    }
    return pieces;
}

// Expects trimmed, lower-case text, which the length, offset and line-height keys provide.
// Anything without a known word or suffix counts as pixels, so "40" and "40px" mean the same.
CssUnit cssUnitOf(std::string_view text)
{
    if (text.empty())
        return CssUnit::Px;
    if (text == "auto")
        return CssUnit::Auto;
    if (text == "fit-content")
        return CssUnit::FitContent;
    if (text.size() >= 2 && endsWith(text, "px"))
        return CssUnit::Px;
    if (text.size() >= 2 && endsWith(text, "em"))
        return CssUnit::Em;
    if (endsWith(text, "%"))
        return CssUnit::Percent;
    return CssUnit::Px;
}

// Counterpart of cssUnitOf: it strips the suffix which that function recognised and reads what is
// left. "50%" is thus split into CssUnit::Percent and 50. The two suffix lists have to change
// together.
int cssNumberOf(std::string_view text)
{
    if (text.size() >= 2 && (endsWith(text, "px") || endsWith(text, "em")))
        text.remove_suffix(2);
    else if (endsWith(text, "%"))
        text.remove_suffix(1);
    return numberOf(text);
}

// Decides in setCssSize whether an automatic width may stay automatic. The inline variants are
// left out, so their width is fitted to the content instead.
bool isBlockLevelDisplay(DisplayType display) { return display == DisplayBlock || display == DisplayFlex || display == DisplayGrid || display == DisplayListItem; }

using KeyHandler = void (*)(UIWidget&, const KSMLNodePtr&);

} // namespace

// The table from style key to handler, built once; each group of keys is
// added by one function.
struct BaseStyleKeys
{
    using Table = absl::flat_hash_map<std::string_view, KeyHandler>;
    // The keys are views that own no characters, so whatever an add function registers must point
    // at text that lives as long as the program, such as a string literal.
    static const Table& table();
    static void addDrawOrderKeys(Table& k);
    static void addGeometryKeys(Table& k);
    static void addBackgroundKeys(Table& k);
    static void addIconKeys(Table& k);
    static void addStateKeys(Table& k);
    static void addBorderKeys(Table& k);
    static void addEventKeys(Table& k);
    static void addDisplayKeys(Table& k);
    static void addFlexContainerKeys(Table& k);
    static void addFlexItemKeys(Table& k);
    static void addPositionKeys(Table& k);
    static void addBoxKeys(Table& k);
};

const BaseStyleKeys::Table& BaseStyleKeys::table()
{
    // A function-local static is initialised on the first call, and the language guarantees that
    // this happens once even if several threads arrive together. The groups write into one map, so
    // a key assigned twice would silently keep the later handler.
    static const Table keys = [] {
        Table k;
        addDrawOrderKeys(k);
        addGeometryKeys(k);
        addBackgroundKeys(k);
        addIconKeys(k);
        addStateKeys(k);
        addBorderKeys(k);
        addEventKeys(k);
        addDisplayKeys(k);
        addFlexContainerKeys(k);
        addFlexItemKeys(k);
        addPositionKeys(k);
        addBoxKeys(k);
        return k;
    }();
    return keys;
}

// Draw orders.
void BaseStyleKeys::addDrawOrderKeys(Table& k)
{
    k["background-draw-order"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setBackgroundDrawOrder(n->value<int>()); };
    k["border-draw-order"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setBorderDrawOrder(n->value<int>()); };
    k["icon-draw-order"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setIconDrawOrder(n->value<int>()); };
    k["image-draw-order"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setImageDrawOrder(n->value<int>()); };
    k["text-draw-order"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setTextDrawOrder(n->value<int>()); };
}

// Colour, shader, geometry.
void BaseStyleKeys::addGeometryKeys(Table& k)
{
    k["color"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setColor(n->value<Color>()); };
    k["shader"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setShader(textOf(n)); };
    // The move takes both coordinates, so the one the key does not name is read back from the
    // current rectangle. "x" and "y" can therefore be given in either order.
    k["x"] = [](UIWidget& w, const KSMLNodePtr& n) { w.move(n->value<int>(), w.m_rect.top()); };
    k["y"] = [](UIWidget& w, const KSMLNodePtr& n) { w.move(w.m_rect.left(), n->value<int>()); };
    k["pos"] = [](UIWidget& w, const KSMLNodePtr& n) {
        const Point p = n->value<Point>();
        w.move(p.x, p.y);
    };
    // Width and height go through the CSS path because they may carry units or words such as
    // "auto"; the minimum and maximum keys below take plain numbers only.
    k["width"] = [](UIWidget& w, const KSMLNodePtr& n) { w.applyCssLength(true, textOf(n)); };
    k["height"] = [](UIWidget& w, const KSMLNodePtr& n) { w.applyCssLength(false, textOf(n)); };
    k["min-width"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setMinWidth(numberOf(n)); };
    k["max-width"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setMaxWidth(numberOf(n)); };
    k["min-height"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setMinHeight(numberOf(n)); };
    k["max-height"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setMaxHeight(numberOf(n)); };
    k["min-size"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setMinSize(n->value<Size>()); };
    k["max-size"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setMaxSize(n->value<Size>()); };
    k["rect"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setRect(n->value<Rect>()); };
    k["size"] = [](UIWidget& w, const KSMLNodePtr& n) {
        // The value is converted before the HTML test, so a malformed size still raises an error
        // on an HTML widget even though the result is not applied there.
        const Size size = n->value<Size>();
        if (!w.isOnHtml())
            w.resize(size.width(), size.height());
    };
    k["fixed-size"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setFixedSize(n->value<bool>()); };
}

// Background.
void BaseStyleKeys::addBackgroundKeys(Table& k)
{
    {
        // One handler is registered under both spellings, so they cannot drift apart. The icon and
        // border groups do the same for their aliases.
        const KeyHandler handler = [](UIWidget& w, const KSMLNodePtr& n) { w.setBackgroundColor(n->value<Color>()); };
        k["background"] = handler;
        k["background-color"] = handler;
    }
    k["background-offset-x"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setBackgroundOffsetX(n->value<int>()); };
    k["background-offset-y"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setBackgroundOffsetY(n->value<int>()); };
    k["background-offset"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setBackgroundOffset(n->value<Point>()); };
    k["background-width"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setBackgroundWidth(n->value<int>()); };
    k["background-height"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setBackgroundHeight(n->value<int>()); };
    k["background-size"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setBackgroundSize(n->value<Size>()); };
    k["background-rect"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setBackgroundRect(n->value<Rect>()); };
}

// Icon.
void BaseStyleKeys::addIconKeys(Table& k)
{
    {
        // The path is resolved against the source of the style node, so it can be written relative
        // to the style that names it. The texture itself is fetched later, from an event that
        // setIcon queues.
        const KeyHandler handler = [](UIWidget& w, const KSMLNodePtr& n) { w.setIcon(stdext::resolve_path(textOf(n), n->source())); };
        k["icon"] = handler;
        k["icon-source"] = handler;
    }
    k["icon-color"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setIconColor(n->value<Color>()); };
    k["icon-offset-x"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setIconOffsetX(n->value<int>()); };
    k["icon-offset-y"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setIconOffsetY(n->value<int>()); };
    k["icon-offset"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setIconOffset(n->value<Point>()); };
    k["icon-width"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setIconWidth(n->value<int>()); };
    k["icon-height"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setIconHeight(n->value<int>()); };
    k["icon-size"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setIconSize(n->value<Size>()); };
    k["icon-rect"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setIconRect(n->value<Rect>()); };
    k["icon-clip"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setIconClip(n->value<Rect>()); };
    k["icon-align"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setIconAlign(Fw::alignmentFromName(textOf(n))); };
}

// Opacity, rotation, states and behaviour.
void BaseStyleKeys::addStateKeys(Table& k)
{
    k["opacity"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setOpacity(n->value<float>()); };
    k["rotation"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setRotation(n->value<float>()); };
    k["enabled"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setEnabled(n->value<bool>()); };
    k["visible"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setVisible(n->value<bool>()); };
    // Only the exact word "visible" shows the widget; every other value hides it.
    k["visibility"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setVisible(textOf(n) == "visible"); };
    k["checked"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setChecked(n->value<bool>()); };
    k["draggable"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setProp(PropDraggable, n->value<bool>()); };
    k["on"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setState(Fw::OnState, n->value<bool>()); };
    k["focusable"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setFocusable(n->value<bool>()); };
    k["auto-focus"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setAutoFocusPolicy(Fw::autoFocusPolicyFromName(textOf(n))); };
    k["phantom"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setProp(PropPhantom, n->value<bool>()); };
    // Writes the same property as "phantom": "none" sets it and any other word clears it. If a
    // style has both keys, the later one decides.
    k["pointer-events"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setProp(PropPhantom, textOf(n) == "none"); };
    k["clipping"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setProp(PropClipping, n->value<bool>()); };
    // A true value replaces the widget's text and destroys its child widgets, see inheritHtmlText.
    k["inherit-text"] = [](UIWidget& w, const KSMLNodePtr& n) { w.inheritHtmlText(n->value<bool>()); };
}

// Borders.
void BaseStyleKeys::addBorderKeys(Table& k)
{
    // The shorthand sets all four sides, so keys for a single side must come after it in the style
    // to have an effect.
    k["border"] = [](UIWidget& w, const KSMLNodePtr& n) { w.parseBorderShorthand(n); };
    k["border-width"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setBorderWidth(numberOf(n)); };
    {
        const KeyHandler handler = [](UIWidget& w, const KSMLNodePtr& n) { w.setBorderWidthTop(numberOf(n)); };
        k["border-width-top"] = handler;
        k["border-top-width"] = handler;
    }
    {
        const KeyHandler handler = [](UIWidget& w, const KSMLNodePtr& n) { w.setBorderWidthRight(numberOf(n)); };
        k["border-width-right"] = handler;
        k["border-right-width"] = handler;
    }
    {
        const KeyHandler handler = [](UIWidget& w, const KSMLNodePtr& n) { w.setBorderWidthBottom(numberOf(n)); };
        k["border-width-bottom"] = handler;
        k["border-bottom-width"] = handler;
    }
    {
        const KeyHandler handler = [](UIWidget& w, const KSMLNodePtr& n) { w.setBorderWidthLeft(numberOf(n)); };
        k["border-width-left"] = handler;
        k["border-left-width"] = handler;
    }
    k["border-color"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setBorderColor(n->value<Color>()); };
    k["border-color-top"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setBorderColorTop(n->value<Color>()); };
    k["border-color-right"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setBorderColorRight(n->value<Color>()); };
    k["border-color-bottom"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setBorderColorBottom(n->value<Color>()); };
    k["border-color-left"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setBorderColorLeft(n->value<Color>()); };
}

// Events.
void BaseStyleKeys::addEventKeys(Table& k)
{
    k["events"] = [](UIWidget& w, const KSMLNodePtr& n) {
        // Words are separated by spaces, and one whose lookup gives 0 is skipped without an error.
        // Listeners are only added here, so applying another style does not switch earlier ones
        // off.
        for (const std::string& word : stdext::split(textOf(n), " "))
            if (const uint8_t event = Fw::widgetEventFromName(word))
                w.setEventListener(static_cast<WidgetEvents>(event));
    };
}

// CSS offsets and display.
void BaseStyleKeys::addDisplayKeys(Table& k)
{
    // The lambda captures nothing, as it must to convert to a plain function pointer, so it cannot
    // remember the side; it takes the side from the node's tag instead. The loop variable points
    // at string literals, which keeps the views stored in the map valid.
    for (const char* side : {"top", "bottom", "left", "right"})
        k[side] = [](UIWidget& w, const KSMLNodePtr& n) { w.applyCssOffset(n->tag(), lowerTrimmed(textOf(n))); };
    k["display"] = [](UIWidget& w, const KSMLNodePtr& n) {
        const std::string word = lowerTrimmed(textOf(n));
        for (size_t i = 0; i < DisplayNames.size(); ++i) {
            if (word == DisplayNames[i]) {
                w.setDisplay(static_cast<DisplayType>(i));
                return;
            }
        }
        // Unlike the flex keywords, which fall back to a default, an unknown display word is an
        // error and stops the rest of the style from being applied.
        throw KSMLException(n, fmt::format("Invalid display value '{}'", word));
    };
}

// Flex container.
void BaseStyleKeys::addFlexContainerKeys(Table& k)
{
    k["flex-direction"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setFlexDirection(flexDirectionOf(lowerTrimmed(textOf(n)))); };
    k["flex-wrap"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setFlexWrap(flexWrapOf(lowerTrimmed(textOf(n)))); };
    k["flex-flow"] = [](UIWidget& w, const KSMLNodePtr& n) {
        // The pieces may come in either order. Each is checked against its own word list first
        // because flexDirectionOf("wrap") would give 0 and reset the direction. In "column wrap"
        // the first piece sets direction 2 and the second sets wrap 1; unknown pieces are ignored.
        for (std::string piece : piecesOf(textOf(n))) {
            stdext::tolower(piece);
            if (piece == "row" || piece == "row-reverse" || piece == "column" || piece == "column-reverse")
                w.setFlexDirection(flexDirectionOf(piece));
            else if (piece == "wrap" || piece == "nowrap" || piece == "wrap-reverse")
                w.setFlexWrap(flexWrapOf(piece));
        }
    };
    k["justify-content"] = [](UIWidget& w, const KSMLNodePtr& n) {
        // "flex-start" and unlisted words share the fallback 0. The numbers differ from those of
        // the align keys, where 0 is the fallback and "flex-start" is 1, so the lists cannot be
        // shared.
        w.setJustifyContent(indexOf(lowerTrimmed(textOf(n)),
                                    {{"flex-end", 1}, {"end", 1}, {"right", 1}, {"center", 2}, {"space-between", 3}, {"space-around", 4}, {"space-evenly", 5}}, 0));
    };
    k["align-items"] = [](UIWidget& w, const KSMLNodePtr& n) {
        w.setAlignItems(indexOf(lowerTrimmed(textOf(n)),
                                {{"flex-start", 1}, {"start", 1}, {"top", 1}, {"flex-end", 2}, {"end", 2}, {"bottom", 2}, {"center", 3}, {"baseline", 4}}, 0));
    };
    k["align-content"] = [](UIWidget& w, const KSMLNodePtr& n) {
        w.setAlignContent(indexOf(lowerTrimmed(textOf(n)),
                                  {{"flex-start", 1}, {"start", 1}, {"top", 1}, {"flex-end", 2}, {"end", 2}, {"bottom", 2}, {"center", 3},
                                   {"space-between", 4}, {"space-around", 5}, {"space-evenly", 6}},
                                  0));
    };
    k["gap"] = [](UIWidget& w, const KSMLNodePtr& n) {
        // One length serves both axes and is passed in a single call, so the layout is updated
        // once rather than once per axis.
        const int gap = gapLength(textOf(n));
        w.setGap(gap, gap);
    };
    k["row-gap"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setRowGap(gapLength(textOf(n))); };
    k["column-gap"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setColumnGap(gapLength(textOf(n))); };
}

// Flex item.
void BaseStyleKeys::addFlexItemKeys(Table& k)
{
    k["flex"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setFlex(textOf(n)); };
    k["flex-grow"] = [](UIWidget& w, const KSMLNodePtr& n) {
        float value = 0.0f;
        // The strict parser is tried first; text that is not entirely a number is handed to the
        // node's own conversion, which then decides whether it is an error.
        w.setFlexGrow(wholeFloat(textOf(n), value) ? value : n->value<float>());
    };
    k["flex-shrink"] = [](UIWidget& w, const KSMLNodePtr& n) {
        float value = 0.0f;
        w.setFlexShrink(wholeFloat(textOf(n), value) ? value : n->value<float>());
    };
    k["flex-basis"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setFlexBasis(flexBasisOf(textOf(n))); };
    k["order"] = [](UIWidget& w, const KSMLNodePtr& n) {
        int value = 0;
        w.setFlexOrder(wholeInt(textOf(n), value) ? value : n->value<int>());
    };
    k["align-self"] = [](UIWidget& w, const KSMLNodePtr& n) {
        // Here 0 is reserved for "auto" and unlisted words give 1, so the remaining numbers are
        // one higher than in "align-items": "center" is 4 here and 3 there.
        w.setAlignSelf(indexOf(lowerTrimmed(textOf(n)),
                               {{"auto", 0}, {"flex-start", 2}, {"start", 2}, {"top", 2}, {"flex-end", 3}, {"end", 3}, {"bottom", 3}, {"center", 4},
                                {"baseline", 5}},
                               1));
    };
}

// Overflow, positioning, floats.
void BaseStyleKeys::addPositionKeys(Table& k)
{
    k["overflow"] = [](UIWidget& w, const KSMLNodePtr& n) {
        const uint8_t overflow = indexOf(lowerTrimmed(textOf(n)), {{"hidden", 1}, {"scroll", 2}, {"auto", 3}, {"clip", 4}}, 0);
        w.setOverflow(overflow);
        // Clipping is written for every overflow word, not only when it turns on, so this key
        // replaces the result of an earlier "clipping" key in the same style.
        w.setProp(PropClipping, overflow == 1 || overflow == 2 || overflow == 4);
    };
    k["position"] = [](UIWidget& w, const KSMLNodePtr& n) {
        const std::string word = lowerTrimmed(textOf(n));
        if (word == "absolute") {
            // The position must be stored before the sizes are set again below, because setCssSize
            // reads it: for an absolute widget an automatic width becomes fit-content.
            w.m_position = StylePositionAbsolute;
            w.noteHtmlFlowChange();
            // For px and em, value already includes the padding of an HTML widget while computed
            // is the length as written. With a width of 100 and padding of 5 on both sides, value
            // is 110 and computed 100; passing 110 back would add the padding a second time and
            // give 120. The other units keep their number in value.
            const auto given = [](const CssLength& length) {
                return length.unit == CssUnit::Px || length.unit == CssUnit::Em ? length.computed : length.value;
            };
            // Copies are taken because setCssSize writes to these same fields and can resize the
            // widget in between.
            const CssLength width = w.m_cssWidth;
            const CssLength height = w.m_cssHeight;
            w.setCssSize(true, width.unit, given(width));
            w.setCssSize(false, height.unit, given(height));
        } else {
            w.m_position = word == "relative" ? 2 : 0;
            w.noteHtmlFlowChange();
        }
        w.refreshHtmlAncestors(false);
    };
    k["float"] = [](UIWidget& w, const KSMLNodePtr& n) {
        w.m_cssFloat = indexOf(lowerTrimmed(textOf(n)), {{"left", 1}, {"right", 2}, {"inline-start", 3}, {"inline-end", 4}}, 0);
        w.noteHtmlFlowChange();
        w.scheduleHtmlUpdate(PropHtmlLayoutPending);
    };
    k["clear"] = [](UIWidget& w, const KSMLNodePtr& n) {
        w.m_cssClear = indexOf(lowerTrimmed(textOf(n)), {{"left", 1}, {"right", 2}, {"both", 3}, {"inline-start", 4}, {"inline-end", 5}}, 0);
        w.scheduleHtmlUpdate(PropHtmlLayoutPending);
    };
    k["justify-items"] = [](UIWidget& w, const KSMLNodePtr& n) {
        w.m_justifyItems = indexOf(textOf(n),
                                   {{"center", 1}, {"left", 2}, {"flex-start", 2}, {"start", 2}, {"inline-start", 2}, {"right", 3}, {"flex-end", 3},
                                    {"end", 3}, {"inline-end", 3}},
                                   0);
        w.scheduleHtmlUpdate(PropHtmlLayoutPending);
    };
    k["line-height"] = [](UIWidget& w, const KSMLNodePtr& n) { w.applyLineHeight(lowerTrimmed(textOf(n))); };
}

// Margins and paddings.
void BaseStyleKeys::addBoxKeys(Table& k)
{
    k["margin-top"] = [](UIWidget& w, const KSMLNodePtr& n) { w.applyMargin(Fw::AnchorTop, textOf(n)); };
    k["margin-right"] = [](UIWidget& w, const KSMLNodePtr& n) { w.applyMargin(Fw::AnchorRight, textOf(n)); };
    k["margin-bottom"] = [](UIWidget& w, const KSMLNodePtr& n) { w.applyMargin(Fw::AnchorBottom, textOf(n)); };
    k["margin-left"] = [](UIWidget& w, const KSMLNodePtr& n) { w.applyMargin(Fw::AnchorLeft, textOf(n)); };
    k["margin"] = [](UIWidget& w, const KSMLNodePtr& n) {
        const std::vector<std::string> p = piecesOf(textOf(n));
        if (p.empty())
            return;
        // top, right, bottom, left as in CSS
        std::string top = p[0], right = p[0], bottom = p[0], left = p[0];
        if (p.size() == 2) {
            right = left = p[1];
        } else if (p.size() == 3) {
            right = left = p[1];
            bottom = p[2];
        } else if (p.size() >= 4) {
            right = p[1], bottom = p[2], left = p[3];
        }
        // The pieces stay text up to this point because each side may be "auto" on its own, as in
        // "0 auto", which applyMargin has to see.
        w.applyMargin(Fw::AnchorTop, top);
        w.applyMargin(Fw::AnchorBottom, bottom);
        w.applyMargin(Fw::AnchorRight, right);
        w.applyMargin(Fw::AnchorLeft, left);
    };
    k["padding-top"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setPaddingTop(numberOf(n)); };
    k["padding-right"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setPaddingRight(numberOf(n)); };
    k["padding-bottom"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setPaddingBottom(numberOf(n)); };
    k["padding-left"] = [](UIWidget& w, const KSMLNodePtr& n) { w.setPaddingLeft(numberOf(n)); };
    k["padding"] = [](UIWidget& w, const KSMLNodePtr& n) {
        const std::vector<std::string> p = piecesOf(textOf(n));
        if (p.empty() || p.size() > 4)
            return;
        std::array<int, 4> v{}; // top, right, bottom, left
        for (size_t i = 0; i < p.size(); ++i)
            v[i] = numberOf(p[i]);
        // The right-hand side is built completely before it is assigned, so reading v while
        // replacing it is fine. For "4 8" the array goes from 4, 8, 0, 0 to 4, 8, 4, 8.
        if (p.size() == 1)
            v = {v[0], v[0], v[0], v[0]};
        else if (p.size() == 2)
            v = {v[0], v[1], v[0], v[1]};
        else if (p.size() == 3)
            v = {v[0], v[1], v[2], v[1]};
        w.setPaddingTop(v[0]);
        w.setPaddingRight(v[1]);
        w.setPaddingBottom(v[2]);
        w.setPaddingLeft(v[3]);
    };
    k["layout"] = [](UIWidget& w, const KSMLNodePtr& n) { w.parseLayoutKey(n); };
}

// Entry point for a style node. Errors leave as exceptions from either pass, and keys applied
// before the failing one stay applied, since nothing is rolled back.
void UIWidget::parseBaseStyle(const KSMLNodePtr& styleNode)
{
    // Keeps a list of shared pointers for the whole call, so the nodes stay alive while Lua code
    // and handlers run.
    const std::vector<KSMLNodePtr> nodes = styleNode->children();

    // Lua bindings first: "@" functions only on the first application.
    for (const KSMLNodePtr& node : nodes) {
        const std::string& tag = node->tag();
        // A tag needs at least one character after the sign, since that remainder becomes the
        // field name: "@onClick" binds the field "onClick".
        if (tag.size() < 2 || (tag.front() != '@' && tag.front() != '&'))
            continue;
        if (tag.front() == '@' && !hasProp(PropFirstOnStyle))
            continue;
        const std::string name = tag.substr(1);
        // Lua treats a chunk name that begins with "@" as a file name, so script errors point to
        // the style source and the tag.
        const std::string chunkName = fmt::format("@{}: [{}]", node->source(), tag);
        if (!g_lua.hasState())
            throw stdext::exception("no Lua state to bind '{}'", tag);
        if (tag.front() == '@') {
            g_lua.loadFunction(node->rawValue(), chunkName);
        } else {
            std::string value = node->rawValue();
            stdext::trim(value);
            // In Lua a leading "#" is the length operator, so a colour such as "#ff0000" would not
            // evaluate. Text of this form is pushed as a plain string.
            if (!value.empty() && value.front() == '#')
                g_lua.pushString(value);
            else
                g_lua.evaluateExpression(value, chunkName);
        }
        // Each branch above leaves its value on the Lua stack, where this call picks it up.
        luaSetField(name);
    }

    const BaseStyleKeys::Table& keys = BaseStyleKeys::table();

    for (const KSMLNodePtr& node : nodes) {
        const std::string& tag = node->tag();
        // Anchor tags carry the edge in their name, so they are recognised by prefix instead of
        // being listed in the table.
        if (tag.starts_with("anchors.")) {
            parseAnchorKey(node);
            continue;
        }
        // The "@" and "&" tags of the first pass reach this lookup too; they have no entry and
        // fall through.
        const auto it = keys.find(tag);
        if (it != keys.end())
            it->second(*this, node);
    }
}

// Takes the text content of the widget's HTML node as its own text. It does nothing for false or
// for a widget without an HTML node, so "inherit-text: false" does not undo an earlier true.
void UIWidget::inheritHtmlText(bool inherit)
{
    if (!inherit || !m_htmlNode)
        return;
    const std::string text = m_htmlNode->textContent();
    // A text bound to a template expression stays bound to it.
    if (!m_htmlNode->children.empty()) {
        // Held: the handler's lookup may run scripts before the node is read.
        const HtmlNodePtr node = m_htmlNode;
        const HtmlNode& first = *node->children.front();
        // Only the first child is examined. The lazy argument captures the local node by
        // reference, so it may be used only while this call is running.
        if (first.type == HtmlNodeType::Text && first.isExpression)
            callLuaField("__applyOrBindHtmlAttribute", std::string("*text"), text, false, first.text,
                         luaLazyArgument([&node] { return node->toHtml(true); }));
    }
    setText(text);
    // The text now stands on this widget, so the child widgets are removed; left in place they
    // would exist beside it.
    destroyChildren();
}

// Accepts the pieces in any order, "1px solid red" as well as "red 1px". The first readable colour
// and the first readable width count and later ones are ignored. Style words are recognised only
// to be skipped.
void UIWidget::parseBorderShorthand(const KSMLNodePtr& node)
{
    const std::vector<std::string> pieces = piecesOf(textOf(node));
    if (pieces.size() == 1) {
        const std::string word = lowerTrimmed(pieces[0]);
        // Only when it stands alone does "none" or "hidden" remove the border. Among other pieces
        // it is skipped like any style word, and width and colour are still required.
        if (word == "none" || word == "hidden") {
            setBorderWidth(0);
            setBorderColor(Color(0, 0, 0, 0));
            return;
        }
    }

    static constexpr std::string_view StyleWords[] = {"solid", "dashed", "dotted", "double", "groove", "ridge", "inset", "outset", "hidden", "none"};
    std::optional<Color> color;
    std::optional<int> width;
    for (const std::string& piece : pieces) {
        std::string lowered = piece;
        stdext::tolower(lowered);
        if (std::find(std::begin(StyleWords), std::end(StyleWords), lowered) != std::end(StyleWords))
            continue;
        if (!color) {
            // A piece that is no colour (or a broken one) may still be the width.
            Color parsed;
            size_t pos = 0;
            // Colour is tried before width because a colour such as "#102030" contains digits and
            // would otherwise be taken as a width. The whole piece must be consumed, so one that
            // merely starts like a colour is not accepted.
            if (stdext::tryReadColor(piece, pos, parsed) && pos == piece.size()) {
                color = parsed;
                continue;
            }
        }
        if (!width) {
            if (lowered == "thin")
                width = 1;
            else if (lowered == "medium")
                width = 2;
            else if (lowered == "thick")
                width = 3;
            else if (lowered.find_first_of("0123456789") != std::string::npos)
                width = numberOf(piece);
        }
    }
    // Checked before either setter is called, so an incomplete shorthand leaves the current border
    // as it was.
    if (!width || !color)
        throw KSMLException(node, "border param must include width and color");
    setBorderWidth(*width);
    setBorderColor(*color);
}

// Handles tags such as "anchors.top" with a value such as "parent.bottom": "top" is the edge of
// this widget, "parent" the widget to hook to and "bottom" the edge there.
void UIWidget::parseAnchorKey(const KSMLNodePtr& node)
{
    if (m_parent) {
        if (!m_parent->m_layout || !m_parent->m_layout->isUIAnchorLayout())
            throw KSMLException(node, "cannot create anchor, the parent widget doesn't use anchor layout!");
    } else {
        // A missing parent is an error only while the style is applied for the first time. On
        // later applications the anchor key is skipped quietly.
        if (hasProp(PropFirstOnStyle))
            throw KSMLException(node, "cannot create anchor, there is no parent widget!");
        return;
    }

    const std::string what = node->tag().substr(std::string_view("anchors.").size());
    const std::string value = textOf(node);
    // "fill" and "centerIn" take a bare widget id, without an edge, so they have to be handled
    // before the edge lookup and the split at the dot.
    if (what == "fill") {
        fill(value);
        return;
    }
    if (what == "centerIn") {
        centerIn(value);
        return;
    }
    const Fw::AnchorEdge anchoredEdge = Fw::anchorEdgeFromName(what);
    if (value == "none") {
        addAnchor(anchoredEdge, "none", Fw::AnchorNone);
        return;
    }
    // Exactly one dot is allowed. "parent" alone gives one part and "a.b.top" gives three; both
    // are refused.
    const std::vector<std::string> parts = stdext::split(value, ".");
    if (parts.size() != 2)
        throw KSMLException(node, "invalid anchor description");
    if (anchoredEdge == Fw::AnchorNone)
        throw KSMLException(node, "invalid anchor edge");
    const Fw::AnchorEdge hookedEdge = Fw::anchorEdgeFromName(parts[1]);
    if (hookedEdge == Fw::AnchorNone)
        throw KSMLException(node, "invalid anchor target edge");
    addAnchor(anchoredEdge, parts[0], hookedEdge);
}

// The type may be the value of the key itself or a "type" child. Without either, the current
// layout is kept and only its settings are applied, which lets a derived style adjust an inherited
// layout.
void UIWidget::parseLayoutKey(const KSMLNodePtr& node)
{
    std::string type = node->rawValue();
    if (type.empty()) {
        if (const KSMLNodePtr typeNode = node->get("type"))
            type = typeNode->rawValue();
    }
    if (!type.empty()) {
        const UIWidgetPtr self = static_self_cast<UIWidget>();
        UILayoutPtr layout;
        if (type == "horizontalBox")
            layout = std::make_shared<UIHorizontalLayout>(self);
        else if (type == "verticalBox")
            layout = std::make_shared<UIVerticalLayout>(self);
        else if (type == "grid")
            layout = std::make_shared<UIGridLayout>(self);
        else if (type == "anchor")
            layout = std::make_shared<UIAnchorLayout>(self);
        else
            throw KSMLException(node, "cannot determine layout type");
        setLayout(layout);
    }
    // Runs after a new layout has been installed, so the child settings go to the new one. With no
    // layout at all they are ignored.
    if (node->hasChildren() && m_layout)
        m_layout->applyStyle(node);
}

// Each side has a number and an auto flag that are always written together. "auto" stores 0 and
// sets the flag; a number clears the flag, so an earlier "auto" does not linger. A side other than
// top, right or bottom is treated as left.
void UIWidget::applyMargin(int side, std::string_view text)
{
    const std::string word = lowerTrimmed(std::string(text));
    const bool isAuto = word == "auto";
    const int margin = isAuto ? 0 : boundGeometry(numberOf(word));
    const uint8_t flag = isAuto ? 1 : 0;
    switch (side) {
        case Fw::AnchorTop: m_marginTop = margin, m_marginAutoTop = flag; break;
        case Fw::AnchorRight: m_marginRight = margin, m_marginAutoRight = flag; break;
        case Fw::AnchorBottom: m_marginBottom = margin, m_marginAutoBottom = flag; break;
        default: m_marginLeft = margin, m_marginAutoLeft = flag; break;
    }
    noteHtmlFlowChange();
    m_offsetsInMargins = false;
    updateParentLayout();
    // An automatic left or right margin does not notify a flex parent; every other margin change
    // does.
    if (side == Fw::AnchorTop || side == Fw::AnchorBottom || !isAuto)
        notifyFlexParent();
}

// Marks the parent's HTML size as pending when it is a flex container. Absolute widgets are
// excluded and leave the parent's pending state alone.
void UIWidget::notifyFlexParent()
{
    if (m_position == StylePositionAbsolute || !m_parent)
        return;
    if (m_parent->m_display == DisplayFlex || m_parent->m_display == DisplayInlineFlex)
        m_parent->scheduleHtmlUpdate(PropHtmlSizePending);
}

// --- setters the keys call -------------------------------------------------

void UIWidget::setIcon(const std::string& path)
{
    const UIWidgetPtr self = static_self_cast<UIWidget>();
    // The texture is loaded from a queued event, not during style application. The captured
    // pointer keeps the widget object alive until then, but the widget may have been destroyed in
    // the meantime, which is checked first.
    g_dispatcher.addEvent([self, path] {
        if (self->isDestroyed())
            return;
        TexturePtr texture = path.empty() ? nullptr : g_textures.getTexture(path, false);
        // Clearing the icon of a widget that has none would only create icon state for nothing, so
        // the state is touched only if there is a texture to store or an old one to drop.
        if (texture || self->m_icon) {
            IconState& icon = self->m_icon.edit();
            icon.texture = std::move(texture);
            // Without a valid clip the whole texture is used; a clip already set, for instance by
            // "icon-clip" before this event runs, is kept.
            if (icon.texture && !icon.clip.isValid())
                icon.clip = Rect(0, 0, icon.texture->getWidth(), icon.texture->getHeight());
        }
        self->requestRepaint();
    });
}

void UIWidget::setBorderWidth(int width)
{
    m_borderWidthTop = m_borderWidthRight = m_borderWidthBottom = m_borderWidthLeft = width;
    updateLayout();
}

void UIWidget::setBorderColor(const Color& color)
{
    BorderColors& colors = m_borderColors.edit();
    colors.top = colors.right = colors.bottom = colors.left = color;
    updateLayout();
}

// Only a repaint is requested: rotation does not change the rectangle, so no layout is needed.
void UIWidget::setRotation(float degrees)
{
    m_rotation = degrees;
    requestRepaint();
}

// Splits the text into unit and number for setCssSize, then records the lower-case text in the
// HTML node's "styles" group, replacing an earlier entry for the same property.
void UIWidget::applyCssLength(bool isWidth, std::string_view text)
{
    const std::string length = lowerTrimmed(std::string(text));
    setCssSize(isWidth, cssUnitOf(length), cssNumberOf(length));
    if (m_htmlNode)
        m_htmlNode->styleGroups["styles"].insert_or_assign(isWidth ? "width" : "height", HtmlStyleEntry{length, {}, false});
}

// Stores a length and either applies it at once or marks it as pending. Pixels and em resize the
// widget immediately; percent, fit-content and auto get computed -1, as their size is not known
// here.
void UIWidget::setCssSize(bool isWidth, CssUnit unit, int32_t value)
{
    // Auto survives only as the width of a block-level widget that is not absolute. Heights and
    // all other cases are fitted to the content.
    if (unit == CssUnit::Auto && (m_position == StylePositionAbsolute || !isWidth || !isBlockLevelDisplay(m_display)))
        unit = CssUnit::FitContent;
    CssLength& length = isWidth ? m_cssWidth : m_cssHeight;
    length.unit = unit;
    length.stamp = 0;
    switch (unit) {
        case CssUnit::Px:
        case CssUnit::Em: {
            // On an HTML widget the given length is the content size, so the padding of that axis
            // is added: 100 with left and right padding of 5 gives 110. The sum is done in 64 bits
            // so it cannot overflow before it is clamped back to int.
            int64_t border = value;
            if (m_htmlNode)
                border += isWidth ? int64_t{m_paddingLeft} + m_paddingRight : int64_t{m_paddingTop} + m_paddingBottom;
            const int size = stdext::clampToInt(border);
            // value keeps the size with padding and computed the length as given. The "position"
            // key depends on this difference when it sets the size again.
            length.value = size;
            length.computed = value;
            length.pending = false;
            if (isWidth)
                resize(size, m_rect.height());
            else
                resize(m_rect.width(), size);
            break;
        }
        case CssUnit::Percent:
            length.value = value;
            length.computed = -1;
            // A percentage on an inline widget is stored but never marked as pending, so it
            // schedules no size update below.
            length.pending = m_display != DisplayInline;
            break;
        case CssUnit::FitContent:
            length.value = value;
            length.computed = -1;
            length.pending = true;
            break;
        case CssUnit::Auto:
            length.value = value;
            length.computed = -1;
            // An automatic width waits for a parent; without one there is nothing to work it out
            // from.
            length.pending = m_parent != nullptr;
            break;
    }
    if (m_htmlNode) {
        const bool flexContainer = m_display == DisplayFlex || m_display == DisplayInlineFlex;
        // Fixed lengths are already applied and normally need no size pass. A flex container is
        // the exception, since its new size affects how its items are laid out.
        if ((length.pending && unit != CssUnit::Px && unit != CssUnit::Em) || ((unit == CssUnit::Px || unit == CssUnit::Em) && flexContainer))
            scheduleHtmlUpdate(PropHtmlSizePending);
        refreshHtmlAncestors(true);
    }
}

// Stores the offset only; unlike setCssOffset it schedules no update of its own. The side is the
// style tag, and an unknown one is ignored.
void UIWidget::applyCssOffset(std::string_view side, std::string_view length)
{
    CssLength* offset = side == "top" ? &m_cssTop : side == "bottom" ? &m_cssBottom : side == "left" ? &m_cssLeft : side == "right" ? &m_cssRight : nullptr;
    if (!offset)
        return;
    offset->unit = cssUnitOf(length);
    offset->value = cssNumberOf(length);
}

// Takes a plain pixel value, so the unit is reset along with it; otherwise an offset given earlier
// in percent would reinterpret the new number.
void UIWidget::setCssOffset(CssLength& offset, int value)
{
    offset.value = value;
    offset.unit = CssUnit::Px;
    scheduleHtmlUpdate(PropHtmlSizePending);
    scheduleHtmlUpdate(PropHtmlLayoutPending);
    updateLayout();
}

// Stores the number as both value and computed and marks it as pending with stamp 0, so "20px"
// holds 20 in both until it is worked out.
void UIWidget::applyLineHeight(std::string_view length)
{
    m_lineHeight.unit = cssUnitOf(length);
    m_lineHeight.value = m_lineHeight.computed = cssNumberOf(length);
    m_lineHeight.stamp = 0;
    m_lineHeight.pending = true;
}

void UIWidget::setDisplay(DisplayType display)
{
    // The early return also keeps visibility untouched when the same type is set again.
    if (display == m_display)
        return;
    const DisplayType old = m_display;
    m_display = display;
    noteDrawChange();
    noteHtmlFlowChange();
    // Visibility follows only when "none" is entered or left. A change from block to flex leaves a
    // hidden widget hidden, but leaving "none" always shows it.
    if (display == DisplayNone)
        setVisible(false);
    else if (old == DisplayNone)
        setVisible(true);
    scheduleHtmlUpdate(PropHtmlLayoutPending);
}

// Hides and restores a widget by its display type. With flex, false saves flex and sets none, and
// a later true brings flex back. True on a widget that is not at none changes nothing.
void UIWidget::setConditionIf(bool condition)
{
    if (!condition) {
        // A second false must not overwrite the type to come back to.
        if (m_display != DisplayNone)
            m_savedDisplay = m_display;
        setDisplay(DisplayNone);
    } else if (m_display == DisplayNone) {
        setDisplay(static_cast<DisplayType>(m_savedDisplay));
    }
}

// Does nothing on a destroyed widget. A parent without an anchor layout is logged here, not
// thrown, so callers outside style parsing can go on; parseAnchorKey makes the same check earlier
// and throws.
void UIWidget::addAnchor(Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    if (isDestroyed())
        return;
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout())
        layout->addAnchor(static_self_cast<UIWidget>(), anchoredEdge, hookedWidgetId, hookedEdge);
    else
        g_logger.traceError("cannot add anchors to widget '{}': the parent doesn't use anchors layout", m_id);
}

void UIWidget::centerIn(std::string_view hookedWidgetId)
{
    if (isDestroyed())
        return;
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout())
        layout->centerIn(static_self_cast<UIWidget>(), hookedWidgetId);
    else
        g_logger.traceError("cannot add anchors to widget '{}': the parent doesn't use anchors layout", m_id);
}

void UIWidget::fill(std::string_view hookedWidgetId)
{
    if (isDestroyed())
        return;
    if (const UIAnchorLayoutPtr layout = getAnchoredLayout())
        layout->fill(static_self_cast<UIWidget>(), hookedWidgetId);
    else
        g_logger.traceError("cannot add anchors to widget '{}': the parent doesn't use anchors layout", m_id);
}

void UIWidget::setPlacement(const std::string& placement)
{
    m_placement = Fw::placementFromName(placement);
    scheduleHtmlUpdate(PropHtmlLayoutPending);
}

void UIWidget::setAlignSelf(uint8_t align)
{
    const auto mode = static_cast<AlignSelf>(align);
    // Unchanged values return early in this and the flex setters below, so applying the same style
    // again does not trigger a new layout of the parent.
    if (mode == m_alignSelf)
        return;
    m_alignSelf = mode;
    updateParentLayout();
}

void UIWidget::setFlexOrder(int32_t order)
{
    if (order == m_flexOrder)
        return;
    m_flexOrder = order;
    updateParentLayout();
}

void UIWidget::setFlexGrow(float grow)
{
    // Not a number or infinite: refused, the value held stays.
    if (!std::isfinite(grow))
        return;
    // Negative factors become 0. The comparison below ignores differences under one millionth, so
    // rounding noise does not cause a layout.
    if (!(grow > 0.0f))
        grow = 0.0f;
    if (std::fabs(grow - m_flexGrow) < 0.000001f)
        return;
    m_flexGrow = grow;
    updateParentLayout();
}

void UIWidget::setFlexShrink(float shrink)
{
    if (!std::isfinite(shrink))
        return;
    if (!(shrink > 0.0f))
        shrink = 0.0f;
    if (std::fabs(shrink - m_flexShrink) < 0.000001f)
        return;
    m_flexShrink = shrink;
    updateParentLayout();
}

// The units are compared exactly and the values with a tolerance: a change from 50 pixels to 50
// percent is a change even though the number is equal. A basis that is not finite is refused
// whole, unit included.
void UIWidget::setFlexBasis(const FlexBasis& basis)
{
    if (!std::isfinite(basis.value))
        return;
    if (basis.unit == m_flexBasis.unit && std::fabs(basis.value - m_flexBasis.value) < 0.000001f)
        return;
    m_flexBasis = basis;
    updateParentLayout();
}

// Reads "grow shrink basis" with the later parts optional. "2" gives 2, 1 and a basis of 0 pixels;
// "2 3 50%" gives 2, 3 and 50 percent. Blank text changes nothing.
void UIWidget::setFlex(std::string_view text)
{
    const std::vector<std::string> pieces = piecesOf(text);
    if (pieces.empty())
        return;
    if (pieces.size() == 1) {
        const std::string word = lowerTrimmed(pieces[0]);
        if (word == "auto" || word == "none") {
            // "auto" means factors 1 and 1, "none" means 0 and 0, and both use the default basis,
            // not the 0 pixels of the numeric form.
            const float factor = word == "auto" ? 1.0f : 0.0f;
            setFlexGrow(factor);
            setFlexShrink(factor);
            setFlexBasis(FlexBasis{});
            return;
        }
    }
    size_t next = 0;
    float grow = 0.0f;
    float shrink = 1.0f;
    FlexBasis basis{1, 0.0f};
    if (wholeFloat(pieces[0], grow)) {
        ++next;
        // In "2 100px" the second piece is not a plain number, so shrink keeps its default 1, next
        // stays at 1 and the piece is read as the basis below.
        if (next < pieces.size() && wholeFloat(pieces[next], shrink))
            ++next;
    } else {
        // A first piece that is no factor is the basis; both factors take
        // the number it begins with.
        grow = shrink = std::strtof(pieces[0].c_str(), nullptr);
    }
    if (next < pieces.size())
        basis = flexBasisOf(pieces[next]);
    setFlexGrow(grow);
    setFlexShrink(shrink);
    setFlexBasis(basis);
}

// Takes the row gap first and the column gap second. Negative gaps are raised to 0 before the
// comparison, so a negative value on a gap that is already 0 causes no layout. The single-axis
// setters below follow the same rule and leave the other axis alone.
void UIWidget::setGap(int rowGap, int columnGap)
{
    rowGap = std::max(rowGap, 0);
    columnGap = std::max(columnGap, 0);
    if (rowGap == m_rowGap && columnGap == m_columnGap)
        return;
    m_rowGap = rowGap;
    m_columnGap = columnGap;
    updateLayout();
}

void UIWidget::setRowGap(int gap)
{
    gap = std::max(gap, 0);
    if (gap == m_rowGap)
        return;
    m_rowGap = gap;
    updateLayout();
}

void UIWidget::setColumnGap(int gap)
{
    gap = std::max(gap, 0);
    if (gap == m_columnGap)
        return;
    m_columnGap = gap;
    updateLayout();
}
