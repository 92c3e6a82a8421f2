/*
 * Edits a text through keys, typed characters, the clipboard and style keys. Key presses go to Lua
 * first and then to one handler per modifier, which moves the cursor, changes the selection or
 * edits the text. Edits work on a copy of the text, place the cursor and hand the result to
 * setText. Cursor and selection are indices into the real text, while line movements look at the
 * displayed text and go through m_textToDisplay and m_displayToText. Text changes can shorten the
 * text, so stored positions are clamped before use.
 */
#include "framework/ui/ui_text_edit.h"

#include <cctype>

#include "framework/core/clock.h"
#include "framework/graphics/font_manager.h"
#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_callouts.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/lua/lua_value_records.h"
#include "framework/platform/mouse.h"
#include "framework/platform/platform_window.h"

namespace {

// The Lua field's last result as a bool: true consumes the event.
template<typename... T>
bool callConsumingField(UIWidget& widget, std::string_view field, const T&... args)
{
    const int results = widget.luaCallLuaField(field, args...);
    if (results <= 0)
        return false;
    // The last result is on top of the Lua stack. It is read before the pop, and all results are
    // popped so that the stack is left as it was.
    const bool consumed = g_lua.toBoolean(-1);
    g_lua.pop(results);
    return consumed;
}

// Lower-cased with every white-space character removed; unknown words give none.
Fw::AlignmentFlag placeholderAlignFromName(std::string_view name)
{
    std::string word;
    for (const char c : name) {
        if (!std::isspace(static_cast<unsigned char>(c)))
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    static constexpr std::pair<std::string_view, Fw::AlignmentFlag> Words[] = {
        {"top", Fw::AlignTopCenter},        {"left", Fw::AlignLeftCenter},     {"right", Fw::AlignRightCenter},
        {"topleft", Fw::AlignTopLeft},      {"topright", Fw::AlignTopRight},   {"bottomleft", Fw::AlignBottomLeft},
        {"bottomright", Fw::AlignBottomRight}, {"bottom", Fw::AlignBottomCenter}, {"center", Fw::AlignCenter},
    };
    for (const auto& [text, align] : Words) {
        // "Top Left" becomes "topleft" and matches; "top-left" keeps its hyphen and does not.
        if (word == text)
            return align;
    }
    return Fw::AlignNone;
}

// Letter keys carry their upper-case ASCII codes.
constexpr uint8_t KeyC = 'C';
constexpr uint8_t KeyV = 'V';
constexpr uint8_t KeyX = 'X';

constexpr int32_t NoModifier = Fw::KeyboardNoModifier;
constexpr int32_t ControlModifier = Fw::KeyboardCtrlModifier;
constexpr int32_t ShiftModifier = Fw::KeyboardShiftModifier;

} // namespace

UITextEdit::UITextEdit()
{
    m_cursorTicks = g_clock.millis();
    m_placeholderFont = g_fonts.getDefaultFont();
    // The widget's font is the default widget font; an edit falls back further.
    if (!getFontObject())
        initFont(g_fonts.getDefaultFont());
    setTextAlign(Fw::AlignTopLeft);
    requestRepaint();
}

UITextEdit::~UITextEdit() = default;

void UITextEdit::setCursorPos(int pos, bool focusCursor, bool keepPreferredX)
{
    int target;
    // A negative position stands for the end of the text, and one past the end is limited to it:
    // 99 in a text of 5 characters becomes 5.
    if (pos < 0) {
        target = textLength();
        if (m_cursorPos == target)
            return;
    } else {
        if (pos == m_cursorPos)
            return;
        target = std::min(pos, textLength());
    }
    m_cursorPos = target;
    // Drops the remembered column, since it belongs to the place the cursor has just left. A
    // caller that wants to keep it passes keepPreferredX.
    if (!keepPreferredX)
        m_preferredCursorX = -1;
    updateTextArea(focusCursor);
}

void UITextEdit::setSelection(int start, int end)
{
    if (start == m_selectionStart && end == m_selectionEnd)
        return;
    // -1 stands for the end of the text, so (0, -1) selects everything.
    if (end == -1)
        end = textLength();
    // The end marker has to be replaced before this swap: (3, -1) would otherwise turn into (-1,
    // 3) and select the beginning instead of the rest. Ordered bounds let the readers take end -
    // start as a length.
    if (end < start)
        std::swap(start, end);
    m_selectionStart = clampToText(start);
    m_selectionEnd = clampToText(end);
    setFlag(GlyphsDirty, true);
    requestRepaint();
}

void UITextEdit::setTextHidden(bool hidden)
{
    if (hasFlag(TextHidden) == hidden)
        return;
    setFlag(TextHidden, hidden);
    // Hiding changes what is displayed and not the text itself, so the display is rebuilt as after
    // a text change. That also drops the selection of a selectable edit.
    refreshAfterTextChange();
}

void UITextEdit::setTextVirtualOffset(const Point& offset)
{
    m_textVirtualOffset = offset;
    updateTextArea(false);
}

void UITextEdit::moveCursorHorizontally(bool right)
{
    const int length = textLength();
    // The cursor wraps around: in a text of 5 characters, a step right from 5 goes to 0 and a step
    // left from 0 goes to 5.
    if (right)
        m_cursorPos = m_cursorPos >= length ? 0 : m_cursorPos + 1;
    else
        m_cursorPos = m_cursorPos <= 0 ? length : m_cursorPos - 1;
    m_preferredCursorX = -1;
    m_cursorTicks = g_clock.millis();
    requestRepaint();
    updateTextArea(true);
}

void UITextEdit::updateText() { refreshAfterTextChange(); }

void UITextEdit::refreshAfterTextChange()
{
    // The new text may be shorter than the old one, so the cursor is brought into range before the
    // displayed text and the text area are worked out again.
    m_cursorPos = clampToText(m_cursorPos);
    // A selection past the end of a shorter text would make copy and cut
    // read out of range, whether or not the edit is selectable.
    if (isSelectable()) {
        setSelection(0, 0);
    } else {
        m_selectionStart = clampToText(m_selectionStart);
        m_selectionEnd = clampToText(m_selectionEnd);
    }
    m_cursorTicks = g_clock.millis();
    requestRepaint();
    updateDisplayedText();
    updateTextArea(true);
}

// Replaces the selection, then inserts the text at the cursor, whole or not at all. The text is
// first brought into the form the edit can hold, and the limits are checked on that form.
void UITextEdit::appendText(std::string_view text)
{
    if (hasSelection())
        deleteSelection();
    // A negative cursor marks no place to insert at, and the index below must not be negative.
    if (m_cursorPos < 0)
        return;

    std::string insert;
    insert.reserve(text.size());
    // In a single-line edit "a\r\n\tb" becomes "a", five spaces and "b": the carriage return goes,
    // the line break gives one space and the tab four.
    for (const char c : text) {
        if (c == '\r')
            continue;
        if (c == '\n' && !isMultiline())
            insert += ' ';
        else if (c == '\t')
            insert += "    ";
        else
            insert += c;
    }
    if (insert.empty())
        return;
    // A length of 0 means no limit. Nothing is cut to fit: with a limit of 10 and 8 characters
    // present, an insert of 3 is refused. A tab already counts as four here.
    if (m_maxLength != 0 && getText().size() + insert.size() > m_maxLength)
        return;
    // One character outside the permitted set refuses the whole insert; an empty set permits
    // everything.
    if (!m_validCharacters.empty() && insert.find_first_not_of(m_validCharacters) != std::string::npos)
        return;

    std::string newText = getText();
    const auto at = static_cast<size_t>(std::min(m_cursorPos, textLength()));
    newText.insert(at, insert);
    // Moved before setText, so that whatever reacts to the new text finds the cursor behind the
    // inserted part.
    m_cursorPos = static_cast<int>(at + insert.size());
    setText(newText);
}

void UITextEdit::appendCharacter(char c)
{
    // A line break in a single-line edit is dropped here, where appendText would make it a space.
    // A tab goes in as it is.
    if (c == '\r' || (c == '\n' && !isMultiline()))
        return;
    if (hasSelection())
        deleteSelection();
    if (m_cursorPos < 0)
        return;
    if (m_maxLength != 0 && getText().size() + 1 > m_maxLength)
        return;
    if (!m_validCharacters.empty() && m_validCharacters.find(c) == std::string::npos)
        return;
    std::string newText = getText();
    const auto at = static_cast<size_t>(std::min(m_cursorPos, textLength()));
    newText.insert(at, 1, c);
    m_cursorPos = static_cast<int>(at + 1);
    setText(newText);
}

void UITextEdit::deleteSelection()
{
    std::string newText = getText();
    // Both bounds are read before the selection is reset below. For "hello world" with 5 to 11
    // selected this leaves "hello" and the cursor at 5.
    const int start = clampToText(m_selectionStart);
    const int end = clampToText(m_selectionEnd);
    newText.erase(static_cast<size_t>(start), static_cast<size_t>(end - start));
    setCursorPos(start, true);
    // Reset before the text is replaced, so the old bounds are never applied to the shorter text.
    setSelection(0, 0);
    setText(newText);
}

void UITextEdit::removeCharacter(bool right)
{
    if (getText().empty())
        return;
    std::string newText = getText();
    const int length = textLength();
    // At the end of the text both directions remove the last character: "abc" with the cursor at 3
    // becomes "ab" with the cursor at 2. The text is not empty here, so length - 1 is a valid
    // index.
    if (m_cursorPos >= length) {
        newText.erase(static_cast<size_t>(length - 1), 1);
        m_cursorPos = length - 1;
    } else if (right) {
        newText.erase(static_cast<size_t>(std::max(m_cursorPos, 0)), 1);
    } else if (m_cursorPos > 0) {
        // Removing to the left moves the cursor along with the text after it. At position 0 this
        // branch is not taken and the text stays the same.
        newText.erase(static_cast<size_t>(m_cursorPos - 1), 1);
        --m_cursorPos;
    }
    setText(newText);
}

void UITextEdit::deleteWordBeforeCursor()
{
    std::string newText = getText();
    const int cursor = clampToText(m_cursorPos);
    int from = cursor;
    if (cursor == 0) {
        // With nothing before the cursor, the first character after it goes instead.
        newText.erase(0, 1);
    } else {
        // Spaces next to the cursor go first, then the word before them. In "one two  " with the
        // cursor at 9, from moves to 7 and then to 4, which leaves "one ". A space is the one
        // separator, so a line break counts as part of a word.
        while (from > 0 && newText[static_cast<size_t>(from - 1)] == ' ')
            --from;
        while (from > 0 && newText[static_cast<size_t>(from - 1)] != ' ')
            --from;
        newText.erase(static_cast<size_t>(from), static_cast<size_t>(cursor - from));
    }
    // The cursor stays where the removed word began, not at its old index
    // inside what follows.
    m_cursorPos = from;
    setText(newText);
}

void UITextEdit::wrapText()
{
    if (!getFontObject())
        return;
    const Rect& rect = getRect();
    const int width = rect.width() - getPaddingRight() - getPaddingLeft() - textOffset().x;
    // The wrapped result replaces the widget's text itself, not just its display, so getText
    // returns the wrapped form afterwards. The width is what padding and text offset leave.
    setText(getFontObject()->wrapText(getText(), width, getInheritedTextStyle()));
}

void UITextEdit::blinkCursor()
{
    m_cursorTicks = g_clock.millis();
    requestRepaint();
}

void UITextEdit::del(bool right)
{
    // With a selection the direction does not matter.
    if (hasSelection())
        deleteSelection();
    else
        removeCharacter(right);
}

void UITextEdit::paste(std::string_view text)
{
    if (hasSelection())
        deleteSelection();
    appendText(text);
}

std::string UITextEdit::getSelection() const
{
    if (!hasSelection())
        return {};
    const int start = clampToText(m_selectionStart);
    const int end = clampToText(m_selectionEnd);
    return getText().substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

std::string UITextEdit::copy()
{
    std::string selected = getSelection();
    // An empty selection leaves the clipboard as it is.
    if (!selected.empty())
        g_window.setClipboardText(selected);
    return selected;
}

std::string UITextEdit::cut()
{
    if (!hasSelection())
        return {};
    // Copied first, because deleting resets the selection the copy is read from.
    std::string selected = copy();
    del(false);
    return selected;
}

bool UITextEdit::onKeyText(std::string_view keyText)
{
    // 127 is the ASCII delete character. It arrives as text on some systems, but is no character
    // to insert; deleting is done in onKeyPress.
    if (keyText.size() == 1 && static_cast<uint8_t>(keyText[0]) == 127)
        return false;
    if (!isEditable())
        return false;
    // Cut at the first zero byte; without one, find returns npos and the whole text is taken. The
    // key counts as handled even if appendText refuses it.
    appendText(keyText.substr(0, keyText.find('\0')));
    return true;
}

bool UITextEdit::onKeyPress(uint8_t keyCode, int32_t keyboardModifiers, int32_t autoRepeatTicks)
{
    if (callConsumingField(*this, "onKeyPress", keyCode, keyboardModifiers, autoRepeatTicks))
        return true;
    // The modifiers are compared as a whole, so a combination such as Ctrl with Shift matches no
    // case and is left to others.
    switch (keyboardModifiers) {
        case NoModifier:
            return handlePlainKey(keyCode);
        case ControlModifier:
            return handleControlKey(keyCode);
        case ShiftModifier:
            return handleShiftKey(keyCode);
        default:
            return false;
    }
}

bool UITextEdit::handlePlainKey(uint8_t keyCode)
{
    const bool hasContent = hasSelection() || !getText().empty();
    switch (keyCode) {
        case Fw::KeyTab:
            // With shift navigation on, plain Tab and the plain arrows are not consumed, which
            // leaves them free for other uses; Shift with left or right then moves the cursor.
            if (isShiftNavigation())
                return false;
            clearSelection();
            if (const UIWidgetPtr& parent = getParent())
                parent->focusNextChild(Fw::KeyboardFocusReason, true);
            return true;
        case Fw::KeyBackspace:
        case Fw::KeyDelete:
            // With nothing to delete the key is not consumed.
            if (!isEditable() || !hasContent)
                return false;
            del(keyCode == Fw::KeyDelete);
            return true;
        case Fw::KeyEnter:
            if (!isMultiline() || !isEditable())
                return false;
            appendCharacter('\n');
            return true;
        case Fw::KeyHome:
        case Fw::KeyEnd:
            clearSelection();
            // Home and End look for the line the cursor is on in the displayed text; an empty
            // display has no line to search, yet the key still counts as handled.
            if (!m_displayedText.empty())
                setCursorPos(keyCode == Fw::KeyHome ? lineStartTarget() : lineEndTarget(), true);
            return true;
        case Fw::KeyUp:
        case Fw::KeyDown:
            if (isShiftNavigation() || !isMultiline())
                return false;
            clearSelection();
            moveCursorVertically(keyCode == Fw::KeyUp);
            return true;
        case Fw::KeyLeft:
        case Fw::KeyRight:
            if (isShiftNavigation())
                return false;
            clearSelection();
            moveCursorHorizontally(keyCode == Fw::KeyRight);
            return true;
        default:
            return false;
    }
}

bool UITextEdit::handleControlKey(uint8_t keyCode)
{
    switch (keyCode) {
        case Fw::KeyA:
            if (!isSelectable() || getText().empty())
                return false;
            // Selects without moving the cursor.
            setSelection(0, textLength());
            return true;
        case KeyC:
            if (!isSelectable() || !hasSelection())
                return false;
            copy();
            return true;
        case KeyV: {
            if (!isEditable())
                return false;
            const std::string clipboard = g_window.getClipboardText();
            if (hasSelection())
                deleteSelection();
            appendText(clipboard);
            return true;
        }
        case KeyX:
            if (!isEditable() || !isSelectable() || !hasSelection())
                return false;
            cut();
            return true;
        case Fw::KeyBackspace:
            if (!isEditable())
                return false;
            if (hasSelection()) {
                deleteSelection();
                return false;
            }
            if (getText().empty())
                return false;
            deleteWordBeforeCursor();
            return true;
        default:
            return false;
    }
}

bool UITextEdit::handleShiftKey(uint8_t keyCode)
{
    switch (keyCode) {
        case Fw::KeyTab:
            if (isShiftNavigation())
                return false;
            if (const UIWidgetPtr& parent = getParent())
                parent->focusPreviousChild(Fw::KeyboardFocusReason, true);
            return true;
        case Fw::KeyLeft:
        case Fw::KeyRight: {
            // The position before the move becomes the anchor if this key press starts a
            // selection, so it has to be saved first.
            const int remembered = m_cursorPos;
            moveCursorHorizontally(keyCode == Fw::KeyRight);
            if (isShiftNavigation())
                clearSelection();
            else
                extendSelection(remembered);
            return true;
        }
        case Fw::KeyUp:
        case Fw::KeyDown: {
            if (!isMultiline())
                return false;
            const int remembered = m_cursorPos;
            moveCursorVertically(keyCode == Fw::KeyUp);
            extendSelection(remembered);
            return true;
        }
        case Fw::KeyHome:
        case Fw::KeyEnd: {
            if (m_displayedText.empty())
                return true;
            const int target = keyCode == Fw::KeyHome ? lineStartTarget() : lineEndTarget();
            if (isShiftNavigation()) {
                clearSelection();
            } else {
                // The anchor is the end that stays put while the selection grows or turns round.
                // With the cursor at 6, Shift+Home selects 0 to 6; Shift+End on a line ending at
                // 11 then selects 6 to 11.
                if (!hasSelection())
                    m_selectionAnchor = m_cursorPos;
                setSelection(m_selectionAnchor, target);
            }
            setCursorPos(target, true);
            return true;
        }
        default:
            return false;
    }
}

// Call it after the cursor has moved, with the position it had before. Two steps right from 3
// select 3 to 4 and then 3 to 5, as the anchor stays at 3; one step left from there gives 3 to 4.
void UITextEdit::extendSelection(int anchorCursor)
{
    if (!hasSelection())
        m_selectionAnchor = anchorCursor;
    setSelection(m_selectionAnchor, m_cursorPos);
}

int UITextEdit::displayIndexOfCursor() const
{
    // An empty map means that text and display share their indices. Otherwise the cursor is
    // limited to the map's range before it is looked up.
    int d = m_cursorPos;
    if (!m_textToDisplay.empty())
        d = m_textToDisplay[static_cast<size_t>(std::clamp(m_cursorPos, 0, static_cast<int>(m_textToDisplay.size()) - 1))];
    return std::max(d, 0);
}

// Searches the displayed text backwards from the cursor for a line break and maps the place after
// it to the real text. In "ab\ncd" with the cursor at 4, the break at 2 gives the line start 3.
int UITextEdit::lineStartTarget() const
{
    const int n = static_cast<int>(m_displayedText.size());
    const int d = std::min(displayIndexOfCursor(), n);
    int lineStart = 0;
    for (int i = d - 1; i >= 0; --i) {
        if (m_displayedText[static_cast<size_t>(i)] == '\n') {
            lineStart = i + 1;
            break;
        }
    }
    if (m_displayToText.empty())
        return lineStart;
    // After a line break at the very end, lineStart equals the display's size and may lie past the
    // map, so the last entry is used.
    return clampToText(m_displayToText[static_cast<size_t>(std::min(lineStart, static_cast<int>(m_displayToText.size()) - 1))]);
}

int UITextEdit::lineEndTarget() const
{
    const int n = static_cast<int>(m_displayedText.size());
    const int d = std::min(displayIndexOfCursor(), n);
    // The search starts at the cursor itself, so a cursor standing on a line break is already at
    // the end of its line.
    const size_t newline = m_displayedText.find('\n', static_cast<size_t>(d));
    const int lineEnd = newline == std::string::npos ? n : static_cast<int>(newline);
    if (m_displayToText.empty() || m_textToDisplay.empty())
        return std::min(lineEnd, textLength());

    int lineStart = 0;
    for (int i = d - 1; i >= 0; --i) {
        if (m_displayedText[static_cast<size_t>(i)] == '\n') {
            lineStart = i + 1;
            break;
        }
    }
    const int lastMap = static_cast<int>(m_displayToText.size()) - 1;
    const int mappedEnd = clampToText(m_displayToText[static_cast<size_t>(std::min(lineEnd, lastMap))]);
    int target = clampToText(m_displayToText[static_cast<size_t>(std::min(lineStart, lastMap))]);
    const int lastText = static_cast<int>(m_textToDisplay.size()) - 1;
    // Walks from the line's start to the last text position still displayed on this line, and no
    // further than what the line's end maps to. With "ab\ncd", equal indices and the cursor at 1,
    // lineEnd is 2 and the target goes 0, 1, 2.
    while (target < mappedEnd && target + 1 <= lastText && m_textToDisplay[static_cast<size_t>(target + 1)] <= lineEnd)
        ++target;
    return target;
}

void UITextEdit::onFocusChange(bool focused, Fw::FocusReason reason)
{
    if (focused) {
        // Focus by keyboard puts the cursor at the end of the text. For other reasons it stays
        // where it is, so a position already chosen is not overwritten.
        if (reason == Fw::KeyboardFocusReason) {
            setCursorPos(textLength(), true);
        } else {
            m_cursorTicks = g_clock.millis();
            requestRepaint();
        }
        updateTextArea(true);
    } else if (isSelectable()) {
        clearSelection();
    }
    UIWidget::onFocusChange(focused, reason);
}

void UITextEdit::onHoverChange(bool hovered)
{
    if (!isChangingCursorImage())
        return;
    // A native cursor is set and restored on the window itself, and the mouse's pushed cursors are
    // not touched.
    if (g_mouse.isUsingNativeCursor()) {
        if (hovered)
            g_window.setSystemCursor("text");
        else
            g_window.restoreMouseCursor();
        return;
    }
    if (!hovered)
        g_mouse.popCursor("text");
    else if (g_mouse.isCursorChanged())
        g_mouse.popCursor("text");
    else
        g_mouse.pushCursor("text");
}

void UITextEdit::onStyleApply(std::string_view styleName, const KSMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    // A text edit lays its text out unscaled, whatever the style asked; the
    // text-change step below lays it out again.
    resetFontScale();
    for (const KSMLNodePtr& node : styleNode->allChildren()) {
        const std::string& tag = node->tag();
        if (tag == "text") {
            setText(node->value<std::string>());
            setCursorPos(textLength(), true);
        } else if (tag == "text-hidden") {
            setTextHidden(node->value<bool>());
        } else if (tag == "shift-navigation") {
            setShiftNavigation(node->value<bool>());
        } else if (tag == "multiline") {
            setMultiline(node->value<bool>());
        } else if (tag == "max-length") {
            // A negative length counts as 0, which means no limit.
            setMaxLength(static_cast<uint32_t>(std::max(node->value<int>(), 0)));
        } else if (tag == "editable") {
            setEditable(node->value<bool>());
        } else if (tag == "selectable") {
            setSelectable(node->value<bool>());
        } else if (tag == "selection-color") {
            setSelectionColor(node->value<Color>());
        } else if (tag == "selection-background-color") {
            setSelectionBackgroundColor(node->value<Color>());
        } else if (tag == "selection") {
            // Keys act in the order they are listed, so the range is limited to the text set up to
            // this point.
            const Point range = node->value<Point>();
            setSelection(range.x, range.y);
        } else if (tag == "cursor-visible") {
            setCursorVisible(node->value<bool>());
        } else if (tag == "change-cursor-image") {
            setChangeCursorImage(node->value<bool>());
        } else if (tag == "auto-scroll") {
            setAutoScroll(node->value<bool>());
        } else if (tag == "placeholder") {
            setPlaceholder(node->value<std::string>());
        } else if (tag == "placeholder-color") {
            setPlaceholderColor(node->value<Color>());
        } else if (tag == "placeholder-align") {
            setPlaceholderAlign(placeholderAlignFromName(node->value<std::string>()));
        } else if (tag == "placeholder-font") {
            setPlaceholderFont(g_fonts.getFont(node->value<std::string>()));
        }
    }

    // A multi-line text grows downwards from the top.
    const auto align = static_cast<int32_t>(getTextAlign());
    // Done after the loop, because the multiline key and the text may come in any order. Only the
    // vertical part of the alignment is meant to change to top.
    if (isMultiline() && (align & (Fw::AlignBottom | Fw::AlignVerticalCenter)) != 0)
        setTextAlign(static_cast<Fw::AlignmentFlag>((align & ~44) | Fw::AlignTop));

    // Saved around the refresh, which resets the selection of a selectable edit; a range set by
    // the style would otherwise be lost. It is limited again afterwards, as the text may have
    // changed.
    const int selectionStart = m_selectionStart;
    const int selectionEnd = m_selectionEnd;
    refreshAfterTextChange();
    m_selectionStart = clampToText(selectionStart);
    m_selectionEnd = clampToText(selectionEnd);
}

bool UITextEdit::isShiftHeld() const { return (g_window.getKeyboardModifiers() & Fw::KeyboardShiftModifier) != 0; }

void UITextEdit::onTextAreaUpdate(const Point& offset, const Size& visibleSize, const Size& totalSize)
{
    // Lua gets the offset, the visible size and the total size in that order, and no result is
    // read.
    callLuaField("onTextAreaUpdate", offset, visibleSize, totalSize);
}
