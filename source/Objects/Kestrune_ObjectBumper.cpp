/*
 * Turns hits on link and circle bumpers into impulses, sounds, effects and loot outputs.
 * BeginContact runs while the physics step is in progress, so it stores the impulse in
 * m_PendingKick, starts the effects and sets a zero-delay timer, and Kick then applies the impulse
 * and fires the outputs. The two families are separate classes that share their kick, loot and
 * drip logic through the templates here. m_iLootLeft ties the parts together: Create and the
 * inputs set it, kicks and drips lower it, and the effects and drawing read it. m_iBumpTick starts
 * the short swelling that Draw shows after a hit or a drip.
 */
#include "Objects/Kestrune_ObjectBumper.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include <rapidjson/document.h>

#include "FxSystem.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/RenderLines.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Utils.h"

namespace
{
constexpr int32_t kKindBubble = 152;
constexpr int32_t kKindDynamicSystem = 153;
constexpr int32_t kBumpFxLayerKey = 0xF80FF;
constexpr uint32_t kLinkGrayboxKey = 0x980FF;   // the collision links' layer 9
constexpr uint32_t kCircleGrayboxKey = 0xB80FF; // layer 11
constexpr int32_t kImpactTicks = 15;
constexpr int32_t kDripFirstDelay = 60;
constexpr int32_t kDripDelay = 10;
constexpr float kHalfPi = 0.5f * std::numbers::pi_v<float>;
constexpr uint32_t kDrawFlagGraybox = 0x1;

// Entries stand in the order of the EBumperStyle values and a null ends each list, so a new style
// goes at the same place in both the enum and the list. Links have no hidden style.
const char* const kLinkStyleNames[] = {"default", "snow", nullptr};
const char* const kCircleStyleNames[] = {"default", "snow", "hidden", nullptr};

CImageD3D* SharedImage(const char* name)
{
  // The name table and the image array share one index, so their orders must match. The result is
  // a borrowed pointer, and a name that isn't in the table gives null.
  for (int i = 0; i < kRenderImageCount; ++i)
    if (std::strcmp(kRenderImageRows[i].m_pName, name) == 0)
      return GetRenderResources().m_aspImages[i].get();
  return nullptr;
}

CFxSystem* SharedFx(const char* name)
{
  for (int i = 0; i < kRenderFxCount; ++i)
    if (std::strcmp(kRenderFxNames[i], name) == 0)
      return GetRenderResources().m_aspFx[i].get();
  return nullptr;
}

// A slider's range on the editor's row.
// Reading JSON: an old member's value is taken over by the newer key.
void CopyOldMember(CSerializer& s, const char* from, const char* to)
{
  // Applies to reading alone, and needs a JSON object to work on; writing leaves the old names out
  // of play.
  if (s.m_iMode != CSerializer::Mode_ReadJson || !s.m_pJsonValue || !s.m_pJsonValue->IsObject())
    return;
  rapidjson::Value& object = *s.m_pJsonValue;
  auto old = object.FindMember(from);
  if (old == object.MemberEnd())
    return;
  auto target = object.FindMember(to);
  if (target != object.MemberEnd())
  {
    // An old member overrides a newer one that is also present. Without an allocator nothing can
    // be deep-copied, so here an integer is the one kind of value carried over.
    if (s.m_pJsonAllocator)
      target->value.CopyFrom(old->value, *s.m_pJsonAllocator);
    else if (old->value.IsInt())
      target->value.SetInt(old->value.GetInt());
  }
  else if (s.m_pJsonAllocator)
  {
    // The copy is made before AddMember, which may grow the member array and so invalidate the
    // iterator to the old member.
    rapidjson::Value value(old->value, *s.m_pJsonAllocator);
    object.AddMember(rapidjson::StringRef(to), value, *s.m_pJsonAllocator);
  }
  else
    old->name.SetString(rapidjson::StringRef(to));
}

CObject* FindStruck(CLevel* level, uint64_t id)
{
  if (!level)
    return nullptr;
  // The timer argument is 64 bits wide, but an object id has 32. The runtime bit in the id decides
  // which of the level's two lookups can know the object.
  const int32_t objectId = static_cast<int32_t>(id);
  return (objectId & kObjectIdRuntime) ? level->FindRuntimeById(objectId, true) : level->FindById(objectId, true);
}

uint64_t DataOf(CObject* object) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)); }

bool IsBall(const CObject* object) { return object && object->m_iKind == ObjectKind_Ball; }

// An object whose collision is off keeps touching nothing.
void SetFilter(const CObject& object)
{
  const uint16_t mask = (object.m_uRuntimeFlags & kObjectFlagNoContact) ? 0 : kBumperMaskBits;
  for (b2Fixture* fixture = object.m_pBody ? object.m_pBody->GetFixtureList() : nullptr; fixture;
       fixture = fixture->GetNext())
  {
    // Starting from the fixture's present filter keeps its group index. A mask of 0 shares no bit
    // with another fixture's category, so Box2D's category test rejects the pair.
    b2Filter filter = fixture->GetFilterData();
    filter.categoryBits = kBumperCategoryBits;
    filter.maskBits = mask;
    fixture->SetFilterData(filter);
  }
}

void AddSelfToScene(CObject& object, uint32_t key)
{
  if (!object.m_pLevel)
    return;
  // The scene takes a shared pointer, so an object that no shared_ptr owns is skipped rather than
  // added.
  if (std::shared_ptr<CScene2DObject> self = object.weak_from_this().lock())
    object.m_pLevel->m_Scene.Add(self, key);
}

// The kick waits for the game-time timer of this very tick.
void ScheduleKick(CObject& bumper, ObjectTimerCallback kick, CObject* other)
{
  // The id travels instead of a pointer, so Kick looks the object up again and copes with one that
  // has gone since the hit. The cast through uint32_t keeps a negative id from being sign-extended
  // over the upper half.
  bumper.RestartTimer(0, false, kick, static_cast<uint64_t>(static_cast<uint32_t>(other->m_iId)));
}

void AddImpactMark(CLevel* level, const CContactImpact& impact)
{
  if (level)
    level->m_ImpactFx.Add(impact.m_Point, AngleOfVector(impact.m_Normal.x, impact.m_Normal.y) + kHalfPi, 1.0f,
                          GetGameState().m_iTickCounter, kImpactTicks);
}

void SpawnBumpFx(CObject& bumper, const char* name, CFxSystem* own, const CContactImpact& impact)
{
  // A given name wins over the bumper's own effect. If that name isn't in the shared table nothing
  // is spawned; there is no fall back to own.
  CFxSystem* fx = name ? SharedFx(name) : own;
  if (fx)
    bumper.SpawnFx(fx, CVector3{impact.m_Point.x, impact.m_Point.y, AngleOfVector(impact.m_Normal.x, impact.m_Normal.y)},
                   kBumpFxLayerKey, false, 0, true, true);
}

// The kick on the struck object's body, the hero's reaction, then loot and
// outputs; false when the object had no body to kick.
template <class TBumper>
void ApplyKick(TBumper& bumper, CObject& object, bool lootWhenNoneSet)
{
  ApplyBodyImpulse(object.m_pBody, b2Vec2(bumper.m_PendingKick.x, bumper.m_PendingKick.y));
  const CLevel* current = g_GameServices.m_pCurrentLevel;
  // The hero reacts to a fifth of the impulse, and just when the struck object is the main ball of
  // the current level, which need not be the level this bumper is in.
  if (current && current->m_pMainBall == &object && GetGameState().m_Hero.m_iState == 1)
    GetGameState().m_Hero.ReactToBump(CVector2{bumper.m_PendingKick.x * 0.2f, bumper.m_PendingKick.y * 0.2f});
  const uint64_t data = DataOf(&object);
  // Loot goes to balls alone. With lootWhenNoneSet, as circle bumpers pass it, a configured loot
  // of 0 means that each ball hit fires "onloot" without any count.
  if (IsBall(&object) && (bumper.m_iLootLeft > 0 || (lootWhenNoneSet && bumper.m_iLoot == 0)))
  {
    // Separates counted loot from the uncounted case, where lowering the count would take it from
    // 0 to -1.
    const bool hadLoot = bumper.m_iLootLeft > 0;
    bumper.FireOutput("onloot", data, 0, &object);
    // The last loot replaces "onbump" with "ondepleted", provided something is connected to it.
    // With 2 left, the first ball hit fires "onloot" and "onbump", the second "onloot" and
    // "ondepleted". With nothing connected, the second fires "onbump" as well.
    if (hadLoot && --bumper.m_iLootLeft == 0 && bumper.HasOutputImpulse("ondepleted"))
    {
      bumper.FireOutput("ondepleted", data, 0, &object);
      return;
    }
  }
  bumper.FireOutput("onbump", data, 0, &object);
}

template <class TBumper>
void ResetLoot(TBumper& bumper)
{
  // With nothing connected to "onloot" there is nothing to hand out, so the count starts at 0,
  // which also selects the depleted image and bump effect.
  bumper.m_iLootLeft = bumper.HasOutputImpulse("onloot") ? bumper.m_iLoot : 0;
}

template <class TBumper>
void DripLoot(TBumper& bumper, bool sound, ObjectTimerCallback next)
{
  // The count can reach 0 while a drip is still waiting, for example through InputSetDepleted,
  // which leaves the timer alone. This check then ends the chain.
  if (bumper.m_iLootLeft <= 0)
    return;
  if (sound)
    PostBallSound(bumper, kBumperKickSound);
  // Each drip swells the bumper just as a hit does.
  bumper.m_iBumpTick = GetGameState().m_iTickCounter;
  bumper.FireOutput("onloot", 0, 0, nullptr);
  // Hands out one loot per call and re-arms itself until none is left. With 3 left, the drips come
  // at delays of 60, 70 and 80 after the input, and the last one also fires "ondepleted". No
  // object is passed, since nobody struck the bumper.
  if (--bumper.m_iLootLeft == 0)
    bumper.FireOutput("ondepleted", 0, 0, nullptr);
  else
    bumper.RestartTimer(kDripDelay, false, next, 0);
}

// The bump effect's name: depleted, about to deplete, or the bumper's own.
const char* BumpFxName(int32_t lootLeft, bool watched)
{
  // The count is the one from before this hit, because BeginContact picks the effect and the later
  // Kick takes the loot. So 1 left means that this hit can take the last one.
  if (lootLeft == 0)
    return "_general/bumper_bump_depleted";
  if (lootLeft == 1 && watched)
    return "_general/bumper_depleted";
  return nullptr;
}

uint32_t KickSound(const CObject* other, float& strength)
{
  // Scales strength in place, so callers must run this before they work out the kick. A force of
  // 100 gives 100 * 0.0288 = 2.88, and a bubble gets 0.288 of that kind of impulse.
  if (other && other->m_iKind == kKindBubble)
  {
    strength *= 0.1f;
    return kBumperBubbleKickSound;
  }
  return kBumperKickSound;
}
} // namespace

// Falls quickly at first and then slowly: age 0 gives 1, age 5 gives 1 - sqrt(0.25) = 0.5, and age
// 20 gives 0. A bump tick of 0 stands for no bump, and a tick later than now also yields 0.
float BumperPop(int32_t bumpTick, int32_t now)
{
  const int32_t age = now - bumpTick;
  if (bumpTick == 0 || age < 0 || age >= kBumperPopTicks)
    return 0.0f;
  return 1.0f - std::sqrt(static_cast<float>(age) * 0.05f);
}

// ---------------------------------------------------------------------------
// Bumper links.

void CObject_Bumper::Serialize(CSerializer& s)
{
  CObject_Link::Serialize(s);
  PropInt(s, "hidden", &m_iInitialHidden, 0);
  SetRange(PropInt(s, "force", &m_iForce, 100), 20.0f, 220.0f);
  // The order matters: the oldest name is moved to the middle one and that to "disabled", so a
  // value under either old name has arrived before "disabled" is read below.
  CopyOldMember(s, "disabledbounce", "disabled_bounce");
  CopyOldMember(s, "disabled_bounce", "disabled");
  PropIntBool(s, "disabled", &m_iInitialDisabled);
  PropInt(s, "flipped", &m_iFlipped, 0);
  PropBool(s, "reset_direction", &m_bResetDirection, false);
  SetRange(PropInt(s, "loot", &m_iLoot, 12), 0.0f, 20.0f);
  PropEnum(s, "style", &m_iStyle, BumperStyle_Default, kLinkStyleNames);
}

void CObject_Bumper::Create()
{
  // Set before the body is built, overriding any value read earlier, because the contact and size
  // code treat the link as one straight line.
  m_bStraight = true;
  CObject_Link::CreateBody();
  m_iBumpTick = 0;
  InputResetLoot();
  // Works on the body's fixtures, so it has to follow CreateBody.
  SetFilter(*this);
  if (g_GameServices.m_bEditorGrayboxRendering)
    AddSelfToScene(*this, kLinkGrayboxKey);
  if (m_lBodyOutline.size() > 1)
  {
    // The first two outline points span one side of the link; from (0,0) to (30,40) the sound gets
    // a size of 50.
    const CVector2 a = m_lBodyOutline[0], b = m_lBodyOutline[1];
    SetBallSoundParameter(*this, kBumperSizeParameter, std::hypot(b.x - a.x, b.y - a.y));
  }
}

void CObject_Bumper::BeginContact(CObject* other, b2Contact* contact)
{
  // A disabled link bumper gives no kick but remains a wall, as the contact itself is left
  // enabled.
  if (m_iDisabled || !other || !m_pNodeL || !m_pNodeR || !m_pLevel)
    return;
  const CContactImpact impact = GetContactImpact(contact, m_pBody);
  const CVector2& n = impact.m_Normal;
  const float lx = static_cast<float>(m_pNodeL->m_iX), ly = static_cast<float>(m_pNodeL->m_iY);
  const float rx = static_cast<float>(m_pNodeR->m_iX), ry = static_cast<float>(m_pNodeR->m_iY);
  const float length = std::hypot(lx - rx, ly - ry);
  // Two nodes on one spot give no direction, and the divisions below would be by zero.
  if (length <= 0.0f)
    return;
  // Cross product of the unit vector from node R to node L with the contact normal; its sign tells
  // which side was hit. With L at (0,0), R at (100,0) and a normal of (0,-1), g is 1, so an
  // unflipped bumper kicks upwards. A normal of (0,1) gives -1 and is ignored. A g of exactly 0, a
  // hit end-on, kicks in both settings.
  const float g = (lx - rx) / length * n.y - (ly - ry) / length * n.x;
  if (m_iFlipped ? g > 0.0f : g < 0.0f)
    return;

  float strength = static_cast<float>(m_iForce) * kBumperForceScale;
  PostBallSound(*this, KickSound(other, strength));
  if (m_bResetDirection)
  {
    // The kick runs square to the link, out of its front side, whatever the contact normal. For
    // the link above, unflipped, it is (0, -strength).
    const float sign = m_iFlipped ? 1.0f : -1.0f;
    m_PendingKick = CVector2{sign * (ly - ry) / length * strength, sign * (rx - lx) / length * strength};
  }
  else
    m_PendingKick = CVector2{n.x * strength, n.y * strength};
  m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
  m_iBumpTick = GetGameState().m_iTickCounter;
  ScheduleKick(*this, static_cast<ObjectTimerCallback>(&CObject_Bumper::Kick), other);
  AddImpactMark(m_pLevel, impact);
  const char* name = BumpFxName(m_iLootLeft, HasOutputImpulse("ondepleted"));
  if (!name)
    name = m_iStyle == BumperStyle_Snow ? "_general/bumper_bump_snow" : "_general/bumper_bump";
  SpawnBumpFx(*this, name, nullptr, impact);
}

void CObject_Bumper::Kick(uint64_t objectId)
{
  CObject* object = FindStruck(m_pLevel, objectId);
  if (!object)
    return;
  // The course correction comes before the impulse, and applies to balls alone.
  if (CObject_Bumper_Precise* precise = dynamic_cast<CObject_Bumper_Precise*>(this); precise && IsBall(object))
    precise->m_Correction.Apply(static_cast<CObject_Ball&>(*object));
  // An object without a body is dropped here, except for this one kind, which goes on so that its
  // outputs still fire.
  if (!object->m_pBody && object->m_iKind != kKindDynamicSystem)
    return;
  if (m_bResetDirection && IsBall(object) && object->m_pBody && object->m_pBody->GetType() != b2_staticBody)
  {
    // Stopping the ball first makes the impulse alone decide its new course. Done after the
    // impulse, it would wipe out the kick.
    object->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
    object->m_pBody->SetAngularVelocity(0.0f);
  }
  ApplyKick(*this, *object, false);
}

void CObject_Bumper::LootDrip(uint64_t)
{
  DripLoot(*this, true, static_cast<ObjectTimerCallback>(&CObject_Bumper::LootDrip));
}

void CObject_Bumper::InputResetLoot() { ResetLoot(*this); }

void CObject_Bumper::InputDepleteLoot()
{
  if (m_iLootLeft > 0)
    RestartTimer(kDripFirstDelay, false, static_cast<ObjectTimerCallback>(&CObject_Bumper::LootDrip), 0);
}

bool CObject_Bumper::IsVisible(const CDrawContext& context)
{
  if (!m_pNodeL || !m_pNodeR || !PassesViewFilter(context))
    return false;
  // The margin of 32 covers the drawn band's guide points, which lie up to 12 + 16 = 28 outside
  // the node's radius just after a hit.
  const int32_t rl = m_pNodeL->m_iRadius + 32, rr = m_pNodeR->m_iRadius + 32;
  const float left = static_cast<float>(std::min(m_pNodeL->m_iX - rl, m_pNodeR->m_iX - rr));
  const float right = static_cast<float>(std::max(m_pNodeL->m_iX + rl, m_pNodeR->m_iX + rr));
  const float top = static_cast<float>(std::min(m_pNodeL->m_iY - rl, m_pNodeR->m_iY - rr));
  const float bottom = static_cast<float>(std::max(m_pNodeL->m_iY + rl, m_pNodeR->m_iY + rr));
  const CFloatRect& view = context.m_ViewRect;
  return view.right > left && view.left < right && view.bottom > top && view.top < bottom;
}

void CObject_Bumper::Draw(const CDrawContext& context)
{
  if ((context.m_uCategoryMask & kDrawMaskIntoImage) && m_iInitialDisabled)
    return;
  // With graybox rendering on, the object is in the scene a second time under the graybox key, so
  // the layer tells which of the two calls this is. The graybox call ends here and never draws the
  // band.
  if (g_GameServices.m_bEditorGrayboxRendering && context.m_iCurrentLayer == 9)
  {
    if (context.m_uCategoryMask & kDrawFlagGraybox)
      DrawShape(context, GetEditColor(context), false);
    return;
  }
  CVector2 t[4];
  if (m_iDisabled || !m_pNodeL || !m_pNodeR || !context.m_plScratchImages || !GetTangentPoints(*m_pNodeL, *m_pNodeR, t))
    return;
  // The kicking side's tangent from B to A.
  const CVector2 b = m_iFlipped ? t[3] : t[1];
  const CVector2 a = m_iFlipped ? t[0] : t[2];
  const float f = BumperPop(m_iBumpTick, GetGameState().m_iTickCounter);
  const float ab = std::hypot(a.x - b.x, a.y - b.y);
  if (ab <= 0.0f)
    return;
  // Makes o a vector square to the side, 12 long at rest and 28 right after a hit. With A 100 to
  // the right of B, o is (0,-12) and then (0,-28).
  const float out = (12.0f + 16.0f * f) / ab;
  const CVector2 o{(a.y - b.y) * out, -(a.x - b.x) * out};
  // The strip's end pieces are 32 long, and the middle piece takes up the rest. A side of 40 has
  // no room for that, so each end gets 20 and the two inner points meet.
  const float e = std::min(ab * 0.5f, 32.0f);
  const CVector2 d{(a.x - b.x) / ab, (a.y - b.y) / ab};
  const CVector2 points[4] = {{b.x + o.x, b.y + o.y},
                              {b.x + o.x + e * d.x, b.y + o.y + e * d.y},
                              {a.x + o.x - e * d.x, a.y + o.y - e * d.y},
                              {a.x + o.x, a.y + o.y}};
  CImageD3D* image = SharedImage(m_iLootLeft > 0 ? "fx/bumper" : "fx/bumper_depleted");
  DrawImageStrip4(*context.m_plScratchImages, points, CDrawParams(DrawMode_Alpha, GetEditDrawColor(context, 0), image));
}

void CObject_Bumper_Precise::Serialize(CSerializer& s)
{
  CObject_Bumper::Serialize(s);
  m_Correction.Serialize(s);
}

// ---------------------------------------------------------------------------
// Circle bumpers.

void CObject_BumperCircle::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropIntIn(s, "radius", &m_iRadius, 24, 0, kMaxObjectExtent);
  PropInt(s, "hidden", &m_iInitialHidden, 0);
  SetRange(PropInt(s, "force", &m_iForce, 100), 20.0f, 220.0f);
  PropIntBool(s, "disabled", &m_iInitialDisabled);
  SetRange(PropInt(s, "loot", &m_iLoot, 12), 0.0f, 20.0f);
  PropEnum(s, "style", &m_iStyle, BumperStyle_Default, kCircleStyleNames);
  // The effect's default depends on the style, so the style must be read first.
  const char* fx = m_iStyle == BumperStyle_Snow     ? "_general/bumper_bump_snow"
                   : m_iStyle == BumperStyle_Hidden ? ""
                                                    : "_general/bumper_bump";
  PropFx(s, "fx_impact", &m_ImpactFx, fx);
}

void CObject_BumperCircle::Create()
{
  CObject_CircleBase::CreateStaticBody();
  SetFilter(*this);
  m_iBumpTick = 0;
  InputResetLoot();
  if (g_GameServices.m_bEditorGrayboxRendering)
    AddSelfToScene(*this, kCircleGrayboxKey);
  SetBallSoundParameter(*this, kBumperSizeParameter, static_cast<float>(m_iRadius * 2));
}

void CObject_BumperCircle::BeginContact(CObject* other, b2Contact* contact)
{
  if (!other || !m_pLevel)
    return;
  // Unlike the link, a disabled circle lets things through. Box2D enables a contact again on each
  // update, so SetEnabled holds for this step alone and the level's flag carries the state through
  // the rest of the touch.
  if (m_iDisabled)
  {
    // The ball passes through for the rest of this touch.
    contact->SetEnabled(false);
    if (contact->IsTouching())
      m_pLevel->m_ContactFlags.Set(contact, kContactFlag_DisabledForTouch);
    return;
  }
  m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
  const CContactImpact impact = GetContactImpact(contact, m_pBody);
  float strength = static_cast<float>(m_iForce) * kBumperForceScale;
  const uint32_t sound = KickSound(other, strength);
  if (m_iStyle != BumperStyle_Hidden)
    PostBallSound(*this, sound);
  // A circle has no back side: each hit kicks along the contact normal.
  m_PendingKick = CVector2{impact.m_Normal.x * strength, impact.m_Normal.y * strength};
  m_iBumpTick = GetGameState().m_iTickCounter;
  ScheduleKick(*this, static_cast<ObjectTimerCallback>(&CObject_BumperCircle::Kick), other);
  AddImpactMark(m_pLevel, impact);
  const char* name = BumpFxName(m_iLootLeft, HasOutputImpulse("ondepleted"));
  // A depleted hidden bumper goes back to its own impact effect. The effect for the last loot is
  // kept even when hidden.
  if (name && m_iLootLeft == 0 && m_iStyle == BumperStyle_Hidden)
    name = nullptr;
  SpawnBumpFx(*this, name, m_ImpactFx.m_spFx.get(), impact);
}

void CObject_BumperCircle::Kick(uint64_t objectId)
{
  CObject* object = FindStruck(m_pLevel, objectId);
  // Unlike the link's kick, this one makes no exception for objects without a body.
  if (!object || !object->m_pBody)
    return;
  ApplyKick(*this, *object, true);
}

void CObject_BumperCircle::LootDrip(uint64_t)
{
  DripLoot(*this, m_iStyle != BumperStyle_Hidden, static_cast<ObjectTimerCallback>(&CObject_BumperCircle::LootDrip));
}

void CObject_BumperCircle::InputResetLoot() { ResetLoot(*this); }

void CObject_BumperCircle::InputDepleteLoot()
{
  if (m_iLootLeft > 0)
    RestartTimer(kDripFirstDelay, false, static_cast<ObjectTimerCallback>(&CObject_BumperCircle::LootDrip), 0);
}

bool CObject_BumperCircle::IsVisible(const CDrawContext& context)
{
  if (context.m_iViewMode == 4)
    return false;
  return SquareMeetsView(context, static_cast<float>(m_iRadius + 24));
}

void CObject_BumperCircle::Draw(const CDrawContext& context)
{
  if ((context.m_uCategoryMask & kDrawMaskIntoImage) && m_iInitialDisabled)
    return;
  if (!context.m_plScratchImages)
    return;
  const CVector2 centre{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  const float radius = static_cast<float>(m_iRadius);
  if (g_GameServices.m_bEditorGrayboxRendering && context.m_iCurrentLayer == 11)
  {
    if (context.m_uCategoryMask & (kDrawMaskFlatEdit | kDrawFlagGraybox))
      DrawDisc(*context.m_plScratchImages, centre, radius, CDrawParams(DrawMode_Alpha, GetEditColor(context)));
    return;
  }
  if (m_iDisabled || m_iStyle == BumperStyle_Hidden)
    return;
  // The ring reaches from 6 inside the radius to 26 outside it, and both edges move with the pop.
  // A radius of 24 gives 18 to 50 at rest, and 34 to 66 right after a hit.
  const float r = radius + 16.0f * BumperPop(m_iBumpTick, GetGameState().m_iTickCounter);
  CImageD3D* image = SharedImage(m_iLootLeft > 0 ? "fx/bumper_loop" : "fx/bumper_loop_depleted");
  DrawRingTextured(*context.m_plScratchImages, centre, r - 6.0f, r + 26.0f,
                   CDrawParams(DrawMode_Alpha, GetEditDrawColor(context, 0), image));
}

// ---------------------------------------------------------------------------
// Descriptions.

namespace
{
// The casts turn handlers of TBumper into handlers of the base type, so a definition filled here
// must belong to objects that really are of type TBumper.
template <class TBumper>
void AddBumperInputs(CObjectDef& def)
{
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject::Enable), 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject::Disable), 0);
  def.AddInput("reset_loot", static_cast<ObjectPlainHandler>(&TBumper::InputResetLoot), 0);
  def.AddInput("deplete_loot", static_cast<ObjectPlainHandler>(&TBumper::InputDepleteLoot), 0);
  def.AddInput("set_depleted", static_cast<ObjectPlainHandler>(&TBumper::InputSetDepleted), 0);
}
} // namespace

void DescribeBumper(CObjectDef& def)
{
  for (const char* output : {"onbump", "ondepleted", "onloot"})
    def.m_lOutputs.push_back(MakeNameEntry(output));
  AddBumperInputs<CObject_Bumper>(def);
}

void DescribeBumperPrecise(CObjectDef& def)
{
  for (const char* output : {"onbump", "onloot"})
    def.m_lOutputs.push_back(MakeNameEntry(output));
  AddBumperInputs<CObject_Bumper_Precise>(def);
}

void DescribeBumperCircle(CObjectDef& def)
{
  for (const char* output : {"onloot", "onbump", "ondepleted"})
    def.m_lOutputs.push_back(MakeNameEntry(output));
  AddBumperInputs<CObject_BumperCircle>(def);
}
