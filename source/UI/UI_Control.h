#pragma once
// The UI library's control tree: controls own their children by shared
// pointer and know their parent; the root of a tree routes every input event
// to the control holding the pointer capture, the focused control, the
// control under the pointer, the modal control or its own handlers.
// Everything runs on the main thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "Vantro/App.h"
#include "Vantro/ValueText.h"

class CImageD3D;
class CUIControl;
class CUIRoot;

// Flag word of a control. Bits 0-23 are the owner's (buttons and menu items
// keep their index or id there); bits 27-31 are never set by the library and
// survive CUIControl::Clear.
constexpr uint32_t kUIFlag_ValueMask = 0x00FFFFFF;
constexpr uint32_t kUIFlag_Root = 0x1000000;
constexpr uint32_t kUIFlag_Hidden = 0x2000000;
constexpr uint32_t kUIFlag_HitTestable = 0x4000000;
constexpr uint32_t kUIFlag_KeptByClear = 0xF9000000;

// Pad-button bits the interface reads; the navigation keys reach controls as
// these bits (CInputListener::ForwardKeyAsButton).
constexpr uint32_t kUIButton_Up = 0x1;
constexpr uint32_t kUIButton_Right = 0x2;
constexpr uint32_t kUIButton_Down = 0x4;
constexpr uint32_t kUIButton_Left = 0x8;
constexpr uint32_t kUIButton_StickUp = 0x1000;
constexpr uint32_t kUIButton_StickRight = 0x2000;
constexpr uint32_t kUIButton_StickDown = 0x4000;
constexpr uint32_t kUIButton_StickLeft = 0x8000;
constexpr uint32_t kUIButton_Use = 0x10;
constexpr uint32_t kUIButton_Back = 0x20;
constexpr uint32_t kUIButton_Pause = 0x400;
constexpr uint32_t kUIButton_Map = 0x880;
constexpr uint32_t kUIButton_Inventory = 0x40;
// Device 0's held mask while the left mouse button is down.
constexpr uint32_t kUIMouseLeftHeld = 0x80000;

// Key codes of the modifier keys (141-146; left and right shift 145, 146).
constexpr uint8_t kUIKey_FirstModifier = 141;
constexpr uint8_t kUIKey_LastModifier = 146;
constexpr uint8_t kUIKey_Enter = 13;
constexpr uint8_t kUIKey_Escape = 27;

// Whether any of the modifier keys first..last is held on the input device
// (a null state holds nothing).
bool UIModifierHeld(const CInputState* device, uint8_t first = kUIKey_FirstModifier, uint8_t last = 144);

// A function with a context pointer, called as callback(context, control);
// an empty callback is skipped.
using UICallbackFunc = void (*)(void* context, CUIControl* control);
struct CUICallback
{
  UICallbackFunc m_pFunc = nullptr;
  void* m_pContext = nullptr;

  CUICallback() = default;
  CUICallback(UICallbackFunc func, void* context) : m_pFunc(func), m_pContext(context) {}
  explicit operator bool() const { return m_pFunc != nullptr; }
  void operator()(CUIControl* control) const
  {
    if (m_pFunc)
      m_pFunc(m_pContext, control);
  }
};

// The deleter of shared pointers through which a control that is a member
// of a larger object joins a tree: the tree never destroys it.
struct NoOp_sptr_Deleter
{
  void operator()(const void*) const {}
};

// The main operations of every control.
class CUIEventBase
{
public:
  virtual ~CUIEventBase() = default;
  // After CUIControl::AddChild attached the control.
  virtual void OnAdded() {}
  // Draws the control; the scratch list is the drawing interface's.
  virtual void Render(std::vector<CImageD3D*>& scratch) = 0;
  virtual void OnFocus() {}
  // After the focus-lost callback.
  virtual void OnFocusLost() {}
  // The control under the point (screen pixels) or null.
  virtual CUIControl* HitTest(const CIntPoint& point) = 0;
};

class CUIControl : public CUIEventBase, public CInputListener, public std::enable_shared_from_this<CUIControl>
{
public:
  CUIControl() = default;
  ~CUIControl() override;
  CUIControl(const CUIControl&) = delete;
  CUIControl& operator=(const CUIControl&) = delete;

  // Base drawing: every child without the hidden flag, in child order.
  void Render(std::vector<CImageD3D*>& scratch) override;
  // Children last to first, then this control when it is hit-testable
  // (left <= x < right, top <= y < bottom on the absolute rectangle). The
  // hidden flag plays no part.
  CUIControl* HitTest(const CIntPoint& point) override;

  // Tree.
  // Sets the child's parent, appends it and calls its OnAdded; neither
  // detaches it from a former parent nor checks for duplicates.
  void AddChild(const std::shared_ptr<CUIControl>& child);
  // ReleaseChildFocus, then drops every child, zeroes the rectangle and the
  // value slot and keeps only the flags of kUIFlag_KeptByClear.
  void Clear();
  // The topmost ancestor when it carries the root flag, else null.
  CUIRoot* GetRoot() const;
  CIntPoint GetAbsolutePos() const;
  // Own rectangle moved to screen pixels.
  CIntRect GetAbsoluteRect() const;
  // True when the control is a strict ancestor of this one.
  bool IsDescendantOf(const CUIControl* control) const;
  // Smallest left/top, largest right/bottom of the children (parent
  // coordinates); all zero with an assertion when there are none.
  CIntRect GetChildrenBounds() const;
  // The nearest sibling whose direction from this control is within
  // cos > 0.75 of the unit direction; the earlier child at equal distance.
  CUIControl* FindNeighbour(float directionX, float directionY) const;
  // Whether the child list holds the control.
  bool HasChild(const CUIControl* control) const;
  bool IsHidden() const { return (m_uFlags & kUIFlag_Hidden) != 0; }
  void SetHidden(bool hidden) { m_uFlags = hidden ? (m_uFlags | kUIFlag_Hidden) : (m_uFlags & ~kUIFlag_Hidden); }
  uint32_t GetFlagsValue() const { return m_uFlags & kUIFlag_ValueMask; }

  // Capture, focus, hover and modal, all held by the root.
  void SetCapture();
  // Clears the root's capture whoever holds it.
  void ReleaseCapture();
  bool HasCapture() const;
  bool IsHovered() const;
  void SetFocus();
  bool HasFocus() const;
  // Clears a focus (with its notifications) or else a capture held strictly
  // inside this control's subtree.
  void ReleaseChildFocus();
  // Makes this control the root's modal control; the caller attaches, draws
  // and focuses it.
  void ShowModal();
  // Empties the root's modal reference when it is this control, then Clear.
  void CloseModal();

  CUIControl* m_pParent = nullptr;
  std::vector<std::shared_ptr<CUIControl>> m_lChildren;
  // Relative to the parent's top-left corner; right and bottom exclusive.
  CIntRect m_Rect;
  uint32_t m_uFlags = 0;
  // Scratch value for the owner; Clear zeroes it.
  uint64_t m_uValue = 0;
  CUICallback m_FocusLost;
};

class CUIRoot : public CUIControl
{
public:
  CUIRoot();

  // Routes the event: keys and pad buttons to the focused control; pointer
  // events to the captured control alone, or to the control under the
  // pointer (the hovered one for a release) and then to the modal control or
  // the root's own handlers; everything else to the modal control or the
  // root's own handlers.
  void OnInputEvent(const CInputEvent& event) override;

  // Empties capture, focus (without notifications) and modal, then Clear.
  // The hover reference is left.
  void Reset();
  // Empties the focus, then calls the old control's focus-lost callback and
  // its OnFocusLost.
  void ClearFocus();

  // Live references, null when empty or dead.
  std::shared_ptr<CUIControl> GetCapture() const { return m_wpCapture.lock(); }
  std::shared_ptr<CUIControl> GetFocus() const { return m_wpFocus.lock(); }
  std::shared_ptr<CUIControl> GetModal() const { return m_wpModal.lock(); }
  std::shared_ptr<CUIControl> GetHover() const { return m_wpHover.lock(); }

  // Drops the capture, focus and hover references of controls that are no
  // longer reachable from this root through the child lists, without
  // notifications. Routing does this before every event.
  void DropDetached();
  // Drops those of the references that lie in the control's subtree
  // (the control included), without notifications.
  void DropInSubtree(const CUIControl* control);
  // Whether the control is this root or reachable from it.
  bool Reaches(const CUIControl* control) const;

  std::weak_ptr<CUIControl> m_wpCapture;
  std::weak_ptr<CUIControl> m_wpFocus;
  std::weak_ptr<CUIControl> m_wpModal;
  std::weak_ptr<CUIControl> m_wpHover;
};

// Reports a pointer press that hits nothing in its subtree through the
// outside-press callback instead of its own handlers.
class CUIModalControl : public CUIControl
{
public:
  void OnInputEvent(const CInputEvent& event) override;

  CUICallback m_OutsidePress;
};
