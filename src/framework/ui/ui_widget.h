#pragma once

#include <array>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "framework/core/timer.h"
#include "framework/graphics/bitmap_font.h"
#include "framework/graphics/draw_pool.h"
#include "framework/ksml/declarations.h"
#include "framework/lua/lua_object.h"
#include "framework/platform/input_event.h"
#include "framework/stdext/color.h"
#include "framework/stdext/prefetch.h"
#include "framework/stdext/rect.h"
#include "framework/ui/declarations.h"
#include "framework/ui/ui_child_id_index.h"
#include "framework/ui/ui_child_list.h"
#include "framework/ui/ui_cold_state.h"
#include "framework/ui/ui_const.h"

struct HtmlFlowScan;

// The node of the user-interface tree and the base of every widget. Owned
// through shared pointers; the parent reference is strong, and the cycle
// between a parent and its children is broken by removeChild,
// destroyChildren and destroy. Work that would cascade (geometry
// notifications, moves, state styles, position states, parent layouts) is
// deferred to g_dispatcher, a pending property bit keeping each kind from
// being queued twice. Logic thread.
class UIWidget : public LuaObject
{
public:
    using DestroyCallback = std::function<void()>;

    UIWidget();
    ~UIWidget() override;

    // --- lifecycle and identity ---------------------------------------
    void destroy();
    void addOnDestroyCallback(const std::string& name, DestroyCallback callback);
    void removeOnDestroyCallback(const std::string& name);

    void setId(std::string_view id);
    const std::string& getId() const { return m_id; }
    const std::string& getSource() const { return m_source; }

    // Returns the word as it was; with notify, a change of the bit first
    // calls "onPropertyChange"(flag, new value, old value).
    uint64_t setPropertyFlag(uint64_t flag, bool value, bool notify);
    // Changes bits without telling anyone.
    void setProp(uint64_t flag, bool value)
    {
        const uint64_t old = m_propertyFlags;
        if (value)
            m_propertyFlags |= flag;
        else
            m_propertyFlags &= ~flag;
        if ((old ^ m_propertyFlags) & DrawnProps)
            noteDrawChange();
    }
    bool hasProp(uint64_t flag) const { return (m_propertyFlags & flag) != 0; }
    uint64_t getPropertyFlags() const { return m_propertyFlags; }

    bool isDestroyed() const { return hasProp(PropDestroyed); }
    bool hasCustomId() const { return hasProp(PropCustomId); }

    // --- states ---------------------------------------------------------
    bool hasState(Fw::WidgetState state) const { return state != Fw::InvalidState && (m_states & static_cast<uint32_t>(state)) != 0; }
    bool setState(Fw::WidgetState state, bool on);
    uint32_t getStates() const { return m_states; }
    void setOn(bool on);
    void setChecked(bool checked);
    bool isOn() const { return hasState(Fw::OnState); }
    bool isChecked() const { return hasState(Fw::CheckedState); }
    // The value is only read for hover and pressed of widgets made from HTML.
    void updateState(Fw::WidgetState state, bool value = false);
    void updateStates();

    // --- styles ---------------------------------------------------------
    void applyStyle(const KSMLNodePtr& styleNode);
    void setStyle(std::string_view styleName);
    void setStyleFromNode(const KSMLNodePtr& styleNode);
    void mergeStyle(const KSMLNodePtr& styleNode);
    // mergeStyle of a node nobody else holds: it becomes part of the
    // widget's style instead of being copied into it.
    void absorbStyle(const KSMLNodePtr& styleNode);
    void updateStyle();
    const KSMLNodePtr& getStyle() const { return m_style; }
    const KSMLNodePtr& getStateStyle() const { return m_stateStyle; }
    std::string getStyleName() const;

    // --- deferred layout work ------------------------------------------
    void updateLayout();
    void updateParentLayout();
    void disableUpdateTemporarily();

    // --- tree -----------------------------------------------------------
    // No chain from the top of a tree down to a widget holds more widgets
    // than this: drawing, layout, input and the HTML passes go down the
    // tree a call level per widget. Far more than any interface nests (a
    // page's markup nests at most 512 deep); adding or inserting a child
    // that would make a tree deeper is refused with a warning.
    static constexpr int32_t MaxTreeDepth = 1024;
    // The widgets from the top of the tree down to this one, this one
    // included; counted no further than MaxTreeDepth + 1.
    int32_t getTreeDepth() const;
    void addChild(const UIWidgetPtr& child);
    void insertChild(int32_t index, const UIWidgetPtr& child);
    void removeChild(const UIWidgetPtr& child);
    // 1-based; 0 and indexes past the last child remove nothing.
    void removeChildByIndex(int32_t index);
    void removeChildren();
    void destroyChildren();
    void setParent(const UIWidgetPtr& parent);
    void lowerChild(const UIWidgetPtr& child);
    void raiseChild(const UIWidgetPtr& child);
    void lower();
    void raise();
    void moveChildToIndex(const UIWidgetPtr& child, int32_t index);
    void reorderChildren(const std::vector<UIWidgetPtr>& children);
    void lockChild(const UIWidgetPtr& child);
    void unlockChild(const UIWidgetPtr& child);
    void lock();
    void unlock();
    bool isChildLocked(const UIWidgetPtr& child) const;
    bool hasChild(const UIWidgetPtr& child) const;
    // This widget is other or lies below it.
    bool isSelfOrDescendantOf(const UIWidget& other) const;
    void updateChildrenIndexStates();

    UIWidgetPtr getChildById(std::string_view childId) const;
    UIWidgetPtr getChildByIndex(int32_t index) const;
    UIWidgetPtr getChildByPos(const Point& childPos) const;
    UIWidgetPtr getChildByState(Fw::WidgetState state) const;
    UIWidgetPtr getChildByStyleName(std::string_view styleName) const;
    UIWidgetPtr getChildAfter(const UIWidgetPtr& relativeChild) const;
    UIWidgetPtr getChildBefore(const UIWidgetPtr& relativeChild) const;
    UIWidgetPtr getNearestChild(const Point& point) const;
    UIWidgetPtr getHoveredChild() const;
    UIWidgetPtr getRootParent();
    UIWidgetPtr recursiveGetChildById(std::string_view childId) const;
    UIWidgetPtr recursiveGetChildByPos(const Point& childPos, bool wantsPhantom) const;
    UIWidgetPtr recursiveGetChildByState(Fw::WidgetState state, bool wantsPhantom) const;
    UIWidgetList recursiveGetChildren() const;
    UIWidgetList recursiveGetChildrenByPos(const Point& childPos) const;
    UIWidgetList recursiveGetChildrenByMarginPos(const Point& childPos) const;
    UIWidgetList recursiveGetChildrenByState(Fw::WidgetState state) const;
    UIWidgetList recursiveGetChildrenByStyleName(std::string_view styleName) const;
    UIWidgetPtr backwardsGetWidgetById(std::string_view id);

    // HTML content under a widget made from HTML; nothing for other widgets.
    UIWidgetPtr append(const std::string& html);
    UIWidgetPtr prepend(const std::string& html);
    UIWidgetPtr insert(int32_t index, const std::string& html);
    UIWidgetPtr html(const std::string& html);
    size_t remove(const std::string& selector);
    UIWidgetPtr querySelector(const std::string& selector);
    UIWidgetList querySelectorAll(const std::string& selector);

    void grabMouse();
    void ungrabMouse();
    void grabKeyboard();
    void ungrabKeyboard();

    const UIWidgetPtr& getParent() const { return m_parent; }
    const UIWidgetList& getChildren() const { return m_children; }
    const UIWidgetList& getLockedChildren() const { return rare().lockedChildren; }
    int getChildCount() const { return static_cast<int>(m_children.size()); }
    int32_t getChildIndex() const
    {
        if (m_parent)
            m_parent->settleChildIndexes();
        return m_childIndex;
    }
    // Asks the cache for the leading members, which a pass over thousands
    // of children reads of each: called a few children ahead of its turn.
    void prefetchLeadingMembers() const
    {
        const auto* self = reinterpret_cast<const char*>(this);
        stdext::prefetchBytes(self, static_cast<size_t>(reinterpret_cast<const char*>(&m_staleChildIndexesFrom) - self));
    }
    bool isOnHtml() const { return m_htmlNode != nullptr; }
    const HtmlNodePtr& getHtmlNode() const { return m_htmlNode; }
    void setHtmlNode(HtmlNodePtr node) { m_htmlNode = std::move(node), noteDrawChange(); }
    int32_t getHtmlInsertIndex() const { return m_htmlInsertIndex; }
    void setHtmlInsertIndex(int32_t index) { m_htmlInsertIndex = index; }
    int32_t getHtmlDocumentId() const { return m_htmlDocumentId; }
    void setHtmlDocumentId(int32_t id) { m_htmlDocumentId = id; }
    // The g_html page the widget was made for.
    uint32_t getHtmlPageId() const { return static_cast<uint32_t>(m_htmlDocumentId); }
    void setHtmlPageId(uint32_t id) { m_htmlDocumentId = static_cast<int32_t>(id); }
    // A new process-unique HTML id; the "id" attribute becomes the widget id
    // when its page indexes it for this widget's node.
    void assignHtmlId();
    // After a size change: re-marks the highest content-sized ancestors and,
    // with schedulePeers, queues the parent's children for placement.
    void refreshHtmlAncestors(bool schedulePeers);
    // The widget the offsets are taken against; for an absolute widget
    // without positioned ancestor, the top-most ancestor.
    UIWidgetPtr getContainingBlock() const;
    // Resolves percent and auto sizes against a containing content box
    // (a negative size is unknown).
    void applyRelativeSizes(int32_t availableWidth, int32_t availableHeight);
    // The HTML size pass and the placement among siblings.
    void updateHtmlSize();
    void updateHtmlPlacement();
    // The value of a style property on the widget's node, else on the
    // nearest table-part ancestors'; empty when none has it.
    std::string getCellStyle(const std::string& name) const;
    void anchorAsBlock(const UIWidgetPtr& prev, bool topDone);
    void anchorAsInline(const UIWidgetPtr& prev, bool topDone);
    // Measures the in-flow children: raises maxWidth to the content width
    // and adds the content height to totalHeight; stores this widget's
    // pending content-sized lengths from the result.
    void measureHtmlContent(int32_t& maxWidth, int32_t& totalHeight);
    // Lays out the children of a flex container.
    void layoutFlex();
    // Marks the content-relative sizes of every visible descendant pending.
    void invalidateDescendantSizes();
    // False for helper widgets (a scroll bar) the HTML passes leave alone.
    bool isHtmlLayoutEnabled() const { return m_inFlow != 0; }
    void setHtmlLayoutEnabled(bool enabled)
    {
        m_inFlow = enabled ? 1 : 0;
        noteHtmlFlowChange();
    }

    // --- geometry, visibility, enabled ---------------------------------
    // Coordinates, sizes, margins and paddings a style, layout or script
    // gives are held to this many pixels either way: far beyond any screen,
    // and sums of them in the layouts stay far from int's limits.
    static constexpr int MaxGeometry = 1 << 20;
    static constexpr int boundGeometry(int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, -MaxGeometry, MaxGeometry)); }

    bool setRect(const Rect& rect);
    void move(int x, int y);
    void bindRectToParent();
    Rect getPaddingRect() const;
    Rect getMarginRect() const;
    Rect getChildrenRect() const;

    void setLayout(const UILayoutPtr& layout);
    const UILayoutPtr& getLayout() const { return m_layout; }
    // The layout, made as the first child makes it when there is none.
    const UILayoutPtr& ensureLayout();
    UIAnchorLayoutPtr getAnchoredLayout() const;
    void breakAnchors();
    std::vector<Fw::AnchorEdge> getAnchors() const;
    Fw::AnchorEdge getAnchorType(Fw::AnchorEdge anchorEdge) const;

    void setVirtualOffset(const Point& offset);
    const Point& getVirtualOffset() const { return m_virtualOffset; }

    void setVisible(bool visible);
    void setEnabled(bool enabled);
    void showChildren();
    void hideChildren();
    void setPhantom(bool phantom) { setProp(PropPhantom, phantom); }
    void setDraggable(bool draggable) { setProp(PropDraggable, draggable); }
    void setFixedSize(bool fixed);

    void show() { setVisible(true); }
    void hide() { setVisible(false); }
    void enable() { setEnabled(true); }
    void disable() { setEnabled(false); }
    void setDisabled(bool disabled) { setEnabled(!disabled); }

    void setX(int x) { move(x, m_rect.top()); }
    void setY(int y) { move(m_rect.left(), y); }
    void setPosition(const Point& pos) { move(pos.x, pos.y); }
    void resize(int width, int height) { setRect(Rect(m_rect.topLeft(), Size(boundGeometry(width), boundGeometry(height)))); }
    void setSize(const Size& size) { resize(size.width(), size.height()); }
    void setMinWidth(int minWidth);
    void setMaxWidth(int maxWidth);
    void setMinHeight(int minHeight);
    void setMaxHeight(int maxHeight);
    void setMinSize(const Size& minSize);
    void setMaxSize(const Size& maxSize);

    const Rect& getRect() const { return m_rect; }
    Point getPosition() const { return m_rect.topLeft(); }
    Size getSize() const { return m_rect.size(); }
    int getX() const { return m_rect.left(); }
    int getY() const { return m_rect.top(); }
    int getWidth() const { return m_rect.width(); }
    int getHeight() const { return m_rect.height(); }
    const Size& getMinSize() const { return m_minSize; }
    const Size& getMaxSize() const { return m_maxSize; }
    bool containsPoint(const Point& point) const { return m_rect.contains(point); }

    bool isExplicitlyVisible() const { return hasProp(PropVisible); }
    bool isExplicitlyEnabled() const { return hasProp(PropEnabled); }
    bool isVisible() const { return !hasState(Fw::HiddenState); }
    bool isEnabled() const { return !hasState(Fw::DisabledState); }
    bool isHidden() const { return hasState(Fw::HiddenState); }
    bool isDisabled() const { return hasState(Fw::DisabledState); }
    bool isPhantom() const { return hasProp(PropPhantom); }
    bool isDraggable() const { return hasProp(PropDraggable); }
    bool isFixedSize() const { return hasProp(PropFixedSize); }

    // Margins move the widget within its parent's layout; paddings move its
    // children.
    void setMarginTop(int margin);
    void setMarginRight(int margin);
    void setMarginBottom(int margin);
    void setMarginLeft(int margin);
    void setMargin(int margin);
    void setPaddingTop(int padding);
    void setPaddingRight(int padding);
    void setPaddingBottom(int padding);
    void setPaddingLeft(int padding);
    void setPadding(int padding);
    int getMarginTop() const { return m_marginTop; }
    int getMarginRight() const { return m_marginRight; }
    int getMarginBottom() const { return m_marginBottom; }
    int getMarginLeft() const { return m_marginLeft; }
    int getPaddingTop() const { return m_paddingTop; }
    int getPaddingRight() const { return m_paddingRight; }
    int getPaddingBottom() const { return m_paddingBottom; }
    int getPaddingLeft() const { return m_paddingLeft; }

    const CssLength& getCssWidth() const { return m_cssWidth; }
    const CssLength& getCssHeight() const { return m_cssHeight; }
    void setCssWidth(const CssLength& length) { m_cssWidth = length; }
    void setCssHeight(const CssLength& length) { m_cssHeight = length; }
    DisplayType getDisplay() const { return m_display; }
    // CSS "position": 0 static, 1 absolute, 2 relative.
    uint8_t getPositionType() const { return m_position; }
    void setPositionType(uint8_t position)
    {
        m_position = position;
        noteHtmlFlowChange();
    }
    bool isFlexLayoutActive() const { return m_flexLayoutActive != 0; }
    void setFlexLayoutActive(bool active) { m_flexLayoutActive = active ? 1 : 0; }

    // --- focus ----------------------------------------------------------
    void focusChild(const UIWidgetPtr& child, Fw::FocusReason reason);
    void focusNextChild(Fw::FocusReason reason, bool rotate = false);
    void focusPreviousChild(Fw::FocusReason reason, bool rotate = false);
    void focus();
    void recursiveFocus(Fw::FocusReason reason);
    void setFocusable(bool focusable);
    const UIWidgetPtr& getFocusedChild() const { return m_focusedChild; }
    bool isFocusable() const { return hasProp(PropFocusable); }
    bool isFocused() const { return hasState(Fw::FocusState); }
    bool isActive() const { return hasState(Fw::ActiveState); }
    Fw::FocusReason getLastFocusReason() const { return m_lastFocusReason; }
    void setLastFocusReason(Fw::FocusReason reason) { m_lastFocusReason = reason; }
    Fw::AutoFocusPolicy getAutoFocusPolicy() const { return m_autoFocusPolicy; }
    void setAutoFocusPolicy(Fw::AutoFocusPolicy policy) { m_autoFocusPolicy = policy; }

    // --- input propagation ------------------------------------------------
    // Collects the widgets under the point for presses, releases and the
    // wheel, deepest first; true stops the search of lower siblings.
    bool propagateOnMouseEvent(const Point& mousePos, UIWidgetList& widgetList, bool checkContainsPoint = true);
    // Collects every overlapping widget under the point for moves.
    bool propagateOnMouseMove(const Point& mousePos, const Point& mouseMoved, UIWidgetList& widgetList);
    // Key events go down the focus chain, deepest widget first.
    bool propagateOnKeyText(std::string_view keyText);
    bool propagateOnKeyDown(uint8_t keyCode, int32_t keyboardModifiers);
    bool propagateOnKeyPress(uint8_t keyCode, int32_t keyboardModifiers, int32_t autoRepeatTicks);
    bool propagateOnKeyUp(uint8_t keyCode, int32_t keyboardModifiers);
    const Point& getLastClickPosition() const { return m_lastClickPosition; }
    int getAutoRepeatDelay() const { return m_autoRepeatDelay; }
    void setAutoRepeatDelay(int delay) { m_autoRepeatDelay = delay; }

    // --- text -------------------------------------------------------------
    // A piece of the text marked as a text event; positions are bytes of
    // the text, end exclusive.
    struct TextEvent
    {
        std::string text;
        uint64_t start = 0;
        uint64_t end = 0;
        bool noUnderline = false;
    };
    // One line piece of a text event on the screen.
    struct TextEventArea
    {
        Rect rect;
        std::string text;
    };

    void setText(std::string_view text, bool dontFireLuaCall = false);
    // "{text, colour}" runs colour their text; the rest takes the widget colour.
    void setColoredText(std::string_view text, bool dontFireLuaCall = false);
    void clearText() { setText({}); }
    const std::string& getText() const { return m_text; }
    // The text as laid out for drawing: cut and wrapped.
    const std::string& getDrawText() const { return textState().drawText; }
    void resizeToText();
    // Makes the wrapped form, less the paddings, the text itself.
    void wrapText();
    void drawText(const Rect& screenCoords);

    // Fonts: a bitmap font by name, or a TrueType file at a size with an
    // optional outline.
    void setFont(std::string_view fontName);
    // The same with the font itself.
    void setFontObject(const BitmapFontPtr& font);
    std::string getFont() const;
    const BitmapFontPtr& getFontObject() const { return m_font; }
    void setTTFFont(std::string_view name, int size, int strokeWidth, const Color& strokeColor);
    void setStroke(int width, const Color& color);
    int getStrokeWidth() const { return textState().strokeWidth; }
    const Color& getStrokeColor() const { return textState().strokeColor; }
    const std::string& getTTFFontName() const { return rare().ttfFontName; }
    const std::string& getTTFFontBaseName() const { return rare().ttfFontBaseName; }
    int getTTFFontSize() const { return textState().ttfFontSize; }
    // A scale that is not a finite number above 0 is refused.
    void setFontScale(float scale);
    // The scale alone, for a widget that lays its text out itself next.
    void resetFontScale();
    float getFontScale() const { return textState().fontScale; }

    void setTextAlign(Fw::AlignmentFlag align);
    Fw::AlignmentFlag getTextAlign() const { return textState().align; }
    void setTextOffset(const Point& offset);
    const Point& getTextOffset() const { return textState().offset; }
    void setTextWrap(bool wrap) { setTextFlags(PropTextWrap, wrap); }
    void setTextAutoResize(bool on) { setTextFlags(PropTextHorizontalAutoResize | PropTextVerticalAutoResize, on); }
    void setTextHorizontalAutoResize(bool on) { setTextFlags(PropTextHorizontalAutoResize, on); }
    void setTextVerticalAutoResize(bool on) { setTextFlags(PropTextVerticalAutoResize, on); }
    void setTextOnlyUpperCase(bool on);
    bool isTextWrap() const { return hasProp(PropTextWrap); }
    void setTextOverflowLength(uint16_t length);
    void setTextOverflowCharacter(std::string text);
    uint16_t getTextOverflowLength() const { return m_textOverflowLength; }
    const std::string& getTextOverflowCharacter() const { return textState().overflowCharacter; }
    const Size& getTextSize() const { return textState().size; }
    const Size& getNaturalTextSize() const { return m_naturalTextSize; }
    const std::vector<Point>& getGlyphPositions() const { return textState().glyphPositions; }
    const TextColorSegments& getColorSegments() const { return rare().colorSegments; }
    const TextColorSegments& getWrappedColorSegments() const { return rare().wrappedColorSegments; }
    const TextColorCoords& getColorCoords() const { return rare().colorCoords; }
    const std::shared_ptr<CoordsBuffer>& getTextCoords() const { return textState().coords; }
    const std::string& getTextLang() const { return rare().textLang; }
    TextWrapOptions& getTextStyle() { return m_textState.edit().style; }
    // The parent's record for a widget made for an HTML text node.
    TextWrapOptions& getInheritedTextStyle();
    // How often the drawing coordinates of the text were rebuilt.
    uint32_t getTextCoordsBuilds() const { return textState().coordsBuilds; }

    // The white-space handling of texts of widgets made from HTML, by the
    // node's "white-space".
    void applyWhiteSpace();
    static void collapseWhiteSpace(std::string& text, bool keepNewlines);
    static void stripLeadingLineBreak(std::string& text);
    void updateNaturalTextSize();

    // Text events: clicks on and hovering over the marked pieces.
    void setEventListener(WidgetEvents event);
    void removeEventListener(WidgetEvents event);
    bool hasEventListener(WidgetEvents event) const { return (m_events & event) != 0; }
    std::string getTextByPos(const Point& pos) const;
    void extractTextEvents();
    // The piece without its markup; its events are recorded as standing at
    // offset in the final text.
    std::string processTextEvents(std::string_view piece, size_t offset);
    // One rectangle per byte of the drawn text.
    void buildTextGlyphs(const std::vector<Rect>& glyphs);
    void updateTextGlyphPositions();
    const std::vector<TextEvent>& getTextEvents() const { return rare().textEvents; }
    const std::vector<TextEventArea>& getTextEventAreas() const { return rare().textEventAreas; }
    const std::shared_ptr<CoordsBuffer>& getTextEventUnderline() const { return rare().textEventUnderline; }

    // --- appearance the drawing reads ------------------------------------
    void setColor(const Color& color);
    const Color& getColor() const { return m_color; }
    void setBackgroundColor(const Color& color);
    const Color& getBackgroundColor() const { return m_backgroundColor; }
    float getOpacity() const { return m_opacity; }
    void setOpacity(float opacity);

    // Asks the foreground user-interface pool for a new recording.
    void requestRepaint();
    // Every change to what a widget draws calls it, so that an unchanged
    // tree shows its last recording again instead of recording it anew.
    static void noteDrawChange();

    // --- drawing, style vocabulary, image and script accessors -----------
    // Parts of the widget's own drawing, each into the screen rectangle.
    void drawBackground(const Rect& screenCoords);
    void drawBorder(const Rect& screenCoords);
    void drawIcon(const Rect& screenCoords);
    void drawImage(const Rect& screenCoords);
    // Clips to its visible rect (clipping flag, or HTML overflow scroll/clip).
    bool isClipping() const;
    void setClipping(bool clipping) { setProp(PropClipping, clipping); }

    int getMinWidth() const { return m_minSize.width(); }
    int getMaxWidth() const { return m_maxSize.width(); }
    int getMinHeight() const { return m_minSize.height(); }
    int getMaxHeight() const { return m_maxSize.height(); }
    const std::string& getHtmlId() const { return m_htmlId; }
    Point getCenter() const { return Point((m_rect.left() + m_rect.right()) / 2, (m_rect.top() + m_rect.bottom()) / 2); }
    bool containsMarginPoint(const Point& point) const { return getMarginRect().contains(point); }
    bool containsPaddingPoint(const Point& point) const { return getPaddingRect().contains(point); }
    bool intersects(const Rect& other) const { return rectsOverlap(m_rect, other); }
    bool intersectsMargin(const Rect& other) const { return rectsOverlap(getMarginRect(), other); }
    bool intersectsPadding(const Rect& other) const { return rectsOverlap(getPaddingRect(), other); }
    void setWidth(std::string length) { applyCssLength(true, length); }
    void setHeight(std::string length) { applyCssLength(false, length); }
    void applyCssLength(bool isWidth, std::string_view text);
    void setCssSize(bool isWidth, CssUnit unit, int32_t value);
    void setTop(int value) { setCssOffset(m_cssTop, value); }
    void setRight(int value) { setCssOffset(m_cssRight, value); }
    void setBottom(int value) { setCssOffset(m_cssBottom, value); }
    void setLeft(int value) { setCssOffset(m_cssLeft, value); }
    const CssLength& getCssTop() const { return m_cssTop; }
    const CssLength& getCssRight() const { return m_cssRight; }
    const CssLength& getCssBottom() const { return m_cssBottom; }
    const CssLength& getCssLeft() const { return m_cssLeft; }
    const CssLength& getLineHeight() const { return m_lineHeight; }
    // The style keys' forms: a trimmed, lower-cased CSS length text.
    void applyCssOffset(std::string_view side, std::string_view length);
    void applyLineHeight(std::string_view length);
    void setDisplay(DisplayType display);
    void setConditionIf(bool condition);
    // Stores the overflow mode; "scroll" (2) gives the widget a vertical
    // scroll bar beside it once it has a parent.
    void setOverflow(uint8_t overflow);
    uint8_t getOverflow() const { return m_overflow; }
    // Queues the widget for a deferred HTML pass (placement or size bit).
    void scheduleHtmlUpdate(uint64_t flag);
    bool isEffectivelyVisible() const { return !isHidden() || m_display != DisplayNone; }

    void setRotation(float degrees);
    void rotate(float degrees) { setRotation(degrees); }
    float getRotation() const { return m_rotation; }

    void setMarginHorizontal(int margin);
    void setMarginVertical(int margin);
    void setPaddingHorizontal(int padding);
    void setPaddingVertical(int padding);
    bool isMarginAuto(Fw::AnchorEdge side) const;

    int getBorderTopWidth() const { return m_borderWidthTop; }
    int getBorderRightWidth() const { return m_borderWidthRight; }
    int getBorderBottomWidth() const { return m_borderWidthBottom; }
    int getBorderLeftWidth() const { return m_borderWidthLeft; }
    void setBorderWidthTop(int width) { m_borderWidthTop = width, requestRepaint(); }
    void setBorderWidthRight(int width) { m_borderWidthRight = width, requestRepaint(); }
    void setBorderWidthBottom(int width) { m_borderWidthBottom = width, requestRepaint(); }
    void setBorderWidthLeft(int width) { m_borderWidthLeft = width, requestRepaint(); }
    void setBorderWidth(int width);
    const Color& getBorderTopColor() const { return borderColors().top; }
    const Color& getBorderRightColor() const { return borderColors().right; }
    const Color& getBorderBottomColor() const { return borderColors().bottom; }
    const Color& getBorderLeftColor() const { return borderColors().left; }
    void setBorderColorTop(const Color& color) { m_borderColors.edit().top = color, requestRepaint(); }
    void setBorderColorRight(const Color& color) { m_borderColors.edit().right = color, requestRepaint(); }
    void setBorderColorBottom(const Color& color) { m_borderColors.edit().bottom = color, requestRepaint(); }
    void setBorderColorLeft(const Color& color) { m_borderColors.edit().left = color, requestRepaint(); }
    void setBorderColor(const Color& color);

    int getBackgroundOffsetX() const { return m_backgroundRect.left(); }
    int getBackgroundOffsetY() const { return m_backgroundRect.top(); }
    Point getBackgroundOffset() const { return m_backgroundRect.topLeft(); }
    int getBackgroundWidth() const { return m_backgroundRect.width(); }
    int getBackgroundHeight() const { return m_backgroundRect.height(); }
    Size getBackgroundSize() const { return m_backgroundRect.size(); }
    const Rect& getBackgroundRect() const { return m_backgroundRect; }
    void setBackgroundOffsetX(int x) { m_backgroundRect.setLeft(x), requestRepaint(); }
    void setBackgroundOffsetY(int y) { m_backgroundRect.setTop(y), requestRepaint(); }
    void setBackgroundOffset(const Point& pos) { m_backgroundRect.moveTo(pos), requestRepaint(); }
    void setBackgroundWidth(int width) { m_backgroundRect.setWidth(width), requestRepaint(); }
    void setBackgroundHeight(int height) { m_backgroundRect.setHeight(height), requestRepaint(); }
    void setBackgroundSize(const Size& size) { m_backgroundRect.setSize(size), requestRepaint(); }
    void setBackgroundRect(const Rect& rect) { m_backgroundRect = rect, requestRepaint(); }

    // The icon loads on a later dispatcher turn.
    void setIcon(const std::string& path);
    const TexturePtr& getIcon() const { return icon().texture; }
    const Color& getIconColor() const { return icon().color; }
    void setIconColor(const Color& color) { m_icon.edit().color = color, requestRepaint(); }
    int getIconOffsetX() const { return icon().offset.x; }
    int getIconOffsetY() const { return icon().offset.y; }
    const Point& getIconOffset() const { return icon().offset; }
    void setIconOffsetX(int x) { m_icon.edit().offset.x = x, requestRepaint(); }
    void setIconOffsetY(int y) { m_icon.edit().offset.y = y, requestRepaint(); }
    void setIconOffset(const Point& offset) { m_icon.edit().offset = offset, requestRepaint(); }
    int getIconWidth() const { return icon().rect.width(); }
    int getIconHeight() const { return icon().rect.height(); }
    Size getIconSize() const { return icon().rect.size(); }
    const Rect& getIconRect() const { return icon().rect; }
    const Rect& getIconClip() const { return icon().clip; }
    Fw::AlignmentFlag getIconAlign() const { return icon().align; }
    void setIconWidth(int width) { m_icon.edit().rect.setWidth(width), requestRepaint(); }
    void setIconHeight(int height) { m_icon.edit().rect.setHeight(height), requestRepaint(); }
    void setIconSize(const Size& size) { m_icon.edit().rect.setSize(size), requestRepaint(); }
    void setIconRect(const Rect& rect) { m_icon.edit().rect = rect, requestRepaint(); }
    void setIconClip(const Rect& rect) { m_icon.edit().clip = rect, requestRepaint(); }
    void setIconAlign(Fw::AlignmentFlag align) { m_icon.edit().align = align, requestRepaint(); }

    // Base64 data loads from memory and leaves the image source as it was.
    void setImageSource(std::string_view source, bool base64 = false);
    // An image made in code (a QR code) in place of one from a source.
    void setImageTexture(const TexturePtr& texture) { dropImageCache(), m_image.edit().texture = texture; }
    const std::string& getImageSource() const { return image().source; }
    const TexturePtr& getImageTexture() const { return image().texture; }
    int getImageTextureWidth() const;
    int getImageTextureHeight() const;
    int getImageOffsetX() const { return image().rect.left(); }
    int getImageOffsetY() const { return image().rect.top(); }
    Point getImageOffset() const { return image().rect.topLeft(); }
    int getImageWidth() const { return image().rect.width(); }
    int getImageHeight() const { return image().rect.height(); }
    Size getImageSize() const { return image().rect.size(); }
    const Rect& getImageRect() const { return image().rect; }
    const Rect& getImageClip() const { return image().clip; }
    const Color& getImageColor() const { return image().color; }
    void setImageOffsetX(int x) { m_image.edit().rect.setLeft(x), dropImageCache(); }
    void setImageOffsetY(int y) { m_image.edit().rect.setTop(y), dropImageCache(); }
    void setImageOffset(const Point& pos) { m_image.edit().rect.moveTo(pos), dropImageCache(); }
    void setImageWidth(int width) { m_image.edit().rect.setWidth(width), dropImageCache(); }
    void setImageHeight(int height) { m_image.edit().rect.setHeight(height), dropImageCache(); }
    void setImageSize(const Size& size) { m_image.edit().rect.setSize(size), dropImageCache(); }
    void setImageRect(const Rect& rect) { m_image.edit().rect = rect, dropImageCache(); }
    void setImageClip(const Rect& rect) { m_image.edit().clip = rect, dropImageCache(); }
    void setImageColor(const Color& color) { m_image.edit().color = color, dropImageCache(); }
    int getImageBorderTop() const { return image().borderTop; }
    int getImageBorderRight() const { return image().borderRight; }
    int getImageBorderBottom() const { return image().borderBottom; }
    int getImageBorderLeft() const { return image().borderLeft; }
    void setImageBorderTop(int border) { m_image.edit().borderTop = border, setImageBordered(); }
    void setImageBorderRight(int border) { m_image.edit().borderRight = border, setImageBordered(); }
    void setImageBorderBottom(int border) { m_image.edit().borderBottom = border, setImageBordered(); }
    void setImageBorderLeft(int border) { m_image.edit().borderLeft = border, setImageBordered(); }
    void setImageBorder(int border);
    bool isImageFixedRatio() const { return hasProp(PropImageFixedRatio); }
    bool isImageSmooth() const { return hasProp(PropImageSmooth); }
    bool isImageAutoResize() const { return hasProp(PropImageAutoResize); }
    void setImageFixedRatio(bool fixed) { setProp(PropImageFixedRatio, fixed), dropImageCache(); }
    void setImageRepeated(bool repeated) { setProp(PropImageRepeated, repeated), dropImageCache(); }
    void setImageSmooth(bool smooth) { setProp(PropImageSmooth, smooth); }
    void setImageAutoResize(bool autoResize) { setProp(PropImageAutoResize, autoResize); }
    void setImageIndividualAnimation(bool individual) { setProp(PropImageIndividualAnimation, individual); }
    // Bordered mode on, geometry dropped: what an image border key does.
    void setImageBordered() { setProp(PropImageBordered, true), dropImageCache(); }
    // The next drawImage rebuilds the image's triangles.
    void dropImageCache()
    {
        if (m_image && !m_image->cachedRect.isNull())
            m_image->cachedRect = Rect();
        noteDrawChange();
    }
    const Rect& getImageCachedRect() const { return image().cachedRect; }
    const CoordsBufferPtr& getImageCoordsBuffer() const { return image().coordsBuffer; }
    // How many times drawImage rebuilt the buffer, for tests and benchmarks.
    uint32_t getImageRebuildCount() const { return image().rebuilds; }

    // Draw orders; values above 4 are stored as 4.
    uint8_t getBackgroundDrawOrder() const { return m_backgroundDrawOrder; }
    uint8_t getBorderDrawOrder() const { return m_borderDrawOrder; }
    uint8_t getIconDrawOrder() const { return m_iconDrawOrder; }
    uint8_t getImageDrawOrder() const { return m_imageDrawOrder; }
    uint8_t getTextDrawOrder() const { return m_textDrawOrder; }
    void setBackgroundDrawOrder(uint8_t order) { m_backgroundDrawOrder = clampDrawOrder(order), noteDrawChange(); }
    void setBorderDrawOrder(uint8_t order) { m_borderDrawOrder = clampDrawOrder(order), noteDrawChange(); }
    void setIconDrawOrder(uint8_t order) { m_iconDrawOrder = clampDrawOrder(order), noteDrawChange(); }
    void setImageDrawOrder(uint8_t order) { m_imageDrawOrder = clampDrawOrder(order), noteDrawChange(); }
    void setTextDrawOrder(uint8_t order) { m_textDrawOrder = clampDrawOrder(order), noteDrawChange(); }
    static uint8_t clampDrawOrder(uint8_t order) { return std::min<uint8_t>(order, 4); }

    const PainterShaderProgramPtr& getShader() const { return m_shader; }

    // Anchors in the parent's anchor layout; logged when it has none.
    void addAnchor(Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge);
    void removeAnchor(Fw::AnchorEdge anchoredEdge) { addAnchor(anchoredEdge, "none", Fw::AnchorNone); }
    void centerIn(std::string_view hookedWidgetId);
    void fill(std::string_view hookedWidgetId);
    bool hasAnchoredLayout() const { return getAnchoredLayout() != nullptr; }
    void setPlacement(const std::string& placement);
    int32_t getPlacement() const { return m_placement; }

    // Flex container and item values.
    struct FlexBasis
    {
        uint8_t unit = 0; // auto 0, px 1, percent 2, content 3
        float value = 0.0f;
    };
    void setFlexDirection(uint8_t direction) { setLayoutMode(m_flexDirection, static_cast<FlexDirection>(direction)); }
    void setFlexWrap(uint8_t wrap) { setLayoutMode(m_flexWrap, static_cast<FlexWrap>(wrap)); }
    void setJustifyContent(uint8_t justify) { setLayoutMode(m_justifyContent, static_cast<JustifyContent>(justify)); }
    void setAlignItems(uint8_t align) { setLayoutMode(m_alignItems, static_cast<AlignItems>(align)); }
    void setAlignContent(uint8_t align) { setLayoutMode(m_alignContent, static_cast<AlignContent>(align)); }
    void setAlignSelf(uint8_t align);
    void setFlexOrder(int32_t order);
    void setFlexGrow(float grow);
    void setFlexShrink(float shrink);
    void setFlexBasis(const FlexBasis& basis);
    void setFlex(std::string_view text);
    void setGap(int rowGap, int columnGap);
    void setRowGap(int gap);
    void setColumnGap(int gap);
    uint8_t getFlexDirection() const { return static_cast<uint8_t>(m_flexDirection); }
    uint8_t getFlexWrap() const { return static_cast<uint8_t>(m_flexWrap); }
    uint8_t getJustifyContent() const { return static_cast<uint8_t>(m_justifyContent); }
    uint8_t getAlignItems() const { return static_cast<uint8_t>(m_alignItems); }
    uint8_t getAlignContent() const { return static_cast<uint8_t>(m_alignContent); }
    uint8_t getAlignSelf() const { return static_cast<uint8_t>(m_alignSelf); }
    int32_t getFlexOrder() const { return m_flexOrder; }
    float getFlexGrow() const { return m_flexGrow; }
    float getFlexShrink() const { return m_flexShrink; }
    const FlexBasis& getFlexBasis() const { return m_flexBasis; }
    int getRowGap() const { return m_rowGap; }
    int getColumnGap() const { return m_columnGap; }
    uint8_t getCssFloat() const { return m_cssFloat; }
    uint8_t getCssClear() const { return m_cssClear; }
    uint8_t getJustifyItems() const { return m_justifyItems; }

    bool isFirst() const { return hasState(Fw::FirstState); }
    bool isMiddle() const { return hasState(Fw::MiddleState); }
    bool isLast() const { return hasState(Fw::LastState); }
    bool isAlternate() const { return hasState(Fw::AlternateState); }
    bool isDragging() const { return hasState(Fw::DraggingState); }
    bool isPressed() const { return hasState(Fw::PressedState); }
    bool isHovered(bool includeChildren = false) const;
    bool isChildHovered() const { return getHoveredChild() != nullptr; }
    bool isFirstOnStyle() const { return hasProp(PropFirstOnStyle); }

    UIWidgetPtr getFirstChild() const { return getChildByIndex(1); }
    UIWidgetPtr getLastChild() const { return getChildByIndex(-1); }
    UIWidgetList getReverseChildren() const { return UIWidgetList(m_children.rbegin(), m_children.rend()); }
    bool hasChildren() const { return !m_children.empty(); }
    // Null: this widget's own index; a child: its index; anything else -1.
    int32_t getChildIndex(const UIWidgetPtr& child) const;
    UIWidgetPtr getNextWidget() const;
    UIWidgetPtr getPrevWidget() const;

    // --- the widget's virtual operations, in their slot order ------------
    virtual void drawSelf(DrawPoolType drawPane);
    virtual void draw(const Rect& visibleRect, DrawPoolType drawPane);
    virtual void drawChildren(const Rect& visibleRect, DrawPoolType drawPane);
    virtual void setShader(std::string_view name);
    virtual bool hasShader() const { return m_shader != nullptr; }
    virtual void onStyleApply(std::string_view styleName, const KSMLNodePtr& styleNode);
    virtual void onGeometryChange(const Rect& oldRect, const Rect& newRect);
    virtual void onLayoutUpdate();
    virtual void onFocusChange(bool focused, Fw::FocusReason reason);
    virtual void onChildFocusChange(const UIWidgetPtr& focusedChild, const UIWidgetPtr& unfocusedChild, Fw::FocusReason reason);
    virtual void onHoverChange(bool hovered);
    virtual void onVisibilityChange(bool visible);
    virtual bool onDragEnter(const Point& mousePos);
    virtual bool onDragLeave(UIWidgetPtr droppedWidget, const Point& mousePos);
    virtual bool onDragMove(const Point& mousePos, const Point& mouseMoved);
    virtual bool onDrop(UIWidgetPtr draggedWidget, const Point& mousePos);
    virtual bool onKeyText(std::string_view keyText);
    virtual bool onKeyDown(uint8_t keyCode, int32_t keyboardModifiers);
    virtual bool onKeyPress(uint8_t keyCode, int32_t keyboardModifiers, int32_t autoRepeatTicks);
    virtual bool onKeyUp(uint8_t keyCode, int32_t keyboardModifiers);
    virtual bool onMousePress(const Point& mousePos, Fw::MouseButton button);
    virtual bool onMouseRelease(const Point& mousePos, Fw::MouseButton button);
    virtual bool onMouseMove(const Point& mousePos, const Point& mouseMoved);
    virtual bool onMouseWheel(const Point& mousePos, Fw::MouseWheelDirection direction);
    virtual bool onClick(const Point& mousePos);
    virtual bool onDoubleClick(const Point& mousePos);
    virtual void onTextHoverChange(std::string_view text, bool hovered);
    virtual void updateText();
    virtual bool isTextEdit() const { return false; }
    virtual void onTextChange(std::string_view text, std::string_view oldText);
    virtual void onFontChange(std::string_view font);
    virtual void parseCustomStyle(const KSMLNodePtr& /*styleNode*/) {}

protected:
    // The style key parsers run by the base onStyleApply, in this order.
    void parseBaseStyle(const KSMLNodePtr& styleNode);
    void parseImageStyle(const KSMLNodePtr& styleNode);
    void parseTextStyle(const KSMLNodePtr& styleNode);
    // Shared body of the handler slots: the field's last result as a bool.
    template<typename... T>
    bool callHandler(std::string_view field, const T&... args);
    // A constructor's font, without the follow-ups of setFont.
    void initFont(const BitmapFontPtr& font) { m_font = font; }
    // For widgets that lay their text out themselves.
    void setDrawText(std::string text) { m_textState.edit().drawText = std::move(text); }

private:
    // Whether child, with its subtree, fits under this widget within
    // MaxTreeDepth; warns with the verb when it does not.
    bool admitsChildDepth(const UIWidget& child, std::string_view verb) const;
    // Tears the subtree down, children before their parent, without
    // recursion: a tree a script built deep cannot exhaust the stack.
    void internalDestroy();
    // The teardown before and after the children's: the first returns
    // the children to tear down.
    UIWidgetList beginTeardown();
    void finishTeardown();
    UIWidgetList keyEventChildren() const;
    void initTextState();
    void setTextFlags(uint64_t flags, bool on);
    // The font and the follow-ups of a change; name is what onFontChange hears.
    void applyFont(const BitmapFontPtr& font, std::string_view name);
    void fontChanged(std::string_view name);
    void clearTextEvents();
    void clearColorSegments();
    void clearLockedChildren();
    // A new colour for the runs that took the widget colour.
    void recolorTextSegments(const Color& color);
    // Children from this position on have stale indexes; they are numbered
    // again when an index is next read, so removing children one by one
    // from the front costs no renumbering per removal.
    // Also what the HTML placement knew of the children from there on.
    void markChildIndexesStale(size_t from);
    // What the flow placement of the parent's children read of this widget
    // changed: the scan the parent kept past it is dropped.
    void noteHtmlFlowChange();
    void dropHtmlFlowScanFrom(size_t position);
    void settleChildIndexes() const;
    bool hasOtherFocusableChild() const;
    UIWidgetPtr candidateAround(int step) const;
    // hasChild without a shared pointer to the child.
    bool listsChild(const UIWidget& child) const;
    // Every entry into and exit from m_children goes through these, which
    // keep the membership that hasChild reads. A child that entered while
    // listed in its former parent is adopted once it has left that list.
    void noteChildListed(UIWidget& child);
    void noteChildUnlisted(UIWidget& child);
    void adoptListedChild(UIWidget& child);
    // Asks the cache for what adding or removing reads of this widget: the
    // members up to the rectangle and, for a widget made with make_shared,
    // the shared pointer's counts in front of it. The misses of a child far
    // out of the caches then overlap instead of coming one after another.
    void prefetchTreeMembers() const;
    // Where the child stands in the list; SIZE_MAX when it is not a child.
    size_t childPosition(const UIWidgetPtr& child) const;
    void setRectQuietly(const Rect& rect)
    {
        m_rect = rect;
        noteHtmlFlowChange();
        noteDrawChange();
    }
    void runGeometryPass(const Rect& oldRect);
    void updateChildrenIndexStatesNow();
    // Enables or disables one child for a lock, with its events.
    void setChildLockedEnabled(const UIWidgetPtr& child, bool enabled);
    // What every change of the explicit visibility runs after the flag.
    void afterVisibilityChange();
    UIWidgetPtr selfPtr() const { return std::const_pointer_cast<UIWidget>(std::static_pointer_cast<const UIWidget>(shared_from_this())); }
    // The HTML side of tree changes; nothing for widgets not made from HTML.
    void htmlAppendChildNode(const UIWidgetPtr& child);
    void htmlInsertChildNode(size_t position, const UIWidgetPtr& child);
    void htmlRemoveChildNode(const UIWidgetPtr& child);
    void htmlMoveChildNode(const UIWidgetPtr& child, size_t position);
    void htmlReplaceChildNodes();
    void htmlDetachNode();
    bool htmlClipsChildren() const;
    void appendHitsBackwards(const Point& childPos, bool byMargin, UIWidgetList& list) const;


    // drawing, image and flex values
    static bool rectsOverlap(const Rect& a, const Rect& b)
    {
        return a.left() <= b.right() && a.right() >= b.left() && a.top() <= b.bottom() && a.bottom() >= b.top();
    }
    void setCssOffset(CssLength& offset, int value);
    // The steps of the HTML size pass, flex layout and flow placement, and
    // the style key table.
    friend class HtmlSizePass;
    friend class HtmlFlexPass;
    friend class HtmlFlowPass;
    friend struct BaseStyleKeys;
    // The anchors of the flow placement (updateHtmlPlacement).
    void placeHtmlFlow(UIAnchorLayout& layout, const UIWidgetPtr& parent);
    // The absolute offsets of the size pass, carried as margins.
    void applyAbsoluteOffsets();
    void makeVerticalScrollBar();
    template<typename Mode>
    void setLayoutMode(Mode& field, Mode value)
    {
        if (field == value)
            return;
        field = value;
        updateLayout();
    }
    // The parent, when it is a flex container this widget takes part in.
    void notifyFlexParent();
    // The "border" shorthand and the anchor keys of a style node.
    void parseBorderShorthand(const KSMLNodePtr& node);
    // A widget made from HTML takes its node's text in place of its children.
    void inheritHtmlText(bool inherit);
    void parseAnchorKey(const KSMLNodePtr& node);
    void mergeStyleNode(const KSMLNodePtr& styleNode, bool owned);
    void parseLayoutKey(const KSMLNodePtr& node);
    void applyMargin(int side, std::string_view text);
    void rebuildImageCoords(const Rect& screenCoords);
    void addImageRect(const Rect& dest, Rect src, bool tiled);

    // What adding, removing, placing and moving a widget reads of it comes
    // first, next to the object header and the shared pointer's counts: a
    // parent working through thousands of children then touches a few
    // cache lines of each child instead of lines spread over the widget.
    // Adding and removing read the members up to the rectangle (of the id
    // only its hash), which with the counts span four lines at most
    // alignments.
    uint32_t m_states = Fw::DefaultState;
    int32_t m_childIndex = -1;
    uint64_t m_propertyFlags = 0;
    UIWidgetPtr m_parent;
    // The parent whose child list holds this widget: membership is read
    // from the child, without a lookup in the parent (see hasChild).
    const UIWidget* m_listedIn = nullptr;
    // The hash of m_id, which the parent's id index probes by: adding and
    // removing a child read none of its id.
    size_t m_idHash = 0;
    std::string m_id;
    HtmlNodePtr m_htmlNode;
    KSMLNodePtr m_style;
    UIChildList m_children;
    DisplayType m_display = DisplayInline;
    uint8_t m_flexLayoutActive = 0;
    uint8_t m_inFlow = 1;
    bool m_scrollBarWanted = false;
    Fw::FocusReason m_lastFocusReason = Fw::ActiveFocusReason;
    Fw::AutoFocusPolicy m_autoFocusPolicy = Fw::AutoFocusLast;
    uint8_t m_events = EVENT_NONE;
    // Placing and moving read these besides.
    Rect m_rect;
    KSMLNodePtr m_stateStyle;
    UILayoutPtr m_layout;
    // What setting the rectangle and placing by anchors read besides.
    Size m_minSize{-1, -1};
    Size m_maxSize{-1, -1};
    CssLength m_cssWidth;
    CssLength m_cssHeight;
    int32_t m_marginTop = 0;
    int32_t m_marginRight = 0;
    int32_t m_marginBottom = 0;
    int32_t m_marginLeft = 0;
    int32_t m_paddingTop = 0;
    int32_t m_paddingRight = 0;
    int32_t m_paddingBottom = 0;
    int32_t m_paddingLeft = 0;
    Point m_virtualOffset;

    // Read on the parent, a single object, while its children change.
    mutable size_t m_staleChildIndexesFrom = SIZE_MAX;
    // How many children are focusable: moving the focus among children none
    // of which could take it costs no walk.
    uint32_t m_focusableChildren = 0;
    // How many first children are known to wait for their placement, as of
    // the driver's count of placements done: queuing the siblings again
    // starts after them.
    uint32_t m_htmlPeersQueued = 0;
    uint32_t m_htmlPeersQueuedStamp = 0;
    UIWidgetPtr m_focusedChild;
    // The entry of a child leaves before the child's id changes (see setId).
    UIChildIdIndex m_childrenById;
    friend class UIChildIdIndex;
    // The flow placement's scan of the first children, resumed by the next
    // child placed instead of walking every sibling before it again.
    std::shared_ptr<HtmlFlowScan> m_htmlFlowScan;

    // identity and the HTML box model
    int32_t m_htmlDocumentId = 0;
    int32_t m_htmlInsertIndex = -1;
    std::string m_htmlId;
    std::string m_source;
    uint8_t m_savedDisplay = DisplayInline;
    uint8_t m_cssFloat = 0;
    uint8_t m_cssClear = 0;
    uint8_t m_justifyItems = 0;
    uint8_t m_overflow = 1;
    uint8_t m_position = 0;
    // An absolutely positioned widget's margins carry its offsets after its
    // first size pass; the style's own margins are kept here.
    bool m_offsetsInMargins = false;
    int32_t m_placement = 0;
    std::array<int32_t, 4> m_styleMargins{};
    CssLength m_lineHeight;
    CssLength m_cssTop{CssUnit::Auto};
    CssLength m_cssRight{CssUnit::Auto};
    CssLength m_cssBottom{CssUnit::Auto};
    CssLength m_cssLeft{CssUnit::Auto};
    // The scroll bar "overflow: scroll" made, reused when scroll comes back;
    // a bar asked for before the widget had a parent waits for one.
    std::weak_ptr<UIWidget> m_verticalScrollBar;
    Timer m_clickTimer;
    PainterShaderProgramPtr m_shader;

    // appearance
    Color m_color;
    Color m_backgroundColor{0.0f, 0.0f, 0.0f, 0.0f};
    int32_t m_borderWidthTop = 0;
    int32_t m_borderWidthRight = 0;
    int32_t m_borderWidthBottom = 0;
    int32_t m_borderWidthLeft = 0;
    uint8_t m_marginAutoTop = 0;
    uint8_t m_marginAutoBottom = 0;
    uint8_t m_marginAutoLeft = 0;
    uint8_t m_marginAutoRight = 0;
    uint8_t m_backgroundDrawOrder = 0;
    uint8_t m_borderDrawOrder = 0;
    uint8_t m_iconDrawOrder = 0;
    uint8_t m_imageDrawOrder = 0;
    uint8_t m_textDrawOrder = 0;
    uint16_t m_textOverflowLength = 0;
    float m_opacity = 1.0f;
    float m_rotation = 0.0f;
    int m_autoRepeatDelay = 500;
    uint32_t m_shaderRequest = 0;
    Point m_lastClickPosition;
    Rect m_backgroundRect;

    // text
    std::string m_text;
    BitmapFontPtr m_font;
    // What the HTML size pass measures a widget's text by.
    Size m_naturalTextSize{-1, -1};
    // The text's layout and drawing, made by the first text, font or text
    // key: containers and images never lay out a text.
    struct TextState
    {
        std::string drawText;
        TextWrapOptions style;
        float fontScale = 1.0f;
        int32_t ttfFontSize = 0;
        int32_t strokeWidth = 0;
        Color strokeColor = Color::black;
        Fw::AlignmentFlag align = Fw::AlignCenter;
        Point offset;
        Size size{-1, -1};
        uint32_t coordsBuilds = 0;
        std::vector<Point> glyphPositions;
        std::string overflowCharacter = "...";
        Rect cachedRect;
        const AtlasRegion* cachedAtlasRegion = nullptr;
        std::shared_ptr<CoordsBuffer> coords;
    };
    const TextState& textState() const { return m_textState.read(); }
    UIColdState<TextState> m_textState;

    // What few widgets ever set, out of the widget until one does.
    struct RareState
    {
        std::string ttfFontName;
        std::string ttfFontBaseName;
        std::string textLang;
        // Coloured runs; the default colour is the one the runs that took
        // the widget colour have.
        TextColorSegments colorSegments;
        TextColorSegments wrappedColorSegments;
        TextColorCoords colorCoords;
        Color defaultSegmentColor;
        std::vector<TextEvent> textEvents;
        std::vector<TextEventArea> textEventAreas;
        std::shared_ptr<CoordsBuffer> textEventUnderline;
        absl::flat_hash_map<std::string, DestroyCallback> onDestroyCallbacks;
        // Front: the locked child in force. Even an empty list allocates.
        UIWidgetList lockedChildren;
        // Children listed here while their m_listedIn names another parent:
        // only a child moving between two parents stands in two lists.
        absl::flat_hash_set<const UIWidget*> alsoListedChildren;
    };
    const RareState& rare() const { return m_rare.read(); }
    RareState& editRare() { return m_rare.edit(); }
    UIColdState<RareState> m_rare;

    // Made by the first image source, key or setter.
    struct ImageState
    {
        std::string source;
        TexturePtr texture;
        Rect rect;
        Rect clip;
        Color color = Color::white;
        int32_t borderTop = 0;
        int32_t borderRight = 0;
        int32_t borderBottom = 0;
        int32_t borderLeft = 0;
        uint32_t animationFrame = 0;
        uint32_t rebuilds = 0;
        Timer animationTimer;
        Rect cachedRect;
        CoordsBufferPtr coordsBuffer;
        const void* atlasRegion = nullptr;
    };
    const ImageState& image() const { return m_image.read(); }
    UIColdState<ImageState> m_image;

    // Made by the first icon or icon key.
    struct IconState
    {
        TexturePtr texture;
        Color color = Color::white;
        Rect rect;
        Rect clip;
        Point offset;
        Fw::AlignmentFlag align = Fw::AlignNone;
    };
    const IconState& icon() const { return m_icon.read(); }
    UIColdState<IconState> m_icon;

    // Made by the first border colour; the widths stay in the widget, where
    // the layouts read them.
    struct BorderColors
    {
        Color top{0.0f, 0.0f, 0.0f, 1.0f};
        Color right{0.0f, 0.0f, 0.0f, 1.0f};
        Color bottom{0.0f, 0.0f, 0.0f, 1.0f};
        Color left{0.0f, 0.0f, 0.0f, 1.0f};
    };
    const BorderColors& borderColors() const { return m_borderColors.read(); }
    UIColdState<BorderColors> m_borderColors;

    FlexDirection m_flexDirection = FlexDirection::Row;
    FlexWrap m_flexWrap = FlexWrap::NoWrap;
    JustifyContent m_justifyContent = JustifyContent::FlexStart;
    AlignItems m_alignItems = AlignItems::Stretch;
    AlignContent m_alignContent = AlignContent::Stretch;
    AlignSelf m_alignSelf = AlignSelf::Auto;
    int32_t m_rowGap = 0;
    int32_t m_columnGap = 0;
    int32_t m_flexOrder = 0;
    float m_flexGrow = 0.0f;
    float m_flexShrink = 1.0f;
    FlexBasis m_flexBasis;
};

// The HTML update driver: the deferred event that works through the queued
// widgets, size pass before placement. At most 2048 entries and 48 passes
// per event; the rest continues at the next poll, so the logic thread keeps
// running between events.
void processPendingHtmlUpdates();
// Incremented each time the driver's event ends; computed CSS lengths are
// stamped with it.
uint32_t getHtmlLayoutGeneration();
// Sees every size (PropHtmlSizePending) and placement
// (PropHtmlLayoutPending) pass the driver runs; for tests and profiling.
using HtmlPassObserver = void (*)(UIWidget& widget, uint64_t pass);
void setHtmlPassObserver(HtmlPassObserver observer);
