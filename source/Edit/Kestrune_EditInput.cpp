// The editor's pointer and pad input: presses on the toolbar, the impulse
// labels and the world, the drags of the active entry, hover tracking, the
// toolbar's fade, the wheel zoom and the pad nudge.
#include "Edit/Kestrune_Edit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectButton.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectLock.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectNpc.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "UI/UI_TreeSelect.h"
#include "Vantro/Input.h"
#include "Vantro/Log.h"
#include "Vantro/RenderDef.h"

namespace
{
constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = 1.57079633f;
constexpr float kThreeHalfPi = 4.71238898f;
constexpr float kTwoPi = 6.28318531f;
constexpr double kPiDouble = 3.14159265358979;
// A turn in 256 steps: steps per radian and radians per step.
constexpr float kAngleStepsPerRadian = 40.743664f;
constexpr double kRadiansPerAngleStep = 0.024543693;
// One step is a turn of 1/256, so 24543.693 micro-radians; 256 of them make 6283185.4, a full
// turn. It must stay in line with the two constants above.
constexpr double kMicroRadiansPerAngleStep = 24543.693;

// These tool, menu and add values are compared with the m_iIndex of a toolbar entry, not with its
// position in the list.
constexpr int32_t kToolPan = 0;
constexpr int32_t kToolRubberBand = 1;
constexpr int32_t kToolMove = 2;
constexpr int32_t kToolResize = 3;
constexpr int32_t kToolRightDirection = 6;
constexpr int32_t kMenuFile = 11;
constexpr int32_t kMenuView = 19;
constexpr int32_t kAddLink = 34;
constexpr int32_t kAddImpulse = 35;
constexpr int32_t kAddRailLink = 38;
// The kind of a toolbar button decides what a release does: a drag tool commits its drag, a click
// runs its command, and a staying button also keeps the toolbar from being rebuilt.
constexpr int32_t kKindClick = 0;
constexpr int32_t kKindDragTool = 1;
constexpr int32_t kKindStaying = 2;
constexpr int32_t kViewModeGfx = 5;

// A second press this soon and this close is a double press.
constexpr int32_t kDoublePressFrames = 30;
constexpr int32_t kDoublePressDistanceSq = 64;
// A click whose pointer moves farther than this (squared) selects nothing.
constexpr int32_t kClickSlopSq = 16;
// The move drag's shift lock decides its axis beyond this many pixels.
constexpr int32_t kAxisLockDistance = 100;
// The toolbar shows while the pointer is this close to a labelled button.
constexpr int32_t kToolbarNearDistance = 86;
constexpr int32_t kToolbarFadeFrames = 5;
constexpr int32_t kMinRadius = 6;
constexpr int32_t kRadiusStep = 8;

constexpr int32_t kKindButton = 46;
constexpr int32_t kKindLockDiscus = 19;
constexpr int32_t kKindSpecialCannon = 37;
constexpr int32_t kKindSpecialNpc = 57;
constexpr int32_t kKindFirstGfx = 113;
constexpr int32_t kKindLastGfx = 126;

// Null until the game object exists; the helpers below then report no key and no button as held.
const CInputState* KeyboardState() { return g_pKestrune ? &g_pKestrune->m_aInputStates[0] : nullptr; }

bool KeyHeld(uint8_t key)
{
  const CInputState* state = KeyboardState();
  return state && state->m_abKeys[key] != 0;
}
bool CtrlHeld() { return KeyHeld(KEY_LCONTROL) || KeyHeld(KEY_RCONTROL) || KeyHeld(kKeyPlainControl); }
bool ShiftHeld() { return KeyHeld(KEY_LSHIFT) || KeyHeld(KEY_RSHIFT) || KeyHeld(kKeyPlainShift); }
bool SpaceHeld() { return KeyHeld(KEY_SPACE); }
uint32_t HeldButtons()
{
  const CInputState* state = KeyboardState();
  return state ? state->m_uHeld : 0u;
}
CIntPoint PointerPosition() { return g_pKestrune ? g_pKestrune->GetMouseViewPosition() : CIntPoint{}; }
int32_t Now() { return g_GameServices.m_iFrameNumber; }
bool IsPaused() { return g_GameServices.m_bPaused; }

bool IsFxLevel(const CLevel* level)
{
  const CObject_LevelInfo* info = level ? AsLevelInfo(level->m_pLevelInfo) : nullptr;
  return info && info->IsFxLevel();
}

// Editing waits for the pause, except in effect levels, which play on.
bool GameRunsInGameLevel(const CLevel* level) { return !IsPaused() && !IsFxLevel(level); }

// Zero, negative ids and ids with the runtime or map-level bit all fail, so a pick result can be
// passed in unchecked.
bool IsPlainId(int32_t id) { return id > 0 && (id & (kObjectIdRuntime | kObjectIdMapLevel)) == 0; }

CVector3 CurrentView()
{
  CVector3 view;
  GetGameState().m_Camera.GetView(view, true);
  return view;
}

// Inverse of the world * zoom - view step in PickObjectAt. With view.x 50 and zoom 2, screen x 100
// becomes world 75, and 75 * 2 - 50 is 100 again. A zoom of 0 is taken as 1 to avoid the division
// by zero.
CVector2 ScreenToWorld(const CIntPoint& point, const CVector3& view)
{
  const float z = view.z != 0.0f ? view.z : 1.0f;
  return CVector2{(static_cast<float>(point.x) + view.x) / z, (static_cast<float>(point.y) + view.y) / z};
}

// Turns a raw pointer back into the owning one that ReplaceObject and CommitObjectEdit are given.
// It compares addresses, so the object must still be in one of the two lists; otherwise the result
// is null.
std::shared_ptr<CObject> SharedObject(const CLevel& level, const CObject* object)
{
  for (const auto* list : {&level.m_lObjects, &level.m_lRuntimeObjects})
    for (const std::shared_ptr<CObject>& candidate : *list)
      if (candidate.get() == object)
        return candidate;
  return nullptr;
}

// The first selected object, looked up by its id: an object that an undo
// step took away meanwhile is simply not there.
CObject* FirstSelected(const CEditSelection& selection, const CLevel& level)
{
  return selection.m_lSelected.empty() ? nullptr : CEditSelection::Resolve(selection.m_lSelected[0], level);
}

bool IsLiveEditKind(const CObject& object) { return (object.GetDef().m_uTypeFlags & kObjectTypeLiveEdit) != 0; }

// The member that holds a radius kind's radius; null for other kinds.
int32_t* RadiusMember(CObject& object)
{
  // The kind selects which class to expect and the cast confirms it. On a mismatch the result is
  // null, and DragResize goes on to try the object as an area or a box.
  switch (object.m_iKind)
  {
  case 2:
  case 53:
  case 131:
  case 132:
  case 134:
    if (auto* circle = dynamic_cast<CObject_Circle*>(&object))
      return &circle->m_iRadius;
    return nullptr;
  case 13:
  case 14:
  case 63:
  case 98:
  case 145:
    if (auto* circle = dynamic_cast<CObject_CircleBase*>(&object))
      return &circle->m_iRadius;
    return nullptr;
  case kKindSpecialNpc:
    if (auto* npc = dynamic_cast<CObject_Special_Npc*>(&object))
      return &npc->m_iRadius;
    return nullptr;
  default: return nullptr;
  }
}

bool IsBoxShape(const CObject& object)
{
  // Map areas are left out whatever their shape, because DragResize sizes them through their own
  // member and without rotation.
  const int32_t shape = object.GetDef().m_iShape;
  return object.m_iKind != kKindMapArea &&
         (shape == ObjectShape_Box || shape == ObjectShape_FixedBox || shape == ObjectShape_Line);
}

// Rounds to the nearest of 256 steps before converting. A quarter turn, 1.5708, gives step 64 and
// then 64 * 24543.693, stored as 1570796.
int32_t QuantiseToMicroRadians(float angle)
{
  // In double: float products land on halves (a full turn: 6283185.5).
  const double steps = RoundHalfAway(angle * kAngleStepsPerRadian);
  return static_cast<int32_t>(std::round(steps * kMicroRadiansPerAngleStep));
}

// Whether the point lies on an opaque pixel of the entry's image, which is
// centred on the entry's position.
bool EntryImageHit(const CEdit::CToolbarEntry& entry, const CIntPoint& point)
{
  if (!entry.m_pButton)
    return false;
  CImageD3D& image = entry.m_pButton->m_Icon;
  if (image.m_iWidth <= 0 || image.m_iHeight <= 0)
    return false;
  const int32_t x = point.x - (entry.m_iX - image.m_iWidth / 2);
  const int32_t y = point.y - (entry.m_iY - image.m_iHeight / 2);
  if (x < 0 || y < 0 || x >= image.m_iWidth || y >= image.m_iHeight)
    return false;
  // The pixel is read under the render lock. Any nonzero top byte counts as a hit, so
  // half-transparent edges of an icon can be pressed too.
  RenderLock lock;
  return (image.ReadPixel(x, y) >> 24) != 0;
}

// The edges themselves are outside, so a rectangle of zero width or height contains no point.
bool InsideOpen(float x, float y, float left, float top, float right, float bottom)
{
  return x > left && x < right && y > top && y < bottom;
}

// A label reaches from its point to one side: as high as its image and as
// wide as the image plus half its height.
bool LabelHit(const CImageD3D& image, float labelX, float labelY, float side, const CIntPoint& point)
{
  const float w = static_cast<float>(image.m_iWidth);
  const float h = static_cast<float>(image.m_iHeight);
  // The side is 1 or -1 and gives the reach its sign. A 40 by 20 image at x 100 with side -1 has a
  // reach of -50, so the label covers 50 to 100.
  const float reach = side * (w + h * 0.5f);
  const float left = side > 0.0f ? labelX : labelX + reach;
  const float right = side > 0.0f ? labelX + reach : labelX;
  return InsideOpen(static_cast<float>(point.x), static_cast<float>(point.y), left, labelY - h * 0.5f, right,
                    labelY + h * 0.5f);
}

// The id in the pick image at a screen pixel: 0 nothing; -1 on the image's
// border, outside it, or a plain id the level does not hold.
int32_t ReadPickPixel(CImageD3D& image, const CLevel& level, int32_t x, int32_t y)
{
  if (x <= 0 || y <= 0 || x >= image.m_iWidth - 1 || y >= image.m_iHeight - 1)
    return -1;
  Color32 colour;
  {
    RenderLock lock;
    colour = image.ReadPixel(x, y);
  }
  // The id sits in the low 24 bits of the colour; the top byte is dropped.
  const int32_t id = static_cast<int32_t>(colour & 0xFFFFFFu);
  // Runtime and map-level ids go back without a lookup, so a caller must still expect that such an
  // id resolves to nothing.
  if (id == 0 || (id & (kObjectIdRuntime | kObjectIdMapLevel)))
    return id;
  return level.FindById(id, true) ? id : -1;
}
} // namespace

// Measures clockwise from straight up, with y growing downward: (0,-1) is 0, (1,0) a quarter turn,
// (0,1) a half, (-1,0) three quarters. The smaller side is always divided by the larger, which
// keeps the atan argument within 0 to 1 and the divisor nonzero once (0,0) is out of the way. For
// (1,1) t is pi/4 and the result 3/4 pi.
float VectorToAngle(int32_t x, int32_t y)
{
  if (x == 0 && y == 0)
    return 0.0f;
  const float a = std::fabs(static_cast<float>(x));
  const float b = std::fabs(static_cast<float>(y));
  if (a > b)
  {
    const float t = std::atan(b / a);
    if (x > 0)
      return y >= 0 ? kHalfPi + t : kHalfPi - t;
    return y >= 0 ? kThreeHalfPi - t : kThreeHalfPi + t;
  }
  const float t = std::atan(a / b);
  if (y > 0)
    return x >= 0 ? kPi - t : kPi + t;
  return x >= 0 ? t : kTwoPi - t;
}

// Returns null when the toolbar has no entry with this index. Callers store the result directly as
// the active entry, so m_pActiveEntry can be null even after a tool was chosen.
CEdit::CToolbarEntry* CEdit::FindToolbarEntry(int32_t index)
{
  for (CToolbarEntry& entry : m_lToolbar)
    if (entry.m_iIndex == index)
      return &entry;
  return nullptr;
}

// Walks from the back, so the later entry wins where two images overlap. The lock is held over the
// whole walk while EntryImageHit takes it again, so RenderLock has to allow nesting on one thread.
CEdit::CToolbarEntry* CEdit::HitTestToolbar(const CIntPoint& point)
{
  RenderLock lock;
  for (size_t i = m_lToolbar.size(); i-- > 0;)
    if (EntryImageHit(m_lToolbar[i], point))
      return &m_lToolbar[i];
  return nullptr;
}

// Sets part to 2 for the output label, 1 for the input label, 3 for the delete spot between them
// and 0 for no hit. The two labels reach in opposite directions from their points, hence the
// negated side for the input.
CEdit::CImpulseLabel* CEdit::HitTestImpulseLabels(const CIntPoint& point, int32_t& part)
{
  for (size_t i = m_lImpulseLabels.size(); i-- > 0;)
  {
    CImpulseLabel& label = m_lImpulseLabels[i];
    const float side = label.m_bTargetLeft ? -1.0f : 1.0f;
    if (LabelHit(label.m_OutputLabel, label.m_fOutputX, label.m_fOutputY, side, point))
    {
      part = 2;
      return &label;
    }
    if (LabelHit(label.m_InputLabel, label.m_fInputX, label.m_fInputY, -side, point))
    {
      part = 1;
      return &label;
    }
    const float half = static_cast<float>(kDeleteSpotHalf);
    // A label without an impulse has nothing to delete, so its middle is not a target.
    if (label.m_iImpulseIndex != -1 &&
        InsideOpen(static_cast<float>(point.x), static_cast<float>(point.y), label.m_fMiddleX - half,
                   label.m_fMiddleY - half, label.m_fMiddleX + half, label.m_fMiddleY + half))
    {
      part = 3;
      return &label;
    }
  }
  part = 0;
  return nullptr;
}

// Goes from world back to screen pixels, because the pick image is laid out in screen space. The
// answer fits only while that image matches the current view, which is why changes of zoom or
// pause set m_bPickRefresh. Without a level the result is -1.
int32_t CEdit::PickObjectAt(const CVector2& world)
{
  if (!m_pLevel)
    return -1;
  const CVector3 view = CurrentView();
  const int32_t x = RoundHalfAway(world.x * view.z - view.x);
  const int32_t y = RoundHalfAway(world.y * view.z - view.y);
  return ReadPickPixel(m_PickImage, *m_pLevel, x, y);
}

// Both ends use the current view, so the view's offset cancels and only the zoom counts: 100
// pixels at zoom 2 are 50 world units.
CVector2 CEdit::PointerWorldDelta(const CIntPoint& point) const
{
  const CVector3 view = CurrentView();
  const CVector2 from = ScreenToWorld(CIntPoint{m_iPressX, m_iPressY}, view);
  const CVector2 to = ScreenToWorld(point, view);
  return CVector2{to.x - from.x, to.y - from.y};
}

// Clears all three hover targets first and then sets at most one, in the order label, toolbar
// entry, object. An old highlight therefore cannot survive a pointer move.
void CEdit::UpdateHover(const CIntPoint& point)
{
  m_iHoveredId = -1;
  m_pHoveredEntry = nullptr;
  m_pHoveredLabel = nullptr;
  // A running game shows no edit highlight: a pick redrawn while it runs
  // (after a resize, say) would otherwise tint the art under the pointer.
  if (GameRunsInGameLevel(m_pLevel))
    return;
  int32_t part = 0;
  m_pHoveredLabel = HitTestImpulseLabels(point, part);
  if (m_pHoveredLabel)
    return;
  m_pHoveredEntry = HitTestToolbar(point);
  // Objects get no hover while a tool is active or while space is held, since a press with space
  // does not pick them either.
  if (!m_pActiveEntry && !m_pHoveredEntry && !SpaceHeld())
    m_iHoveredId = PickObjectAt(ScreenToWorld(point, CurrentView()));
}

// Tries the possible targets in a fixed order, and the first that claims the press returns. Later
// steps rely on this: a press that reaches the picking has missed the toolbar, the other UI
// controls and, without shift or ctrl, the impulse labels.
void CEdit::OnPointerDown(const CIntPoint& point, const CInputEvent&)
{
  CLevel* level = m_pLevel;
  // 1. The first press into a running level only pauses it.
  if (GameRunsInGameLevel(level))
  {
    if (g_pKestrune)
      g_pKestrune->Pause();
    // The pick image has to be redrawn for the paused scene before a later press can pick from it.
    m_bPickRefresh = true;
    return;
  }
  // 2. The toolbar.
  if (CToolbarEntry* entry = HitTestToolbar(point))
  {
    if (entry->m_bPressed)
    {
      // Pressing an armed entry again disarms it. The release of this same press must then be
      // swallowed, or OnPointerUp would treat it as the end of a new action.
      BuildToolbar(-1);
      m_bIgnoreNextRelease = true;
      m_pHoveredEntry = nullptr;
      return;
    }
    m_iPressX = point.x;
    m_iPressY = point.y;
    // For the tool drags the offset is the amount already applied since the press, so it starts at
    // zero.
    m_fDragOffsetX = 0.0f;
    m_fDragOffsetY = 0.0f;
    entry->m_bPressed = true;
    m_pActiveEntry = entry;
    m_iHoveredId = -1;
    return;
  }
  // 3. A control of the UI handles its own press.
  CUIControl* control = CUIControl::HitTest(point);
  // The editor is itself a control in the hit test; only a hit on a different one ends the
  // handling here.
  if (control && control != this)
    return;
  if (!level)
    return;
  const bool ctrl = CtrlHeld();
  const bool shift = ShiftHeld();
  // 4. The impulse labels.
  if (!shift && !ctrl)
  {
    int32_t part = 0;
    if (CImpulseLabel* label = HitTestImpulseLabels(point, part))
    {
      // A label without an impulse still takes the press, so nothing behind it is picked.
      if (label->m_iImpulseIndex == -1)
        return;
      if (part == 3)
      {
        // The labels may outlive an undo's rebuild: the source is found again by its id.
        CObject* source = label->m_pSource ? CEditSelection::Resolve(label->m_pSource->m_iId, *level) : nullptr;
        // The index dates from when the labels were built, and the source's list may have become
        // shorter since, so it is checked before use.
        const size_t index = static_cast<size_t>(label->m_iImpulseIndex);
        if (!source || index >= source->m_lImpulses.size())
          return;
        // The name quotes the impulse's strings, so it has to be built before the removal. Long
        // names are cut to fit the buffer.
        char name[256];
        snprintf(name, sizeof(name), "Delete impulse '%s -> %s'", source->m_lImpulses[index].m_sOutput.c_str(),
                 source->m_lImpulses[index].m_sInput.c_str());
        RemoveImpulseAt(source->m_lImpulses, index);
        if (IsPlainId(source->m_iId))
          level->ReplaceObject(SharedObject(*level, source), &m_Selection, true);
        else
          ReportAssert("source/Edit/Kestrune_Edit", 3030);
        // The next pointer move sees this flag and calls RefreshSelection.
        m_bRestartPending = true;
        level->m_Undo.CommitAction(name, &m_Selection);
      }
      else if (part == 2)
      {
        OpenImpulseNamePicker(CIntPoint{RoundHalfAway(label->m_fOutputX), RoundHalfAway(label->m_fOutputY)},
                              label->m_pTarget, label->m_pSource, 2, label);
      }
      else if (part == 1)
      {
        OpenImpulseNamePicker(CIntPoint{RoundHalfAway(label->m_fInputX), RoundHalfAway(label->m_fInputY)},
                              label->m_pTarget, label->m_pSource, 1, label);
      }
      return;
    }
  }
  // 5. What lies under the press.
  const CVector3 view = CurrentView();
  const CVector2 world = ScreenToWorld(point, view);
  // With space held the press acts as if nothing were there, so a drag can pan even when it starts
  // on an object.
  const int32_t picked = SpaceHeld() ? -1 : PickObjectAt(world);
  // 6. An armed tool.
  if (m_pActiveEntry && m_pActiveEntry->m_bPressed)
  {
    const int32_t index = m_pActiveEntry->m_iIndex;
    // A press away from an open menu closes it and then carries on as a normal press on the world.
    if (index == kMenuFile || index == kMenuView)
    {
      m_pActiveEntry->m_bPressed = false;
      m_pActiveEntry = nullptr;
    }
    else if (index == kAddLink || index == kAddRailLink)
    {
      // The pick is passed on whatever it is, including 0 and -1. The impulse tool below instead
      // needs a plain id and otherwise lets the press fall through to the normal pick.
      AddSelfLink(picked);
      return;
    }
    else if (index == kAddImpulse && IsPlainId(picked))
    {
      AddImpulse(picked);
      return;
    }
  }
  // 7.
  if (m_pActiveEntry && m_pActiveEntry->m_iIndex == kToolRubberBand)
  {
    // A band may already be active here, for example from a right button that is still down. The
    // press then clears the selection and starts no pick or pan.
    DeselectAll(false);
    return;
  }
  // 8. A press on a selected object starts a move.
  if (picked > 0 && m_Selection.IsSelected(picked) && !(picked & kObjectIdMapLevel))
  {
    // No pick becomes pending on this path, so a release with nothing pending goes on to the
    // active tool instead of to FinishPick.
    m_pActiveEntry = FindToolbarEntry(kToolMove);
    m_iPressX = point.x;
    m_iPressY = point.y;
    m_fDragOffsetX = 0.0f;
    m_fDragOffsetY = 0.0f;
    m_bMoving = true;
    m_iLastPressFrame = Now();
    return;
  }
  // 9. The press picks.
  if (picked > 0)
  {
    // The pick image can be older than the level's contents, so a picked id may no longer resolve.
    CObject* object = CEditSelection::Resolve(picked, *level);
    if (!object)
      return;
    if (!object->OnEditClick())
    {
      DeselectAll(false);
      m_bPickRefresh = true;
      return;
    }
    // The pick only becomes a selection at the release. Moving beyond the click slop before that
    // drops it and leaves a plain pan.
    m_Selection.SetPending(picked, *level);
  }
  else
  {
    m_Selection.AddPending(picked, *level);
  }
  // 10. A pan, or a rubber band on a double press.
  m_pPreviousActiveEntry = m_pActiveEntry;
  const int32_t now = Now();
  // Measured from the previous press, so this has to run before m_iPressX and m_iPressY are
  // overwritten below. The same holds for the frame of the last press.
  const int32_t ex = point.x - m_iPressX;
  const int32_t ey = point.y - m_iPressY;
  // Both limits are exclusive: 29 frames and an offset of (5,6), squared 61, still make a double
  // press; 30 frames or (8,0), squared 64, do not.
  if (now - m_iLastPressFrame < kDoublePressFrames && ex * ex + ey * ey < kDoublePressDistanceSq)
  {
    m_pActiveEntry = FindToolbarEntry(kToolRubberBand);
    // The band's second corner starts on the press point, so the band begins empty.
    m_iSecondX = point.x;
    m_iSecondY = point.y;
  }
  else
  {
    m_pActiveEntry = FindToolbarEntry(kToolPan);
  }
  // 11.
  m_iPressX = point.x;
  m_iPressY = point.y;
  // For a pan the offset is an anchor, not an applied amount. With view 200 and a press at 300 it
  // is -500; when the pointer reaches 320, DragPan sets the view to 180 and the same world point
  // lies under the pointer.
  m_fDragOffsetX = -static_cast<float>(RoundHalfAway(view.x) + point.x);
  m_fDragOffsetY = -static_cast<float>(RoundHalfAway(view.y) + point.y);
  m_iHoveredId = -1;
  m_bAdditive = ctrl;
  // 12.
  m_iLastPressFrame = now;
}

// Keeps the toolbar's fade up to date, then either feeds the active entry's drag while the left
// button is held, continues a right-button band, or updates the hover. It does nothing while a
// level is running or while a release is waiting to be ignored.
void CEdit::OnPointerMove(const CIntPoint& point, const CInputEvent&)
{
  CLevel* level = m_pLevel;
  if (!level || GameRunsInGameLevel(level))
    return;
  if (m_bRestartPending)
    RefreshSelection();
  if (m_bIgnoreNextRelease)
    return;

  // The toolbar shows near a labelled button, with a menu open or a later tool active.
  bool wanted = m_pActiveEntry && m_pActiveEntry->m_iIndex >= 10;
  for (const CToolbarEntry& entry : m_lToolbar)
  {
    if (wanted)
      break;
    if ((entry.m_iIndex == kMenuFile || entry.m_iIndex == kMenuView) && entry.m_bPressed)
      wanted = true;
    else if (entry.m_pButton && entry.m_pButton->m_Label.m_iWidth > 0 &&
             std::abs(entry.m_iX - point.x) < kToolbarNearDistance && std::abs(entry.m_iY - point.y) < kToolbarNearDistance)
      wanted = true;
  }
  if (wanted)
    m_ToolbarFade.FadeIn(Now(), kToolbarFadeFrames);
  else
    m_ToolbarFade.Restart(Now(), 0, kToolbarFadeFrames);

  // Over another control no object may light up, but labels and toolbar entries still do, in the
  // same order as in UpdateHover.
  if (!m_pActiveEntry)
  {
    CUIControl* control = CUIControl::HitTest(point);
    if (control && control != this)
    {
      m_iHoveredId = -1;
      m_pHoveredEntry = nullptr;
      int32_t part = 0;
      m_pHoveredLabel = HitTestImpulseLabels(point, part);
      if (!m_pHoveredLabel)
        m_pHoveredEntry = HitTestToolbar(point);
      return;
    }
  }

  const uint32_t held = HeldButtons();
  if (held & BUTTON_MOUSE_LEFT)
  {
    const int32_t ex = point.x - m_iPressX;
    const int32_t ey = point.y - m_iPressY;
    // An offset of (4,0), squared 16, still counts as a click; (4,1), squared 17, does not. A
    // rubber band fills the pending list again further down.
    if (!m_Selection.m_lPending.empty() && ex * ex + ey * ey > kClickSlopSq)
      m_Selection.ClearPending(*level);
    if (!m_pActiveEntry)
      return;
    CToolbarEntry& entry = *m_pActiveEntry;
    const int32_t kind = entry.m_pButton ? entry.m_pButton->m_iKind : kKindClick;
    // Sliding off the image releases these kinds, and sliding back presses them again, so letting
    // go elsewhere cancels the command. Other kinds stay pressed off the image, which the drag of
    // a link from its button onto an object depends on.
    if (kind == kKindClick || kind == kKindStaying)
      entry.m_bPressed = EntryImageHit(entry, point);
    switch (entry.m_iIndex)
    {
    case kToolPan: DragPan(point); break;
    case kToolRubberBand: DragRubberBand(point); break;
    case kToolMove:
    {
      // The first selected object decides for the whole selection. A button slides along its
      // parent's outline instead of moving freely.
      const CObject* first = FirstSelected(m_Selection, *level);
      if (first && first->m_iKind == kKindButton)
        DragAlongParent(point);
      else
        DragMove(point);
      break;
    }
    case kToolResize: DragResize(point); break;
    case 4:
    case 5:
    case 6:
    case 7: DragDirection(point, entry.m_iIndex); break;
    default: break;
    }
    return;
  }
  // The right button only continues the band that OnButtonDown started; with any other entry
  // active the move counts as hovering.
  if ((held & BUTTON_MOUSE_RIGHT) && m_pActiveEntry && m_pActiveEntry->m_iIndex == kToolRubberBand)
    DragRubberBand(point);
  else
    UpdateHover(point);
}

// A pending pick is finished first; only without one does the release go to the active entry.
// Paths that keep an entry active return early, and the rest end by rebuilding the toolbar.
void CEdit::OnPointerUp(const CInputEvent&)
{
  if (m_bIgnoreNextRelease)
  {
    m_bIgnoreNextRelease = false;
    return;
  }
  if (!m_Selection.m_lPending.empty())
  {
    FinishPick();
  }
  else
  {
    // Returns before the rebuild, so a disabled entry neither runs nor resets the toolbar.
    if (m_pActiveEntry && m_pActiveEntry->m_bDisabled)
      return;
    if (m_pActiveEntry)
    {
      CToolbarEntry* entry = m_pActiveEntry;
      const int32_t kind = entry->m_pButton ? entry->m_pButton->m_iKind : kKindClick;
      if (kind == kKindDragTool)
      {
        CommitDrag(entry->m_iIndex);
      }
      else if (entry->m_bPressed)
      {
        if (entry->m_iIndex == kAddLink || entry->m_iIndex == kAddRailLink)
        {
          // A drag from the button onto an object links to it.
          const CIntPoint pointer = PointerPosition();
          if (m_pLevel && HitTestToolbar(pointer) != entry)
          {
            const int32_t id = PickObjectAt(ScreenToWorld(pointer, CurrentView()));
            // A positive pick may still be a runtime or map-level id that was never looked up, so
            // the target is checked again.
            const CObject* target = id > 0 ? m_pLevel->FindById(id, true) : nullptr;
            if (target)
              AddLinkAt(CVector2{static_cast<float>(target->m_iX), static_cast<float>(target->m_iY)});
          }
        }
        else
        {
          RunToolbarCommand(entry);
        }
      }
      // A pan is only an interruption. The entry that was active before it comes back, and the
      // early return keeps the toolbar from being rebuilt.
      if (entry->m_iIndex == kToolPan)
      {
        m_pActiveEntry = m_pPreviousActiveEntry;
        return;
      }
      if (kind == kKindStaying)
        return;
    }
  }
  // While the editor's own menu is the open modal, the toolbar is left as it is.
  if (!(m_pMenu && GetModal().get() == m_pMenu.get()))
    BuildToolbar(-1);
}

// The whole value is compared, not single bits, so two buttons reported in one call match no case.
// D-pad steps are one unit, with up as negative y.
void CEdit::OnButtonDown(uint32_t buttons, const CInputEvent&)
{
  switch (buttons)
  {
  case BUTTON_DPAD_UP: NudgeSelection(0, -1); break;
  case BUTTON_DPAD_RIGHT: NudgeSelection(1, 0); break;
  case BUTTON_DPAD_DOWN: NudgeSelection(0, 1); break;
  case BUTTON_DPAD_LEFT: NudgeSelection(-1, 0); break;
  case BUTTON_WHEEL_UP:
  case BUTTON_WHEEL_DOWN:
    // Zooming makes the pick image stale. It is redrawn only in the pause, because picking is off
    // while a normal level runs.
    GetGameState().m_Camera.StepEditorZoom(buttons == BUTTON_WHEEL_UP);
    if (IsPaused())
      m_bPickRefresh = true;
    BuildToolbar(-1);
    break;
  case BUTTON_MOUSE_RIGHT:
  {
    const CIntPoint pointer = PointerPosition();
    const CVector3 view = CurrentView();
    m_bAdditive = CtrlHeld();
    // Both corners start at the pointer, so the band has no area until the first move.
    m_iPressX = m_iSecondX = pointer.x;
    m_iPressY = m_iSecondY = pointer.y;
    m_pActiveEntry = FindToolbarEntry(kToolRubberBand);
    m_iHoveredId = -1;
    m_fDragOffsetX = -static_cast<float>(RoundHalfAway(view.x) + pointer.x);
    m_fDragOffsetY = -static_cast<float>(RoundHalfAway(view.y) + pointer.y);
    break;
  }
  default: break;
  }
}

// Ends only a band. If another entry became active while the right button was down, its release
// changes nothing.
void CEdit::OnButtonUp(uint32_t buttons, const CInputEvent&)
{
  if (buttons != BUTTON_MOUSE_RIGHT || !m_pActiveEntry || m_pActiveEntry->m_iIndex != kToolRubberBand)
    return;
  FinishPick();
  BuildToolbar(-1);
}

void CEdit::OnAxis(uint8_t, float, float, float) {}

void CEdit::DragPan(const CIntPoint& point)
{
  CGameCamera& camera = GetGameState().m_Camera;
  if (!camera.m_bEditorActive)
  {
    // The first pan takes over the camera from its current view. Copying that view and setting
    // zoom and target to the same value keeps the picture from jumping or starting to zoom.
    camera.GetView(camera.m_EditorView, true);
    camera.m_fEditorZoom = camera.m_EditorView.z;
    camera.m_fEditorZoomTarget = camera.m_fEditorZoom;
    camera.m_bEditorActive = true;
  }
  // The world point under the pointer at the press stays under it.
  camera.m_EditorView.x = -(m_fDragOffsetX + static_cast<float>(point.x));
  camera.m_EditorView.y = -(m_fDragOffsetY + static_cast<float>(point.y));
}

void CEdit::DragRubberBand(const CIntPoint& point)
{
  CLevel* level = m_pLevel;
  if (!level)
    return;
  m_iSecondX = point.x;
  m_iSecondY = point.y;
  const CVector3 view = CurrentView();
  // The corners are sorted, so the band can be pulled in any direction from the press.
  const CVector2 a = ScreenToWorld(CIntPoint{std::min(m_iPressX, point.x), std::min(m_iPressY, point.y)}, view);
  const CVector2 b = ScreenToWorld(CIntPoint{std::max(m_iPressX, point.x), std::max(m_iPressY, point.y)}, view);
  const CFloatRect rect{a.x, a.y, b.x, b.y};

  // The pending list is built anew on each move, so objects that the band no longer covers lose
  // their mark.
  m_Selection.ClearPending(*level);
  // An additive band starts from the selection, whose marks are already on.
  if (m_bAdditive)
    m_Selection.m_lPending = m_Selection.m_lSelected;
  const CObject_LevelInfo* info = AsLevelInfo(level->m_pLevelInfo);
  // The three lowest category bits are added to the filter, unless the level info asks to hide geo
  // in art mode. A level without an info object gets them as well.
  const uint32_t mask = info && info->m_bHideGeoInArtMode ? m_uViewFilter : (m_uViewFilter | 0x7u);
  for (const std::shared_ptr<CObject>& object : level->m_lObjects)
  {
    if (!(object->GetDef().m_uCategory & mask) || !object->EditInRect(rect))
      continue;
    // In this view mode only kinds 113 to 126, both included, can be caught by the band.
    if (m_iViewMode == kViewModeGfx && (object->m_iKind < kKindFirstGfx || object->m_iKind > kKindLastGfx))
      continue;
    m_Selection.AddPending(object->m_iId, *level);
  }
}

// Works out the total offset since the press each time and applies only the difference to what
// m_fDragOffsetX and m_fDragOffsetY say was already moved. Rounding and snapping therefore do not
// add up over a long drag.
void CEdit::DragMove(const CIntPoint& point)
{
  CLevel* level = m_pLevel;
  if (!level)
    return;
  const CVector2 delta = PointerWorldDelta(point);
  int32_t dx = RoundHalfAway(delta.x);
  int32_t dy = RoundHalfAway(delta.y);
  if (ShiftHeld())
  {
    // -1 is undecided, 1 horizontal, 0 vertical. Until one axis passes 100 the larger one wins for
    // the moment: (60,70) moves vertically, and (101,70) then locks to horizontal for good.
    bool horizontal = m_iAxisLock == 1;
    if (m_iAxisLock == -1)
    {
      horizontal = std::abs(dx) >= std::abs(dy);
      if (std::abs(dx) > kAxisLockDistance || std::abs(dy) > kAxisLockDistance)
        m_iAxisLock = horizontal ? 1 : 0;
    }
    if (horizontal)
      dy = 0;
    else
      dx = 0;
  }
  const int32_t oldX = RoundHalfAway(m_fDragOffsetX);
  const int32_t oldY = RoundHalfAway(m_fDragOffsetY);
  const int32_t grid = GetGridCell();
  int32_t newX = 0;
  int32_t newY = 0;
  const CObject* first = FirstSelected(m_Selection, *level);
  const int32_t shape = first ? first->GetDef().m_iShape : ObjectShape_NoPosition;
  if (first && IsPlainId(first->m_iId) && shape != ObjectShape_Link && shape != ObjectShape_Child &&
      shape != ObjectShape_NoPosition)
  {
    // Where the drag puts the first object from where it started, snapped by the object.
    const CIntPoint snapped = first->SnapEditPosition(CIntPoint{dx + first->m_iX - oldX, dy + first->m_iY - oldY}, grid);
    // Converts the snapped position back to a total offset. An object now at 140 that has moved 40
    // started at 100; a drag of 57 asks for 157, and if it snaps to 160 the total is 60, so 20 is
    // still to be moved.
    newX = snapped.x - first->m_iX + oldX;
    newY = snapped.y - first->m_iY + oldY;
  }
  else
  {
    // Without a position to snap, the offset itself goes onto the grid.
    newX = SnapToGrid(dx, grid);
    newY = SnapToGrid(dy, grid);
  }
  if (newX == oldX && newY == oldY)
    return;
  // The whole selection moves by the first object's step, so the distances within it are kept.
  MoveSelection(newX - oldX, newY - oldY);
  m_fDragOffsetX = static_cast<float>(newX);
  m_fDragOffsetY = static_cast<float>(newY);
  m_bMoving = true;
}

// Samples each selected button's parent outline and puts the button on the sample nearest to the
// pointer. Objects that are not buttons, or have no parent, are skipped.
void CEdit::DragAlongParent(const CIntPoint& point)
{
  CLevel* level = m_pLevel;
  if (!level)
    return;
  const CVector2 world = ScreenToWorld(point, CurrentView());
  for (int32_t id : m_Selection.m_lSelected)
  {
    auto* button = dynamic_cast<CObject_Button*>(CEditSelection::Resolve(id, *level));
    const CObject* parent = button ? button->m_pParent : nullptr;
    if (!parent)
      continue;
    float step = 1.0f;
    if (const auto* circle = dynamic_cast<const CObject_Circle*>(parent))
    {
      step = 0.25f;
      // This is the length of a quarter arc, matching the step of 0.25. For radius 100 it is 157,
      // halved three times to about 20, which leaves a step of 0.03125. The cap afterwards keeps
      // small circles at eight steps or more.
      float length = static_cast<float>(circle->m_iRadius) * kHalfPi;
      while (length > 32.0f)
      {
        step *= 0.5f;
        length *= 0.5f;
      }
      step = std::min(step, 0.125f);
    }
    else if (const auto* link = dynamic_cast<const CObject_LinkBase*>(parent))
    {
      const CObject* left = level->FindById(link->m_iNodeL, true);
      const CObject* right = level->FindById(link->m_iNodeR, true);
      if (left && right)
      {
        const float ex = static_cast<float>(right->m_iX - left->m_iX);
        const float ey = static_cast<float>(right->m_iY - left->m_iY);
        float distance = std::sqrt(ex * ex + ey * ey);
        // Halves the spacing until samples lie at most 16 units apart: a distance of 100 ends at
        // 12.5 with a step of 0.125. If either node is missing, the step stays at 1.
        while (distance > 16.0f)
        {
          step *= 0.5f;
          distance *= 0.5f;
        }
      }
    }
    CVector2 points[kButtonMaxOutlineSamples];
    float fractions[kButtonMaxOutlineSamples];
    // The count is limited by the size of both arrays. With no samples the button keeps its place.
    const int count = button->GetParentOutlinePoints(step, points, nullptr, fractions, kButtonMaxOutlineSamples);
    int nearest = -1;
    float nearestSq = 0.0f;
    for (int i = 0; i < count; ++i)
    {
      const float ex = points[i].x - world.x;
      const float ey = points[i].y - world.y;
      const float sq = ex * ex + ey * ey;
      if (nearest < 0 || sq < nearestSq)
      {
        nearest = i;
        nearestSq = sq;
      }
    }
    if (nearest < 0)
      continue;
    // The place on the outline is stored in millionths, so a fraction of 0.25 becomes 250000.
    const int32_t position = RoundHalfAway(fractions[nearest] * 1000000.0f);
    // Pointer moves that stay nearest to the same sample must not commit the object again.
    if (position == button->m_iOutlinePosition)
      continue;
    button->m_iOutlinePosition = position;
    CommitObjectEdit(SharedObject(*level, button), false, IsLiveEditKind(*button));
  }
}

void CEdit::DragResize(const CIntPoint& point)
{
  CLevel* level = m_pLevel;
  CObject* object = level ? FirstSelected(m_Selection, *level) : nullptr;
  if (!object)
    return;
  const CVector2 delta = PointerWorldDelta(point);
  if (int32_t* radius = RadiusMember(*object))
  {
    // The value at the press is recovered from the current one: radius 40 with 16 already applied
    // was 24. Only the horizontal part of the drag counts, and results of 6 or less are held at 6.
    const int32_t atPress = *radius - RoundHalfAway(m_fDragOffsetX);
    const int32_t wanted = atPress + RoundHalfAway(delta.x);
    const int32_t value = wanted > kMinRadius ? SnapToGrid(wanted, kRadiusStep) : kMinRadius;
    if (value == *radius)
      return;
    *radius = value;
    CommitObjectEdit(SharedObject(*level, object), false, IsLiveEditKind(*object));
    m_fDragOffsetX = static_cast<float>(value - atPress);
    m_bMoving = true;
    return;
  }
  CIntPair* half = nullptr;
  float angle = 0.0f;
  int32_t u = 0;
  int32_t v = 0;
  if (auto* area = object->m_iKind == kKindMapArea ? dynamic_cast<CObject_Map_Area*>(object) : nullptr)
  {
    half = &area->m_Size;
    u = RoundHalfAway(delta.x);
    v = -RoundHalfAway(delta.y);
  }
  else if (auto* box = IsBoxShape(*object) ? dynamic_cast<CObject_Box*>(object) : nullptr)
  {
    half = &box->m_HalfSize;
    angle = box->GetAngleRadians();
    // Projects the drag onto the box's own axes, u along its width and v along its height, with up
    // as positive. For a box turned by a quarter, a drag of (0,10) gives u 10 and v 0.
    u = RoundHalfAway(std::cos(angle) * delta.x + std::sin(angle) * delta.y);
    v = RoundHalfAway(std::sin(angle) * delta.x - std::cos(angle) * delta.y);
  }
  if (!half)
    return;
  // The top-right corner follows the pointer; the bottom-left one stays.
  const int32_t offsetX = RoundHalfAway(m_fDragOffsetX);
  const int32_t offsetY = RoundHalfAway(m_fDragOffsetY);
  // Full size at the press: a half size of 50 with 20 already added means it started at 80.
  const CIntPair atPress{2 * half->x - offsetX, 2 * half->y - offsetY};
  const bool shift = ShiftHeld();
  const bool alongWidth = std::abs(u) >= std::abs(v);
  if (shift)
  {
    if (alongWidth)
      v = 0;
    else
      u = 0;
  }
  CIntPair size = object->SnapEditSize(CIntPair{atPress.x + u, atPress.y + v}, GetGridCell());
  // Snapping may also change the side that shift holds fixed, so its size at the press is put
  // back.
  if (shift)
  {
    if (alongWidth)
      size.y = atPress.y;
    else
      size.x = atPress.x;
  }
  // The snapped growth equals what is already applied, so there is nothing to commit.
  if (size.x - atPress.x == offsetX && size.y - atPress.y == offsetY)
    return;
  const CIntPair newHalf{size.x >> 1, size.y >> 1};
  const float halfW = static_cast<float>(newHalf.x - half->x);
  const float halfH = static_cast<float>(newHalf.y - half->y);
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  // The centre moves by the change in half size along both box axes, which holds the opposite
  // corner in place. Unrotated, a half width going from 50 to 60 moves x by 10, and the left edge
  // stays where it was.
  object->m_iX += RoundHalfAway(c * halfW + s * halfH);
  object->m_iY -= RoundHalfAway(c * halfH - s * halfW);
  *half = newHalf;
  CommitObjectEdit(SharedObject(*level, object), false, IsLiveEditKind(*object));
  m_fDragOffsetX = static_cast<float>(size.x - atPress.x);
  m_fDragOffsetY = static_cast<float>(size.y - atPress.y);
  m_bMoving = true;
}

// Points the first selected object at the pointer. Boxes turn as a whole, the two-sided kinds set
// one side chosen by the tool, and other objects decide through SetAngle.
void CEdit::DragDirection(const CIntPoint& point, int32_t tool)
{
  CLevel* level = m_pLevel;
  CObject* object = level ? FirstSelected(m_Selection, *level) : nullptr;
  if (!object)
    return;
  const CVector2 world = ScreenToWorld(point, CurrentView());
  const int32_t wx = RoundHalfAway(world.x) - object->m_iX;
  const int32_t wy = RoundHalfAway(world.y) - object->m_iY;
  bool changed = false;
  if (auto* box = IsBoxShape(*object) ? dynamic_cast<CObject_Box*>(object) : nullptr)
  {
    // The corner at minus the half size turns toward the pointer.
    const float turn = VectorToAngle(wx, wy) - VectorToAngle(-box->m_HalfSize.x, -box->m_HalfSize.y);
    // For a square box the corner lies at 7/8 of a turn. With the pointer straight up the
    // difference is -224 steps; adding a full turn gives 32 steps, stored as 785398.
    double angle = RoundHalfAway(turn * kAngleStepsPerRadian) * kRadiansPerAngleStep;
    if (angle < 0.0)
      angle += 2.0 * kPiDouble;
    const int32_t micro = static_cast<int32_t>(std::round(angle * 1000000.0));
    changed = micro != box->m_iAngle;
    box->m_iAngle = micro;
  }
  else if (object->m_iKind == kKindLockDiscus || object->m_iKind == kKindSpecialCannon)
  {
    auto* sides = dynamic_cast<CObject_Lock_DiscusBase*>(object);
    if (!sides)
      return;
    // A reference, so the comparison and the write below reach whichever side the tool selected.
    int32_t& target = tool == kToolRightDirection ? sides->m_iAngleRight : sides->m_iAngleLeft;
    const int32_t micro = QuantiseToMicroRadians(VectorToAngle(wx, wy));
    changed = micro != target;
    target = micro;
  }
  else
  {
    changed = object->SetAngle(QuantiseToMicroRadians(VectorToAngle(wx, wy)));
  }
  if (!changed)
    return;
  // Here the emitter flag sets the last argument, unlike the other drags, which use the live-edit
  // flag.
  CommitObjectEdit(SharedObject(*level, object), false, (object->GetDef().m_uTypeFlags & kObjectTypeEmitterLike) != 0);
  m_bMoving = true;
}
