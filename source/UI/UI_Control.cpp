/*
 * Keeps a tree of controls and routes input through it. Shared pointers lead down to children and
 * raw pointers lead up to parents, while the root holds weak references for capture, focus, modal
 * and hover, so a destroyed control reads as null. An event first drops references to detached
 * controls, then goes to the focused control, the captured one or the one under the pointer, and
 * may go on to the modal control or the root's own handlers. Notifications can change the tree, so
 * state is looked up again after them.
 */
#include "UI/UI_Control.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "Vantro/Input.h"
#include "Vantro/Log.h"

namespace
{
// Top-down, so it never follows a parent pointer that Clear left behind.
bool SubtreeContains(const CUIControl* top, const CUIControl* control)
{
  // Only addresses are compared, so the control searched for is never dereferenced.
  if (top == control)
    return true;
  for (const auto& child : top->m_lChildren)
    if (child && SubtreeContains(child.get(), control))
      return true;
  return false;
}

CIntPoint RectCentre(const CIntRect& r)
{
  return CIntPoint{r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2};
}
} // namespace

bool UIModifierHeld(const CInputState* device, uint8_t first, uint8_t last)
{
  if (!device)
    return false;
  // The counter is an int, so a range that ends at 255 still terminates; a uint8_t would wrap to
  // 0.
  for (int key = first; key <= last; ++key)
    if (device->m_abKeys[key])
      return true;
  return false;
}

CUIControl::~CUIControl() = default;

void CUIControl::Render(std::vector<CImageD3D*>& scratch)
{
  for (size_t i = 0; i < m_lChildren.size(); ++i)
  {
    CUIControl* child = m_lChildren[i].get();
    if (child && !child->IsHidden())
      child->Render(scratch);
  }
}

CUIControl* CUIControl::HitTest(const CIntPoint& point)
{
  // The last child is drawn last and therefore lies on top, so it gets the first chance. The test
  // runs before the decrement, which makes an empty list skip the loop.
  for (size_t i = m_lChildren.size(); i-- > 0;)
  {
    if (!m_lChildren[i])
      continue;
    // Children are asked before this control's own rectangle is looked at, so a child that sticks
    // out of its parent can still be hit.
    if (CUIControl* hit = m_lChildren[i]->HitTest(point))
      return hit;
  }
  if (!(m_uFlags & kUIFlag_HitTestable))
    return nullptr;
  const CIntRect r = GetAbsoluteRect();
  if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
    return this;
  return nullptr;
}

void CUIControl::AddChild(const std::shared_ptr<CUIControl>& child)
{
  if (!child)
    return;
  // Set before OnAdded, so that the handler can already reach the root and absolute coordinates.
  child->m_pParent = this;
  m_lChildren.push_back(child);
  child->OnAdded();
}

void CUIControl::Clear()
{
  // Must run while the children are still listed, because the search for the focused control walks
  // the child lists.
  ReleaseChildFocus();
  // A removed control keeps no capture, focus or hover in the root.
  if (CUIRoot* root = GetRoot())
    for (const auto& child : m_lChildren)
      if (child)
        root->DropInSubtree(child.get());
  // Moving the children to a local vector delays their release to the end of the function, when
  // the list is already empty and the other fields are reset.
  std::vector<std::shared_ptr<CUIControl>> released;
  released.swap(m_lChildren);
  m_Rect = CIntRect{};
  m_uValue = 0;
  // The root flag and bits 27-31 survive. Hidden, hit-testable and the owner's value are lost, so
  // a control that is filled again must have them set again.
  m_uFlags &= kUIFlag_KeptByClear;
}

CUIRoot* CUIControl::GetRoot() const
{
  const CUIControl* top = this;
  while (top->m_pParent)
    top = top->m_pParent;
  // The flag is what makes the downcast below valid: the CUIRoot constructor sets it. A detached
  // subtree ends at a control without it and gives null.
  if (!(top->m_uFlags & kUIFlag_Root))
    return nullptr;
  return static_cast<CUIRoot*>(const_cast<CUIControl*>(top));
}

CIntPoint CUIControl::GetAbsolutePos() const
{
  CIntPoint pos;
  for (const CUIControl* c = this; c; c = c->m_pParent)
  {
    pos.x += c->m_Rect.left;
    pos.y += c->m_Rect.top;
  }
  return pos;
}

CIntRect CUIControl::GetAbsoluteRect() const
{
  const CIntPoint pos = GetAbsolutePos();
  return CIntRect{pos.x, pos.y, pos.x + (m_Rect.right - m_Rect.left), pos.y + (m_Rect.bottom - m_Rect.top)};
}

bool CUIControl::IsDescendantOf(const CUIControl* control) const
{
  for (const CUIControl* c = m_pParent; c; c = c->m_pParent)
    if (c == control)
      return true;
  return false;
}

CIntRect CUIControl::GetChildrenBounds() const
{
  if (m_lChildren.empty())
  {
    VASSERT(false);
    return CIntRect{};
  }
  CIntRect bounds{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  for (const auto& child : m_lChildren)
  {
    const CIntRect& r = child->m_Rect;
    bounds.left = std::min(bounds.left, r.left);
    bounds.top = std::min(bounds.top, r.top);
    bounds.right = std::max(bounds.right, r.right);
    bounds.bottom = std::max(bounds.bottom, r.bottom);
  }
  return bounds;
}

CUIControl* CUIControl::FindNeighbour(float directionX, float directionY) const
{
  if (!m_pParent)
  {
    VASSERT(false);
    return nullptr;
  }
  const CIntPoint centre = RectCentre(m_Rect);
  // A sibling whose squared distance reaches INT_MAX, about 46341 pixels away, is not considered.
  // The 64-bit products keep larger offsets from overflowing.
  int64_t best = INT_MAX;
  CUIControl* found = nullptr;
  for (const auto& sibling : m_pParent->m_lChildren)
  {
    if (!sibling || sibling.get() == this)
      continue;
    const CIntPoint other = RectCentre(sibling->m_Rect);
    const int64_t dx = static_cast<int64_t>(centre.x) - other.x;
    const int64_t dy = static_cast<int64_t>(centre.y) - other.y;
    const int64_t d2 = dx * dx + dy * dy;
    if (d2 >= best)
      continue;
    // (dx, dy) points from the sibling back to this control.
    const float length = std::sqrt(static_cast<float>(d2));
    // The vector points back, so a sibling straight ahead gives -1. With direction (1, 0), a
    // sibling 100 pixels to the right gives -1 and is accepted, while one 100 right and 100 down
    // gives about -0.71 and is rejected. Coinciding centres give 0 and are rejected too.
    const float dot = length > 0.0f ? (static_cast<float>(dx) * directionX + static_cast<float>(dy) * directionY) / length : 0.0f;
    if (dot >= -0.75f)
      continue;
    best = d2;
    found = sibling.get();
  }
  return found;
}

bool CUIControl::HasChild(const CUIControl* control) const
{
  for (const auto& child : m_lChildren)
    if (child.get() == control)
      return true;
  return false;
}

void CUIControl::SetCapture()
{
  // Null unless a shared pointer owns this control; the root's weak references can't be made
  // without one.
  std::shared_ptr<CUIControl> self = weak_from_this().lock();
  CUIRoot* root = GetRoot();
  if (!self || !root)
  {
    VASSERT(false);
    return;
  }
  // The old capture goes before the attachment test, so a control its parent no longer lists
  // leaves the root with no capture at all.
  root->m_wpCapture.reset();
  if (!m_pParent || !m_pParent->HasChild(this))
    return;
  root->m_wpCapture = self;
}

void CUIControl::ReleaseCapture()
{
  if (CUIRoot* root = GetRoot())
    root->m_wpCapture.reset();
}

bool CUIControl::HasCapture() const
{
  const CUIRoot* root = GetRoot();
  return root && root->m_wpCapture.lock().get() == this;
}

bool CUIControl::IsHovered() const
{
  const CUIRoot* root = GetRoot();
  return root && root->m_wpHover.lock().get() == this;
}

void CUIControl::SetFocus()
{
  std::shared_ptr<CUIControl> self = weak_from_this().lock();
  CUIRoot* root = GetRoot();
  if (!self || !root)
  {
    VASSERT(false);
    return;
  }
  std::shared_ptr<CUIControl> focused = root->m_wpFocus.lock();
  if (focused.get() == this)
    return;
  if (focused)
  {
    root->ClearFocus();
    // The notifications may have changed the tree.
    root = GetRoot();
  }
  if (!root || !m_pParent || !m_pParent->HasChild(this))
    return;
  // Stored before OnFocus, so HasFocus is already true inside the handler.
  root->m_wpFocus = self;
  OnFocus();
}

bool CUIControl::HasFocus() const
{
  const CUIRoot* root = GetRoot();
  return root && root->m_wpFocus.lock().get() == this;
}

void CUIControl::ReleaseChildFocus()
{
  CUIRoot* root = GetRoot();
  if (!root)
    return;
  // Strictly inside, found from this control down.
  auto inside = [this](const std::shared_ptr<CUIControl>& c) { return c && c.get() != this && SubtreeContains(this, c.get()); };
  if (inside(root->m_wpFocus.lock()))
  {
    root->ClearFocus();
    return;
  }
  if (inside(root->m_wpCapture.lock()))
    root->m_wpCapture.reset();
}

void CUIControl::ShowModal()
{
  std::shared_ptr<CUIControl> self = weak_from_this().lock();
  CUIRoot* root = GetRoot();
  if (!self || !root)
  {
    VASSERT(false);
    return;
  }
  root->m_wpModal = self;
}

void CUIControl::CloseModal()
{
  // Only its own reference is emptied: if another control has become modal since, that one stays
  // modal.
  if (CUIRoot* root = GetRoot())
    if (root->m_wpModal.lock().get() == this)
      root->m_wpModal.reset();
  Clear();
}

CUIRoot::CUIRoot()
{
  // The root flag is not set yet, so GetRoot gives null and the Clear inside does no focus or
  // capture work. Later resets keep the flag.
  Reset();
  m_uFlags |= kUIFlag_Root;
}

void CUIRoot::Reset()
{
  m_wpCapture.reset();
  // Emptied before Clear, which would otherwise find the focus and send its notifications.
  m_wpFocus.reset();
  m_wpModal.reset();
  Clear();
}

void CUIRoot::ClearFocus()
{
  std::shared_ptr<CUIControl> focused = m_wpFocus.lock();
  // Emptied before the callbacks, so HasFocus is false in them and a focus they set is not wiped
  // afterwards. The local shared pointer keeps the old control alive until both have run.
  m_wpFocus.reset();
  if (!focused)
    return;
  focused->m_FocusLost(focused.get());
  focused->OnFocusLost();
}

bool CUIRoot::Reaches(const CUIControl* control) const
{
  return control && SubtreeContains(this, control);
}

void CUIRoot::DropDetached()
{
  std::weak_ptr<CUIControl>* refs[] = {&m_wpCapture, &m_wpFocus, &m_wpHover};
  for (std::weak_ptr<CUIControl>* ref : refs)
  {
    std::shared_ptr<CUIControl> control = ref->lock();
    if (control && !Reaches(control.get()))
      ref->reset();
  }
}

void CUIRoot::DropInSubtree(const CUIControl* control)
{
  if (!control)
    return;
  std::weak_ptr<CUIControl>* refs[] = {&m_wpCapture, &m_wpFocus, &m_wpHover};
  for (std::weak_ptr<CUIControl>* ref : refs)
  {
    std::shared_ptr<CUIControl> held = ref->lock();
    if (held && SubtreeContains(control, held.get()))
      ref->reset();
  }
}

void CUIRoot::OnInputEvent(const CInputEvent& event)
{
  DropDetached();
  const uint8_t kind = event.m_uKind;
  // This range test and the one for pointer events depend on the order of the enumerators in
  // CInputEvent.
  if (kind >= CInputEvent::ButtonsDown && kind <= CInputEvent::KeyUp)
  {
    if (std::shared_ptr<CUIControl> focused = m_wpFocus.lock())
      focused->OnInputEvent(event);
    else
      CInputListener::OnInputEvent(event);
    return;
  }
  if (kind <= CInputEvent::PointerUp)
  {
    const bool pressOrMove = kind != CInputEvent::PointerUp;
    if (std::shared_ptr<CUIControl> captured = m_wpCapture.lock())
    {
      if (pressOrMove)
      {
        // During a capture the hover is either the captured control or nothing, so the control can
        // tell whether the pointer is still over it. A hit on one of its children counts as
        // outside.
        if (HitTest(event.m_Point) == captured.get())
          m_wpHover = captured;
        else
          m_wpHover.reset();
      }
      captured->OnInputEvent(event);
      return;
    }
    if (pressOrMove)
    {
      CUIControl* hit = HitTest(event.m_Point);
      // A hit-testable root would route the event back into itself.
      VASSERT(hit != this);
      if (hit == this)
        hit = nullptr;
      std::shared_ptr<CUIControl> held = hit ? hit->weak_from_this().lock() : nullptr;
      m_wpHover = held;
      if (hit)
        hit->OnInputEvent(event);
    }
    else if (std::shared_ptr<CUIControl> hovered = m_wpHover.lock())
    {
      hovered->OnInputEvent(event);
    }
  }
  // Reached by uncaptured pointer events even after the hit control has handled them, which lets a
  // modal control notice presses outside it.
  if (std::shared_ptr<CUIControl> modal = m_wpModal.lock())
    modal->OnInputEvent(event);
  else
    CInputListener::OnInputEvent(event);
}

void CUIModalControl::OnInputEvent(const CInputEvent& event)
{
  // HitTest covers the whole subtree, but this control's own area counts only when it is
  // hit-testable.
  if (event.m_uKind == CInputEvent::PointerDown && !HitTest(event.m_Point))
  {
    m_OutsidePress(this);
    return;
  }
  CInputListener::OnInputEvent(event);
}
