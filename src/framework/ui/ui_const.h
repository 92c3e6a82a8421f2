#pragma once

#include <cstdint>
#include <string_view>

namespace Fw {

// Widget states, a bit set; style words are the lower-case names.
enum WidgetState : int32_t
{
    InvalidState = -1,
    DefaultState = 0,
    ActiveState = 1,
    FocusState = 2,
    HoverState = 4,
    PressedState = 8,
    DisabledState = 16,
    CheckedState = 32,
    OnState = 64,
    FirstState = 128,
    MiddleState = 256,
    LastState = 512,
    AlternateState = 1024,
    DraggingState = 2048,
    HiddenState = 4096,
    MobileState = 8192,
    LastWidgetState = 16384
};

enum AlignmentFlag : int32_t
{
    AlignNone = 0,
    AlignLeft = 1,
    AlignRight = 2,
    AlignTop = 4,
    AlignBottom = 8,
    AlignHorizontalCenter = 16,
    AlignVerticalCenter = 32,
    AlignTopLeft = AlignTop | AlignLeft,
    AlignTopRight = AlignTop | AlignRight,
    AlignBottomLeft = AlignBottom | AlignLeft,
    AlignBottomRight = AlignBottom | AlignRight,
    AlignTopCenter = AlignTop | AlignHorizontalCenter,
    AlignBottomCenter = AlignBottom | AlignHorizontalCenter,
    AlignLeftCenter = AlignLeft | AlignVerticalCenter,
    AlignRightCenter = AlignRight | AlignVerticalCenter,
    AlignCenter = AlignHorizontalCenter | AlignVerticalCenter
};

enum AnchorEdge : uint8_t
{
    AnchorNone = 0,
    AnchorTop,
    AnchorBottom,
    AnchorLeft,
    AnchorRight,
    AnchorVerticalCenter,
    AnchorHorizontalCenter
};

enum FocusReason : uint8_t
{
    MouseFocusReason = 0,
    KeyboardFocusReason = 1,
    ActiveFocusReason = 2,
    OtherFocusReason
};

enum AutoFocusPolicy : uint8_t
{
    AutoFocusNone = 0,
    AutoFocusFirst = 1,
    AutoFocusLast = 2
};

// The translators trim and lower-case first; an unknown word gives the
// invalid state, no policy and no edge. The anchor words also ignore inner
// white space ("vertical center").
WidgetState stateFromName(std::string_view name);
AutoFocusPolicy autoFocusPolicyFromName(std::string_view name);
AnchorEdge anchorEdgeFromName(std::string_view name);
// Lower-cased with every white space removed: "top left" and "TopLeft" are
// top-left, the hyphenated form is none.
AlignmentFlag alignmentFromName(std::string_view name);
// The hyphenated CSS placement words; an unknown word is top-left.
AlignmentFlag placementFromName(std::string_view name);

} // namespace Fw

enum DisplayType : uint8_t
{
    DisplayNone = 0,
    DisplayBlock,
    DisplayInline,
    DisplayInlineBlock,
    DisplayFlex,
    DisplayInlineFlex,
    DisplayGrid,
    DisplayInlineGrid,
    DisplayTable,
    DisplayTableRowGroup,
    DisplayTableHeaderGroup,
    DisplayTableFooterGroup,
    DisplayTableRow,
    DisplayTableCell,
    DisplayTableColumnGroup,
    DisplayTableColumn,
    DisplayTableCaption,
    DisplayListItem,
    DisplayRunIn,
    DisplayContents,
    DisplayInitial,
    DisplayInherit
};

enum WidgetEvents : uint8_t
{
    EVENT_NONE = 0,
    EVENT_TEXT_CLICK = 1,
    EVENT_TEXT_HOVER = 2
};

namespace Fw {
// The listener bit of a word of the style key "events"; 0 for other words.
uint8_t widgetEventFromName(std::string_view name);
} // namespace Fw

// The bits of a widget's property word.
enum UIWidgetProperty : uint64_t
{
    PropTextWrap = 1ULL << 0,
    PropTextVerticalAutoResize = 1ULL << 1,
    PropTextHorizontalAutoResize = 1ULL << 2,
    PropTextOnlyUpperCase = 1ULL << 3,
    PropEnabled = 1ULL << 4,
    PropVisible = 1ULL << 5,
    PropFocusable = 1ULL << 6,
    PropFixedSize = 1ULL << 7,
    PropPhantom = 1ULL << 8,
    PropDraggable = 1ULL << 9,
    PropDestroyed = 1ULL << 10,
    PropClipping = 1ULL << 11,
    PropCustomId = 1ULL << 12,
    PropGeometryUpdatePending = 1ULL << 13,
    PropMovePending = 1ULL << 14,
    PropApplyingStyle = 1ULL << 15,
    PropStyleUpdatePending = 1ULL << 16,
    PropFirstOnStyle = 1ULL << 17,
    PropImageBordered = 1ULL << 18,
    PropImageFixedRatio = 1ULL << 19,
    PropImageRepeated = 1ULL << 20,
    PropImageSmooth = 1ULL << 21,
    PropImageAutoResize = 1ULL << 22,
    PropImageIndividualAnimation = 1ULL << 23,
    PropChildIndexStatesPending = 1ULL << 24,
    PropUpdatesDisabled = 1ULL << 25,
    PropHtmlLayoutPending = 1ULL << 26,
    PropHtmlSizePending = 1ULL << 27
};

// The bits that change what a widget draws; the rest are bookkeeping.
inline constexpr uint64_t DrawnProps = PropTextWrap | PropTextVerticalAutoResize | PropTextHorizontalAutoResize | PropTextOnlyUpperCase | PropEnabled |
                                       PropVisible | PropDestroyed | PropClipping | PropImageBordered | PropImageFixedRatio | PropImageRepeated |
                                       PropImageSmooth | PropImageAutoResize | PropImageIndividualAnimation;

// The unit of a CSS length.
enum class CssUnit : uint8_t
{
    Auto = 0,
    FitContent = 1,
    Px = 2,
    Em = 3,
    Percent = 4
};

// The flex values of a style, numbered as the style keys give them.
enum class FlexDirection : uint8_t
{
    Row = 0,
    RowReverse = 1,
    Column = 2,
    ColumnReverse = 3
};

enum class FlexWrap : uint8_t
{
    NoWrap = 0,
    Wrap = 1,
    WrapReverse = 2
};

enum class JustifyContent : uint8_t
{
    FlexStart = 0,
    FlexEnd = 1,
    Center = 2,
    SpaceBetween = 3,
    SpaceAround = 4,
    SpaceEvenly = 5
};

enum class AlignItems : uint8_t
{
    Stretch = 0,
    FlexStart = 1,
    FlexEnd = 2,
    Center = 3,
    Baseline = 4
};

enum class AlignContent : uint8_t
{
    Stretch = 0,
    FlexStart = 1,
    FlexEnd = 2,
    Center = 3,
    SpaceBetween = 4,
    SpaceAround = 5,
    SpaceEvenly = 6
};

// Auto defers to the container's align-items.
enum class AlignSelf : uint8_t
{
    Auto = 0,
    Stretch = 1,
    FlexStart = 2,
    FlexEnd = 3,
    Center = 4,
    Baseline = 5
};

enum class FlexBasisUnit : uint8_t
{
    Auto = 0,
    Px = 1,
    Percent = 2,
    Content = 3
};

inline bool isRowDirection(FlexDirection direction) { return direction == FlexDirection::Row || direction == FlexDirection::RowReverse; }
inline bool isReversedDirection(FlexDirection direction) { return direction == FlexDirection::RowReverse || direction == FlexDirection::ColumnReverse; }

// One CSS length of a widget; computed is -1 until something resolved it.
struct CssLength
{
    CssUnit unit = CssUnit::Px;
    int32_t value = 0;
    int32_t computed = -1;
    int32_t stamp = 0;
    bool pending = false;
};
