// Ember receivers and bonus objectives: counting embers, their lamps and
// effects, the full report, the objective's animation, save state, world-map
// record and group report.
#include "Objects/Kestrune_ObjectEmber.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "FxSystem.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_Randomizer.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SaveState.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectGroup.h"
#include "Objects/Kestrune_ObjectLamp.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

namespace
{
constexpr Color32 kWhite = 0xFFFFFFFFu;
constexpr float kTwoPi = 6.28318531f;
constexpr uint32_t kAnimLoadFlags = 0x10200;
// One animation frame in the game clock's units: 32 whole bits above 32 fraction bits. Draw uses
// it to turn a frame count into clock time.
constexpr int64_t kClockOne = int64_t{1} << 32;
// The editor's selection colour with its alpha halved.
constexpr Color32 kStrokeSelected = 0x80E98256u;

CVector2 PositionOf(const CObject& object) { return CVector2{static_cast<float>(object.m_iX), static_cast<float>(object.m_iY)}; }

// Silent unless the object's level is running, so resets and fills made outside play post nothing.
void PostEmberSound(CObject& object, uint32_t eventId)
{
  if (object.m_pLevel && object.m_pLevel->IsRunning())
    object.m_pLevel->m_SoundHandler.PostEvent(eventId, &object);
}

void SpawnEmberFx(CObject& object, CFxSystem* fx, const CVector2& at, int32_t seedOffset, float scale)
{
  // An effect that did not load (no emitters) shows nothing.
  if (!fx || fx->m_lEmitters.empty())
    return;
  // The draw layer of the kind sits above bit 16; layer 3 gives 0x380FF.
  const int32_t key = (object.GetDef().m_iDrawLayer << 16) | 0x80FF;
  // Spawning may yield no instance, and the scale can only be set on one that exists.
  if (auto instance = object.SpawnFx(fx, CVector3{at.x, at.y, 0.0f}, key, false, seedOffset, false, true))
    instance->m_fScale = scale;
}

// Empty and inverted rectangles both count as no area, which makes the lamp code fall back to the
// computed circle.
bool HasArea(const CFloatRect& area) { return area.right - area.left > 0.0f && area.bottom - area.top > 0.0f; }
bool HasImage(const CGfxItem& item) { return item.m_spImage && !item.m_spImage->m_Image.m_lTiles.empty(); }

// The world map's objectives over all its areas: those cleared and all of
// them, as the areas' map information lists them.
void CountObjectives(const CLevel& level, int32_t& done, int32_t& total)
{
  // Cleared before the early return, so a level without a map level reports 0 of 0.
  done = 0;
  total = 0;
  if (!level.m_spMapLevel)
    return;
  // Held over the whole walk, so both sums describe one state of the areas' sets.
  std::lock_guard<std::recursive_mutex> lock(GetProgressLock());
  for (const CObject* object : level.m_spMapLevel->m_lMapAreas)
  {
    if (const auto* area = dynamic_cast<const CObject_Map_Area*>(object))
    {
      done += static_cast<int32_t>(area->m_alDoneSets[MapDoneSet_Objectives].size());
      total += static_cast<int32_t>(area->m_alIdLists[MapDoneSet_Objectives].size());
    }
  }
}
} // namespace

// ---------------------------------------------------------------------------
// Ember receiver

namespace
{
// A file's count is held here: each ember is a lamp, an output and a sound.
constexpr int32_t kMaxEmbers = 999;
} // namespace

void CObject_EmberReceiver::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  // Old keys are copied to their new names before the new names are read; the same goes for
  // autoreset below.
  CopyOldKey(s, "max_mana", "max_ember");
  if (CPropertyEntry* row = PropIntIn(s, "max_ember", &m_iMaxEmber, 3, 0, kMaxEmbers))
  {
    // The row's own range of 2 to 10 is narrower than the 0 to 999 that a file may hold.
    row->m_fRangeMin = 2.0f;
    row->m_fRangeMax = 10.0f;
  }
  CopyOldKey(s, "autoreset", "auto_reset");
  PropBool(s, "auto_reset", &m_bAutoReset, false);
  if (CPropertyEntry* row = PropInt(s, "lamps", &m_iLamps, 0))
  {
    row->m_fRangeMin = 2.0f;
    row->m_fRangeMax = static_cast<float>(kReceiverMaxLamps);
    // Zero lamps is not an empty receiver: LampCount then uses one lamp per ember needed.
    row->m_pszNoneLabel = "Default";
  }
  PropBool(s, "no_sound", &m_bNoSound, false);
  PropIntBool(s, "hidden", &m_iInitialHidden);
  PropEnum(s, "lamp_style", &m_iLampStyle, 0, kLampStyleNames);
  PropEnum(s, "draworder", &m_iDrawOrder, GetDef().m_iDrawLayer, kDrawLayerNames);
  // Has to follow the reads of max_ember and lamps, because LampCount depends on both.
  const int32_t lamps = LampCount();
  for (int i = 0; i < kReceiverMaxLamps; ++i)
  {
    char key[8];
    std::snprintf(key, sizeof(key), "gfx_%d", i);
    CPropertyEntry* row = PropGfxItem(s, key, &m_aGfx[i], nullptr);
    // Pictures beyond the lamp count lose flag bit 0 on their row but are still serialized. With
    // three lamps, rows 0 to 2 keep the bit; the first two rows keep it at any count.
    if (row && i >= 2 && lamps <= i)
      row->m_iFlags &= ~1;
  }
}

// The count starts at zero on each call, while the effects are loaded once; m_spSetFx stands for
// all four in that test. OnLevelStart and ReceiveEmber use what is loaded here.
void CObject_EmberReceiver::Create()
{
  m_iCount = 0;
  if (!m_spSetFx)
  {
    m_spSetFx = LoadLampFx("_general/lamp_set_", m_iLampStyle);
    m_spUnsetFx = LoadLampFx("_general/lamp_unset_", m_iLampStyle);
    m_spCompleteFx = LoadLampFx("_general/lamp_complete_", m_iLampStyle);
    m_spRowCompleteFx = LoadLampFx("_general/ember_receiver_complete_", m_iLampStyle);
  }
}

void CObject_EmberReceiver::OnLevelStart()
{
  // Embers landing one after another light a lamp each while the ones
  // before still play; the last one completes every lamp at once.
  const int32_t embers = EmbersNeeded(), lamps = LampCount();
  ReserveObjectFx(*this, kFxPoolMoveToTarget, g_GameServices.m_pEmberFx, embers);
  // One fewer than the embers, as the last one plays the complete effects instead: three embers
  // need two, and a single ember still reserves one.
  ReserveObjectFx(*this, kFxPoolPoint, m_spSetFx.get(), std::max(embers - 1, 1));
  ReserveObjectFx(*this, kFxPoolPoint, m_spCompleteFx.get(), lamps);
  ReserveObjectFx(*this, kFxPoolPoint, m_spRowCompleteFx.get(), 1);
  ReserveObjectFx(*this, kFxPoolPoint, m_spUnsetFx.get(), lamps);
}

// The result stays between 1 and kReceiverMaxLamps, so it can be used as a divisor and as the
// bound for loops over m_aGfx.
int32_t CObject_EmberReceiver::LampCount() const
{
  const int32_t lamps = m_iLamps != 0 ? m_iLamps : EmbersNeeded();
  return std::clamp(lamps, 1, kReceiverMaxLamps);
}

// A lamp with its own area sits at that area's centre; the rest stand on a circle around the
// receiver. The index check is needed because GetEmberTargetPos on a full receiver passes the lamp
// count itself.
CVector2 CObject_EmberReceiver::GetLampPosition(int32_t index) const
{
  if (index >= 0 && index < kReceiverMaxLamps && HasArea(m_aGfx[index].m_Area))
  {
    const CFloatRect& area = m_aGfx[index].m_Area;
    return CVector2{(area.left + area.right) * 0.5f, (area.top + area.bottom) * 0.5f};
  }
  const int32_t lamps = LampCount();
  // Lamp 0 has the smallest y, and with four lamps, lamp 1 has the largest x. The radius grows by
  // 5 per lamp once that exceeds the minimum.
  const float theta = static_cast<float>(index) * kTwoPi / static_cast<float>(lamps);
  const float radius = std::max(5.0f * static_cast<float>(lamps), kReceiverMinRadius);
  return CVector2{static_cast<float>(m_iX) + radius * std::sin(theta), static_cast<float>(m_iY) - radius * std::cos(theta)};
}

// Aims at the lamp the next ember will light. With 8 lamps, 4 embers and a count of 1 this is lamp
// 2; ReceiveEmber raises the count to 2 and computes (2 - 1) * 8 / 4, the same lamp. Change both
// formulas together.
CVector2 CObject_EmberReceiver::GetEmberTargetPos() const
{
  return GetLampPosition(LampCount() * m_iCount / EmbersNeeded());
}

void CObject_EmberReceiver::ReceiveEmber()
{
  const int32_t max = EmbersNeeded();
  // Embers sent before the receiver filled still land: a full one ignores them.
  if (m_iCount >= max)
    return;
  ++m_iCount;
  const int32_t lamps = LampCount();
  if (m_iCount < max)
  {
    SpawnEmberFx(*this, m_spSetFx.get(), GetLampPosition((m_iCount - 1) * lamps / max), 0, LampFxScale(m_iLampStyle));
    return;
  }
  // The last ember plays the complete effect on every lamp rather than the set effect on one. The
  // lamp index serves as seed offset, giving each lamp a different one.
  for (int32_t i = 0; i < lamps; ++i)
    SpawnEmberFx(*this, m_spCompleteFx.get(), GetLampPosition(i), i, LampFxScale(m_iLampStyle));
  SpawnEmberFx(*this, m_spRowCompleteFx.get(), PositionOf(*this), 0, LampRowFxScale(m_iLampStyle));
  // The count is still at its maximum while this output fires; the automatic reset comes only
  // afterwards.
  FireOutput("onfull", 0, 0, nullptr);
  PostEmberSound(*this, kLampSoundComplete);
  if (m_bAutoReset)
  {
    PostEmberSound(*this, kLampSoundReset);
    m_iCount = 0;
  }
}

// Unlike the automatic reset, this plays the unset effects. The reset sound is posted even when no
// ember had arrived.
void CObject_EmberReceiver::InputReset()
{
  const int32_t lit = std::min(m_iCount, LampCount());
  for (int32_t i = 0; i < lit; ++i)
    SpawnEmberFx(*this, m_spUnsetFx.get(), GetLampPosition(i), i, LampFxScale(m_iLampStyle));
  m_iCount = 0;
  PostEmberSound(*this, kLampSoundReset);
}

void CObject_EmberReceiver::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const Color32 colour = GetEditColor(context);
  if (g_GameServices.m_bEditorEnabled && GetDef().m_EditIcon.m_iWidth > 0)
    DrawEditIcon(context, GetDef().m_EditIcon, colour, 0.0f);
  const int32_t lamps = LampCount();
  // Multiplied before dividing, so lamps and embers may differ in number: 5 lamps for 3 embers
  // light 1, 3 and then 5.
  const int32_t lit = lamps * m_iCount / EmbersNeeded();
  // Classes 0 and 3 pick the same overlay in DrawEditHandle but the large and small handle.
  const int32_t sizeClass = IsLargeLampStyle(LampStyleIndex(m_iLampStyle)) ? 0 : 3;
  for (int32_t i = 0; i < lamps; ++i)
  {
    // A lamp needs both a picture and an area to draw itself. Otherwise it gets an edit handle,
    // which draws nothing outside the editor.
    if (HasImage(m_aGfx[i]) && HasArea(m_aGfx[i].m_Area))
      m_aGfx[i].Draw(scratch, DrawMode_Add, kWhite);
    else
      DrawEditHandle(context, GetLampPosition(i), i < lit, colour, sizeClass);
  }
}

// ---------------------------------------------------------------------------
// Objective

void CObject_Scarab::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  m_Group.Serialize(s);
  if (CPropertyEntry* row = PropIntIn(s, "max_ember", &m_iMaxEmber, 3, 0, kMaxEmbers))
  {
    row->m_fRangeMin = 2.0f;
    row->m_fRangeMax = 10.0f;
  }
  PropBool(s, "auto_reset", &m_bAutoReset, false);
  PropNoSound(s, &m_iNoSound);
  PropIntBool(s, "hidden", &m_iInitialHidden);
  PropColor(s, "stroke_color", &m_uStrokeColor, 0);
  if (CPropertyEntry* row = PropFloat(s, "parallax", &m_fParallax, 0.0f))
  {
    row->m_fRangeMin = -0.99f;
    row->m_fRangeMax = 1.0f;
  }
  if (CPropertyEntry* row = PropEnum(s, "draworder", &m_iDrawOrder, GetDef().m_iDrawLayer, kDrawLayerNames))
  {
    // Parallax must be read before this row, since a non-zero parallax clears flag bit 0 on the
    // draw order.
    if (m_fParallax != 0.0f)
      row->m_iFlags &= ~1;
  }
}

// Only the count is saved. Create works out the rest from it, so the count has to be restored
// before Create runs.
void CObject_Scarab::SerializeSaveState(CSerializer& s) { PropInt(s, "ember", &m_iCount, 0); }

// Does nothing without a usable animation, so callers need not check whether it loaded.
void CObject_Scarab::HoldAnim(const char* name)
{
  if (m_Anim.IsUsable())
    m_Anim.SetHoldByName(name, GetGameState().m_iGameClock, this, false, kObjectiveFadeFrames);
}

void CObject_Scarab::Create()
{
  if (!m_Anim.m_spAnim)
  {
    if (CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler)
      m_Anim.m_spAnim = GetAnimObjectRef(*handler, kObjectiveAnimName, kAnimLoadFlags);
  }
  if (!m_spCompleteFx)
  {
    m_spCompleteFx = GetFxSystemResource("_general/objective_complete");
    m_spBreakFx = GetFxSystemResource("_general/objective_break");
  }
  m_Anim.m_Queue.Clear();
  // A count equal to the maximum marks a finished objective and is the one count that survives
  // setup.
  if (m_iCount != m_iMaxEmber)
  {
    // A partly filled objective starts empty each time its level is set up.
    m_iCount = 0;
    // A maximum of 0 can never be filled by embers, so it falls through and is treated as already
    // full.
    if (m_iMaxEmber != 0)
    {
      HoldAnim("progress");
      m_Progress.Set(0);
      return;
    }
  }
  // Restores the finished state without the effect, sound or outputs of OnFull, so they do not
  // repeat on each setup. The value 0x10000 is a progress of 1.0.
  HoldAnim("full");
  m_Progress.Set(0x10000);
  m_iDisabled = 1;
  if (m_pLevel && m_pLevel->m_pMapArea)
    AddToMapRebuildList(*m_pLevel, MapDoneSet_Objectives, m_iId);
}

float CObject_Scarab::GetProgress() const
{
  return static_cast<float>(m_Progress.GetValue(GetGameState().m_iTickCounter)) / 65536.0f;
}

void CObject_Scarab::ReceiveEmber()
{
  // Also turns away every ember when the maximum is 0, which protects the divisions below.
  if (m_iCount >= m_iMaxEmber)
    return;
  ++m_iCount;
  // Progress has 16 fraction bits: one ember of three gives 21845, about a third of 0x10000.
  const int32_t target = static_cast<int32_t>(static_cast<int64_t>(m_iCount) * 0x10000 / m_iMaxEmber);
  m_Progress.Restart(GetGameState().m_iTickCounter, target, kObjectiveFadeFrames);
  if (m_iCount == m_iMaxEmber)
  {
    OnFull();
    return;
  }
  // The count is below the maximum here, so the step runs from 0 to 4 and the five event ids must
  // be consecutive. With three embers the steps are 1 and 3.
  PostEmberSound(*this, kObjectiveSoundProgress + static_cast<uint32_t>(5 * m_iCount / m_iMaxEmber));
}

void CObject_Scarab::OnFull()
{
  HoldAnim("full");
  SpawnEmberFx(*this, m_spCompleteFx.get(), PositionOf(*this), 0, 1.0f);
  PostEmberSound(*this, kObjectiveSoundFull);
  // Emptied before the group is looked at: a group with such a member
  // never reports itself full.
  if (m_bAutoReset)
    m_iCount = 0;
  if (m_pLevel && m_pLevel->m_pMapArea)
  {
    // Recorded before the totals are taken, so that the achievement counts this objective too.
    AddToMapDoneSet(*m_pLevel, MapDoneSet_Objectives, m_iId);
    CSaveState& save = GetGameState().m_SaveState;
    save.CountMapProgress();
    int32_t done = 0;
    int32_t total = 0;
    CountObjectives(*m_pLevel, done, total);
    UpdateAchievement(kAchievementObjectives, done, total);
  }
  GetRandomizer().OnPickupCollected(*this, nullptr);
  FireOutput("onfull", 0, 0, nullptr);
  // Without a group the objective is its own group, so ongroup_full follows onfull straight away.
  std::vector<CObject*> members{this};
  if (m_pLevel)
  {
    if (const CObject* group = CGroupable::FindGroup(m_Group, *m_pLevel))
      members = GetGroupMembers(*m_pLevel, *group);
  }
  for (CObject* member : members)
  {
    // Members of other kinds fail the cast and do not hold the group back, yet they fire
    // ongroup_full with the rest.
    const auto* objective = dynamic_cast<const CObject_Scarab*>(member);
    if (objective && !objective->IsFull())
      return;
  }
  for (CObject* member : members)
    member->FireOutput("ongroup_full", 0, 0, nullptr);
}

void CObject_Scarab::InputReset()
{
  m_iCount = 0;
  // Set takes no fade time, unlike the Restart in ReceiveEmber.
  m_Progress.Set(0);
}

void CObject_Scarab::InputBreak()
{
  // A second break does nothing, and neither does breaking an objective that Create restored as
  // full, because that one is already disabled.
  if (m_iDisabled)
    return;
  m_iDisabled = 1;
  SpawnEmberFx(*this, m_spBreakFx.get(), PositionOf(*this), 0, 1.0f);
}

int32_t CObject_Scarab::GetLayerKey() const { return ParallaxLayerKey(m_fParallax, m_iDrawOrder, 255); }

// Draw scales the animation by width alone, so the box keeps the shape of the rest bounds; another
// aspect would not match the picture. Without usable bounds the plain box snapping applies.
CIntPair CObject_Scarab::SnapEditSize(const CIntPair& size, int32_t grid) const
{
  if (m_Anim.IsUsable())
  {
    const CAnimBounds& bounds = m_Anim.m_spAnim->m_RestBounds;
    const float w = bounds.m_fMaxX - bounds.m_fMinX;
    const float h = bounds.m_fMaxY - bounds.m_fMinY;
    if (w > 0.0f && h > 0.0f)
      return SnapSizeToGridAspect(size, w / h, grid);
  }
  return CObject_Box::SnapEditSize(size, grid);
}

bool CObject_Scarab::IsVisible(const CDrawContext& context)
{
  // A disabled objective disappears only in view mode 0; the other modes leave the decision to the
  // box.
  if (context.m_iViewMode == 0 && m_iDisabled)
    return false;
  return CObject_Box::IsVisible(context);
}

void CObject_Scarab::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages || context.m_iViewMode == 4)
    return;
  // The box goes down first, so the animation lies on top of it.
  if (context.m_iViewMode != 0)
    CObject_Box::Draw(context);
  if (!m_Anim.IsUsable() || m_Anim.m_Queue.m_iHold < 0)
    return;
  const int64_t now = GetGameState().m_iGameClock;
  int64_t time = now;
  if (m_iCount != m_iMaxEmber)
  {
    // The "progress" animation stands at the fill's frame.
    const double frames = static_cast<double>(GetProgress()) * kObjectiveProgressFrames;
    for (CAnimQueueEntry& entry : m_Anim.m_Queue.m_lEntries)
    {
      // The held entry's start is moved back by the wanted number of frames, so its elapsed time
      // always equals the fill. At progress 0.5 it seems to have begun half of
      // kObjectiveProgressFrames ago. Repeating this on each draw keeps it from running on.
      if (entry.m_iAnim == m_Anim.m_Queue.m_iHold)
        entry.m_iStart = now - static_cast<int64_t>(frames * static_cast<double>(kClockOne));
    }
  }
  Color32 colour = kWhite;
  DrawMode mode = DrawMode_Alpha;
  const Color32 stroke = IsEditSelected() ? kStrokeSelected : m_uStrokeColor;
  // A stroke colour with zero alpha means no stroke, and the animation is then drawn normally in
  // white.
  if (g_bVideoStroke && (stroke >> 24) != 0)
  {
    colour = stroke;
    mode = DrawMode_Stroke;
  }
  const CAnimBounds& bounds = m_Anim.m_spAnim->m_RestBounds;
  const float width = bounds.m_fMaxX - bounds.m_fMinX;
  // Fits the animation to the box width: a half size of 50 over bounds 200 wide gives 0.5. Bounds
  // without width keep scale 1 and avoid a division by zero.
  const float scale = width > 0.0f ? 2.0f * static_cast<float>(m_HalfSize.x) / width : 1.0f;
  CPosAngle transform;
  transform.x = static_cast<float>(m_iX);
  transform.y = static_cast<float>(m_iY);
  transform.angle = GetAngleRadians();
  // The result tells whether a transform went onto the world stack; only then may it be popped, or
  // the stack loses someone else's entry.
  const bool pushed = PushParallaxDepth(m_fParallax);
  DrawAnimObject(m_Anim.m_Queue, *context.m_plScratchImages, *m_Anim.m_spAnim, transform, scale, time,
                 CDrawParams(mode, colour), false);
  if (pushed)
    g_Renderer.m_WorldStack.Pop();
}

// ---------------------------------------------------------------------------
// Descriptors

void DescribeEmberReceiver(CObjectDef& def)
{
  def.AddInputWithArgs("send_ember", static_cast<ObjectArgHandler>(&CObject::SendEmber), 0);
  // The cast stores a derived method as a base handler, which is valid only when called on a
  // CObject_EmberReceiver. This description must not be used for another class.
  def.AddInput("reset", static_cast<ObjectPlainHandler>(&CObject_EmberReceiver::InputReset), 0);
  // The aliases form a chain: addmana leads to add_mana, and that to send_ember. Without the
  // second, the first would lead to a name not registered here.
  def.m_lInputNames.push_back(MakeNameAlias("addmana", "add_mana"));
  def.m_lInputNames.push_back(MakeNameAlias("add_mana", "send_ember"));
  def.m_lOutputs.push_back(MakeNameEntry("onfull"));
}

void DescribeObjective(CObjectDef& def)
{
  def.AddInputWithArgs("send_ember", static_cast<ObjectArgHandler>(&CObject::SendEmber), 0);
  def.AddInput("reset", static_cast<ObjectPlainHandler>(&CObject_Scarab::InputReset), 0);
  def.AddInput("break", static_cast<ObjectPlainHandler>(&CObject_Scarab::InputBreak), 0);
  def.m_lOutputs.push_back(MakeNameEntry("onfull"));
  // OnFull fires both outputs by these exact strings, so a rename has to be made in both places.
  def.m_lOutputs.push_back(MakeNameEntry("ongroup_full"));
}
