#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "framework/core/event_dispatcher.h"
#include "framework/graphics/bitmap_font.h"
#include "framework/graphics/texture.h"
#include "framework/lua/lua_interface.h"
#include "framework/ui/ui_text_edit.h"

namespace {

// Printable glyphs 7 wide and 12 high, one texture cell each.
BitmapFontPtr fixedFont()
{
    auto font = std::make_shared<BitmapFont>("bench");
    font->setGlyphHeight(12);
    font->setGlyphSpacing(Size(0, 2));
    font->setFirstGlyph(32);
    font->setTexture(std::make_shared<Texture>());
    for (int c = 32; c < 256; ++c) {
        font->glyphsSize()[c] = Size(7, 12);
        font->glyphsAdvance()[c] = 7;
        font->glyphsTextureCoords()[c] = Rect((c % 16) * 7, (c / 16) * 12, 7, 12);
    }
    return font;
}

// About 10 KB of words in paragraphs of a few hundred bytes.
std::string tenKilobytes()
{
    static const char* const words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit"};
    std::string text;
    for (size_t i = 0; text.size() < 10 * 1024; ++i) {
        text += words[i % 8];
        text += (i % 53 == 52) ? '\n' : ' ';
    }
    return text;
}

void keystrokes(benchmark::State& state, bool wrap)
{
    g_lua.init();
    g_lua.registerClass("UIWidget");
    g_lua.registerClass("UITextEdit", "UIWidget");
    g_dispatcher.init();
    {
        auto edit = std::make_shared<UITextEdit>();
        edit->setTextEditFont(fixedFont());
        edit->setMultiline(true);
        edit->setProp(PropTextWrap, wrap);
        edit->setRect(Rect(0, 0, 400, 300));
        const std::string text = tenKilobytes();
        const int middle = static_cast<int>(text.size() / 2);
        edit->setText(text);
        int typed = 0;
        for (auto _ : state) {
            // The text grows one byte a keystroke; it is put back now and
            // then, outside the timing, so every keystroke sees about 10 KB.
            if (++typed == 64) {
                state.PauseTiming();
                edit->setText(text);
                typed = 0;
                state.ResumeTiming();
            }
            edit->setCursorPos(middle + typed, false);
            edit->appendText("x");
            benchmark::DoNotOptimize(edit->getGlyphsCoords().data());
        }
        benchmark::DoNotOptimize(edit->getDisplayedText());
        edit->destroy();
    }
    g_dispatcher.shutdown();
    g_lua.terminate();
}

void BM_TextEditKeystroke10K(benchmark::State& state) { keystrokes(state, true); }
BENCHMARK(BM_TextEditKeystroke10K)->Unit(benchmark::kMicrosecond);

// The baseline: the same text without wrapping.
void BM_TextEditKeystroke10KNoWrap(benchmark::State& state) { keystrokes(state, false); }
BENCHMARK(BM_TextEditKeystroke10KNoWrap)->Unit(benchmark::kMicrosecond);

} // namespace
