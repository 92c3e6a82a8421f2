#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/graphics/text_fixtures.h"
#include "framework/ksml/ksml_node.h"
#include "framework/platform/fake_window_backend.h"
#include "framework/platform/x11_window.h"
#include "framework/ui/ui_text_edit.h"
#include "ui_test_helpers.h"

namespace {

constexpr int32_t Ctrl = Fw::KeyboardCtrlModifier;
constexpr int32_t Shift = Fw::KeyboardShiftModifier;

// Text edits on a font whose printable glyphs are 10 x 10 cells, each byte
// one advance of 10, so glyph i of a line sits at x = 10 i.
class TextEditTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        registerTestWidgetClass("UITextEdit");
        g_clock.set(1'000'000'000);
    }

    void TearDown() override
    {
        UITest::TearDown();
        g_clock.update();
    }

    static UITextEditPtr makeEdit(const Rect& rect = Rect(0, 0, 200, 12), std::string_view text = {})
    {
        auto edit = track(std::make_shared<UITextEdit>());
        edit->setTextEditFont(unitFont(10, 10));
        edit->setRect(rect);
        edit->setText(text);
        edit->setCursorPos(static_cast<int>(text.size()), true);
        pump();
        return edit;
    }

    static bool key(const UITextEditPtr& edit, uint8_t code, int32_t modifiers = 0) { return edit->onKeyPress(code, modifiers, 0); }

    static void setMillis(int64_t millis) { g_clock.set(millis * 1000); }
};

TEST_F(TextEditTest, InsertionRules)
{
    struct Row
    {
        const char* name;
        uint32_t maxLength;
        const char* valid;
        bool multiline;
        const char* start;
        const char* insert;
        const char* expected;
    };
    const Row rows[] = {
        {"too long is refused whole", 5, "", false, "abcd", "ef", "abcd"},
        {"exactly the maximum", 5, "", false, "abcd", "e", "abcde"},
        {"maximum 0 is unlimited", 0, "", false, "abcd", "efghij", "abcdefghij"},
        {"a byte outside the valid set", 0, "0123456789", false, "", "12a", ""},
        {"a valid byte", 0, "0123456789", false, "", "7", "7"},
        {"single-line normalisation", 0, "", false, "", "a\nb\tc\r", "a b    c"},
        {"multi-line keeps newlines", 0, "", true, "", "a\nb\r", "a\nb"},
        {"normalised to nothing", 0, "", false, "x", "\r\r", "x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const UITextEditPtr edit = makeEdit(Rect(0, 0, 200, 40), row.start);
        edit->setMaxLength(row.maxLength);
        edit->setValidCharacters(row.valid);
        edit->setMultiline(row.multiline);
        edit->appendText(row.insert);
        EXPECT_EQ(edit->getText(), row.expected);
        EXPECT_EQ(edit->getCursorPos(), static_cast<int>(std::string(row.expected).size()));
    }
}

TEST_F(TextEditTest, EditingKeys)
{
    const UITextEditPtr edit = makeEdit(Rect(0, 0, 200, 40), "abc");

    // Enter only in an editable multi-line edit, at any position.
    EXPECT_FALSE(key(edit, Fw::KeyEnter));
    edit->setMultiline(true);
    edit->setCursorPos(0);
    EXPECT_TRUE(key(edit, Fw::KeyEnter));
    EXPECT_EQ(edit->getText(), "\nabc");
    edit->setEditable(false);
    EXPECT_FALSE(key(edit, Fw::KeyEnter));
    EXPECT_FALSE(key(edit, Fw::KeyBackspace));
    EXPECT_FALSE(edit->onKeyText("x"));
    edit->setEditable(true);

    // Delete at the end removes the last byte, like Backspace.
    edit->setCursorPos(-1);
    EXPECT_TRUE(key(edit, Fw::KeyDelete));
    EXPECT_EQ(edit->getText(), "\nab");
    EXPECT_EQ(edit->getCursorPos(), 3);

    // The cursor wraps both ways.
    key(edit, Fw::KeyRight);
    EXPECT_EQ(edit->getCursorPos(), 0);
    key(edit, Fw::KeyLeft);
    EXPECT_EQ(edit->getCursorPos(), 3);

    // Ctrl+A selects all; Ctrl+Shift+A is not handled.
    EXPECT_FALSE(key(edit, Fw::KeyA, Ctrl | Shift));
    EXPECT_FALSE(edit->hasSelection());
    EXPECT_TRUE(key(edit, Fw::KeyA, Ctrl));
    EXPECT_EQ(edit->getSelectionStart(), 0);
    EXPECT_EQ(edit->getSelectionEnd(), 3);

    // Typed DEL is refused; typed text stops at a zero byte.
    EXPECT_FALSE(edit->onKeyText("\x7f"));
    edit->clearSelection();
    EXPECT_TRUE(edit->onKeyText(std::string_view("z\0q", 3)));
    EXPECT_EQ(edit->getText(), "\nabz");

    // Shift with the arrows and Home or End extends from the first cursor.
    edit->setText("abcd");
    edit->setCursorPos(4);
    EXPECT_TRUE(key(edit, Fw::KeyLeft, Shift));
    EXPECT_TRUE(key(edit, Fw::KeyLeft, Shift));
    EXPECT_EQ(edit->getSelection(), "cd");
    EXPECT_TRUE(key(edit, Fw::KeyHome, Shift));
    EXPECT_EQ(edit->getSelection(), "abcd");
    EXPECT_EQ(edit->getCursorPos(), 0);

    const UITextEditPtr empty = makeEdit();
    EXPECT_FALSE(key(empty, Fw::KeyBackspace));
    EXPECT_FALSE(key(empty, Fw::KeyBackspace, Ctrl));
}

TEST_F(TextEditTest, ControlBackspaceDeletesTheWordBeforeTheCursor)
{
    const UITextEditPtr edit = makeEdit(Rect(0, 0, 300, 12), "hello world  ");
    EXPECT_TRUE(key(edit, Fw::KeyBackspace, Ctrl));
    EXPECT_EQ(edit->getText(), "hello ");
    EXPECT_EQ(edit->getCursorPos(), 6);

    // In the middle the cursor stays where the word began.
    edit->setText("foo bar baz");
    edit->setCursorPos(7);
    EXPECT_TRUE(key(edit, Fw::KeyBackspace, Ctrl));
    EXPECT_EQ(edit->getText(), "foo  baz");
    EXPECT_EQ(edit->getCursorPos(), 4);

    edit->setCursorPos(0);
    EXPECT_TRUE(key(edit, Fw::KeyBackspace, Ctrl));
    EXPECT_EQ(edit->getText(), "oo  baz");

    // With a selection the selection goes and the key is not consumed.
    edit->setSelection(0, 3);
    EXPECT_FALSE(key(edit, Fw::KeyBackspace, Ctrl));
    EXPECT_EQ(edit->getText(), " baz");

    edit->setEditable(false);
    EXPECT_FALSE(key(edit, Fw::KeyBackspace, Ctrl));
    EXPECT_EQ(edit->getText(), " baz");
}

TEST_F(TextEditTest, SelectionRangesStayInsideTheText)
{
    const UITextEditPtr edit = makeEdit(Rect(0, 0, 200, 12), "abcdefgh");
    edit->setSelection(5, 2);
    EXPECT_EQ(edit->getSelectionStart(), 2);
    EXPECT_EQ(edit->getSelectionEnd(), 5);
    edit->setSelection(0, -1);
    EXPECT_EQ(edit->getSelectionEnd(), 8);
    edit->setSelection(-4, 99);
    EXPECT_EQ(edit->getSelectionStart(), 0);
    EXPECT_EQ(edit->getSelectionEnd(), 8);

    // A text that is not selectable keeps its selection on a text change,
    // cut to the shorter text, so reading it stays in range.
    edit->setSelectable(false);
    edit->setSelection(3, 8);
    edit->setText("ab");
    EXPECT_LE(edit->getSelectionEnd(), 2);
    EXPECT_EQ(edit->getSelection(), "");
    EXPECT_EQ(edit->copy(), "");

    // Cut without a selection changes nothing.
    edit->setSelectable(true);
    edit->setText("keep");
    edit->setCursorPos(4);
    EXPECT_EQ(edit->cut(), "");
    EXPECT_EQ(edit->getText(), "keep");

    // Multi-byte text is counted in bytes and never read out of range.
    edit->setText("a\xc3\xb1" "b");
    edit->setCursorPos(99);
    EXPECT_EQ(edit->getCursorPos(), 4);
    edit->setSelection(1, 3);
    EXPECT_EQ(edit->getSelection(), "\xc3\xb1");
    edit->del(false);
    EXPECT_EQ(edit->getText(), "ab");
    EXPECT_EQ(edit->getCursorPos(), 1);
}

TEST_F(TextEditTest, CopyCutAndPasteGoThroughTheWindowClipboard)
{
    FakeWindowBackend::State native;
    auto& window = static_cast<X11Window&>(g_window);
    const FakeBackendScope fake(window, native);
    g_mainDispatcher.init();

    const UITextEditPtr edit = makeEdit(Rect(0, 0, 300, 12), "hello world");
    edit->setSelection(0, 5);
    EXPECT_TRUE(key(edit, uint8_t('C'), Ctrl));
    g_mainDispatcher.poll();
    EXPECT_EQ(native.clipboard, "hello");

    edit->setSelection(5, 11);
    EXPECT_TRUE(key(edit, uint8_t('X'), Ctrl));
    g_mainDispatcher.poll();
    EXPECT_EQ(native.clipboard, " world");
    EXPECT_EQ(edit->getText(), "hello");
    EXPECT_FALSE(key(edit, uint8_t('X'), Ctrl));

    native.clipboard = "\tX\n";
    edit->setCursorPos(0);
    EXPECT_TRUE(key(edit, uint8_t('V'), Ctrl));
    EXPECT_EQ(edit->getText(), "    X hello");
    g_mainDispatcher.shutdown();
}

TEST_F(TextEditTest, FocusAndStyle)
{
    const UITextEditPtr edit = makeEdit(Rect(0, 0, 200, 12), "abc");
    edit->setCursorPos(1);
    edit->onFocusChange(true, Fw::KeyboardFocusReason);
    EXPECT_EQ(edit->getCursorPos(), 3);
    edit->selectAll();
    edit->onFocusChange(false, Fw::KeyboardFocusReason);
    EXPECT_FALSE(edit->hasSelection());

    edit->setTextAlign(Fw::AlignCenter);
    const KSMLNodePtr style = KSMLNode::create("TextEdit");
    style->addChild(KSMLNode::create("multiline", "true"));
    style->addChild(KSMLNode::create("placeholder-align", "Top Left"));
    style->addChild(KSMLNode::create("max-length", "4"));
    style->addChild(KSMLNode::create("text", "xy"));
    edit->applyStyle(style);
    EXPECT_TRUE(edit->isMultiline());
    EXPECT_EQ(edit->getTextAlign(), Fw::AlignTopCenter);
    EXPECT_EQ(edit->getPlaceholderAlign(), Fw::AlignTopLeft);
    EXPECT_EQ(edit->getMaxLength(), 4u);
    EXPECT_EQ(edit->getText(), "xy");
    EXPECT_EQ(edit->getCursorPos(), 2);

    const KSMLNodePtr unknown = KSMLNode::create("TextEdit");
    unknown->addChild(KSMLNode::create("placeholder-align", "middle"));
    edit->applyStyle(unknown);
    EXPECT_EQ(edit->getPlaceholderAlign(), Fw::AlignNone);
}

// A text edit draws its text unscaled whatever its style says, and wraps it
// by the wrapping words of its style.
TEST_F(TextEditTest, StylesLeaveTheScaleAndChooseHowWordsWrap)
{
    const struct
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> keys;
        std::string text;
        std::string wrapped; // at 5 glyphs a line
    } rows[] = {
        {"no wrapping words: a long word breaks", {}, "aaaaaaaa", "aaaaa\naaa"},
        {"hyphens auto marks a broken word", {{"hyphens", "auto"}}, "aaaaaaaa", "aaaaa-\naaa"},
        {"hyphens auto, and a space breaks first", {{"hyphens", "auto"}}, "ab cdefghijk", "ab \ncdefg-\nhijk"},
        {"overflow-wrap normal starts a line without a hyphen", {{"hyphens", "auto"}, {"overflow-wrap", "normal"}}, "aaaaaaaa", "aaaaa\naaa"},
        {"word-break keep-all", {{"word-break", "keep-all"}}, "ab cdefg", "ab \ncdefg"},
        {"a scale in the style", {{"font-scale", "2"}, {"hyphens", "auto"}}, "aaaaaaaa", "aaaaa-\naaa"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const UITextEditPtr edit = makeEdit(Rect(0, 0, 50, 12), row.text);
        const KSMLNodePtr style = KSMLNode::create("TextEdit");
        for (const auto& [key, value] : row.keys)
            style->addChild(KSMLNode::create(key, value));
        edit->applyStyle(style);
        EXPECT_EQ(edit->getFontScale(), 1.0f);
        edit->wrapText();
        EXPECT_EQ(edit->getText(), row.wrapped);
    }
}

TEST_F(TextEditTest, ShownTextAndIndexMaps)
{
    const UITextEditPtr edit = makeEdit(Rect(0, 0, 30, 40));
    edit->setProp(PropTextWrap, true);
    edit->setMultiline(true);
    edit->setText("ab cd");
    // The wrapper keeps the space and inserts the line break after it.
    ASSERT_EQ(edit->getDisplayedText(), "ab \ncd");
    EXPECT_EQ(edit->getTextToDisplay(), (std::vector<int>{0, 1, 2, 4, 5, 6}));
    EXPECT_EQ(edit->getDisplayToText(), (std::vector<int>{0, 1, 2, 3, 3, 4, 5}));
    // "c" is on the second row, so a click there maps back to it.
    EXPECT_EQ(edit->getTextPos(Point(2, 15)), 3);
    edit->setCursorPos(4);
    EXPECT_TRUE(key(edit, Fw::KeyHome));
    EXPECT_EQ(edit->getCursorPos(), 3);

    // A password shows one "*" per byte, so positions count one for one.
    const UITextEditPtr password = makeEdit(Rect(0, 0, 200, 12), "a\xc3\xb1");
    password->setTextHidden(true);
    EXPECT_EQ(password->getDisplayedText(), "***");
    password->selectAll();
    UITextEdit::Frame frame;
    password->collectFrame(frame, g_clock.millis());
    EXPECT_EQ(frame.selectionRects.size(), 3u);
}

TEST_F(TextEditTest, TypingPastTheRightEdgeScrolls)
{
    const UITextEditPtr edit = makeEdit(Rect(0, 0, 50, 12));
    for (const char c : std::string("abcdefgh"))
        edit->onKeyText(std::string(1, c));
    EXPECT_EQ(edit->getTextVirtualOffset(), Point(31, 0));
    EXPECT_TRUE(edit->isCursorInRange());
    EXPECT_TRUE(key(edit, Fw::KeyHome));
    EXPECT_EQ(edit->getCursorPos(), 0);
    EXPECT_EQ(edit->getTextVirtualOffset(), Point(0, 0));
    // The glyph quads follow the offset: the first glyph starts at the left.
    EXPECT_EQ(edit->getGlyphsCoords()[0].first.left(), 0);

    key(edit, Fw::KeyEnd);
    EXPECT_EQ(edit->getCursorPos(), 8);
    EXPECT_EQ(edit->getTextVirtualOffset().x, 31);
    // A text that fits resets the offset.
    edit->setText("ab");
    EXPECT_EQ(edit->getTextVirtualOffset(), Point(0, 0));
}

TEST_F(TextEditTest, PointsMapToTextPositions)
{
    const UITextEditPtr edit = makeEdit(Rect(0, 0, 200, 100));
    edit->setMultiline(true);
    edit->setText("abcd\nef");
    struct Row
    {
        Point point;
        int expected;
    };
    const Row rows[] = {
        {{5, -5}, 0},   // above the first line
        {{5, 80}, 7},   // below the last line
        {{17, 5}, 1},   // right half of "b": before it
        {{2, 5}, 0},    // left edge
        {{90, 5}, 4},   // past the first line's end: before its newline
        {{90, 15}, 7},  // past the last line's end
        {{12, 15}, 6},  // on "f" of the second line
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.point.x << "," << row.point.y);
        EXPECT_EQ(edit->getTextPos(row.point), row.expected);
    }

    // Down from a line end beyond the next line's last glyph lands after it;
    // up again returns to the same x on the first line.
    edit->setCursorPos(4);
    edit->moveCursorVertically(false);
    EXPECT_EQ(edit->getCursorPos(), 7);
    edit->moveCursorVertically(true);
    EXPECT_EQ(edit->getCursorPos(), 4);
    edit->moveCursorVertically(true);
    EXPECT_EQ(edit->getCursorPos(), 0);
}

TEST_F(TextEditTest, DoubleClicksSelectByByteClass)
{
    const UITextEditPtr edit = makeEdit(Rect(0, 0, 300, 12), "foo_bar  .,; x\xc3\xb1y");
    struct Row
    {
        int index;
        int start;
        int end;
    };
    const Row rows[] = {
        {1, 0, 7},   // an identifier with "_"
        {7, 7, 9},   // the run of spaces
        {10, 9, 12}, // punctuation
        {14, 13, 17}, // bytes of 128 and above are word bytes
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_TRUE(edit->onDoubleClick(Point(row.index * 10 + 2, 5)));
        EXPECT_EQ(edit->getSelectionStart(), row.start);
        EXPECT_EQ(edit->getSelectionEnd(), row.end);
        EXPECT_EQ(edit->getCursorPos(), row.end);
    }

    // A second press more than 200 ms after the first is not a double click.
    edit->clearSelection();
    setMillis(10'000);
    EXPECT_TRUE(edit->onMousePress(Point(12, 5), Fw::MouseLeftButton));
    setMillis(10'250);
    EXPECT_TRUE(edit->onMousePress(Point(12, 5), Fw::MouseLeftButton));
    EXPECT_FALSE(edit->hasSelection());
    setMillis(10'300);
    EXPECT_TRUE(edit->onMousePress(Point(12, 5), Fw::MouseLeftButton));
    EXPECT_EQ(edit->getSelection(), "foo_bar");

    // A press then a drag in the pressed state selects.
    setMillis(11'000);
    edit->onMousePress(Point(22, 5), Fw::MouseLeftButton);
    edit->setState(Fw::PressedState, true);
    EXPECT_TRUE(edit->onMouseMove(Point(52, 5), Point(30, 0)));
    EXPECT_EQ(edit->getSelection(), "o_b");
    EXPECT_EQ(edit->getCursorPos(), 5);
}

TEST_F(TextEditTest, DrawingPlaceholderSelectionAndCursorBlink)
{
    const UITextEditPtr edit = makeEdit(Rect(0, 0, 200, 12));
    edit->setPlaceholder("type here");
    UITextEdit::Frame frame;
    edit->collectFrame(frame, g_clock.millis());
    EXPECT_TRUE(frame.placeholder);
    edit->setPlaceholderColor(Color(0u));
    edit->collectFrame(frame, g_clock.millis());
    EXPECT_FALSE(frame.placeholder);

    edit->setText("abc");
    edit->setSelection(0, 2);
    edit->collectFrame(frame, g_clock.millis());
    EXPECT_EQ(frame.glyphs.size(), 3u);
    ASSERT_EQ(frame.selectionRects.size(), 2u);
    EXPECT_EQ(frame.selectionRects[0].rect, Rect(0, 0, 10, 10));
    EXPECT_EQ(frame.selectionRects[1].rect, Rect(10, 0, 10, 10));
    EXPECT_EQ(frame.selectionGlyphs.size(), 2u);
    EXPECT_EQ(frame.selectionGlyphs[0].color, edit->getSelectionColor());
    // No inactive widget shows a cursor.
    EXPECT_FALSE(frame.cursor);

    edit->clearSelection();
    edit->setState(Fw::ActiveState, true);
    edit->setCursorPos(1);
    edit->blinkCursor();
    const int64_t start = edit->getCursorTicks();
    edit->collectFrame(frame, start + 333);
    ASSERT_TRUE(frame.cursor);
    EXPECT_EQ(frame.cursor->rect, Rect(10, 0, 1, 10));
    edit->collectFrame(frame, start + 334);
    EXPECT_FALSE(frame.cursor);
    edit->collectFrame(frame, start + 665);
    EXPECT_FALSE(frame.cursor);
    edit->collectFrame(frame, start + 666);
    EXPECT_TRUE(frame.cursor);
    EXPECT_EQ(edit->getCursorTicks(), start + 666);
}

TEST_F(TextEditTest, MixedEditingKeepsPositionsInsideTheText)
{
    // Multi-byte and control bytes typed, pasted, selected and deleted in a
    // wrapped multi-line password-switching edit: every position stays in
    // range and nothing reads past the text.
    const UITextEditPtr edit = makeEdit(Rect(0, 0, 60, 40));
    edit->setMultiline(true);
    edit->setProp(PropTextWrap, true);
    const std::string pieces[] = {"a", " ", "\xc3\xb1", "\n", "\t", "\r", "word ", "\xe2\x82\xac", "\x01"};
    const uint8_t keys[] = {Fw::KeyLeft, Fw::KeyRight, Fw::KeyUp, Fw::KeyDown, Fw::KeyHome, Fw::KeyEnd, Fw::KeyBackspace, Fw::KeyDelete, Fw::KeyEnter};
    std::mt19937 random(12345);
    for (int step = 0; step < 3000; ++step) {
        switch (random() % 8) {
            case 0: edit->onKeyText(pieces[random() % std::size(pieces)]); break;
            case 1: key(edit, keys[random() % std::size(keys)], static_cast<int32_t>(random() % 2) * Shift); break;
            case 2: key(edit, Fw::KeyBackspace, Ctrl); break;
            case 3: edit->setSelection(static_cast<int>(random() % 40) - 5, static_cast<int>(random() % 40) - 5); break;
            case 4: edit->paste(pieces[random() % std::size(pieces)] + pieces[random() % std::size(pieces)]); break;
            case 5: edit->onDoubleClick(Point(static_cast<int>(random() % 80), static_cast<int>(random() % 50))); break;
            case 6: edit->setCursorPos(static_cast<int>(random() % 40) - 5); break;
            case 7: edit->setTextHidden(random() % 2 == 0); break;
        }
        const int length = static_cast<int>(edit->getText().size());
        ASSERT_GE(edit->getCursorPos(), 0);
        ASSERT_LE(edit->getCursorPos(), length);
        ASSERT_LE(0, edit->getSelectionStart());
        ASSERT_LE(edit->getSelectionStart(), edit->getSelectionEnd());
        ASSERT_LE(edit->getSelectionEnd(), length);
        ASSERT_EQ(edit->getTextToDisplay().size(), static_cast<size_t>(length) + 1);
        if (edit->getText().size() > 200)
            edit->setText("");
    }
    UITextEdit::Frame frame;
    edit->collectFrame(frame, g_clock.millis());
}

} // namespace

// Issue 82 row 7: a text edit gives back what a much longer text took when
// the text is replaced.
TEST_F(TextEditTest, AReplacedLongTextGivesBackItsRoom)
{
    const UITextEditPtr edit = makeEdit(Rect(0, 0, 200, 12), std::string(1 << 20, 'a'));
    EXPECT_EQ(edit->getGlyphsCoords().size(), size_t(1) << 20);
    EXPECT_GE(edit->getTextToDisplay().capacity(), size_t(1) << 20);
    edit->setText("abc");
    pump();
    EXPECT_EQ(edit->getDisplayedText(), "abc");
    EXPECT_LE(edit->getGlyphsCoords().capacity(), 4096u);
    EXPECT_LE(edit->getTextToDisplay().capacity(), 4096u);
    EXPECT_LE(edit->getDisplayToText().capacity(), 4096u);
}
