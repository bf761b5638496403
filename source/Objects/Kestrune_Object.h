#pragma once
// The base of every level object: id, kind, position, impulses and sound
// bindings, flags, the owning level and a label, the 72 operations through
// which the level, the contact listener, the game state, the scripts and the
// editor talk to any object, and the services the kinds share.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Objects/Kestrune_ObjectDef.h"
#include "Scene2D.h"
#include "Vantro/Extras/2DTools/Box2DBody.h"
#include "Vantro/App.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Matrix.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/ValueText.h"

class CLevel;
class CSerializer;
class CJsonNode;
class CFxSystem;
class CFx_EmitBase;
class CGroupable;
class CAnimObject2D;
class CKestrune_AnimObject;
class CSceneObject_FxSystemInstance;
struct CCourseCorrection;
class b2Contact;
struct b2Manifold;

// Object ids: -1 none; 1 to 0x3FFFFF stored in a level; bit 23 run-time
// objects (0x800001 up); bit 22 in a reference names an object of the
// world-map level.
// A file's positions and extents (pixels) are held within these: far past
// any level's, small enough that their sums stay exact in a float.
constexpr int32_t kMaxLevelCoordinate = 1 << 22;
constexpr int32_t kMaxObjectExtent = 1 << 16;

constexpr int32_t kObjectIdNone = -1;
constexpr int32_t kObjectIdStoredMax = 0x3FFFFF;
constexpr int32_t kObjectIdRuntime = 0x800000;
constexpr int32_t kObjectIdFirstRuntime = 0x800001;
constexpr int32_t kObjectIdMapLevel = 0x400000;

// Run-time flag bits.
constexpr uint32_t kObjectFlagHidden = 0x1;
constexpr uint32_t kObjectFlagNoContact = 0x2;
constexpr uint32_t kObjectFlagNoContactCalls = 0x4;
constexpr uint32_t kObjectFlagEditSelected = 0x8;
constexpr uint32_t kObjectFlagEditWarning = 0x10;
constexpr uint32_t kObjectFlagEditMarked = 0x20;

// Kinds the world core and the sound handler tell apart.
enum EObjectKind : int32_t
{
  ObjectKind_Undef = 0,
  ObjectKind_LevelInfo = 1,
  ObjectKind_Circle = 2,
  ObjectKind_Link = 3,
  ObjectKind_Group = 4,
  ObjectKind_FlipperBasic = 31,
  ObjectKind_FlipperFlat = 32,
  ObjectKind_FlipperRune = 33,
  ObjectKind_FlipperLock = 34,
  ObjectKind_FlipperStomp = 36,
  ObjectKind_FlipperCurved = 38,
  ObjectKind_FlipperTrapdoor = 39,
  ObjectKind_CameraBound = 92,
  ObjectKind_BallSpawner = 103,
  ObjectKind_SoundArea = 149,
  ObjectKind_Ball = 151,
};

// A timer's call: a member operation of the object's class taking the
// argument word, cast to the base.
using ObjectTimerCallback = void (CObject::*)(uint64_t argument);

// A link from one of this object's outputs to another object's input.
struct CImpulse
{
  int32_t m_iTargetId = kObjectIdNone;
  std::string m_sOutput;
  std::string m_sInput;
};

// A sound event posted whenever the named output or input fires.
struct CSoundBinding
{
  std::string m_sName;
  std::string m_sSoundEvent;
};

// Fills an impulse from "output,input,target id"; missing fields are empty
// names and target 0, further fields are ignored.
void ParseImpulse(CImpulse& impulse, const char* text);

// Pixels and radians.
struct CBodyTransform
{
  CVector2 m_Position;
  float m_fAngle = 0.0f;
};

class CObject : public CScene2DObject, public CBox2DBody
{
public:
  CObject();
  ~CObject() override;
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;

  // 1-2: drawing. Visible when the view filter passes and the 32-pixel
  // square around the position overlaps the view.
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // 3-13
  virtual void CopyFrom(const CObject& source);
  virtual void Serialize(CSerializer& serializer);
  // "type" first, then every member that differs from its default.
  void WriteJson(const CJsonNode& node);
  virtual void Reset();
  virtual void Create() {}
  virtual void OnLevelStart() {}
  virtual void OnLevelActivate() {}
  virtual void OnLevelEnter() {}
  virtual void OnLevelLeave() {}
  virtual void OnDestroy() {}
  // The body's position in pixels when there is a body, else the stored one.
  // Kinds with an extent may answer the point nearest the reference.
  virtual CVector2& GetPosition(CVector2& out, const CVector2& reference) const;
  virtual void SerializeSaveState(CSerializer&) {}
  // 14-19: contacts and inputs.
  virtual void BeginContact(CObject*, b2Contact*) {}
  virtual void PreSolve(CObject*, b2Contact*, const b2Manifold*) {}
  virtual void EndContact(CObject*, b2Contact*) {}
  virtual void OnBallProxyContact() {}
  virtual bool IgnoresBodyContact() { return false; }
  virtual bool HandleInput(const char*, uint64_t, uint64_t, CObject*, bool) { return false; }
  // 20-30
  virtual void ReceiveEmber() {}
  virtual bool CanReceiveEmber(uint64_t, uint64_t, CObject*) { return false; }
  virtual void OnBallDrained() {}
  virtual CVector2 GetEmberTargetPos() const;
  virtual int32_t GetLayerKey() const;
  virtual void DrawUsePrompt() {}
  virtual void ReleaseUsePrompt() {}
  // An explosion at the point (level pixels) of the strength reached the object.
  virtual void OnExplosion(const CVector2& /*point*/, float /*strength*/) {}
  // The party horn sounded at the point (level pixels).
  virtual void OnPartyHorn(const CVector2& /*point*/) {}
  virtual CIntRect GetBounds() const { return CIntRect{0, 0, 0, 0}; }
  virtual const char* GetScriptName() const { return nullptr; }
  // 31-36: play.
  virtual void Tick() {}
  virtual void OnFlipPress(int32_t) {}
  virtual void OnFlipRelease(int32_t) {}
  virtual void OnUsePress() {}
  virtual void OnUseRelease() {}
  virtual void UpdateCapturedBall() {}
  // 37: what this object gives an object it holds: the held object's own
  // body position and angle.
  virtual CBodyTransform GetBodyTransform(const CObject& held) const;
  // 38-47: effects, cameras, animation.
  virtual CFx_EmitBase* GetFxEmitter() { return nullptr; }
  // The object's entry of an effect level's definition; null writes none.
  virtual void WriteFxDefinition(rapidjson::Value& out, JsonAllocator&) { out.SetNull(); }
  virtual int32_t GetFxDuration() const { return 0; }
  virtual float GetCameraZoom() const { return 0.0f; }
  virtual float GetCameraOffsetY() const { return 0.0f; }
  virtual bool ConstrainCamera(float&, float&, float&) { return true; }
  virtual void ActivateCamera() {}
  virtual void OnAnimDone() {}
  virtual void OnAnimMarker() {}
  virtual void OnAnimMarkerTimer() {}
  // The animation player's timer calls (Kestrune_AnimObject.h): the action
  // index; the marker and the action index; the action and the marker index.
  virtual void OnAnimDone(uint64_t) {}
  virtual void OnAnimMarker(uint64_t) {}
  virtual void OnAnimMarkerTimer(uint64_t) {}
  // 48-61: the editor.
  virtual void OnEdited();
  virtual bool EditHitTest(const CVector2& point) const;
  virtual bool EditInRect(const CFloatRect& rect) const;
  virtual CIntPoint GetEditOutlinePoint(const CVector2& direction) const;
  virtual bool HasEditWarning() const { return (m_uRuntimeFlags & kObjectFlagEditWarning) != 0; }
  virtual bool IsDisabled() const { return m_iDisabled != 0; }
  virtual CIntPoint SnapEditPosition(const CIntPoint& position, int32_t grid) const;
  virtual CIntPair SnapEditSize(const CIntPair& size, int32_t grid) const;
  virtual CBodyTransform GetRotateHandle() const;
  virtual bool IsRedundant() const { return false; }
  virtual bool IsBroken() const { return false; }
  virtual CCourseCorrection* GetCourseCorrection(int32_t) { return nullptr; }
  virtual std::string GetReferenceName(const char*) const { return std::string(); }
  virtual bool OnEditClick() { return true; }
  // 62-63: the kind's input and output names.
  virtual void ListInputs(std::vector<std::string>& names) const;
  virtual void ListOutputs(std::vector<std::string>& names) const;
  // 64: a timer without a callback came due.
  virtual void OnTimedEvent(int32_t event, uint64_t argument);
  // 65-71
  virtual int32_t GetGroupKind() const { return ObjectKind_Group; }
  virtual CGroupable* GetGroupable() { return nullptr; }
  virtual int32_t AllocFxChildIndex() { return 0; }
  virtual CVector2 GetFxChildEditPos(int32_t) const;
  virtual void Flip();
  virtual bool SetAngle(int32_t microRadians);
  virtual char* GetEditLabel(char (&buffer)[256]) const;

  const CObjectDef& GetDef() const { return GetObjectDef(m_iKind); }
  // Whether a contact of this body with the other carries the level's
  // disabled-for-this-touch mark; at most 32 such contacts are looked at.
  bool HasDisabledContactWith(const CBox2DBody& other) const;
  std::shared_ptr<CObject> Clone() const;

  // Ready-made inputs that kinds register under their own names.
  void Enable() { m_iDisabled = 0; }
  void Disable() { m_iDisabled = 1; }
  void Show() { m_uRuntimeFlags &= ~kObjectFlagHidden; }
  void Hide() { m_uRuntimeFlags |= kObjectFlagHidden; }
  void SendEmber(uint64_t data1, uint64_t data2, CObject* origin);
  void ReceiveEmberTimer(uint64_t) { ReceiveEmber(); }

  // Posts a sound event on the object's game object while its level runs
  // (activity 7-10); the playing id, 0 when nothing was posted.
  uint32_t PostSoundEvent(const char* eventName);
  // An effect at a point (pixels, radians) added to the level's scene; with
  // culling, nothing farther than 512 screen pixels outside the screen.
  std::shared_ptr<CSceneObject_FxSystemInstance> SpawnFx(CFxSystem* fx, const CVector3& point, int32_t layerKey,
                                                          bool tickClock, int32_t seedOffset, bool cull, bool playSound);
  // An effect flying from one point to another over the duration in frames.
  std::shared_ptr<CSceneObject_FxSystemInstance> SpawnFxToTarget(CFxSystem* fx, const CVector3& start,
                                                                  const CVector3& target, int32_t frames,
                                                                  int32_t curve, uint32_t ignored, int32_t layerKey,
                                                                  bool tickClock, int32_t seedOffset);
  // "|" in the text breaks lines; at most 255 characters.
  void SetLabel(const char* text);
  // Adds the object to the scene at its layer key unless its layer draws
  // nothing in play.
  void AddToScene(CScene2D& scene);

  // Timers bound to the object on the level's tick queue (true) or game-time queue.
  void RestartTimer(int32_t frames, bool tickQueue, ObjectTimerCallback callback, uint64_t argument);
  bool HasTimer(ObjectTimerCallback callback) const;
  int32_t GetTimerFramesLeft(ObjectTimerCallback callback) const;
  void ScheduleAfterAnim(const CKestrune_AnimObject& anim, ObjectTimerCallback callback);
  // A short freeze of the game, time scale 0 for 10 ticks keyed by the
  // object's id: a pickup taken, a destructible breaking.
  void HitStop();
  void ReleaseHitStop(uint64_t);

  // Impulses: an output queues the impulses of its name on the level's
  // queue and dispatches it; a null name is the empty name.
  void FireOutput(const char* output, uint64_t data1, uint64_t data2, CObject* origin);
  // True when an action or HandleInput took the input; a deferred action is
  // refused (false) unless allowed.
  bool CallInput(const char* input, uint64_t data1, uint64_t data2, CObject* origin, bool allowed);
  void PlayBoundSounds(const char* name);
  bool HasOutputImpulse(const char* output) const;

  // Editor services.
  bool PassesViewFilter(const CDrawContext& context) const;
  // Whether the square of `half` px on each side of the position meets the
  // view (touching is not enough).
  bool SquareMeetsView(const CDrawContext& context, float half) const;
  Color32 GetEditColor(const CDrawContext& context) const;
  // The colour of the kind's editor shape; 0 asks for the edit colour.
  Color32 GetEditDrawColor(const CDrawContext& context, Color32 colour) const;
  void DrawEditIcon(const CDrawContext& context, const CImageD3D& icon, Color32 colour, float angle) const;
  void DrawEditHandle(const CDrawContext& context, const CVector2& point, bool selected, Color32 colour,
                      int32_t sizeClass) const;
  bool IsEditSelected() const;
  bool IsEditFocused() const;
  // The display name, a blank and the script name or text when there is
  // one, " #" and the id.
  char* FormatEditLabel(char (&buffer)[256], const char* text) const;

  int32_t m_iId = kObjectIdNone;
  int32_t m_iKind = 0;
  int32_t m_iX = 0;
  int32_t m_iY = 0;
  std::vector<CImpulse> m_lImpulses;
  std::vector<CSoundBinding> m_lSoundBindings;
  int32_t m_iInitialHidden = 0;
  int32_t m_iInitialDisabled = 0;
  int32_t m_iInitialNoContact = 0;
  int32_t m_iFlipped = 0;
  int32_t m_iDisabled = 0;
  uint32_t m_uRuntimeFlags = 0;
  CLevel* m_pLevel = nullptr; // not owned
  std::string m_sLabel;
  // Drawn by SetLabel; null until then, since most objects never get a label
  // and an image is large to build for each of a level's objects.
  std::unique_ptr<CImageD3D> m_pLabelImage;
  int32_t m_iLastFiredFrame = -1;
};

// Kind 0: exactly the base.
class CObject_Undef : public CObject
{
};

// Snaps one coordinate to the nearest multiple of the grid, halves away from zero.
int32_t SnapToGrid(int32_t value, int32_t grid);
// Editor sizes: both sides snapped and at least 4 grid steps; with an
// aspect, the height follows the width.
CIntPair SnapSizeToGridAspect(const CIntPair& size, float aspect, int32_t grid);
CIntPair SnapSizeToGridMin4(const CIntPair& size, int32_t grid);

