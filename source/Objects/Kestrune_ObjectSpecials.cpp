// The pinwheel, the collectible beacon and the mailbox.
// The horn and the use presses come from the game step, outside the
// physics step; contact begin and end only move the focus and the glow.
#include "Objects/Kestrune_ObjectSpecials.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SaveState.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectPropTint.h"
#include "Vantro/Extras/FontTT.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderLines.h"
#include "Vantro/System.h"

namespace
{
// Runs three level props that answer the player: a fan spun up by horn blasts, and two use spots
// worked by a press. Create rebuilds pose and flags from the saved byte, so the save state has to
// be read before it. Contacts set the game state's shared use focus and the glow; an accepted
// press marks the object used, and its id goes into the map area's done-set. The fan changes speed
// in Tick, while the mailbox spreads its delivery over timed steps. Animation packages run on the
// game clock.
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr uint32_t kFanLoadFlags = 0x200;
constexpr uint32_t kPromptLoadFlags = 66048;
constexpr uint32_t kPackageLoadFlags = 0x10200;
constexpr float kStickWidth = 9.0f;
constexpr int32_t kBeaconFocusFadeTicks = 15;
constexpr float kBeaconPackageScale = 200.0f;
constexpr float kBeaconPackageLift = 140.0f;
constexpr float kBeaconOnFxLift = 53.32f;
constexpr float kMailboxPackageScale = 150.0f;
constexpr int32_t kMailboxHalfWidth = 92;
constexpr int32_t kMailboxHalfHeight = 64;
// "The square of N px around the position" spans N on each side.
constexpr float kMailboxVisibleHalf = 256.0f;
// The draw layer sits above the low 16 bits, as in the pinwheel's GetLayerKey; here it is layer 6.
constexpr int32_t kMailboxLayerKey = (6 << 16) | 0x80FF;
// The same layout with layer 0x16, which is 22, so the letters' effect has a higher key than the
// mailbox.
constexpr int32_t kTopLayerKey = 0x1680FF;
constexpr float kHighlightGrowth = 0.1f;
constexpr int32_t kPackageBlendTicks = 10;
constexpr Color32 kWhite = 0xFFFFFFFFu;
// The index is the value of m_iStyle; the null ends the list.
const char* const kPinwheelStyleNames[] = {"default", "fruit", nullptr};

// Callers divide by the image's width or height, so an image with a zero size has to be refused
// along with a missing one.
bool Drawable(const CImageD3D* image) { return image && image->m_spTexture && image->m_iWidth > 0 && image->m_iHeight > 0; }

// Returns null without a resource handler; the draw code then leaves the image out through
// Drawable.
std::shared_ptr<CImageD3D> LoadImage(const char* name, uint32_t flags)
{
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  return handler ? GetImageResource(*handler, name, flags) : nullptr;
}

// The queue is emptied even when no handler is there to load from, so poses queued before a
// repeated Create do not carry over.
void LoadPackage(CKestrune_AnimObject& anim, const char* name)
{
  if (CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler)
    anim.m_spAnim = GetAnimObjectRef(*handler, name, kPackageLoadFlags);
  anim.m_Queue.Clear();
}

// Sets the pose the package rests in. Called after PlayPackageOnce, it names the pose that follows
// the one-shot.
void HoldPackage(CKestrune_AnimObject& anim, const char* name, CObject* owner)
{
  if (anim.IsUsable())
    anim.SetHoldByName(name, GetGameState().m_iGameClock, owner, false, kPackageBlendTicks);
}

// The length is dropped here; DeliveredStep reads it back with GetLastQueuedTicks.
void PlayPackageOnce(CKestrune_AnimObject& anim, const char* name, CObject* owner)
{
  int32_t length = 0;
  if (anim.IsUsable())
    anim.PlayByName(length, name, GetGameState().m_iGameClock, owner, false, kPackageBlendTicks);
}

// Null means either an unknown name or an empty slot. The render resources keep ownership of the
// effect, so the pointer is not to be held beyond them.
CFxSystem* RenderFx(const char* name)
{
  for (int i = 0; i < kRenderFxCount; ++i)
    if (std::strcmp(kRenderFxNames[i], name) == 0)
      return GetRenderResources().m_aspFx[i].get();
  return nullptr;
}

// Adding the id gives objects created on the same tick different seeds. The sum is unsigned, so it
// wraps without harm.
uint32_t GlowSeed(const CObject& object)
{
  return static_cast<uint32_t>(GetGameState().m_iTickCounter) + static_cast<uint32_t>(object.m_iId);
}

// Enters the id into the area's done-set and asks for a recount.
void MarkDone(CLevel* level, MapDoneSet set, int32_t id)
{
  // A level without a map area has no done-set, so nothing is recorded or recounted there.
  if (!level || !level->m_pMapArea)
    return;
  AddToMapDoneSet(*level, set, id);
  GetGameState().m_SaveState.CountMapProgress();
}

// The level-wide event on a level's level-info object.
void FireOnLevelInfo(const std::shared_ptr<CLevel>& level, const char* output, CObject* origin)
{
  if (!level)
    return;
  // The search ends at the first level-info object; a second one in the same level would not
  // receive the event.
  for (const std::shared_ptr<CObject>& object : level->m_lObjects)
  {
    if (CObject_LevelInfo* info = AsLevelInfo(object.get()))
    {
      info->FireOutput(output, 0, 0, origin);
      return;
    }
  }
}

// The point is the middle of the bottom edge: with a scale of 200 at (0, 0) the rectangle runs
// from (-100, -200) to (100, 0).
CFloatRect PackageBounds(CKestrune_AnimObject& anim, const CVector2& at, float scale)
{
  (void)anim;
  // The package's own bounds come with its pose; the highlight takes a
  // square of one package unit around the point.
  return CFloatRect{at.x - scale * 0.5f, at.y - scale, at.x + scale * 0.5f, at.y};
}

void DrawPackage(CKestrune_AnimObject& anim, const CDrawContext& context, const CVector2& at, float scale, bool mirror,
                 const CDrawParams& params)
{
  // A negative hold with an empty queue means no pose was ever set, so there is nothing to draw.
  if (!anim.IsUsable() || (anim.m_Queue.m_iHold < 0 && anim.m_Queue.m_lEntries.empty()))
    return;
  CPosAngle transform;
  transform.x = at.x;
  transform.y = at.y;
  transform.angle = 0.0f;
  DrawAnimObject(anim.m_Queue, *context.m_plScratchImages, *anim.m_spAnim, transform, scale,
                 GetGameState().m_iGameClock, params, mirror);
}
} // namespace

// ---------------------------------------------------------------------------
// Pinwheel

void CObject_Special_Pinwheel::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  // One row per number: key, member, default and upper limit. The lower limit is 0 for each row,
  // and a new float key needs only a new row.
  const struct
  {
    const char* m_pKey;
    float* m_pMember;
    float m_fDefault;
    float m_fMax;
  } floats[] = {{"partyhorn_activate_radius", &m_fHornRadius, 150.0f, 1024.0f},
                {"max_speed", &m_fMaxSpeed, 20.0f, 40.0f},
                {"idle_speed", &m_fIdleSpeed, 12.0f, 40.0f},
                {"damping", &m_fDamping, 0.01f, 40.0f},
                {"partyhorn_strength", &m_fHornStrength, 40.0f, 40.0f}};
  for (const auto& row : floats)
  {
    // The entry can be null, in which case no range is set; the finite check below still runs on
    // the member.
    if (CPropertyEntry* entry = PropFloat(s, row.m_pKey, row.m_pMember, row.m_fDefault))
    {
      entry->m_fRangeMin = 0.0f;
      entry->m_fRangeMax = row.m_fMax;
    }
    // A file's NaN or infinity would spin the fan into NaN for good.
    if (!std::isfinite(*row.m_pMember))
      *row.m_pMember = row.m_fDefault;
  }
  PropBool(s, "retriggerable", &m_bRetriggerable, false);
  PropBool(s, "savestate", &m_bSaveState, true);
  PropColor(s, "stroke_color", &m_StrokeColor, 0);
  PropEnum(s, "draworder", &m_iDrawOrder, 5, kDrawLayerNames);
  PropEnum(s, "style", &m_iStyle, 0, kPinwheelStyleNames);
  // A style other than 1 falls back to 0, which keeps the value inside kPinwheelStyleNames.
  if (m_iStyle != 1)
    m_iStyle = 0;
}

// Clearing the byte when saving is off makes Create start the fan as never triggered.
void CObject_Special_Pinwheel::SerializeSaveState(CSerializer& s)
{
  if (!m_bSaveState)
  {
    m_uTriggered = 0;
    return;
  }
  PropByte(s, "triggered", &m_uTriggered);
  if (m_uTriggered > 1)
    m_uTriggered = 1;
}

void CObject_Special_Pinwheel::Create()
{
  m_spStickImage = LoadImage("objects/fan_stick", kFanLoadFlags);
  m_spFanImage = LoadImage(m_iStyle == 1 ? "objects/fan_fruit" : "objects/fan", kFanLoadFlags);
  m_fFanAngle = 0.0f;
  m_fSpeed = 0.0f;
  // m_iDisabled doubles as the activated flag that IsActivated reads. A one-time fan that was
  // triggered in the save starts activated, so its first Tick lifts the speed from 0 to the idle
  // speed.
  m_iDisabled = (!m_bRetriggerable && m_uTriggered) ? 1 : 0;
}

// Draw order 5 gives 0x580FF.
int32_t CObject_Special_Pinwheel::GetLayerKey() const { return (m_iDrawOrder << 16) | 0x80FF; }

// In a tall box the hub lies half a width below the top edge, so the fan just touches it. With
// half sizes 40 and 100 and no rotation, the hub is 60 pixels above the centre. A box wider than
// tall has its hub at the centre.
CVector2 CObject_Special_Pinwheel::GetHub() const
{
  const float a = static_cast<float>(m_HalfSize.x);
  const float b = static_cast<float>(m_HalfSize.y);
  const float r = GetAngleRadians();
  const CVector2 p{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  if (b < a)
    return p;
  return CVector2{p.x - std::sin(r) * (a - b), p.y + std::cos(r) * (a - b)};
}

// Damping only multiplies the speed, so it approaches 0 without a clear end. The floor of 1 gives
// a fan with an idle speed of 0 a threshold it can still fall below.
float CObject_Special_Pinwheel::IdleThreshold() const { return std::max(m_fIdleSpeed, 1.0f); }

void CObject_Special_Pinwheel::OnPartyHorn(const CVector2& point)
{
  const CVector2 hub = GetHub();
  // The comparison includes equality, so a radius of 0 turns the horn off completely.
  if (std::hypot(point.x - hub.x, point.y - hub.y) >= m_fHornRadius)
    return;
  const float idle = IdleThreshold();
  // Taken before the blast is added, so that the spin-up sound below plays just on the crossing of
  // the threshold.
  const bool wasAbove = m_fSpeed > idle;
  // Half the strength is added per blast: the default 40 adds 20, which is the default maximum, so
  // one blast activates a resting fan.
  m_fSpeed += m_fHornStrength * 0.5f;
  if (m_fSpeed >= m_fMaxSpeed)
  {
    // An activated fan does not fire again on further blasts. A retriggerable one is armed again
    // by Tick once it has slowed down.
    if (!IsActivated())
    {
      FireOutput("onactivate", 0, 0, this);
      m_iDisabled = 1;
      // Only a one-time fan records the trigger, since Create ignores it for a retriggerable one.
      if (!m_bRetriggerable)
        m_uTriggered = 1;
    }
    m_fSpeed = m_fMaxSpeed;
  }
  const bool fruit = m_iStyle == 1;
  if (!wasAbove && m_fSpeed > idle)
    PostBallSound(*this, fruit ? kPinwheelSoundSpinUpFruit : kPinwheelSoundSpinUp);
  PostBallSound(*this, fruit ? kPinwheelSoundBlastFruit : kPinwheelSoundBlast);
}

void CObject_Special_Pinwheel::Tick()
{
  CGameState& state = GetGameState();
  const float s = state.m_SlowMotion.m_fCurrentScale;
  // The second modulo keeps the phase in 0 to 199 for a negative counter too: -1 becomes 199.
  const int32_t p = ((state.m_iTickCounter % 200) + 200) % 200;
  // The factor is 2 pi / 200, so the wobble completes one swing every 200 ticks. It is added to
  // the angle's step but not to m_fSpeed, so a resting fan sways without gaining speed.
  const float wobble = 0.2f * std::sin(static_cast<float>(p) * 0.031415928f);
  // Speed is in radians per second and a tick is a sixtieth of one, scaled by slow motion.
  float angle = std::fmod(m_fFanAngle + (m_fSpeed + wobble) * s / 60.0f, kTwoPi);
  if (angle < 0.0f)
    angle += kTwoPi;
  // Adding a full turn to a tiny negative angle can round to exactly 2 pi; it is set to 0 to keep
  // the range half open.
  m_fFanAngle = angle < kTwoPi ? angle : 0.0f;

  const float idle = IdleThreshold();
  const float old = m_fSpeed;
  // With the default damping of 0.01 at normal speed, 20 drops to about 19.9967 in one tick.
  float speed = old * (1.0f - s / 60.0f * m_fDamping);
  // Testing the old speed limits the parameter updates and the spin-down sound to a fan that was
  // still above the threshold. The sound therefore plays once per slowdown, even if the fan is
  // then held at its idle speed.
  if (old > idle)
  {
    // The parameter is a percentage of the maximum, so a maximum of 0 has to be kept out of the
    // division.
    if (m_fMaxSpeed > 0.0f)
      SetBallSoundParameter(*this, kPinwheelSpeedParameter, speed / m_fMaxSpeed * 100.0f);
    if (speed <= idle)
      PostBallSound(*this, m_iStyle == 1 ? kPinwheelSoundSpinDownFruit : kPinwheelSoundSpinDown);
  }
  if (IsActivated())
  {
    // Falling to the threshold arms a retriggerable fan again and lets it slow further. A one-time
    // fan takes the other branch on each tick and keeps turning at its idle speed or faster.
    if (m_bRetriggerable && speed <= idle)
      m_iDisabled = 0;
    else
      speed = std::max(speed, m_fIdleSpeed);
  }
  m_fSpeed = speed;
}

bool CObject_Special_Pinwheel::IsVisible(const CDrawContext& context) { return CObject_Box::IsVisible(context); }

void CObject_Special_Pinwheel::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const float a = static_cast<float>(m_HalfSize.x);
  const float b = static_cast<float>(m_HalfSize.y);
  const float r = GetAngleRadians();
  const CVector2 hub = GetHub();
  const CDrawParams tint = GetPropTintParams(*this, context, m_StrokeColor);
  if (Drawable(m_spStickImage.get()))
  {
    // The middle of the box's bottom edge, turned with the box.
    const CVector2 bottom{static_cast<float>(m_iX) - b * std::sin(r), static_cast<float>(m_iY) + b * std::cos(r)};
    // The distance from the bottom edge to the hub: half sizes 40 and 100 give 160. Both forms
    // agree when the two are equal. It has to follow GetHub, or the stick would miss the fan.
    const float length = a > b ? b : 2.0f * b - a;
    const CVector2 centre{(bottom.x + hub.x) * 0.5f, (bottom.y + hub.y) * 0.5f};
    const CVector2 half{std::sin(r) * length * 0.5f, -std::cos(r) * length * 0.5f};
    CDrawParams params = tint;
    params.m_apTextures[0] = m_spStickImage.get();
    DrawImageLine(scratch, CVector2{centre.x - half.x, centre.y - half.y}, CVector2{centre.x + half.x, centre.y + half.y},
                  kStickWidth, params);
  }
  if (Drawable(m_spFanImage.get()))
  {
    // Scales the image to the full box width: a half width of 64 and an image 256 wide give 0.5.
    // The fan is drawn after the stick and so covers its upper end.
    const float scale = 2.0f * a / static_cast<float>(m_spFanImage->m_iWidth);
    CDrawParams params = tint;
    params.m_apTextures[0] = m_spFanImage.get();
    DrawImage(scratch, hub, params, CVector2{scale, scale}, m_fFanAngle);
  }
  if (g_GameServices.m_bEditorEnabled && IsEditSelected())
  {
    const Color32 colour = GetEditColor(context);
    constexpr int kRing = 48;
    // One point more than there are segments, so the last repeats the first and closes the circle
    // of the horn's reach.
    CVector2 ring[kRing + 1];
    for (int i = 0; i <= kRing; ++i)
    {
      const float t = kTwoPi * static_cast<float>(i) / static_cast<float>(kRing);
      ring[i] = CVector2{hub.x + m_fHornRadius * std::cos(t), hub.y + m_fHornRadius * std::sin(t)};
    }
    DrawPolyline(scratch, ring, kRing + 1, 2.0f, CDrawParams(DrawMode_Alpha, colour));
    CObject_Box::Draw(context);
  }
}

// ---------------------------------------------------------------------------
// Collectible beacon

void CObject_Special_CollectibleBeacon::Serialize(CSerializer& s)
{
  // Goes straight to the box's keys, past CObject_Trigger_Use, so the use icon and the highlight
  // target are given fixed values here.
  CObject_Box::Serialize(s);
  m_iUseIcon = 0;
  m_iHighlight = kObjectIdNone;
}

void CObject_Special_CollectibleBeacon::SerializeSaveState(CSerializer& s)
{
  PropByte(s, "used", &m_uUsed);
  if (m_uUsed > 1)
    m_uUsed = 1;
}

void CObject_Special_CollectibleBeacon::Create()
{
  CObject_Trigger_Use::Create();
  LoadPackage(m_Anim, "objects/collectible_beacon/collectible_beacon");
  // The unlit pose comes first and is replaced below when the save says the beacon was used.
  HoldPackage(m_Anim, "hold_idle_off", this);
  // A repeated Create keeps the effect it already has.
  if (!m_spOnFx)
    m_spOnFx = GetFxSystemResource("_general/collectible_beacon_on");
  m_OnFx.Init(m_spOnFx.get(), GlowSeed(*this), g_GameServices.m_pResourceHandler);
  if (m_uUsed)
  {
    m_iDisabled = 1;
    // A beacon restored from the save goes into the rebuild list, without the recount that
    // MarkDone asks for after a fresh use.
    if (m_pLevel && m_pLevel->m_pMapArea)
      AddToMapRebuildList(*m_pLevel, MapDoneSet_Beacons, m_iId);
    HoldPackage(m_Anim, "hold_idle_on", this);
  }
  m_spSignImage = LoadImage("ingameui/general/sign_text_bg", kPromptLoadFlags);
  m_spItemImage = LoadImage("items/collectible", kPromptLoadFlags);
  m_TextImage.Release();
  // The font is a shared resource, so its size is put back after the text is rendered; otherwise
  // its other users would get the smaller size. The text is a literal and has to be changed
  // together with kBeaconCost.
  if (std::shared_ptr<CFontTTRes> font = GetFontResource(g_GameServices.m_pResourceHandler, "data/font_body"))
  {
    if (font->m_pFace)
    {
      font->SetSize(static_cast<int>(kFontResourceSize) - 12);
      font->RenderTextToImage("x 10", 4, m_TextImage, 0, 0, 0, nullptr);
      font->SetSize(static_cast<int>(kFontResourceSize));
    }
  }
}

void CObject_Special_CollectibleBeacon::OnLevelActivate()
{
  // Starts the lit effect again for a beacon used earlier; one used during play starts it in
  // OnUsePress.
  if (m_uUsed)
    m_OnFx.Start(GetGameState().m_iTickCounter, this, true);
}

void CObject_Special_CollectibleBeacon::OnBallEnter(CObject*, b2Contact*)
{
  CGameState& state = GetGameState();
  // The focus is given without counting the collectibles; a shortage shows only when the player
  // presses.
  state.m_UseFocus.Set(this, 0, kBeaconFocusFadeTicks, kBeaconFocusFadeTicks, UseSide_Any);
  m_Glow.Start(state.m_iTickCounter, this, true);
  m_bGlowStarted = true;
  m_bGlowStopped = false;
}

void CObject_Special_CollectibleBeacon::OnUsePress()
{
  if (m_uUsed)
    return;
  CItemList& items = GetItemList();
  const CItemEntry* found = items.Find(kCollectibleItem);
  // A refusal leaves the items, the focus and the beacon as they were, so the player can return
  // with more.
  if (!found || found->m_iCount < kBeaconCost)
  {
    PostBallSound(*this, kBeaconSoundRefused);
    return;
  }
  CGameState& state = GetGameState();
  state.m_UseFocus.Clear(this);
  m_bGlowStopped = true;
  // Remove is called once for each of the ten, after the count above has shown that they are
  // there.
  for (int i = 0; i < kBeaconCost; ++i)
    items.Remove(kCollectibleItem);
  m_iDisabled = 1;
  // Drops poses still queued, so that the lit pose is the only one left.
  m_Anim.m_Queue.Clear();
  HoldPackage(m_Anim, "hold_idle_on", this);
  m_OnFx.Start(state.m_iTickCounter, this, true);
  FireOutput("onused", 0, 0, this);
  m_uUsed = 1;
  MarkDone(m_pLevel, MapDoneSet_Beacons, m_iId);
}

void CObject_Special_CollectibleBeacon::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  // View modes other than 0 also show the box.
  if (context.m_iViewMode != 0)
    CObject_Box::Draw(context);
  // The package hangs from the bottom edge, not the centre: with y 500 and a half height of 100 it
  // is placed at 460, and resizing the box upwards does not move it.
  const CVector2 at{static_cast<float>(m_iX), static_cast<float>(m_iY) + static_cast<float>(m_HalfSize.y) - kBeaconPackageLift};
  // An edit colour of 0 counts as none and becomes opaque white.
  const CDrawParams params(DrawMode_Alpha, GetEditDrawColor(context, 0) == 0 ? kWhite : GetEditDrawColor(context, 0));
  const Color32 glow = GetGameState().m_UseFocus.GetHighlightColour(this);
  // No outline is drawn while the scene is rendered into an image.
  const bool highlight = glow != 0 && !(context.m_uCategoryMask & kDrawMaskIntoImage);
  // Begin and End have to enclose the package's draw and share one condition, so that neither runs
  // without the other.
  if (highlight)
    m_Highlight.Begin(PackageBounds(m_Anim, at, kBeaconPackageScale), context.m_Camera, kHighlightGrowth);
  DrawPackage(m_Anim, context, at, kBeaconPackageScale, false, params);
  if (highlight)
    m_Highlight.End(*context.m_plScratchImages, context.m_Camera, params, glow);
  // The effects draw nothing yet (FxSystem.h): the "on" effect would be
  // drawn kBeaconOnFxLift above the package while it is live.
  (void)kBeaconOnFxLift;
}

void CObject_Special_CollectibleBeacon::DrawUsePrompt(std::vector<CImageD3D*>& targets, const CVector3& view,
                                                      float fade)
{
  // The sign and the text are both required; the item's icon is optional and tested on its own
  // below.
  if (m_TextImage.m_iWidth <= 0 || m_TextImage.m_iHeight <= 0 || !Drawable(m_spSignImage.get()))
    return;
  // The prompt grows from 80 to 100 percent of its size as it fades in, multiplied by the zoom.
  const float k = (0.8f + 0.2f * fade) * view.z;
  // The fade becomes the alpha byte over white: 0.5 gives 0x80FFFFFF. Clamping it keeps the
  // shifted value within that byte.
  const Color32 colour = (static_cast<Color32>(std::lround(std::clamp(fade, 0.0f, 1.0f) * 255.0f)) << 24) | 0xFFFFFFu;
  // Taller text raises the sign: text 32 high on a sign image 128 high gives 0.25 * 216 + 86.4 =
  // 140.4 before zoom.
  const float lift = static_cast<float>(m_TextImage.m_iHeight) / static_cast<float>(m_spSignImage->m_iHeight) * 216.0f +
                     86.4f;
  // World positions are multiplied by the zoom before the view offset is taken off, so that offset
  // is in zoomed pixels.
  const CVector2 centre{static_cast<float>(m_iX) * view.z - view.x,
                        (static_cast<float>(m_iY) - static_cast<float>(m_HalfSize.y) - lift) * view.z - view.y};
  DrawImageFitWidth(targets, centre, 256.0f * k, CDrawParams(DrawMode_Alpha, colour, m_spSignImage.get()));
  DrawImage(targets, CVector2{centre.x + 30.0f * k, centre.y}, CDrawParams(DrawMode_Alpha, colour, &m_TextImage),
            CVector2{k, k}, 0.0f);
  if (Drawable(m_spItemImage.get()))
    DrawImageFitWidth(targets, CVector2{centre.x - 30.0f * k, centre.y}, 48.0f * k,
                      CDrawParams(DrawMode_Alpha, colour, m_spItemImage.get()));
}

// ---------------------------------------------------------------------------
// Mailbox

void CObject_Special_Mailbox::Serialize(CSerializer& s)
{
  // Reads the base keys only and sets the box itself: 184 by 128 pixels, without rotation,
  // whatever the level holds.
  CObject::Serialize(s);
  PropInt(s, "flipped", &m_iFlipped, 0);
  PropColor(s, "stroke_color", &m_StrokeColor, 0);
  m_HalfSize = CIntPair{kMailboxHalfWidth, kMailboxHalfHeight};
  m_iAngle = 0;
  m_iUseIcon = 0;
  m_iHighlight = kObjectIdNone;
}

void CObject_Special_Mailbox::SerializeSaveState(CSerializer& s)
{
  PropByte(s, "used", &m_uUsed);
  if (m_uUsed > 1)
    m_uUsed = 1;
}

void CObject_Special_Mailbox::Create()
{
  LoadPackage(m_Package, "objects/mailbox_small/mailbox_small");
  // A used mailbox returns before the trigger's Create, so it has no body and cannot be entered or
  // pressed again.
  if (m_uUsed)
  {
    HoldPackage(m_Package, "hold_used", this);
    if (m_pLevel && m_pLevel->m_pMapArea)
      AddToMapRebuildList(*m_pLevel, MapDoneSet_Mailboxes, m_iId);
    m_pBody = nullptr;
    return;
  }
  CObject_Trigger_Use::Create();
  HoldPackage(m_Package, "hold_unused", this);
}

int32_t CObject_Special_Mailbox::GetLayerKey() const { return kMailboxLayerKey; }

void CObject_Special_Mailbox::OnBallEnter(CObject* ball, b2Contact* contact)
{
  // Without the mail flag the mailbox stays inert: no focus, no animation and no sound.
  if (!GetProgress().m_uMailFlag || m_uUsed)
    return;
  CObject_Trigger_Use::OnBallEnter(ball, contact);
  // The one-shot is queued before the hold, so the mailbox opens up and then rests in the nearby
  // pose. OnBallLeave runs the same pair in the other direction.
  PlayPackageOnce(m_Package, "unused_to_nearby", this);
  HoldPackage(m_Package, "hold_nearby", this);
  PostBallSound(*this, kMailboxSoundNearby);
}

void CObject_Special_Mailbox::OnBallLeave(CObject*, b2Contact*)
{
  if (!GetProgress().m_uMailFlag)
    return;
  GetGameState().m_UseFocus.Clear(this);
  m_bGlowStopped = true;
  PlayPackageOnce(m_Package, "nearby_to_unused", this);
  HoldPackage(m_Package, "hold_unused", this);
  PostBallSound(*this, kMailboxSoundLeave);
}

void CObject_Special_Mailbox::OnUsePress()
{
  if (!GetProgress().m_uMailFlag || m_uUsed || !m_pLevel)
    return;
  CGameState& state = GetGameState();
  // The delivery and the end of the throw run on separate timers: DeliveredStep comes after 90
  // ticks, EndOfThrowStep after the length of the hero's action.
  RestartTimer(kMailboxDeliverTicks, true, static_cast<ObjectTimerCallback>(&CObject_Special_Mailbox::DeliveredStep), 0);
  state.m_UseFocus.Clear(this);
  m_bGlowStopped = true;

  CKestrune_Bo& hero = state.m_Hero;
  int32_t length = 0;
  // The hero is sent to the side away from the package: at x 1000 an unflipped mailbox gives 955,
  // a flipped one 1045.
  const int32_t target = m_iX + (m_iFlipped ? 45 : -45);
  // Fills in length, which the schedule below needs, so the action has to be started first.
  hero.PlayActionFacing(length, hero.m_aiActions[CKestrune_Bo::Action_JumpUpThrow], target, m_iFlipped == 0);
  m_pLevel->m_GameTimers.Schedule(*this, state.GetGameClockFrames() + length,
                                  static_cast<ObjectTimerCallback>(&CObject_Special_Mailbox::EndOfThrowStep), 0);

  // Outside the step: the sensor may go at once.
  m_pLevel->DestroyObjectBody(*this);
  // Set at the press, not at the delivery, so a second press during the 90 ticks is ignored.
  m_uUsed = 1;
  // Both the map's progress and the statistic count only mailboxes in a level with a map area.
  if (m_pLevel->m_pMapArea)
  {
    MarkDone(m_pLevel, MapDoneSet_Mailboxes, m_iId);
    if (g_pSystem)
      g_pSystem->AddToStat(1, kMailboxStatistic);
  }
  PostBallSound(*this, kMailboxSoundUse);
}

void CObject_Special_Mailbox::DeliveredStep(uint64_t)
{
  PlayPackageOnce(m_Package, "nearby_to_used", this);
  HoldPackage(m_Package, "hold_used", this);
  // At the end of the one-shot: its length on the game clock the package runs on.
  if (m_pLevel)
    m_pLevel->m_GameTimers.Schedule(*this, GetGameState().GetGameClockFrames() + m_Package.GetLastQueuedTicks(),
                                    static_cast<ObjectTimerCallback>(&CObject_Special_Mailbox::CompletionStep), 0);
  // If the effect is not available it is left out, and the sound and the timed completion go on.
  // It appears on the package's side, 42 pixels across and 84 up.
  if (CFxSystem* fx = RenderFx("letters_poof"))
    SpawnFx(fx, CVector3{static_cast<float>(m_iX + (m_iFlipped ? -42 : 42)), static_cast<float>(m_iY - 84), 0.0f},
            kTopLayerKey, false, 0, false, true);
  PostBallSound(*this, kMailboxSoundDelivered);
}

// Runs when the used animation has ended, so whatever listens to these events reacts after the
// delivery has been seen.
void CObject_Special_Mailbox::CompletionStep(uint64_t)
{
  FireOutput("onuse", 0, 0, this);
  CGameState& state = GetGameState();
  FireOnLevelInfo(state.m_spCurrentLevel, "onmailbox_completed", this);
  // During a cutscene the level left behind is told as well; the comparison keeps one level from
  // receiving the event twice.
  if (state.m_Cutscene.m_spPreviousLevel && state.m_Cutscene.m_spPreviousLevel != state.m_spCurrentLevel)
    FireOnLevelInfo(state.m_Cutscene.m_spPreviousLevel, "onmailbox_completed", this);
}

// Ends the steering of the hero once the throw action has run its length.
void CObject_Special_Mailbox::EndOfThrowStep(uint64_t) { GetGameState().m_Hero.m_bSteering = false; }

bool CObject_Special_Mailbox::IsVisible(const CDrawContext& context)
{
  // The view filter decides first; the 512 pixel square is then tested in place of the smaller
  // box, as the package reaches outside it.
  if (!PassesViewFilter(context))
    return false;
  return SquareMeetsView(context, kMailboxVisibleHalf);
}

void CObject_Special_Mailbox::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  const uint32_t flags = context.m_uCategoryMask;
  // The mask joins 0x80000 and 0x8000; rendering into an image needs at least one of them for the
  // mailbox to appear.
  if ((flags & kDrawMaskIntoImage) && !(flags & 0x88000u))
    return;
  // With 0x80000 set, a mailbox that can still take a letter is left out of the image, while a
  // used one is drawn.
  if ((flags & kDrawMaskIntoImage) && (flags & 0x80000u) && GetProgress().m_uMailFlag && !m_uUsed)
    return;
  // The package stands 64 pixels to one side and 105 above the position; flipping changes the side
  // and mirrors the drawing below.
  const CVector2 at{static_cast<float>(m_iX + (m_iFlipped ? -64 : 64)), static_cast<float>(m_iY - 105)};
  const CDrawParams params = GetPropTintParams(*this, context, m_StrokeColor);
  const Color32 glow = GetGameState().m_UseFocus.GetHighlightColour(this);
  const bool highlight = glow != 0 && !(flags & kDrawMaskIntoImage);
  if (highlight)
    m_Highlight.Begin(PackageBounds(m_Package, at, kMailboxPackageScale), context.m_Camera, kHighlightGrowth);
  DrawPackage(m_Package, context, at, kMailboxPackageScale, m_iFlipped != 0, params);
  if (highlight)
    m_Highlight.End(*context.m_plScratchImages, context.m_Camera, params, glow);
  DrawUseFx(context, at);
  // The line is as wide as it is long, which makes a 32 pixel square handle centred 32 pixels
  // below the position.
  if (g_GameServices.m_bEditorEnabled && IsEditSelected())
    DrawImageLine(*context.m_plScratchImages, CVector2{static_cast<float>(m_iX) - 16.0f, static_cast<float>(m_iY) + 32.0f},
                  CVector2{static_cast<float>(m_iX) + 16.0f, static_cast<float>(m_iY) + 32.0f}, 32.0f,
                  CDrawParams(DrawMode_Alpha, GetEditColor(context)));
}

// ---------------------------------------------------------------------------
// Descriptors

void DescribePinwheel(CObjectDef& def) { def.m_lOutputs.push_back(MakeNameEntry("onactivate")); }

// The name has to match the one OnUsePress fires.
void DescribeCollectibleBeacon(CObjectDef& def) { def.m_lOutputs.push_back(MakeNameEntry("onused")); }

// Only the mailbox's own output is listed; "onmailbox_completed" is fired on the level-info object
// instead.
void DescribeMailbox(CObjectDef& def) { def.m_lOutputs.push_back(MakeNameEntry("onuse")); }
