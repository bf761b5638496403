/*
 * Runs a timed camera that puts itself on the game camera's stack, steers the view while it holds
 * it and gives it back at the end. ActivateCamera notes the stack's top as the way back, pushes
 * the focus and starts its timers. OnDone, reached by timer or through Release, compares the
 * stack's size before and after the "ondone" output to decide whether to return the view or to
 * pass its way back on to a newly pushed focus. The drift is worked out afresh from the activation
 * tick, so ConstrainView keeps no state between calls. The last methods serve the editor: ring,
 * hit test and outline.
 */
#include "Objects/Kestrune_ObjectCameraFocus.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/RenderShapes.h"

namespace
{
float RenderWidth() { return static_cast<float>(g_GameServices.m_iDisplayWidth); }
float RenderHeight() { return static_cast<float>(g_GameServices.m_iDisplayHeight); }

constexpr float kRingInner = 124.0f;
constexpr float kRingOuter = 132.0f;
constexpr int kRingDashes = 21;
// Squared, so that the hit test needs no root. The band reaches 4 pixels past the drawn ring on
// either side: 124 - 4 = 120 and 132 + 4 = 136.
constexpr float kHitInnerSq = 120.0f * 120.0f;
constexpr float kHitOuterSq = 136.0f * 136.0f;

// Milliseconds, although the field holds ticks: 500 is the default of 30 ticks at 60 a second.
const float kDurationPresets[] = {500, 750, 1000, 1250, 1500, 1750, 2000, 2250, 2500};
const float kScalePresets[] = {0.8f, 1.0f, 1.25f, 1.4f, 1.6f, 1.75f, 2.0f, 2.5f, 3.0f};

ObjectTimerCallback Callback(void (CObject_Camera_Focus::*member)(uint64_t))
{
  return static_cast<ObjectTimerCallback>(member);
}

// The focus's timers run on the tick counter: its durations are game ticks
// of the unslowed clock, so the slow motion it asks for does not stretch
// its own end.
constexpr bool kTickQueue = true;

// Clears the timer from whichever queue holds it, so the caller need not know where it was
// started.
void CancelOnBothQueues(CLevel* level, const CObject& object, ObjectTimerCallback callback)
{
  if (!level)
    return;
  level->m_TickTimers.Cancel(object, callback);
  level->m_GameTimers.Cancel(object, callback);
}
} // namespace

// CCameraHandle

void CCameraHandle::Set(CObject* camera)
{
  Reset();
  if (!camera)
    return;
  // Stays true after the camera has gone. OnDone uses it to tell "there was no camera" from "the
  // camera was lost".
  m_bSet = true;
  m_wpObject = camera->weak_from_this();
  m_pLevel = camera->m_pLevel;
  if (camera->m_pLevel)
  {
    m_wpLevel = camera->m_pLevel->weak_from_this();
    // A level that no shared pointer owns gives an expired weak pointer at once. Get then falls
    // back to comparing the raw address.
    m_bLevelShared = !m_wpLevel.expired();
  }
}

CObject* CCameraHandle::Get() const
{
  if (!m_bSet)
    return nullptr;
  const std::shared_ptr<CScene2DObject> object = m_wpObject.lock();
  if (!object)
    return nullptr;
  auto* camera = static_cast<CObject*>(object.get());
  if (m_bLevelShared)
  {
    const std::shared_ptr<CResourceBase> level = m_wpLevel.lock();
    // Both sides are compared as CResourceBase, because that base need not start at the same
    // address as the CLevel. An object that has moved to another level fails here although it
    // still exists.
    if (!level || static_cast<const CResourceBase*>(camera->m_pLevel) != level.get())
      return nullptr;
  }
  else if (camera->m_pLevel != m_pLevel)
    return nullptr;
  return camera;
}

// camera_focus

void CObject_Camera_Focus::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  // The old names have to be carried over before the properties below read the new ones.
  CopyOldKey(s, "slowmotion_amount", "slow_motion_amount");
  CopyOldKey(s, "debug_name", "script_name");
  // The default is in ticks but the range in milliseconds; the same holds for the other durations
  // here.
  SetRange(PropDurationMs(s, "duration", &m_iDurationTicks, 150), 2000.0f, 7000.0f);
  SetRange(PropDurationMs(s, "duration_trigger", &m_iTriggerDelayTicks, 90), 500.0f, 5500.0f);
  if (CPropertyEntry* row = PropDurationMs(s, "transition_duration", &m_iTransitionTicks, 30))
  {
    row->m_pfValues = kDurationPresets;
    row->m_iValueCount = static_cast<int32_t>(std::size(kDurationPresets));
    row->m_iFlags |= 0x10; // the popup offers them
  }
  SetRange(PropFloat(s, "move_speed", &m_fMoveSpeed, 0.0f), 0.0f, 40.0f);
  PropAngle(s, "move_angle", &m_iMoveAngle, 0);
  SetRange(PropFloat(s, "move_zoom", &m_fMoveZoom, 0.0f), -0.1f, 0.1f);
  SetRange(PropDurationMs(s, "move_duration", &m_iMoveTicks, 300), 1000.0f, 11000.0f);
  if (CPropertyEntry* row = PropFloat(s, "scale", &m_fScale, 1.0f))
  {
    row->m_pfValues = kScalePresets;
    row->m_iValueCount = static_cast<int32_t>(std::size(kScalePresets));
    row->m_iFlags |= 0x10; // the popup offers them
  }
  SetRange(PropFloat(s, "slow_motion_amount", &m_fSlowMotionAmount, 0.05f), 0.0f, 1.0f);
  PropBool(s, "lock_ball", &m_bLockBall, false);
  PropByte(s, "no_map_reveal", &m_uNoMapReveal);
  PropString(s, "script_name", &m_sScriptName, "");
}

void CObject_Camera_Focus::Create()
{
  m_ReturnCamera.Reset();
  m_bRunning = false;
}

float CObject_Camera_Focus::GetCameraZoom() const
{
  // A larger scale shows more of the level, so it divides: scale 2 gives half the zoom of scale 1.
  // A scale of zero gives infinity and a negative one a negative zoom; both fall back to the
  // default zoom.
  const float zoom = RenderHeight() * kCameraZoomPerHeight / m_fScale;
  return zoom > 0.0f && std::isfinite(zoom) ? zoom : RenderHeight() * CGameCamera::kDefaultZoomPerHeight;
}

float CObject_Camera_Focus::GetTravelTime(int32_t now) const
{
  // 64 bits, so the subtraction cannot overflow whatever the two ticks are.
  const int64_t e = int64_t(now) - m_iActivationTick;
  const int64_t m = int64_t(m_iMoveTicks) - kEaseOutTicks;
  double t = 0.0;
  if (e <= m)
    t = static_cast<double>(e) / 60.0;
  else
  {
    // The curve starts at full speed and ends at rest, so there is no jump at the seam. With 300
    // move ticks m is 240: tick 120 gives 2.0 s, tick 270 gives k = 0.5 and 4 + 0.375 = 4.375 s,
    // and from tick 300 on it stays at 4.5 s.
    const double k = static_cast<double>(std::min<int64_t>(e - m, kEaseOutTicks)) / kEaseOutTicks;
    t = static_cast<double>(m) / 60.0 + 0.5 * (1.0 - (1.0 - k) * (1.0 - k));
  }
  // A move shorter than its ease-out never runs backwards.
  return static_cast<float>(std::max(t, 0.0));
}

bool CObject_Camera_Focus::ConstrainCamera(float& x, float& y, float& zoom)
{
  CVector3 view{x, y, zoom};
  // ConstrainView ignores its last two arguments, so an empty ball position does no harm here.
  const bool inside = ConstrainView(view, CVector2{}, true);
  x = view.x;
  y = view.y;
  zoom = view.z;
  return inside;
}

bool CObject_Camera_Focus::ConstrainView(CVector3& view, const CVector2&, bool)
{
  const float width = RenderWidth();
  const float height = RenderHeight();
  const CIntPair size = GetViewSizeForScale(m_fScale);
  const float t = GetTravelTime(GetGameState().m_iTickCounter);
  const float distance = m_fMoveSpeed * t;
  const float angle = static_cast<float>(m_iMoveAngle) * 0.000001f;
  // Angle 0 moves up, since y grows downwards; 1570796 (a quarter turn) moves right.
  const float cx = static_cast<float>(m_iX) + distance * std::sin(angle);
  const float cy = static_cast<float>(m_iY) - distance * std::cos(angle);
  const float halfW = static_cast<float>(size.x) * 0.5f;
  const float halfH = static_cast<float>(size.y) * 0.5f;

  const float z = view.z;
  // The view's x and y are its top left corner in screen pixels, that is level position times
  // zoom. With a 2000 wide area about x = 1000 on an 800 wide display, zoom 0.5 lets x run from 0
  // to 200. At zoom 0.3 the limits cross (0 and -200), the display being wider than the area, and
  // x becomes their middle, -100, which centres it.
  const float left = (cx - halfW) * z;
  const float right = (cx + halfW) * z - width;
  const float top = (cy - halfH) * z;
  const float bottom = (cy + halfH) * z - height;
  view.x = right >= left ? std::min(std::max(view.x, left), right) : (left + right) * 0.5f;
  view.y = bottom >= top ? std::min(std::max(view.y, top), bottom) : (top + bottom) * 0.5f;

  // A long drift toward the view would pass infinity and turn the picture
  // over: the divisor stops at a tenth.
  const float divisor = std::max(1.0f - t * m_fMoveZoom, kMinZoomDivisor);
  // A positive move_zoom closes in: 0.1 after 4.5 s gives a divisor of 0.55, about 1.8 times the
  // zoom. A negative one makes the divisor grow and the view widen.
  const float zoom = GetCameraZoom() / divisor;
  if (zoom != view.z && std::isfinite(zoom))
    RescaleView(view, zoom, width, height);
  return true;
}

void CObject_Camera_Focus::ActivateCamera()
{
  CGameState& state = GetGameState();
  CGameCamera& camera = state.m_Camera;
  // Setting a focus that is already on top would record it as its own return camera.
  if (!camera.m_lStack.empty() && camera.m_lStack.back().m_pObject == this)
    return;
  m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
  m_iActivationTick = state.m_iTickCounter;
  // Must come before the push, after which the top would be this focus. An empty stack leaves the
  // handle unset, and OnDone then pushes nothing.
  m_ReturnCamera.Set(camera.m_lStack.empty() ? nullptr : camera.m_lStack.back().m_pObject);
  camera.Push(this, m_iTransitionTicks);
  m_bRunning = true;

  // A duration of 0 starts no end timer and no slow motion: the focus holds until it is released
  // or another camera takes the view.
  if (m_iDurationTicks != 0)
  {
    RestartTimer(m_iDurationTicks, kTickQueue, Callback(&CObject_Camera_Focus::OnDone), 0);
    if (m_fSlowMotionAmount != 1.0f)
    {
      // Outlasts OnDone by the transition, so with the defaults the focus ends at tick 150 and the
      // slow motion at tick 180, once the view has travelled back.
      RestartTimer(m_iTransitionTicks + m_iDurationTicks, kTickQueue, Callback(&CObject_Camera_Focus::OnSlowMotionEnd),
                   0);
      state.m_SlowMotion.Request(m_fSlowMotionAmount, m_iId, true, false);
      if (m_pLevel && m_pLevel->IsRunning())
        m_pLevel->m_SoundHandler.PostEvent(kSoundSlowMotionStart, this);
    }
  }
  // Independent of the duration: OnDone leaves this timer alone, so a longer delay still fires
  // afterwards, while Release on a running focus cancels it.
  RestartTimer(m_iTriggerDelayTicks, kTickQueue, Callback(&CObject_Camera_Focus::OnTriggerTimer), 0);
  if (m_bLockBall)
    state.LockBall(true);
}

bool CObject_Camera_Focus::TakeContinuation(const CCameraEntry& entry)
{
  if (!HasTimer(Callback(&CObject_Camera_Focus::OnDone)))
    return false;
  // A focus set meanwhile took this one as its way back; once it is shown
  // after this one, that would show this finished focus for good. It goes
  // back where this one would have.
  auto* next = dynamic_cast<CObject_Camera_Focus*>(entry.m_pObject);
  // Say A interrupted P and B was set during A, so B returns to A. B now gets P, and A gets B
  // below: the view goes A, B, P.
  if (next && next != this && next->m_ReturnCamera.Get() == this)
    next->m_ReturnCamera = m_ReturnCamera;
  // Comes last, because the old value was still needed for the other focus.
  m_ReturnCamera.Set(entry.m_pObject);
  return true;
}

void CObject_Camera_Focus::OnTriggerTimer(uint64_t) { FireOutput("ontrigger", 0, 0, this); }

void CObject_Camera_Focus::OnSlowMotionEnd(uint64_t)
{
  // Only this timed end plays the closing sound; Release and a hand-over drop the request
  // silently.
  GetGameState().m_SlowMotion.Release(m_iId, false);
  if (m_pLevel && m_pLevel->IsRunning())
    m_pLevel->m_SoundHandler.PostEvent(kSoundSlowMotionEnd, this);
}

void CObject_Camera_Focus::OnDone(uint64_t)
{
  CGameState& state = GetGameState();
  CGameCamera& camera = state.m_Camera;
  // Cleared before the output fires, so a "release" that "ondone" sends back to this focus finds
  // it stopped and does not end it twice.
  m_bRunning = false;
  const size_t before = camera.m_lStack.size();
  FireOutput("ondone", 0, 0, this);
  const size_t after = camera.m_lStack.size();

  if (after == before)
  {
    if (CObject* back = m_ReturnCamera.Get())
      camera.Push(back, m_iTransitionTicks);
    else if (m_ReturnCamera.WasSet() && state.m_spCurrentLevel)
    {
      // The camera to go back to went with its level: the current level's
      // own camera takes over, as when the ball arrives there.
      CVector2 ball;
      state.GetMainBallPosition(ball);
      state.m_spCurrentLevel->ActivateDefaultCamera(ball);
    }
  }
  else if (after > before)
  {
    // Gather first: a hand-over changes no stack, but the focus handed to
    // must still be read from it.
    std::vector<CObject_Camera_Focus*> next;
    // The entries from the old size up are the cameras that "ondone" pushed.
    for (size_t i = before; i < after; ++i)
    {
      if (auto* focus = dynamic_cast<CObject_Camera_Focus*>(camera.m_lStack[i].m_pObject))
        next.push_back(focus);
    }
    for (CObject_Camera_Focus* focus : next)
    {
      if (focus == this)
        continue;
      // The next focus starts its own timed part, so this one's request and its pending end are
      // dropped. A focus without a duration asks for no slow motion, and this one's then runs to
      // its own timer.
      if (focus->m_iDurationTicks != 0)
      {
        state.m_SlowMotion.Release(m_iId, false);
        CancelOnBothQueues(m_pLevel, *this, Callback(&CObject_Camera_Focus::OnSlowMotionEnd));
      }
      focus->m_ReturnCamera = m_ReturnCamera;
    }
  }
  if (m_bLockBall)
    FreeBall();
}

void CObject_Camera_Focus::Release()
{
  // Releasing a focus that does not run would fire "ondone" and push its
  // return camera once more.
  if (!m_bRunning)
    return;
  // The timers go first, otherwise the pending OnDone would end the focus a second time.
  if (m_pLevel)
  {
    m_pLevel->m_TickTimers.CancelAll(*this);
    m_pLevel->m_GameTimers.CancelAll(*this);
  }
  OnDone(0);
  if (m_bLockBall)
    FreeBall();
  // The timer that would have ended the slow motion was cancelled above.
  GetGameState().m_SlowMotion.Release(m_iId, false);
}

void CObject_Camera_Focus::FreeBall() { GetGameState().LockBall(false); }

bool CObject_Camera_Focus::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  return SquareMeetsView(context, 80.0f);
}

void CObject_Camera_Focus::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const Color32 colour = GetEditColor(context);
  const CVector2 p{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  if (IsEditSelected())
    CameraEditDraw::ViewRect(context, p, GetViewSizeForScale(m_fScale));
  const CDrawParams params(DrawMode_Alpha, colour);
  if (context.m_uCategoryMask & kDrawMaskFlatEdit)
    DrawRing(scratch, p, kRingInner, kRingOuter, params);
  else
    DrawDashedRing(scratch, p, kRingInner, kRingOuter, kRingDashes, params);
  CameraEditDraw::IconAndLabel(context, *this, m_sScriptName, colour);
}

bool CObject_Camera_Focus::EditHitTest(const CVector2& point) const
{
  const float dx = point.x - static_cast<float>(m_iX);
  const float dy = point.y - static_cast<float>(m_iY);
  const float distanceSq = dx * dx + dy * dy;
  if (distanceSq > kHitInnerSq && distanceSq < kHitOuterSq)
    return true;
  return CObject::EditHitTest(point);
}

CIntPoint CObject_Camera_Focus::GetEditOutlinePoint(const CVector2& direction) const
{
  if (direction.y == 0.0f && (direction.x == 1.0f || direction.x == -1.0f))
    return CameraSidePoint(*this, direction.x > 0.0f);
  return CObject::GetEditOutlinePoint(direction);
}

void DescribeCameraFocus(CObjectDef& def)
{
  def.AddInput("set", static_cast<ObjectPlainHandler>(&CObject_Camera_Focus::ActivateCamera), 0);
  def.AddInput("release", static_cast<ObjectPlainHandler>(&CObject_Camera_Focus::Release), 0);
  // Must match the strings that OnTriggerTimer and OnDone fire.
  def.m_lOutputs.push_back(MakeNameEntry("ontrigger"));
  def.m_lOutputs.push_back(MakeNameEntry("ondone"));
  def.AddReferenceName("dialog_camera");
}
