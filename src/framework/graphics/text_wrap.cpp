// BitmapFont::wrapText: CSS-like line breaking over UTF-8 text.
#include "framework/graphics/bitmap_font.h"

#include <algorithm>
#include <array>

namespace {

// Bytes that need no decision of their own: ASCII other than a line break,
// a space, a tab or a hyphen.
constexpr std::array<bool, 256> PlainBytes = [] {
    // All entries start false and the loop stops at 0x80, so bytes of multi-byte characters are
    // never plain.
    std::array<bool, 256> plain{};
    for (int b = 0; b < 0x80; ++b)
        plain[b] = b != '\n' && b != ' ' && b != '\t' && b != '-';
    return plain;
}();

// Builds the wrapped text in one pass. run() appends characters to m_out and adds up the line's
// width, while recordBreak() remembers the latest place where the line may be split. When a
// character does not fit, the newline goes in at that place, or at the end of the output if there
// is none, and the character is then appended. Colour segments, if given, are shifted in place for
// each inserted byte.
class Wrapper
{
public:
    Wrapper(const BitmapFont& font, std::string_view text, int maxWidth, const TextWrapOptions& options,
            TextColorSegments* segments)
        : m_font(font), m_text(text), m_maxWidth(maxWidth), m_options(options), m_segments(segments)
    {
        m_out.reserve(text.size() + text.size() / 8);
    }

    std::string run()
    {
        const size_t n = m_text.size();
        size_t i = 0;
        while (i < n) {
            const auto c = static_cast<uint8_t>(m_text[i]);
            if (c == '\n') {
                m_out.push_back('\n');
                reset();
                ++i;
            } else if (c == ' ' || c == '\t') {
                // A tab is written and measured as one space.
                const int w = byteWidth(' ');
                if (overflows(w)) {
                    breakLine(false);
                    m_out.push_back(' ');
                    m_lineWidth += w;
                } else {
                    m_out.push_back(' ');
                    m_lineWidth += w;
                    // Recorded after the space, which therefore stays at the end of the old line.
                    // With 10 per character and a limit of 50, "ab cdef" records position 3 at
                    // width 30, overflows at 'e' and becomes "ab ", newline, "cdef".
                    recordBreak(false);
                }
                ++i;
            } else if (c == '-') {
                const int w = byteWidth('-');
                if (overflows(w))
                    breakLine(false);
                m_out.push_back('-');
                m_lineWidth += w;
                recordBreak(false);
                ++i;
            } else if (c < 0x80) {
                // An empty run means that this byte does not fit, so the code below has to break
                // the line. The byte is then appended whatever its width, which keeps the loop
                // moving even if one glyph is wider than the limit.
                const size_t end = plainRun(i);
                if (end > i) {
                    i = end;
                    continue;
                }
                const int w = byteWidth(c);
                if (overflows(w))
                    decideBreak(m_options.overflowWrap == 2 || m_options.wordBreak == 1);
                m_out.push_back(static_cast<char>(c));
                m_lineWidth += w;
                ++i;
            } else {
                i += multiByte(i);
            }
        }
        // Moves the result out of the member, so a Wrapper serves for one run.
        return std::move(m_out);
    }

private:
    int byteWidth(uint8_t b) const
    {
        // A glyph without a positive advance falls back to its width. plainRun repeats this
        // formula on raw pointers, so change both together.
        const int advance = m_font.getGlyphsAdvance()[b];
        return (advance > 0 ? advance : m_font.getGlyphsSize()[b].width()) + m_font.getGlyphSpacing().width();
    }

    // A line may fill the limit exactly: at a limit of 50, 40 + 10 fits.
    bool overflows(int w) const { return m_lineWidth + w > m_maxWidth; }

    // Copies the bytes from i on that need no decision (ASCII other than
    // the break characters, while the line still fits) in one append; the
    // locals keep the widths out of memory the output writes may alias.
    // Returns where the run stopped.
    size_t plainRun(size_t i)
    {
        const char* text = m_text.data();
        const size_t n = m_text.size();
        const int* advance = m_font.getGlyphsAdvance().data();
        const Size* sizes = m_font.getGlyphsSize().data();
        const int spacing = m_font.getGlyphSpacing().width();
        const int maxWidth = m_maxWidth;
        int lineWidth = m_lineWidth;
        size_t end = i;
        while (end < n) {
            const auto b = static_cast<uint8_t>(text[end]);
            if (!PlainBytes[b])
                break;
            const int w = (advance[b] > 0 ? advance[b] : sizes[b].width()) + spacing;
            if (lineWidth + w > maxWidth)
                break;
            lineWidth += w;
            ++end;
        }
        m_out.append(text + i, end - i);
        m_lineWidth = lineWidth;
        return end;
    }

    void reset()
    {
        // The break position belongs to the line just ended; keeping it would put a later newline
        // into that line.
        m_lineWidth = 0;
        m_breakPos = -1;
        m_widthAtBreak = 0;
        m_hyphenAtBreak = false;
    }

    void recordBreak(bool hyphen)
    {
        // A byte offset in the output, not in the input, with the width up to it. Each call
        // replaces the one before, so the latest possible place wins.
        m_breakPos = static_cast<int64_t>(m_out.size());
        m_widthAtBreak = m_lineWidth;
        m_hyphenAtBreak = hyphen;
    }

    void shiftSegmentsAfter(int64_t pos)
    {
        if (!m_segments)
            return;
        // A segment that starts at pos stays and so covers the inserted byte: for an insertion at
        // 3, a start of 3 stays and 4 becomes 5.
        for (auto& segment : *m_segments)
            if (segment.first > pos)
                ++segment.first;
    }

    void shiftSegmentsFrom(int64_t pos)
    {
        if (!m_segments)
            return;
        // Callers pass the output size after appending. For a byte appended at 5 they pass 6, so a
        // start of 5 stays on that byte and 6 becomes 7, just as shiftSegmentsAfter(5) would do.
        for (auto& segment : *m_segments)
            if (segment.first >= pos)
                ++segment.first;
    }

    void newLine()
    {
        m_out.push_back('\n');
        shiftSegmentsFrom(static_cast<int64_t>(m_out.size()));
        reset();
    }

    void breakLine(bool hyphenate)
    {
        if (m_breakPos >= 0) {
            // The hyphen goes in first and the position moves past it, so the newline follows it.
            // With 10 per character and a limit of 50, "ab", a soft hyphen and "cdef" break at 'f'
            // into "ab-" and "cdef".
            if (m_hyphenAtBreak) {
                m_out.insert(m_out.begin() + m_breakPos, '-');
                shiftSegmentsAfter(m_breakPos);
                ++m_breakPos;
            }
            m_out.insert(m_out.begin() + m_breakPos, '\n');
            shiftSegmentsAfter(m_breakPos);
            // The text behind the break moves to the new line and keeps its width: 50 in all with
            // 30 at the break leaves 20. Work it out before reset(), which clears both values.
            const int width = std::max(m_lineWidth - m_widthAtBreak, 0);
            reset();
            m_lineWidth = width;
            return;
        }
        if (hyphenate && m_options.hyphens == 2) {
            m_out.push_back('-');
            shiftSegmentsFrom(static_cast<int64_t>(m_out.size()));
        }
        newLine();
    }

    void decideBreak(bool forced)
    {
        // A recorded place always comes first. Without one the line is split right here in all
        // cases; the options only decide whether breakLine may add a hyphen.
        if (m_breakPos >= 0)
            breakLine(false);
        else if (forced || m_options.overflowWrap == 1)
            breakLine(true);
        else
            newLine();
    }

    // Reads the character at i; returns its length in bytes.
    size_t multiByte(size_t i)
    {
        const size_t n = m_text.size();
        const auto lead = static_cast<uint8_t>(m_text[i]);
        // A byte that starts no complete sequence keeps length 1 and its own value as code, so the
        // caller still advances.
        size_t length = 1;
        uint32_t code = lead;
        if ((lead & 0xE0) == 0xC0 && i + 1 < n) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0 && i + 2 < n) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0 && i + 3 < n) {
            length = 4;
            code = lead & 0x07;
        }
        // Each further byte adds six bits: 0xC2 0xA0 gives 2 * 64 + 32 = 0xA0.
        for (size_t k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<uint8_t>(m_text[i + k]) & 0x3F);
        const std::string_view bytes = m_text.substr(i, length);

        if (code == 0xA0 && m_options.keepNbsp)
            return glued(bytes);
        // The soft hyphen is not copied to the output; it only marks a place, and the hyphens
        // option decides whether a break there shows a '-'. With the option off it is handled like
        // any other character.
        if (code == 0xAD && m_options.softHyphenBreaks) {
            recordBreak(m_options.hyphens == 1 || m_options.hyphens == 2);
            return length;
        }
        if (code == 0x200B && m_options.zeroWidthSpaceBreaks) {
            recordBreak(false);
            return length;
        }
        if (code == 0x2060 && m_options.wordJoinerGlues)
            return glued(bytes);

        // Kana, CJK ideographs and Hangul syllables. The flag only selects the forced split in
        // decideBreak, so an earlier recorded place is still preferred.
        const bool cjk = !m_options.keepCjk && ((code >= 0x3040 && code <= 0x30FF) || (code >= 0x3400 && code <= 0x4DBF) ||
                                                (code >= 0x4E00 && code <= 0x9FFF) || (code >= 0xAC00 && code <= 0xD7AF));
        const int w = width(bytes);
        if (overflows(w))
            decideBreak(m_options.overflowWrap == 2 || m_options.wordBreak == 1 || cjk);
        m_out.append(bytes);
        m_lineWidth += w;
        return length;
    }

    size_t glued(std::string_view bytes)
    {
        const int w = width(bytes);
        // No break is recorded on either side, so on overflow the character moves to the new line
        // together with the text since the last recorded place.
        if (overflows(w))
            breakLine(true);
        m_out.append(bytes);
        m_lineWidth += w;
        return bytes.size();
    }

    int width(std::string_view bytes) const
    {
        if (bytes.size() == 1)
            return byteWidth(static_cast<uint8_t>(bytes[0]));
        return m_font.calculateTextBoxSize(bytes).width();
    }

    // Font, text and options are not copied and must outlive the Wrapper.
    const BitmapFont& m_font;
    std::string_view m_text;
    int m_maxWidth;
    const TextWrapOptions& m_options;
    TextColorSegments* m_segments;
    std::string m_out;
    int m_lineWidth = 0;
    // -1 while the current line has no place to break.
    int64_t m_breakPos = -1;
    int m_widthAtBreak = 0;
    bool m_hyphenAtBreak = false;
};

} // namespace

std::string BitmapFont::wrapText(std::string_view text, int maxWidth, const TextWrapOptions& options,
                                 TextColorSegments* segments) const
{
    // Nothing can be wrapped here, so the text comes back unchanged and the segments are left
    // alone.
    if (text.empty() || maxWidth < 1)
        return std::string(text);
    return Wrapper(*this, text, maxWidth, options, segments).run();
}
