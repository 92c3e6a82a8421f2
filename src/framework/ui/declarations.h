/*
 * Forward-declares the UI classes and names their shared_ptr handles, so headers can mention these
 * types without including their definitions; code that dereferences a handle still needs the full
 * class. It also supplies a string-keyed hash map that can be searched by view.
 */
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <absl/container/flat_hash_map.h>

class UIWidget;
class UIManager;
class UILayout;
class UIBoxLayout;
class UIVerticalLayout;
class UIHorizontalLayout;
class UIGridLayout;
class UIQrCode;
class UIAnchor;
class UIAnchorGroup;
class UIAnchorLayout;
class HtmlNode;
class Texture;
class PainterShaderProgram;

using UIWidgetPtr = std::shared_ptr<UIWidget>;
using UIWidgetList = std::deque<UIWidgetPtr>;
using UILayoutPtr = std::shared_ptr<UILayout>;
using UIBoxLayoutPtr = std::shared_ptr<UIBoxLayout>;
using UIVerticalLayoutPtr = std::shared_ptr<UIVerticalLayout>;
using UIHorizontalLayoutPtr = std::shared_ptr<UIHorizontalLayout>;
using UIGridLayoutPtr = std::shared_ptr<UIGridLayout>;
using UIQrCodePtr = std::shared_ptr<UIQrCode>;
using UIAnchorPtr = std::shared_ptr<UIAnchor>;
using UIAnchorGroupPtr = std::shared_ptr<UIAnchorGroup>;
using UIAnchorLayoutPtr = std::shared_ptr<UIAnchorLayout>;
using HtmlNodePtr = std::shared_ptr<HtmlNode>;
using TexturePtr = std::shared_ptr<Texture>;
using PainterShaderProgramPtr = std::shared_ptr<PainterShaderProgram>;

// Text-keyed maps looked up by a view without building a string.
struct UITextHash
{
    using is_transparent = void;
    // String keys convert to a view here, so a key and a view of equal text hash alike.
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
// Lookup by view needs the equality to be transparent as well as the hash, hence std::equal_to<>.
template<typename V>
using UITextMap = absl::flat_hash_map<std::string, V, UITextHash, std::equal_to<>>;
