// The ball polisher and the telescope. Use presses come from the game step
// and the prompts' callback, outside the physics step; contact begin and end
// only move the focus, the glow and the telescope's animation.
#include "Objects/Kestrune_ObjectPolisher.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "Kestrune_Bo.h"
#include "Kestrune_Camera.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectCamera.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectPropTint.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

namespace
{
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr uint32_t kImageLoadFlags = 0x200;
constexpr uint32_t kAnimLoadFlags = 0x10200;
constexpr int32_t kAnimBlendTicks = 10;
constexpr float kVisibleHalf = 256.0f;
// World units drawn for one unit of an animation; the polisher's image is also scaled to this
// width, whatever its size in pixels.
constexpr float kDrawScale = 200.0f;
constexpr double kSwayPeriod = 400.0;
constexpr double kRockPeriod = 273.0;
// Spreads the phases of neighbouring ids: one id further on is 104729 mod 400 = 329 frames along
// the sway and 104729 mod 273 = 170 along the rock, so polishers placed side by side do not move
// in step.
constexpr double kPhaseFramesPerId = 104729.0;
constexpr float kTelescopeAnimOffsetX = 80.0f;
constexpr float kTelescopeAnimLift = 105.0f;
constexpr float kTelescopeGlowOffsetX = 70.0f;
constexpr float kTelescopeGlowLift = 50.0f;
constexpr int32_t kHeroOffsetX = 45;
constexpr float kHighlightGrowth = 0.1f;
// The telescope's own view rendering: drawn into an image with the
// telescope flag.
constexpr uint32_t kContextTelescopeView = kDrawMaskIntoImage | 0x8000u;
constexpr uint32_t kViewDrawFlags = 0x2840BA18u;
constexpr uint32_t kViewFirstKey = 0x20000u;
constexpr uint32_t kViewKeyCount = 0x1B0000u;
constexpr uint32_t kViewImageFlags = ImageFlag_RenderTarget | ImageFlag_Premultiplied;
constexpr uint16_t kPolisherCategoryBits = 0x0008;
constexpr uint16_t kPolisherMaskBits = 0x0001;
constexpr Color32 kTargetOutline = 0xFFFF0000u;

// The id is added so that objects created in the same tick start their glow from different seeds.
// The sum is unsigned and may wrap.
uint32_t GlowSeed(const CObject& object)
{
  return static_cast<uint32_t>(GetGameState().m_iTickCounter) + static_cast<uint32_t>(object.m_iId);
}

// The width test also guards the polisher's Draw, which divides by it.
bool Drawable(const CImageD3D* image) { return image && image->m_spTexture && image->m_iWidth > 0 && image->m_iHeight > 0; }

// Callers that play a one-off call PlayAnimOnce first and set the hold after it. A request made
// while the animation is unusable is dropped, not remembered; the telescope's Draw skips a queue
// with neither hold nor entries.
void HoldAnim(CKestrune_AnimObject& anim, const char* name, CObject* owner)
{
  if (anim.IsUsable())
    anim.SetHoldByName(name, GetGameState().m_iGameClock, owner, false, kAnimBlendTicks);
}

void PlayAnimOnce(CKestrune_AnimObject& anim, const char* name, CObject* owner)
{
  int32_t length = 0;
  if (anim.IsUsable())
    anim.PlayByName(length, name, GetGameState().m_iGameClock, owner, false, kAnimBlendTicks);
}

// The scaled game clock in frames with its fraction.
double ClockFrames() { return static_cast<double>(GetGameState().m_iGameClock) / 4294967296.0; }

// A target resolved as an impulse's, without reports.
CObject* ResolveQuietly(CLevel* level, int32_t id)
{
  if (!level || id <= 0)
    return nullptr;
  // The runtime bit is tested first and stays in the id for the lookup, while the map-level bit is
  // taken off before the map level is searched.
  if (id & kObjectIdRuntime)
    return level->FindRuntimeById(id, true);
  if (id & kObjectIdMapLevel)
    return level->m_spMapLevel ? level->m_spMapLevel->FindById(id & ~kObjectIdMapLevel, true) : nullptr;
  return level->FindById(id, true);
}

// c(level): the centre of the level's bounds (integer halves) less its
// place on the world map.
CVector2 MapCentre(const CLevel& level)
{
  // A point p of a level lies at p - c on the world map, so the same spot in another level is p +
  // (c other - c own). RenderView places the neighbouring levels by this. Bounds 0 to 101 with the
  // area at 20 give 50 - 20 = 30.
  CVector2 c{static_cast<float>(level.m_iMinX + (level.m_iMaxX - level.m_iMinX) / 2),
             static_cast<float>(level.m_iMinY + (level.m_iMaxY - level.m_iMinY) / 2)};
  if (const CObject_Map_Area* area = level.m_pMapArea)
  {
    c.x -= static_cast<float>(area->m_iX);
    c.y -= static_cast<float>(area->m_iY);
  }
  return c;
}

CFxSystem* UseGlow()
{
  for (int i = 0; i < kRenderFxCount; ++i)
    if (std::strcmp(kRenderFxNames[i], kUseGlowFxName) == 0)
      return GetRenderResources().m_aspFx[i].get();
  return nullptr;
}

// The animation's bounds at the scale around the point, mirrored with it; a
// square of one scale unit when the animation has none.
CFloatRect AnimRect(const CAnimObject2D& anim, const CVector2& at, bool mirrored)
{
  // Bounds without width count as unset and the rest bounds stand in. The negated tests on the
  // next line also turn away NaN.
  const CAnimBounds& b = anim.m_AnimBounds.m_fMaxX > anim.m_AnimBounds.m_fMinX ? anim.m_AnimBounds : anim.m_RestBounds;
  if (!(b.m_fMaxX > b.m_fMinX) || !(b.m_fMaxY > b.m_fMinY))
    return CFloatRect{at.x - kDrawScale * 0.5f, at.y - kDrawScale * 0.5f, at.x + kDrawScale * 0.5f, at.y + kDrawScale * 0.5f};
  // Mirroring swaps the two sides and their signs: -0.2 to 0.5 becomes -0.5 to 0.2, which at scale
  // 200 is 100 to the left and 40 to the right of the point.
  const float left = mirrored ? -b.m_fMaxX : b.m_fMinX;
  const float right = mirrored ? -b.m_fMinX : b.m_fMaxX;
  return CFloatRect{at.x + left * kDrawScale, at.y + b.m_fMinY * kDrawScale, at.x + right * kDrawScale,
                    at.y + b.m_fMaxY * kDrawScale};
}

// Halves round away from zero, 2.5 to 3 and -2.5 to -3, unlike a plain cast, which would cut both
// towards zero.
int32_t HalfAway(float value) { return static_cast<int32_t>(std::lround(value)); }
} // namespace

// ---------------------------------------------------------------------------
// Ball polisher

void CObject_Special_BallPolisher::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  // Set after the base has run, so whatever it left in these three members is replaced by the
  // fixed values.
  m_HalfSize = CIntPair{kPolisherHalfWidth, kPolisherHalfHeight};
  m_iAngle = 0;
  m_iUseIcon = 0;
}

void CObject_Special_BallPolisher::Create()
{
  m_Glow.Init(UseGlow(), GlowSeed(*this), g_GameServices.m_pResourceHandler);
  m_bGlowStopped = false;
  m_bGlowStarted = false;
  if (m_pLevel && m_pLevel->m_pWorld)
  {
    CBox2DParams params;
    params.m_fFriction = DefaultFixtureFriction();
    params.m_fRestitution = DefaultFixtureRestitution();
    params.m_fDensity = 1.0f;
    params.m_fLinearDamping = 0.2f;
    const float x = static_cast<float>(m_iX), y = static_cast<float>(m_iY);
    // The object's position is the middle of the box's bottom edge, not its centre: the box
    // reaches two half heights up from y. Draw pivots the image at the same point, so a change to
    // one must be made to both.
    m_pBody = CreateBoxBody(m_pLevel->m_pWorld.get(),
                            CFloatRect{x - kPolisherHalfWidth, y - 2.0f * kPolisherHalfHeight, x + kPolisherHalfWidth, y},
                            params);
    // Box2D lets two fixtures collide only if each one's mask accepts the other's category, so
    // this body meets just those of category 0x0001 that accept 0x0008 in turn.
    SetBodyFilter(m_pBody, kPolisherCategoryBits, kPolisherMaskBits);
  }
  if (CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler)
    m_spImage = GetImageResource(*handler, "objects/ballpolisher", kImageLoadFlags);
}

// There is no held state here: each press fires both outputs at once, onpress before onrelease, so
// impulses bound to either run once for every press.
void CObject_Special_BallPolisher::OnUsePress()
{
  GetGameState().m_Hero.PlayJumpOut();
  FireOutput("onpress", 0, 0, nullptr);
  FireOutput("onrelease", 0, 0, nullptr);
}

bool CObject_Special_BallPolisher::IsVisible(const CDrawContext& context)
{
  return PassesViewFilter(context) && SquareMeetsView(context, kVisibleHalf);
}

void CObject_Special_BallPolisher::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  if (Drawable(m_spImage.get()))
  {
    // Kept in double until fmod has cut it down to one period: id 1000 alone adds over 104 million
    // frames, where a float can only step by 8 and the motion would jerk. The two periods share no
    // factor, so the combined motion repeats only after 400 * 273 = 109200 frames.
    const double t = ClockFrames() + static_cast<double>(m_iId) * kPhaseFramesPerId;
    const float sway = std::sin(kTwoPi * static_cast<float>(std::fmod(t, kSwayPeriod) / kSwayPeriod));
    const float rock = std::sin(kTwoPi * static_cast<float>(std::fmod(t, kRockPeriod) / kRockPeriod));
    // A 400 pixel wide image gets a unit of 0.5. The height factor then swings between 0.955 and
    // 1.015 of that, 0.4775 to 0.5075, while the width stays fixed.
    const float unit = kDrawScale / static_cast<float>(m_spImage->m_iWidth);
    // A zero edit colour is taken as none given and replaced by opaque white, which leaves the
    // image's own colours.
    const Color32 colour = GetEditDrawColor(context, 0) == 0 ? 0xFFFFFFFFu : GetEditDrawColor(context, 0);
    DrawImagePivotBottom(*context.m_plScratchImages, CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)},
                         CVector2{unit, (0.985f + 0.03f * sway) * unit}, 0.04f * rock,
                         CDrawParams(DrawMode_Alpha, colour, m_spImage.get()));
  }
  // Outside the image test, so the glow does not depend on the image having loaded.
  if (context.m_iViewMode != 2 && context.m_iViewMode != 3)
    DrawUseFx(context, CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)});
}

// ---------------------------------------------------------------------------
// Telescope

CObject_Special_Telescope::~CObject_Special_Telescope() { AbandonView(false); }

void CObject_Special_Telescope::Serialize(CSerializer& s)
{
  // Calls CObject directly and passes over CObject_Trigger_Use, whose size, angle and icon are
  // fixed below instead of being read.
  CObject::Serialize(s);
  PropInt(s, "flipped", &m_iFlipped, 0);
  PropTextKey(s, "area_name", &m_sAreaName);
  PropColor(s, "stroke_color", &m_StrokeColor, 0);
  m_HalfSize = CIntPair{kTelescopeHalfWidth, kTelescopeHalfHeight};
  m_iAngle = 0;
  m_iUseIcon = 0;
}

void CObject_Special_Telescope::Create()
{
  CObject_Trigger_Use::Create();
  if (CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler)
    m_Anim.m_spAnim = GetAnimObjectRef(*handler, "objects/telescope/telescope_anim", kAnimLoadFlags);
  // Emptied first, so that creating the object again starts from the idle hold and not from a clip
  // left in the queue.
  m_Anim.m_Queue.Clear();
  HoldAnim(m_Anim, "hold_idle", this);
  m_uNear = 0;
}

void CObject_Special_Telescope::OnLevelLeave() { AbandonView(true); }

// Drops the view without the exit clip, the sounds or the onrelease output that EndView gives.
// OnLevelLeave passes true so the hero can walk on beside the ball; the destructor passes false,
// which puts him back in the ball without touching the physics world.
void CObject_Special_Telescope::AbandonView(bool heroToo)
{
  CKestrune_UI& ui = GetKestruneUI();
  // The destructor runs for every telescope, so one that is not in use must leave another's view
  // and prompts alone.
  if (ui.m_pActiveTelescope != this)
    return;
  ui.m_iState = CKestrune_UI::UiState_None;
  ClearButtonPrompts();
  ui.DropTelescopeView();
  CKestrune_Bo& hero = GetGameState().m_Hero;
  if (hero.m_iState != kHeroStateTelescope)
    return;
  CObject_Ball* ball = heroToo ? CKestrune_Bo::GetMainBall() : nullptr;
  if (ball && ball->m_pBody)
    hero.EnterWalk(*ball);
  else
    // No world to build the walking hero in: he is back in the ball.
    hero.m_iState = CKestrune_Bo::State_Inside;
}

// Skip counts matching bounds only: with impulses to bound A, a door and bound B, 0 gives A, 1
// gives B and 2 gives null. The targets are resolved anew on each call and no pointer is kept, so
// one that has gone is simply passed over.
CObject* CObject_Special_Telescope::FindTargetBound(int32_t skip) const
{
  for (const CImpulse& impulse : m_lImpulses)
  {
    if (impulse.m_sOutput != "onpress" || impulse.m_sInput != "set")
      continue;
    CObject* target = ResolveQuietly(m_pLevel, impulse.m_iTargetId);
    if (!target || target->m_iKind != ObjectKind_CameraBound)
      continue;
    if (skip-- == 0)
      return target;
  }
  return nullptr;
}

bool CObject_Special_Telescope::GetTargetRect(CFloatRect& out) const
{
  out = CFloatRect{0.0f, 0.0f, 0.0f, 0.0f};
  // The cast rests on the kind test in FindTargetBound, which lets only camera bounds through.
  const auto* bound = static_cast<const CObject_Box*>(FindTargetBound(0));
  if (!bound)
    return false;
  const float x = static_cast<float>(bound->m_iX), y = static_cast<float>(bound->m_iY);
  const float hx = static_cast<float>(bound->m_HalfSize.x), hy = static_cast<float>(bound->m_HalfSize.y);
  out = CFloatRect{x - hx, y - hy, x + hx, y + hy};
  // The rectangle is written even when the result is false, and is all zero without a bound.
  // StartView ignores the result and leaves it to RenderView to notice an empty rectangle.
  return out.right > out.left && out.bottom > out.top;
}

// Gives the share of the picture the camera stack leaves to this telescope's bound, from 0 to 1.
// Bounds are tried in impulse order and the first one found on the stack decides; when they run
// out the answer is 0.
float CObject_Special_Telescope::GetViewBlend() const
{
  const std::vector<CCameraEntry>& stack = GetGameState().m_Camera.m_lStack;
  const int32_t tick = GetGameState().m_iTickCounter;
  for (int32_t link = 0;; ++link)
  {
    CObject* target = FindTargetBound(link);
    if (!target)
      return 0.0f;
    // What the entries above leave over. With the top entry half blended in and the target fully
    // blended beneath it, a drops to 0.5 and the result is 0.5 * 1.
    float a = 1.0f;
    for (auto entry = stack.rbegin(); entry != stack.rend(); ++entry)
    {
      // An entry past its end tick counts fully. Before that, end tick 100 with 20 blend ticks
      // gives (90 - 80) / 20 = 0.5 at tick 90; an entry without blend ticks counts nothing until
      // its end tick, which also avoids dividing by zero.
      float p = 1.0f;
      if (tick < entry->m_iEndTick)
        p = entry->m_iBlendTicks > 0
              ? std::max(0.0f, static_cast<float>(tick - (entry->m_iEndTick - entry->m_iBlendTicks)) /
                                   static_cast<float>(entry->m_iBlendTicks))
              : 0.0f;
      const float s = SmoothStep(p);
      if (entry->m_pObject == target)
        return a * s;
      a *= 1.0f - s;
    }
  }
}

void CObject_Special_Telescope::OnBallEnter(CObject* ball, b2Contact* contact)
{
  CObject_Trigger_Use::OnBallEnter(ball, contact);
  PlayAnimOnce(m_Anim, "idle_to_nearby", this);
  HoldAnim(m_Anim, "hold_nearby", this);
  PostBallSound(*this, kTelescopeSoundNearby);
  CFloatRect target;
  // Fetches the levels the view will show while the ball is still only near, so that a press
  // seldom has to wait for them.
  if (GetTargetRect(target) && m_pLevel && m_pLevel->m_spMapLevel)
  {
    std::vector<CObject*> areas;
    m_pLevel->FindMapAreasOverlapping(
      CIntRect{HalfAway(target.left), HalfAway(target.top), HalfAway(target.right), HalfAway(target.bottom)}, areas);
    CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
    for (CObject* area : areas)
    {
      const std::string& name = GetMapAreaLevelName(*area);
      const auto* typed = dynamic_cast<const CObject_Map_Area*>(area);
      // Areas marked for manual loading are not fetched early. An area of another class fails the
      // cast and is judged by its name alone.
      if (name.empty() || (typed && typed->m_bManualLoading) || !handler)
        continue;
      // Queued, not waited for: a ball may come near inside the frame's
      // probe step, under the render lock a level's load takes.
      std::shared_ptr<CLevel> level = GetLevelResource(handler, name.c_str(), false);
      // The shared pointers in this list keep the levels alive until OnBallLeave hands them over.
      // The telescope's own level is already running and needs no hold.
      if (level && level.get() != m_pLevel)
        GetLevelHandler().m_lTelescopeLevels.push_back(level);
    }
  }
  m_uNear = 1;
}

void CObject_Special_Telescope::OnBallLeave(CObject*, b2Contact*)
{
  GetGameState().m_UseFocus.Clear(this);
  m_bGlowStopped = true;
  PlayAnimOnce(m_Anim, "nearby_to_idle", this);
  HoldAnim(m_Anim, "hold_idle", this);
  PostBallSound(*this, kTelescopeSoundLeave);
  CLevelHandler& levels = GetLevelHandler();
  std::vector<std::shared_ptr<CLevel>> preloaded;
  // The list is emptied before the levels are handed over, so nothing AddLoadedLevel does to it
  // can disturb the loop below.
  preloaded.swap(levels.m_lTelescopeLevels);
  for (const std::shared_ptr<CLevel>& level : preloaded)
    levels.AddLoadedLevel(level);
  m_uNear = 0;
}

// Works as a switch: the hero's state, not the telescope's, tells whether a press opens or closes
// the view.
void CObject_Special_Telescope::OnUsePress()
{
  CGameState& state = GetGameState();
  CKestrune_Bo& hero = state.m_Hero;
  if (hero.m_iState == kHeroStateTelescope)
  {
    EndView();
    return;
  }
  int32_t length = 0;
  const bool flipped = m_iFlipped != 0;
  // At x 1000 the hero goes to 1045, or to 955 when flipped, so that he stands on the eyepiece
  // side and faces along the telescope.
  hero.PlayActionFacing(length, hero.m_aiActions[CKestrune_Bo::Action_TelescopeEnter],
                        m_iX + (flipped ? -kHeroOffsetX : kHeroOffsetX), flipped);
  hero.m_Queue.SetHold(hero.m_aiActions[CKestrune_Bo::Action_TelescopeHold], state.m_iGameClock, 1.0f,
                       kAnimBlendTicks);
  hero.m_iState = kHeroStateTelescope;
  PlayAnimOnce(m_Anim, "nearby_to_active", this);
  HoldAnim(m_Anim, "hold_active", this);
  // Focus is given up for as long as the view lasts; RestoreUseFocus takes it back some time after
  // EndView.
  state.m_UseFocus.Clear(this);
  StartView();
}

void CObject_Special_Telescope::StartView()
{
  CKestrune_UI& ui = GetKestruneUI();
  CFloatRect target;
  GetTargetRect(target);
  // Both must be set before RenderView, which reads the rectangle, and IsVisible uses the pointer
  // to keep this telescope out of its own picture.
  ui.m_pActiveTelescope = this;
  ui.m_TelescopeRect = target;
  // Not ready yet: the timer comes back here and starts over. No output, prompt or sound has gone
  // out at this point, so waiting does not repeat them.
  if (!RenderView())
  {
    RestartTimer(1, true, static_cast<ObjectTimerCallback>(&CObject_Special_Telescope::StartViewTimer), 0);
    return;
  }
  std::vector<CCameraEntry>& stack = GetGameState().m_Camera.m_lStack;
  // Taken before onpress fires, so that growth afterwards shows an impulse has pushed a camera
  // entry. Without this check the flag below could land on an entry that belongs to something
  // else.
  const size_t before = stack.size();
  FireOutput("onpress", 0, 0, nullptr);
  ui.m_iState = CKestrune_UI::UiState_Telescope;
  AddButtonPrompt(CSystemButton{"", 0, 0, &ui, &CKestrune_UI::OnTelescopeBack});
  AddButtonPrompt(CSystemButton{"", 2, 1, &ui, &CKestrune_UI::OnTelescopeBack});
  PostBallSound(*this, kTelescopeSoundStartView);
  PostBallSound(*this, kTelescopeSoundStartViewAmbience);
  // The only flag a camera entry carries: the view reveals no world map.
  if (stack.size() > before)
    stack.back().m_bNoMapReveal = true;
}

// Draws the levels under the target rectangle into the interface's telescope image. False means
// wait and ask again; true means drawn, or that there is nothing to draw, so that StartView does
// not wait for a picture that cannot come.
bool CObject_Special_Telescope::RenderView()
{
  CKestrune_UI& ui = GetKestruneUI();
  // While the cover amount is not zero an image already made is left as it is.
  if (ui.m_fCoverAmount != 0.0f && ui.m_spTelescopeImage && ui.m_spTelescopeImage->IsCreated())
    return false;
  const CFloatRect rect = ui.m_TelescopeRect;
  const float rw = rect.right - rect.left, rh = rect.bottom - rect.top;
  if (!(rw > 0.0f) || !(rh > 0.0f) || !m_pLevel)
    return true;
  // A level on no world map has no areas to show.
  if (!m_pLevel->m_spMapLevel)
    return true;
  const std::vector<CObject*> areas = m_pLevel->FindMapAreasInRect(
    CIntRect{HalfAway(rect.left), HalfAway(rect.top), HalfAway(rect.right), HalfAway(rect.bottom)});
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  std::vector<CLevel*> levels;
  for (CObject* area : areas)
  {
    const std::string& name = GetMapAreaLevelName(*area);
    if (name.empty())
      continue;
    CLevel* level = nullptr;
    std::shared_ptr<CLevel> held;
    // The running level is used directly, so it can be shown even without a resource handler.
    if (name == m_pLevel->m_sName)
      level = m_pLevel;
    else if (handler)
    {
      held = std::static_pointer_cast<CLevel>(handler->Find(kKindLevel, name.c_str(), 0, false));
      level = held.get();
    }
    // A level the handler does not return is left out of the picture, not waited for.
    if (!level)
      continue;
    // The telescope's own level runs, whatever its resource says.
    const int32_t loadState = level == m_pLevel ? kResourceLoaded : level->GetLoadState();
    // Anything still loading puts off the whole picture before a single thing is drawn. A failed
    // level counts as finished, otherwise it would keep StartView retrying for good.
    if (loadState != kResourceLoaded && loadState != kResourceFailed)
      return false;
    // Several areas may name the same level, which must be drawn only once.
    if (loadState == kResourceLoaded && std::find(levels.begin(), levels.end(), level) == levels.end())
      levels.push_back(level);
  }

  const int32_t width = g_GameServices.m_iDisplayWidth;
  const int32_t height = g_GameServices.m_iDisplayHeight;
  if (width <= 0 || height <= 0 || !g_Renderer.m_spDevice)
    return true;
  // The larger ratio fills the display and crops the other axis: a 1600 x 600 target on 1920 x
  // 1080 gives 1.2 and 1.8, so zoom 1.8 shows the full height and about 1067 of the width.
  const float zoom = std::max(static_cast<float>(width) / rw, static_cast<float>(height) / rh);
  // The camera is the view's top left corner in zoomed units: a target centred on x 1000 at zoom
  // 1.8 and width 1920 gives 1800 - 960 = 840.
  const CVector3 camera{(rect.left + rw * 0.5f) * zoom - static_cast<float>(width) * 0.5f,
                        (rect.top + rh * 0.5f) * zoom - static_cast<float>(height) * 0.5f, zoom};

  // Held to the end of the method, over the image, the target stack and the view stack. No return
  // lies between the pushes and their pops; one added there would leave the stacks unbalanced.
  RenderLock lock;
  if (!ui.m_spTelescopeImage)
    ui.m_spTelescopeImage = std::make_shared<CImageD3D>();
  CImageD3D& image = *ui.m_spTelescopeImage;
  // The image is kept from one view to the next and made again only when the display size has
  // changed.
  if (!image.IsCreated() || image.m_iWidth != width || image.m_iHeight != height)
  {
    image.Create(width, height, ImageFormat_BGRA, kViewImageFlags);
    image.SetName("telescope_view");
  }
  PushRenderTarget(&image);
  ClearRenderTarget(0);
  CMatrix4 view;
  MakeCameraMatrix(view, camera, static_cast<float>(width), static_cast<float>(height), 0.0f);
  g_Renderer.m_ViewStack.PushEntry(view, NextTransformId());
  std::vector<CImageD3D*> scratch;
  std::vector<CSceneView> contexts;
  // Room for every context is reserved up front, so emplace_back never moves those already set up
  // and pointers into them stay good. The limit tested in the loop keeps the count within it.
  contexts.reserve(std::min<size_t>(levels.size(), kMaxSceneViews));
  const CVector2 own = MapCentre(*m_pLevel);
  for (CLevel* level : levels)
  {
    const CObject_LevelInfo* info = AsLevelInfo(level->m_pLevelInfo);
    if ((info && info->m_bHideGeoInArtMode) || contexts.size() >= static_cast<size_t>(kMaxSceneViews))
      continue;
    const CVector2 c = MapCentre(*level);
    CSceneView& context = contexts.emplace_back();
    // Shifts the camera by the distance between the two map centres: with c.x 500 beyond the own
    // level's at zoom 1.8, it moves 900 to the right, and the levels join up as they do on the
    // world map.
    SetupDrawContext(level, context, &scratch, &level->m_Scene,
                     CVector3{camera.x + zoom * (c.x - own.x), camera.y + zoom * (c.y - own.y), zoom}, width, height,
                     kViewDrawFlags, 0);
  }
  // One call draws all the contexts together, through the first one's scene; without any there is
  // no first to call.
  if (!contexts.empty())
    contexts.front().m_pScene->Render(contexts.data(), static_cast<int32_t>(contexts.size()), kViewFirstKey,
                                      kViewKeyCount);
  g_Renderer.m_ViewStack.Pop();
  PopRenderTarget();
  return true;
}

void CObject_Special_Telescope::EndView()
{
  CKestrune_UI& ui = GetKestruneUI();
  // Refreshes the picture before the fade is reset. The result is ignored, since leaving must not
  // wait for a level to load.
  RenderView();
  ui.m_TelescopeFade.Set(0);
  CKestrune_Bo& hero = GetGameState().m_Hero;
  int32_t length = 0;
  hero.PlayAction(length, hero.m_aiActions[CKestrune_Bo::Action_TelescopeExit], kAnimBlendTicks, kAnimBlendTicks);
  // As in AbandonView, walking needs a ball to start from; without one the hero counts as back
  // inside it.
  if (CObject_Ball* ball = CKestrune_Bo::GetMainBall())
    hero.EnterWalk(*ball);
  else
    hero.m_iState = CKestrune_Bo::State_Inside;
  PlayAnimOnce(m_Anim, "active_to_nearby", this);
  HoldAnim(m_Anim, "hold_nearby", this);
  FireOutput("onrelease", 0, 0, nullptr);
  PostBallSound(*this, kTelescopeSoundEndView);
  PostBallSound(*this, kTelescopeSoundEndViewAmbience);
  RestartTimer(kTelescopeRefocusFrames, false,
               static_cast<ObjectTimerCallback>(&CObject_Special_Telescope::RestoreUseFocus), 0);
}

// The ball is often still in contact when the view ends, and then no new contact begin arrives to
// set the focus. So the body's contacts are searched, and focus returns only if the main ball is
// still there.
void CObject_Special_Telescope::RestoreUseFocus(uint64_t)
{
  if (!m_pBody || !m_pLevel || !m_pLevel->m_pMainBall)
    return;
  for (b2ContactEdge* edge = m_pBody->GetContactList(); edge; edge = edge->next)
  {
    // Box2D lists a contact as soon as the bounding boxes overlap, so being in the list does not
    // yet mean the shapes touch.
    if (!edge->contact->IsTouching() || GetBodyObject(edge->other) != m_pLevel->m_pMainBall)
      continue;
    GetGameState().m_UseFocus.Set(this, m_iUseIcon, kUseFocusFadeInTicks, kUseFocusFadeOutTicks, UseSide_Any);
    return;
  }
}

bool CObject_Special_Telescope::IsVisible(const CDrawContext& context)
{
  // Both bits must be set: drawing into an image alone is not enough, and the telescope stays
  // visible in other such renderings.
  if ((context.m_uCategoryMask & kContextTelescopeView) == kContextTelescopeView &&
      GetKestruneUI().m_pActiveTelescope == this)
    return false;
  return PassesViewFilter(context) && SquareMeetsView(context, kVisibleHalf);
}

void CObject_Special_Telescope::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const bool flipped = m_iFlipped != 0;
  // The animation is placed from the bottom of the box, lifted by 105, and to the side: at x 1000
  // it stands at 920, or at 1080 when flipped.
  const CVector2 at{static_cast<float>(m_iX) + (flipped ? kTelescopeAnimOffsetX : -kTelescopeAnimOffsetX),
                    static_cast<float>(m_iY + m_HalfSize.y) - kTelescopeAnimLift};
  const CDrawParams params = GetPropTintParams(*this, context, m_StrokeColor);
  if (m_Anim.IsUsable() && (m_Anim.m_Queue.m_iHold >= 0 || !m_Anim.m_Queue.m_lEntries.empty()))
  {
    const Color32 glow = GetGameState().m_UseFocus.GetHighlightColour(this);
    // The glow colour is zero without focus. Begin and End must enclose the animation's drawing
    // and share this one condition, or a highlight would be opened and not closed.
    const bool highlight = glow != 0 && !(context.m_uCategoryMask & kDrawMaskIntoImage);
    if (highlight)
      m_Highlight.Begin(AnimRect(*m_Anim.m_spAnim, at, flipped), context.m_Camera, kHighlightGrowth);
    CPosAngle transform;
    transform.x = at.x;
    transform.y = at.y;
    transform.angle = 0.0f;
    DrawAnimObject(m_Anim.m_Queue, scratch, *m_Anim.m_spAnim, transform, kDrawScale, GetGameState().m_iGameClock,
                   params, flipped);
    if (highlight)
      m_Highlight.End(scratch, context.m_Camera, params, glow);
  }
  DrawUseFx(context, CVector2{static_cast<float>(m_iX) + (flipped ? kTelescopeGlowOffsetX : -kTelescopeGlowOffsetX),
                              static_cast<float>(m_iY) - kTelescopeGlowLift});
  CFloatRect target;
  if (g_GameServices.m_bEditorEnabled && m_uNear && context.m_iViewMode != 0 && GetTargetRect(target))
  {
    // Dividing by the zoom keeps the outline two pixels wide on screen: at zoom 0.5 it is 4 world
    // units. A zoom of zero falls back to 2.
    const float width = context.m_Camera.z > 0.0f ? 2.0f / context.m_Camera.z : 2.0f;
    ::DrawRectOutline(scratch, CRectF{target.left, target.top, target.right, target.bottom}, width,
                    CDrawParams(DrawMode_Alpha, kTargetOutline));
  }
}

// ---------------------------------------------------------------------------
// Descriptors

void DescribeBallPolisher(CObjectDef& def)
{
  def.m_lOutputs.push_back(MakeNameEntry("onpress"));
  def.m_lOutputs.push_back(MakeNameEntry("onrelease"));
}

void DescribeTelescope(CObjectDef& def)
{
  // The names must match the strings passed to FireOutput; onpress is also what FindTargetBound
  // looks for in the impulses.
  def.m_lOutputs.push_back(MakeNameEntry("onpress"));
  def.m_lOutputs.push_back(MakeNameEntry("onrelease"));
}
