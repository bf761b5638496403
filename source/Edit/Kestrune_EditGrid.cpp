/*
 * Turns the grid into the editor's unit of work: it picks a cell size from the camera zoom, moves
 * or resizes the selection by that cell, and draws the matching lines and the scrolling background
 * behind them. A nudge goes through MoveSelection or ResizeObject, which change the objects, then
 * CommitDrag closes the step and the toolbar is rebuilt. Stored objects are changed through their
 * fields and CommitObjectEdit, while runtime objects are moved through their physics bodies.
 * Drawing takes a view whose x and y are a screen offset and whose z is the zoom, so a world
 * position p appears at p * z - offset.
 */
#include "Edit/Kestrune_Edit.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectDynamics.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectNpc.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/Input.h"
#include "Vantro/Log.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/System.h"
#include "Vantro/Utils.h"

namespace
{
constexpr int32_t kKindMapArea = 101;
constexpr int32_t kKindDynamicSystem = 153;
constexpr int32_t kKindGroupFirst = 4;
constexpr int32_t kKindGroupLast = 6;
// Drag tools whose commit names the step "Move" and "Resize".
constexpr int32_t kMoveTool = 2;
constexpr int32_t kResizeTool = 3;
// Below this a radius does not shrink; above it, it keeps to multiples of 8.
constexpr int32_t kMinResizeRadius = 6;
// Positions after a resize snap to this fixed step, whatever the current grid cell is.
constexpr int32_t kPositionSnap = 8;
constexpr const char kBackgroundImageName[] = "data/edit/bkg";

constexpr Color32 kGridMajorFine = 0x30204070;
constexpr Color32 kGridMajorCoarse = 0x50204070;
constexpr Color32 kGridMinor = 0x10303030;
constexpr Color32 kGridMiddle = 0x30204070;

// Rejects zero, negative ids and anything above the stored maximum, so a resize skips such ids
// instead of looking them up.
bool IsPlainId(int32_t id) { return id > 0 && id <= kObjectIdStoredMax; }

bool ShiftHeld()
{
  if (!g_pSystem)
    return false;
  const CInputState& device = g_pSystem->m_aInputStates[0];
  return device.m_abKeys[KEY_LSHIFT] || device.m_abKeys[KEY_RSHIFT] || device.m_abKeys[kKeyPlainShift];
}

// CommitObjectEdit is given a shared pointer, but an object may have no shared owner. The fallback
// aliases an empty pointer: it points at the object without owning it, so dropping it deletes
// nothing, and it must not outlive the object.
std::shared_ptr<CObject> Owned(CObject& object)
{
  std::shared_ptr<CScene2DObject> owner = object.weak_from_this().lock();
  if (owner)
    return std::static_pointer_cast<CObject>(owner);
  return std::shared_ptr<CObject>(std::shared_ptr<CObject>(), &object);
}

// The member that holds the kind's radius; null for kinds without one.
int32_t* RadiusOf(CObject& object)
{
  switch (object.m_iKind)
  {
  case 2:   // circle
  case 53:  // collision_avoidance
  case 131: // circle_dynamics
  case 132: // circle_dynamics_anim_object
  case 134: // dynamics_anchor
    if (auto* circle = dynamic_cast<CObject_Circle*>(&object))
      return &circle->m_iRadius;
    return nullptr;
  case 13:  // circle_bumper
  case 14:  // circle_destructible
  case 63:  // special_grab_point
  case 98:  // guide_secret_circle
  case 145: // fx_emit_circle
    if (auto* circle = dynamic_cast<CObject_CircleBase*>(&object))
      return &circle->m_iRadius;
    return nullptr;
  case 57: // special_npc
    if (auto* npc = dynamic_cast<CObject_Special_Npc*>(&object))
      return &npc->m_iRadius;
    return nullptr;
  default: return nullptr;
  }
}

// Moves what the simulation owns. A ball's position is converted to whole pixels, shifted and
// snapped to the cell; a dynamic system is shifted without snapping, since rounding each body
// separately would change the distances between them.
void MoveRuntimeObject(CObject& object, int32_t dx, int32_t dy, int32_t cell)
{
  if (object.m_iKind == ObjectKind_Ball)
  {
    auto* ball = dynamic_cast<CObject_Ball*>(&object);
    if (!ball || !ball->m_pBody)
      return;
    const b2Vec2 at = ball->m_pBody->GetPosition();
    const int32_t x = static_cast<int32_t>(std::lround(at.x * kPixelsPerMetre)) + dx;
    const int32_t y = static_cast<int32_t>(std::lround(at.y * kPixelsPerMetre)) + dy;
    ball->Teleport(CVector2{static_cast<float>(SnapToGrid(x, cell)), static_cast<float>(SnapToGrid(y, cell))},
                   ball->m_pBody->GetAngle());
    return;
  }
  if (object.m_iKind == kKindDynamicSystem)
  {
    auto* system = dynamic_cast<CObject_Dyn_DynamicSystem*>(&object);
    if (!system)
      return;
    for (const auto& entry : system->m_Instance.m_lBodies)
    {
      b2Body* body = entry.first;
      if (!body)
        continue;
      const b2Vec2 at = body->GetPosition();
      const b2Vec2 moved{(at.x * kPixelsPerMetre + static_cast<float>(dx)) / kPixelsPerMetre,
                         (at.y * kPixelsPerMetre + static_cast<float>(dy)) / kPixelsPerMetre};
      body->SetTransform(moved, body->GetAngle());
      // SetTransform does not wake a sleeping body, which would otherwise stay hanging at its new
      // place.
      body->SetAwake(true);
    }
  }
}
} // namespace

// The cell is a power of two and at least 8, which DrawGrid's divisions of 128 and 32 rely on.
// Zooming out enlarges it: zoom 1 gives 6 and so 8, zoom 0.25 gives 22 and so 32.
int32_t CEdit::GetGridCell() const
{
  const float zoom = EditCameraZoom();
  const long wanted = std::lround(5.6f / zoom);
  const unsigned argument = wanted <= 0 ? 0u : static_cast<unsigned>(std::min<long>(wanted, 0x7FFFFFFF));
  return std::max(8, NextPowerOfTwo(argument));
}

// dx and dy count grid cells, not pixels. Nothing happens unless the game is paused.
void CEdit::NudgeSelection(int32_t dx, int32_t dy)
{
  CLevel* level = m_pLevel;
  if (!level || m_Selection.m_lSelected.empty() || !g_GameServices.m_bPaused)
    return;
  const int32_t cell = GetGridCell();
  if (!ShiftHeld())
  {
    MoveSelection(cell * dx, cell * dy);
    CommitDrag(kMoveTool);
  }
  else
  {
    // Up and right grow, down and left shrink.
    for (int32_t id : m_Selection.m_lSelected)
    {
      if (!IsPlainId(id))
        continue;
      // The sign of dy is turned because y grows downwards: up is dy = -1, which with a cell of 8
      // passes +8 and grows the object.
      if (CObject* object = level->FindById(id, true))
        ResizeObject(*object, cell * dx, -cell * dy);
    }
    CommitDrag(kResizeTool);
  }
  // As after a drag: the handles and the sidebar's rows show the new values,
  // or a press on a stale row would write the old value back.
  BuildToolbar(-1);
}

void CEdit::MoveSelection(int32_t dx, int32_t dy)
{
  CLevel* level = m_pLevel;
  if (!level)
    return;
  const int32_t cell = GetGridCell();
  // The commits may change the list while it is walked.
  const std::vector<int32_t> ids = m_Selection.m_lSelected;
  for (int32_t id : ids)
  {
    // Must come before the bit tests: a negative id such as -1 has its high bits set and would be
    // taken for a runtime object.
    if (id <= 0)
      continue;
    if (id & kObjectIdRuntime)
    {
      CObject* object = level->FindRuntimeById(id, true);
      if (!object)
      {
        ReportAssert(__FILE__, __LINE__);
        continue;
      }
      MoveRuntimeObject(*object, dx, dy, cell);
      continue;
    }
    if (id & kObjectIdMapLevel)
      continue;
    if (CObject* object = level->FindById(id, true))
      MoveObject(*object, dx, dy);
  }
}

// Applies the offset as given, without snapping. A link has no place of its own to move, so its
// two end nodes are moved instead; a shape without a position stays as it is.
void CEdit::MoveObject(CObject& object, int32_t dx, int32_t dy)
{
  const CObjectDef& def = object.GetDef();
  const bool notify = (def.m_uTypeFlags & kObjectTypeLiveEdit) != 0;
  switch (def.m_iShape)
  {
  case ObjectShape_Link:
  {
    auto* link = dynamic_cast<CObject_LinkBase*>(&object);
    CLevel* level = m_pLevel;
    if (!link || !level)
      return;
    // A node the selection moves on its own is not moved twice.
    for (int32_t nodeId : {link->m_iNodeL, link->m_iNodeR})
    {
      CObject* node = level->FindById(nodeId, true);
      if (!node)
        continue;
      const bool pending = std::find(m_Selection.m_lPending.begin(), m_Selection.m_lPending.end(), nodeId) !=
                           m_Selection.m_lPending.end();
      if (pending || m_Selection.IsObjectSelected(*node) || m_Selection.IsSelectedByParts(*node))
        continue;
      if (!IsPlainId(nodeId))
      {
        ReportAssert(__FILE__, __LINE__);
        continue;
      }
      node->m_iX += dx;
      node->m_iY += dy;
      CommitObjectEdit(Owned(*node), false, (node->GetDef().m_uTypeFlags & kObjectTypeLiveEdit) != 0);
    }
    m_bRestartPending = true;
    return;
  }
  case ObjectShape_NoPosition:
    if (object.m_iKind != ObjectKind_LevelInfo && (object.m_iKind < kKindGroupFirst || object.m_iKind > kKindGroupLast))
      ReportAssert(__FILE__, __LINE__);
    return;
  default:
    object.m_iX += dx;
    object.m_iY += dy;
    CommitObjectEdit(Owned(object), false, notify);
    return;
  }
}

// dx and dy are added to the half size, so a box grows by twice as much. For a radius the two are
// summed.
void CEdit::ResizeObject(CObject& object, int32_t dx, int32_t dy)
{
  const CObjectDef& def = object.GetDef();
  const bool box = def.m_iShape == ObjectShape_Box || def.m_iShape == ObjectShape_FixedBox ||
                   def.m_iShape == ObjectShape_Line;
  auto* boxObject = box && object.m_iKind != kKindMapArea ? dynamic_cast<CObject_Box*>(&object) : nullptr;
  int32_t* radius = boxObject ? nullptr : RadiusOf(object);
  if (boxObject)
  {
    const CIntPair old = boxObject->m_HalfSize;
    const CIntPair wanted{2 * (old.x + dx), 2 * (old.y + dy)};
    const CIntPair snapped = boxObject->SnapEditSize(wanted, GetGridCell());
    const CIntPair half{snapped.x / 2, snapped.y / 2};
    if (half.x != old.x || half.y != old.y)
    {
      // The left and the bottom edge stay where they were. The new half size
      // goes in first so that the snap measures the box's real edges.
      const CIntPoint moved{object.m_iX + half.x - old.x, object.m_iY + old.y - half.y};
      boxObject->m_HalfSize = half;
      const CIntPoint at = boxObject->SnapEditPosition(moved, kPositionSnap);
      object.m_iX = at.x;
      object.m_iY = at.y;
    }
  }
  else if (radius)
  {
    // From radius 6 a step of 8 gives 14, which rounds to 16; from 8 a step of -8 gives 0, which
    // is held at 6.
    const int32_t grown = *radius + dx + dy;
    *radius = grown > kMinResizeRadius ? (grown + 4) / 8 * 8 : kMinResizeRadius;
  }
  else
  {
    ReportAssert(__FILE__, __LINE__);
  }
  CommitObjectEdit(Owned(object), false, (def.m_uTypeFlags & kObjectTypeLiveEdit) != 0);
}

void CEdit::DrawGrid(std::vector<CImageD3D*>& scratch, const CVector3& view)
{
  if (!(view.z > 0.0f))
    return;
  float width = 0.0f, height = 0.0f;
  GetEditTargetSize(width, height);
  const int32_t cell = GetGridCell();
  const float d = static_cast<float>(cell) * view.z;
  const float block = 16.0f * d;
  // In cells, a major line falls every 128 units and a middle one every 32: at cell 8 that is
  // every 16th and every 4th line. From cell 128 up the quotient is 1 or 0, and style tests for
  // that before it takes a remainder.
  const int32_t majorEvery = 128 / cell;
  const int32_t middleEvery = 32 / cell;
  const bool fine = cell <= 16;
  const float majorWidth = fine ? 2.0f : 1.0f;
  const Color32 majorColour = fine ? kGridMajorFine : kGridMajorCoarse;

  auto style = [&](int32_t line, float& lineWidth, Color32& colour)
  {
    if (majorEvery <= 1 || line % majorEvery == 0)
    {
      lineWidth = majorWidth;
      colour = majorColour;
    }
    else if (middleEvery > 1 && line % middleEvery != 0)
    {
      lineWidth = 1.0f;
      colour = kGridMinor;
    }
    else
    {
      lineWidth = majorWidth;
      colour = kGridMiddle;
    }
  };

  const float firstX = std::round((view.x - 8.0f * d) / block) * block - view.x - block;
  const int32_t columns = static_cast<int32_t>(std::lround(width / d)) + 31;
  for (int32_t i = 0; i < columns; ++i)
  {
    float lineWidth = 1.0f;
    Color32 colour = 0;
    style(i, lineWidth, colour);
    const float x = firstX + static_cast<float>(i) * d;
    FillRect(scratch, CRectF{x - lineWidth * 0.5f, 0.0f, x + lineWidth * 0.5f, height},
             CDrawParams(DrawMode_Alpha, colour));
  }
  const float firstY = std::round((view.y - 8.0f * d) / block) * block - view.y - block;
  const int32_t rows = static_cast<int32_t>(std::lround(height / d)) + 31;
  for (int32_t i = 0; i < rows; ++i)
  {
    float lineWidth = 1.0f;
    Color32 colour = 0;
    style(i, lineWidth, colour);
    const float y = firstY + static_cast<float>(i) * d;
    FillRect(scratch, CRectF{0.0f, y - lineWidth * 0.5f, width, y + lineWidth * 0.5f},
             CDrawParams(DrawMode_Alpha, colour));
  }
}

// Stores the world point at the middle of the target: width 1280, offset 360 and zoom 2 give (640
// + 360) / 2 = 500. Called on its own, it moves the reference point without scrolling the
// background.
void CEdit::SetViewCentre(const CVector3& view)
{
  if (!(view.z > 0.0f))
    return;
  float width = 0.0f, height = 0.0f;
  GetEditTargetSize(width, height);
  m_fBackgroundX = (width * 0.5f + view.x) / view.z;
  m_fBackgroundY = (height * 0.5f + view.y) / view.z;
}

void CEdit::DrawBackground(std::vector<CImageD3D*>& scratch, const CVector3& view)
{
  if (!(view.z > 0.0f))
    return;
  // The old centre is read before SetViewCentre overwrites it. Scroll grows by the centre's
  // movement in screen pixels, so 500 to 510 at zoom 2 adds 20, while zooming about a fixed centre
  // adds nothing. This runs ahead of the early returns so that the scroll keeps up even when
  // nothing is drawn.
  const float lastX = m_fBackgroundX, lastY = m_fBackgroundY;
  SetViewCentre(view);
  m_fBackgroundScrollX += (m_fBackgroundX - lastX) * view.z;
  m_fBackgroundScrollY += (m_fBackgroundY - lastY) * view.z;

  CKestrune_RenderResources& resources = GetRenderResources();
  const int32_t mode = resources.DrawModeOf(kShaderEditBkg);
  if (!m_BackgroundImage.IsCreated())
  {
    // The flag limits the warning to one, as this path can be taken on every draw.
    if (!m_bBackgroundMissingReported)
      LogPrintF("WARNING: the editor's background \"%s\" is not loaded", true, kBackgroundImageName);
    m_bBackgroundMissingReported = true;
    return;
  }
  if (mode < DrawMode_FirstCustom)
    return;
  const float scroll[3] = {m_fBackgroundScrollX, m_fBackgroundScrollY, 0.0f};
  if (const std::shared_ptr<CCustomDrawMode>& pair = resources.m_aspShaders[kShaderEditBkg])
    pair->WriteConstants(0, scroll, sizeof(scroll));
  float width = 0.0f, height = 0.0f;
  GetEditTargetSize(width, height);
  FillRect(scratch, CRectF{0.0f, 0.0f, width, height},
           CDrawParams(static_cast<DrawMode>(mode), 0xFFFFFFFFu, &m_BackgroundImage));
}
