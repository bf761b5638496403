/*
 * Loads the hero's shared resources, turns animation names into indices, prepares his ragdoll
 * description, and resets or destroys what he holds in a level. Setup runs in a fixed order:
 * LookUpIndices reads the main animation, and PrepareRagdoll may build from it, so both follow the
 * loading. Reset overwrites body and joint pointers without using them, while DestroyBodies
 * removes the bodies from the current world first. Both can run many times between one Setup and
 * ReleaseResources.
 */
#include "Kestrune_Bo.h"

#include <cstdio>

#include "FxSystem.h"
#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Log.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
constexpr uint32_t kRopeImageFlags = 0x20200;
constexpr uint32_t kAnimFlags = 512;
constexpr const char kRagdollLevel[] = "ragdoll_bo";
const char* const kAnimSource = "Vantro/Extras/2DAnim/AnimObject2D";
// Passed to ReportAssert together with kAnimSource; the two values keep a missing action and a
// missing layer apart in the report.
constexpr int kMissingActionLine = 1608;
constexpr int kMissingLayerLine = 1619;

} // namespace

// The order must match EAction, because LookUpIndices stores the index of name i in
// m_aiActions[i]. "exit_dialogue" stands at both Action_ExitDialogue and Action_TelescopeExit, so
// the two rows share one index and IsPlaying cannot tell them apart.
const char* const CKestrune_Bo::kActionNames[kActionCount] = {
  "idle",
  "walk",
  "jump_out",
  "push_and_enter",
  "switch_side",
  "hang",
  "hop",
  "idle_dialogue",
  "exit_dialogue",
  "enter_dialogue",
  "telescope_enter",
  "telescope_hold",
  "exit_dialogue",
  "swim",
  "swim_idle",
  "swim_fish",
  "swim_idle_fish",
  "swim_switch_side_fish",
  "swim_fish_upg",
  "swim_idle_fish_upg",
  "swim_switch_side_fish_upg",
  "pickup_start",
  "hold_pickup_idle",
  "pickup_end",
  "open_inventory",
  "hold_inventory_idle",
  "close_inventory",
  "fruit_start",
  "fruit_start_fast",
  "hold_fruit_idle",
  "hold_fruit_shoot",
  "fruit_end",
  "jump_up_throw",
  "blow_party_horn",
  "blow_party_horn_fly",
  "blow_party_horn_walk",
};

const char* const CKestrune_Bo::kLayerNames[kLayerCount] = {"shell", "head", "leg_front1", "leg_front3", "leg_back2"};
// "b1" has to stay first, because kBoneB1 is 0.
const char* const CKestrune_Bo::kBoneNames[kBoneCount] = {"b1", "b13", "b2", "b9", "b6", "b10", "b4", "b32", "b33"};
// Each name completes an effect path in Setup: "grass" gives "_general/bo_walk_grass".
const char* const CKestrune_Bo::kWalkDustMaterials[kWalkDustCount] = {"grass", "dirt", "foliage", "moss",  "sand",
                                                                      "snow",  "stone", "wood",   "sulfur"};

// The three index arrays have no initializer in the class. They start at -1, the same value
// LookUpIndices stores for a name it does not find.
CKestrune_Bo::CKestrune_Bo()
{
  for (int32_t& action : m_aiActions)
    action = -1;
  for (int32_t& layer : m_aiLayers)
    layer = -1;
  for (int32_t& bone : m_aiBones)
    bone = -1;
}

void CKestrune_Bo::Setup()
{
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  if (!handler)
  {
    // The return leaves everything as it was: after construction the indices stay -1, and
    // IsPlaying is false for each row.
    VASSERT(false && "the hero's set-up needs the resource handler");
    return;
  }
  m_spRopeImage = GetImageResource(*handler, "bo/rope", kRopeImageFlags);

  m_spPartyHornFx = GetFxSystemResource("_general/bo_partyhorn");
  for (int i = 0; i < kWalkDustCount; ++i)
  {
    char name[256];
    snprintf(name, sizeof(name), "_general/bo_walk_%s", kWalkDustMaterials[i]);
    m_aspWalkDustFx[i] = GetFxSystemResource(name);
  }
  m_spSwimRippleFx = GetFxSystemResource("_general/bo_swim_water_ripples_small");
  m_spSwimSurfaceFx = GetFxSystemResource("_general/bo_swim_surface");
  m_spDiveFx = GetFxSystemResource("_general/bo_swim_dive");
  m_spFastDiveFx = GetFxSystemResource("_general/bo_swim_dive_ability");
  m_spSpeedFx = GetFxSystemResource("_general/bo_speed");
  // Has to follow the effect loading above, since it reads those pointers and reserves nothing for
  // a null one.
  ReserveFx();

  m_spMainAnim = GetAnimObjectRef(*handler, "bo/bo_flexibend/main_flex", kAnimFlags);
  m_spSlugVacAnim = GetAnimObjectRef(*handler, "bo/bo_flexibend/slug_vac", kAnimFlags);
  m_spGrabShootAnim = GetAnimObjectRef(*handler, "bo/bo_flexibend/grab_shoot", kAnimFlags);

  LookUpIndices();
  PrepareRagdoll();
}

void CKestrune_Bo::ReserveFx() const
{
  // Walking and diving spawn every fourth tick, swimming at the surface
  // every sixteenth; the ball entering the water adds a splash and a ripple.
  constexpr uint64_t kHeroHolder = ~uint64_t(0);
  // The interval is the number of ticks between two spawns, and more is added on top for single
  // extra spawns. If FxAliveAtOnce gave 3 for the ripple at interval 16, its extra 1 would make
  // room for 4.
  auto reserve = [](const std::shared_ptr<CFxSystem>& fx, int32_t interval, int32_t more) {
    if (fx)
      ReserveFxInstances(kFxPoolPoint, kHeroHolder, fx.get(), FxAliveAtOnce(*fx, interval) + more);
  };
  for (const std::shared_ptr<CFxSystem>& dust : m_aspWalkDustFx)
    reserve(dust, 4, 0);
  reserve(m_spDiveFx, 4, 0);
  reserve(m_spFastDiveFx, 4, 0);
  reserve(m_spSwimSurfaceFx, 16, 0);
  reserve(m_spSwimRippleFx, 16, 1);
  const CKestrune_RenderResources& resources = GetRenderResources();
  for (CFxSystem* splash : {resources.m_pWaterSplashFx, resources.m_pWaterSplashDirectionalFx})
    ReserveFxInstances(kFxPoolPoint, kHeroHolder, splash, 1);
  // The ball's touch of a surface may show in any tick; its harder impacts
  // at most once a limiter's time.
  const int32_t limiter = MsToTicks(g_BallSettings.m_iImpactLimiterMs);
  for (int material = 0; material < kImpactFxMaterials; ++material)
  {
    // FxAliveAtOnce takes a reference, so a material without this effect has to be skipped before
    // the pointer is dereferenced.
    if (CFxSystem* touch = resources.m_apImpactTouchFx[material])
      ReserveFxInstances(kFxPoolPoint, kHeroHolder, touch, FxAliveAtOnce(*touch, 1));
    for (CFxSystem* burst : {resources.m_apImpactSoftFx[material], resources.m_apImpactHardFx[material]})
      if (burst)
        ReserveFxInstances(kFxPoolPoint, kHeroHolder, burst, FxAliveAtOnce(*burst, limiter));
  }
}

// Writes every entry on each call, with -1 for a name that is not found, so a repeated call leaves
// no stale index. Without the main animation all entries become -1 and each one is reported.
void CKestrune_Bo::LookUpIndices()
{
  // Exact names: the table's names are the animation's own.
  const CAnimObject2D* main = m_spMainAnim.get();
  // The error text below prints this with %s, so it must be a string even without an animation.
  const char* mainName = main ? main->m_sName.c_str() : "";
  for (int i = 0; i < kActionCount; ++i)
  {
    m_aiActions[i] = main ? main->FindAction(kActionNames[i], true) : -1;
    if (m_aiActions[i] < 0)
      ReportAssert(kAnimSource, kMissingActionLine);
  }
  for (int i = 0; i < kLayerCount; ++i)
  {
    m_aiLayers[i] = -1;
    // Testing main in the condition skips the search without an animation. The first layer of a
    // name wins if the name occurs twice.
    for (size_t l = 0; main && l < main->m_lLayers.size(); ++l)
    {
      if (main->m_lLayers[l].m_sName == kLayerNames[i])
      {
        m_aiLayers[i] = static_cast<int32_t>(l);
        break;
      }
    }
    if (m_aiLayers[i] < 0)
      ReportAssert(kAnimSource, kMissingLayerLine);
  }
  // A missing bone is a content problem: reported, and the hero goes on
  // without what that bone places.
  for (int i = 0; i < kBoneCount; ++i)
  {
    m_aiBones[i] = main ? main->FindBone(kBoneNames[i], true) : -1;
    if (m_aiBones[i] < 0)
      CKestrune::ShowError("No bone named '%s' in animobject '%s'", kBoneNames[i], mainName);
  }
}

// A readable cache ends the work before the level is asked for. Otherwise the description is built
// from the level and cached, or, if that fails too, the failure is logged and nothing is written.
void CKestrune_Bo::PrepareRagdoll()
{
  m_RagdollDesc.Clear();
  // Read whole through the file layer: a pipe or device in the cache's
  // place is refused, not waited on, and the ragdoll is built again.
  CByteArray bytes;
  // The stream reads directly from bytes, so bytes must stay alive and unchanged until fclose.
  // When the file cannot be read whole, the null stream still goes to ReadRagdollCache, whose
  // answer decides what follows.
  FILE* file = FileReadAll(kRagdollCachePath, bytes) ? fmemopen(bytes.Data(), static_cast<size_t>(bytes.Size()), "rb")
                                                     : nullptr;
  const ERagdollCacheRead read = ReadRagdollCache(file, m_RagdollDesc);
  // fclose must not be given a null stream.
  if (file)
    fclose(file);
  if (read == RagdollCache_Read)
  {
    // The hang makes his ragdoll in play.
    m_RagdollDesc.Reserve(m_Ragdoll);
    return;
  }
  // Any other answer that is not a successful read goes on to the build without a message.
  if (read == RagdollCache_Damaged)
    LogPrintF("'%s' is damaged: the ragdoll is built again from '%s'", 1, kRagdollCachePath, kRagdollLevel);

  std::shared_ptr<CLevel> level = GetLevelResource(g_GameServices.m_pResourceHandler, kRagdollLevel);
  // BuildFromLevel takes the level and the animation by reference, so both must exist and have
  // finished loading.
  const bool built = level && level->GetLoadState() == kResourceLoaded && m_spMainAnim &&
                     m_spMainAnim->GetLoadState() == kResourceLoaded;
  if (built)
    m_RagdollDesc.BuildFromLevel(*level, *m_spMainAnim, kHeroRagdollScale);
  level.reset();
  // Without the level or the animation there is nothing to keep: the next
  // start tries again.
  if (built)
  {
    WriteRagdollCache(m_RagdollDesc);
    m_RagdollDesc.Reserve(m_Ragdoll);
  }
  else
    LogPrintF("The ragdoll could not be built from '%s'", 1, kRagdollLevel);
}

// Follows none of the old pointers, so it also works when their world is already gone.
void CKestrune_Bo::Reset()
{
  m_pAnchorBody = nullptr;
  for (b2Body*& piece : m_apRopePieces)
    piece = nullptr;
  m_pBallJoint = nullptr;
  for (b2Joint*& link : m_apRopeLinks)
    link = nullptr;
  m_pRopePin = nullptr;
  m_pSafetyRope = nullptr;
  m_pFootBody = nullptr;
  m_iAction = -1;
  m_bFacingRight = true;
  m_fFacingAngle = 0.0f;
  m_fGroundAngle = 0.0f;
  m_bSteering = false;
  m_iSteerTarget = 0;
  m_bBehindBall = false;
  m_iPoseMode = Pose_None;
  m_iPoseStart = 0;
  m_iPoseDuration = 0;
  m_iExtraAnimStart = 0;
  m_iWalkPhase = 0;
  m_iLoopSound = LoopSound_None;
  m_iLoopSoundId = -1;
  m_Ragdoll.m_lBodies.clear();
  m_Ragdoll.m_lRevolutes.clear();
  m_iStandStillStart = 0;
  m_iState = State_Inside;
  // No pending state is -1, because 0 is State_Inside.
  m_iPendingState = -1;
  m_iClimbHoldOff = 0;
  m_iGroundTime = 0;
  m_iAirTime = 0;
  m_iHornReady = 0;
  m_iDiveReady = 0;
  m_Queue.Clear();
}

void CKestrune_Bo::ReleaseResources()
{
  m_spRopeImage.reset();
  m_spPartyHornFx.reset();
  for (std::shared_ptr<CFxSystem>& dust : m_aspWalkDustFx)
    dust.reset();
  m_spSwimRippleFx.reset();
  m_spSwimSurfaceFx.reset();
  m_spDiveFx.reset();
  m_spFastDiveFx.reset();
  m_spSpeedFx.reset();
  m_spMainAnim.reset();
  m_spSlugVacAnim.reset();
  m_spGrabShootAnim.reset();
}

const char* CKestrune_Bo::GetActionName(int32_t action) const
{
  // Covers -1, the value for no action, as well as an index past the end. The returned text
  // belongs to the animation and is valid only as long as the animation is.
  if (!m_spMainAnim || action < 0 || static_cast<size_t>(action) >= m_spMainAnim->m_lActions.size())
    return "";
  return m_spMainAnim->m_lActions[static_cast<size_t>(action)].m_sName.c_str();
}

// A missing action also has the index -1, so without the first test a hero who plays nothing would
// match every missing row.
bool CKestrune_Bo::IsPlaying(EAction row) const { return m_iAction != -1 && m_iAction == m_aiActions[row]; }

CObject_Ball* CKestrune_Bo::GetMainBall()
{
  CLevel* level = g_GameServices.m_pCurrentLevel;
  // The cast also gives null when the main ball is null or of another class.
  return level ? dynamic_cast<CObject_Ball*>(level->m_pMainBall) : nullptr;
}

CKestrune_Bo& GetHero() { return GetGameState().m_Hero; }

void CKestrune_Bo::DestroyBodies()
{
  CLevel* level = g_GameServices.m_pCurrentLevel;
  b2World* world = level ? level->m_pWorld.get() : nullptr;
  // Takes the pointer by reference and always leaves it null, so a second call does nothing.
  // DestroyBody is only called on the world the body belongs to.
  auto destroy = [world](b2Body*& body) {
    if (body && world && body->GetWorld() == world)
      world->DestroyBody(body);
    body = nullptr;
  };
  for (b2Body*& piece : m_apRopePieces)
    destroy(piece);
  destroy(m_pAnchorBody);
  destroy(m_pFootBody);
  for (b2Body*& body : m_Ragdoll.m_lBodies)
    destroy(body);
  m_Ragdoll.m_lBodies.clear();
  m_Ragdoll.m_lRevolutes.clear();
  // The joints went with their bodies.
  m_pBallJoint = nullptr;
  for (b2Joint*& link : m_apRopeLinks)
    link = nullptr;
  m_pRopePin = nullptr;
  m_pSafetyRope = nullptr;
  // The grab rope outlives a level change (the reset keeps it): only a
  // rope of this world is destroyed, found without touching a stale one.
  for (b2Joint* joint = world && m_pGrabRope ? world->GetJointList() : nullptr; joint; joint = joint->GetNext())
  {
    // Compares addresses only. A rope that went with one of the bodies above is no longer in this
    // list.
    if (joint == m_pGrabRope)
    {
      // The loop must end here, because its step would call GetNext on the destroyed joint.
      world->DestroyJoint(joint);
      break;
    }
  }
  m_pGrabRope = nullptr;
  FreeBallLock();
  m_iStandStillStart = 0;
  m_iUseApproachStart = 0;
  m_pUseApproach = nullptr;
}
