#include <random>
#include <regex>
#include <string>
#include <vector>

#include "framework/graphics/font_manager.h"
#include "framework/graphics/texture.h"
#include "framework/ui/ui_widget.h"
#include "ui_test_helpers.h"

// Text events compared with a second, deliberately plain reading of the
// markup: the pattern as a regular expression, and the shown text built by
// literally replacing each tag pair in a copy, rescanning from the content
// it put in. Random markups of tags, line breaks and byte 1 go through both
// the plain and the coloured route of a listening label.

namespace {

struct OracleTextEvent
{
    std::string text;
    size_t start;
    size_t end;
    bool quiet;
};

const std::string kOracleOpen = "[text-event]";
const std::string kOracleClose = "[/text-event]";

// The shown piece, each byte with its index in the piece.
struct OracleShown
{
    std::string bytes;
    std::vector<size_t> from;
};

OracleShown oracleShownPiece(const std::string& piece)
{
    OracleShown s{piece, {}};
    for (size_t i = 0; i < piece.size(); ++i)
        s.from.push_back(i);
    size_t at = 0;
    while (true) {
        const size_t p = s.bytes.find(kOracleOpen, at);
        if (p == std::string::npos)
            break;
        const size_t c = s.bytes.find(kOracleClose, p + kOracleOpen.size());
        if (c == std::string::npos)
            break;
        size_t contentAt = p + kOracleOpen.size();
        if (contentAt < c && s.bytes[contentAt] == '\x01')
            ++contentAt;
        std::string bytes = s.bytes.substr(0, p) + s.bytes.substr(contentAt, c - contentAt) + s.bytes.substr(c + kOracleClose.size());
        std::vector<size_t> from(s.from.begin(), s.from.begin() + static_cast<long>(p));
        from.insert(from.end(), s.from.begin() + static_cast<long>(contentAt), s.from.begin() + static_cast<long>(c));
        from.insert(from.end(), s.from.begin() + static_cast<long>(c + kOracleClose.size()), s.from.end());
        s.bytes = std::move(bytes);
        s.from = std::move(from);
        at = p;
    }
    return s;
}

const std::regex& oraclePattern()
{
    static const std::regex pattern("\\[text-event\\](.*?)\\[/text-event\\]", std::regex::ECMAScript);
    return pattern;
}

OracleTextEvent oracleEventOf(const std::smatch& m, size_t start)
{
    std::string content = m[1].str();
    bool quiet = false;
    if (!content.empty() && content[0] == '\x01') {
        content.erase(0, 1);
        quiet = true;
    }
    return {content, start, start + content.size(), quiet};
}

std::string oracleExtract(const std::string& text, std::vector<OracleTextEvent>& events)
{
    std::string out;
    std::string rest = text;
    std::smatch m;
    while (std::regex_search(rest, m, oraclePattern())) {
        out += m.prefix().str();
        events.push_back(oracleEventOf(m, out.size()));
        out += events.back().text;
        rest = m.suffix().str();
    }
    return out + rest;
}

// An event of a piece starts where its content lands in the shown piece:
// the shown bytes that come from before the content.
std::string oracleProcess(const std::string& piece, size_t offset, std::vector<OracleTextEvent>& events)
{
    if (piece.find(kOracleOpen) == std::string::npos)
        return piece;
    const OracleShown shown = oracleShownPiece(piece);
    for (auto it = std::sregex_iterator(piece.begin(), piece.end(), oraclePattern()); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        const std::string content = m[1].str();
        const size_t contentAt = static_cast<size_t>(m.position(0)) + kOracleOpen.size() + (!content.empty() && content[0] == '\x01' ? 1 : 0);
        size_t before = 0;
        while (before < shown.from.size() && shown.from[before] < contentAt)
            ++before;
        events.push_back(oracleEventOf(m, offset + before));
    }
    return shown.bytes;
}

std::string oracleFormat(const std::vector<OracleTextEvent>& events)
{
    std::string out;
    for (const OracleTextEvent& e : events)
        out += (out.empty() ? "" : " ") + e.text + ":" + std::to_string(e.start) + "-" + std::to_string(e.end) + (e.quiet ? "!" : "");
    return out;
}

std::string oracleWidgetEvents(const UIWidget& w)
{
    std::string out;
    for (const UIWidget::TextEvent& e : w.getTextEvents())
        out += (out.empty() ? "" : " ") + e.text + ":" + std::to_string(e.start) + "-" + std::to_string(e.end) + (e.noUnderline ? "!" : "");
    return out;
}

std::string oracleEscape(const std::string& s)
{
    std::string out;
    for (const char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\x01')
            out += "\\1";
        else
            out += c;
    }
    return out;
}

BitmapFontPtr oracleFixedFont()
{
    auto font = std::make_shared<BitmapFont>("oracle-fixed");
    font->setGlyphHeight(20);
    font->setGlyphSpacing(Size(0, 0));
    font->setTexture(std::make_shared<Texture>());
    for (int c = 0; c < 256; ++c) {
        font->glyphsAdvance()[c] = 10;
        font->glyphsSize()[c] = Size(10, 20);
    }
    return font;
}

class TextEventOracleTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        g_fonts.setDefaultWidgetFont(oracleFixedFont());
    }
    void TearDown() override
    {
        UITest::TearDown();
        g_fonts.setDefaultWidgetFont(nullptr);
    }
    static UIWidgetPtr listeningLabel()
    {
        const UIWidgetPtr w = make("label");
        w->setRect(Rect(0, 0, 4000, 200));
        w->setTextAlign(Fw::AlignTopLeft);
        w->setEventListener(EVENT_TEXT_CLICK);
        return w;
    }
};

std::string oracleMarkup(std::mt19937& rng, const std::vector<std::string>& tokens)
{
    std::string s;
    const int length = 1 + static_cast<int>(rng() % 16);
    for (int k = 0; k < length; ++k)
        s += tokens[rng() % tokens.size()];
    return s;
}

TEST_F(TextEventOracleTest, BothRoutesGiveTheTextAndEventsOfThePlainReading)
{
    const UIWidgetPtr w = listeningLabel();
    // Byte 1 only right after an opening tag, and no broken tags: where a
    // cut joins a tag, or puts byte 1 first in a content, the copy reads
    // the result and the label reads the tags as written.
    const std::vector<std::string> tokens = {"[text-event]", "[/text-event]", "[text-event]", "[/text-event]", "[text-event]\x01", "a", "b", " ", "\n", "\r"};
    std::mt19937 rng(83);
    int printed = 0;
    int plainFaults = 0;
    int colouredFaults = 0;
    for (int n = 0; n < 40000; ++n) {
        const std::string a = oracleMarkup(rng, tokens);
        const std::string b = oracleMarkup(rng, tokens);
        const std::string c = oracleMarkup(rng, tokens);

        std::vector<OracleTextEvent> plain;
        const std::string plainText = oracleExtract(a, plain);
        w->setText(a);
        if (w->getText() != plainText || oracleWidgetEvents(*w) != oracleFormat(plain)) {
            ++plainFaults;
            if (printed++ < 6)
                ADD_FAILURE() << "setText '" << oracleEscape(a) << "': got '" << oracleEscape(w->getText()) << "' " << oracleEscape(oracleWidgetEvents(*w))
                          << ", want '" << oracleEscape(plainText) << "' " << oracleEscape(oracleFormat(plain));
        }

        // Text before a run, two runs, a plain tail: each piece at its place.
        const std::string coloured = a + "{" + b + ", red}x{" + c + ", #00ff00}" + a;
        std::vector<OracleTextEvent> events;
        std::string text;
        for (const std::string& piece : {a, b, std::string("x"), c, a})
            text += oracleProcess(piece, text.size(), events);
        if (events.empty()) // a listening label reads the markup left in its text
            text = oracleExtract(std::string(text), events);
        w->setColoredText(coloured);
        if (w->getText() != text || oracleWidgetEvents(*w) != oracleFormat(events)) {
            ++colouredFaults;
            if (printed++ < 6)
                ADD_FAILURE() << "setColoredText '" << oracleEscape(coloured) << "': got '" << oracleEscape(w->getText()) << "' "
                          << oracleEscape(oracleWidgetEvents(*w)) << ", want '" << oracleEscape(text) << "' " << oracleEscape(oracleFormat(events));
        }
    }
    EXPECT_EQ(plainFaults, 0);
    EXPECT_EQ(colouredFaults, 0);
}

} // namespace
