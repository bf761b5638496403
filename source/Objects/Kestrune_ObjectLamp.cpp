// Single lamps and their groups, lamp combos and lamp wheels: lighting and
// darkening with their sounds and effects, roll-overs, the lane change, the
// combo's crossings and timeout, the wheel's turning and easing, and the
// drawing with the built-in lamp images.
#include "Objects/Kestrune_ObjectLamp.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "FxSystem.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Log.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderImages.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Utils.h"

// The position in this list is the style number, and the null entry ends it for PropEnum.
// kLampStyleCount must equal the names before the null, because LampStyleIndex uses it as the
// bound. The names also end the effect names that LoadLampFx builds, so a renamed style needs
// matching rows in kLampFxNames.
const char* const kLampStyleNames[] = {"blue", "yellow", "red", "blue_small", "yellow_small", "red_small", nullptr};

namespace
{
constexpr Color32 kWhite = 0xFFFFFFFFu;
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 2.0f * kPi;
// Bounds the two stack arrays in OnFlipPress. In a larger group the members past the first 64 take
// no part in the shift.
constexpr int32_t kMaxShiftMembers = 64;
constexpr float kLampLargeWidth = 64.0f;
constexpr float kLampSmallWidth = 40.0f;
constexpr float kLampRollOverRadius = 16.0f;
constexpr uint16_t kLampCategoryBits = 0x0008;
constexpr uint16_t kLampMaskBits = 0x0003;
constexpr uint32_t kSectorBits = kContactFlag_KindValue;
constexpr float kComboVisibleMargin = 256.0f;
constexpr float kWheelVisibleMargin = 48.0f;
constexpr float kParallaxLowest = -0.99999f;
constexpr float kParallaxDepth = 1790.0f;
constexpr const char kWheelImageName[] = "objects/lamps/lampwheel";
constexpr uint32_t kWheelImageLoadFlags = 0x10200;

CVector2 PositionOf(const CObject& object) { return CVector2{static_cast<float>(object.m_iX), static_cast<float>(object.m_iY)}; }

// Sounds go out only while the level runs; the handler refuses the others.
void PostLampSound(CObject& object, uint32_t eventId)
{
  if (object.m_pLevel && object.m_pLevel->IsRunning())
    object.m_pLevel->m_SoundHandler.PostEvent(eventId, &object);
}

bool IsCurrentLevel(const CObject& object) { return object.m_pLevel && object.m_pLevel->m_iActivityState == kLevelCurrent; }

void SpawnLampFx(CObject& object, CFxSystem* fx, const CVector2& at, int32_t layerKey, int32_t seedOffset, float scale)
{
  // An effect that did not load (no emitters) shows nothing.
  if (!fx || fx->m_lEmitters.empty())
    return;
  if (auto instance = object.SpawnFx(fx, CVector3{at.x, at.y, 0.0f}, layerKey, false, seedOffset, false, true))
    instance->m_fScale = scale;
}

// The same key ParallaxLayerKey gives for parallax 0 and sub 255: the zero parallax lands on byte
// 0x80 and the missing sub-order on 0xFF. Effects therefore sort with undisplaced drawings of the
// kind's default layer, whatever "draworder" or "parallax" the object itself has.
int32_t KindLayerKey(const CObject& object) { return (object.GetDef().m_iDrawLayer << 16) | 0x80FF; }

// An area with zero or negative width or height counts as none, which sends the combo's lamps back
// to their evenly spaced places.
bool HasArea(const CFloatRect& area) { return area.right - area.left > 0.0f && area.bottom - area.top > 0.0f; }
// An image resource without tiles counts as no image, so the single lamp falls back on its
// built-in picture.
bool HasImage(const CGfxItem& item) { return item.m_spImage && !item.m_spImage->m_Image.m_lTiles.empty(); }
CVector2 AreaCentre(const CFloatRect& area) { return CVector2{(area.left + area.right) * 0.5f, (area.top + area.bottom) * 0.5f}; }

// The built-in image centred at the point, fitted to the width.
void DrawLampImage(std::vector<CImageD3D*>& scratch, CImageD3D* image, const CVector2& at, float width, Color32 tint)
{
  if (!image)
    return;
  DrawImageFitWidth(scratch, at, width, CDrawParams(DrawMode_Alpha, tint, image));
}

// Adds or removes whole turns until the value lies within half a turn of the reference, so a plain
// subtraction then gives the shorter way round. For example 6.0 near 0.1 becomes 6.0 - 6.283 =
// -0.283. The loops take one pass per turn, so a value that may have grown large should be reduced
// with fmod first, as the wheel's Draw does.
float WrapNear(float value, float reference)
{
  while (value - reference > kPi)
    value -= kTwoPi;
  while (reference - value > kPi)
    value += kTwoPi;
  return value;
}
} // namespace

int32_t LampStyleIndex(int32_t style) { return style >= 0 && style < kLampStyleCount ? style : 0; }

// Every effect the lamps compose from a prefix and a style's name, written
// out so the effect tool's checks see each one the game can ask for.
const char* const kLampFxNames[] = {
    "_general/lamp_set_blue",                     "_general/lamp_set_yellow",
    "_general/lamp_set_red",                      "_general/lamp_set_blue_small",
    "_general/lamp_set_yellow_small",             "_general/lamp_set_red_small",
    "_general/lamp_unset_blue",                   "_general/lamp_unset_yellow",
    "_general/lamp_unset_red",                    "_general/lamp_unset_blue_small",
    "_general/lamp_unset_yellow_small",           "_general/lamp_unset_red_small",
    "_general/lamp_complete_blue",                "_general/lamp_complete_yellow",
    "_general/lamp_complete_red",                 "_general/lamp_complete_blue_small",
    "_general/lamp_complete_yellow_small",        "_general/lamp_complete_red_small",
    "_general/ember_receiver_complete_blue",      "_general/ember_receiver_complete_yellow",
    "_general/ember_receiver_complete_red",       "_general/ember_receiver_complete_blue_small",
    "_general/ember_receiver_complete_yellow_small", "_general/ember_receiver_complete_red_small",
};

// Joins prefix and style name and loads the effect only if the result stands in kLampFxNames;
// style 4 with "_general/lamp_set_" gives "_general/lamp_set_yellow_small". A name outside the
// table yields null, which SpawnLampFx takes as no effect, so a new prefix or style stays without
// effects until its rows are added.
std::shared_ptr<CFxSystem> LoadLampFx(const char* prefix, int32_t style)
{
  const std::string name = std::string(prefix) + kLampStyleNames[LampStyleIndex(style)];
  for (const char* known : kLampFxNames)
  {
    if (name == known)
      return GetFxSystemResource(known);
  }
  return nullptr;
}

// Large and small styles of a colour share one pair of pictures; the size comes from the drawn
// width. Style 4 (small yellow) gives 2 x (4 mod 3) = 2, or 8 in a cycling group, and the caller
// adds 1 for the dark picture.
int32_t LampImageSlot(int32_t style, bool cycling) { return 2 * (LampStyleIndex(style) % 3) + (cycling ? kLampImageCycleSlots : 0); }

CImageD3D* GetLampImage(int32_t slot)
{
  // The search for slot 0 runs once, on the first call. The other slots are counted on from that
  // row, so the twelve lamp images must stay next to each other and in slot order in
  // kRenderImageRows.
  static const int first = [] {
    for (int i = 0; i < kRenderImageCount; ++i)
      if (std::strcmp(kRenderImageRows[i].m_pName, "objects/lamps/rollover_2_on") == 0)
        return i;
    return -1;
  }();
  if (first < 0 || slot < 0 || slot >= 2 * kLampImageCycleSlots || first + slot >= kRenderImageCount)
    return nullptr;
  // An entry without a width is treated like an absent one, and DrawLampImage then draws nothing.
  CImageD3D* image = GetRenderResources().m_aspImages[first + slot].get();
  return image && image->m_iWidth > 0 ? image : nullptr;
}

// Splits the turn into 16 sectors of 22.5 degrees. The second modulo brings negative angles into
// 0-15, which the contact flags need: -0.5 rad gives -1.27, cut to -1, then sector 15. An angle of
// pi gives sector 8.
int32_t LampSectorOfAngle(float angle)
{
  const int32_t sector = static_cast<int32_t>(angle * 16.0f / kTwoPi);
  return ((sector % 16) + 16) % 16;
}

// Packs three fields so that keys compare by layer first, then parallax, then sub-order. Parallax
// 0.5 gives 63.75 + 128, cut to 191, in layer 29. A slight negative parallax down to -0.06 stays
// in the object's own draw order and moves only the middle byte, so -0.05 gives 121 there.
int32_t ParallaxLayerKey(float parallax, int32_t drawOrder, int32_t sub)
{
  // Spreads parallax -1 to 1 over the byte 0-255 with zero at 128. The test below is written as a
  // negated "less than" so that NaN, which fails every comparison, is also replaced by 0.
  float scaled = parallax * 127.5f;
  // A parallax typed in the editor may be any float: the cast must not overflow.
  if (!(std::fabs(scaled) < 1e9f))
    scaled = 0.0f;
  const int32_t p = static_cast<int32_t>(scaled + (scaled <= -127.5f ? 127.0f : 128.0f)) & 0xFF;
  const int32_t s = sub & 0xFF;
  if (parallax < -0.06f)
    return (1 << 16) | (p << 8) | s;
  if (parallax > 0.0f)
    return (29 << 16) | (p << 8) | s;
  return (drawOrder << 16) | (p << 8) | s;
}

bool PushParallaxDepth(float parallax)
{
  if (parallax == 0.0f)
    return false;
  // The clamp keeps parallax + 1 above zero; at -1 the division below would have no finite result.
  if (parallax < kParallaxLowest)
  {
    ReportAssert("source/Kestrune_GfxItem", 603);
    parallax = kParallaxLowest;
  }
  // Positive parallax gives a negative depth and negative parallax a positive one: 1 gives 895 -
  // 1790 = -895, and -0.5 gives 3580 - 1790 = 1790.
  const float depth = kParallaxDepth / (parallax + 1.0f) - kParallaxDepth;
  // The depth is tested before Push is tried, so a false result means that nothing was left on the
  // stack and the caller must not pop.
  if (depth == 0.0f || !g_Renderer.m_WorldStack.Push())
    return false;
  TranslateTransform(g_Renderer.m_WorldStack, 0.0f, 0.0f, depth);
  return true;
}

// ---------------------------------------------------------------------------
// Single lamp

void CObject_Lamp::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  m_Group.Serialize(s);
  PropInvertedBool(s, "on", &m_iInitialDisabled, true);
  // Read before "draworder", because the test on that row needs the loaded parallax.
  if (CPropertyEntry* row = PropFloat(s, "parallax", &m_fParallax, 0.0f))
  {
    row->m_fRangeMin = -0.99f;
    row->m_fRangeMax = 1.0f;
  }
  if (CPropertyEntry* row = PropEnum(s, "draworder", &m_iDrawOrder, GetDef().m_iDrawLayer, kDrawLayerNames))
  {
    // With a parallax set, ParallaxLayerKey takes the layer from it for values above 0 or below
    // -0.06, and the draw order then has no effect.
    if (m_fParallax != 0.0f)
      row->m_iFlags &= ~1;
  }
  PropGfxItem(s, "gfx", &m_Gfx, nullptr);
  PropEnum(s, "lamp_style", &m_iLampStyle, 0, kLampStyleNames);
  static const char* const s_aRollover[] = {"none", "on", "on_off", nullptr};
  PropEnum(s, "rollover", &m_iRollover, Rollover_None, s_aRollover);
}

void CObject_Lamp::Create()
{
  // A lamp without roll-over gets no body here, so it receives no contacts from one and changes
  // through inputs, embers and the lane change.
  if (m_iRollover != Rollover_None && m_pLevel && m_pLevel->m_pWorld)
  {
    CBox2DParams params;
    params.m_iBodyType = 0;
    params.m_fFriction = DefaultFixtureFriction();
    params.m_fRestitution = DefaultFixtureRestitution();
    params.m_fDensity = 1.0f;
    // Box2D calls PreSolve for solid fixtures but not for sensors, and the roll-over test depends
    // on PreSolve. The fixture is therefore solid, and PreSolve switches its contacts off so the
    // ball passes over.
    params.m_bSensor = false;
    m_pBody = CreateCircleBody(m_pLevel->m_pWorld.get(), PositionOf(*this), kLampRollOverRadius, params);
    if (m_pBody)
    {
      SetBodyFilter(m_pBody, kLampCategoryBits, kLampMaskBits);
      SetBodyObject(m_pBody, this);
    }
  }
  // Keeps effects that are already loaded when Create runs again; a lamp whose set effect was not
  // found tries again.
  if (!m_spSetFx)
  {
    m_spSetFx = LoadLampFx("_general/lamp_set_", m_iLampStyle);
    m_spUnsetFx = LoadLampFx("_general/lamp_unset_", m_iLampStyle);
  }
  // The choice between plain and cycling pictures is made here and stored, so a later change of
  // the group or its "cycle" shows only after another Create.
  const CObject_Group_Lamp* group = FindLampGroup();
  m_iImageSlot = LampImageSlot(m_iLampStyle, group && group->m_bCycle);
}

// The cast turns a group of another kind into null. Such a lamp has no lane change, no cooldown
// and the plain pictures, though GroupMembers still finds its fellow members.
CObject_Group_Lamp* CObject_Lamp::FindLampGroup() const
{
  if (!m_pLevel)
    return nullptr;
  return dynamic_cast<CObject_Group_Lamp*>(CGroupable::FindGroup(m_Group, *m_pLevel));
}

// Fills the struct from one of three sources: the lamp alone, the member list a CObject_Group
// already keeps, or a list gathered for other group objects. Up to 64 members the begin and end
// pointers aim into the struct itself, so fill it in place and do not copy it.
void CObject_Lamp::GroupMembers(CMembers& out) const
{
  auto copy = [&out](CObject* const* first, size_t n) {
    if (n <= std::size(out.m_aFixed))
    {
      std::copy_n(first, n, out.m_aFixed);
      out.m_pBegin = out.m_aFixed;
    }
    else
    {
      out.m_lMore.assign(first, first + n);
      out.m_pBegin = out.m_lMore.data();
    }
    out.m_pEnd = out.m_pBegin + n;
  };
  const CObject* group = m_pLevel ? CGroupable::FindGroup(m_Group, *m_pLevel) : nullptr;
  if (!group)
  {
    CObject* self = const_cast<CObject_Lamp*>(this);
    copy(&self, 1);
  }
  else if (const auto* kind = dynamic_cast<const CObject_Group*>(group))
    copy(kind->m_lMembers.data(), kind->m_lMembers.size());
  else
  {
    const std::vector<CObject*> list = GetGroupMembers(*m_pLevel, *group);
    copy(list.data(), list.size());
  }
}

// The flag changes before the sound and the outputs, so an output that sends "set" back to this
// lamp ends at the first test. "onset" fires before the group is examined; if that output darkens
// a member, the check below sees it and "ongroup_set" stays out. A lamp without a group is its own
// whole group and fires both outputs.
void CObject_Lamp::Set()
{
  if (IsLit())
    return;
  m_iDisabled = 0;
  if (IsCurrentLevel(*this))
    PostLampSound(*this, kLampSoundSet);
  FireOutput("onset", 0, 0, nullptr);
  SpawnLampFx(*this, m_spSetFx.get(), PositionOf(*this), KindLayerKey(*this), 0, LampFxScale(m_iLampStyle));
  // A copy: the outputs may change the level's objects while they run.
  CMembers members;
  GroupMembers(members);
  for (const CObject* member : members)
  {
    // One dark member ends the call here, before an output of the group has fired.
    if (member->m_iDisabled != 0)
      return;
  }
  for (CObject* member : members)
    member->FireOutput("ongroup_set", 0, 0, nullptr);
}

void CObject_Lamp::OnLevelStart()
{
  ReserveObjectFx(*this, kFxPoolPoint, m_spSetFx.get(), 1);
  ReserveObjectFx(*this, kFxPoolPoint, m_spUnsetFx.get(), 1);
  ReserveObjectFx(*this, kFxPoolMoveToTarget, g_GameServices.m_pEmberFx, 1);
}

// Does nothing on a dark lamp, so repeated "unset" inputs give no second sound or output.
// "onunset" comes last, when the flag, sound and effect are already done.
void CObject_Lamp::Unset()
{
  if (!IsLit())
    return;
  m_iDisabled = 1;
  PostLampSound(*this, kLampSoundUnset);
  SpawnLampFx(*this, m_spUnsetFx.get(), PositionOf(*this), KindLayerKey(*this), 0, LampFxScale(m_iLampStyle));
  FireOutput("onunset", 0, 0, nullptr);
}

void CObject_Lamp::GroupUnset()
{
  // Works on a copy because each Unset fires "onunset", whose receivers may change the group while
  // the loop runs. Members that are not lamps are passed over.
  CMembers members;
  GroupMembers(members);
  for (CObject* member : members)
  {
    if (CObject_Lamp* lamp = dynamic_cast<CObject_Lamp*>(member))
      lamp->Unset();
  }
}

// Records from which side the ball arrives, as one of 16 sectors, in the contact's own flags;
// TestRollOver compares later directions with it. Keeping it per contact lets several balls cross
// one lamp without disturbing each other.
void CObject_Lamp::BeginContact(CObject* other, b2Contact* contact)
{
  if (!contact || !m_pLevel)
    return;
  if (!other || other->m_iKind != ObjectKind_Ball || !other->m_pBody)
  {
    DisableContactForTouch(m_pLevel, contact);
    return;
  }
  const b2Vec2 ball = other->m_pBody->GetPosition();
  const float angle = AngleOfVector(static_cast<float>(m_iX) - ball.x * kPixelsPerMetre,
                                    static_cast<float>(m_iY) - ball.y * kPixelsPerMetre);
  CContactFlagTable& flags = m_pLevel->m_ContactFlags;
  // The old sector bits go first, so that a value left in the field cannot mix with the new one.
  flags.Clear(contact, kSectorBits);
  flags.Set(contact, static_cast<uint32_t>(LampSectorOfAngle(angle)) << kLampSectorShift);
}

void CObject_Lamp::PreSolve(CObject* other, b2Contact* contact, const b2Manifold*)
{
  if (!contact)
    return;
  // Box2D enables a contact again on each update, so this has to be repeated in every PreSolve.
  // Without it the ball would bounce off the lamp.
  contact->SetEnabled(false);
  TestRollOver(other, contact);
}

// A last test as the ball leaves, for a fast ball whose direction had not turned far enough at the
// last PreSolve.
void CObject_Lamp::EndContact(CObject* other, b2Contact* contact) { TestRollOver(other, contact); }

// Tells a ball that rolls across from one that merely grazes the lamp, by how far the direction
// from ball to lamp has swung. Rolling over the centre swings it by about half a turn, while a
// touch at the rim changes it little.
void CObject_Lamp::TestRollOver(CObject* other, b2Contact* contact)
{
  if (m_iRollover == Rollover_None || !other || other->m_iKind != ObjectKind_Ball || !other->m_pBody || !contact ||
      !m_pLevel)
    return;
  const uint32_t recorded = (m_pLevel->m_ContactFlags.Get(contact) & kSectorBits) >> kLampSectorShift;
  const b2Vec2 ball = other->m_pBody->GetPosition();
  const float now = AngleOfVector(static_cast<float>(m_iX) - ball.x * kPixelsPerMetre,
                                  static_cast<float>(m_iY) - ball.y * kPixelsPerMetre);
  // The sector is turned back into the angle of its lower edge, so the turn needed varies with the
  // start. A touch begun at 100 degrees is stored as sector 4, or 90 degrees: it counts from 135
  // degrees upward or from 45 downward. WrapNear stops the jump between 0 and a full turn from
  // looking like a large swing.
  const float start = WrapNear(static_cast<float>(recorded) * (kPi / 8.0f), now);
  if (std::fabs(now - start) < kPi / 4.0f)
    return;
  if (!IsLit())
  {
    // The cooldown belongs to the group, so lighting one member by roll-over also holds back the
    // others. With a cooldown of 60 and the last lighting at frame 1000, frame 1059 is refused and
    // 1060 accepted. Cycling groups have no such wait, and "set" inputs and embers go straight to
    // Set without it.
    if (CObject_Group_Lamp* group = FindLampGroup(); group && !group->m_bCycle)
    {
      const int32_t frame = GetGameState().GetGameClockFrames();
      // The sum is taken in 64 bits so that a large frame number plus the cooldown cannot
      // overflow.
      if (int64_t{frame} < int64_t{group->m_iLastRollOverSet} + group->m_iCooldown)
        return;
      group->m_iLastRollOverSet = frame;
    }
    Set();
  }
  else if (m_iRollover == Rollover_OnOff)
    Unset();
}

// The lane change: rotates the lit pattern of a cycling group by one place. A dark lamp returns at
// once, which loses nothing, since a wholly dark group has no pattern to move.
void CObject_Lamp::OnFlipPress(int32_t left)
{
  if (!IsLit())
    return;
  CObject_Group_Lamp* group = FindLampGroup();
  if (!group || !group->m_bCycle)
    return;
  const int32_t presses = GetGameState().m_Flippers.m_iPressCount;
  // Several lit members may get the same press. The first one shifts the whole group and notes the
  // press count, and the others stop here; otherwise the pattern would move once per lit lamp.
  if (group->m_iLastShift == presses)
    return;
  group->m_iLastShift = presses;
  CObject* members[kMaxShiftMembers];
  const std::vector<CObject*>& list = group->m_lMembers;
  const int n = static_cast<int>(std::min<size_t>(list.size(), kMaxShiftMembers));
  if (n < 2)
    return;
  std::copy_n(list.begin(), n, members);
  // Neighbours are meant by position on the table, not by their order in the group's list, so the
  // copy is sorted by x.
  std::sort(members, members + n, [](const CObject* a, const CObject* b) { return a->m_iX < b->m_iX; });
  // The states are saved before the first write, since each lamp would otherwise read a neighbour
  // that had already changed. Lit, dark, dark becomes dark, dark, lit on a left press and dark,
  // lit, dark on a right press.
  int32_t states[kMaxShiftMembers];
  for (int i = 0; i < n; ++i)
    states[i] = members[i]->m_iDisabled;
  bool changed = false;
  for (int i = 0; i < n; ++i)
  {
    // Left: each takes its right-hand neighbour's state, the last wraps to the first.
    const int from = left ? (i + 1) % n : (i + n - 1) % n;
    if (members[i]->m_iDisabled != states[from])
    {
      // Written straight to the flag, without Set or Unset: a shift moves light that was already
      // earned, so it fires no "onset", "onunset" or "ongroup_set" and spawns no effects.
      members[i]->m_iDisabled = states[from];
      changed = true;
    }
  }
  // A fully lit group looks the same after the shift and stays silent.
  if (changed)
    PostLampSound(*this, kLampSoundShift);
}

bool CObject_Lamp::HasArt() const { return HasImage(m_Gfx); }

int32_t CObject_Lamp::GetLayerKey() const
{
  // The art's sub-order is offset by 128 so that values from -128 to 127 fit the low byte. An
  // image name alone is enough to count as art here, even if the image has not loaded.
  return ParallaxLayerKey(m_fParallax, m_iDrawOrder, m_Gfx.m_spImage || !m_Gfx.m_sImage.empty() ? m_Gfx.m_iSubDrawOrder + 128 : 255);
}

void CObject_Lamp::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const Color32 tint = GetEditDrawColor(context, 0);
  const bool pushed = PushParallaxDepth(m_fParallax);
  if (HasArt())
  {
    // Own art has no dark picture: it is added over the table while lit and simply left out while
    // dark. The built-in images below have one picture for each state.
    if (IsLit())
      m_Gfx.Draw(scratch, DrawMode_Add, tint);
  }
  else
  {
    const float width = IsLargeLampStyle(LampStyleIndex(m_iLampStyle)) ? kLampLargeWidth : kLampSmallWidth;
    DrawLampImage(scratch, GetLampImage(m_iImageSlot + (IsLit() ? 0 : 1)), PositionOf(*this), width, tint);
  }
  if (pushed)
    g_Renderer.m_WorldStack.Pop();
}

// ---------------------------------------------------------------------------
// Lamp group

void CObject_Group_Lamp::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropBool(s, "cycle", &m_bCycle, true);
  if (CPropertyEntry* row = PropDurationMs(s, "cooldown", &m_iCooldown, 60))
  {
    row->m_fRangeMin = 0.0f;
    row->m_fRangeMax = 2000.0f;
    // Roll-overs consult the cooldown only in groups that do not cycle. "cycle" is read first so
    // that this test sees the loaded value.
    if (m_bCycle)
      row->m_iFlags &= ~1;
  }
}

void CObject_Group_Lamp::Create()
{
  CObject_Group::Create();
  m_iLastShift = 0;
  m_iLastRollOverSet = 0;
}

// ---------------------------------------------------------------------------
// Lamp combo

void CObject_Lamp_Combo::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  PropIntBool(s, "disabled", &m_iInitialDisabled);
  PropBool(s, "dual_sided", &m_bDualSided, false);
  if (CPropertyEntry* row = PropInt(s, "max", &m_iMax, 3))
  {
    row->m_fRangeMin = 2.0f;
    row->m_fRangeMax = static_cast<float>(kComboMaxLamps);
  }
  if (CPropertyEntry* row = PropDurationMs(s, "duration", &m_iDuration, 120))
  {
    row->m_fRangeMin = 2000.0f;
    row->m_fRangeMax = 12000.0f;
  }
  // Must come before the row below, which reads the new key, so that files with the old spelling
  // keep their value.
  CopyOldKey(s, "resetaftercompleteduration", "reset_after_complete_duration");
  if (CPropertyEntry* row = PropDurationMs(s, "reset_after_complete_duration", &m_iResetAfterComplete, 0))
  {
    row->m_fRangeMin = 0.0f;
    row->m_fRangeMax = 5000.0f;
  }
  PropEnum(s, "lamp_style", &m_iLampStyle, 0, kLampStyleNames);
  for (int i = 0; i < kComboMaxLamps; ++i)
  {
    char key[8];
    std::snprintf(key, sizeof(key), "gfx_%d", i);
    CPropertyEntry* row = PropGfxItem(s, key, &m_aGfx[i], nullptr);
    // The first two slots are left alone because "max" has a lower bound of 2. The test needs
    // "max" to have been read already.
    if (row && i >= 2 && m_iMax <= i)
      row->m_iFlags &= ~1;
  }
}

void CObject_Lamp_Combo::Create()
{
  CreateLineBody();
  m_iDisabled = m_iInitialDisabled;
  m_iCount = 0;
  m_iTimeoutLength = 0;
  if (!m_spSetFx)
  {
    m_spSetFx = LoadLampFx("_general/lamp_set_", m_iLampStyle);
    m_spUnsetFx = LoadLampFx("_general/lamp_unset_", m_iLampStyle);
    m_spCompleteFx = LoadLampFx("_general/lamp_complete_", m_iLampStyle);
    m_spRowCompleteFx = LoadLampFx("_general/ember_receiver_complete_", m_iLampStyle);
  }
}

int32_t CObject_Lamp_Combo::LampCount() const { return std::clamp(m_iMax, 1, kComboMaxLamps); }

// A lamp with its own picture area sits at that area's centre; the rest are spaced evenly along
// the line around the object. Three lamps lie at -48, 0 and 48 along it, and at angle 0 the first
// is at y + 48 and the last at y - 48.
CVector2 CObject_Lamp_Combo::GetLampPosition(int32_t index) const
{
  if (index >= 0 && index < kComboMaxLamps && HasArea(m_aGfx[index].m_Area))
    return AreaCentre(m_aGfx[index].m_Area);
  const float a = GetAngleRadians();
  const float along = kComboLampSpacing * (static_cast<float>(index) - static_cast<float>(LampCount() - 1) * 0.5f);
  return CVector2{static_cast<float>(m_iX) + along * std::sin(a), static_cast<float>(m_iY) - along * std::cos(a)};
}

void CObject_Lamp_Combo::OnLevelStart()
{
  // The row's set effects may still play when a reset unsets them all.
  const int32_t lamps = LampCount();
  ReserveObjectFx(*this, kFxPoolPoint, m_spSetFx.get(), lamps);
  ReserveObjectFx(*this, kFxPoolPoint, m_spUnsetFx.get(), lamps);
  ReserveObjectFx(*this, kFxPoolPoint, m_spCompleteFx.get(), lamps);
  ReserveObjectFx(*this, kFxPoolPoint, m_spRowCompleteFx.get(), 1);
}

// Each accepted crossing lights the next lamp and starts the timeout afresh, so the limit applies
// between crossings and not to the whole row. The last lamp fires "oncomplete" instead of its
// numbered output.
void CObject_Lamp_Combo::OnLineCrossed(CObject* other, int32_t side)
{
  if (m_iDisabled || !other || other->m_iKind != ObjectKind_Ball)
    return;
  if (side != 1 && !m_bDualSided)
    return;
  const int32_t max = LampCount();
  // A full row is still counting only while it waits for its delayed reset; a crossing in that
  // time begins a new round at 1. With three lamps the count runs 1, 2, 3, 1.
  m_iCount = m_iCount == max ? 1 : m_iCount + 1;
  int32_t duration = m_iDuration;
  if (m_iCount >= max)
  {
    m_iCount = max;
    for (int32_t i = 0; i < m_iCount; ++i)
      SpawnLampFx(*this, m_spCompleteFx.get(), GetLampPosition(i), KindLayerKey(*this), 0, LampFxScale(m_iLampStyle));
    SpawnLampFx(*this, m_spRowCompleteFx.get(), PositionOf(*this), KindLayerKey(*this), 0, LampRowFxScale(m_iLampStyle));
    PostLampSound(*this, kLampSoundComplete);
    FireOutput("oncomplete", 0, 0, other);
    // Without a reset delay the full row stays lit and the combo goes deaf to crossings until
    // ComboReset restores its initial state. The timers are cancelled so that the timeout from the
    // previous crossing cannot clear the finished row.
    if (m_iResetAfterComplete == 0)
    {
      m_iDisabled = 1;
      if (m_pLevel)
      {
        m_pLevel->m_TickTimers.CancelAll(*this);
        m_pLevel->m_GameTimers.CancelAll(*this);
      }
      m_iTimeoutLength = 0;
      m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
      return;
    }
    // The full row is held for the reset delay in place of the normal time limit.
    duration = m_iResetAfterComplete;
  }
  else
  {
    PostLampSound(*this, kLampSoundSet);
    SpawnLampFx(*this, m_spSetFx.get(), GetLampPosition(m_iCount - 1), KindLayerKey(*this), m_iCount,
                LampFxScale(m_iLampStyle));
    char output[16];
    std::snprintf(output, sizeof(output), "on%d", m_iCount);
    FireOutput(output, 0, 0, other);
  }
  // Kept beside the timer because ShownCount needs the full length to work out how long the timer
  // has been running.
  m_iTimeoutLength = duration;
  RestartTimer(duration, false, static_cast<ObjectTimerCallback>(&CObject_Lamp_Combo::Timeout), 0);
  m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
}

void CObject_Lamp_Combo::Timeout(uint64_t)
{
  // The sound is posted here and not in ComboReset, so a reset by input or by a drained ball is
  // silent.
  PostLampSound(*this, kLampSoundReset);
  ComboReset();
}

// The count must stay until the unset effects have gone out, as it says which lamps were lit.
// "onreset" fires last, when the combo is already cleared and ready for new crossings, and it
// fires even if no lamp was lit.
void CObject_Lamp_Combo::ComboReset()
{
  for (int32_t i = 0; i < m_iCount; ++i)
    SpawnLampFx(*this, m_spUnsetFx.get(), GetLampPosition(i), KindLayerKey(*this), i, LampFxScale(m_iLampStyle));
  if (m_pLevel)
  {
    m_pLevel->m_TickTimers.CancelAll(*this);
    m_pLevel->m_GameTimers.CancelAll(*this);
  }
  m_iDisabled = m_iInitialDisabled;
  m_iCount = 0;
  m_iTimeoutLength = 0;
  FireOutput("onreset", 0, 0, nullptr);
}

void CObject_Lamp_Combo::OnBallDrained()
{
  // An untouched combo is left alone, so a lost ball does not fire "onreset" for nothing. A
  // completed row still has its full count, so the drain also makes it playable again.
  if (m_iCount != 0)
    ComboReset();
}

// The numbered outputs depend on each combo's own "max", so they are added per object and not in
// DescribeLampCombo. The loop stops before "max" because the last lamp reports through
// "oncomplete"; a "max" of 3 lists "on1" and "on2".
void CObject_Lamp_Combo::ListOutputs(std::vector<std::string>& names) const
{
  CObject::ListOutputs(names);
  const int32_t n = std::min(m_iMax, 10);
  for (int32_t i = 1; i < n; ++i)
    names.push_back("on" + std::to_string(i));
}

// A full row shows steadily; in a partial row the newest lamp blinks. If no timeout is running,
// the newest lamp is left out.
int32_t CObject_Lamp_Combo::ShownCount() const
{
  if (m_iCount <= 0)
    return 0;
  if (m_iCount >= LampCount())
    return m_iCount;
  const auto timeout = static_cast<ObjectTimerCallback>(&CObject_Lamp_Combo::Timeout);
  if (!HasTimer(timeout))
    return m_iCount - 1;
  // Frames since the last crossing, folded into the blink period. With a length of 120, 100 frames
  // left give phase 20 and the lamp shows; 80 left give phase 40 and it is dark. The second modulo
  // keeps the phase from going negative if more frames are left than the recorded length.
  const int32_t phase = (((m_iTimeoutLength - GetTimerFramesLeft(timeout)) % kComboBlinkPeriod) + kComboBlinkPeriod) %
                        kComboBlinkPeriod;
  return phase < kComboBlinkLit ? m_iCount : m_iCount - 1;
}

bool CObject_Lamp_Combo::IsVisible(const CDrawContext& context)
{
  return PassesViewFilter(context) && SquareMeetsView(context, kComboVisibleMargin);
}

void CObject_Lamp_Combo::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const int32_t lamps = LampCount();
  const int32_t shown = ShownCount();
  // The row's own art is used only if every lamp has both an image and an area, the dark ones
  // included. With one missing, the game view draws nothing and the editor shows its handles.
  bool allArt = true;
  for (int32_t i = 0; i < lamps; ++i)
    allArt = allArt && HasImage(m_aGfx[i]) && HasArea(m_aGfx[i].m_Area);
  if (context.m_iViewMode == 0 && allArt)
  {
    for (int32_t i = 0; i < shown; ++i)
      m_aGfx[i].Draw(scratch, DrawMode_Add, kWhite);
    return;
  }
  // The editor's picture: the line, the icon and a handle per lamp.
  if (!g_GameServices.m_bEditorEnabled)
    return;
  CObject_LineBase::Draw(context);
  const Color32 colour = GetEditColor(context);
  for (int32_t i = 0; i < lamps; ++i)
    DrawEditHandle(context, GetLampPosition(i), i < shown, colour, IsLargeLampStyle(LampStyleIndex(m_iLampStyle)) ? 0 : 3);
}

// ---------------------------------------------------------------------------
// Lamp wheel

void CObject_Lamp_Wheel::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropAngle(s, "angle", &m_iAngle, 0);
  PropEnum(s, "lamp_style", &m_iLampStyle, 0, kLampStyleNames);
  PropBool(s, "auto_reset", &m_bAutoReset, false);
}

void CObject_Lamp_Wheel::Create()
{
  if (!m_spSetFx)
  {
    m_spSetFx = LoadLampFx("_general/lamp_set_", m_iLampStyle);
    m_spUnsetFx = LoadLampFx("_general/lamp_unset_", m_iLampStyle);
    m_spRowCompleteFx = LoadLampFx("_general/ember_receiver_complete_", m_iLampStyle);
  }
  // A wheel whose image is still missing tries again at the next Create; until then Draw shows the
  // lamps without the plate.
  if (!m_spWheelImage)
  {
    if (CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler)
      m_spWheelImage = GetImageResource(*handler, kWheelImageName, kWheelImageLoadFlags | kImageLoadQuiet);
  }
  const float a = AngleRadians();
  if (m_pLevel && m_pLevel->m_pWorld)
  {
    CBox2DParams params;
    params.m_iBodyType = 0;
    params.m_fFriction = DefaultFixtureFriction();
    params.m_fRestitution = DefaultFixtureRestitution();
    params.m_fDensity = 1.0f;
    params.m_bSensor = false;
    // The body is a small fixed point on the lamp circle in the direction of "angle", straight up
    // at angle 0. It does not turn with the plate: the flippers change which lamp lies under it.
    const CVector2 pointer{static_cast<float>(m_iX) + kWheelLampRadius * std::sin(a),
                           static_cast<float>(m_iY) - kWheelLampRadius * std::cos(a)};
    m_pBody = CreateCircleBody(m_pLevel->m_pWorld.get(), pointer, kWheelPointerRadius, params);
    if (m_pBody)
    {
      SetBodyFilter(m_pBody, kLampCategoryBits, kLampMaskBits);
      SetBodyObject(m_pBody, this);
    }
  }
  m_iIndex = 0;
  m_fSpinSpeed = 0.0f;
  for (bool& lit : m_abLit)
    lit = false;
  // Starts at the rest position for index 0, so the first Draw does not show the wheel swinging
  // into place.
  m_fRotation = a;
}

// Follows the drawn rotation, so effects appear where the lamp is seen at that moment, even
// halfway through a turn.
CVector2 CObject_Lamp_Wheel::GetLampPosition(int32_t lamp) const
{
  const float theta = m_fRotation + static_cast<float>(lamp) * (kPi * 0.5f);
  return CVector2{static_cast<float>(m_iX) + kWheelLampRadius * std::sin(theta),
                  static_cast<float>(m_iY) - kWheelLampRadius * std::cos(theta)};
}

// Lights the lamp that m_iIndex places at the pointer. The index changes at once on a flipper
// press while the picture is still easing, so the index decides which lamp is hit. A lamp already
// lit ends the call without sound or output.
void CObject_Lamp_Wheel::BeginContact(CObject* other, b2Contact* contact)
{
  if (contact)
    DisableContactForTouch(m_pLevel, contact);
  if (m_iIndex < 0 || m_iIndex >= kWheelLamps || m_abLit[m_iIndex])
    return;
  m_abLit[m_iIndex] = true;
  PostLampSound(*this, kLampSoundSet);
  FireOutput("onset", 0, 0, other);
  SpawnLampFx(*this, m_spSetFx.get(), GetLampPosition(m_iIndex), KindLayerKey(*this), 0, LampFxScale(m_iLampStyle));
  for (bool lit : m_abLit)
  {
    if (!lit)
      return;
  }
  SpawnLampFx(*this, m_spRowCompleteFx.get(), PositionOf(*this), KindLayerKey(*this), 0, LampRowFxScale(m_iLampStyle));
  // Scheduled before "oncomplete" fires. Without "auto_reset" the four lamps stay lit until a
  // "reset" input.
  if (m_bAutoReset && m_pLevel)
    m_pLevel->m_GameTimers.Schedule(*this, GetGameState().GetGameClockFrames() + kWheelAutoResetFrames,
                                    static_cast<ObjectTimerCallback>(&CObject_Lamp_Wheel::WheelResetTimer), 0);
  FireOutput("oncomplete", 0, 0, other);
  PostLampSound(*this, kLampSoundComplete);
}

void CObject_Lamp_Wheel::OnLevelStart()
{
  ReserveObjectFx(*this, kFxPoolPoint, m_spSetFx.get(), 1);
  ReserveObjectFx(*this, kFxPoolPoint, m_spUnsetFx.get(), kWheelLamps);
  ReserveObjectFx(*this, kFxPoolPoint, m_spRowCompleteFx.get(), 1);
}

// Right adds 3, which is one step back modulo 4, and keeps the index from going negative: from 0,
// left gives 1 and right gives 3.
void CObject_Lamp_Wheel::OnFlipPress(int32_t left) { m_iIndex = (m_iIndex + (left ? 1 : 3)) % kWheelLamps; }

// Clears the lamps but leaves the index, so the wheel keeps its position. The sound goes out once
// per call, even if no lamp was lit.
void CObject_Lamp_Wheel::WheelReset()
{
  for (int32_t i = 0; i < kWheelLamps; ++i)
  {
    if (m_abLit[i])
      SpawnLampFx(*this, m_spUnsetFx.get(), GetLampPosition(i), KindLayerKey(*this), i, LampFxScale(m_iLampStyle));
    m_abLit[i] = false;
  }
  PostLampSound(*this, kLampSoundReset);
}

bool CObject_Lamp_Wheel::IsVisible(const CDrawContext& context)
{
  return PassesViewFilter(context) && SquareMeetsView(context, kWheelVisibleMargin);
}

void CObject_Lamp_Wheel::Draw(const CDrawContext& context)
{
  // Turns the plate so that the lamp at m_iIndex comes to rest at the pointer: lamp i sits i
  // quarter turns ahead of the rotation, so the target goes back by the same amount.
  const float target = WrapNear(AngleRadians() - static_cast<float>(m_iIndex) * (kPi * 0.5f), 0.0f);
  // Brings the rotation within half a turn of the target, so a step from index 0 to 3 is drawn as
  // one quarter turn and not three.
  m_fRotation = WrapNear(std::fmod(m_fRotation, kTwoPi), target);
  // A damped spring, advanced once per Draw call. For a quarter turn from rest the first step is
  // 1.571 x 0.25 x 0.7 = 0.275 rad and the second about 0.419; the factor 0.7 then drains the
  // speed so the wheel settles. It runs before the scratch test, so the motion goes on even if
  // there is no list to draw into.
  m_fSpinSpeed = ((target - m_fRotation) * 0.25f + m_fSpinSpeed) * 0.7f;
  m_fRotation += m_fSpinSpeed;
  if (!context.m_plScratchImages)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const Color32 tint = GetEditDrawColor(context, 0);
  if (m_spWheelImage && m_spWheelImage->m_iWidth > 0)
    DrawImageScaled(scratch, PositionOf(*this), kWheelImageWidth, m_fRotation + kPi * 0.25f,
                    CDrawParams(DrawMode_Alpha, tint, m_spWheelImage.get()));
  const int32_t slot = LampImageSlot(m_iLampStyle, false);
  for (int32_t i = 0; i < kWheelLamps; ++i)
    DrawLampImage(scratch, GetLampImage(slot + (m_abLit[i] ? 0 : 1)), GetLampPosition(i), kWheelLampWidth, tint);
}

// ---------------------------------------------------------------------------
// Descriptors

void DescribeLamp(CObjectDef& def)
{
  // The casts store member functions under CObject's handler types. The handlers expect a
  // CObject_Lamp behind the pointer, so this descriptor must be used only for a kind whose objects
  // are of that class.
  def.AddInputWithArgs("send_ember", static_cast<ObjectArgHandler>(&CObject::SendEmber), 0);
  def.AddInput("set", static_cast<ObjectPlainHandler>(&CObject_Lamp::Set), 0);
  def.AddInput("unset", static_cast<ObjectPlainHandler>(&CObject_Lamp::Unset), 0);
  def.AddInput("group_unset", static_cast<ObjectPlainHandler>(&CObject_Lamp::GroupUnset), 0);
  // The two aliases form a chain: "addmana" leads to "add_mana", which leads to "send_ember".
  def.m_lInputNames.push_back(MakeNameAlias("addmana", "add_mana"));
  def.m_lInputNames.push_back(MakeNameAlias("add_mana", "send_ember"));
  def.m_lOutputs.push_back(MakeNameEntry("onset"));
  def.m_lOutputs.push_back(MakeNameEntry("onunset"));
  def.m_lOutputs.push_back(MakeNameEntry("ongroup_set"));
}

void DescribeLampCombo(CObjectDef& def)
{
  def.AddInput("reset", static_cast<ObjectPlainHandler>(&CObject_Lamp_Combo::InputReset), 0);
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject::Enable), 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject::Disable), 0);
  // Only the outputs common to all combos stand here; ListOutputs adds the numbered ones.
  def.m_lOutputs.push_back(MakeNameEntry("oncomplete"));
  def.m_lOutputs.push_back(MakeNameEntry("onreset"));
}

void DescribeLampWheel(CObjectDef& def)
{
  def.AddInput("reset", static_cast<ObjectPlainHandler>(&CObject_Lamp_Wheel::WheelReset), 0);
  def.m_lOutputs.push_back(MakeNameEntry("oncomplete"));
  def.m_lOutputs.push_back(MakeNameEntry("onset"));
}
