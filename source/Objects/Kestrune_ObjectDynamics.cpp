/*
 * Turns circles placed in a level into groups of Box2D bodies, and joins, draws, sounds and
 * destroys those groups. The first circle of a connected set to be created becomes its root and
 * builds one shared system resource; Spawn then makes a runtime object of kind 153 that holds the
 * bodies, while the circles keep only settings. Pins and constraints look up spawned bodies by
 * position once, in their own Create, so a system must be spawned before them to be joined. The
 * runtime object handles contacts, water and rolling sounds through its root's settings. When it
 * goes, pins and constraints must drop their joint pointers before the world destroys the bodies
 * and, with them, the joints.
 */
#include "Objects/Kestrune_ObjectDynamics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "FxSystem.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_Ragdoll.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderLines.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Sound_Wwise.h"
#include "Vantro/Utils.h"

namespace
{
// Angles are kept as whole millionths of a radian: 1570796 times this is about 1.5708, a quarter
// turn.
constexpr float kMicroRadians = 0.000001f;
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
// A constraint's or pin's world body: a circle of 1 px that touches nothing.
constexpr float kEndBodyRadius = 1.0f;
constexpr float kEndBodyLinearDamping = 0.2f;
// A file's percentages are held within this: far past any table's, short
// of what the physics step cannot take.
constexpr int32_t kMaxPercent = 100000;
constexpr int32_t kKindWater = 78;
constexpr int32_t kKindDynamicSystem = 153;
constexpr int32_t kMaterialWater = 10;
constexpr float kImpactThreshold = 80.0f;
// Has the same form as the keys built below, layer << 16 | 0x80FF, so 0x17 puts splashes on layer
// 23.
constexpr int32_t kSplashLayerKey = 0x1780FF;
// The spawned system's Draw looks for exactly this edit colour and replaces it with the next one.
constexpr Color32 kGreyEdit = 0xA0404040u;
constexpr Color32 kGreyEditShown = 0xFF5F5F5Fu;
constexpr Color32 kIconTint = 0xFF999999u;
// The art of kind 132 starts each circle's hold this much later per id.
constexpr int64_t kHoldPhasePerId = 13;
// The art kinds' resource flags.
constexpr uint32_t kGfxMapAnimFlags = 0x01010200u;

const char* const kSkipCollisionNames[] = {"ball", "dynamic", "geometry", nullptr};

CVector2 PositionOf(const CObject& object)
{
  return CVector2{static_cast<float>(object.m_iX), static_cast<float>(object.m_iY)};
}
CVector2 Pixels(const b2Vec2& p) { return CVector2{p.x * kPixelsPerMetre, p.y * kPixelsPerMetre}; }
// Null for an object outside a level and for a level without a physics world; callers take that as
// nothing to do.
b2World* WorldOf(const CObject& object) { return object.m_pLevel ? object.m_pLevel->m_pWorld.get() : nullptr; }
float Distance(const CVector2& a, const CVector2& b) { return std::hypot(a.x - b.x, a.y - b.y); }
bool IconLoaded(const CImageD3D& icon) { return icon.m_spTexture != nullptr && icon.m_iWidth > 0; }
// An effect without emitters counts as no effect at all.
bool Spawnable(const CFxSystem* fx) { return fx && !fx->m_lEmitters.empty(); }
bool FlatDrawing(const CDrawContext& context) { return (context.m_uCategoryMask & kDrawMaskFlatEdit) != 0; }
int32_t Now() { return GetGameState().m_iTickCounter; }

bool SoundOn(const CLevel* level)
{
  return level && level->m_SoundHandler.m_pSound && !level->m_SoundHandler.m_pSound->m_bSoundOff;
}

// Id 0 stands for no sound, given when the name is empty or sound is off. Spawn resolves a
// system's names through here once, rather than at each contact.
uint32_t SoundIdOf(const CLevel* level, const std::string& name)
{
  return SoundOn(level) && !name.empty() ? AK::SoundEngine::GetIDFromString(name.c_str()) : 0;
}

// A static circle that touches nothing, for the world ends of joints.
b2Body* MakeWorldPoint(b2World* world, const CVector2& at)
{
  CBox2DParams params;
  params.m_iBodyType = b2_staticBody;
  params.m_fFriction = DefaultFixtureFriction();
  params.m_fRestitution = DefaultFixtureRestitution();
  params.m_fDensity = 1.0f;
  params.m_fLinearDamping = kEndBodyLinearDamping;
  b2Body* body = CreateCircleBody(world, at, kEndBodyRadius, params);
  if (!body)
    return nullptr;
  for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
  {
    // Box2D's usual filter lets two fixtures meet only if each one's mask holds the other's
    // category. With both words 0 that fails against any partner in the same or no group, so the
    // body serves purely as a joint's fixed end.
    b2Filter filter = fixture->GetFilterData();
    filter.categoryBits = 0;
    filter.maskBits = 0;
    fixture->SetFilterData(filter);
  }
  return body;
}

// The spawned systems' first bodies under the point: circles of kind 131
// holding it strictly, in level order.
std::vector<b2Body*> SystemsAt(const CLevel* level, const CVector2& point)
{
  std::vector<b2Body*> bodies;
  if (!level)
    return bodies;
  for (const std::shared_ptr<CObject>& object : level->m_lObjects)
  {
    // An exact kind test, so anchors and circles with an animation object are not found here. A
    // circle_dynamics made from the graphics map kind is found, because its Serialize changes its
    // kind to this one.
    if (object->m_iKind != kKindDynamicsCircle)
      continue;
    const CObject_Dynamics_Circle* circle = dynamic_cast<const CObject_Dynamics_Circle*>(object.get());
    // Null unless Spawn ran on this very circle and that system still exists. The other circles of
    // a set share the root but not its reference to the spawned system, so one system is normally
    // found through one circle.
    b2Body* body = circle ? circle->GetSystemBody() : nullptr;
    // Measured from the circle's placed centre, not from where the body has moved since. With a
    // radius of 50, a point 49 px away is inside and one exactly 50 px away is not.
    if (body && Distance(PositionOf(*circle), point) < static_cast<float>(circle->m_iRadius))
      bodies.push_back(body);
  }
  return bodies;
}

void DisableForTouch(CLevel* level, b2Contact* contact)
{
  if (!contact)
    return;
  // Box2D enables a contact again at its next update, so this alone lasts for one step. The flag
  // set below leaves a record on the level that outlasts it.
  contact->SetEnabled(false);
  if (level && contact->IsTouching())
    level->m_ContactFlags.Set(contact, kContactFlag_DisabledForTouch);
}

// The flat edit view gets a filled disc, other views a ring 4 px thick on the inside of the
// radius. Radius 50 gives a ring from 46 to 50; radius 3 has its inner edge held at 0 and so
// becomes a full disc.
void DrawCircleShape(const CDrawContext& context, const CObject_Circle& circle, Color32 colour)
{
  if (!context.m_plScratchImages)
    return;
  const CVector2 centre = PositionOf(circle);
  const float radius = static_cast<float>(circle.m_iRadius);
  const CDrawParams params(DrawMode_Alpha, colour);
  if (FlatDrawing(context))
    DrawDisc(*context.m_plScratchImages, centre, radius, params);
  else
    DrawRing(*context.m_plScratchImages, centre, std::max(radius - 4.0f, 0.0f), radius, params);
}

void DrawSquare(std::vector<CImageD3D*>& scratch, const CVector2& at, const CDrawParams& params)
{
  FillRect(scratch, CRectF{at.x - 3.0f, at.y - 3.0f, at.x + 3.0f, at.y + 3.0f}, params);
}

// Keeps the order of the remaining entries, which lets two lists stay matched by index when the
// same index is erased from both. An index past the end changes nothing.
template <typename T>
void EraseAt(std::vector<T>& list, size_t index)
{
  if (index < list.size())
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
}
} // namespace

bool IsDynamicsNodeKind(int32_t kind)
{
  return kind == kKindDynamicsCircle || kind == kKindDynamicsCircleAnimObject || kind == kKindDynamicsCircleGfxMap ||
         kind == kKindDynamicsAnchor;
}

// A spawned system keeps its bodies in its instance rather than in m_pBody, so it answers with the
// first of them, or null once it has none.
b2Body* GetPrimaryBody(const CObject& object)
{
  if (object.m_iKind == kKindDynamicSystem)
  {
    if (const CObject_Dyn_DynamicSystem* system = dynamic_cast<const CObject_Dyn_DynamicSystem*>(&object))
      return system->FirstBody();
  }
  return object.m_pBody;
}

// Compares the travel speed with the rim speed e = |angular velocity| x radius, both in pixels per
// second. It peaks at 1 when they agree, as in pure rolling, and falls off on either side. With e
// = 100, a speed of 50 gives 0.5, 100 gives 1, 150 gives 0.5 and 250 gives -0.5, so hard sliding
// goes below 0. Without spin it is 0, which also avoids the division.
float DynamicsRollRatio(float speed, float angularVelocity, float radius)
{
  const float e = std::fabs(angularVelocity) * radius;
  if (e <= 0.001f)
    return 0.0f;
  if (speed > e)
    return (2.0f * e - speed) / e;
  return speed / e;
}

// ---- Dynamics circles ------------------------------------------------------

CObject_Dynamics_Circle::~CObject_Dynamics_Circle() = default;

void CObject_Dynamics_Circle::Serialize(CSerializer& s)
{
  CObject_Circle::Serialize(s);
  PropString(s, "bone_name", &m_sBoneName, "");
  // Percent of the body's settings; physics refuses negative ones.
  PropIntIn(s, "friction", &m_iFriction, 30, 0, kMaxPercent);
  PropIntIn(s, "restitution", &m_iRestitution, 20, 0, kMaxPercent);
  PropIntIn(s, "density", &m_iDensity, 100, 0, kMaxPercent);
  PropObjectRef(s, "map", &m_iMap, kObjectIdNone);
  // The key is the opposite of the field: "spawned" true is kept as 0 in m_iInitialDisabled, the
  // value Create looks for.
  PropInvertedBool(s, "spawned", &m_iInitialDisabled, true);
  PropFloat(s, "push_x", &m_fPushX, 0.0f);
  PropFloat(s, "push_y", &m_fPushY, 100.0f);
  PropBool(s, "push_on_spawn", &m_bPushOnSpawn, false);
  PropIntIn(s, "damping_linear", &m_iDampingLinear, 20, 0, kMaxPercent);
  PropIntIn(s, "damping_angular", &m_iDampingAngular, 0, 0, kMaxPercent);
  // Unlike the friction, density and damping percentages this may be negative, which makes the
  // body rise instead of fall.
  PropIntIn(s, "gravity_scale", &m_iGravityScale, 100, -kMaxPercent, kMaxPercent);
  PropFlags(s, "skip_collision", &m_uSkipCollision, 0, kSkipCollisionNames);
  PropEnum(s, "draworder", &m_iDrawOrder, 13, kDrawLayerNames);
  PropGfxItem(s, "gfx", &m_Gfx, nullptr);
  // Old files name the art's image alone.
  if (s.m_iMode == CSerializer::Mode_ReadJson && s.m_pJsonValue && s.m_pJsonValue->IsObject())
  {
    // Comes after the "gfx" item has been read, so a non-empty "image" string replaces the image
    // named there. An empty or missing one leaves the item alone.
    const rapidjson::Value& json = *s.m_pJsonValue;
    auto image = json.FindMember("image");
    if (image != json.MemberEnd() && image->value.IsString() && image->value.GetStringLength() > 0)
      m_Gfx.m_sImage = image->value.GetString();
  }
  PropFloat(s, "gfx_scale", &m_fGfxScale, 1.0f);
  PropIntBool(s, "hide", &m_iInitialHidden);
  PropBool(s, "use_impact_fx", &m_bUseImpactFx, false);
  PropSoundEvent(s, "sound_impact", &m_sSoundImpact, "phy_imp_mainball");
  PropSoundEvent(s, "sound_rolling", &m_sSoundRolling, "phy_rol_mainball");
  PropFx(s, "fx_destroy", &m_FxDestroy, nullptr);
  PropIntIn(s, "bone_strength", &m_iBoneStrength, 100, 0, kMaxPercent);
}

// Clearing m_pRoot is what lets Create run again, since it returns at once for a circle that has a
// root. Dropping the weak reference does not destroy a spawned system; the level's runtime list
// holds that.
void CObject_Dynamics_Circle::Reset()
{
  CObject_Circle::Reset();
  m_pBody = nullptr;
  m_pRoot = nullptr;
  m_wpSpawned.reset();
}

// Puts the map area's id in the upper 16 bits so that equal circle ids in two areas give different
// resource names: area 3 and circle 7 give 0x30007. Outside a map area the plain id is used. The
// two parts stay apart as long as the circle's id fits in 16 bits.
int32_t CObject_Dynamics_Circle::GetHandle() const
{
  if (m_pLevel && m_pLevel->m_pMapArea)
    return static_cast<int32_t>((static_cast<uint32_t>(m_pLevel->m_pMapArea->m_iId) << 16) |
                                static_cast<uint32_t>(m_iId));
  return m_iId;
}

void CObject_Dynamics_Circle::Create()
{
  // A root is already set when a connected circle was created earlier. That circle built the
  // system for the whole set and handed it over in the loop below, so building again would give
  // the set two systems.
  if (m_pRoot)
    return;
  m_pRoot = this;
  const std::string name = "dynamics_" + std::to_string(GetHandle());
  // Without a resource the circle stays its own root but has no system, and Spawn refuses to run
  // for it.
  m_spSystem = GetDynamicsSystemResource(g_GameServices.m_pResourceHandler, name.c_str());
  if (!m_spSystem)
    return;
  BuildSystem();

  std::vector<CObject_NodeBase*> nodes;
  std::vector<CObject_Link*> links;
  CObject_Link::CollectConnected(this, nodes, links);
  // One circle marked as spawned is enough to spawn the whole set, and the set is spawned once
  // however many are marked.
  bool spawned = false;
  for (CObject_NodeBase* node : nodes)
  {
    CObject_Dynamics_Circle* circle =
        IsDynamicsNodeKind(node->m_iKind) ? dynamic_cast<CObject_Dynamics_Circle*>(node) : nullptr;
    if (!circle)
    {
      // A connected node of another type is reported and passed over; the other circles still get
      // their root and system.
      LogPrintF("pNode is not a dynamic circle.", 1);
      BreakIfDebugging();
      continue;
    }
    circle->m_pRoot = this;
    circle->m_spSystem = m_spSystem;
    if (circle->m_iInitialDisabled == 0)
      spawned = true;
  }
  if (spawned)
    Spawn();
}

namespace
{
// The set's art: the animation the build made, loaded by nothing else.
class CDynamicsArtRes : public CAnimObject2DRef
{
public:
  bool Load() override { return true; }
};
} // namespace

// The resource is always built first, since Spawn needs it. The joined art is optional: with no
// groups, no level or no finished layers, m_spArt and the bone map stay empty and the spawned
// system draws its ropes and each body's own art instead.
void CObject_Dynamics_Circle::BuildSystem()
{
  std::vector<CGfxMapGroup> groups = m_spSystem->Build(*this);
  m_lBoneMap.clear();
  m_spArt.reset();
  if (groups.empty() || !m_pLevel)
    return;
  std::vector<std::pair<int32_t, int32_t>> mapping;
  std::unique_ptr<CAnimObject2D> built = m_spSystem->BuildGfxMapArt(groups, PositionOf(*this), mapping);
  if (!built || built->m_lLayers.empty())
    return;
  const std::string name = "levels/" + m_pLevel->m_sName + "/gfxmap_" + std::to_string(GetHandle());
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  std::shared_ptr<CAnimObject2DRef> art;
  // Looks for art registered earlier under the same name, for instance by a previous build of this
  // set, so that it is refilled rather than registered twice.
  if (handler)
    art = std::static_pointer_cast<CAnimObject2DRef>(handler->Find(kKindAnimObject, name.c_str(), kGfxMapAnimFlags, true));
  if (!art)
  {
    art = std::make_shared<CDynamicsArtRes>();
    if (handler)
      handler->RegisterResource(art.get(), kKindAnimObject, name.c_str(), kGfxMapAnimFlags, true, nullptr);
  }
  // Assigns only the animation part, leaving the resource's own identity untouched. Anyone already
  // holding this resource therefore sees the new art without looking it up again.
  static_cast<CAnimObject2D&>(*art) = std::move(*built);
  m_spArt = art;
  // Pairs of body index and bone index, read by the spawned system's Draw. They are stored only
  // together with the art whose bones they name.
  m_lBoneMap = std::move(mapping);
}

// The kind is checked before the static cast, and an expired reference gives null. The temporary
// lock ends with the call, so the returned pointer is good only while something else, normally the
// level's runtime list, keeps the object.
CObject_Dyn_DynamicSystem* CObject_Dynamics_Circle::GetSpawnedSystem() const
{
  std::shared_ptr<CObject> spawned = m_wpSpawned.lock();
  return static_cast<CObject_Dyn_DynamicSystem*>(spawned && spawned->m_iKind == kKindDynamicSystem ? spawned.get()
                                                                                                    : nullptr);
}

// Gives only the first body of the system. Push and the pins and constraints all go through it, so
// in a set of several bodies they act on that one.
b2Body* CObject_Dynamics_Circle::GetSystemBody() const
{
  const CObject_Dyn_DynamicSystem* system = GetSpawnedSystem();
  return system ? system->FirstBody() : nullptr;
}

// May be called on any circle of the set: the bodies, position and sounds come from the root,
// while the push and the reference to the new system belong to the circle it was called on.
void CObject_Dynamics_Circle::Spawn()
{
  CObject_Dynamics_Circle* root = m_pRoot;
  // Box2D cannot create bodies in the middle of a step. A request that arrives in a locked world
  // is dropped, not put off until later.
  b2World* world = WorldOf(*this);
  if (!root || !root->m_spSystem || !world || world->IsLocked())
    return;
  std::shared_ptr<CObject> object = CreateObjectById(kKindDynamicSystem, m_pLevel);
  CObject_Dyn_DynamicSystem* system = dynamic_cast<CObject_Dyn_DynamicSystem*>(object.get());
  if (!system)
    return;
  // Weak, so the circle does not keep the system alive. A second spawn replaces this reference
  // while the earlier system goes on living; DestroyAll still finds that one through its root. It
  // must be set before Push, which reads it.
  m_wpSpawned = object;
  system->m_pRoot = root;
  system->m_iX = root->m_iX;
  system->m_iY = root->m_iY;
  // The new object is passed along as the owner of the bodies, the link BodyInContact uses later
  // to tell this system's side of a contact from the other.
  system->m_Instance = root->m_spSystem->CreateBodies(world, PositionOf(*root), system);
  system->m_fExtent = root->m_spSystem->m_fExtent;
  system->m_uSoundImpact = SoundIdOf(m_pLevel, root->m_sSoundImpact);
  system->m_uSoundRolling = SoundIdOf(m_pLevel, root->m_sSoundRolling);
  // -1 means that no rolling sound is playing.
  system->m_iRollingId = -1;
  system->m_iLastImpulseFrame = 0;
  // Added once the bodies and sound ids are in place, so the level never holds a half-filled
  // system from here. The level's list then keeps the object alive after the local pointer ends.
  m_pLevel->AddRuntimeObject(object, true);
  if (m_bPushOnSpawn)
    Push();
}

// The origin is the spawned system that set off the trigger, and only that one is removed. Systems
// point to their root, so this works on the root circle and does nothing on the set's other
// circles.
void CObject_Dynamics_Circle::DestroyFromTrigger(uint64_t, uint64_t, CObject* origin)
{
  if (!origin || origin->m_iKind != kKindDynamicSystem || !m_pLevel)
    return;
  const CObject_Dyn_DynamicSystem* system = dynamic_cast<const CObject_Dyn_DynamicSystem*>(origin);
  if (system && system->m_pRoot == this)
    m_pLevel->RemoveRuntimeObject(origin);
}

void CObject_Dynamics_Circle::DestroyAll()
{
  if (!m_pLevel)
    return;
  std::vector<std::shared_ptr<CObject>>& list = m_pLevel->m_lRuntimeObjects;
  // Runs from the back so that removing an entry does not shift those still to be visited. The
  // size is tested again on each turn because a removal may take more than one entry with it.
  for (size_t i = list.size(); i-- > 0;)
  {
    if (i >= list.size() || list[i]->m_iKind != kKindDynamicSystem)
      continue;
    const CObject_Dyn_DynamicSystem* system = dynamic_cast<const CObject_Dyn_DynamicSystem*>(list[i].get());
    if (system && system->m_pRoot == this)
      m_pLevel->RemoveRuntimeObject(list[i].get());
  }
}

// The impulse is mass x push / 100, so the change in speed does not depend on the mass: a push_y
// of 100 adds 1 metre per second along y to a light and a heavy body alike. It does nothing before
// a spawn or on a static body, and fixtures of density 0 sum to no mass and give no push.
void CObject_Dynamics_Circle::Push()
{
  b2Body* body = GetSystemBody();
  if (!body || body->GetType() != b2_dynamicBody)
    return;
  float mass = 0.0f;
  for (const b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
  {
    b2MassData data;
    fixture->GetMassData(&data);
    mass += data.mass;
  }
  body->SetAwake(true);
  // A file's push of any size: far past any table's, the world stays finite.
  constexpr float kMaxPush = 1.0e6f;
  const float x = std::clamp(m_fPushX, -kMaxPush, kMaxPush), y = std::clamp(m_fPushY, -kMaxPush, kMaxPush);
  body->ApplyLinearImpulse(b2Vec2(mass * x * 0.01f, mass * y * 0.01f), body->GetPosition(), true);
}

void CObject_Dynamics_Circle::OnDestroy()
{
  // Plays only in the current level, so tearing down another level starts no effects. This one
  // appears at the placed centre on layer 31; a spawned system plays the same effect at its first
  // body on layer 5.
  if (m_pLevel && m_pLevel->m_iActivityState == kLevelCurrent && Spawnable(m_FxDestroy.m_spFx.get()))
  {
    const CVector2 at = PositionOf(*this);
    SpawnFx(m_FxDestroy.m_spFx.get(), CVector3{at.x, at.y, 0.0f}, (31 << 16) | 0x80FF, false, 0, true, true);
  }
}

// Shared by the placed circle and the spawned system, which passes its root's flags. A contact
// with no object on the other side is never skipped.
bool CObject_Dynamics_Circle::SkipsContact(uint32_t skip, const CObject* other)
{
  if (!other)
    return false;
  return (other->m_iKind == ObjectKind_Ball && (skip & kDynamicsSkipBall)) ||
         (other->m_iKind == kKindDynamicSystem && (skip & kDynamicsSkipDynamic));
}

void CObject_Dynamics_Circle::BeginContact(CObject* other, b2Contact* contact)
{
  if (SkipsContact(m_uSkipCollision, other))
    DisableForTouch(m_pLevel, contact);
}

void CObject_Dynamics_Circle::Draw(const CDrawContext& context)
{
  DrawCircleShape(context, *this, GetEditColor(context));
}

// ---- The other placed kinds ----------------------------------------------

CObject_Dynamics_Circle_AnimObject::~CObject_Dynamics_Circle_AnimObject() = default;

void CObject_Dynamics_Circle_AnimObject::Serialize(CSerializer& s)
{
  CObject_Dynamics_Circle::Serialize(s);
  PropAnimObject(s, "anim_object", &m_AnimObject, nullptr);
  // Follows the animation object because the action's name is given that animation to be looked up
  // in.
  PropAnimName(s, "anim_hold", &m_AnimHold, m_AnimObject.m_spAnim.get(), true);
  PropFloat(s, "anim_object_scale", &m_fAnimObjectScale, 1.0f);
}

void CObject_Dynamics_Circle_AnimObject::Create()
{
  CObject_Dynamics_Circle::Create();
  m_Queue.Clear();
  const int64_t clock = GetGameState().m_iGameClock;
  const CAnimObject2D* anim = m_AnimObject.m_spAnim.get();
  // A failed load leaves the object without actions.
  if (!anim || anim->m_lActions.empty())
  {
    // Holds action 0 all the same, so the queue has an entry after the Clear above.
    m_Queue.SetHold(0, clock, 1.0f, kAnimDefaultBlend);
    return;
  }
  // A negative index means that no action was chosen, and the first one is held.
  const int32_t hold = m_AnimHold.m_iAction >= 0 ? m_AnimHold.m_iAction : 0;
  // The offset keeps neighbouring circles from moving in step: ids 1 and 2 start 13 and 26
  // animation ticks after the clock.
  m_Queue.SetHold(hold, clock + kHoldPhasePerId * static_cast<int64_t>(m_iId) * kAnimTickOne, 1.0f,
                  kAnimDefaultBlend);
}

void CObject_Dynamics_Circle_GfxMap::Serialize(CSerializer& s)
{
  CObject_Dynamics_Circle::Serialize(s);
  // Once read or written it is a circle_dynamics and saves as one; the
  // defaults at creation leave the kind it was made as.
  if (s.m_iMode == CSerializer::Mode_Defaults)
    return;
  m_iKind = kKindDynamicsCircle;
  // Replaces a "type" already in the JSON object, or adds one. StringRef copies nothing, so the
  // definition's name must outlive the JSON value.
  if (s.m_iMode == CSerializer::Mode_WriteJson && s.m_pJsonValue && s.m_pJsonAllocator)
    CJsonNode(s.m_pJsonValue, s.m_pJsonAllocator).GetOrAddMember("type").m_pValue->SetString(
        rapidjson::StringRef(GetDef().m_pTypeName));
}

void CObject_Dynamics_Anchor::Serialize(CSerializer& s) { CObject_Dynamics_Circle::Serialize(s); }

void CObject_Dynamics_Anchor::Draw(const CDrawContext& context)
{
  // In view mode 0 an anchor shows nothing; the other modes draw its circle, with the icon on top
  // once its texture is loaded.
  if (context.m_iViewMode == 0)
    return;
  DrawCircleShape(context, *this, GetEditColor(context));
  const CImageD3D& icon = GetDef().m_EditIcon;
  if (IconLoaded(icon))
    DrawEditIcon(context, icon, kIconTint, 0.0f);
}

CObject_Dynamics_Link::~CObject_Dynamics_Link() = default;

// The outlines are cleared before anything is checked, so a link that has lost a node draws
// nothing rather than its old shape. The position moves to the centre of the shape, rounded to
// whole pixels, only when there is an outline to take it from.
void CObject_Dynamics_Link::Create()
{
  m_lBodyOutline.clear();
  m_lDrawOutline.clear();
  if (!m_pNodeL || !m_pNodeR)
    return;
  BuildOutline();
  if (m_lBodyOutline.empty())
    return;
  CVector2 centre;
  GetCenter(centre, nullptr);
  m_iX = static_cast<int32_t>(std::lround(centre.x));
  m_iY = static_cast<int32_t>(std::lround(centre.y));
}

void CObject_Dynamics_Link::Draw(const CDrawContext& context)
{
  const Color32 colour = GetEditColor(context);
  if (FlatDrawing(context))
  {
    DrawShape(context, colour, false);
    return;
  }
  // The outline holds the link's two sides one after the other, the first half and then the rest,
  // and each is drawn as its own line. Below 4 points a side would have fewer than the 2 a line
  // needs; 5 points split into 2 and 3.
  const int n = static_cast<int>(m_lDrawOutline.size());
  if (!context.m_plScratchImages || n < 4)
    return;
  const CDrawParams params(DrawMode_Alpha, colour);
  DrawPolylineOneSided(*context.m_plScratchImages, m_lDrawOutline.data(), n / 2, 4.0f, params);
  DrawPolylineOneSided(*context.m_plScratchImages, m_lDrawOutline.data() + n / 2, n - n / 2, 4.0f, params);
}

CObject_Dynamics_Link_Rope::~CObject_Dynamics_Link_Rope() = default;

void CObject_Dynamics_Link_Rope::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropObjectRef(s, "node_l", &m_iNodeL, 0);
  PropObjectRef(s, "node_r", &m_iNodeR, 0);
  PropBool(s, "attach_to_center", &m_bAttachToCenter, true);
  PropBool(s, "collide_connected", &m_bCollideConnected, true);
  PropImageResource(s, &m_Image);
  PropFloat(s, "width", &m_fWidth, 8.0f);
}

// Moves each end from its node's centre towards the other node, by half the radius when attached
// to the centre and by the full radius otherwise. Nodes at x = 0 with radius 20 and x = 100 with
// radius 10 give 10 and 95, or 20 and 90. Nodes on the same spot have no direction, so both
// anchors stay at the centres. Without both nodes it returns false and leaves a and b unset.
bool CObject_Dynamics_Link_Rope::GetAnchors(CVector2& a, CVector2& b, bool attachToCenter) const
{
  if (!m_pNodeL || !m_pNodeR)
    return false;
  const CVector2 l = PositionOf(*m_pNodeL);
  const CVector2 r = PositionOf(*m_pNodeR);
  const float length = Distance(l, r);
  const CVector2 d = length > 0.0f ? CVector2{(r.x - l.x) / length, (r.y - l.y) / length} : CVector2{0.0f, 0.0f};
  const float k = attachToCenter ? 0.5f : 1.0f;
  const float rl = static_cast<float>(m_pNodeL->m_iRadius) * k;
  const float rr = static_cast<float>(m_pNodeR->m_iRadius) * k;
  a = CVector2{l.x + d.x * rl, l.y + d.y * rl};
  b = CVector2{r.x - d.x * rr, r.y - d.y * rr};
  return true;
}

void CObject_Dynamics_Link_Rope::Draw(const CDrawContext& context)
{
  CVector2 a, b;
  // Passing false draws the line from rim to rim, whatever m_bAttachToCenter says.
  if (!context.m_plScratchImages || !GetAnchors(a, b, false))
    return;
  DrawThickLine(*context.m_plScratchImages, a, b, FlatDrawing(context) ? 16.0f : 4.0f,
                CDrawParams(DrawMode_Alpha, GetEditColor(context)));
}

CObject_Dynamics_GfxMap::~CObject_Dynamics_GfxMap() = default;

bool CObject_Dynamics_GfxMap::IsVisible(const CDrawContext& context)
{
  // A map that has been taken over is hidden in view mode 0 only, so it can still be seen in the
  // other views. Reset clears the mark and the map shows again.
  if (context.m_iViewMode == 0 && m_bTakenOver)
    return false;
  return CObject_Gfx::IsVisible(context);
}

void CObject_Dynamics_GfxMap::Serialize(CSerializer& s)
{
  CObject_Gfx::Serialize(s);
  PropFloat(s, "tesselate_detail", &m_fTesselateDetail, 40.0f);
}

void CObject_Dynamics_GfxMap::Reset()
{
  CObject_Gfx::Reset();
  m_bTakenOver = false;
  m_pBody = nullptr;
}

CFloatRect CObject_Dynamics_GfxMap::GetDrawRect() const { return m_Gfx.m_Area; }

// ---- The spawned system ----------------------------------------------------

CObject_Dyn_DynamicSystem::~CObject_Dyn_DynamicSystem() = default;

// Finds which side of the contact is this system's. When two of its own bodies touch each other,
// fixture A's body is returned; a contact that does not involve the system gives null.
b2Body* CObject_Dyn_DynamicSystem::BodyInContact(b2Contact* contact) const
{
  if (!contact)
    return nullptr;
  b2Body* a = contact->GetFixtureA()->GetBody();
  if (GetBodyObject(a) == this)
    return a;
  b2Body* b = contact->GetFixtureB()->GetBody();
  return GetBodyObject(b) == this ? b : nullptr;
}

// Follows the first body, and falls back to the position copied from the root at spawn when there
// is none. The second argument is ignored, so callers may pass the same variable twice.
CVector2& CObject_Dyn_DynamicSystem::GetPosition(CVector2& out, const CVector2&) const
{
  const b2Body* body = FirstBody();
  out = body ? Pixels(body->GetPosition()) : PositionOf(*this);
  return out;
}

bool CObject_Dyn_DynamicSystem::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  CVector2 at;
  GetPosition(at, at);
  // Leaves a margin of a tenth around the first body: an extent of 100 tests a square reaching 110
  // px to each side.
  const float half = 1.1f * m_fExtent;
  const CFloatRect& view = context.m_ViewRect;
  return at.x + half > view.left && at.x - half < view.right && at.y + half > view.top && at.y - half < view.bottom;
}

int32_t CObject_Dyn_DynamicSystem::GetLayerKey() const
{
  // Without a root the layer is 13, the same as the default of "draworder"; the key is then
  // 0xD80FF.
  const int32_t layer = m_pRoot ? m_pRoot->m_iDrawOrder : 13;
  return (layer << 16) | 0x80FF;
}

void CObject_Dyn_DynamicSystem::Draw(const CDrawContext& context)
{
  std::vector<CImageD3D*>* scratch = context.m_plScratchImages;
  const b2Body* first = FirstBody();
  if (!scratch || !m_pRoot || !first)
    return;
  Color32 colour = GetEditColor(context);
  if (colour == kGreyEdit)
    colour = kGreyEditShown;
  const int32_t mode = context.m_iViewMode;
  // View modes 2 and 3 show nothing of the system while the game is paused.
  if ((mode == 2 || mode == 3) && g_GameServices.m_bPaused)
    return;
  const bool graybox = g_GameServices.m_bEditorGrayboxRendering;
  const CVector2 origin = Pixels(first->GetPosition());

  if (mode == 0)
  {
    // View mode 0 picks one of three ways to draw: the root's animation, the art joined from
    // graphics maps, or ropes and bodies one by one. An animated root whose animation failed to
    // load takes none of them and falls through to the graybox drawing at the end.
    if (m_pRoot->m_iKind == kKindDynamicsCircleAnimObject)
    {
      auto* root = static_cast<CObject_Dynamics_Circle_AnimObject*>(m_pRoot);
      CAnimObject2D* anim = root->m_AnimObject.m_spAnim.get();
      if (anim && !anim->m_lActions.empty())
      {
        const CAnimBounds& bound = anim->m_RestBounds;
        const float width = bound.m_fMaxX - bound.m_fMinX;
        if (width > 0.0f)
        {
          // Scales the animation so that its width at rest matches the circle's diameter times the
          // object's scale: radius 50, scale 1 and a width of 200 give 0.5.
          const float f = static_cast<float>(root->m_iRadius) * root->m_fAnimObjectScale * 2.0f / width;
          const float angle = first->GetAngle();
          // The centre of the art at rest, already scaled. It need not be the art's own origin, so
          // it is turned by the body's angle and taken off the position below; the art's centre
          // then sits on the body and the art spins about it.
          const CVector2 c{f * (bound.m_fMinX + bound.m_fMaxX) * 0.5f, f * (bound.m_fMinY + bound.m_fMaxY) * 0.5f};
          const float cs = std::cos(angle);
          const float sn = std::sin(angle);
          const CPosAngle at{origin.x - (c.x * cs - c.y * sn), origin.y - (c.x * sn + c.y * cs), angle};
          DrawAnimObject(root->m_Queue, *scratch, *anim, at, f, GetGameState().m_iGameClock,
                         CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu), false);
        }
        return;
      }
    }
    else if (m_pRoot->m_spArt && !m_pRoot->m_spArt->m_lLayers.empty() && m_pRoot->m_spSystem)
    {
      CAnimObject2D& art = *m_pRoot->m_spArt;
      const CFloatRect& bound = m_pRoot->m_spSystem->m_Bound;
      const float w = bound.right - bound.left;
      if (w > 0.0f)
      {
        auto pose = std::make_unique<CAnimPose>();
        // Starts from the rest pose, so bones that no body drives keep a defined state.
        for (size_t i = 0; i < art.m_lBones.size() && i < static_cast<size_t>(kAnimMaxBones); ++i)
          pose->m_aBoneStates[i] = art.m_lBones[i].m_Rest;
        for (const auto& [body, bone] : m_pRoot->m_lBoneMap)
        {
          // Pairs that point outside either list are passed over, and a body that is gone leaves
          // its bone at rest.
          if (body < 0 || static_cast<size_t>(body) >= m_Instance.m_lBodies.size() || bone < 0 ||
              bone >= kAnimMaxBones || !m_Instance.m_lBodies[static_cast<size_t>(body)].first)
            continue;
          const b2Body* moving = m_Instance.m_lBodies[static_cast<size_t>(body)].first;
          const CVector2 p = Pixels(moving->GetPosition());
          CAnimBoneState& state = pose->m_aBoneStates[bone];
          // Bones are placed relative to the first body, in units of the art's width, which the
          // scale w given to the transform below undoes. With w = 200, a body 40 px to the right
          // is stored as 0.2 and drawn 40 px to the right.
          state.m_fX = (p.x - origin.x) / w;
          state.m_fY = (p.y - origin.y) / w;
          state.m_fAngle = moving->GetAngle();
        }
        for (size_t i = 0; i < art.m_lLayers.size() && i < static_cast<size_t>(kAnimMaxLayers); ++i)
        {
          const CAnimLayer& layer = art.m_lLayers[i];
          pose->m_aLayerStates[i] = CAnimLayerState{layer.m_fScaleX, layer.m_fScaleY, layer.m_uVisible};
        }
        art.ComputeBoneMatrices(*pose);
        CMatrix3 object;
        // The angle is 0 because each driven bone already carries its body's own world angle;
        // adding one here would turn the bones twice.
        MakeAnimTransform(object, CPosAngle{origin.x, origin.y, 0.0f}, w, false);
        const CDrawParams params(DrawMode_Alpha, 0xFFFFFFFFu);
        for (int32_t i = 0; i < static_cast<int32_t>(art.m_lLayers.size()); ++i)
          art.DrawLayer(*scratch, i, *pose, object, params);
      }
      return;
    }
    else
    {
      // Ropes come before the bodies so that the bodies cover their ends, which run to the body
      // positions rather than to the joint anchors.
      for (const auto& [joint, rope] : m_Instance.m_lRopes)
      {
        CImageD3D* image = rope.m_pImage;
        if (!joint || !image || image->m_iWidth <= 0 || image->m_iHeight <= 0)
          continue;
        const CVector2 points[2] = {Pixels(joint->GetBodyA()->GetPosition()), Pixels(joint->GetBodyB()->GetPosition())};
        // One repeat of the picture per width x its aspect, measured on the
        // distance the nodes were placed at.
        const float repeat = rope.m_fWidth * static_cast<float>(image->m_iHeight) / static_cast<float>(image->m_iWidth);
        const float along = Distance(points[0], points[1]);
        // Repeats per pixel at the present length. The length cancels out, so the number of
        // repeats is fixed and the picture stretches with the rope. Width 8 with a 64 x 32 image
        // gives a repeat of 4; nodes placed 100 px apart then show 25 repeats, and at 200 px the
        // scale is 0.125, still 25.
        const float scale = along > 0.0f && repeat > 0.0f ? rope.m_fNodeDistance / along / repeat : 0.0f;
        DrawPolylineTexturedRange(*scratch, points, 2, rope.m_fWidth, scale, 0.0f,
                                  CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu, image));
      }
      for (const auto& [body, def] : m_Instance.m_lBodies)
      {
        if (!body)
          continue;
        const CVector2 p = Pixels(body->GetPosition());
        if (def.m_pArt && def.m_pArt->m_spImage)
        {
          // A copy, because the area is moved below and the definition's art must stay at its
          // placed position for the next frame.
          CGfxItem item = *def.m_pArt;
          const float angle = body->GetAngle();
          const CFloatRect& area = item.m_Area;
          if (area.right > area.left && area.bottom > area.top)
          {
            // The area is stored where the art was placed, so it moves by as much as the body has:
            // an art origin of (100, 100) and a body at (130, 90) shift it by (30, -10). The art
            // is then turned about the body.
            const CVector2 shift{p.x - def.m_ArtOrigin.x, p.y - def.m_ArtOrigin.y};
            item.m_Area = CFloatRect{area.left + shift.x, area.top + shift.y, area.right + shift.x, area.bottom + shift.y};
            item.DrawRotated(*scratch, p, angle, 0xFFFFFFFFu);
          }
          else
          {
            // Art without an area takes its size from the root's radius, not the body's own:
            // radius 50 at art scale 1 is drawn 100 px wide, centred on the body.
            const float half = static_cast<float>(m_pRoot->m_iRadius) * def.m_fArtScale;
            item.DrawCentred(*scratch, p, 2.0f * half, angle, 0xFFFFFFFFu);
          }
        }
        else if (graybox && !def.m_bHidden)
          DrawBodyDebug(*scratch, body, colour, CVector2{0.0f, 0.0f}, 1.0f);
      }
      return;
    }
  }
  // Reached in the view modes other than 0, and in mode 0 by an animated root without a usable
  // animation.
  if (graybox)
    m_Instance.DrawDebug(context, colour);
}

// The order matters: the effect needs the position of a living body, the sound and timers must
// stop while the object is whole, and the joints must be forgotten before the bodies are
// destroyed.
void CObject_Dyn_DynamicSystem::OnDestroy()
{
  CLevel* level = m_pLevel;
  if (level && m_pRoot && level->m_iActivityState == kLevelCurrent && Spawnable(m_pRoot->m_FxDestroy.m_spFx.get()))
  {
    CVector2 at;
    // Read while the bodies still exist; after DestroyBodies it would give the spawn position
    // instead.
    GetPosition(at, at);
    SpawnFx(m_pRoot->m_FxDestroy.m_spFx.get(), CVector3{at.x, at.y, 0.0f}, (5 << 16) | 0x80FF, false, 0, true, true);
  }
  if (m_iRollingId != -1)
  {
    PostBallSound(*this, kDynamicsSoundRollingStop);
    m_iRollingId = -1;
  }
  if (level)
  {
    // Cancelled in both timer lists, so the callback cannot run on an object that is gone,
    // whichever list holds it.
    const ObjectTimerCallback stop = static_cast<ObjectTimerCallback>(&CObject_Dyn_DynamicSystem::StopRollingSound);
    level->m_TickTimers.Cancel(*this, stop);
    level->m_GameTimers.Cancel(*this, stop);
    // The pins and constraints must not keep the joints the world destroys
    // with these bodies.
    for (const auto& entry : m_Instance.m_lBodies)
      ForgetDynamicsJointsOn(*level, entry.first);
  }
  m_Instance.DestroyBodies(level ? level->m_pWorld.get() : nullptr);
  // Cleared only if the root still refers to this system; the reference to a later spawn is left
  // alone.
  if (m_pRoot && m_pRoot->GetSpawnedSystem() == this)
    m_pRoot->m_wpSpawned.reset();
}

void CObject_Dyn_DynamicSystem::BeginContact(CObject* other, b2Contact* contact)
{
  if (!other || !m_pRoot)
    return;
  // Checked before anything else, so a skipped contact causes no sound and no splash.
  if (CObject_Dynamics_Circle::SkipsContact(m_pRoot->m_uSkipCollision, other))
  {
    DisableForTouch(m_pLevel, contact);
    return;
  }
  if (other->m_iKind != kKindWater)
    return;
  PostBallSound(*this, kDynamicsSoundWaterEnter1);
  PostBallSound(*this, kDynamicsSoundWaterEnter2);
  // A contact without manifold points, as with a sensor, has no place for a splash. The sounds
  // above and the water count below do not depend on it.
  if (contact && contact->GetManifold()->pointCount > 0)
  {
    b2WorldManifold manifold;
    contact->GetWorldManifold(&manifold);
    const CVector2 point = Pixels(manifold.points[0]);
    const CKestrune_RenderResources& fx = GetRenderResources();
    if (Spawnable(fx.m_pWaterSplashFx))
      SpawnFx(fx.m_pWaterSplashFx, CVector3{point.x, point.y, 0.0f}, kSplashLayerKey, false, 0, true, true);
    const b2Body* body = BodyInContact(contact);
    const b2Vec2 velocity = body ? body->GetLinearVelocity() : b2Vec2(0.0f, 0.0f);
    // The velocity is reversed, so the directional splash points back along the path the body came
    // by. The factor of 100 changes the length only, not the angle.
    if (Spawnable(fx.m_pWaterSplashDirectionalFx))
      SpawnFx(fx.m_pWaterSplashDirectionalFx,
              CVector3{point.x, point.y, AngleOfVector(velocity.x * -100.0f, velocity.y * -100.0f)}, kSplashLayerKey,
              false, 1, true, true);
  }
  // Each water object is listed once, however many of the system's bodies or fixtures touch it, so
  // one removal is enough to leave it.
  for (int32_t i = 0; i < m_iWaterCount; ++i)
  {
    if (m_apWater[i] == other)
      return;
  }
  // There is room for four waters at a time. A fifth is not recorded, and its EndContact then
  // finds no entry and changes nothing.
  if (m_iWaterCount < 4)
    m_apWater[m_iWaterCount++] = other;
}

void CObject_Dyn_DynamicSystem::EndContact(CObject* other, b2Contact* contact)
{
  if (!other || other->m_iKind != kKindWater)
    return;
  const b2Body* body = BodyInContact(contact);
  if (body && other->m_pBody)
  {
    // The body may touch the water with other fixtures. The contact now ending is left out, and if
    // another between the same two bodies still touches, the body has not left yet.
    for (const b2ContactEdge* edge = body->GetContactList(); edge; edge = edge->next)
    {
      if (edge->contact != contact && edge->other == other->m_pBody && edge->contact->IsTouching())
        return;
    }
  }
  int32_t at = -1;
  for (int32_t i = 0; i < m_iWaterCount; ++i)
  {
    if (m_apWater[i] == other)
      at = i;
  }
  if (at < 0)
    return;
  // Moves the later entries down so that the used slots stay together at the front, as the loops
  // over m_iWaterCount expect.
  for (int32_t i = at; i + 1 < m_iWaterCount; ++i)
    m_apWater[i] = m_apWater[i + 1];
  m_apWater[--m_iWaterCount] = nullptr;
  // The leaving sounds wait for the last water: going from two overlapping waters into one of them
  // is silent.
  if (m_iWaterCount == 0)
  {
    PostBallSound(*this, kDynamicsSoundWaterLeave1);
    PostBallSound(*this, kDynamicsSoundWaterLeave2);
  }
}

void CObject_Dyn_DynamicSystem::OnContactImpulse(CObject* other, b2Contact* contact, const b2ContactImpulse* impulse)
{
  if (!m_pRoot || !m_pRoot->m_bUseImpactFx)
    return;
  // While any water is listed it decides the material, whatever surface was hit.
  const int32_t material = m_iWaterCount > 0 ? kMaterialWater : GetSurfaceMaterial(other);
  m_SurfaceSound.SetMaterial(*this, material, false);
  if (b2Body* body = BodyInContact(contact))
    PlayImpactFromContact(m_SurfaceSound, *this, contact, body, impulse, material, m_uSoundImpact, m_uSoundImpact,
                          kImpactThreshold);
  const int32_t now = Now();
  // Rolling begins when one impulse follows another within the start time, which means lasting
  // contact; a lone bounce only records its tick. The last tick must therefore be updated after
  // this test.
  if (m_iRollingId == -1 && now - m_iLastImpulseFrame < MsToTicks(g_BallSettings.m_iRollingStartMs))
    m_iRollingId = PostBallSound(*this, m_uSoundRolling);
  m_iLastImpulseFrame = now;

  if (const b2Body* first = FirstBody())
  {
    // Converted from metres to pixels per second, because the ratio below multiplies the spin by a
    // radius in pixels.
    const float speed = first->GetLinearVelocity().Length() * kPixelsPerMetre;
    const float spin = first->GetAngularVelocity();
    // Only plain circles use their own radius; the other root kinds are treated as 50 px.
    const float radius = m_pRoot->m_iKind == kKindDynamicsCircle ? static_cast<float>(m_pRoot->m_iRadius) : 50.0f;
    SetBallSoundParameter(*this, kDynamicsParameterSpeed, speed);
    SetBallSoundParameter(*this, kDynamicsParameterSpin, spin);
    SetBallSoundParameter(*this, kDynamicsParameterRollRatio, DynamicsRollRatio(speed, spin, radius));
  }
  // Each impulse starts the wait afresh, so the sound stops once no impulse has come for the whole
  // stop time.
  if (m_iRollingId != -1)
    RestartTimer(MsToTicks(g_BallSettings.m_iRollingStopMs), true,
                 static_cast<ObjectTimerCallback>(&CObject_Dyn_DynamicSystem::StopRollingSound), 0);
}

void CObject_Dyn_DynamicSystem::StopRollingSound(uint64_t)
{
  PostBallSound(*this, kDynamicsSoundRollingStop);
  m_iRollingId = -1;
}

// ---- Pins and constraints --------------------------------------------------

CObject_Dynamics_Pin_Revolve::~CObject_Dynamics_Pin_Revolve() = default;

void CObject_Dynamics_Pin_Revolve::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropBool(s, "pin_to_world", &m_bPinToWorld, false);
  PropAngle(s, "angle_limit", &m_iAngleLimit, 0);
}

void CObject_Dynamics_Pin_Revolve::Reset()
{
  CObject::Reset();
  // Only the pointers are dropped; neither the body nor the joints are destroyed here.
  m_pWorldBody = nullptr;
  m_lJoints.clear();
}

void CObject_Dynamics_Pin_Revolve::Create()
{
  m_lJoints.clear();
  m_pWorldBody = nullptr;
  b2World* world = WorldOf(*this);
  if (!world)
    return;
  const CVector2 at = PositionOf(*this);
  // Each circle under the pin stands for the first body of the system it
  // spawned; circles hold no body of their own.
  std::vector<b2Body*> candidates = SystemsAt(m_pLevel, at);
  if (candidates.empty())
    return;
  b2Body* reference = nullptr;
  // Pinned to the world, each body under the pin is joined to a fixed point: three bodies make
  // three joints. Otherwise the first body found serves as the reference and the rest are joined
  // to it, so three bodies make two joints and a single one makes none. If the fixed point cannot
  // be made, the first body takes its place.
  if (m_bPinToWorld)
  {
    m_pWorldBody = MakeWorldPoint(world, at);
    reference = m_pWorldBody;
  }
  // The setting is the full swing, half to each side: 1570796 allows about 0.785 radians either
  // way. A setting of 0 leaves the joint free to turn.
  const float limit = static_cast<float>(m_iAngleLimit) * kMicroRadians * 0.5f;
  for (b2Body* body : candidates)
  {
    if (!reference)
    {
      reference = body;
      continue;
    }
    if (body == reference)
      continue;
    b2RevoluteJoint* joint = CreateRevoluteJoint(world, reference, body, at);
    if (!joint)
      continue;
    if (m_iAngleLimit != 0 && limit > 0.0f)
    {
      reference->SetAwake(true);
      body->SetAwake(true);
      joint->SetLimits(-limit, limit);
      joint->EnableLimit(true);
    }
    // Borrowed: the world owns the joint and destroys it together with either body.
    // ForgetDynamicsJointsOn takes it off this list before that happens.
    m_lJoints.push_back(joint);
  }
}

void CObject_Dynamics_Pin_Revolve::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  const CDrawParams params(DrawMode_Alpha, GetEditColor(context));
  for (b2Joint* joint : m_lJoints)
    DrawDisc(*context.m_plScratchImages, Pixels(joint->GetAnchorA()), 4.0f, params);
}

CObject_Dynamics_ConstraintBase::~CObject_Dynamics_ConstraintBase() = default;

void CObject_Dynamics_ConstraintBase::Reset()
{
  CObject_LineBase::Reset();
  m_lJoints.clear();
  m_pEndBody = nullptr;
}

// Keeps both sides at 2 or more, so an edited size of (0, 5) becomes (2, 5).
CIntPair CObject_Dynamics_ConstraintBase::SnapEditSize(const CIntPair& size, int32_t) const
{
  return CIntPair{std::max(size.x, 2), std::max(size.y, 2)};
}

std::vector<b2Body*> CObject_Dynamics_ConstraintBase::FindSystemsAt(const CVector2& point) const
{
  return SystemsAt(m_pLevel, point);
}

void CObject_Dynamics_ConstraintBase::Create()
{
  CObject_LineBase::Create();
  m_lJoints.clear();
  m_pEndBody = nullptr;
  b2World* world = WorldOf(*this);
  if (!world)
    return;
  CVector2 endA, endB;
  GetEnds(endA, endB);
  std::vector<b2Body*> atA = FindSystemsAt(endA);
  std::vector<b2Body*> atB = FindSystemsAt(endB);
  // With no spawned system at either end there is nothing to hold, and Draw shows the placed line
  // instead.
  if (atA.empty() && atB.empty())
    return;
  if (atA.empty() || atB.empty())
  {
    // An end over empty space is fastened to the world: a fixed point is made there and stands in
    // for the missing body, so the loops below need no special case.
    m_pEndBody = MakeWorldPoint(world, atA.empty() ? endA : endB);
    if (!m_pEndBody)
      return;
    (atA.empty() ? atA : atB).push_back(m_pEndBody);
  }
  // Joins each body at one end to each body at the other: two and three bodies make six joints. A
  // body found at both ends is not paired with itself, since Box2D needs two different bodies for
  // a joint.
  for (b2Body* a : atA)
  {
    for (b2Body* b : atB)
    {
      if (a == b)
        continue;
      if (b2Joint* joint = MakeJoint(world, a, b, endA, endB))
        m_lJoints.push_back(joint);
    }
  }
}

void CObject_Dynamics_ConstraintBase::Draw(const CDrawContext& context)
{
  std::vector<CImageD3D*>* scratch = context.m_plScratchImages;
  if (!scratch)
    return;
  const CDrawParams params(DrawMode_Alpha, GetEditColor(context));
  const bool discs = m_iKind == kKindDynamicsConstraintMaxLength;
  auto ends = [&](const CVector2& a, const CVector2& b) {
    if (discs)
    {
      DrawDisc(*scratch, a, 4.0f, params);
      DrawDisc(*scratch, b, 4.0f, params);
    }
    else
    {
      DrawSquare(*scratch, a, params);
      DrawSquare(*scratch, b, params);
    }
    DrawThickLine(*scratch, a, b, 2.0f, params);
  };
  // Without joints the line is drawn where it was placed; with them it follows the anchors on the
  // moving bodies.
  if (m_lJoints.empty())
  {
    CVector2 a, b;
    GetEnds(a, b);
    ends(a, b);
    return;
  }
  for (b2Joint* joint : m_lJoints)
    ends(Pixels(joint->GetAnchorA()), Pixels(joint->GetAnchorB()));
}

void CObject_Dynamics_Constraint_MaxLength::Serialize(CSerializer& serializer)
{
  CObject_Box::Serialize(serializer);
  PropInt(serializer, "relax_length", &m_iRelaxLength, 0);
}

b2Joint* CObject_Dynamics_Constraint_MaxLength::MakeJoint(b2World* world, b2Body* a, b2Body* b, const CVector2& endA,
                                                          const CVector2& endB)
{
  // The relax length is slack added to the placed distance: ends 100 px apart with 20 of slack may
  // move up to 120 px apart. A negative value makes the rope shorter than placed.
  return CreateLooseRopeJoint(world, a, b, endA, endB, static_cast<float>(m_iRelaxLength) + Distance(endA, endB));
}

void CObject_Dynamics_Constraint_Distance::Serialize(CSerializer& serializer)
{
  CObject_Box::Serialize(serializer);
  PropFloat(serializer, "frequency", &m_fFrequency, 0.0f);
  PropFloat(serializer, "damping", &m_fDamping, 0.0f);
}

b2Joint* CObject_Dynamics_Constraint_Distance::MakeJoint(b2World* world, b2Body* a, b2Body* b, const CVector2& endA,
                                                         const CVector2& endB)
{
  return CreateDistanceJoint(world, a, b, endA, endB, m_fFrequency, m_fDamping);
}

void CObject_Dynamics_Constraint_Revolve::Serialize(CSerializer& serializer)
{
  CObject_Box::Serialize(serializer);
  PropAngle(serializer, "angle_limit_range", &m_iAngleLimitRange, 0);
  PropAngle(serializer, "angle_limit_ofs", &m_iAngleLimitOffset, 0);
}

void CObject_Dynamics_Constraint_Revolve::Reset()
{
  CObject_Dynamics_ConstraintBase::Reset();
  m_lLocalEndsB.clear();
}

void CObject_Dynamics_Constraint_Revolve::Create()
{
  // Must come before the base's Create, which calls MakeJoint and so fills this list; clearing it
  // afterwards would lose the entries.
  m_lLocalEndsB.clear();
  CObject_Dynamics_ConstraintBase::Create();
}

// Writes both limits in radians in any case, and returns false for a range of 0, which means free
// turning. An offset above half a turn is read as a turn the other way: 6000000 becomes 6.0 -
// 6.2832 = -0.2832, and with a range of 1000000 the limits are -0.7832 and 0.2168.
bool CObject_Dynamics_Constraint_Revolve::GetLimits(float& lower, float& upper) const
{
  float offset = static_cast<float>(m_iAngleLimitOffset) * kMicroRadians;
  if (offset > kPi)
    offset -= kTwoPi;
  const float range = static_cast<float>(m_iAngleLimitRange) * kMicroRadians;
  lower = offset - range * 0.5f;
  upper = offset + range * 0.5f;
  return m_iAngleLimitRange != 0;
}

b2Joint* CObject_Dynamics_Constraint_Revolve::MakeJoint(b2World* world, b2Body* a, b2Body* b, const CVector2& endA,
                                                        const CVector2& endB)
{
  // The hinge sits at the first end alone; the second end does not shape the joint and is kept
  // only for drawing.
  b2RevoluteJoint* joint = CreateRevoluteJoint(world, a, b, endA);
  if (!joint)
    return nullptr;
  float lower, upper;
  // A range below 0 (never written by the editor) has no swing to allow.
  if (GetLimits(lower, upper) && lower <= upper)
  {
    a->SetAwake(true);
    b->SetAwake(true);
    joint->SetLimits(lower, upper);
    joint->EnableLimit(true);
  }
  // Kept in b's own coordinates so that the drawn end turns with the body. It is added only when a
  // joint is returned, which keeps this list matched by index with m_lJoints.
  m_lLocalEndsB.push_back(b->GetLocalPoint(b2Vec2(endB.x * kMetresPerPixel, endB.y * kMetresPerPixel)));
  return joint;
}

void CObject_Dynamics_Constraint_Revolve::Draw(const CDrawContext& context)
{
  std::vector<CImageD3D*>* scratch = context.m_plScratchImages;
  if (!scratch)
    return;
  if (m_lJoints.empty())
  {
    CObject_Dynamics_ConstraintBase::Draw(context);
    return;
  }
  const CDrawParams params(DrawMode_Alpha, GetEditColor(context));
  for (size_t i = 0; i < m_lJoints.size() && i < m_lLocalEndsB.size(); ++i)
  {
    b2RevoluteJoint* joint = static_cast<b2RevoluteJoint*>(m_lJoints[i]);
    const CVector2 anchor = Pixels(joint->GetAnchorA());
    const CVector2 end = Pixels(joint->GetBodyB()->GetWorldPoint(m_lLocalEndsB[i]));
    DrawDisc(*scratch, anchor, 4.0f, params);
    DrawThickLine(*scratch, anchor, end, 2.0f, params);
    if (!joint->IsLimitEnabled())
      continue;
    const float base = AngleOfVector(end.x - anchor.x, end.y - anchor.y);
    const float turned = joint->GetBodyB()->GetAngle() - joint->GetBodyA()->GetAngle();
    for (const float limit : {joint->GetLowerLimit(), joint->GetUpperLimit()})
    {
      // Takes the turn made so far off the arm's present direction, giving the direction at the
      // start, and adds the limit. With the arm at 0.2 after turning 0.2 and limits of -0.5 and
      // 0.5, the marks stay at -0.5 and 0.5 while the arm moves between them.
      const float angle = base + limit - turned;
      DrawThickLine(*scratch, anchor, CVector2{anchor.x + 16.0f * std::cos(angle), anchor.y + 16.0f * std::sin(angle)},
                    2.0f, params);
    }
  }
}

// Must be called while the body and its joints still exist, because each joint is asked for its
// bodies. It destroys no joint: it only removes pointers that would be left dangling once the
// world destroys the body. A null body is ignored.
void ForgetDynamicsJointsOn(CLevel& level, const b2Body* body)
{
  if (!body)
    return;
  b2World* world = level.m_pWorld.get();
  auto touches = [body](b2Joint* joint) { return joint->GetBodyA() == body || joint->GetBodyB() == body; };
  // Box2D cannot destroy a body during a step, so in a locked world only the pointer is dropped.
  auto release = [world](b2Body*& owned) {
    if (owned && world && !world->IsLocked())
      world->DestroyBody(owned);
    owned = nullptr;
  };
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    const int32_t kind = object->m_iKind;
    if (kind == kKindDynamicsPinRevolve)
    {
      auto* pin = dynamic_cast<CObject_Dynamics_Pin_Revolve*>(object.get());
      if (!pin)
        continue;
      std::erase_if(pin->m_lJoints, touches);
      // With its last joint gone the fixed point has no use and is destroyed. If it is the very
      // body being forgotten, the caller is the one to destroy it.
      if (pin->m_lJoints.empty() && pin->m_pWorldBody != body)
        release(pin->m_pWorldBody);
    }
    else if (kind == kKindDynamicsConstraintMaxLength || kind == kKindDynamicsConstraintDistance ||
             kind == kKindDynamicsConstraintRevolve)
    {
      auto* constraint = dynamic_cast<CObject_Dynamics_ConstraintBase*>(object.get());
      if (!constraint)
        continue;
      auto* revolve = kind == kKindDynamicsConstraintRevolve
                          ? dynamic_cast<CObject_Dynamics_Constraint_Revolve*>(constraint)
                          : nullptr;
      // Runs backwards so that erasing does not skip an entry, and erases the same index from the
      // revolve constraint's list of ends, which its Draw reads side by side with the joints.
      for (size_t i = constraint->m_lJoints.size(); i-- > 0;)
      {
        if (!touches(constraint->m_lJoints[i]))
          continue;
        EraseAt(constraint->m_lJoints, i);
        if (revolve)
          EraseAt(revolve->m_lLocalEndsB, i);
      }
      if (constraint->m_lJoints.empty() && constraint->m_pEndBody != body)
        release(constraint->m_pEndBody);
    }
  }
}

void DescribeDynamicsCircle(CObjectDef& def)
{
  def.AddInput("spawn", static_cast<ObjectPlainHandler>(&CObject_Dynamics_Circle::Spawn), 1);
  def.AddInputWithArgs("destroy_self_from_trigger",
                       static_cast<ObjectArgHandler>(&CObject_Dynamics_Circle::DestroyFromTrigger), 0);
  def.AddInput("destroy_all", static_cast<ObjectPlainHandler>(&CObject_Dynamics_Circle::DestroyAll), 0);
  def.AddInput("push", static_cast<ObjectPlainHandler>(&CObject_Dynamics_Circle::Push), 0);
  // Two further names for the same inputs: "destroy_this" removes only the system that set off the
  // trigger, while plain "destroy" removes all that were spawned from the root.
  def.m_lInputNames.push_back(MakeNameAlias("destroy_this", "destroy_self_from_trigger"));
  def.m_lInputNames.push_back(MakeNameAlias("destroy", "destroy_all"));
}

void DescribeDynamicsCircleAnimObject(CObjectDef& def)
{
  def.AddInputWithArgs("destroy_self_from_trigger",
                       static_cast<ObjectArgHandler>(&CObject_Dynamics_Circle::DestroyFromTrigger), 0);
  def.AddInput("destroy_all", static_cast<ObjectPlainHandler>(&CObject_Dynamics_Circle::DestroyAll), 0);
  def.AddInput("push", static_cast<ObjectPlainHandler>(&CObject_Dynamics_Circle::Push), 0);
  def.m_lInputNames.push_back(MakeNameAlias("destroy_this", "destroy_self_from_trigger"));
  def.m_lInputNames.push_back(MakeNameAlias("destroy", "destroy_all"));
}

void DescribeDynamicsGfxMap(CObjectDef& def) { def.AddReferenceName("map"); }
