/*
 * Keeps an editable text together with everything derived from it: the shown text, two index maps,
 * the glyph positions and the clipped quads. A change of text has to pass through
 * updateDisplayedText first and updateTextArea second, because the layout reads the shown text and
 * the maps. Hit-testing, vertical cursor moves and collectFrame then work from the stored quads,
 * so they would answer for the old text if either step were left out. Cursor and selection stay
 * positions in the real text and are converted through the maps where they meet the layout.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/timer.h"
#include "framework/graphics/bitmap_font.h"
#include "framework/ui/ui_widget.h"

// The widget the user types into: single-line fields, password fields and
// multi-line areas. The widget text is the content; positions (cursor,
// selection) are byte indexes into it. The shown text is the text masked
// and wrapped, with index maps both ways, and one clipped quad per shown
// byte, all rebuilt by the update so that drawing only replays them.
// Logic thread.
class UITextEdit : public UIWidget
{
public:
    using GlyphQuad = std::pair<Rect, Rect>; // destination, source

    UITextEdit();
    ~UITextEdit() override;

    // --- editing ---------------------------------------------------------
    void setCursorPos(int pos, bool focusCursor = true, bool keepPreferredX = false);
    void setSelection(int start, int end);
    void setCursorVisible(bool visible) { setFlag(CursorVisible, visible); }
    void setChangeCursorImage(bool enable) { setFlag(ChangeCursorImage, enable); }
    void setTextHidden(bool hidden);
    // Only stores the set; text that is already in the widget is not filtered again.
    void setValidCharacters(std::string_view chars) { m_validCharacters = chars; }
    void setShiftNavigation(bool enable) { setFlag(ShiftNavigation, enable); }
    void setMultiline(bool enable) { setFlag(Multiline, enable); }
    void setEditable(bool editable) { setFlag(Editable, editable); }
    void setSelectable(bool selectable) { setFlag(Selectable, selectable); }
    void setAutoScroll(bool enable) { setFlag(AutoScroll, enable); }
    // The selection colours are applied each time a frame is collected and are not part of the
    // cached rectangles, so changing them needs no new layout.
    void setSelectionColor(const Color& color) { m_selectionColor = color; }
    void setSelectionBackgroundColor(const Color& color) { m_selectionBackgroundColor = color; }
    // Only stores the limit; a text that is already longer is not cut here.
    void setMaxLength(uint32_t maxLength) { m_maxLength = maxLength; }
    void setTextVirtualOffset(const Point& offset);
    void setPlaceholder(std::string_view text) { m_placeholder = text; }
    void setPlaceholderColor(const Color& color) { m_placeholderColor = color; }
    void setPlaceholderAlign(Fw::AlignmentFlag align) { m_placeholderAlign = align; }
    void setPlaceholderFont(const BitmapFontPtr& font) { m_placeholderFont = font; }
    // The widget's font, which the text is laid out and drawn with.
    void setTextEditFont(const BitmapFontPtr& font) { setFontObject(font); }

    void moveCursorHorizontally(bool right);
    void moveCursorVertically(bool up);
    void appendText(std::string_view text);
    void wrapText();
    void removeCharacter(bool right);
    void blinkCursor();
    void del(bool right = false);
    void paste(std::string_view text);
    std::string copy();
    // Without a selection nothing is cut and the text stays.
    std::string cut();
    void selectAll() { setSelection(0, textLength()); }
    void clearSelection() { setSelection(0, 0); }

    std::string getDisplayedText() const { return m_displayedText; }
    std::string getSelection() const;
    // Takes a screen position and answers from the quads of the last layout. A point above the
    // first line gives 0 and one below the last line gives the text length.
    int getTextPos(const Point& pos) const;

    const Point& getTextVirtualOffset() const { return m_textVirtualOffset; }
    const Size& getTextVirtualSize() const { return m_textVirtualSize; }
    const Size& getTextTotalSize() const { return m_textTotalSize; }
    const Rect& getDrawArea() const { return m_drawArea; }
    int getCursorPos() const { return m_cursorPos; }
    uint32_t getMaxLength() const { return m_maxLength; }
    int getSelectionStart() const { return m_selectionStart; }
    int getSelectionEnd() const { return m_selectionEnd; }
    const Color& getSelectionColor() const { return m_selectionColor; }
    const Color& getSelectionBackgroundColor() const { return m_selectionBackgroundColor; }
    const std::string& getValidCharacters() const { return m_validCharacters; }
    const std::string& getPlaceholder() const { return m_placeholder; }
    const Color& getPlaceholderColor() const { return m_placeholderColor; }
    Fw::AlignmentFlag getPlaceholderAlign() const { return m_placeholderAlign; }
    const BitmapFontPtr& getPlaceholderFont() const { return m_placeholderFont; }
    const BitmapFontPtr& getTextEditFont() const { return getFontObject(); }
    const TextColorSegments& getDisplayedColorSegments() const { return m_displayedColorSegments; }
    // The selection is half open, so equal ends mean that nothing is selected; a plain click uses
    // this by selecting from pos to pos.
    bool hasSelection() const { return m_selectionStart < m_selectionEnd; }
    bool isEditable() const { return hasFlag(Editable); }
    bool isSelectable() const { return hasFlag(Selectable); }
    bool isCursorVisible() const { return hasFlag(CursorVisible); }
    bool isCursorInRange() const { return hasFlag(CursorInRange); }
    bool isChangingCursorImage() const { return hasFlag(ChangeCursorImage); }
    bool isTextHidden() const { return hasFlag(TextHidden); }
    bool isShiftNavigation() const { return hasFlag(ShiftNavigation); }
    bool isMultiline() const { return hasFlag(Multiline); }
    bool isAutoScroll() const { return hasFlag(AutoScroll); }

    const std::vector<int>& getTextToDisplay() const { return m_textToDisplay; }
    const std::vector<int>& getDisplayToText() const { return m_displayToText; }
    const std::vector<GlyphQuad>& getGlyphsCoords() const { return m_glyphsCoords; }
    int64_t getCursorTicks() const { return m_cursorTicks; }

    // --- layout (the text-area half) -------------------------------------
    void updateDisplayedText();
    // Needs the shown text and maps of updateDisplayedText to be current. Passing true lets
    // auto-scroll move the text to the cursor; false only records whether the cursor is in view.
    void updateTextArea(bool focusCursor);

    // What one frame of drawSelf records after the widget's own parts, in
    // drawing order. Built by collectFrame so that the drawing can be
    // checked without a GL context.
    struct Frame
    {
        struct Glyph
        {
            Rect dest;
            Rect src;
            Color color;
        };
        struct Fill
        {
            Rect rect;
            Color color;
        };
        // Set when there are no shown bytes to draw and a placeholder text exists; drawSelf also
        // needs a placeholder font before it draws it.
        bool placeholder = false;
        // Holds only glyphs that are at least partly visible, so an index into this list is not an
        // index into the shown text.
        std::vector<Glyph> glyphs;
        std::vector<Fill> selectionRects;
        // The selected glyphs a second time, in the selection colour, because the selection fill
        // covers the first drawing of them.
        std::vector<Glyph> selectionGlyphs;
        // Empty while the cursor is in the hidden part of its blink, out of view, switched off, or
        // the widget is disabled or not active.
        std::optional<Fill> cursor;
    };
    // Changes state besides filling the frame: it clears GlyphsDirty and may restart the blink
    // period. The time is in milliseconds, on the same clock as m_cursorTicks.
    void collectFrame(Frame& frame, int64_t now);

    // --- the widget's virtual operations --------------------------------
    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const KSMLNodePtr& styleNode) override;
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;
    void onFocusChange(bool focused, Fw::FocusReason reason) override;
    void onHoverChange(bool hovered) override;
    bool onKeyText(std::string_view keyText) override;
    bool onKeyPress(uint8_t keyCode, int32_t keyboardModifiers, int32_t autoRepeatTicks) override;
    bool onMousePress(const Point& mousePos, Fw::MouseButton button) override;
    bool onMouseRelease(const Point& mousePos, Fw::MouseButton button) override;
    bool onMouseMove(const Point& mousePos, const Point& mouseMoved) override;
    bool onDoubleClick(const Point& mousePos) override;
    void updateText() override;
    bool isTextEdit() const override { return true; }
    void onTextChange(std::string_view text, std::string_view oldText) override { UIWidget::onTextChange(text, oldText); }
    // Called at the end of updateTextArea, and only when the scroll offset, the visible size or
    // the total size has changed.
    virtual void onTextAreaUpdate(const Point& offset, const Size& visibleSize, const Size& totalSize);

private:
    enum Flag : uint16_t
    {
        TextHidden = 1 << 0,
        ShiftNavigation = 1 << 1,
        Multiline = 1 << 2,
        // A result of the layout and not a setting: followCursor writes it and collectFrame reads
        // it to decide on the cursor.
        CursorInRange = 1 << 3,
        CursorVisible = 1 << 4,
        Editable = 1 << 5,
        ChangeCursorImage = 1 << 6,
        AutoScroll = 1 << 7,
        Selectable = 1 << 8,
        // Tells collectFrame to rebuild the cached selection rectangles and glyphs. While it is
        // clear the cached ones are replayed, so a changed selection shows only after this has
        // been set again.
        GlyphsDirty = 1 << 9
    };
    // One displayed line of the line tables the layout builds on the fly.
    struct LineBox;
    // Chooses how buildQuadLines measures lines and where it places those that have no visible
    // glyph.
    enum class LineMode : uint8_t
    {
        // For hit-testing: the boxes follow the visible glyph quads.
        TextPos,
        // For moves up and down: lines without visible glyphs are placed at a fixed line step.
        Vertical,
        // For drawing the cursor: the glyph's own vertical offset is taken out, so the cursor
        // keeps one height along a line.
        Cursor
    };

    bool hasFlag(Flag flag) const { return (m_flags & flag) != 0; }
    void setFlag(Flag flag, bool on)
    {
        if (on)
            m_flags |= flag;
        else
            m_flags &= static_cast<uint16_t>(~flag);
    }
    int textLength() const { return static_cast<int>(getText().size()); }
    // The text length itself is allowed, since the cursor can stand after the last byte.
    int clampToText(int pos) const { return std::clamp(pos, 0, textLength()); }
    Point textOffset() const { return {}; }
    // The text-change step: cursor and selection back in range, blink
    // restart, shown text and layout rebuilt.
    void refreshAfterTextChange();
    void deleteSelection();
    void appendCharacter(char c);
    void deleteWordBeforeCursor();
    int displayIndexOfCursor() const;
    int lineStartTarget() const;
    int lineEndTarget() const;
    bool handlePlainKey(uint8_t keyCode);
    bool handleControlKey(uint8_t keyCode);
    bool handleShiftKey(uint8_t keyCode);
    void extendSelection(int anchorCursor);
    std::vector<LineBox> splitDisplayedLines() const;
    // The steps of updateTextArea.
    void measureTextBox(const std::string& shown);
    void boundLines(std::vector<LineBox>& lines, int glyphCount) const;
    int cursorXOn(const LineBox& line, int cursorIndex, int glyphCount) const;
    void followCursor(int cursorTop, int cursorX, bool focusCursor);
    void clipGlyphQuads(const Rect& area, const Point& alignOffset, int glyphCount);
    std::vector<LineBox> buildQuadLines(LineMode mode) const;
    bool isShiftHeld() const;

    std::string m_validCharacters;
    uint32_t m_maxLength = 0;
    // The padded area moved by the text alignment, in screen coordinates and before scrolling; a
    // glyph's place is this corner minus m_textVirtualOffset plus its layout position.
    Rect m_drawArea;
    // Scroll distance in pixels; each axis goes back to 0 when the text box fits into the padded
    // area.
    Point m_textVirtualOffset;
    Size m_textVirtualSize{-1, -1};
    // Starts at -1 by -1, which no text box measures, so the first layout counts as a change and
    // is reported.
    Size m_textTotalSize{-1, -1};
    // Start of the current blink period, in milliseconds.
    int64_t m_cursorTicks = 0;
    uint16_t m_flags = CursorInRange | CursorVisible | Editable | ChangeCursorImage | AutoScroll | Selectable | GlyphsDirty;
    // The end of the selection that stays put while a drag or a shift-click moves the other one.
    int m_selectionAnchor = 0;
    int m_selectionStart = 0;
    int m_selectionEnd = 0;
    int m_cursorPos = 0;
    // Screen x that successive vertical moves aim for, so that passing a short line does not lose
    // the column; a negative value means not chosen yet.
    int m_preferredCursorX = -1;
    // One entry per text byte plus one for the end of the text, giving the matching index in the
    // shown text.
    std::vector<int> m_textToDisplay;
    // The way back, with one entry per shown byte plus one for the end; bytes inserted by wrapping
    // map to the text byte that follows them.
    std::vector<int> m_displayToText;
    Color m_selectionColor = Color::white;
    Color m_selectionBackgroundColor = Color::black;
    // Runs parallel to m_displayedText. Control bytes and glyphs outside the view keep an invalid
    // quad, so that the indexes still agree.
    std::vector<GlyphQuad> m_glyphsCoords;
    std::vector<GlyphQuad> m_selectionGlyphs;
    std::vector<Rect> m_selectionRects;
    std::string m_displayedText;
    std::string m_placeholder;
    Color m_placeholderColor{160, 160, 160, 255};
    Fw::AlignmentFlag m_placeholderAlign = Fw::AlignLeftCenter;
    BitmapFontPtr m_placeholderFont;

    // The widget's colour segments, at positions of the displayed text.
    TextColorSegments m_displayedColorSegments;
    // Unscrolled and unclipped positions relative to the text box, from the font; empty without a
    // font, which is why loops are bounded by the smaller of this and the shown length.
    std::vector<Point> m_glyphPositions;
    Size m_textBoxSize;
    Timer m_clickTimer;
};

using UITextEditPtr = std::shared_ptr<UITextEdit>;
