/*
 * Turns style words into enum values by linear search in small constant tables. The state, focus
 * policy, anchor and alignment lookups fold the word first through one fixed-buffer helper, which
 * trims, lower-cases and can drop inner white space. Placement words are lower-cased in a string
 * instead, and event words are compared exactly. A word that no table holds gives a fallback
 * chosen by each function; for placements that is a real value, top-left.
 */
#include "framework/ui/ui_const.h"

#include <array>
#include <string>
#include <utility>

#include "framework/stdext/string.h"

namespace {

// Trimmed and ASCII-lower-cased into a small buffer, so that a style tag
// costs no allocation; a word longer than any name fits nothing.
class FoldedWord
{
public:
    // Skips white space at both ends, then copies one character at a time: " Focus " becomes
    // "focus", and with dropInnerSpace "Vertical Center" becomes "verticalcenter". Without that
    // flag inner white space is kept and counts in the comparison.
    FoldedWord(std::string_view name, bool dropInnerSpace)
    {
        size_t begin = 0;
        size_t end = name.size();
        while (begin < end && stdext::isWhiteSpace(name[begin]))
            ++begin;
        while (end > begin && stdext::isWhiteSpace(name[end - 1]))
            --end;
        for (size_t i = begin; i < end; ++i) {
            char c = name[i];
            if (dropInnerSpace && stdext::isWhiteSpace(c))
                continue;
            // Reached only with a further character to store, so a word of exactly 24 characters
            // still fits and the 25th marks the overflow.
            if (m_size == m_text.size()) {
                m_overflow = true;
                return;
            }
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            m_text[m_size++] = c;
        }
    }

    // An overflowed buffer holds just the front of the word, which must not pass for the whole.
    bool is(std::string_view word) const { return !m_overflow && std::string_view(m_text.data(), m_size) == word; }

private:
    // The longest table word, "horizontalcenter", takes 16 characters; an entry longer than this
    // buffer could never match.
    std::array<char, 24> m_text{};
    size_t m_size = 0;
    bool m_overflow = false;
};

constexpr std::array<std::pair<std::string_view, Fw::WidgetState>, 14> StateNames{{
    {"active", Fw::ActiveState},
    {"focus", Fw::FocusState},
    {"hover", Fw::HoverState},
    {"pressed", Fw::PressedState},
    {"disabled", Fw::DisabledState},
    {"checked", Fw::CheckedState},
    {"on", Fw::OnState},
    {"first", Fw::FirstState},
    {"middle", Fw::MiddleState},
    {"last", Fw::LastState},
    {"alternate", Fw::AlternateState},
    {"dragging", Fw::DraggingState},
    {"hidden", Fw::HiddenState},
    {"mobile", Fw::MobileState},
}};

constexpr std::array<std::pair<std::string_view, Fw::AnchorEdge>, 6> EdgeNames{{
    {"top", Fw::AnchorTop},
    {"bottom", Fw::AnchorBottom},
    {"left", Fw::AnchorLeft},
    {"right", Fw::AnchorRight},
    {"verticalcenter", Fw::AnchorVerticalCenter},
    {"horizontalcenter", Fw::AnchorHorizontalCenter},
}};

} // namespace

namespace Fw {

WidgetState stateFromName(std::string_view name)
{
    const FoldedWord word(name, false);
    for (const auto& [text, state] : StateNames)
        if (word.is(text))
            return state;
    // As a mask -1 has every bit set, so test for it before combining the result with other
    // states.
    return InvalidState;
}

AutoFocusPolicy autoFocusPolicyFromName(std::string_view name)
{
    const FoldedWord word(name, false);
    if (word.is("first"))
        return AutoFocusFirst;
    if (word.is("last"))
        return AutoFocusLast;
    return AutoFocusNone;
}

AnchorEdge anchorEdgeFromName(std::string_view name)
{
    const FoldedWord word(name, true);
    for (const auto& [text, edge] : EdgeNames)
        if (word.is(text))
            return edge;
    return AnchorNone;
}

AlignmentFlag alignmentFromName(std::string_view name)
{
    // A single edge word also centres on the other axis: "left" gives 1 | 32 = 33, not the bare
    // AlignLeft.
    static constexpr std::pair<std::string_view, AlignmentFlag> Names[] = {
        {"top", AlignTopCenter},         {"bottom", AlignBottomCenter},   {"left", AlignLeftCenter},
        {"right", AlignRightCenter},     {"topleft", AlignTopLeft},       {"topright", AlignTopRight},
        {"bottomleft", AlignBottomLeft}, {"bottomright", AlignBottomRight}, {"center", AlignCenter},
    };
    const FoldedWord word(name, true);
    for (const auto& [text, align] : Names)
        if (word.is(text))
            return align;
    return AlignNone;
}

// White space is neither trimmed nor dropped here: "Top-Left" is found, while "center " with a
// trailing blank falls through to top-left. Only an empty word and "auto" give none.
AlignmentFlag placementFromName(std::string_view name)
{
    std::string word(name);
    stdext::tolower(word);
    if (word.empty() || word == "auto")
        return AlignNone;
    static constexpr std::pair<std::string_view, AlignmentFlag> Names[] = {
        {"top-left", AlignTopLeft},          {"top-right", AlignTopRight},       {"bottom-left", AlignBottomLeft},
        {"bottom-right", AlignBottomRight},  {"left-center", AlignLeftCenter},   {"center-left", AlignLeftCenter},
        {"right-center", AlignRightCenter},  {"center-right", AlignRightCenter}, {"top-center", AlignTopCenter},
        {"center-top", AlignTopCenter},      {"bottom-center", AlignBottomCenter}, {"center-bottom", AlignBottomCenter},
        {"center", AlignCenter},             {"middle", AlignCenter},
    };
    for (const auto& [text, align] : Names)
        if (word == text)
            return align;
    return AlignTopLeft;
}

uint8_t widgetEventFromName(std::string_view name)
{
    // Compared without folding, so "Text-Click" gives 0.
    static const std::pair<std::string_view, uint8_t> EventNames[] = {{"text-click", EVENT_TEXT_CLICK}, {"text-hover", EVENT_TEXT_HOVER}};
    for (const auto& [text, event] : EventNames)
        if (name == text)
            return event;
    return 0;
}

} // namespace Fw
