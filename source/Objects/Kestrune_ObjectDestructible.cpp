/*
 * Turns blows on a round obstacle into counted damage, and the damage into pictures, effects,
 * outputs and at last a state that lets things through. Contacts, the horn and the input "hit" go
 * through Hit, which settles armour and spikes and raises m_iHits; TakeDamage then compares the
 * count with m_iMaxHits and reports a hit or calls Break. Explosions raise the count themselves
 * and enter at TakeDamage. m_iDisabled is the shared switch: while it is set, blows are ignored
 * and contacts are turned off, yet the body stays for InputSpawn to use again. Serialize and
 * SerializeSaveState must run before Create, which reads m_bBroken to choose the starting state.
 */
#include "Objects/Kestrune_ObjectDestructible.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <rapidjson/document.h>

#include "Kestrune_Bo.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectCritters.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Utils.h"

namespace
{
constexpr float kEffectRadius = 70.0f; // the radius at which the effects are drawn at scale 1
constexpr float kSpikeEffectScale = 2.0f;
constexpr int32_t kPopTicks = 20;
constexpr float kExplosionThreshold = 10.0f;
constexpr float kHeroKickShare = 0.2f;
constexpr int32_t kMaxHitsRowFlagHidden = 0x2000;
constexpr float kTribesmanHalfSize = 512.0f;
constexpr Color32 kWhite = 0xFFFFFFFFu;
constexpr Color32 kHiddenTint = 0x80FFFFFFu;
constexpr Color32 kEditFocused = 0xFF856C61u;
constexpr Color32 kEditSelected = 0xFFE98256u;
constexpr Color32 kFocusedStroke = 0x8074412Bu;
constexpr Color32 kSelectedStroke = 0x80E98256u;
constexpr Color32 kEditRing = 0xFFA0B0FFu;
constexpr int32_t kViewMechanics = 2;
constexpr int32_t kViewAll = 3;

// An address as a plain data word, so that Hit can compare the hitter with the main ball without
// using it as a pointer.
uint64_t DataOf(const void* pointer) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)); }

bool IsBall(const CObject* object) { return object && object->m_iKind == ObjectKind_Ball; }

// Null while no level is current or the level has no main ball, so callers must test it before
// use.
CObject* MainBall()
{
  CLevel* current = g_GameServices.m_pCurrentLevel;
  return current ? current->m_pMainBall : nullptr;
}

// The name and effect arrays share one index. Null comes back both for an unknown name and for an
// empty slot.
CFxSystem* LateFx(const char* name)
{
  for (int i = 0; i < kRenderFxLateCount; ++i)
    if (std::strcmp(kRenderFxLateNames[i], name) == 0)
      return GetRenderResources().m_aspLateFx[i].get();
  return nullptr;
}

// Kick is given an id and not a pointer, so a ball that is gone by the time the timer runs is
// looked up afresh and can be found missing.
CObject* FindBall(CLevel* level, uint64_t id)
{
  if (!level)
    return nullptr;
  // Undoes the widening in BeginContact: an id of -5 travels as 0xFFFFFFFB and comes back as -5.
  const int32_t objectId = static_cast<int32_t>(id);
  return (objectId & kObjectIdRuntime) ? level->FindRuntimeById(objectId, true) : level->FindById(objectId, true);
}

// Both sides must be strictly positive; an empty or inverted rectangle counts as no area.
bool HasArea(const CGfxItem& item) { return item.m_Area.right - item.m_Area.left > 0.0f && item.m_Area.bottom - item.m_Area.top > 0.0f; }
} // namespace

// Rows stand in the order of EDestructibleStyle, because the style number is the index. The slug
// and tribesman rows repeat one picture, so damage does not show on them; the hidden row has
// neither pictures nor effects.
const CDestructibleStyleRow kDestructibleStyles[kDestructibleStyleCount] = {
  {"normal",
   {"objects/destructibles/destructible_base", "objects/destructibles/destructible_dmg1",
    "objects/destructibles/destructible_dmg2", "objects/destructibles/destructible_dmg3"},
   "_general/destructible_hit", "_general/destructible_break", "_general/destructible_idle"},
  {"slug",
   {"objects/destructibles/destructible_armored", "objects/destructibles/destructible_armored",
    "objects/destructibles/destructible_armored", "objects/destructibles/destructible_armored"},
   "_general/destructible_armored_hit", "_general/destructible_armored_break", "_general/destructible_armored_idle"},
  {"rune",
   {"objects/destructibles/destructible_rune_base", "objects/destructibles/destructible_rune_dmg1",
    "objects/destructibles/destructible_rune_dmg2", "objects/destructibles/destructible_rune_dmg3"},
   "_general/destructible_rune_hit", "_general/destructible_rune_break", "_general/destructible_rune_idle"},
  {"fruit",
   {"objects/destructibles/destructible_fruit_base", "objects/destructibles/destructible_fruit_dmg1",
    "objects/destructibles/destructible_fruit_dmg2", "objects/destructibles/destructible_fruit_dmg3"},
   "_general/destructible_fruit_hit", "_general/destructible_fruit_break", "_general/destructible_fruit_idle"},
  {"ice",
   {"objects/destructibles/destructible_ice_base", "objects/destructibles/destructible_ice_dmg1",
    "objects/destructibles/destructible_ice_dmg2", "objects/destructibles/destructible_ice_dmg3"},
   "_general/destructible_ice_hit", "_general/destructible_ice_break", "_general/destructible_ice_idle"},
  {"ember",
   {"objects/destructibles/destructible_ember_base", "objects/destructibles/destructible_ember_dmg1",
    "objects/destructibles/destructible_ember_dmg2", "objects/destructibles/destructible_ember_dmg3"},
   "_general/destructible_ember_hit", "_general/destructible_ember_break", "_general/destructible_ember_idle"},
  {"stoned_tribesman",
   {"objects/destructibles/stoned_tribesman", "objects/destructibles/stoned_tribesman",
    "objects/destructibles/stoned_tribesman", "objects/destructibles/stoned_tribesman"},
   "_general/destructible_ember_hit", "_general/destructible_stone_break", "_general/destructible_stone_idle"},
  {"screetch",
   {"objects/destructibles/destructible_screetch_base", "objects/destructibles/destructible_screetch_dmg1",
    "objects/destructibles/destructible_screetch_dmg2", "objects/destructibles/destructible_screetch_dmg3"},
   "_general/destructible_screetch_hit", "_general/destructible_screetch_break", "_general/destructible_screetch_idle"},
  {"hidden", {nullptr, nullptr, nullptr, nullptr}, nullptr, nullptr, nullptr},
};

const CDestructibleStyleRow& GetDestructibleStyle(int32_t style)
{
  // A number outside the table falls back to the normal row instead of reading past the end.
  return kDestructibleStyles[style >= 0 && style < kDestructibleStyleCount ? style : DestructibleStyle_Normal];
}

// Spreads the four pictures over the hits. With max_hits 4 the counts 0 to 3 give 0, 1, 2, 3; with
// 8, a count of 3 gives 4 / 8 * 3 = 1.5, cut to 1; with 2, the count goes straight from picture 0
// to picture 3.
int32_t DestructiblePictureIndex(int32_t hits, int32_t maxHits)
{
  // With max_hits 1 the untouched object is already one hit from breaking; the second test keeps
  // it on picture 0.
  if (maxHits == hits + 1 && maxHits != 1)
    return 3;
  // Keeps the division below away from zero and from negative maxima.
  if (maxHits <= 0)
    return 0;
  const int32_t k = static_cast<int32_t>(4.0f / static_cast<float>(maxHits) * static_cast<float>(hits));
  // A count equal to the maximum works out at about 4, one past the last picture, so the result is
  // held to 3.
  return std::clamp(k, 0, kDestructiblePictureCount - 1);
}

// ---------------------------------------------------------------------------
// Keys and saved state.

void CObject_Destructible::Serialize(CSerializer& s)
{
  // The null ends the list. The rows are named one by one, so a new style needs an entry here as
  // well as in the table and the enum.
  static const char* const s_aStyleNames[kDestructibleStyleCount + 1] = {
    kDestructibleStyles[0].m_pName, kDestructibleStyles[1].m_pName, kDestructibleStyles[2].m_pName,
    kDestructibleStyles[3].m_pName, kDestructibleStyles[4].m_pName, kDestructibleStyles[5].m_pName,
    kDestructibleStyles[6].m_pName, kDestructibleStyles[7].m_pName, kDestructibleStyles[8].m_pName, nullptr};

  CObject::Serialize(s);
  PropIntIn(s, "radius", &m_iRadius, 24, 0, kMaxObjectExtent);
  PropInvertedBool(s, "spawned", &m_iInitialDisabled, true);
  // Until a save state is read, one that is not spawned starts broken.
  if (s.m_iMode == CSerializer::Mode_ReadJson || s.m_iMode == CSerializer::Mode_ReadBinary ||
      s.m_iMode == CSerializer::Mode_Defaults)
    m_bBroken = m_iInitialDisabled != 0;
  // Must come before "required_speed" is read, or the old key's value would arrive too late to be
  // used.
  CopyOldKey(s, "required_speed2", "required_speed");
  PropInt(s, "required_speed", &m_iRequiredSpeed, 1000);
  CPropertyEntry* maxHits = PropInt(s, "max_hits", &m_iMaxHits, 2);
  // Later rows may move the list: the row is found again by its index.
  const size_t maxHitsRow = maxHits ? static_cast<size_t>(maxHits - s.m_lProperties.data()) : 0;
  if (maxHits)
  {
    // The range is set on the property row, not on m_iMaxHits itself; the picture index and
    // OnExplosion still cope with a maximum of zero or less.
    maxHits->m_fRangeMin = 1.0f;
    maxHits->m_fRangeMax = 8.0f;
  }
  PropInt(s, "bump_force", &m_iBumpForce, 50);
  PropBool(s, "no_shock_fx", &m_bNoShockFx, false);
  PropBool(s, "save_state", &m_bSaveState, false);
  PropColor(s, "stroke_color", &m_uStrokeColor, 0);
  PropEnum(s, "style", &m_iStyle, DestructibleStyle_Normal, s_aStyleNames);
  if (CPropertyEntry* row = PropEnum(s, "draworder", &m_iDrawOrder, 13, kDrawLayerNames))
    row->m_iFlags |= 1;
  // The old key stands for the armoured style; it is never written.
  if (s.m_iMode == CSerializer::Mode_ReadJson && s.m_pJsonValue && s.m_pJsonValue->IsObject())
  {
    // Read after "style", so a true or nonzero old key wins over whatever style was given.
    const auto old = s.m_pJsonValue->FindMember("require_slug");
    if (old != s.m_pJsonValue->MemberEnd() &&
        ((old->value.IsBool() && old->value.GetBool()) || (old->value.IsInt() && old->value.GetInt() != 0)))
      m_iStyle = DestructibleStyle_Slug;
  }
  // Comes after both ways of setting the style and before the style is used to pick the picture
  // defaults.
  HoldChoiceTo(s, &m_iStyle, 0, kDestructibleStyleCount - 1, DestructibleStyle_Normal);
  if (maxHits && (m_iStyle == DestructibleStyle_Slug || m_iStyle == DestructibleStyle_StonedTribesman))
    s.m_lProperties[maxHitsRow].m_iFlags |= kMaxHitsRowFlagHidden;

  // The picture defaults depend on the style, so the four picture keys must stay behind everything
  // that can change m_iStyle.
  const CDestructibleStyleRow& style = GetDestructibleStyle(m_iStyle);
  static const char* const s_aKeys[kDestructiblePictureCount] = {"gfx_0", "gfx_1", "gfx_2", "gfx_3"};
  for (int i = 0; i < kDestructiblePictureCount; ++i)
    PropGfxItem(s, s_aKeys[i], &m_aGfx[i], style.m_apPictures[i]);
}

void CObject_Destructible::SerializeSaveState(CSerializer& s)
{
  // The hit count is not part of the saved state and Create zeroes it, so an object that was
  // damaged but not broken comes back whole.
  const bool notSpawned = m_iInitialDisabled != 0;
  if (m_bSaveState)
    PropBool(s, "broken", &m_bBroken, notSpawned);
  else if (s.m_iMode == CSerializer::Mode_ReadJson)
    m_bBroken = notSpawned;
}

// The layer sits in the high half and the order within it in the low half. Layer 13 gives 0xD80FF
// without a sub order, 0xD8085 with sub order 5 and 0xD807D with -3. Picture 0 decides for all
// four, so the object does not change its place as it takes damage.
int32_t CObject_Destructible::GetLayerKey() const
{
  const int32_t sub = m_aGfx[0].m_iSubDrawOrder;
  if (sub != 0)
    return (m_iDrawOrder << 16) + 0x8080 + sub;
  return (m_iDrawOrder << 16) + 0x80FF;
}

// ---------------------------------------------------------------------------
// Life.

void CObject_Destructible::Create()
{
  // The body has to exist before the filter loop at the end, which walks its fixtures.
  CObject_CircleBase::CreateStaticBody();
  const CDestructibleStyleRow& style = GetDestructibleStyle(m_iStyle);
  m_spHitFx = GetFxSystemResource(style.m_pHitFx);
  m_spBreakFx = GetFxSystemResource(style.m_pBreakFx);
  m_spIdleFx = GetFxSystemResource(style.m_pIdleFx);
  // A tribesman breaks at the first counted hit, whatever "max_hits" was read.
  if (m_iStyle == DestructibleStyle_StonedTribesman)
    m_iMaxHits = 1;
  m_IdleInstance = CFxInstance();
  if (m_spIdleFx)
    m_IdleInstance.Init(m_spIdleFx.get(), static_cast<uint32_t>(GetGameState().m_iTickCounter + m_iId),
                        g_GameServices.m_pResourceHandler);
  m_iHits = 0;
  m_iLastHitTick = 0;
  m_PendingKick = CVector2{0.0f, 0.0f};
  // The broken start sets its state by hand, without effect or output. The other branch uses
  // InputSpawn, which also starts the idle effect, so the instance must be initialised by now.
  if (m_bBroken)
  {
    m_iDisabled = 1;
    StopIdle();
  }
  else
    InputSpawn();

  // Collision off stays off: such an object touches nothing.
  const uint16_t mask = (m_uRuntimeFlags & kObjectFlagNoContact) ? 0 : kDestructibleMaskBits;
  // The filter is the same for a broken object: its contacts still arise and PreSolve turns them
  // off. That is why spawning and breaking never need to touch the fixtures.
  for (b2Fixture* fixture = m_pBody ? m_pBody->GetFixtureList() : nullptr; fixture; fixture = fixture->GetNext())
  {
    // Starting from the current filter keeps its group index, which SetFilterData would otherwise
    // overwrite.
    b2Filter filter = fixture->GetFilterData();
    filter.categoryBits = kDestructibleCategoryBits;
    filter.maskBits = mask;
    fixture->SetFilterData(filter);
  }
}

// Also works on an object that is still whole: it wipes the damage so far and starts the idle
// effect again.
void CObject_Destructible::InputSpawn()
{
  m_iHits = 0;
  m_iDisabled = 0;
  m_bBroken = false;
  if (!m_spIdleFx)
    return;
  m_IdleInstance.Start(GetGameState().GetGameClockFrames(), this, true);
  m_bIdleStopped = false;
}

// Leaves the same state as Break but silently: no effect, no hit stop and no "onbreak".
void CObject_Destructible::InputDespawn()
{
  m_iHits = 0;
  m_iDisabled = 1;
  m_bBroken = true;
  StopIdle();
}

void CObject_Destructible::StopIdle()
{
  m_IdleInstance.Stop();
  m_bIdleStopped = true;
}

// ---------------------------------------------------------------------------
// Hits.

void CObject_Destructible::InputHit(uint64_t data1, uint64_t data2, CObject* origin)
{
  // Set before Hit looks at m_iDisabled, so the tick is recorded even when the hit itself is
  // ignored.
  m_iLastHitTick = GetGameState().m_iTickCounter;
  // Passed as charged, so armour does not stop an input hit. On the slug style it therefore also
  // uses up the ball's charge.
  Hit(data1, data2, nullptr, true, origin);
}

// Goes past the hit count and the armour; a single call breaks any style that is not yet disabled.
void CObject_Destructible::InputBreak(uint64_t data1, uint64_t data2, CObject* origin)
{
  m_iLastHitTick = GetGameState().m_iTickCounter;
  Break(data1, data2, origin);
}

// Decides how much a blow counts. Armour may turn it away, a spiked main ball doubles it, and the
// raised count is then handed to TakeDamage.
void CObject_Destructible::Hit(uint64_t hitter, uint64_t data, const CContactImpact* contact, bool charged,
                               CObject* origin)
{
  if (m_iDisabled)
    return;
  m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
  if (m_iStyle == DestructibleStyle_Slug)
  {
    // An uncharged blow on armour still shows its effect and fires "onhit", but m_iHits stays as
    // it is, so no number of such blows breaks it.
    if (!charged)
    {
      PlayEffect(false);
      FireOutput("onhit", hitter, data, origin);
      return;
    }
    // One charge pays for one counted hit; the flag is global, so the ball must be charged again
    // for the next one.
    g_GameServices.m_bBallCharged = false;
  }
  ++m_iHits;
  const CObject* main = MainBall();
  // The test of main matters because a hit without a hitter carries 0, which must not match a
  // missing ball. With max_hits 3, the first spiked blow gives 2 and leaves it standing; the
  // second gives 4 and breaks it.
  if (main && hitter == DataOf(main) && (GetAbilityMask() & kAbilitySpikedBall))
  {
    ++m_iHits;
    // Only a real contact places the spike's effect; a hit without one has
    // no point to put it at.
    if (contact)
    {
      if (CFxSystem* spike = LateFx("_general/ball_spike_hit"))
      {
        // The effect is turned along the contact normal; the angle travels in the third component
        // of the position.
        const float angle = AngleOfVector(contact->m_Normal.x, contact->m_Normal.y);
        if (auto instance = SpawnFx(spike, CVector3{contact->m_Point.x, contact->m_Point.y, angle},
                                    kDestructibleSpikeLayerKey, false, 0, false, true))
          instance->m_fScale = kSpikeEffectScale;
      }
    }
    PostBallSound(*this, kDestructibleSpikeHitSound);
  }
  TakeDamage(hitter, data, origin);
}

void CObject_Destructible::Break(uint64_t data1, uint64_t data2, CObject* origin)
{
  // Makes the break happen once: a second call before a new spawn plays nothing and fires nothing.
  if (m_iDisabled)
    return;
  m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
  PlayEffect(true);
  // The whole broken state is set before "onbreak" goes out, so whatever the output sets off meets
  // a finished break.
  m_iDisabled = 1;
  // With the count back at zero, a broken object shown in the editor is drawn with its undamaged
  // picture.
  m_iHits = 0;
  m_bBroken = true;
  StopIdle();
  m_iLastHitTick = GetGameState().m_iTickCounter;
  FireOutput("onbreak", data1, data2, origin);
}

void CObject_Destructible::TakeDamage(uint64_t data1, uint64_t data2, CObject* origin)
{
  // The caller has already raised the count. With max_hits 2, the first hit compares 1 with 2 and
  // fires "onhit"; the second compares 2 with 2 and breaks, firing "onbreak" alone.
  if (m_iHits < m_iMaxHits)
  {
    PlayEffect(false);
    FireOutput("onhit", data1, data2, origin);
  }
  else
    Break(data1, data2, origin);
}

void CObject_Destructible::PlayEffect(bool isBreak)
{
  // The timer is due at the current game clock, so the delay is no longer than it takes for the
  // timers to run. The data word carries which of the two effects was asked for.
  if (m_pLevel && m_pLevel->IsWorldLocked())
  {
    // Each request gets its own timer, so a hit and a break of the same
    // step both play.
    m_pLevel->m_GameTimers.Schedule(*this, GetGameState().GetGameClockFrames(),
                                    static_cast<ObjectTimerCallback>(&CObject_Destructible::EffectTimer),
                                    isBreak ? 1u : 0u);
    return;
  }
  PlayEffectNow(isBreak);
}

void CObject_Destructible::EffectTimer(uint64_t isBreak) { PlayEffectNow(isBreak != 0); }

void CObject_Destructible::PlayEffectNow(bool isBreak)
{
  // These two styles post no sound from here; the slug style still gets its effects and its own
  // kick sound.
  const bool quiet = m_iStyle == DestructibleStyle_Slug || m_iStyle == DestructibleStyle_Hidden;
  if (!quiet)
    PostBallSound(*this, isBreak ? kDestructibleBreakSound : kDestructibleHitSound);
  if (CFxSystem* fx = (isBreak ? m_spBreakFx : m_spHitFx).get())
  {
    // A radius of 35 draws the effect at half size, 140 at double size.
    if (auto instance = SpawnFx(fx, CVector3{static_cast<float>(m_iX), static_cast<float>(m_iY), 0.0f},
                                kDestructibleEffectLayerKey, false, 0, false, true))
      instance->m_fScale = static_cast<float>(m_iRadius) / kEffectRadius;
  }
  // Independent of the style, so even a hidden destructible stops the game for a moment unless
  // "no_shock_fx" is set.
  if (isBreak && !m_bNoShockFx)
    HitStop();
}

// ---------------------------------------------------------------------------
// Contacts, explosions, the horn.

void CObject_Destructible::BeginContact(CObject* other, b2Contact* contact)
{
  if (m_iDisabled || !IsBall(other) || !contact)
    return;
  if (other == MainBall())
  {
    // A slug riding the main ball takes the blow instead. It explodes, and this contact gives
    // neither damage nor kick, however fast the ball was. The first one found ends the search.
    CSlugOnBallSlot* slots = GetSlugSlots();
    for (int i = 0; i < kSlugSlotCount; ++i)
    {
      CObject_Critter_Slug* slug = slots[i].m_spSlug.get();
      if (slug && slug->m_iState == CObject_Critter_Slug::State_OnBall)
      {
        slug->Explode();
        return;
      }
    }
  }
  const CContactImpact impact = GetContactImpact(contact, m_pBody);
  // The speed along the normal must be above the limit: at "required_speed" 1000, exactly 1000 is
  // not enough. Written as a negation so that a speed that is not a number is refused too.
  if (!(impact.m_fNormalSpeed > static_cast<float>(m_iRequiredSpeed)))
    return;
  Hit(DataOf(other), DataOf(contact), &impact, g_GameServices.m_bBallCharged, other);
  // Hit may just have broken the object, and a broken one does not kick. An uncharged ball on
  // armour does get this far and is thrown back without having done damage.
  if (m_iDisabled || m_iBumpForce <= 0)
    return;
  // The normal runs from this body towards the ball.
  const float strength = static_cast<float>(m_iBumpForce) * kDestructibleForceScale;
  // The timer carries a single data word, which the ball's id takes up, so the impulse waits in a
  // member. A bump_force of 50 gives a strength of 50 * 0.0288 = 1.44.
  m_PendingKick = CVector2{impact.m_Normal.x * strength, impact.m_Normal.y * strength};
  m_iLastHitTick = GetGameState().m_iTickCounter;
  // The id goes through uint32_t so that a negative one is not sign-extended over the upper half
  // of the data word.
  RestartTimer(0, false, static_cast<ObjectTimerCallback>(&CObject_Destructible::Kick),
               static_cast<uint64_t>(static_cast<uint32_t>(other->m_iId)));
}

void CObject_Destructible::Kick(uint64_t ballId)
{
  // The sound comes before the lookup, so it is heard even if the ball no longer exists.
  PostBallSound(*this, m_iStyle == DestructibleStyle_Slug ? kDestructibleSlugKickSound : kDestructibleKickSound);
  CObject* ball = FindBall(m_pLevel, ballId);
  if (!ball || !ball->m_pBody)
    return;
  ::ApplyBodyImpulse(ball->m_pBody, b2Vec2(m_PendingKick.x, m_PendingKick.y));
  // When the main ball is kicked and the hero is in state 1, the hero takes a fifth as well: a
  // kick of 1.44 reaches him as 0.288.
  if (ball == MainBall() && GetGameState().m_Hero.m_iState == 1)
    GetGameState().m_Hero.ReactToBump(CVector2{m_PendingKick.x * kHeroKickShare, m_PendingKick.y * kHeroKickShare});
}

void CObject_Destructible::PreSolve(CObject*, b2Contact* contact, const b2Manifold*)
{
  // Box2D enables a contact again at each update, so this has to be repeated every step for as
  // long as the two overlap.
  if (m_iDisabled && contact)
    contact->SetEnabled(false);
}

void CObject_Destructible::OnExplosion(const CVector2& point, float strength)
{
  if (m_iDisabled)
    return;
  CVector2 at;
  GetPosition(at, point);
  const float d = std::hypot(point.x - at.x, point.y - at.y);
  const float r = static_cast<float>(m_iRadius);
  // The strength falls with the square of the distance from the edge. A strength of 100000 reaches
  // a gap of 100 (100000 / 10000 = 10) but not 101. A point inside or on the edge always counts,
  // which also keeps the division away from zero.
  if (d > r && !(strength / ((d - r) * (d - r)) >= kExplosionThreshold))
    return;
  // Deals the hits one at a time, so with max_hits 3 "onhit" fires twice and then "onbreak". Break
  // sets the count back to zero, so the test of m_iDisabled is what ends the loop. The lower bound
  // of 1 lets it run for a maximum of zero.
  while (!m_iDisabled && m_iHits < std::max(m_iMaxHits, 1))
  {
    m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
    // Armour does not hold against an explosion, but the ball's charge is used up as by a counted
    // hit.
    if (m_iStyle == DestructibleStyle_Slug)
      g_GameServices.m_bBallCharged = false;
    ++m_iHits;
    TakeDamage(0, 0, nullptr);
  }
}

void CObject_Destructible::OnPartyHorn(const CVector2& point)
{
  if (m_iDisabled || m_iStyle == DestructibleStyle_Slug || m_iStyle == DestructibleStyle_StonedTribesman ||
      m_iStyle == DestructibleStyle_Hidden)
    return;
  CVector2 at;
  GetPosition(at, point);
  // Measured to the object's position and not to its edge; at exactly the reach nothing happens.
  if (std::hypot(point.x - at.x, point.y - at.y) >= kDestructibleHornReach)
    return;
  CObject* main = MainBall();
  // One hit, credited to the main ball, so the spiked ball ability makes the horn count twice too.
  Hit(DataOf(main), 0, nullptr, false, main);
}

// ---------------------------------------------------------------------------
// Drawing.

bool CObject_Destructible::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  const CFloatRect& view = context.m_ViewRect;
  const CGfxItem& art = m_aGfx[0];
  // Picture 0 stands for all four when its area is known; rectangles that merely touch do not
  // count as overlapping.
  if (HasArea(art))
    return view.right > art.m_Area.left && view.left < art.m_Area.right && view.bottom > art.m_Area.top &&
           view.top < art.m_Area.bottom;
  // Without an area a square is tested. For a radius of 50 it reaches 60 pixels each way, a little
  // beyond the picture's resting half width of 57.5.
  return SquareMeetsView(context, m_iStyle == DestructibleStyle_StonedTribesman ? kTribesmanHalfSize
                                                                               : 1.2f * static_cast<float>(m_iRadius));
}

void CObject_Destructible::Draw(const CDrawContext& context)
{
  std::vector<CImageD3D*>* scratch = context.m_plScratchImages;
  if (!scratch)
    return;
  const bool editor = g_GameServices.m_bEditorEnabled;
  const int32_t mode = context.m_iViewMode;
  // A broken object is drawn in two of the editor's views and nowhere else.
  if (m_iDisabled && !(editor && (mode == kViewMechanics || mode == kViewAll)))
    return;

  const int32_t age = GetGameState().m_iTickCounter - m_iLastHitTick;
  // The picture swells at a blow and settles within 20 ticks: the pop is 1 at age 0, 0.5 at age 5
  // and gone at 20, for scales of 1.25, 1.125 and 1. A negative age is refused because it would
  // put a negative number under the root.
  const float pop = m_iLastHitTick != 0 && age >= 0 && age < kPopTicks ? 1.0f - std::sqrt(static_cast<float>(age) * 0.05f)
                                                                        : 0.0f;
  const int32_t k = DestructiblePictureIndex(m_iHits, m_iMaxHits);

  Color32 tint = kWhite;
  Color32 stroke = 0;
  if (g_bVideoStroke)
  {
    if (m_uRuntimeFlags & kObjectFlagHidden)
      tint = kHiddenTint;
    else
    {
      const Color32 c0 = GetEditDrawColor(context, 0);
      // The focused and selected edit colours become their half transparent strokes, white stands
      // for the object's own stroke colour, and another edit colour is used as it is.
      stroke = c0 == kEditFocused ? kFocusedStroke : c0 == kEditSelected ? kSelectedStroke : c0 == kWhite ? m_uStrokeColor : c0;
    }
  }
  CDrawParams params(DrawMode_Alpha, tint);
  // A stroke colour with zero alpha means no stroke, which is what the default of 0 gives.
  if (g_bVideoStroke && (stroke >> 24) != 0 &&
      (!editor || (tint == kWhite && !(context.m_uCategoryMask & kDrawMaskFlatEdit))))
  {
    const int32_t strokeMode = context.m_pRenderResources ? context.m_pRenderResources->DrawModeOf(kShaderPlusStroke) : -1;
    // Without the stroke shader the picture keeps its plain alpha mode and tint.
    if (strokeMode >= 0)
    {
      params.m_eMode = static_cast<DrawMode>(strokeMode);
      params.m_uColour = stroke;
    }
  }
  const CVector2 centre{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  const float radius = static_cast<float>(m_iRadius);
  CGfxItem& art = m_aGfx[k];
  if (art.m_spImage)
    art.DrawAt(*scratch, centre, radius * 2.3f, 0.0f, 1.0f + 0.25f * pop, params);
  // The idle effect, scaled to the radius, in the art view of unhidden styles.
  if (mode == 0 && m_iStyle != DestructibleStyle_Hidden && m_IdleInstance.m_pFx)
    m_IdleInstance.UpdateAndDraw(*scratch, FxTransform{-centre.x, -centre.y, radius / 70.0f, 0.0f},
                                 GetGameState().m_iGameClock, false);

  if (!editor)
    return;
  const bool selected = IsEditSelected();
  // Shows the collision circle where the art does not: on a selected object whose picture has its
  // own area, and on the hidden style, which has no default picture.
  if ((selected && HasArea(m_aGfx[0])) || (m_iStyle == DestructibleStyle_Hidden && (selected || mode != 0)))
  {
    DrawDisc(*scratch, centre, radius, CDrawParams(DrawMode_Alpha, GetEditColor(context)));
    DrawRing(*scratch, centre, radius + 4.0f, radius + 8.0f, CDrawParams(DrawMode_Alpha, kEditRing));
  }
}

// ---------------------------------------------------------------------------

void DescribeDestructible(CObjectDef& def)
{
  // These names must match the strings given to FireOutput.
  for (const char* output : {"onhit", "onbreak"})
    def.m_lOutputs.push_back(MakeNameEntry(output));
  def.AddInput("spawn", static_cast<ObjectPlainHandler>(&CObject_Destructible::InputSpawn), 0);
  def.AddInput("despawn", static_cast<ObjectPlainHandler>(&CObject_Destructible::InputDespawn), 0);
  // Registered with arguments because both handlers pass their data words and origin on to the
  // outputs.
  def.AddInputWithArgs("break", static_cast<ObjectArgHandler>(&CObject_Destructible::InputBreak), 0);
  def.AddInputWithArgs("hit", static_cast<ObjectArgHandler>(&CObject_Destructible::InputHit), 0);
}
