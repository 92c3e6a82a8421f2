/*
 * Turns the widget's text into clipped glyph quads and answers from them where a click, a vertical
 * move or the cursor falls. updateDisplayedText masks and wraps the text and maps its indexes;
 * updateTextArea then measures, scrolls and clips the result. The mouse handlers and
 * moveCursorVertically regroup the stored quads into lines, find a shown index and map it back to
 * a text position. collectFrame turns the same quads into drawing data, and drawSelf replays it.
 * The GlyphsDirty flag links the halves: the layout sets it, and the next collected frame rebuilds
 * the selection cache and clears it.
 */
#include <cctype>
#include <climits>

#include "framework/core/clock.h"
#include "framework/graphics/coords_buffer.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/texture.h"
#include "framework/lua/lua_callouts.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_records.h"
#include "framework/ui/ui_text_edit.h"

// The text-area half of the text edit: the shown text and its index maps,
// the glyph layout with scrolling and clipping, hit-testing, vertical
// moves, mouse selection and drawing.

struct UITextEdit::LineBox
{
    // A line covers the shown bytes from first up to but not including end: "ab\ncd" gives 0 to 2
    // and 3 to 5.
    int first = 0;
    int end = 0; // index of the line's "\n", or the shown length
    // The extreme start values let std::min and std::max take over the first glyph's edges. For
    // top, INT_MIN would win every std::min, so the first glyph has to assign it directly, which
    // hasGlyphs decides.
    int top = INT_MIN;
    int bottom = INT_MIN;
    int left = INT_MAX;
    int right = INT_MIN;
    // In tables built from quads this is also false for a line whose text is scrolled out of view,
    // not just for an empty one.
    bool hasGlyphs = false;
};

namespace {

// The cast matters where char is signed: bytes from 128 up would be negative there and count as
// control bytes.
bool isPrintable(char c) { return static_cast<uint8_t>(c) > 31; }

// A pair of default rectangles is the mark for a byte with nothing to draw.
bool isQuadValid(const UITextEdit::GlyphQuad& quad) { return quad.first.isValid() && quad.second.isValid(); }

// Word bytes for double-click selection; bytes of 128 and above belong to
// words so multi-byte characters are never split.
enum class ByteClass : uint8_t
{
    Space,
    Word,
    Other
};

// The byte is made unsigned first, because std::isspace and std::isalnum are undefined for
// negative values other than EOF.
ByteClass classOf(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    if (std::isspace(byte))
        return ByteClass::Space;
    if (std::isalnum(byte) || c == '_' || byte >= 128)
        return ByteClass::Word;
    return ByteClass::Other;
}

// Runs the widget's Lua field and reports whether it consumed the event. A field that returns
// nothing counts as not consumed, and the handler goes on with its own work.
template<typename... T>
bool callLayoutConsumingField(UIWidget& widget, std::string_view field, const T&... args)
{
    const int results = widget.luaCallLuaField(field, args...);
    if (results <= 0)
        return false;
    // The last result is the one that decides; it has to be read before the pop, which removes all
    // results to leave the Lua stack balanced.
    const bool consumed = g_lua.toBoolean(-1);
    g_lua.pop(results);
    return consumed;
}

// The size must be at least 1: for 0 the upper bound would be -1, below the lower one, which
// std::clamp does not allow.
int clampIndex(int value, size_t size) { return std::clamp(value, 0, static_cast<int>(size) - 1); }

// The room a much longer text took is given back.
template<typename List>
void giveBackRoom(List& list)
{
    // The slack keeps ordinary edits from reallocating: a list of 100 entries is shrunk only when
    // its capacity is above 4296.
    if (list.capacity() > 2 * list.size() + 4096)
        list.shrink_to_fit();
}

} // namespace

// Rebuilds the shown text, then walks it beside the base text to fill both maps, and last moves
// the colour runs over. The maps and the shown text have to change together, since the layout and
// hit-testing index one with the other.
void UITextEdit::updateDisplayedText()
{
    const std::string& text = getText();
    // One star per byte keeps the masked text as long as the real one, so positions agree without
    // any special case.
    const std::string base = isTextHidden() ? std::string(text.size(), '*') : text;
    const Rect& rect = getRect();
    // Without a size or a font there is no width to wrap to, so the text is shown unwrapped until
    // both exist.
    if (hasProp(PropTextWrap) && rect.width() > 0 && rect.height() > 0 && getFontObject()) {
        // The right edge is inclusive, hence the + 1: left 10, right 109 and paddings of 4 leave
        // 92 pixels.
        const int width = rect.right() - getPaddingRight() - getPaddingLeft() - rect.left() + 1 - textOffset().x;
        m_displayedText = getFontObject()->wrapText(base, width, getInheritedTextStyle());
    } else {
        m_displayedText = base;
    }

    const size_t baseLength = base.size();
    const size_t shownLength = m_displayedText.size();
    // The extra entry stands for the position after the last byte, where the cursor may be.
    m_textToDisplay.assign(baseLength + 1, 0);
    m_displayToText.assign(shownLength + 1, 0);
    giveBackRoom(m_displayedText);
    giveBackRoom(m_textToDisplay);
    giveBackRoom(m_displayToText);
    size_t i = 0;
    size_t j = 0;
    // Index i walks the base text and j the shown one; each round moves at least one of them, so
    // the loop ends. An entry is rewritten until its index moves on, and the last value stays. For
    // "ab cd" shown as "ab\ncd", the text map becomes 0, 1, 3, 3, 4, 5 and the map back 0, 1, 2,
    // 3, 4, 5.
    while (i < baseLength) {
        m_textToDisplay[i] = static_cast<int>(j);
        if (j <= shownLength)
            m_displayToText[j] = static_cast<int>(i);
        // The shown text is used up, so the remaining text bytes map to its end.
        if (j >= shownLength) {
            ++i;
            continue;
        }
        const char shown = m_displayedText[j];
        // Equality is tested first so that a line break or hyphen the user typed is matched as
        // itself and not taken for an inserted one.
        if (shown == base[i]) {
            ++i;
            ++j;
        } else if (shown == '\n' || shown == '-') {
            // The text byte stays the same for the next round: "abcd" shown as "ab-\ncd" gives the
            // text map 0, 1, 4, 5, 6.
            ++j; // inserted by the wrapper
        } else if (base[i] == ' ') {
            ++i; // the space the wrapper replaced
        } else {
            ++i;
            ++j;
        }
    }
    for (; j < shownLength; ++j)
        m_displayToText[j] = static_cast<int>(baseLength);
    // The two ends are tied to each other, so a cursor at the end of the text is shown at the end
    // as well.
    m_textToDisplay[baseLength] = static_cast<int>(shownLength);
    m_displayToText[shownLength] = static_cast<int>(baseLength);

    // The colour runs follow their text into the displayed one; two that
    // land on one place keep the later colour.
    m_displayedColorSegments.clear();
    // The runs keep the order of the widget's own segments; collectFrame walks them once from the
    // front and so relies on ascending starts.
    for (const auto& [start, color] : getColorSegments()) {
        const int textIndex = std::clamp(start, 0, static_cast<int>(text.size()));
        const int shown = std::clamp(m_textToDisplay[static_cast<size_t>(std::min(textIndex, static_cast<int>(baseLength)))], 0, static_cast<int>(shownLength));
        if (!m_displayedColorSegments.empty() && m_displayedColorSegments.back().first == shown)
            m_displayedColorSegments.back().second = color;
        else
            m_displayedColorSegments.emplace_back(shown, color);
    }
}

// Cuts the shown text at its line breaks and fills only the index range of each line; the callers
// add the geometry.
std::vector<UITextEdit::LineBox> UITextEdit::splitDisplayedLines() const
{
    std::vector<LineBox> lines;
    const int n = static_cast<int>(m_displayedText.size());
    int first = 0;
    for (int i = 0; i < n; ++i) {
        if (m_displayedText[static_cast<size_t>(i)] == '\n') {
            LineBox line;
            line.first = first;
            line.end = i;
            lines.push_back(line);
            first = i + 1;
        }
    }
    // The last line is added even when it is empty, so the result has at least one entry and
    // callers may use front and back. "a\n" gives a second line from 2 to 2.
    LineBox last;
    last.first = first;
    last.end = n;
    lines.push_back(last);
    return lines;
}

// Glyph positions of the shown text and the box they take; a widget that
// resizes with its text takes the box and its padding.
void UITextEdit::measureTextBox(const std::string& shown)
{
    if (getFontObject()) {
        getFontObject()->calculateGlyphsPositions(shown, getTextAlign(), m_glyphPositions, &m_textBoxSize);
    } else {
        // Old positions must not outlive the font, since glyph counts are taken from this list.
        m_glyphPositions.clear();
        m_textBoxSize = Size(0, 0);
    }
    const bool horizontalResize = hasProp(PropTextHorizontalAutoResize);
    const bool verticalResize = hasProp(PropTextVerticalAutoResize);
    if (!horizontalResize && !verticalResize)
        return;
    const Rect& rect = getRect();
    // From here on the box means the whole widget, so that it can be used as its new size.
    m_textBoxSize = Size(m_textBoxSize.width() + getPaddingLeft() + getPaddingRight() + textOffset().x,
                         m_textBoxSize.height() + getPaddingTop() + getPaddingBottom() + textOffset().y);
    Size size = rect.size();
    // Wrapped text takes its width from the widget, so taking the widget's width from the text
    // would make each depend on the other.
    if (horizontalResize && !hasProp(PropTextWrap))
        size.setWidth(m_textBoxSize.width());
    if (verticalResize)
        size.setHeight(m_textBoxSize.height());
    // This can change the widget's size, so updateTextArea does its scrolling, alignment and
    // clipping only after this step.
    setRect(Rect(rect.topLeft(), size));
}

// Each line's box in layout coordinates, relative to the text box; a line
// without glyphs is one glyph high below the line before it.
void UITextEdit::boundLines(std::vector<LineBox>& lines, int glyphCount) const
{
    const std::string& shown = m_displayedText;
    const int glyphHeight = getFontObject() ? getFontObject()->getGlyphHeight() : 0;
    const int lineSpacing = getFontObject() ? getFontObject()->getGlyphSpacing().height() : 0;
    // With one branch a temporary, the conditional yields a new array by value; the reference
    // extends its life to the end of the function.
    const auto& sizes = getFontObject() ? getFontObject()->getGlyphsSize() : std::array<Size, 256>{};
    for (size_t l = 0; l < lines.size(); ++l) {
        LineBox& line = lines[l];
        // The second bound matters when the font gave fewer positions than there are shown bytes,
        // or there is no font at all.
        for (int i = line.first; i < std::min(line.end, glyphCount); ++i) {
            if (!isPrintable(shown[static_cast<size_t>(i)]))
                continue;
            const Point& p = m_glyphPositions[static_cast<size_t>(i)];
            const Size s = sizes[static_cast<uint8_t>(shown[static_cast<size_t>(i)])];
            line.top = line.hasGlyphs ? std::min(line.top, p.y) : p.y;
            line.hasGlyphs = true;
            // Edges are inclusive: a glyph at y 0 with height 12 ends at 11.
            line.bottom = std::max(line.bottom, p.y + s.height() - 1);
            line.left = std::min(line.left, p.x);
            line.right = std::max(line.right, p.x + s.width() - 1);
        }
        if (!line.hasGlyphs) {
            // Lines are handled from the top, so the bottom of the line before is already settled.
            // With that bottom at 11, a spacing of 2 and a glyph height of 12, an empty line runs
            // from 13 to 25.
            line.top = l == 0 ? 0 : lines[l - 1].bottom + lineSpacing;
            line.bottom = line.top + glyphHeight;
            line.left = line.right = 0;
        }
    }
}

// The cursor's x on its line: the left of the glyph at the cursor, or the
// end of the last glyph before it.
int UITextEdit::cursorXOn(const LineBox& line, int cursorIndex, int glyphCount) const
{
    if (!line.hasGlyphs)
        return line.left;
    const std::string& shown = m_displayedText;
    const auto& sizes = getFontObject() ? getFontObject()->getGlyphsSize() : std::array<Size, 256>{};
    // Searches backwards past control bytes but stops at the line's first byte, so the end of a
    // glyph on the line above is not used.
    const auto endOfGlyphBefore = [&](int limit, int fallback) {
        for (int k = limit - 1; k >= line.first; --k) {
            if (isPrintable(shown[static_cast<size_t>(k)]))
                return m_glyphPositions[static_cast<size_t>(k)].x + sizes[static_cast<uint8_t>(shown[static_cast<size_t>(k)])].width();
        }
        return fallback;
    };
    // Comes before the next test because the shown byte and its position exist only below
    // glyphCount.
    if (cursorIndex >= glyphCount)
        return endOfGlyphBefore(glyphCount, line.left);
    if (isPrintable(shown[static_cast<size_t>(cursorIndex)]))
        return m_glyphPositions[static_cast<size_t>(cursorIndex)].x;
    // The cursor stands on a control byte such as the line break, so it goes behind the glyph
    // before it: x 20 and width 8 give 28.
    return endOfGlyphBefore(cursorIndex, line.left);
}

// With the focus on the cursor, auto-scroll brings it into view; otherwise
// it is only noted whether it shows.
void UITextEdit::followCursor(int cursorTop, int cursorX, bool focusCursor)
{
    const Rect& area = getRect();
    const int glyphHeight = getFontObject() ? getFontObject()->getGlyphHeight() : 0;
    const int paddings = getPaddingLeft() + getPaddingRight();
    // Right minus left is one less than the width, so this is the last column a one-pixel cursor
    // can use: a width of 100 with paddings of 4 and 4 gives 91.
    const int innerWidth = area.right() - area.left() - paddings;
    Point& offset = m_textVirtualOffset;
    if (focusCursor && isAutoScroll()) {
        // Scrolls just far enough. With a height of 40, a glyph height of 12 and no scroll yet, a
        // cursor top of 60 moves the offset to 32, which puts the cursor's row at the lower edge.
        if (cursorTop < offset.y)
            offset.y = std::max(cursorTop, 0);
        else if (cursorTop + glyphHeight > offset.y + area.height())
            offset.y += cursorTop + glyphHeight - (offset.y + area.height());
        // The same sideways: a cursor at 120 with an inner width of 91 moves the offset from 0 to
        // 29.
        if (cursorX < offset.x)
            offset.x = std::max(cursorX, 0);
        else if (cursorX > offset.x + innerWidth)
            offset.x += cursorX - (offset.x + innerWidth);
        setFlag(CursorInRange, true);
        return;
    }
    // A row that is only partly visible counts as in range, since the vertical tests ask for
    // overlap and not for containment.
    setFlag(CursorInRange, cursorTop < offset.y + area.height() && offset.y < cursorTop + glyphHeight && cursorX < offset.x + area.width() - paddings &&
                               offset.x <= cursorX);
}

// Each glyph's screen quad: moved by the alignment and the scroll offset,
// clipped to the text area with its source rectangle cut to match.
void UITextEdit::clipGlyphQuads(const Rect& area, const Point& alignOffset, int glyphCount)
{
    // The quads stay invalid, as updateTextArea has just set them, and nothing is drawn.
    if (!getFontObject())
        return;
    const std::string& shown = m_displayedText;
    const auto& sizes = getFontObject()->getGlyphsSize();
    const auto& offsets = getFontObject()->getGlyphsOffset();
    const auto& sources = getFontObject()->getGlyphsTextureCoords();
    const Point offset = m_textVirtualOffset;
    for (int i = 0; i < glyphCount; ++i) {
        const auto byte = static_cast<uint8_t>(shown[static_cast<size_t>(i)]);
        if (byte < 32)
            continue;
        // The rectangle is still in layout coordinates here; the scroll offset is taken off and
        // the area's corner added when the clipped one is filled.
        Rect dest(m_glyphPositions[static_cast<size_t>(i)] + offsets[byte], sizes[byte]);
        Rect src = sources[byte];
        dest.translate(alignOffset.x, alignOffset.y);
        // The glyph lies wholly above or left of the view, and its entry keeps the invalid quad.
        if (dest.bottom() < offset.y || dest.right() < offset.x)
            continue;
        Rect clipped;
        // Source and destination have the same scale, so both lose the same pixels: a top of 5
        // with an offset of 8 moves the source top down by 3 and starts the glyph at the area's
        // top.
        if (dest.top() < offset.y) {
            src.setTop(src.top() + offset.y - dest.top());
            clipped.setTop(area.top());
        } else {
            clipped.setTop(dest.top() - offset.y + area.top());
        }
        if (dest.left() < offset.x) {
            src.setLeft(src.left() + offset.x - dest.left());
            clipped.setLeft(area.left());
        } else {
            clipped.setLeft(dest.left() - offset.x + area.left());
        }
        // The glyph starts beyond the right or lower edge, so nothing of it is visible.
        if (clipped.left() > area.right() || clipped.top() > area.bottom())
            continue;
        clipped.setBottom(dest.bottom() - offset.y + area.top());
        clipped.setRight(dest.right() - offset.x + area.left());
        // What sticks out is cut from the source too, which keeps the glyph from being squeezed: a
        // bottom at 105 in an area ending at 100 takes 5 rows off.
        if (clipped.bottom() > area.bottom()) {
            src.setBottom(src.bottom() - (clipped.bottom() - area.bottom()));
            clipped.setBottom(area.bottom());
        }
        if (clipped.right() > area.right()) {
            src.setRight(src.right() - (clipped.right() - area.right()));
            clipped.setRight(area.right());
        }
        // Stored under the index of the shown byte, which hit-testing and the selection rely on.
        m_glyphsCoords[static_cast<size_t>(i)] = GlyphQuad(clipped, src);
    }
}

// Lays the shown text out: measure, settle the scroll offset, align, clip, then report. Each step
// uses the one before it, so their order is fixed; above all, the offset has to be final before
// the quads are clipped against it.
void UITextEdit::updateTextArea(bool focusCursor)
{
    const Rect& rect = getRect();
    // A widget without a size keeps its previous layout.
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    setFlag(GlyphsDirty, true);
    setDrawText(m_displayedText);
    const bool textEvents = hasEventListener(static_cast<WidgetEvents>(EVENT_TEXT_CLICK | EVENT_TEXT_HOVER));
    // The markup is extracted only while no events are known, so later layouts of the same text
    // skip this.
    if (textEvents && getTextEvents().empty()) {
        // Taking the markup out changes the text the display is made of.
        const std::string before = getText();
        extractTextEvents();
        // Without the rebuild the maps would still count the bytes of the removed markup.
        if (getText() != before) {
            updateDisplayedText();
            setDrawText(m_displayedText);
        }
    }

    const std::string& shown = m_displayedText;
    measureTextBox(shown);
    const int paddingLeft = getPaddingLeft();
    const int paddingRight = getPaddingRight();
    const int paddingTop = getPaddingTop();
    const int paddingBottom = getPaddingBottom();
    const Rect& outer = getRect();
    // Kept from before the resets below and the cursor scrolling, so that a change by either is
    // noticed.
    const Point oldOffset = m_textVirtualOffset;
    // A text that fits needs no scrolling, so an offset left over from a longer one is dropped.
    if (m_textBoxSize.width() <= outer.width() - paddingRight - paddingLeft)
        m_textVirtualOffset.x = 0;
    if (m_textBoxSize.height() <= outer.height() - paddingBottom - paddingTop)
        m_textVirtualOffset.y = 0;

    setFlag(CursorInRange, false);
    // Starts from invalid quads; clipGlyphQuads fills in only those that are visible.
    m_glyphsCoords.assign(shown.size(), GlyphQuad(Rect(), Rect()));
    giveBackRoom(m_glyphsCoords);
    const int glyphCount = static_cast<int>(std::min(m_glyphPositions.size(), shown.size()));
    // The cursor is a text position and needs its shown index here; without maps the two are taken
    // as equal.
    int cursorIndex = m_textToDisplay.empty() ? std::max(m_cursorPos, 0)
                                              : std::max(m_textToDisplay[static_cast<size_t>(clampIndex(m_cursorPos, m_textToDisplay.size()))], 0);
    cursorIndex = std::min(cursorIndex, glyphCount);
    std::vector<LineBox> lines = splitDisplayedLines();
    boundLines(lines, glyphCount);
    const LineBox* cursorLine = &lines.back();
    for (const LineBox& line : lines) {
        // The end counts as part of the line, so a cursor on the line break belongs to the line it
        // closes. In "ab\ncd", index 2 is on the first line and 3 on the second.
        if (line.first <= cursorIndex && cursorIndex <= line.end) {
            cursorLine = &line;
            break;
        }
    }
    followCursor(cursorLine->top, cursorXOn(*cursorLine, cursorIndex, glyphCount), focusCursor);

    const Rect area(Point(outer.left() + paddingLeft, outer.top() + paddingTop), Point(outer.right() - paddingRight, outer.bottom() - paddingBottom));
    const Size visibleSize(area.width(), area.height());
    // The total is at least the visible size, even when the text is smaller than the area.
    const Size totalSize(std::max(area.width(), m_textBoxSize.width()), std::max(area.height(), m_textBoxSize.height()));
    const bool changed = oldOffset != m_textVirtualOffset || visibleSize != m_textVirtualSize || totalSize != m_textTotalSize;
    m_textVirtualSize = visibleSize;
    m_textTotalSize = totalSize;

    const auto align = static_cast<int32_t>(getTextAlign());
    Point alignOffset;
    // The alignment combines a vertical and a horizontal bit, tested separately. A box 40 high in
    // an area of 100 moves down by 60 for bottom and by 30 for centre.
    if (align & Fw::AlignBottom)
        alignOffset.y = area.height() - m_textBoxSize.height();
    else if (align & Fw::AlignVerticalCenter)
        alignOffset.y = (area.height() - m_textBoxSize.height()) / 2;
    if (align & Fw::AlignRight)
        alignOffset.x = area.width() - m_textBoxSize.width();
    else if (align & Fw::AlignHorizontalCenter)
        alignOffset.x = (area.width() - m_textBoxSize.width()) / 2;
    // Holds the alignment but not the scroll offset, so whoever places something by it subtracts
    // m_textVirtualOffset.
    m_drawArea = area.translated(alignOffset.x, alignOffset.y);
    clipGlyphQuads(area, alignOffset, glyphCount);

    if (textEvents) {
        std::vector<Rect> glyphs;
        glyphs.reserve(m_glyphsCoords.size());
        // Invalid rectangles are passed as well, so that the list keeps one entry per shown byte.
        for (const GlyphQuad& quad : m_glyphsCoords)
            glyphs.push_back(quad.first);
        buildTextGlyphs(glyphs);
    }
    // Comes after all layout fields have been written, so a handler that reads them sees the new
    // state.
    if (changed)
        onTextAreaUpdate(m_textVirtualOffset, m_textVirtualSize, m_textTotalSize);
    requestRepaint();
}

// Groups the visible quads into lines with boxes in screen coordinates. Lines without a visible
// quad get an estimated box, so that they can still be clicked, crossed by the cursor or hold it.
std::vector<UITextEdit::LineBox> UITextEdit::buildQuadLines(LineMode mode) const
{
    std::vector<LineBox> lines = splitDisplayedLines();
    const int n = static_cast<int>(std::min(m_glyphsCoords.size(), m_displayedText.size()));
    const int glyphHeight = getFontObject() ? getFontObject()->getGlyphHeight() : 0;
    const int lineSpacing = getFontObject() ? getFontObject()->getGlyphSpacing().height() : 0;
    for (LineBox& line : lines) {
        for (int i = line.first; i < std::min(line.end, n); ++i) {
            const GlyphQuad& quad = m_glyphsCoords[static_cast<size_t>(i)];
            if (!isQuadValid(quad))
                continue;
            int top = quad.first.top();
            int bottom = quad.first.bottom();
            // Letters start at different heights within a line; taking out the glyph's offset
            // brings them to one top. A quad top of 53 with an offset of 3 gives 50.
            if (mode == LineMode::Cursor && getFontObject()) {
                top -= getFontObject()->getGlyphsOffset()[static_cast<uint8_t>(m_displayedText[static_cast<size_t>(i)])].y;
                bottom = top + glyphHeight;
            }
            line.top = line.hasGlyphs ? std::min(line.top, top) : top;
            line.bottom = std::max(line.bottom, bottom);
            line.left = std::min(line.left, quad.first.left());
            line.right = std::max(line.right, quad.first.right());
            line.hasGlyphs = true;
        }
    }

    const int step = glyphHeight + lineSpacing;
    if (mode == LineMode::Vertical) {
        // The running top counts every line, with or without glyphs, so a missing line gets its
        // place by number: top 10 and a step of 14 put the third line at 38.
        int runningTop = m_drawArea.top() - m_textVirtualOffset.y;
        for (LineBox& line : lines) {
            if (!line.hasGlyphs) {
                line.top = runningTop;
                line.bottom = runningTop + glyphHeight;
                line.left = line.right = m_drawArea.left();
            }
            runningTop += step;
        }
        return lines;
    }

    const int missingLeft = mode == LineMode::Cursor ? getRect().left() + getPaddingLeft() : m_drawArea.left();
    int runningTop = m_drawArea.top() - m_textVirtualOffset.y;
    for (size_t l = 0; l < lines.size(); ++l) {
        LineBox& line = lines[l];
        if (!line.hasGlyphs) {
            if (l == 0) {
                // An unseen first line is put right above the next line that shows: with that top
                // at 50, a spacing of 2 and a glyph height of 12, it runs from 36 to 48.
                const auto later = std::find_if(lines.begin() + 1, lines.end(), [](const LineBox& b) { return b.hasGlyphs; });
                if (later != lines.end()) {
                    line.bottom = later->top - lineSpacing;
                    line.top = line.bottom - glyphHeight;
                } else {
                    line.top = mode == LineMode::Cursor ? m_drawArea.top() : m_drawArea.top() - m_textVirtualOffset.y;
                    line.bottom = line.top + glyphHeight;
                }
            } else {
                int previousBottom = lines[l - 1].bottom;
                if (mode == LineMode::TextPos && previousBottom < 1)
                    previousBottom = runningTop - glyphHeight;
                line.top = previousBottom + lineSpacing;
                line.bottom = line.top + glyphHeight;
            }
        }
        // The start values must not leave this function, because callers compare and draw with
        // these edges.
        if (line.left == INT_MAX)
            line.left = missingLeft;
        if (line.right == INT_MIN)
            line.right = line.left;
        runningTop += step;
    }
    return lines;
}

// Finds the line by y, then the glyph by x, and maps its shown index back to the text. All paths
// give a position from 0 to the text length.
int UITextEdit::getTextPos(const Point& pos) const
{
    if (m_displayedText.empty())
        return 0;
    const std::vector<LineBox> lines = buildQuadLines(LineMode::TextPos);
    if (pos.y < lines.front().top)
        return 0;
    if (pos.y > lines.back().bottom)
        return textLength();

    // The last line stands in when no line or gap below claims the point.
    size_t index = lines.size() - 1;
    for (size_t l = 0; l < lines.size(); ++l) {
        if (pos.y >= lines[l].top && pos.y <= lines[l].bottom) {
            index = l;
            break;
        }
        if (l + 1 < lines.size() && pos.y > lines[l].bottom && pos.y < lines[l + 1].top) {
            // Between two lines the nearer one is taken, and the upper one on a tie: with a bottom
            // of 20 and the next top at 26, y 23 goes to the upper line.
            index = (lines[l + 1].top - pos.y) < (pos.y - lines[l].bottom) ? l + 1 : l;
            break;
        }
    }
    const LineBox& line = lines[index];
    const int n = static_cast<int>(std::min(m_glyphsCoords.size(), m_displayedText.size()));

    // Clamps on both sides: the index to the map, and the result to the text.
    const auto mapBack = [&](int shownIndex) {
        const int textIndex = std::max(m_displayToText[static_cast<size_t>(clampIndex(shownIndex, m_displayToText.size()))], 0);
        return std::min(textIndex, textLength());
    };

    // Left of the text, or on a line with nothing visible, the answer is the line's start.
    if (!line.hasGlyphs || pos.x <= line.left)
        return mapBack(line.first);
    if (pos.x < line.right) {
        int lastValid = line.first;
        for (int i = line.first; i < std::min(line.end, n); ++i) {
            const GlyphQuad& quad = m_glyphsCoords[static_cast<size_t>(i)];
            if (!isQuadValid(quad))
                continue;
            // The first glyph whose right edge lies beyond the point is hit, and the position
            // before it is returned; with right edges at 10 and 20, x 5 gives the first glyph and
            // x 10 the second.
            if (quad.first.right() > pos.x)
                return mapBack(i);
            lastValid = i;
        }
        return mapBack(lastValid);
    }
    if (index == lines.size() - 1 && line.end == static_cast<int>(m_displayedText.size()))
        return textLength();
    // The text position just after the line's last character.
    int target = mapBack(std::max(line.end - 1, line.first));
    const int lastText = static_cast<int>(m_textToDisplay.size()) - 1;
    // Several text positions can lie up to the line's end, and the last of them is wanted. For a
    // typed "ab\ncd" the first line starts from 1 and moves on to 2, the place before the break.
    while (target + 1 <= lastText && m_textToDisplay[static_cast<size_t>(target + 1)] <= line.end)
        ++target;
    return std::min(target, textLength());
}

// Moves by screen position: it picks the place on the neighbouring line that is nearest to the
// preferred x. Each setCursorPos here asks to keep that x, so a run of moves aims for the same
// column.
void UITextEdit::moveCursorVertically(bool up)
{
    const int n = static_cast<int>(std::min(m_glyphsCoords.size(), m_displayedText.size()));
    const int ci = std::clamp(displayIndexOfCursor(), 0, n);
    if (m_preferredCursorX < 0) {
        // At the end of a line there is no glyph under the cursor, so the right edge of the one
        // before it is used.
        if (ci < n && isQuadValid(m_glyphsCoords[static_cast<size_t>(ci)]))
            m_preferredCursorX = m_glyphsCoords[static_cast<size_t>(ci)].first.left();
        else if (ci >= 1 && ci <= n && isQuadValid(m_glyphsCoords[static_cast<size_t>(ci - 1)]))
            m_preferredCursorX = m_glyphsCoords[static_cast<size_t>(ci - 1)].first.right();
        else
            m_preferredCursorX = getRect().left() + getPaddingLeft();
    }

    const std::vector<LineBox> lines = buildQuadLines(LineMode::Vertical);
    size_t current = lines.size() - 1;
    for (size_t l = 0; l < lines.size(); ++l) {
        if (lines[l].first <= ci && ci <= lines[l].end) {
            current = l;
            break;
        }
    }
    // There is no line above, so the cursor goes to the start of the text; likewise, going down
    // from the last line leads to the end.
    if (up && current == 0) {
        setCursorPos(0, true, true);
        return;
    }
    if (!up && current + 1 >= lines.size()) {
        setCursorPos(textLength(), true, true);
        return;
    }

    const LineBox& target = lines[up ? current - 1 : current + 1];
    // The places the cursor can take on the target line: its left edge, then the right edge of
    // each visible glyph. Entry k stands for the shown index k after the line's first.
    std::vector<int> candidates{target.left};
    for (int i = target.first; i < std::min(target.end, n); ++i) {
        if (isQuadValid(m_glyphsCoords[static_cast<size_t>(i)]))
            candidates.push_back(m_glyphsCoords[static_cast<size_t>(i)].first.right());
    }
    const int p = m_preferredCursorX;
    int shownResult;
    if (p < candidates.back()) {
        size_t best = 0;
        // Candidates rise from left to right, so the search stops after the first one beyond the
        // wanted x. For 10, 18, 26 and x 20 it picks entry 1; on a tie at 22 the left one stays.
        for (size_t k = 0; k < candidates.size(); ++k) {
            if (std::abs(candidates[k] - p) < std::abs(candidates[best] - p))
                best = k;
            if (candidates[k] > p)
                break;
        }
        shownResult = target.first + static_cast<int>(best);
    } else {
        // The wanted x is past the line's text, so the cursor goes to its last place.
        shownResult = target.first + static_cast<int>(candidates.size()) - 1;
    }
    shownResult = std::clamp(shownResult, 0, n);
    const int textPos = std::max(m_displayToText[static_cast<size_t>(clampIndex(shownResult, m_displayToText.size()))], 0);
    setCursorPos(std::min(textPos, textLength()), true, true);
}

bool UITextEdit::onMousePress(const Point& mousePos, Fw::MouseButton button)
{
    // The base slot runs the double-click detection and the Lua field.
    if (UIWidget::onMousePress(mousePos, button))
        return true;
    if (button != Fw::MouseLeftButton)
        return false;
    const int pos = getTextPos(mousePos);
    if (pos < 0)
        return true;
    if (!isSelectable()) {
        setCursorPos(pos, false);
    } else if (isShiftHeld()) {
        // The old cursor position becomes the fixed end, so it must be read before setCursorPos
        // moves the cursor.
        if (!hasSelection())
            m_selectionAnchor = m_cursorPos;
        setCursorPos(pos, false);
        setSelection(m_selectionAnchor, pos);
    } else {
        setCursorPos(pos, false);
        // The anchor is set on every plain click, because a drag that follows selects from here.
        m_selectionAnchor = pos;
        setSelection(pos, pos);
    }
    return true;
}

// Extends the selection while the button is held, from the anchor that onMousePress left. A Lua
// field that consumes the event stops this.
bool UITextEdit::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    if (callLayoutConsumingField(*this, "onMouseMove", mousePos, mouseMoved))
        return true;
    if (isSelectable() && hasState(Fw::PressedState)) {
        // Points above or below the text give its start or end, so dragging out of the field
        // selects up to there.
        const int pos = getTextPos(mousePos);
        if (pos >= 0) {
            setSelection(m_selectionAnchor, pos);
            setCursorPos(pos, false);
            return true;
        }
    }
    return false;
}

// Press and move have already built the selection, so there is nothing left to finish here; only
// the Lua field decides on the result.
bool UITextEdit::onMouseRelease(const Point& mousePos, Fw::MouseButton button)
{
    return callLayoutConsumingField(*this, "onMouseRelease", mousePos, button);
}

bool UITextEdit::onDoubleClick(const Point& mousePos)
{
    if (callLayoutConsumingField(*this, "onDoubleClick", mousePos))
        return true;
    // The empty text is ruled out here because the index of the last byte would be -1 below.
    if (!isSelectable() || getText().empty())
        return false;
    const int pos = getTextPos(mousePos);
    if (pos < 0)
        return false;
    const std::string& text = getText();
    // A click behind the text gives its length, which is no byte, so the last one is used:
    // position 3 in "abc" becomes 2.
    const int c = std::min(pos, textLength() - 1);
    const ByteClass cls = classOf(text[static_cast<size_t>(c)]);
    int start = c;
    int end = c + 1;
    // Grows both ways over bytes of one class: in "foo bar", position 5 selects 4 to 7. A run of
    // blanks is selected the same way.
    while (start > 0 && classOf(text[static_cast<size_t>(start - 1)]) == cls)
        --start;
    while (end < textLength() && classOf(text[static_cast<size_t>(end)]) == cls)
        ++end;

    if (isShiftHeld()) {
        const int anchor = hasSelection() ? m_selectionAnchor : m_cursorPos;
        // A word before the anchor is taken in from its start, and one after it up to its end. In
        // "one two three" with the anchor at 8, a double click on "two" extends back to 4.
        const int newEnd = c < anchor ? start : end;
        setSelection(anchor, newEnd);
        setCursorPos(newEnd, false);
    } else {
        setSelection(start, end);
        setCursorPos(end, false);
        // Leaves the word's start as the fixed end for a later shift-click or drag.
        m_selectionAnchor = start;
    }
    return true;
}

// Quads are in screen coordinates, so even a plain move needs a new layout. Only a new size can
// change the line breaks, and so only then is wrapped text rebuilt.
void UITextEdit::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    updateTextArea(true);
    if (hasProp(PropTextWrap) && oldRect.size() != newRect.size())
        refreshAfterTextChange();
    UIWidget::onGeometryChange(oldRect, newRect);
}

void UITextEdit::collectFrame(Frame& frame, int64_t now)
{
    frame = Frame();
    // Leaves before the flag is cleared, so the selection is still rebuilt once a font and its
    // texture are there.
    if (!getFontObject() || !getFontObject()->getTexture())
        return;
    const bool dirty = hasFlag(GlyphsDirty);
    setFlag(GlyphsDirty, false);

    const int n = static_cast<int>(std::min(m_glyphsCoords.size(), m_displayedText.size()));
    const Color& color = getColor();
    if (n == 0) {
        frame.placeholder = m_placeholderColor.rgba() != 0 && !m_placeholder.empty();
    } else if (color.rgba() != 0) {
        // Each glyph in the colour of the last run that starts at or before it.
        size_t next = 0;
        Color glyphColor = color;
        for (int i = 0; i < n; ++i) {
            // Both lists are walked forwards once; when several runs start up to this glyph, the
            // last one gives the colour.
            while (next < m_displayedColorSegments.size() && m_displayedColorSegments[next].first <= i)
                glyphColor = m_displayedColorSegments[next++].second;
            const GlyphQuad& quad = m_glyphsCoords[static_cast<size_t>(i)];
            if (isQuadValid(quad))
                frame.glyphs.push_back({quad.first, quad.second, glyphColor});
        }
    }

    if (m_selectionStart < m_selectionEnd) {
        // Boxes and glyphs are kept between frames and rebuilt only after a change, so blinking
        // alone does not recompute them.
        if (dirty) {
            m_selectionGlyphs.clear();
            m_selectionRects.clear();
            // Takes a text position to a shown index and clamps it to n, so the loop below stays
            // within the quads.
            const auto toShown = [&](int pos) {
                const int textIndex = clampToText(pos);
                const int shown = m_textToDisplay.empty() ? textIndex : m_textToDisplay[static_cast<size_t>(clampIndex(textIndex, m_textToDisplay.size()))];
                return std::clamp(shown, 0, n);
            };
            const int t = toShown(std::min(m_selectionStart, m_selectionEnd));
            const int o = toShown(std::max(m_selectionStart, m_selectionEnd));
            const auto& offsets = getFontObject()->getGlyphsOffset();
            const auto& sizes = getFontObject()->getGlyphsSize();
            const int glyphHeight = getFontObject()->getGlyphHeight();
            const int positions = static_cast<int>(m_glyphPositions.size());
            const Rect padded(Point(getRect().left() + getPaddingLeft(), getRect().top() + getPaddingTop()),
                              Point(getRect().right() - getPaddingRight(), getRect().bottom() - getPaddingBottom()));
            // Uses the layout position and not the quad, because a clipped quad no longer tells
            // where the glyph begins.
            const auto glyphX = [&](int i) {
                const auto byte = static_cast<uint8_t>(m_displayedText[static_cast<size_t>(i)]);
                return m_drawArea.left() - m_textVirtualOffset.x + m_glyphPositions[static_cast<size_t>(i)].x + offsets[byte].x;
            };
            for (int i = t; i < o; ++i) {
                const GlyphQuad& quad = m_glyphsCoords[static_cast<size_t>(i)];
                if (isQuadValid(quad))
                    m_selectionGlyphs.push_back(quad);
                if (i >= positions)
                    continue;
                const char c = m_displayedText[static_cast<size_t>(i)];
                const auto byte = static_cast<uint8_t>(c);
                const int x = glyphX(i);
                const int top = m_drawArea.top() - m_textVirtualOffset.y + m_glyphPositions[static_cast<size_t>(i)].y;
                int width = 0;
                // A box reaches to the start of the next glyph on the same line, so the fill has
                // no gaps: x 10 and a next x of 19 give a width of 9, covering 10 to 18.
                if (i + 1 < n && i + 1 < positions && m_glyphPositions[static_cast<size_t>(i + 1)].y == m_glyphPositions[static_cast<size_t>(i)].y &&
                    glyphX(i + 1) != x) {
                    width = glyphX(i + 1) - x;
                } else if (isPrintable(c)) {
                    // The last glyph of a line has no neighbour to measure against, so its own
                    // width is used.
                    width = offsets[byte].x + sizes[byte].width();
                    if (isQuadValid(quad))
                        width = std::max(width, quad.first.right() - x + 1);
                    // A blank may have hardly any width of its own; a quarter of the glyph height,
                    // 3 pixels for 12, keeps it visible.
                    if (c == ' ')
                        width = std::max(width, glyphHeight / 4);
                } else if (c == '\n') {
                    // Gives a selected line break a narrow mark, so that an empty line in the
                    // selection can be seen.
                    width = glyphHeight / 4;
                }
                if (width <= 0)
                    continue;
                const Rect box(Point(x, top), Point(x + width - 1, top + glyphHeight - 1));
                // These boxes come from unclipped positions, so they have to be cut to the padded
                // area here.
                if (!box.intersects(padded))
                    continue;
                m_selectionRects.push_back(box.intersection(padded));
            }
        }
        for (const Rect& box : m_selectionRects)
            frame.selectionRects.push_back({box, m_selectionBackgroundColor});
        for (const GlyphQuad& quad : m_selectionGlyphs)
            frame.selectionGlyphs.push_back({quad.first, quad.second, m_selectionColor});
    }

    if (!hasProp(PropEnabled) || !isCursorVisible() || !isCursorInRange() || !hasState(Fw::ActiveState) || m_cursorPos < 0)
        return;
    const int64_t elapsed = now - m_cursorTicks;
    // The cursor shows for up to 333 ms, is hidden until 665 ms, and then a new period starts with
    // it visible in this same frame.
    if (elapsed > 665) {
        m_cursorTicks = now;
    } else if (elapsed > 333) {
        return;
    }
    const int ci = std::clamp(displayIndexOfCursor(), 0, n);
    const std::vector<LineBox> lines = buildQuadLines(LineMode::Cursor);
    const LineBox* line = &lines.back();
    for (const LineBox& candidate : lines) {
        if (candidate.first <= ci && ci <= candidate.end) {
            line = &candidate;
            break;
        }
    }
    // The line's left edge serves when neither the glyph at the cursor nor the one before it is
    // visible, as on an empty line.
    int x = line->left;
    if (ci < n && isQuadValid(m_glyphsCoords[static_cast<size_t>(ci)]))
        x = m_glyphsCoords[static_cast<size_t>(ci)].first.left();
    else if (ci >= 1 && ci <= n && isQuadValid(m_glyphsCoords[static_cast<size_t>(ci - 1)]))
        x = m_glyphsCoords[static_cast<size_t>(ci - 1)].first.right();
    // Both ends count as inside, so a cursor at the edge of the selection takes the selection
    // colour as well.
    const bool inSelection = hasSelection() && m_selectionStart <= m_cursorPos && m_cursorPos <= m_selectionEnd;
    frame.cursor = Frame::Fill{Rect(x, line->top, 1, getFontObject()->getGlyphHeight()), inSelection ? m_selectionColor : color};
}

void UITextEdit::drawSelf(DrawPoolType drawPane)
{
    // Panes other than the foreground one draw nothing, which also keeps collectFrame from
    // clearing the flag and moving the blink for them.
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    // The field's own frame, as every widget draws it, under the text.
    const Rect& rect = getRect();
    if (getBackgroundColor().aF() > 0)
        drawBackground(rect);
    drawBorder(rect);
    drawImage(rect);
    drawIcon(rect);
    Frame frame;
    collectFrame(frame, g_clock.millis());
    if (frame.placeholder && m_placeholderFont)
        m_placeholderFont->drawText(m_placeholder, m_drawArea, m_placeholderColor, m_placeholderAlign);
    if (!getFontObject())
        return;
    const TexturePtr& texture = getFontObject()->getTexture();
    for (const Frame::Glyph& glyph : frame.glyphs)
        g_drawPool.addTexturedRect(glyph.dest, texture, glyph.src, glyph.color);
    // The marks under the text's event pieces.
    if (const auto& underline = getTextEventUnderline(); underline && underline->getVertexCount() > 0)
        g_drawPool.addTexturedCoordsBuffer(nullptr, underline, getColor());
    // The fill goes over the glyphs already drawn, so the selected ones have to be drawn again on
    // top of it.
    for (const Frame::Fill& fill : frame.selectionRects)
        g_drawPool.addFilledRect(fill.rect, fill.color);
    for (const Frame::Glyph& glyph : frame.selectionGlyphs)
        g_drawPool.addTexturedRect(glyph.dest, texture, glyph.src, glyph.color);
    // Drawn last, so that neither the selection fill nor its glyphs cover the cursor.
    if (frame.cursor)
        g_drawPool.addFilledRect(frame.cursor->rect, frame.cursor->color);
}
