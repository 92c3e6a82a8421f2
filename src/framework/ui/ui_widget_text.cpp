/*
 * Turns the widget's text into glyph coordinates and records them for drawing. setText and
 * setColoredText store m_text; updateText derives the drawn text from it by cutting and wrapping,
 * measures it and may resize the widget; drawText fills the coordinate buffers when the screen
 * rectangle differs from the cached one. Emptying cachedRect is thus how other methods force a
 * rebuild. Text made from HTML goes through applyWhiteSpace and a scheduled size pass instead of a
 * direct updateText. Text events are cut out of the markup into positions, from which
 * buildTextGlyphs makes hit areas and underlines.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/logger.h"
#include "framework/graphics/coords_buffer.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/font_manager.h"
#include "framework/graphics/ttf_loader.h"
#include "framework/html/html_node.h"
#include "framework/ksml/ksml_node.h"
#include "framework/stdext/string.h"
#include "framework/ui/ui_widget.h"

// The widget text: style keys and fonts, plain and coloured text, cutting,
// wrapping, measuring, auto-resize, recording, and the text events marked
// in it. Positions and lengths count bytes of the UTF-8 text.

namespace {

// The widget whose text drawText lays out again for the atlas; its new
// layout goes into the very recording that asked for it.
thread_local const UIWidget* s_textLaidOutForDrawing = nullptr;

constexpr std::string_view TextEventOpen = "[text-event]";
constexpr std::string_view TextEventClose = "[/text-event]";
constexpr auto TextListeners = static_cast<WidgetEvents>(EVENT_TEXT_CLICK | EVENT_TEXT_HOVER);

// The matches of the text-event pattern, left to right: an opening tag, the
// shortest content up to the next closing tag, and no line break in it. A
// line break fails every opening tag before it too, so the search goes on
// after it and the scan stays linear.
class TextEventScanner
{
public:
    // Offsets count from the start of the scanned text, and content is a view into it, so a match
    // must not outlive that text.
    struct Match
    {
        size_t open;
        std::string_view content;
        size_t end; // just past the closing tag

        // A content that starts with byte 1 is shown without it and without underline.
        UIWidget::TextEvent event(size_t start) const
        {
            // start is the place of the shown text in the visible text, and end lies one past its
            // last byte. For a content of byte 1 followed by "shop" and a start of 10, the event
            // reads "shop", spans 10 to 14 and has no underline.
            UIWidget::TextEvent e;
            std::string_view shown = content;
            if (!shown.empty() && shown.front() == '\x01') {
                shown.remove_prefix(1);
                e.noUnderline = true;
            }
            e.text = shown;
            e.start = start;
            e.end = start + shown.size();
            return e;
        }
    };

    // The text is viewed, not copied; the caller's string has to stay alive and unchanged during
    // the scan.
    explicit TextEventScanner(std::string_view text) : m_text(text) {}

    std::optional<Match> next()
    {
        while (true) {
            const size_t open = m_text.find(TextEventOpen, m_from);
            if (open == std::string_view::npos)
                return std::nullopt;
            const size_t contentAt = open + TextEventOpen.size();
            // The closing tag found last is used again as long as it still lies after the
            // content's start. Many opening tags before one distant closing tag would otherwise
            // each search the same stretch.
            if (!m_closeKnown || m_close < contentAt) {
                m_close = m_text.find(TextEventClose, contentAt);
                m_closeKnown = true;
            }
            if (m_close == std::string_view::npos)
                return std::nullopt;
            const std::string_view content = m_text.substr(contentAt, m_close - contentAt);
            if (const size_t lineBreak = content.find_first_of("\r\n"); lineBreak != std::string_view::npos) {
                m_from = contentAt + lineBreak + 1;
                continue;
            }
            // The next search starts behind the closing tag, so matches never overlap.
            m_from = m_close + TextEventClose.size();
            return Match{open, content, m_from};
        }
    }

private:
    std::string_view m_text;
    size_t m_from = 0;
    // Means something only once m_closeKnown is set; before that, 0 would look like a closing tag
    // at the start.
    size_t m_close = 0;
    bool m_closeKnown = false;
};

// "<width> <colour>": the width even without a colour after it, the colour
// only when one reads there. The word after the blanks is the colour, so a
// '#' form is read as well as a name.
void readStroke(const std::string& value, int& width, Color& color)
{
    // If the value does not start with a number, width and colour keep what the caller put in
    // them.
    std::istringstream in(value);
    int w = 0;
    if (!(in >> w))
        return;
    width = w;
    // After a lone "2" the stream has reached its end and tellg would report -1, so the value's
    // length stands in for the position.
    const std::streamoff at = in.eof() ? static_cast<std::streamoff>(value.size()) : static_cast<std::streamoff>(in.tellg());
    size_t pos = static_cast<size_t>(at);
    while (pos < value.size() && stdext::isWhiteSpace(value[pos]))
        ++pos;
    (void)stdext::tryReadColor(value, pos, color);
}

bool allDigits(std::string_view text, bool hex)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        // The character tests take an unsigned char value; a negative char from a non-ASCII byte
        // would be undefined behaviour.
        const auto u = static_cast<unsigned char>(c);
        if (!(hex ? std::isxdigit(u) : std::isdigit(u)))
            return false;
    }
    return true;
}

// v / scale, computed as the drawing has always done it.
int unscale(int v, float scale) { return static_cast<int>(static_cast<float>(v) - static_cast<float>(v) * (1.0f - 1.0f / scale)); }

// Draws squares of two by two pixels, each made of two triangles, at every fourth pixel along the
// bottom edge. A rectangle from 10 to 18 gets them at 10, 14 and 18.
void addDottedUnderline(const Rect& rect, CoordsBuffer& buffer)
{
    const int bottom = rect.bottom();
    for (int x = rect.left(); x <= rect.right(); x += 4) {
        buffer.addTriangle(Point(x, bottom - 1), Point(x + 2, bottom - 1), Point(x, bottom + 1));
        buffer.addTriangle(Point(x, bottom + 1), Point(x + 2, bottom - 1), Point(x + 2, bottom + 1));
    }
}

} // namespace

void UIWidget::initTextState()
{
    m_font = g_fonts.getDefaultWidgetFont();
    m_textOverflowLength = 0;
    // Each block is reset only if it exists, so a widget that has not needed one does not get it
    // here.
    if (m_textState) {
        m_textState->ttfFontSize = 0;
        m_textState->align = Fw::AlignCenter;
        m_textState->overflowCharacter = "...";
    }
    if (m_rare) {
        m_rare->ttfFontName.clear();
        m_rare->ttfFontBaseName.clear();
        m_rare->defaultSegmentColor = m_color;
    }
}

// --- style keys and fonts ---------------------------------------------------

void UIWidget::parseTextStyle(const KSMLNodePtr& styleNode)
{
    // The TrueType keys are collected in a pass of their own, because file, size and stroke
    // together select one font and may come in any order. Missing ones take these defaults. In the
    // second pass the text then meets the font already chosen.
    std::string ttfName;
    int ttfSize = 12;
    int strokeWidth = 0;
    Color strokeColor = Color::black;
    for (const KSMLNodePtr& node : styleNode->liveChildren()) {
        const std::string& tag = node->tag();
        if (tag == "ttf-font-size")
            ttfSize = node->value<int>();
        else if (tag == "ttf-font")
            ttfName = node->value<std::string>();
        else if (tag == "ttf-stroke" || tag == "stroke")
            readStroke(node->value<std::string>(), strokeWidth, strokeColor);
        else if (tag == "ttf-stroke-width")
            strokeWidth = node->value<int>();
        else if (tag == "ttf-stroke-color")
            strokeColor = node->value<Color>();
    }
    // Without a font file the size and stroke values collected above are not used.
    if (!ttfName.empty()) {
        g_logger.debug("ParseTextStyle: setting TTF font '{}' size {} stroke {} rgba({},{},{},{})", ttfName, ttfSize, strokeWidth, Color::byteOf(strokeColor.rF()),
                       Color::byteOf(strokeColor.gF()), Color::byteOf(strokeColor.bF()), Color::byteOf(strokeColor.aF()));
        setTTFFont(ttfName, ttfSize, strokeWidth, strokeColor);
    }

    for (const KSMLNodePtr& node : styleNode->liveChildren()) {
        const std::string& tag = node->tag();
        if (tag == "text") {
            setText(node->value<std::string>());
        } else if (tag == "text-align") {
            setTextAlign(Fw::alignmentFromName(node->value<std::string>()));
        } else if (tag == "text-offset") {
            setTextOffset(node->value<Point>());
        } else if (tag == "text-wrap") {
            setTextWrap(node->value<bool>());
        } else if (tag == "text-auto-resize") {
            setTextAutoResize(node->value<bool>());
        } else if (tag == "text-horizontal-auto-resize") {
            setTextHorizontalAutoResize(node->value<bool>());
        } else if (tag == "text-vertical-auto-resize") {
            setTextVerticalAutoResize(node->value<bool>());
        } else if (tag == "text-only-upper-case") {
            setTextOnlyUpperCase(node->value<bool>());
        } else if (tag == "font") {
            // A TrueType font in the same style wins, wherever the two keys stand.
            if (ttfName.empty())
                setFont(node->value<std::string>());
        } else if (tag == "font-scale") {
            const float scale = node->value<float>();
            if (!std::isfinite(scale) || scale <= 0.0f)
                g_logger.warning("{}: font-scale '{}' is not a number above 0; the scale stays {}", node->source(), node->rawValue(), textState().fontScale);
            else
                setFontScale(scale);
        } else if (tag == "font-size") {
            // The size is read in tenths of the scale: 10 gives a scale of 1 and 12 gives 1.2.
            // Values not above 0 change nothing.
            const int64_t size = stdext::parseIntRounded(node->value<std::string>());
            if (size > 0)
                setFontScale(static_cast<float>(size) / 10.0f);
        } else if (tag == "word-break") {
            const std::string word = node->value<std::string>();
            // Unknown words fall back to 0. These wrapping keys write the record without laying
            // the text out, so they show at the next updateText.
            m_textState.edit().style.wordBreak = word == "break-all" ? 1 : word == "keep-all" ? 2 : 0;
        } else if (tag == "overflow-wrap") {
            const std::string word = node->value<std::string>();
            m_textState.edit().style.overflowWrap = word == "anywhere" ? 2 : word == "break-word" ? 1 : 0;
        } else if (tag == "hyphens") {
            const std::string word = node->value<std::string>();
            // Here the fallback is 1, not 0: just "none" switches to 0 and just "auto" to 2.
            m_textState.edit().style.hyphens = word == "none" ? 0 : word == "auto" ? 2 : 1;
        } else if (tag == "text-lang") {
            editRare().textLang = node->value<std::string>();
        } else if (tag == "text-overflow-length") {
            setTextOverflowLength(node->value<uint16_t>());
        } else if (tag == "text-overflow-character") {
            setTextOverflowCharacter(node->value<std::string>());
        }
    }
}

std::string UIWidget::getFont() const { return m_font ? m_font->getName() : std::string(); }

void UIWidget::setFont(std::string_view fontName) { applyFont(g_fonts.getFont(std::string(fontName)), fontName); }

void UIWidget::setFontObject(const BitmapFontPtr& font) { applyFont(font, font ? font->getName() : std::string()); }

void UIWidget::applyFont(const BitmapFontPtr& font, std::string_view name)
{
    TextState& ts = m_textState.edit();
    m_font = font;
    // Forgetting the TrueType name and size keeps setStroke from reloading the former font; it
    // reads the new font's own name instead.
    if (m_rare) {
        m_rare->ttfFontName.clear();
        m_rare->ttfFontBaseName.clear();
    }
    ts.ttfFontSize = 0;
    fontChanged(name);
}

// The text is measured anew with the new font, and a page lays it out again.
void UIWidget::fontChanged(std::string_view name)
{
    // The natural size is taken from the unwrapped m_text, apart from the layout that updateText
    // makes for the current width.
    if (m_htmlNode)
        updateNaturalTextSize();
    updateText();
    onFontChange(name);
    scheduleHtmlUpdate(PropHtmlSizePending);
    refreshHtmlAncestors(true);
}

void UIWidget::setTTFFont(std::string_view fontFile, int size, int strokeWidth, const Color& strokeColor)
{
    TextState& ts = m_textState.edit();
    const std::string name(fontFile);
    // The loader registers the font under the same key.
    const std::string key = TTFLoader::fontName(name, size, strokeWidth, strokeColor);
    // A failed load has logged its line; the widget keeps its font.
    if (!g_fonts.fontExists(key) && g_fonts.loadTTFFont(name, size, strokeWidth, strokeColor).empty())
        return;
    // The key without its size part is the base name.
    std::string baseName = name;
    // The directory goes first, then the last extension: "fonts/arial.ttf" becomes "arial", and
    // "a.b.ttf" becomes "a.b". Both kinds of slash count.
    if (const size_t slash = baseName.find_last_of("/\\"); slash != std::string::npos)
        baseName.erase(0, slash + 1);
    if (const size_t dot = baseName.rfind('.'); dot != std::string::npos)
        baseName.erase(dot);

    // Stroke, name and size are written once the font is available, so after a failed load they
    // still describe the font in use.
    ts.strokeWidth = strokeWidth;
    ts.strokeColor = strokeColor;
    RareState& rare = editRare();
    rare.ttfFontName = name;
    rare.ttfFontBaseName = std::move(baseName);
    ts.ttfFontSize = size;
    m_font = g_fonts.getFont(key);
    fontChanged(name);
}

// The stroke is part of a TrueType font's key, so changing it means switching to another font.
// File and size come from the remembered values or, failing that, from the font's name; with any
// other font the stroke is merely stored.
void UIWidget::setStroke(int width, const Color& color)
{
    TextState& ts = m_textState.edit();
    noteDrawChange();
    if (!m_font) {
        ts.strokeWidth = width;
        ts.strokeColor = color;
        return;
    }
    if (!getTTFFontName().empty() && ts.ttfFontSize > 0) {
        const std::string name = getTTFFontName();
        setTTFFont(name, ts.ttfFontSize, width, color);
        return;
    }
    // A font chosen by name may be a TrueType key: "<base>_<size>" with an
    // optional "_s<width>_<rrggbbaa>", read from the end so that a base
    // name may hold "_s" itself.
    std::string_view key = m_font->getName();
    // For "arial_14_s2_ff0000ff" the last part is eight hex digits and "_s2" stands before it, so
    // the key shrinks to "arial_14". If either part does not fit, the name stays whole.
    if (const size_t colorAt = key.rfind('_'); colorAt != std::string_view::npos && allDigits(key.substr(colorAt + 1), true) && key.size() - colorAt - 1 == 8) {
        const std::string_view head = key.substr(0, colorAt);
        const size_t strokeAt = head.rfind("_s");
        if (strokeAt != std::string_view::npos && allDigits(head.substr(strokeAt + 2), false))
            key = head.substr(0, strokeAt);
    }
    const size_t sizeAt = key.rfind('_');
    // "arial_14" gives the base "arial" and size 14. The limit of six digits keeps std::stoi
    // within the range of int.
    if (sizeAt != std::string_view::npos && sizeAt + 1 < key.size() && allDigits(key.substr(sizeAt + 1), false) && key.size() - sizeAt - 1 <= 6) {
        const int size = std::stoi(std::string(key.substr(sizeAt + 1)));
        setTTFFont(std::string(key.substr(0, sizeAt)), size, width, color);
        return;
    }
    ts.strokeWidth = width;
    ts.strokeColor = color;
}

void UIWidget::setFontScale(float scale)
{
    if (!std::isfinite(scale) || scale <= 0.0f) {
        g_logger.warning("widget '{}': font scale {} is not a number above 0; the scale stays {}", m_id, scale, textState().fontScale);
        return;
    }
    TextState& ts = m_textState.edit();
    ts.fontScale = scale;
    ts.cachedRect = Rect();
    updateText();
}

void UIWidget::resetFontScale()
{
    // Unlike setFontScale, this does not measure the text again: the coordinates are rebuilt at
    // the next drawing and the widget's size is left alone.
    if (textState().fontScale == 1.0f)
        return;
    TextState& ts = m_textState.edit();
    ts.fontScale = 1.0f;
    ts.cachedRect = Rect();
}

// For an HTML text node the options live in the parent's record, so all text nodes of one parent
// share them. The reference is writable, and asking for it may create the record.
TextWrapOptions& UIWidget::getInheritedTextStyle()
{
    if (m_htmlNode && m_htmlNode->type == HtmlNodeType::Text && m_parent)
        return m_parent->m_textState.edit().style;
    return m_textState.edit().style;
}

void UIWidget::setTextFlags(uint64_t flags, bool on)
{
    const uint64_t before = m_propertyFlags;
    setProp(flags, on);
    // Layout is repeated only if some flag really changed.
    if (before != m_propertyFlags)
        updateText();
}

void UIWidget::setTextOnlyUpperCase(bool on)
{
    setProp(PropTextOnlyUpperCase, on);
    // setText sees the text as new when upper-casing changes it. Switching the flag off does not
    // bring lower case back, since m_text already holds the converted letters.
    const std::string text = m_text;
    setText(text);
}

void UIWidget::setTextAlign(Fw::AlignmentFlag align)
{
    if (align == textState().align)
        return;
    m_textState.edit().align = align;
    updateText();
}

void UIWidget::setTextOffset(const Point& offset)
{
    if (offset == textState().offset)
        return;
    m_textState.edit().offset = offset;
    updateText();
}

void UIWidget::setTextOverflowLength(uint16_t length)
{
    // The limit counts bytes and includes the overflow text; 0 means no limit.
    m_textOverflowLength = length;
    updateText();
}

void UIWidget::setTextOverflowCharacter(std::string text)
{
    TextState& ts = m_textState.edit();
    ts.overflowCharacter = std::move(text);
    updateText();
}

// --- text content -------------------------------------------------------

void UIWidget::clearTextEvents()
{
    // Without the rare state there are no events to clear. The underline buffer is emptied but
    // kept for later use.
    if (!m_rare)
        return;
    m_rare->textEvents.clear();
    m_rare->textEventAreas.clear();
    if (m_rare->textEventUnderline)
        m_rare->textEventUnderline->clear();
}

void UIWidget::clearColorSegments()
{
    if (!m_rare)
        return;
    // The original segments, their wrapped positions and the coordinates built from them go
    // together, as drawText decides by the last two whether to draw in several colours.
    m_rare->colorSegments.clear();
    m_rare->wrappedColorSegments.clear();
    m_rare->colorCoords.clear();
}

void UIWidget::setText(std::string_view text, bool dontFireLuaCall)
{
    // The copy comes before m_text is moved away, so a view into the widget's own text may be
    // passed. Upper-casing it first lets the comparison run against the stored form.
    std::string copy(text);
    if (hasProp(PropTextOnlyUpperCase))
        stdext::toupper(copy);
    // The same words still count as a change when colour segments exist, because plain text has to
    // remove them.
    if (copy == m_text && getColorSegments().empty())
        return;
    clearColorSegments();
    clearTextEvents();
    // Text made from HTML is laid out by a later pass that may keep its size.
    noteDrawChange();

    const std::string oldText = std::move(m_text);
    m_text = std::move(copy);
    // applyWhiteSpace edits m_text in place, so onTextChange below receives the collapsed text.
    if (m_htmlNode && !isTextEdit()) {
        // The HTML size pass lays the text out.
        applyWhiteSpace();
        scheduleHtmlUpdate(PropHtmlSizePending);
        refreshHtmlAncestors(true);
    } else {
        updateText();
    }
    // The handler runs last, when m_text holds its final form.
    if (!dontFireLuaCall)
        onTextChange(m_text, oldText);
}

void UIWidget::setColoredText(std::string_view text, bool dontFireLuaCall)
{
    noteDrawChange();
    clearColorSegments();
    if (m_textState && m_textState->coords)
        m_textState->coords->clear();
    clearTextEvents();

    RareState& rare = editRare();
    // Remembers which colour stood for "no colour given", so that recolorTextSegments can later
    // find those pieces.
    rare.defaultSegmentColor = m_color;
    rare.colorSegments.reserve(text.size() / 20 + 5);
    std::string out;
    out.reserve(text.size());
    // A segment starts at the current length of the output. processTextEvents has removed the
    // markup by then, so segment and event positions both count visible bytes.
    const auto addPiece = [&](std::string_view piece, const Color& color) {
        const size_t offset = out.size();
        rare.colorSegments.emplace_back(static_cast<int>(offset), color);
        out += processTextEvents(piece, offset);
    };

    // Runs of "{text, colour}": the last comma inside the braces separates,
    // and both parts need at least one byte.
    std::string_view rest = text;
    size_t from = 0;
    while (true) {
        const size_t open = rest.find('{', from);
        if (open == std::string_view::npos)
            break;
        const size_t close = rest.find('}', open + 1);
        if (close == std::string_view::npos)
            break;
        // The last comma with a byte on either side inside the braces.
        const size_t comma = close >= open + 4 ? rest.rfind(',', close - 2) : std::string_view::npos;
        // In "{ab, red}" the comma is at 3, which gives the label "ab" and the colour "red".
        // "{,red}" has no label, so it is no run and stays as ordinary text.
        if (comma == std::string_view::npos || comma <= open + 1) {
            // No brace before this one's closing brace can match either.
            from = close + 1;
            continue;
        }
        const std::string_view label = rest.substr(open + 1, comma - open - 1);
        std::string_view colorText = rest.substr(comma + 1, close - comma - 1);
        // Leading blanks are dropped, but at least one byte is left to read.
        while (colorText.size() > 1 && colorText.front() == ' ')
            colorText.remove_prefix(1);
        if (open > 0)
            addPiece(rest.substr(0, open), m_color);
        // White is what a run gets if its colour cannot be read.
        Color color = Color::white;
        try {
            color = Color::fromString(colorText);
        } catch (const std::exception&) {
            // An unreadable colour counts as an unknown one.
        }
        addPiece(label, color);
        // The run is cut off the front, so the next search begins at 0 again.
        rest.remove_prefix(close + 1);
        from = 0;
    }
    if (!rest.empty())
        addPiece(rest, m_color);

    // Runs after the segment positions were taken, so it must not change the number of bytes.
    if (hasProp(PropTextOnlyUpperCase))
        stdext::toupper(out);
    const std::string oldText = std::move(m_text);
    m_text = std::move(out);
    updateText();
    if (!dontFireLuaCall)
        onTextChange(m_text, oldText);
}

void UIWidget::recolorTextSegments(const Color& color)
{
    // Has to be called while m_color still holds the old colour; afterwards the comparison would
    // end it at once.
    if (getColorSegments().empty() || color == m_color)
        return;
    RareState& rare = *m_rare;
    for (TextColorSegments* segments : {&rare.colorSegments, &rare.wrappedColorSegments}) {
        for (auto& [position, segmentColor] : *segments) {
            // Pieces are told apart by colour alone, so one explicitly given the default colour
            // changes too.
            if (segmentColor == rare.defaultSegmentColor)
                segmentColor = color;
        }
    }
    noteDrawChange();
    rare.defaultSegmentColor = color;
    // Coordinates are grouped by colour and must be built again. The text's layout does not depend
    // on colour, so no updateText is needed.
    rare.colorCoords.clear();
    if (m_textState) {
        if (m_textState->coords)
            m_textState->coords->clear();
        m_textState->cachedRect = Rect();
    }
}

void UIWidget::updateText()
{
    TextState& ts = m_textState.edit();
    // Markup is taken out only while someone listens for text events; until then it stays in
    // m_text and is drawn as it stands. Extraction rewrites m_text, so it has to precede the
    // cutting.
    if (hasEventListener(TextListeners) && getTextEvents().empty())
        extractTextEvents();

    std::string source;
    // With a limit of 10 and "..." as overflow text, a text of 26 bytes keeps 7 bytes plus the
    // dots, 10 in all. With a limit of 2 just the dots remain.
    if (m_textOverflowLength > 0 && m_textOverflowLength < m_text.size()) {
        // An overflow text longer than the limit keeps nothing of the text,
        // and a cut never splits a character.
        size_t keep = static_cast<size_t>(std::max<int64_t>(0, static_cast<int64_t>(m_textOverflowLength) - static_cast<int64_t>(ts.overflowCharacter.size())));
        // Bytes of the form 10xxxxxx continue a UTF-8 character. If a two-byte character starts at
        // 6, a cut at 7 moves back to 6. The index is in range because keep is at most the limit,
        // which is below the text's length.
        while (keep > 0 && (static_cast<uint8_t>(m_text[keep]) & 0xC0) == 0x80)
            --keep;
        source = m_text.substr(0, keep) + ts.overflowCharacter;
    } else {
        source = m_text;
    }

    TextColorSegments* wrappedSegments = nullptr;
    if (m_rare) {
        // Wrapping works on a fresh copy of the segments, so that position changes from one layout
        // do not add up in the next.
        m_rare->wrappedColorSegments = m_rare->colorSegments;
        wrappedSegments = &m_rare->wrappedColorSegments;
    }
    if (hasProp(PropTextWrap) && m_font && m_rect.isValid())
        ts.drawText = m_font->wrapText(source, m_rect.width() - ts.offset.x, getInheritedTextStyle(), wrappedSegments);
    else
        ts.drawText = std::move(source);

    if (m_font) {
        m_font->calculateGlyphsPositions(ts.drawText, ts.align, ts.glyphPositions, &ts.size);

        // Nothing was measured without a font, so nothing is resized.
        const bool horizontal = hasProp(PropTextHorizontalAutoResize);
        const bool vertical = hasProp(PropTextVerticalAutoResize);
        if (!m_rect.isValid() || horizontal || vertical) {
            // A scale below 1 does not shrink the widget, while a larger one enlarges it.
            const float scale = std::max(ts.fontScale, 1.0f);
            int width = m_rect.width();
            int height = m_rect.height();
            // While wrapping, the width is what the text is fitted to, so it does not follow the
            // text unless the widget has none yet. With 2 pixels of padding per side, no offset
            // and a scale of 1.5, a measured width of 80 gives 126.
            if (m_rect.right() < m_rect.left() || (horizontal && !hasProp(PropTextWrap)))
                width = static_cast<int>(static_cast<float>(m_paddingLeft + m_paddingRight + ts.offset.x + ts.size.width()) * scale);
            if (m_rect.bottom() < m_rect.top() || vertical)
                height = static_cast<int>(static_cast<float>(m_paddingTop + m_paddingBottom + ts.offset.y + ts.size.height()) * scale);
            setRect(Rect(m_rect.topLeft(), Size(width, height)));
        }
    }

    // An empty cached rectangle makes the next drawText build the coordinates anew.
    ts.cachedRect = Rect();
    // Laid out anew for the recording in progress, which draws it at once.
    if (s_textLaidOutForDrawing != this)
        requestRepaint();
}

// Uses the size measured by the last updateText and sets both axes whatever the auto-resize flags
// say.
void UIWidget::resizeToText()
{
    const TextState& ts = textState();
    const float scale = std::max(ts.fontScale, 1.0f);
    const int width = static_cast<int>(static_cast<float>(m_paddingLeft + m_paddingRight + ts.size.width() + ts.offset.x) * scale);
    const int height = static_cast<int>(static_cast<float>(m_paddingTop + m_paddingBottom + ts.size.height() + ts.offset.y) * scale);
    setRect(Rect(m_rect.topLeft(), Size(width, height)));
}

void UIWidget::wrapText()
{
    if (!m_font)
        return;
    const int width = m_rect.width() - m_paddingLeft - m_paddingRight - textState().offset.x;
    // Writes the line breaks into m_text itself, unlike the wrapping in updateText, which changes
    // just the drawn text. They remain when the widget later gets wider.
    setText(m_font->wrapText(m_text, width, getInheritedTextStyle()));
}

void UIWidget::drawText(const Rect& screenCoords)
{
    if (!m_textState || m_textState->drawText.empty() || m_color.aF() == 0.0f || !m_font)
        return;
    TextState& ts = *m_textState;

    // A changed atlas region makes the built coordinates stale. updateText empties the cached
    // rectangle, so they are rebuilt further down in this same call.
    if (const AtlasRegion* region = m_font->getAtlasRegion(); region != ts.cachedAtlasRegion) {
        ts.cachedAtlasRegion = region;
        // While this is set, updateText does not request a repaint.
        s_textLaidOutForDrawing = this;
        updateText();
        s_textLaidOutForDrawing = nullptr;
    }

    // Made on the first drawing: many widgets never show a text.
    if (!ts.coords)
        ts.coords = std::make_shared<CoordsBuffer>();
    if (screenCoords != ts.cachedRect) {
        ts.cachedRect = screenCoords;
        Rect drawRect = screenCoords;
        Point offset = ts.offset;
        // The pool multiplies by the scale when drawing, so rectangle and offset are divided by it
        // beforehand: with a scale of 2, a left edge of 100 becomes 50.
        if (ts.fontScale != 1.0f) {
            drawRect.setCoords(unscale(drawRect.left(), ts.fontScale), unscale(drawRect.top(), ts.fontScale), unscale(drawRect.right(), ts.fontScale),
                               unscale(drawRect.bottom(), ts.fontScale));
            offset = Point(unscale(offset.x, ts.fontScale), unscale(offset.y, ts.fontScale));
        }
        drawRect.translate(offset);

        // Hit areas and underline are renewed along with the coordinates, since both depend on
        // where the widget is.
        if (hasEventListener(TextListeners) && m_rect.isValid())
            updateTextGlyphPositions();

        // Without segments everything goes into one buffer; with them there is one set of
        // coordinates per colour, kept in the rare state.
        if (getWrappedColorSegments().empty()) {
            m_font->fillTextCoords(*ts.coords, ts.drawText, ts.size, ts.align, drawRect, ts.glyphPositions);
        } else {
            m_rare->colorCoords.clear();
            const TextColorSegments segments = m_rare->wrappedColorSegments;
            m_font->fillTextColorCoords(m_rare->colorCoords, ts.drawText, segments, ts.size, ts.align, drawRect, ts.glyphPositions);
        }
        ++ts.coordsBuilds;
    }

    // Without a pool the coordinates above are still built and cached, but nothing is recorded.
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool)
        return;
    // Scale and order hold for all that is recorded until they change, so both are put back below;
    // later entries would otherwise be scaled and ordered like this text.
    pool->setScaleFactor(ts.fontScale);
    pool->setDrawOrder(static_cast<DrawOrder>(m_textDrawOrder));
    if (getWrappedColorSegments().empty() || getColorCoords().empty()) {
        // The colour goes along at recording time, so changing the colour of plain text needs no
        // new coordinates.
        g_drawPool.addTexturedCoordsBuffer(m_font->getTexture(), ts.coords, m_color);
    } else {
        for (const auto& [color, coords] : m_rare->colorCoords)
            g_drawPool.addTexturedCoordsBuffer(m_font->getTexture(), coords, color);
    }
    pool->setDrawOrder(DrawOrder::FIRST);
    pool->setScaleFactor(1.0f);

    if (const auto& underline = getTextEventUnderline(); underline && underline->getVertexCount() > 0)
        g_drawPool.addTexturedCoordsBuffer(nullptr, underline, m_color);
}

// --- white space of texts made from HTML --------------------------------

void UIWidget::stripLeadingLineBreak(std::string& text)
{
    // One line break goes at most; a second one is part of the text and stays.
    if (text.starts_with("\r\n"))
        text.erase(0, 2);
    else if (text.starts_with('\n'))
        text.erase(0, 1);
}

// Turns each run of blanks into one space and trims both ends, so "  a \t b\n" becomes "a b". With
// keepNewlines a line break is not a blank: it ends a run, stays in place and is not trimmed.
void UIWidget::collapseWhiteSpace(std::string& text, bool keepNewlines)
{
    const auto isBlank = [keepNewlines](char c) {
        return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || (!keepNewlines && c == '\n');
    };
    std::string out;
    out.reserve(text.size());
    bool inRun = false;
    for (const char c : text) {
        if (isBlank(c)) {
            if (!inRun)
                out += ' ';
            inRun = true;
            continue;
        }
        inRun = false;
        out += c;
    }
    const auto trimmed = [&](char c) { return isBlank(c) || (!keepNewlines && c == '\n'); };
    size_t first = 0;
    while (first < out.size() && trimmed(out[first]))
        ++first;
    size_t last = out.size();
    while (last > first && trimmed(out[last - 1]))
        --last;
    text = out.substr(first, last - first);
}

void UIWidget::applyWhiteSpace()
{
    if (!m_htmlNode)
        return;
    // Any word the table does not know reads as "normal".
    const std::string word = m_htmlNode->getStyle("white-space");
    // The wrapping words are read on the node whose widget owns the record:
    // a text node wraps by its parent's.
    TextWrapOptions& style = getInheritedTextStyle();
    const HtmlNode* owner = m_htmlNode.get();
    if (m_htmlNode->type == HtmlNodeType::Text && m_parent && m_parent->m_htmlNode)
        owner = m_parent->m_htmlNode.get();
    // Without a declared word the code returns to 0, so a value left from an earlier style does
    // not go on steering the wrapping.
    if (owner->getStyle("overflow-wrap").empty())
        style.overflowWrap = 0;
    if (owner->getStyle("word-break").empty())
        style.wordBreak = 0;
    // Both flags are cleared before the cases, which then switch on just what they need. setProp
    // does not start a layout, unlike setTextFlags.
    setProp(PropTextHorizontalAutoResize | PropTextVerticalAutoResize, false);

    // Without wrapping the widget has to follow the text's size, so both auto-resize flags go on.
    // "pre" does the same but keeps its blanks.
    if (word == "nowrap") {
        setProp(PropTextWrap, false);
        setProp(PropTextHorizontalAutoResize | PropTextVerticalAutoResize, true);
        collapseWhiteSpace(m_text, false);
    } else if (word == "pre") {
        stripLeadingLineBreak(m_text);
        setProp(PropTextWrap, false);
        setProp(PropTextHorizontalAutoResize | PropTextVerticalAutoResize, true);
    } else if (word == "pre-wrap") {
        stripLeadingLineBreak(m_text);
        setProp(PropTextWrap, true);
    } else if (word == "pre-line") {
        stripLeadingLineBreak(m_text);
        setProp(PropTextWrap, true);
        collapseWhiteSpace(m_text, true);
    } else {
        setProp(PropTextWrap, true);
        collapseWhiteSpace(m_text, false);
    }
    // Measured last, because the cases above may have changed m_text.
    updateNaturalTextSize();
}

void UIWidget::updateNaturalTextSize()
{
    if (!m_font)
        return;
    // The positions are needed for the call alone; what is kept is the size of the text without
    // wrapping, padding or scale.
    std::vector<Point> positions;
    m_font->calculateGlyphsPositions(m_text, Fw::AlignTopLeft, positions, &m_naturalTextSize);
}

// --- text events ------------------------------------------------------------

void UIWidget::setEventListener(WidgetEvents event)
{
    if (hasEventListener(event))
        return;
    m_events |= event;
    // If events are already known, a second listener has nothing to find, as the markup has left
    // m_text.
    if ((event & TextListeners) && getTextEvents().empty()) {
        // Markup in a text set before the first listener is found now; a
        // text edit places its glyphs in its own update.
        updateText();
        if (m_rect.isValid() && !isTextEdit())
            updateTextGlyphPositions();
    }
}

void UIWidget::removeEventListener(WidgetEvents event)
{
    if (!hasEventListener(event))
        return;
    m_events &= static_cast<uint8_t>(~event);
    // The areas serve both listeners: they go only with the last one.
    if ((event & TextListeners) && !hasEventListener(TextListeners) && m_rare) {
        // The events themselves stay: their markup is gone from m_text, so they could not be found
        // again.
        m_rare->textEventAreas.clear();
        if (m_rare->textEventUnderline)
            m_rare->textEventUnderline->clear();
    }
}

std::string UIWidget::getTextByPos(const Point& pos) const
{
    // An event running over several lines has one area per line, each with the same text. The
    // first area holding the point decides, and the result is empty when there is none.
    for (const TextEventArea& area : getTextEventAreas()) {
        if (area.rect.contains(pos))
            return area.text;
    }
    return {};
}

void UIWidget::extractTextEvents()
{
    // The old text moves into a local string that outlives the scanner and its views, while m_text
    // is rebuilt without the tags.
    const std::string rest = std::move(m_text);
    m_text.clear();
    m_text.reserve(rest.size());
    if (m_rare)
        m_rare->textEvents.clear();
    TextEventScanner scanner(rest);
    size_t copied = 0;
    while (const auto match = scanner.next()) {
        m_text.append(rest, copied, match->open - copied);
        // The length of m_text at this moment is the event's visible start. "go
        // [text-event]shop[/text-event] now" becomes "go shop now" with an event from 3 to 7.
        TextEvent event = match->event(m_text.size());
        m_text.append(event.text);
        editRare().textEvents.push_back(std::move(event));
        copied = match->end;
    }
    m_text.append(rest, copied);
}

namespace {

using ByteRange = std::pair<size_t, size_t>;

// What the visible form of a piece leaves out, in order: scanning from the
// start, each opening tag is paired with the first closing tag after it not
// yet taken, both tags and a leading byte 1 of what lies between go, and the
// scan resumes inside that content, so nested tags pair as they come. An
// opening tag with no closing tag after it stops the scan; the rest stays.
// The visible form is the piece without these bytes, so an event's place in
// it is its content's place in the piece less what went before it.
std::vector<ByteRange> hiddenTextEventBytes(std::string_view piece)
{
    // Collected from left to right and therefore sorted, as the binary searches below require.
    std::vector<size_t> closes;
    for (size_t at = piece.find(TextEventClose); at != std::string_view::npos; at = piece.find(TextEventClose, at + TextEventClose.size()))
        closes.push_back(at);
    // The first closing tag not yet taken at or after an index: a taken one
    // points past itself, and a lookup shortens the paths it walks.
    std::vector<size_t> untaken(closes.size() + 1);
    // An entry pointing to itself is not yet taken. The one extra entry at the end stands for
    // "none left" and is never taken.
    for (size_t i = 0; i < untaken.size(); ++i)
        untaken[i] = i;
    const auto firstUntaken = [&untaken](size_t i) {
        while (untaken[i] != i) {
            untaken[i] = untaken[untaken[i]];
            i = untaken[i];
        }
        return i;
    };

    std::vector<ByteRange> hidden;
    size_t from = 0;
    while (true) {
        const size_t open = piece.find(TextEventOpen, from);
        if (open == std::string_view::npos)
            break;
        const size_t contentAt = open + TextEventOpen.size();
        // For nested tags around "a", "b" and "c", the inner opening tag finds the first closing
        // tag taken and gets the second, so all four tags vanish and "abc" remains.
        const size_t index = firstUntaken(static_cast<size_t>(std::lower_bound(closes.begin(), closes.end(), contentAt) - closes.begin()));
        if (index == closes.size())
            break;
        const size_t close = closes[index];
        untaken[index] = index + 1;
        hidden.emplace_back(open, contentAt);
        hidden.emplace_back(close, close + TextEventClose.size());
        // The content's first byte is the first one still there: closing
        // tags taken by earlier pairs may stand before it.
        from = contentAt;
        // Steps over closing tags that stand directly at the start of the content and belong to
        // earlier pairs.
        while (from < close) {
            const size_t at = static_cast<size_t>(std::lower_bound(closes.begin(), closes.end(), from) - closes.begin());
            if (at == closes.size() || closes[at] != from || untaken[at] == at)
                break;
            from += TextEventClose.size();
        }
        if (from < close && piece[from] == '\x01') {
            hidden.emplace_back(from, from + 1);
            ++from;
        }
    }
    // A pair's closing tag is added before the tags inside the pair, so the ranges come out of
    // order, while both users sweep them from left to right.
    std::sort(hidden.begin(), hidden.end());
    return hidden;
}

std::string withoutRanges(std::string_view piece, const std::vector<ByteRange>& hidden)
{
    // Expects sorted ranges that do not overlap; otherwise begin - copied would wrap around, being
    // unsigned.
    std::string out;
    out.reserve(piece.size());
    size_t copied = 0;
    for (const auto& [begin, end] : hidden) {
        out.append(piece.substr(copied, begin - copied));
        copied = end;
    }
    out.append(piece.substr(copied));
    return out;
}

} // namespace

std::string UIWidget::processTextEvents(std::string_view piece, size_t offset)
{
    // Without an opening tag there is nothing to hide or record, so the piece passes through
    // unchanged, stray closing tags included.
    if (piece.find(TextEventOpen) == std::string_view::npos)
        return std::string(piece);

    const std::vector<ByteRange> hidden = hiddenTextEventBytes(piece);
    // The events are the pattern's matches, each at its content's place in
    // the visible piece.
    TextEventScanner scanner(piece);
    size_t next = 0;
    size_t hiddenBefore = 0;
    while (const auto match = scanner.next()) {
        // Made with a start of 0 just for its text and underline flag; its place is worked out
        // below.
        TextEvent event = match->event(0);
        const size_t contentAt = match->open + TextEventOpen.size() + (event.noUnderline ? 1 : 0);
        // Matches come from left to right, so one sweep over the ranges serves them all, with
        // hiddenBefore growing as it goes.
        for (; next < hidden.size() && hidden[next].second <= contentAt; ++next)
            hiddenBefore += hidden[next].second - hidden[next].first;
        // For "go [text-event]shop[/text-event]" at offset 5 the content starts at byte 15 and 12
        // bytes before it are hidden, so the event runs from 8 to 12.
        event.start = offset + contentAt - hiddenBefore;
        event.end = event.start + event.text.size();
        editRare().textEvents.push_back(std::move(event));
    }
    return withoutRanges(piece, hidden);
}

void UIWidget::updateTextGlyphPositions()
{
    const TextState& ts = textState();
    // One rectangle per byte of the drawn text. Those of control bytes and of glyphs outside the
    // padding rectangle stay empty, so that indexes keep matching byte positions.
    std::vector<Rect> glyphs(ts.drawText.size());
    if (m_font && !ts.drawText.empty()) {
        std::vector<Point> positions;
        Size textSize;
        m_font->calculateGlyphsPositions(ts.drawText, ts.align, positions, &textSize);
        const Rect paddingRect = getPaddingRect();
        // May be negative when the text is larger than the widget; the shift then moves its start
        // out beyond the edge, and the clipping below cuts the glyphs.
        const int freeWidth = paddingRect.width() - textSize.width();
        const int freeHeight = paddingRect.height() - textSize.height();
        Point shift = paddingRect.topLeft();
        if (ts.align & Fw::AlignBottom)
            shift.y += freeHeight;
        else if (ts.align & Fw::AlignVerticalCenter)
            shift.y += freeHeight / 2;
        if (ts.align & Fw::AlignRight)
            shift.x += freeWidth;
        else if (ts.align & Fw::AlignHorizontalCenter)
            shift.x += freeWidth / 2;
        const auto& sizes = m_font->getGlyphsSize();
        for (size_t i = 0; i < ts.drawText.size(); ++i) {
            const auto byte = static_cast<uint8_t>(ts.drawText[i]);
            if (byte < 32)
                continue;
            Rect glyph(positions[i] + shift, sizes[byte]);
            if (glyph.top() > paddingRect.bottom() || glyph.bottom() < paddingRect.top() || glyph.left() > paddingRect.right() || glyph.right() < paddingRect.left())
                continue;
            // Only the part inside the padding rectangle counts, so an area does not reach past
            // it.
            glyphs[i] = glyph.intersection(paddingRect);
        }
    }
    buildTextGlyphs(glyphs);
}

void UIWidget::buildTextGlyphs(const std::vector<Rect>& glyphs)
{
    if (!m_rare)
        return;
    RareState& rare = *m_rare;
    // Emptied before the early return, so a text without glyphs or events leaves no old areas
    // behind.
    rare.textEventAreas.clear();
    if (rare.textEventUnderline)
        rare.textEventUnderline->clear();
    if (glyphs.empty() || rare.textEvents.empty())
        return;
    if (!rare.textEventUnderline)
        rare.textEventUnderline = std::make_shared<CoordsBuffer>();

    // Event positions count bytes of the text, the rectangles bytes of the
    // drawn text; wrapping inserted line breaks and dropped spaces.
    const TextState& ts = textState();
    const size_t n = m_text.size();
    const size_t m = ts.drawText.size();
    std::vector<size_t> map;
    // The map is needed only when wrapping changed the text; otherwise event positions serve
    // directly as indexes into the rectangles.
    if (hasProp(PropTextWrap) && m_rect.isValid() && ts.drawText != m_text) {
        // One entry more than the text has bytes, because an event may end exactly at its end.
        map.resize(n + 1);
        size_t i = 0;
        size_t j = 0;
        while (i < n) {
            // For "ab cd" drawn as "ab", line break, "cd", the break is passed as inserted and
            // then the space as dropped, so "c" at 3 maps to 3. An entry is overwritten while only
            // the drawn side advances; the last value counts.
            map[i] = j;
            // The drawn text is used up, for instance after an overflow cut, so all remaining
            // bytes map to its end.
            if (j >= m) {
                ++i;
            } else if (m_text[i] == ts.drawText[j]) {
                ++i;
                ++j;
            } else if (ts.drawText[j] == '\n' || ts.drawText[j] == '-') {
                ++j;
            } else if (m_text[i] == ' ') {
                ++i;
            } else {
                ++i;
                ++j;
            }
        }
        map[n] = m;
    }

    for (const TextEvent& event : rare.textEvents) {
        size_t first = event.start;
        size_t last = event.end;
        if (!map.empty()) {
            // An event starting beyond the text gets an empty range, and one ending beyond it is
            // cut to the text's end.
            if (event.start <= n && event.start < std::min<uint64_t>(event.end, n)) {
                first = std::min(m, map[event.start]);
                last = std::min(m, map[std::min<uint64_t>(event.end, n)]);
            } else {
                first = last = 0;
            }
        }
        last = std::min(last, glyphs.size());
        // Nothing of the event is drawn, so it gets neither area nor underline.
        if (first >= last)
            continue;

        Rect line;
        bool lineStarted = false;
        // Stores the line collected so far, if it has any extent, and starts over. Each line of an
        // event thus gets its own area and its own underline.
        const auto finishLine = [&] {
            if (line.isValid()) {
                rare.textEventAreas.push_back({line, event.text});
                if (!event.noUnderline)
                    addDottedUnderline(line, *rare.textEventUnderline);
            }
            line = Rect();
            lineStarted = false;
        };
        for (size_t k = first; k < last; ++k) {
            if (k < m && ts.drawText[k] == '\n') {
                finishLine();
                continue;
            }
            const Rect& glyph = glyphs[k];
            if (!lineStarted) {
                line = glyph;
                lineStarted = true;
            } else {
                // The line keeps the first glyph's top and bottom and grows to the right by each
                // further glyph's visible width.
                line.setRight(line.right() + glyph.width());
            }
        }
        // The last line has no line break after it, so it is closed here.
        finishLine();
    }
}
