/*
 * Turns the ball's position and a stack of pushed cameras into the view that is drawn. Evaluate
 * drops covered entries, moves m_Follow towards the ball, passes a copy of it through each entry's
 * constraint from bottom to top and blends the results into m_View. It ends in GetView, which lays
 * the editor camera, the hook and the inventory over a copy, so m_View stays the plain game view.
 * Stack blends and shakes count game ticks while the editor's hand-back counts application frames,
 * so the two clocks must not be mixed. Shake is kept apart from the views and reaches only the
 * view given to ApplyShake.
 */
#include "Kestrune_Camera.h"

#include <algorithm>
#include <cmath>

#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "UI/Kestrune_UI.h"
#include "Objects/Kestrune_Object.h"
#include "Vantro/Rand15.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

namespace
{
constexpr float kPi = 3.14159265358979f;

// (1 - r / 16384) for a fresh 15-bit random number: -1 to 1.
float RandomUnit() { return 1.0f - static_cast<float>(Rand15()) * (1.0f / 16384.0f); }

int32_t RoundToInt(float value) { return static_cast<int32_t>(std::lround(value)); }

float ScreenWidth() { return static_cast<float>(g_GameServices.m_iDisplayWidth); }
float ScreenHeight() { return static_cast<float>(g_GameServices.m_iDisplayHeight); }

// The offset that moves a view of the current level into the level.
CVector2 LevelShift(const CLevel* level)
{
  const CGameState& state = GetGameState();
  // Without a map area or a current level there is nothing to compare, and the zero shift leaves
  // views as they are.
  if (!level || !level->m_pMapArea || !state.m_spCurrentLevel)
    return CVector2{};
  const CIntPair current = GetLevelMapOffset(state.m_spCurrentLevel.get());
  const CIntPair own = GetLevelMapOffset(level);
  return CVector2{static_cast<float>(current.x - own.x), static_cast<float>(current.y - own.y)};
}
} // namespace

// Must stay in ascending order: StepEditorZoom finds the neighbouring step by a linear search that
// relies on it.
const float CGameCamera::kEditorZoomSteps[kEditorZoomStepCount] = {
  0.0092f, 0.014f, 0.023f, 0.035f, 0.055f, 0.09f, 0.11f, 0.13f, 0.17f, 0.2f,  0.25f,
  0.33333334f, 0.4f, 0.5f, 0.65f, 0.8f, 1.0f, 1.25f, 1.5f, 2.0f, 2.5f, 3.0f,
};

// A cast across to a separate base: it succeeds only when the object's real class derives from
// both types, and a null object gives null.
CCameraObject* GetCameraObject(CObject* object) { return dynamic_cast<CCameraObject*>(object); }

void RescaleView(CVector3& view, float zoom, float width, float height)
{
  if (view.z != 0.0f)
  {
    // Takes the world point at the screen centre and puts it back there at the new zoom. With
    // width 800 and x = 0, going from zoom 1 to 2 gives 400 / 1 * 2 - 400 = 400.
    view.x = (view.x + width * 0.5f) / view.z * zoom - width * 0.5f;
    view.y = (view.y + height * 0.5f) / view.z * zoom - height * 0.5f;
  }
  view.z = zoom;
}

CVector3 BlendViews(const CVector3& from, const CVector3& to, float s, float width, float height)
{
  CVector3 out;
  // The reciprocal of the zoom is world pixels per screen pixel, so the visible width changes
  // linearly with s. Halfway from zoom 1 to 0.5 the reciprocal is 1.5 and the zoom 0.667, not
  // 0.75. Neither zoom may be 0.
  out.z = 1.0f / ((1.0f / to.z - 1.0f / from.z) * s + 1.0f / from.z);
  const float halfW = width * 0.5f;
  const float halfH = height * 0.5f;
  const float cx = ((to.x + halfW) / to.z - (from.x + halfW) / from.z) * s + (from.x + halfW) / from.z;
  const float cy = ((to.y + halfH) / to.z - (from.y + halfH) / from.z) * s + (from.y + halfH) / from.z;
  out.x = cx * out.z - halfW;
  out.y = cy * out.z - halfH;
  return out;
}

float SmoothStep(float p) { return (3.0f - 2.0f * p) * p * p; }

CIntRect GetViewRect(const CVector3& view, float width, float height)
{
  // Divides by the zoom, so callers must rule out 0. Zoom 2, x = 100 and width 800 give left 50
  // and right 450.
  return CIntRect{RoundToInt(view.x / view.z), RoundToInt(view.y / view.z), RoundToInt((width + view.x) / view.z),
                  RoundToInt((height + view.y) / view.z)};
}

void MakeCameraMatrix(CMatrix4& out, const CVector3& view, float width, float height, float tilt)
{
  const float eye = g_Renderer.m_fCameraZ + 4.0f - height / (224.0f * view.z);
  out = MatrixLookAt(CVector3{0.0f, 0.0f, eye}, CVector3{0.0f, 0.0f, 0.0f}, CVector3{0.0f, 1.0f, 0.0f});
  if (tilt != 0.0f)
  {
    const float u = std::fabs(tilt);
    // Eases from 0 to pi / 5: a tilt of 0.5 gives half of that, 18 degrees. The sign is applied
    // separately, because the curve is computed from the absolute value.
    const float eased = (kPi / 5.0f) * (3.0f * u * u - 2.0f * u * u * u);
    out = Matrix4RotateAxis(out, tilt > 0.0f ? -eased : eased, CVector3{0.0f, 1.0f, 0.0f});
  }
  constexpr float kScale = 0.0022346368f; // 1 / 447.5
  out = Matrix4Scale(out, CVector3{kScale, kScale, kScale});
  const float halfW = static_cast<float>(RoundToInt(width)) * 0.5f;
  const float halfH = static_cast<float>(RoundToInt(height)) * 0.5f;
  // The offset is in world pixels: minus the world point that lies at the screen centre.
  Matrix4Translate(out, CVector3{-(halfW + view.x) / view.z, -(halfH + view.y) / view.z, 0.0f});
}

void CGameCamera::Push(CObject* object, int32_t blendTicks)
{
  if (!object)
    return;
  if (!m_lStack.empty() && m_lStack.back().m_pObject == object)
    return;
  const int32_t now = GetGameState().m_iTickCounter;
  CCameraEntry entry;
  // Locking the weak pointer yields an empty pointer, not an exception, when no shared pointer
  // owns the level.
  if (object->m_pLevel)
    entry.m_spLevel = std::static_pointer_cast<CLevel>(object->m_pLevel->weak_from_this().lock());
  entry.m_pObject = object;
  entry.m_iBlendTicks = blendTicks;
  entry.m_iEndTick = now + blendTicks;
  CCameraObject* camera = GetCameraObject(object);
  entry.m_bNoMapReveal = camera && camera->HidesMapReveal();

  if (m_lStack.empty())
  {
    m_lStack.push_back(std::move(entry));
    return;
  }
  CCameraEntry& top = m_lStack.back();
  // End minus length is the tick of the push. An entry pushed at 500 with 30 blend ticks ends at
  // 530, and another push at 500 replaces it, so a camera that was never shown does not take part
  // in the blend. This test comes before TakeContinuation, which is then not asked.
  if (top.m_iEndTick - top.m_iBlendTicks == now)
  {
    top = std::move(entry);
    return;
  }
  CCameraObject* topCamera = GetCameraObject(top.m_pObject);
  if (topCamera && topCamera->TakeContinuation(entry))
    return;
  m_lStack.push_back(std::move(entry));
}

void CGameCamera::RemoveEntry(int32_t index)
{
  if (index < 0 || index >= static_cast<int32_t>(m_lStack.size()))
  {
    VASSERT(false && "no camera entry at that index");
    return;
  }
  m_lStack.erase(m_lStack.begin() + index);
}

CVector3& CGameCamera::Evaluate(CVector3& out)
{
  CGameState& state = GetGameState();
  const int32_t now = state.m_iTickCounter;
  const float width = ScreenWidth();
  const float height = ScreenHeight();

  // Once the second entry's blend is over it hides the bottom one completely. The comparison is
  // strict: an entry ending at tick 530 still blends at 530, and the one below it goes at 531.
  while (m_lStack.size() >= 2 && m_lStack[1].m_iEndTick < now)
    RemoveEntry(0);

  // The bottom entry sets the follow camera's zoom, while the tracking rate below comes from the
  // top entry.
  float zoom = m_lStack.empty() ? height * kDefaultZoomPerHeight : m_lStack.front().m_pObject->GetCameraZoom();
  const float multiplier = state.m_SlowMotion.GetZoomMultiplier(now);
  if (multiplier != 1.0f)
    zoom *= multiplier;
  if (zoom != m_Follow.z)
    RescaleView(m_Follow, zoom, width, height);

  float rate = kDefaultTrackingRate;
  if (!m_lStack.empty())
  {
    const CCameraObject* top = GetCameraObject(m_lStack.back().m_pObject);
    const int32_t speed = top ? top->GetTrackingSpeed() : -1;
    // A speed of 100 equals the default rate of 0.2, and 0 stops the follow camera. Negative
    // values keep the default.
    if (speed >= 0)
      rate = static_cast<float>(speed) * kTrackingRatePerSpeed;
  }

  CVector2 ball;
  const bool hasBall = state.GetMainBallPosition(ball);
  if (hasBall)
  {
    const float halfW = static_cast<float>(g_GameServices.m_iDisplayWidth / 2);
    const float halfH = static_cast<float>(g_GameServices.m_iDisplayHeight / 2);
    // The error is the distance from the current corner to the one that would centre the ball.
    // Clamped to 200 and multiplied by the default 0.2, it moves the view at most 40 pixels per
    // axis in one call.
    const float ex = std::clamp(zoom * ball.x - halfW - m_Follow.x, -kFollowClamp, kFollowClamp);
    const float ey = std::clamp(zoom * ball.y - halfH - m_Follow.y, -kFollowClamp, kFollowClamp);
    m_Follow.x += ex * rate;
    m_Follow.y += ey * rate;
  }
  m_View = m_Follow;

  bool inside = false;
  for (size_t i = 0; i < m_lStack.size(); ++i)
  {
    const CCameraEntry& entry = m_lStack[i];
    // Each entry starts from the follow view, not from the result of the entry below, so
    // constraints do not add up.
    CVector3 view = m_Follow;
    const float wanted = entry.m_pObject->GetCameraZoom();
    if (wanted != m_Follow.z)
      RescaleView(view, wanted, width, height);
    const CVector2 shift = LevelShift(entry.m_pObject->m_pLevel);
    // The shift is in world pixels, so it is multiplied by the zoom to fit the view's zoomed
    // pixels. It is undone after the constraint, because blending needs all views in the current
    // level's coordinates.
    view.x -= shift.x * view.z;
    view.y -= shift.y * view.z;
    if (CCameraObject* camera = GetCameraObject(entry.m_pObject))
      inside |= camera->ConstrainView(view, ball, true);
    else
      inside |= entry.m_pObject->ConstrainCamera(view.x, view.y, view.z);
    view.x += shift.x * view.z;
    view.y += shift.y * view.z;
    // The bottom entry has nothing to blend from and is taken whole, whatever its blend ticks.
    if (i == 0)
    {
      m_View = view;
      continue;
    }
    float p = 1.0f;
    // Zero blend ticks keep p at 1, an instant cut, and avoid a division by zero. A quarter of the
    // way through, p = 0.25 eases to 2.5 * 0.0625 = 0.156.
    if (entry.m_iBlendTicks != 0)
    {
      const CFixedFade blend{entry.m_iEndTick, entry.m_iBlendTicks, 0, 0};
      p = static_cast<float>(blend.GetElapsed(now)) / static_cast<float>(entry.m_iBlendTicks);
    }
    m_View = BlendViews(m_View, view, std::min(SmoothStep(p), 1.0f), width, height);
  }

  if (!inside && hasBall && state.m_spCurrentLevel)
  {
    // m_View is already computed here, so a camera pushed by this activation joins the blend at
    // the next call.
    const CObject* excluded = m_lStack.empty() ? nullptr : m_lStack.front().m_pObject;
    if (CObject* bound = state.m_spCurrentLevel->FindCameraBoundAt(ball, excluded))
      bound->ActivateCamera();
  }

  CLevelHandler& handler = GetLevelHandler();
  const bool rectSet = handler.m_ViewRect.left != 0 || handler.m_ViewRect.top != 0 ||
                       handler.m_ViewRect.right != 0 || handler.m_ViewRect.bottom != 0;
  const bool noReveal = std::any_of(m_lStack.begin(), m_lStack.end(),
                                    [](const CCameraEntry& entry) { return entry.m_bNoMapReveal; });
  // An all-zero rectangle counts as unset. A camera that reveals no map therefore freezes the last
  // rectangle, but still lets the first one be stored.
  if (!(noReveal && rectSet) && m_View.z != 0.0f)
    handler.m_ViewRect = GetViewRect(m_View, width, height);

  return GetView(out, true);
}

CVector3& CGameCamera::GetView(CVector3& out, bool useCurrentEditorZoom)
{
  const float width = ScreenWidth();
  const float height = ScreenHeight();
  out = m_View;
  if (g_GameServices.m_bEditorEnabled)
  {
    const float zoom = useCurrentEditorZoom ? m_fEditorZoom : m_fEditorZoomTarget;
    // Runs even when the editor camera is off, since the hand-back below starts from m_EditorView.
    if (zoom != m_EditorView.z && zoom != 0.0f)
      RescaleView(m_EditorView, zoom, width, height);
    if (m_bEditorActive)
      out = m_EditorView;
    else if (m_iEditorTransitionEnd >= g_GameServices.m_iFrameNumber && m_iEditorTransitionDuration > 0 &&
             m_EditorView.z != 0.0f && m_View.z != 0.0f)
    {
      const CFixedFade blend{m_iEditorTransitionEnd, m_iEditorTransitionDuration, 0, 0};
      const float p = static_cast<float>(blend.GetElapsed(g_GameServices.m_iFrameNumber)) /
                      static_cast<float>(m_iEditorTransitionDuration);
      out = BlendViews(m_EditorView, m_View, SmoothStep(p), width, height);
    }
  }
  if (m_pfnViewHook)
    m_pfnViewHook(out);

  const CKestrune_UI& ui = GetKestruneUI();
  if (ui.m_Inventory.IsShowing() && out.z != 0.0f)
  {
    // The inventory names no body of its own: the view centres on the ball.
    CVector2 centre;
    GetGameState().GetMainBallPosition(centre);
    CVector3 inventory;
    inventory.z = height * 0.0015625f;
    inventory.x = (centre.x - 240.0f) * inventory.z - width * 0.5f;
    inventory.y = (centre.y - 150.0f) * inventory.z - height * 0.5f;
    const float g = static_cast<float>(ui.m_Inventory.GetFadeValue()) / static_cast<float>(kFixedOne);
    // Comes after the hook, so the inventory fades in over whatever view the hook left.
    out = BlendViews(out, inventory, 3.0f * g * g - 2.0f * g * g * g, width, height);
  }
  return out;
}

void CGameCamera::DropEditorView(int32_t now, int32_t frames)
{
  if (!m_bEditorActive)
    return;
  // m_EditorView is left untouched as the start of the blend. With 0 frames GetView skips the
  // blend and the game view returns at once.
  m_bEditorActive = false;
  m_iEditorTransitionEnd = now + frames;
  m_iEditorTransitionDuration = frames;
}

void CGameCamera::StepEditorZoom(bool zoomIn)
{
  if (!m_bEditorActive)
  {
    // The free camera takes over from the view in use, and both zooms start from its zoom.
    GetView(m_EditorView, true);
    m_fEditorZoom = m_EditorView.z;
    m_fEditorZoomTarget = m_EditorView.z;
    m_bEditorActive = true;
  }
  // A zero zoom means there is no usable view yet, so the editor camera is switched off again.
  if (m_fEditorZoomTarget == 0.0f)
  {
    m_bEditorActive = false;
    return;
  }
  if (zoomIn)
  {
    // Finds the largest step not above the target and takes the next: 1.35 finds 1.25 and goes to
    // 1.5. Starting at the last but one keeps i + 1 in the table, so 3.0 stays 3.0.
    for (int i = kEditorZoomStepCount - 2; i >= 0; --i)
    {
      if (kEditorZoomSteps[i] <= m_fEditorZoomTarget)
      {
        m_fEditorZoomTarget = kEditorZoomSteps[i + 1];
        return;
      }
    }
  }
  else
  {
    // The mirror search: 1.35 finds 1.5 and goes to 1.25, and the lowest step stays where it is.
    for (int i = 1; i < kEditorZoomStepCount; ++i)
    {
      if (kEditorZoomSteps[i] >= m_fEditorZoomTarget)
      {
        m_fEditorZoomTarget = kEditorZoomSteps[i - 1];
        return;
      }
    }
  }
}

void CGameCamera::RescaleOnResize(const CIntPair& oldSize, const CIntPair& newSize)
{
  if (oldSize.x == 0)
    return;
  // Only the width sets the factor, so the same world width stays visible; a changed aspect ratio
  // shows more or less height around the same centre.
  const float k = static_cast<float>(newSize.x) / static_cast<float>(oldSize.x);
  for (CVector3* view : {&m_View, &m_Follow, &m_EditorView})
  {
    if (view->z == 0.0f)
      continue;
    const float zoom = view->z * k;
    view->x = (view->x + static_cast<float>(oldSize.x) * 0.5f) / view->z * zoom - static_cast<float>(newSize.x) * 0.5f;
    view->y = (view->y + static_cast<float>(oldSize.y) * 0.5f) / view->z * zoom - static_cast<float>(newSize.y) * 0.5f;
    view->z = zoom;
  }
  m_fEditorZoom *= k;
  // Drops a zoom step that m_fEditorZoom has not reached.
  m_fEditorZoomTarget = m_fEditorZoom;
}

bool CGameCamera::IsHoldingForTransition() const
{
  // A single entry has nothing to blend from. The hold ends when Evaluate removes the entry below
  // the top one, so Evaluate must keep running meanwhile.
  if (m_lStack.size() < 2)
    return false;
  const CCameraObject* top = GetCameraObject(m_lStack.back().m_pObject);
  return top && top->PausesDuringTransition();
}

void CGameCamera::AddShake(float strength)
{
  // Strengths add as a root of squares, so repeated impulses grow slowly: 0.03 and 0.04 give 0.05.
  // The kicks then use the combined amplitude.
  m_fShakeAmplitude = std::sqrt(m_fShakeAmplitude * m_fShakeAmplitude + strength * strength);
  m_fShakeY += RandomUnit() * m_fShakeAmplitude;
  m_fShakeX += RandomUnit() * m_fShakeAmplitude;
}

void CGameCamera::DecayShake()
{
  if (m_fShakeAmplitude == 0.0f)
  {
    m_fShakeX *= 0.8f;
    m_fShakeY *= 0.8f;
    return;
  }
  m_fShakeX *= 0.8f;
  m_fShakeY *= 0.8f;
  // True for about one draw in five, as the product must stay below the size of the random range.
  if (m_fShakeAmplitude > 0.0f && Rand15() * 5 / (kRand15Max + 1) == 0)
  {
    m_fShakeY += m_fShakeAmplitude * RandomUnit();
    m_fShakeX += m_fShakeAmplitude * RandomUnit();
  }
  m_fShakeAmplitude *= 0.95f;
  // The cut-off ends the kicks, as multiplying alone would take far longer to reach 0. An
  // amplitude of 0.05 gets there after 32 calls.
  if (m_fShakeAmplitude < 0.01f)
    m_fShakeAmplitude = 0.0f;
}

float CGameCamera::GetTimedShakeStrength(int32_t now) const
{
  if (m_iTimedShakeStart == 0 || m_iTimedShakeDuration <= 0 || now >= m_iTimedShakeStart + m_iTimedShakeDuration)
    return 0.0f;
  // Falls linearly: strength 0.04 over 60 ticks has 0.01 left after 45.
  const float left = 1.0f - static_cast<float>(now - m_iTimedShakeStart) / static_cast<float>(m_iTimedShakeDuration);
  return left * m_fTimedShakeStrength;
}

void CGameCamera::StartTimedShake(float strength, int32_t durationTicks, int32_t now)
{
  if (strength < GetTimedShakeStrength(now))
    return;
  m_iTimedShakeStart = now;
  m_iTimedShakeDuration = durationTicks;
  m_fTimedShakeStrength = strength;
}

void CGameCamera::StopTimedShake()
{
  // A duration of 0 is enough to mark the shake as over, so the start tick can stay.
  m_iTimedShakeDuration = 0;
  m_fTimedShakeStrength = 0.0f;
}

void CGameCamera::ApplyShake(CVector3& view, int32_t now, float width) const
{
  view.x += width * m_fShakeX;
  // Vertical offsets are also fractions of the width, cut to 0.3: at width 1000, 0.02 moves x by
  // 20 pixels but y by 6.
  view.y += width * m_fShakeY * 0.3f;
  const float strength = GetTimedShakeStrength(now);
  // Each call draws new random offsets, so two calls in one tick differ. The check keeps an idle
  // shake from using up random numbers.
  if (m_iTimedShakeStart != 0 && m_iTimedShakeDuration > 0 && now < m_iTimedShakeStart + m_iTimedShakeDuration)
  {
    const float a = strength * width;
    view.y += a * RandomUnit();
    view.x += a * RandomUnit();
  }
}

void CGameCamera::ResetForLevel()
{
  // Also releases the entries' shared hold on their levels, which destroys a level that has no
  // other owner.
  m_lStack.clear();
  m_fShakeAmplitude = 0.0f;
  m_fShakeX = 0.0f;
  m_fShakeY = 0.0f;
  m_iTimedShakeStart = 0;
  m_iTimedShakeDuration = 0;
  m_fTimedShakeStrength = 0.0f;
}
