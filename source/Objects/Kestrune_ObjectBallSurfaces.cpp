// The ball's look and sound: surface materials and their sound switch,
// impacts from contacts with their effects and limiter, the roll ratio, the
// speed trail, the images by style and the ball skins.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "FxSystem.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/Sound_Wwise.h"
#include "Vantro/Utils.h"

namespace
{
// Indexed directly by surface material, so the rows must stay in the order of the material values.
// The last row is 0, the same value SurfaceSwitchValue returns for a material outside the table.
constexpr uint32_t kSurfaceSwitchValues[kSurfaceMaterialCount] = {
  0xFD3D2ED9, // grass
  0x82DEC1EA, // dirt
  0x4549E22E, // foliage
  0xAE7B4D8B, // moss
  0x2FE99727, // sand
  0x2EF661D4, // snow
  0x48896D1C, // stone
  0x7AAB588A, // wood
  0xB6D42ABA, // sulfur
  0x39FF333A, // metal_rail
  0x9E3C3DFA, // "_"
  0xCBFE5BD1, // "_" of the flippers
  0x24F1D4D0, // "_"
  0,          // default: the level's own
};

constexpr int32_t kKindDoor = 49;
constexpr int32_t kKindShortcut = 64;

// Gates the direct AK::SoundEngine calls here. Being false does not stop the bookkeeping: the
// parameter and switch setters still write the handler's cache, so the last value is known while
// sound is off.
bool SoundOn(const CLevel* level)
{
  return level && level->m_SoundHandler.m_pSound && !level->m_SoundHandler.m_pSound->m_bSoundOff;
}

// Dereferences the object's level without a test, so it may only be evaluated after SoundOn has
// accepted that level; the && chains of the callers ensure this order. The step through a signed
// 64-bit value sign-extends a negative id.
AkGameObjectID GameObjectOf(CObject& object)
{
  return static_cast<AkGameObjectID>(static_cast<int64_t>(object.m_pLevel->m_SoundHandler.GetGameObject(&object).m_iId));
}

bool IsNodeCircle(int32_t kind) { return kind == 2 || kind == 53 || kind == 131 || kind == 132 || kind == 134; }

// A link's own material; "default" becomes its level's.
int32_t LinkMaterial(const CObject& link)
{
  const CObject_LinkBase* base = dynamic_cast<const CObject_LinkBase*>(&link);
  // An object that is no CObject_LinkBase counts as "default" and so takes the level's material
  // too.
  const int32_t material = base ? base->m_iMaterial : SurfaceMaterial_Default;
  return material == SurfaceMaterial_Default ? GetLevelSurfaceMaterial(link.m_pLevel) : material;
}

// An effect without emitters is turned into null, so callers need a single test for "nothing to
// spawn".
CFxSystem* Spawnable(CFxSystem* fx) { return fx && !fx->m_lEmitters.empty() ? fx : nullptr; }

CKestrune_ResourceHandler* Resources() { return g_GameServices.m_pResourceHandler; }

// A resource pointer alone does not prove that the picture arrived. SetSkin relies on this
// stricter test to decide whether to fall back to the plain skin.
bool ImageLoaded(const std::shared_ptr<CImageD3D>& image) { return image && image->IsCreated() && image->m_iWidth > 0; }
} // namespace

uint32_t SurfaceSwitchValue(int32_t material)
{
  return material >= 0 && material < kSurfaceMaterialCount ? kSurfaceSwitchValues[material] : 0;
}

uint32_t PostBallSound(CObject& object, uint32_t eventId)
{
  // Without a level there is no sound handler to post through; 0 then stands for "no sound
  // started".
  if (!object.m_pLevel)
    return 0;
  return object.m_pLevel->m_SoundHandler.PostEvent(eventId, &object);
}

void SetBallSoundParameter(CObject& object, uint32_t parameter, float value)
{
  CLevel* level = object.m_pLevel;
  if (!level)
    return;
  // SoundOn has to come first: it rejects a sound handler without a sound object, and only then is
  // the engine called.
  if (SoundOn(level) && AK::SoundEngine::SetRTPCValue(parameter, value, GameObjectOf(object), 0,
                                                      AkCurveInterpolation_Linear) != AK_Success)
    VASSERT(false && "SetRTPCValue failed");
  // Done even when the engine call was skipped, so the cache follows the wanted value and not the
  // audible one.
  level->m_SoundHandler.SetCachedRTPC(parameter, value, &object);
}

// A Wwise state is global, so the object serves only to find the level whose sound may be off.
// Unlike a parameter, the state is not cached here.
void SetBallSoundState(CObject& object, uint32_t group, uint32_t state)
{
  if (SoundOn(object.m_pLevel) && AK::SoundEngine::SetState(group, state) != AK_Success)
    VASSERT(false && "SetState failed");
}

int32_t GetLevelSurfaceMaterial(const CLevel* level)
{
  // A null level, a level info of another type and a material outside 0 to SurfaceMaterial_Default
  // - 1 all end as grass. The result is therefore never "default", which lets LinkMaterial use it
  // without resolving again.
  const CObject_LevelInfo* info = level ? dynamic_cast<const CObject_LevelInfo*>(level->m_pLevelInfo) : nullptr;
  if (!info || info->m_iDefaultMaterial < 0 || info->m_iDefaultMaterial >= SurfaceMaterial_Default)
    return SurfaceMaterial_Grass;
  return info->m_iDefaultMaterial;
}

// Goes from the most specific rule to the most general: flipper, door, link, node circle,
// shortcut, then the level's material. Each test returns at once, so moving one changes which rule
// wins for kinds that fit several.
int32_t GetSurfaceMaterial(const CObject* touched)
{
  if (!touched)
    return SurfaceMaterial_Grass;
  const int32_t kind = touched->m_iKind;
  // Kinds 35 and 37 are taken out of the flipper range and go on to the tests below.
  if (kind >= ObjectKind_FlipperBasic && kind <= ObjectKind_FlipperTrapdoor && kind != 35 && kind != 37)
    return SurfaceMaterial_Flipper;
  if (kind == kKindDoor)
    return SurfaceMaterial_Stone;
  if (GetObjectDef(kind).m_iShape == ObjectShape_Link)
  {
    const int32_t material = LinkMaterial(*touched);
    // A metal rail link does not answer for itself; it falls through to the later tests, which end
    // at the level's material.
    if (material != SurfaceMaterial_MetalRail)
      return material;
  }
  if (IsNodeCircle(kind))
  {
    // A node circle borrows the material of its first link. A node with no links, or with a null
    // first one, goes on to the level's material.
    const CObject_NodeBase* node = dynamic_cast<const CObject_NodeBase*>(touched);
    if (node && !node->m_lLinks.empty() && node->m_lLinks.front())
    {
      const int32_t material = LinkMaterial(*node->m_lLinks.front());
      if (material != SurfaceMaterial_MetalRail)
        return material;
    }
  }
  if (kind == kKindShortcut)
    return SurfaceMaterial_Wood;
  return GetLevelSurfaceMaterial(touched->m_pLevel);
}

// Returns true only if the material really changed. Once a call has passed "switched", later calls
// are refused for as long as m_bSwitched stays set; nothing in this method clears it.
bool CSurfaceSound::SetMaterial(CObject& object, int32_t material, bool switched)
{
  if (material == m_iMaterial || m_bSwitched)
    return false;
  const uint32_t value = SurfaceSwitchValue(material);
  CLevel* level = object.m_pLevel;
  if (SoundOn(level) && AK::SoundEngine::SetSwitch(kSoundSwitchGroupSurface, value, GameObjectOf(object)) != AK_Success)
    VASSERT(false && "SetSwitch failed");
  // The switch shares the parameter cache, with the switch group's id as its key.
  if (level)
    level->m_SoundHandler.SetCachedRTPC(kSoundSwitchGroupSurface, value, &object);
  m_iMaterial = material;
  m_bSwitched = switched ? 1 : 0;
  return true;
}

// Spawns the touch effect for every impact above the threshold, then applies the limiter to the
// sound and the larger burst. A limited impact therefore still shows its touch effect, and it
// leaves the stored strength and tick alone, so it does not lengthen the window.
void CSurfaceSound::PlayImpact(CObject& object, const CVector3& point, float strength, int32_t material,
                               uint32_t impactEvent, uint32_t secondEvent, float threshold)
{
  int32_t effects = material;
  // Only grass to sulfur pick their own effects; other values use those of stone. Flipper and
  // Unused12 do so silently, metal rail logs a line and the rest report an assert.
  if (material < 0 || material > SurfaceMaterial_Sulfur)
  {
    if (material == SurfaceMaterial_MetalRail)
      LogPrintF("FIXME: MATERIAL_METALRAIL fx", 1);
    else if (material != SurfaceMaterial_Flipper && material != SurfaceMaterial_Unused12)
      ReportAssert("source/Objects/Kestrune_ObjectBall", 225);
    effects = SurfaceMaterial_Stone;
  }
  // Written as a negated comparison so that a NaN strength is turned away as well.
  if (!(strength > threshold))
    return;
  const CKestrune_RenderResources& fx = GetRenderResources();
  if (CFxSystem* touch = Spawnable(fx.m_apImpactTouchFx[effects]))
    object.SpawnFx(touch, point, kBallFxLayerKey, false, 0, true, true);
  const int32_t now = GetGameState().m_iTickCounter;
  // Inside the limiter's time only a hit at least as strong as the last one passes: after 800, a
  // hit of 600 is dropped and one of 900 plays.
  if (now - m_iLastImpactTick < MsToTicks(g_BallSettings.m_iImpactLimiterMs) && strength < m_fLastImpactStrength)
    return;
  // Set before the event is posted, so the sound starts with this impact's strength.
  SetBallSoundParameter(object, kBallSoundParameterImpact, strength);
  // Tests the material the sound is switched to, not the one passed in; the second event replaces
  // the impact event and its burst.
  if (m_iMaterial == SurfaceMaterial_Unused10)
    PostBallSound(object, secondEvent);
  else
  {
    PostBallSound(object, impactEvent);
    CFxSystem* burst = nullptr;
    // Both bounds are exclusive: 2000 still gives the soft burst and 500 gives none.
    if (strength > 2000.0f)
      burst = Spawnable(fx.m_apImpactHardFx[effects]);
    else if (strength > 500.0f)
      burst = Spawnable(fx.m_apImpactSoftFx[effects]);
    // The point's z carries the contact angle when it comes from PlayImpactFromContact. The touch
    // effect keeps it; the burst is spawned with 0 instead.
    if (burst)
      object.SpawnFx(burst, CVector3{point.x, point.y, 0.0f}, kBallFxLayerKey, false, 0, true, true);
  }
  m_fLastImpactStrength = strength;
  m_iLastImpactTick = now;
}

void PlayImpactFromContact(CSurfaceSound& sound, CObject& object, b2Contact* contact, const b2Body* body,
                           const b2ContactImpulse* impulse, int32_t material, uint32_t impactEvent, uint32_t secondEvent,
                           float threshold)
{
  if (!contact)
    return;
  const CContactImpact impact = GetContactImpact(contact, body);
  float largest = 0.0f;
  // The solver's count is held to the size of the impulse arrays. Without an impulse no point is
  // read and the strength becomes 0.
  const int32_t points = impulse ? std::min(impulse->count, static_cast<int32_t>(b2_maxManifoldPoints)) : 0;
  for (int32_t i = 0; i < points; ++i)
    largest = std::max(largest, impulse->normalImpulses[i] * impulse->normalImpulses[i] +
                                    impulse->tangentImpulses[i] * impulse->tangentImpulses[i]);
  // The strongest single contact point counts, not the sum. Normal 3 and tangent 4 give a largest
  // square of 25, so an impulse of 5; at a normal speed of 100 the strength is 500.
  const float strength = std::sqrt(largest) * impact.m_fNormalSpeed;
  const CVector3 point{impact.m_Point.x, impact.m_Point.y, AngleOfVector(impact.m_Normal.x, impact.m_Normal.y)};
  sound.PlayImpact(object, point, strength, material, impactEvent, secondEvent, threshold);
}

// 1 means rolling without slip. With a rolling speed of 10, a speed of 5 gives 0.5 (spinning too
// fast), 15 gives 0.5 as well (sliding), and 30 gives -1. On a rail it is fixed at 1.
float BallRollRatio(float speed, float angularVelocity, float radius, bool onRail)
{
  if (onRail)
    return 1.0f;
  const float rolling = std::fabs(angularVelocity) * radius;
  // Keeps the division below away from 0; a ball that hardly spins, or a NaN, gives 0.
  if (!(rolling > 0.001f))
    return 0.0f;
  const float ratio = speed > rolling ? (2.0f * rolling - speed) / rolling : speed / rolling;
  return std::clamp(ratio, -1000000.0f, 1000000.0f);
}

// Moves every point to one place so no streak is drawn from the old position, for which the speeds
// need not be cleared.
void CBallTrail::Reset(const CVector2& position)
{
  for (CVector2& entry : m_aPositions)
    entry = position;
  m_iIndex = 0;
}

void CBallTrail::Add(const CVector2& position, int32_t speed)
{
  // m_iIndex is the slot to write next, which in a full ring is also the oldest entry.
  m_aPositions[m_iIndex] = position;
  m_aiSpeeds[m_iIndex] = speed;
  m_iIndex = (m_iIndex + 1) % kLength;
}

void CBallTrail::Offset(const CVector2& offset)
{
  for (CVector2& entry : m_aPositions)
    entry = CVector2{entry.x + offset.x, entry.y + offset.y};
}

void CBallTrail::BuildStrips(CVector2 (&points)[kLength], Color32 (&colours)[kLength]) const
{
  // Walks back from the newest entry, so points[0] is the latest position. With m_iIndex 0 the
  // walk starts at -1, which wraps to kLength - 1.
  int32_t entry = m_iIndex - 1;
  for (int i = 0; i < kLength; ++i, --entry)
  {
    if (entry < 0)
      entry += kLength;
    points[i] = m_aPositions[entry];
    // Brightness runs from 0 at speed 1500 to 255 at 2000; 1750 gives 250 * 255 / 500 = 127. The
    // multiplication copies it into all four bytes, so alpha fades along with the colour.
    const uint32_t grey = static_cast<uint32_t>(std::clamp(m_aiSpeeds[entry] - 1500, 0, 500) * 255 / 500);
    colours[i] = grey * 0x01010101u;
  }
}

const char* BallSkinImageName(int32_t skin, char (&buffer)[64])
{
  if (skin <= 0)
    snprintf(buffer, sizeof(buffer), "ball/ball_diffuse");
  else
    snprintf(buffer, sizeof(buffer), "ball/ballskins/ball_diffuse_%d", static_cast<int>(skin));
  return buffer;
}

// Returns either a literal or the caller's buffer, so the result must not outlive that buffer.
// Null means that the style has no such image, and LoadImages then leaves the slot empty.
const char* BallImageName(EBallImage image, int32_t style, int32_t mainSkin, char (&buffer)[64])
{
  const bool main = style == BallStyle_Main;
  switch (image)
  {
  case BallImage_Diffuse:
    if (main)
      return BallSkinImageName(mainSkin > 0 ? mainSkin : 0, buffer);
    if (style == BallStyle_TribeCaves)
      return "ball/ball_diffuse_tribe_caves";
    if (style == BallStyle_TribeSprings)
      return "ball/ball_diffuse_tribe_springs";
    return "ball/ball_diffuse_s";
  case BallImage_Overlay:
    return main ? "ball/ball_overlay" : "ball/ball_overlay_s";
  case BallImage_Highlight:
    return main ? "ball/ball_highlight" : "ball/ball_highlight_s";
  case BallImage_Glow:
    return main ? "ball/ball_glow" : "ball/ball_glow_s";
  case BallImage_SlugVacuum:
    return main ? "ball/ball_slugvaccum" : nullptr;
  case BallImage_Shadow:
    return "ball/ball_shadow";
  case BallImage_Trail:
    return "fx/balltrail";
  default:
    return nullptr;
  }
}

uint32_t BallImageLoadFlags(EBallImage image)
{
  switch (image)
  {
  case BallImage_Overlay:
    return 0x2000600u;
  case BallImage_Highlight:
    return 0x600u;
  default:
    return 0x200u;
  }
}

void CObject_Ball::LoadImages()
{
  CKestrune_ResourceHandler* handler = Resources();
  // Only the level's main ball wears the player's chosen skin. Another ball of the main style gets
  // -1, which BallImageName turns into the plain skin.
  const int32_t skin = m_iStyle == BallStyle_Main && IsLevelsMainBall() ? GetProgress().m_iBallSkin : -1;
  for (int32_t i = 0; i < kBallImageCount; ++i)
  {
    char buffer[64];
    const EBallImage image = static_cast<EBallImage>(i);
    const char* name = BallImageName(image, m_iStyle, skin, buffer);
    m_aspImages[i] = name && handler ? GetImageResource(*handler, name, BallImageLoadFlags(image)) : nullptr;
  }
}

void CObject_Ball::SetSkin(int32_t skin)
{
  if (skin < 0)
  {
    ReportAssert("source/Objects/Kestrune_ObjectBall", 1167);
    return;
  }
  CProgressRecord& progress = GetProgress();
  // The choice is recorded before the image is fetched, so it stands even if loading fails and the
  // plain picture is shown.
  progress.m_iBallSkin = skin;
  CKestrune_ResourceHandler* handler = Resources();
  char buffer[64];
  if (skin > 0)
  {
    // Bits exist for the 32 skins only.
    if (skin <= 32)
      progress.m_uBallSkinsUsedMask |= 1u << (skin - 1);
    // Skin n owns bit n - 1, so skin 5 sets 0x10. The award needs every bit of this mask and
    // ignores others that are set.
    constexpr uint32_t kAllSkins = 0x808B8BBFu;
    constexpr uint32_t kAwarded = 1u << kAchievementSkinAll;
    if ((progress.m_uBallSkinsUsedMask & kAllSkins) == kAllSkins && g_GameServices.m_iGameMode == kGameModeDefault &&
        !(progress.m_uAchievementsAwarded & kAwarded))
      UpdateAchievement(kAchievementSkinAll, 1, 1);
    std::shared_ptr<CImageD3D> image =
        handler ? GetImageResource(*handler, BallSkinImageName(skin, buffer), BallImageLoadFlags(BallImage_Diffuse))
                : nullptr;
    // Success ends here. A failed load falls through to the plain skin below, the same path skin 0
    // takes.
    if (ImageLoaded(image))
    {
      m_aspImages[BallImage_Diffuse] = image;
      return;
    }
    LogPrintF("Failed to get image for skin %d", 1, static_cast<int>(skin));
    BreakIfDebugging();
  }
  m_aspImages[BallImage_Diffuse] =
      handler ? GetImageResource(*handler, BallSkinImageName(0, buffer), BallImageLoadFlags(BallImage_Diffuse)) : nullptr;
}

std::vector<std::shared_ptr<CImageD3D>> PreloadBallSkins()
{
  std::vector<std::shared_ptr<CImageD3D>> skins;
  CKestrune_ResourceHandler* handler = Resources();
  if (!handler)
    return skins;
  // A failed load is pushed as well, so an entry's index stays equal to its skin number. The
  // images stay referenced for as long as the caller keeps the vector.
  for (int32_t skin = 0; skin < kBallSkinCount; ++skin)
  {
    char buffer[64];
    skins.push_back(GetImageResource(*handler, BallSkinImageName(skin, buffer), 0x40000200u));
  }
  return skins;
}
