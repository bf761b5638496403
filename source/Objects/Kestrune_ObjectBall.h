#pragma once
// Kind 151 "ball": every pinball of a level, the main ball that the hero
// rides and the extra balls of the spawners. Its Box2D body, its per-tick
// work (sound parameters, rolling sound, water, holders, slow-down, trail,
// the main ball's roll-over trail, slug vacuum and statistics), its contact
// handling (water areas, other balls, impacts, the hero's ground report),
// the coupling to the objects that hold it, teleporting, explosions,
// destruction and drawing. The surface sound, the trail, the images by
// style and the skins are in Kestrune_ObjectBallSurfaces.cpp.

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Objects/Kestrune_Object.h"
#include "Vantro/Matrix.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

class CObject_BallSpawner;
class CObject_Link_Slowdown;
class CPowerUpBase;
struct CSlugOnBallSlot;
class CDrawContext;

// Ball styles: the spawner's "style" names; 12 is the main ball's, without a name.
enum EBallStyle : int32_t
{
  BallStyle_All = 0,
  BallStyle_Normal = 1,
  BallStyle_Small = 2,
  BallStyle_Big = 3,
  BallStyle_Light = 4,
  BallStyle_Heavy = 5,
  BallStyle_LightBig = 6,
  BallStyle_HeavyBig = 7,
  BallStyle_Snowball = 8,
  BallStyle_InvisibleBig = 9,
  BallStyle_TribeCaves = 10,
  BallStyle_TribeSprings = 11,
  BallStyle_Main = 12,
  kBallStyleCount = 13,
};
// Names of styles 0 to 11, null-terminated.
extern const char* const kBallStyleNames[13];

// Radius in pixels of a style (30 for values outside the table).
int32_t BallStyleRadius(int32_t style);
// Drawn diameter in pixels: 48 small, 84 the big ones, else 60.
float BallStyleDiameter(int32_t style);

// The surface materials; the names are kSurfaceMaterialNames.
enum ESurfaceMaterial : int32_t
{
  SurfaceMaterial_Grass = 0,
  SurfaceMaterial_Stone = 6,
  SurfaceMaterial_Wood = 7,
  SurfaceMaterial_Sulfur = 8,
  SurfaceMaterial_MetalRail = 9,
  SurfaceMaterial_Unused10 = 10,
  SurfaceMaterial_Flipper = 11,
  SurfaceMaterial_Unused12 = 12,
  SurfaceMaterial_Default = 13,
  kSurfaceMaterialCount = 14,
};
constexpr uint32_t kSoundSwitchGroupSurface = 0x2F92A38A;
// The sound-engine switch value of a material; 0 for "default" and values
// outside the table.
uint32_t SurfaceSwitchValue(int32_t material);

// The ball's sound ids.
constexpr uint32_t kBallSoundParameterSpeed = 0x8529A0A6;
constexpr uint32_t kBallSoundParameterSpin = 0x38C0B528;
constexpr uint32_t kBallSoundParameterRollRatio = 0xB5E064A7;
constexpr uint32_t kBallSoundParameterImpact = 0x8690CAE8;
constexpr uint32_t kBallSoundRollingStop = 0x9B307A20;
constexpr uint32_t kBallSoundRollingWalk = 0x295CEA61;
constexpr uint32_t kBallSoundRolling = 0x7D3CBE53;
constexpr uint32_t kBallSoundImpact = 0xAFDECBD4;
constexpr uint32_t kBallSoundImpactSecond = 0xEAC5BBDC;
constexpr uint32_t kBallSoundUnderwaterEnter = 0x15B8C4F2;
constexpr uint32_t kBallSoundUnderwaterLeave = 0x0784A49B;
constexpr uint32_t kBallSoundWaterEnter = 0x7679D5DB;
constexpr uint32_t kBallSoundWaterLeave = 0xD4F01893;
constexpr uint32_t kBallSoundInWater = 0xC80CF35F;
constexpr uint32_t kBallSoundOutOfWater = 0xF3FC520C;
constexpr uint32_t kBallSoundOtherBallDestroyed = 0x7A0EF8C8;
constexpr uint32_t kBallSoundStateGroupWater = 0x83EB539E;
constexpr uint32_t kBallSoundStateUnderwater = 0x83EB539E;
constexpr uint32_t kBallSoundStateDry = 0x9AE6C550;

// The sound glue of a ball (or any rolling object) on its level's sound
// handler: events through the handler, parameters and states straight to the
// engine while the level's sound is on, every parameter also cached.
uint32_t PostBallSound(CObject& object, uint32_t eventId);
void SetBallSoundParameter(CObject& object, uint32_t parameter, float value);
void SetBallSoundState(CObject& object, uint32_t group, uint32_t state);

// Collision filters of the balls.
constexpr uint16_t kBallCategoryMain = 0x0001;
constexpr uint16_t kBallCategoryOther = 0x0002;
constexpr uint16_t kBallMask = 0xE30F;
constexpr uint16_t kBallMaskRail = 0xE34B;
constexpr uint16_t kBallMaskCaptured = 0x4010;

// Layer keys the ball moves between.
constexpr int32_t kBallLayerKey = 0x780FF;
constexpr int32_t kBallFxLayerKey = 0x1780FF;

// The settings the ball reads (the settings file fills them); durations in
// milliseconds.
struct CBallSettings
{
  float m_fFriction = 0.3f;       // "debug_friction_ball"
  float m_fRestitution = 0.0f;    // "debug_restitution_ball"
  float m_fLinearDamping = 0.2f;  // "debug_lineardamping_ball"
  float m_fAngularDamping = 0.0f; // "debug_angulardamping_ball"
  int32_t m_iImpactLimiterMs = 170;          // "debugsound_impact_limiter_duration_ms"
  int32_t m_iMinImpactSpeed = 30;            // "debugsound_min_impact_speed"
  int32_t m_iMinImpactSpeedRolling = 800;    // "debugsound_min_impact_speed_rolling"
  int32_t m_iRollingStartMs = 170;           // "debugsound_rolling_min_time_between_impacts_to_start"
  int32_t m_iRollingStopMs = 120;            // "debugsound_rolling_duration_without_impact_to_stop"
};
extern CBallSettings g_BallSettings;
// Milliseconds held as ticks: (ms x 60 + 500) / 1000.
int32_t MsToTicks(int32_t ms);

// The surface-material sound state of one rolling object.
struct CSurfaceSound
{
  // Switches the object's surface sound; false when the material is the
  // current one or a switch already happened this tick.
  bool SetMaterial(CObject& object, int32_t material, bool switched);
  // An impact at a point (pixels, angle in radians in z): effects above the
  // threshold, then the sound unless the limiter holds it back.
  void PlayImpact(CObject& object, const CVector3& point, float strength, int32_t material, uint32_t impactEvent,
                  uint32_t secondEvent, float threshold);

  int32_t m_iMaterial = SurfaceMaterial_Default;
  uint8_t m_bSwitched = 0;
  int32_t m_iLastImpactTick = 0;
  float m_fLastImpactStrength = -1.0f;
};

// The surface material of a touched object.
int32_t GetSurfaceMaterial(const CObject* touched);
// The material a link's "default" stands for in its level: the level
// info's default material, grass without one.
int32_t GetLevelSurfaceMaterial(const CLevel* level);
// The impact of a solved contact as seen from the body (none: body A).
void PlayImpactFromContact(CSurfaceSound& sound, CObject& object, b2Contact* contact, const b2Body* body,
                           const b2ContactImpulse* impulse, int32_t material, uint32_t impactEvent, uint32_t secondEvent,
                           float threshold);
// The roll ratio of a ball: 1 rolling without slipping, 0 without spin.
float BallRollRatio(float speed, float angularVelocity, float radius, bool onRail);

// The ball's speed trail: the last 24 draw positions and speeds.
struct CBallTrail
{
  static constexpr int kLength = 24;
  static constexpr int kStripLength = 8;

  void Reset(const CVector2& position);
  void Add(const CVector2& position, int32_t speed);
  void CopyFrom(const CBallTrail& source) { *this = source; }
  void Offset(const CVector2& offset);
  // Three strips of 8 points, newest first; the colour's four bytes are all
  // clamp(speed - 1500, 0, 500) x 255 / 500.
  void BuildStrips(CVector2 (&points)[kLength], Color32 (&colours)[kLength]) const;

  CVector2 m_aPositions[kLength];
  int32_t m_aiSpeeds[kLength] = {};
  int32_t m_iIndex = 0;
};

// What a rail copies into the ball that it takes.
struct CBallRailRecord
{
  int32_t m_iMaxSpeed = 0;
  int32_t m_iMinSpeed = 0;
  int32_t m_iFinishSpeed = 0;
  int32_t m_iDrawLayer = 0;
};

// An object that keeps a weak reference back to a ball: the ball tells it
// when it is destroyed, when the object still points at it.
class CBallWatcher
{
public:
  virtual ~CBallWatcher() = default;
  virtual const CObject* GetWatchedBall() const = 0;
  virtual void OnWatchedBallDestroyed() = 0;
};

// The images of one ball (names by style, Kestrune_ObjectBallSurfaces.cpp).
enum EBallImage : int32_t
{
  BallImage_Diffuse = 0,
  BallImage_Overlay,
  BallImage_Highlight,
  BallImage_Glow,
  BallImage_SlugVacuum,
  BallImage_Shadow,
  BallImage_Trail,
  kBallImageCount,
};
// The resource name of an image for a ball of the style (mainSkin: the
// current main ball's skin, -1 for another ball); null when the style does
// not load it.
const char* BallImageName(EBallImage image, int32_t style, int32_t mainSkin, char (&buffer)[64]);
uint32_t BallImageLoadFlags(EBallImage image);
// "ball/ball_diffuse" for skin 0, else "ball/ballskins/ball_diffuse_" + n.
const char* BallSkinImageName(int32_t skin, char (&buffer)[64]);
constexpr int32_t kBallSkinCount = 33;
// Every skin image requested quietly for immediate loading (editor jobs),
// held by the caller.
std::vector<std::shared_ptr<CImageD3D>> PreloadBallSkins();

class CObject_Ball : public CObject
{
public:
  CObject_Ball();
  ~CObject_Ball() override;

  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  void Create() override;
  void OnLevelLeave() override;
  void OnDestroy() override;
  void BeginContact(CObject* other, b2Contact* contact) override;
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* oldManifold) override;
  void EndContact(CObject* other, b2Contact* contact) override;
  void Tick() override;
  bool EditHitTest(const CVector2& point) const override;

  // The level's contact listener after each solved contact of the ball.
  void OnPostSolve(CObject* other, b2Contact* contact, const b2ContactImpulse* impulse);
  // An explosion at a centre (pixels) with a strength.
  void OnExplosion(const CVector2& centre, float strength) override;

  // Position in pixels, angle in radians.
  void CreateBody(const CVector2& position, float angle);
  void ResetContactState();
  void Teleport(const CVector2& position, float angle);
  void SetHolder(CObject* holder);
  // Rail capture: collision, layer, rolling sound.
  void Capture();
  void Release(bool restoreSpeed);
  void AddSlugFixtures(CSlugOnBallSlot& slot);
  // The body position (pixels) with the visual offset blended in.
  CVector2 GetDrawPosition(const CVector2& position) const;
  // Starts blending the drawn ball from position + offset onto its body.
  void SetVisualBlend(const CVector2& offset, int32_t ticks);

  // Images by style (the skin for the current level's main ball).
  void LoadImages();
  // Selects a ball skin (the save state keeps it).
  void SetSkin(int32_t skin);

  // The current level's main ball; its level's main ball.
  bool IsMainBall() const;
  bool IsLevelsMainBall() const;
  bool IsHeld() const { return m_pHolder != nullptr; }
  float GetRadius() const { return static_cast<float>(BallStyleRadius(m_iStyle)); }
  // Starts the rolling loop (walking or not) and keeps its playing id.
  void StartRollingSound();
  void StopRollingSound();
  // Moves the ball in its level's scene to another layer key, when it is there.
  void MoveToLayer(int32_t layerKey);
  // The collision mask of the main circle fixture (the first one made).
  void SetFirstFixtureMask(uint16_t mask);

  // Timer calls of a riding slug (the argument is its slot).
  void SlugStartDetonationTimer(uint64_t slot);
  void SlugExplodeTimer(uint64_t slot);

  // Composes the deferred ball ahead of the frame's scene, so that the scene's
  // target is drawn in one run instead of being cut in two by this small
  // one (a software driver then stores and loads the whole scene target
  // again); the ball's draw uses it when nothing it shows changed since.
  void PrepareDeferredBall(std::vector<CImageD3D*>& scratch);

  std::shared_ptr<CImageD3D> m_aspImages[kBallImageCount];
  CImageD3D m_DeferredBall; // "deferred ball": where one draw composes the ball
  CObject* m_pHolder = nullptr;
  int32_t m_iCaptureTick = 0;
  CObject_BallSpawner* m_pSpawner = nullptr; // null for the main ball
  int32_t m_iLastFlipperHitTick = 0;
  CObject* m_pLastFlipper = nullptr;
  int32_t m_iSlowdownTick = 0; // game clock
  CObject_Link_Slowdown* m_pSlowdownLink = nullptr;
  int32_t m_iStompHitTick = 0; // game clock
  static constexpr int kMaxWaterAreas = 4;
  CObject* m_apWater[kMaxWaterAreas] = {};
  int32_t m_iWaterCount = 0;
  uint8_t m_bSplashSuppressed = 0;
  int32_t m_iStyle = BallStyle_Main;
  std::weak_ptr<CObject> m_wpWatcher; // a CBallWatcher
  std::weak_ptr<CPowerUpBase> m_wpPowerUp; // the power-up it carries
  int32_t m_iBallContactTick = 0;     // game clock
  int32_t m_iBallContactCount = 0;
  int32_t m_iStackingAllowed = 0;
  CSurfaceSound m_SurfaceSound;
  uint32_t m_uRollingId = 0;
  float m_fRollOverTrailTime = 0.0f; // seconds

private:
  CBodyTransform DrawTransform() const;
  // What the deferred ball was composed from; ready until a draw takes it.
  struct CDeferredKey
  {
    const CImageD3D* m_pDiffuse = nullptr;
    const CImageD3D* m_pOverlay = nullptr;
    float m_fAngle = 0.0f;
    float m_fScale = 1.0f;
    bool operator==(const CDeferredKey& other) const
    {
      return m_pDiffuse == other.m_pDiffuse && m_pOverlay == other.m_pOverlay && m_fAngle == other.m_fAngle &&
             m_fScale == other.m_fScale;
    }
  };
  CDeferredKey DeferredKey(float angle, bool flat) const;
  void ComposeDeferredBall(std::vector<CImageD3D*>& scratch, const CDeferredKey& key);
  CDeferredKey m_DeferredKey;
  bool m_bDeferredReady = false;
  bool m_bDeferredFlat = false; // as the last draw saw it

public:
  float m_fLapAngle = 0.0f;
  uint8_t m_bDrained = 0;
  CBallTrail m_Trail;
  uint8_t m_bTeleporting = 0;
  std::vector<CObject*> m_lDeferredExits;
  CVector2 m_VisualOffset;
  int32_t m_iBlendEnd = -1;
  int32_t m_iBlendLength = 0;
  uint8_t m_bOnRail = 0;
  CBallRailRecord m_Rail;
  int32_t m_iRailMaterial = SurfaceMaterial_Default;
  uint8_t m_bRailDirection = 0; // travelling from the link's R end to its L end
  int32_t m_iSparkUntilTick = 0; // tick counter
  uint8_t m_bSparkSide = 0;
  uint8_t m_bUnderwater = 0;

private:
  void TickWater();
  void TickMainBall(float speed);
  void BeginWaterContact(CObject* water, b2Contact* contact);
  void EndWaterContact(CObject* water, b2Contact* contact);
  void ReportHeroGround(CObject* other, b2Contact* contact);
  void RemoveSlugFixtures();
};

// Distance from the ball at which a teleport puts the hero inside: sqrt(7776).
constexpr float kTeleportHeroInsideDistanceSq = 7776.0f;
// The hero's ground report takes contacts within this of straight up.
constexpr float kBallGroundAngle = 0.7696902f;

// The hero's reaction when the main ball is pushed, held or teleported.
void HeroHangReaction();
