#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "framework/core/timer.h"
#include "framework/graphics/bitmap_font.h"
#include "framework/graphics/draw_pool.h"
#include "framework/ksml/declarations.h"
#include "framework/lua/lua_object.h"
#include "framework/platform/input_event.h"
#include "framework/stdext/color.h"
#include "framework/stdext/rect.h"
#include "framework/ui/declarations.h"
#include "framework/ui/ui_const.h"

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
        if (value)
            m_propertyFlags |= flag;
        else
            m_propertyFlags &= ~flag;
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
    void updateStyle();
    const KSMLNodePtr& getStyle() const { return m_style; }
    const KSMLNodePtr& getStateStyle() const { return m_stateStyle; }
    std::string getStyleName() const;

    // --- deferred layout work ------------------------------------------
    void updateLayout();
    void updateParentLayout();
    void disableUpdateTemporarily();

    // --- tree -----------------------------------------------------------
    void addChild(const UIWidgetPtr& child);
    void insertChild(int32_t index, const UIWidgetPtr& child);
    void removeChild(UIWidgetPtr child);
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
    const UIWidgetList& getLockedChildren() const { return m_lockedChildren; }
    size_t getChildCount() const { return m_children.size(); }
    int32_t getChildIndex() const { return m_childIndex; }
    bool isOnHtml() const { return m_htmlNode != nullptr; }
    const HtmlNodePtr& getHtmlNode() const { return m_htmlNode; }
    void setHtmlNode(HtmlNodePtr node) { m_htmlNode = std::move(node); }
    int32_t getHtmlInsertIndex() const { return m_htmlInsertIndex; }
    void setHtmlInsertIndex(int32_t index) { m_htmlInsertIndex = index; }
    int32_t getHtmlDocumentId() const { return m_htmlDocumentId; }
    void setHtmlDocumentId(int32_t id) { m_htmlDocumentId = id; }

    // --- geometry, visibility, enabled ---------------------------------
    bool setRect(const Rect& rect);
    void move(int x, int y);
    void bindRectToParent();
    Rect getPaddingRect() const;
    Rect getMarginRect() const;
    Rect getChildrenRect() const;

    void setLayout(const UILayoutPtr& layout);
    const UILayoutPtr& getLayout() const { return m_layout; }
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
    void resize(int width, int height) { setRect(Rect(m_rect.topLeft(), Size(width, height))); }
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
    bool isClipping() const { return hasProp(PropClipping); }
    void setClipping(bool clipping) { setProp(PropClipping, clipping); }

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
    void setPositionType(uint8_t position) { m_position = position; }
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
    uint16_t getAutoRepeatDelay() const { return m_autoRepeatDelay; }
    void setAutoRepeatDelay(uint16_t delay) { m_autoRepeatDelay = delay; }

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
    const std::string& getDrawText() const { return m_drawText; }
    void resizeToText();
    // Makes the wrapped form, less the paddings, the text itself.
    void wrapText();
    void drawText(const Rect& screenCoords);

    // Fonts: a bitmap font by name, or a TrueType file at a size with an
    // optional outline.
    void setFont(const std::string& fontName);
    std::string getFont() const;
    const BitmapFontPtr& getFontObject() const { return m_font; }
    void setTTFFont(const std::string& name, int size, int strokeWidth, const Color& strokeColor);
    void setStroke(int width, const Color& color);
    int getStrokeWidth() const { return m_strokeWidth; }
    const Color& getStrokeColor() const { return m_strokeColor; }
    const std::string& getTTFFontName() const { return m_ttfFontName; }
    const std::string& getTTFFontBaseName() const { return m_ttfFontBaseName; }
    int getTTFFontSize() const { return m_ttfFontSize; }
    // A scale that is not a finite number above 0 is refused.
    void setFontScale(float scale);
    float getFontScale() const { return m_fontScale; }

    void setTextAlign(Fw::AlignmentFlag align);
    Fw::AlignmentFlag getTextAlign() const { return m_textAlign; }
    void setTextOffset(const Point& offset);
    const Point& getTextOffset() const { return m_textOffset; }
    void setTextWrap(bool wrap) { setTextFlags(PropTextWrap, wrap); }
    void setTextAutoResize(bool on) { setTextFlags(PropTextHorizontalAutoResize | PropTextVerticalAutoResize, on); }
    void setTextHorizontalAutoResize(bool on) { setTextFlags(PropTextHorizontalAutoResize, on); }
    void setTextVerticalAutoResize(bool on) { setTextFlags(PropTextVerticalAutoResize, on); }
    void setTextOnlyUpperCase(bool on);
    bool isTextWrap() const { return hasProp(PropTextWrap); }
    void setTextOverflowLength(uint16_t length);
    void setTextOverflowCharacter(std::string_view text);
    uint16_t getTextOverflowLength() const { return m_textOverflowLength; }
    const std::string& getTextOverflowCharacter() const { return m_textOverflowCharacter; }
    const Size& getTextSize() const { return m_textSize; }
    const Size& getNaturalTextSize() const { return m_naturalTextSize; }
    const std::vector<Point>& getGlyphPositions() const { return m_glyphPositions; }
    const TextColorSegments& getColorSegments() const { return m_colorSegments; }
    const TextColorSegments& getWrappedColorSegments() const { return m_wrappedColorSegments; }
    const TextColorCoords& getColorCoords() const { return m_colorCoords; }
    const std::shared_ptr<CoordsBuffer>& getTextCoords() const { return m_textCoords; }
    const std::string& getTextLang() const { return m_textLang; }
    TextWrapOptions& getTextStyle() { return m_textStyle; }
    // The parent's record for a widget made for an HTML text node.
    TextWrapOptions& getInheritedTextStyle();
    // How often the drawing coordinates of the text were rebuilt.
    uint32_t getTextCoordsBuilds() const { return m_textCoordsBuilds; }

    // The white-space handling of texts of widgets made from HTML.
    void applyWhiteSpace(std::string_view mode);
    static void collapseWhiteSpace(std::string& text, bool keepNewlines);
    static void stripLeadingLineBreak(std::string& text);
    void updateNaturalTextSize();

    // Text events: clicks on and hovering over the marked pieces.
    void setEventListener(uint8_t event);
    void removeEventListener(uint8_t event);
    bool hasEventListener(uint8_t event) const { return (m_events & event) != 0; }
    std::string getTextByPos(const Point& pos) const;
    void extractTextEvents();
    // The piece without its markup; its events are recorded as standing at
    // offset in the final text.
    std::string processTextEvents(std::string_view piece, size_t offset);
    // One rectangle per byte of the drawn text.
    void buildTextGlyphs(const std::vector<Rect>& glyphs);
    void updateTextGlyphPositions();
    const std::vector<TextEvent>& getTextEvents() const { return m_textEvents; }
    const std::vector<TextEventArea>& getTextEventAreas() const { return m_textEventAreas; }
    const std::shared_ptr<CoordsBuffer>& getTextEventUnderline() const { return m_textEventUnderline; }

    // --- appearance the drawing reads ------------------------------------
    void setColor(const Color& color);
    const Color& getColor() const { return m_color; }
    void setBackgroundColor(const Color& color);
    const Color& getBackgroundColor() const { return m_backgroundColor; }
    float getOpacity() const { return m_opacity; }
    void setOpacity(float opacity);

    // Asks the foreground user-interface pool for a new recording.
    void requestRepaint();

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

private:
    void internalDestroy();
    UIWidgetList keyEventChildren() const;
    void initTextState();
    void setTextFlags(uint64_t flags, bool on);
    void clearTextEvents();
    // A new colour for the runs that took the widget colour.
    void recolorTextSegments(const Color& color);
    // Sets childIndex from the position for children from..to (exclusive).
    void renumberChildren(size_t from, size_t to = SIZE_MAX);
    void setRectQuietly(const Rect& rect) { m_rect = rect; }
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
    void refreshHtmlAncestors(bool queueSiblings);
    bool htmlClipsChildren() const;
    void appendHitsBackwards(const Point& childPos, bool byMargin, UIWidgetList& list) const;

    // identity and tree
    std::string m_id;
    std::string m_htmlId;
    int32_t m_htmlDocumentId = 0;
    UIWidgetPtr m_parent;
    UIWidgetList m_children;
    HtmlNodePtr m_htmlNode;
    KSMLNodePtr m_style;
    std::string m_source;
    int16_t m_childIndex = -1;
    uint8_t m_events = EVENT_NONE;

    // geometry and box model
    Rect m_rect;
    Point m_virtualOffset;
    Size m_minSize{-1, -1};
    Size m_maxSize{-1, -1};
    DisplayType m_display = DisplayInline;
    uint8_t m_savedDisplay = DisplayInline;
    uint8_t m_cssFloat = 0;
    uint8_t m_cssClear = 0;
    uint8_t m_justifyItems = 0;
    uint8_t m_overflow = 1;
    uint8_t m_position = 0;
    uint8_t m_flexLayoutActive = 0;
    int32_t m_placement = 0;
    CssLength m_cssWidth;
    CssLength m_cssHeight;
    CssLength m_lineHeight;
    CssLength m_cssTop{CssUnit::Auto};
    CssLength m_cssRight{CssUnit::Auto};
    CssLength m_cssBottom{CssUnit::Auto};
    CssLength m_cssLeft{CssUnit::Auto};
    UILayoutPtr m_layout;
    UIWidgetList m_lockedChildren;
    UIWidgetPtr m_focusedChild;
    uint8_t m_inFlow = 1;
    UITextMap<UIWidgetPtr> m_childrenById;
    absl::flat_hash_map<std::string, DestroyCallback> m_onDestroyCallbacks;
    int32_t m_htmlInsertIndex = -1;
    Timer m_clickTimer;
    Fw::FocusReason m_lastFocusReason = Fw::ActiveFocusReason;
    Fw::AutoFocusPolicy m_autoFocusPolicy = Fw::AutoFocusLast;
    uint64_t m_propertyFlags = 0;
    PainterShaderProgramPtr m_shader;
    KSMLNodePtr m_stateStyle;
    uint32_t m_states = Fw::DefaultState;

    // appearance
    Color m_color;
    Color m_backgroundColor{0.0f, 0.0f, 0.0f, 0.0f};
    Color m_borderColorTop{0.0f, 0.0f, 0.0f, 1.0f};
    Color m_borderColorRight{0.0f, 0.0f, 0.0f, 1.0f};
    Color m_borderColorBottom{0.0f, 0.0f, 0.0f, 1.0f};
    Color m_borderColorLeft{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t m_borderWidthTop = 0;
    int32_t m_borderWidthRight = 0;
    int32_t m_borderWidthBottom = 0;
    int32_t m_borderWidthLeft = 0;
    int32_t m_marginTop = 0;
    int32_t m_marginRight = 0;
    int32_t m_marginBottom = 0;
    int32_t m_marginLeft = 0;
    int32_t m_paddingTop = 0;
    int32_t m_paddingRight = 0;
    int32_t m_paddingBottom = 0;
    int32_t m_paddingLeft = 0;
    uint8_t m_marginAutoTop = 0;
    uint8_t m_marginAutoBottom = 0;
    uint8_t m_marginAutoLeft = 0;
    uint8_t m_marginAutoRight = 0;
    float m_opacity = 1.0f;
    float m_rotation = 0.0f;
    uint16_t m_autoRepeatDelay = 500;
    Point m_lastClickPosition;

    // text
    std::string m_text;
    std::string m_drawText;
    TextWrapOptions m_textStyle;
    std::string m_textLang;
    BitmapFontPtr m_font;
    float m_fontScale = 1.0f;
    std::string m_ttfFontName;
    std::string m_ttfFontBaseName;
    int32_t m_ttfFontSize = 0;
    int32_t m_strokeWidth = 0;
    Color m_strokeColor = Color::black;
    Fw::AlignmentFlag m_textAlign = Fw::AlignCenter;
    Point m_textOffset;
    Size m_textSize{-1, -1};
    Size m_naturalTextSize{-1, -1};
    std::vector<Point> m_glyphPositions;
    uint16_t m_textOverflowLength = 0;
    std::string m_textOverflowCharacter = "...";
    Rect m_cachedTextRect;
    const AtlasRegion* m_cachedAtlasRegion = nullptr;
    TextColorSegments m_colorSegments;
    TextColorSegments m_wrappedColorSegments;
    TextColorCoords m_colorCoords;
    std::shared_ptr<CoordsBuffer> m_textCoords;
    Color m_defaultSegmentColor;
    uint32_t m_textCoordsBuilds = 0;
    std::vector<TextEvent> m_textEvents;
    std::vector<TextEventArea> m_textEventAreas;
    std::shared_ptr<CoordsBuffer> m_textEventUnderline;
};
