#pragma once
// The lamps a player chases on a table: kind 127 "lamp_single", one lamp lit
// by impulses, embers or the ball rolling over it; kind 5 "group_lamp",
// which binds lamps so they report when all are lit and shift their lit
// pattern with the flippers (the lane change); kind 128 "lamp_combo", a row
// of lamps lit one per crossing of its line within a time limit; kind 129
// "lamp_wheel", four lamps on a plate the flippers turn, lit through its
// pointer. A lamp's lit state is its disabled flag, inverted.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_GfxItem.h"
#include "Kestrune_ObjectList.h"
#include "Objects/Kestrune_ObjectGroup.h"
#include "Objects/Kestrune_ObjectShapes.h"

class CFxSystem;
class CImageD3D;
class CObjectDef;

constexpr int32_t kKindGroupLamp = 5;
constexpr int32_t kKindLamp = 127;
constexpr int32_t kKindLampCombo = 128;
constexpr int32_t kKindLampWheel = 129;

// Sound events of the lamp kinds.
constexpr uint32_t kLampSoundSet = 0x25896317u;
constexpr uint32_t kLampSoundUnset = 0x364709ABu;
constexpr uint32_t kLampSoundShift = 0x838F3FC6u;
constexpr uint32_t kLampSoundComplete = 0xFF0D1431u;
constexpr uint32_t kLampSoundReset = 0x00081D19u;

// "blue", "yellow", "red", then the three small styles; style mod 3 is the colour.
constexpr int32_t kLampStyleCount = 6;
extern const char* const kLampStyleNames[];
inline bool IsLargeLampStyle(int32_t style) { return style >= 0 && style < 3; }
// Any style number as an index of the table (bad values read as blue).
int32_t LampStyleIndex(int32_t style);
// The lamp effects grow on the large styles; the receivers' whole-row
// effect shrinks on the small ones.
inline float LampFxScale(int32_t style) { return IsLargeLampStyle(LampStyleIndex(style)) ? 2.0f : 1.0f; }
inline float LampRowFxScale(int32_t style) { return IsLargeLampStyle(LampStyleIndex(style)) ? 1.0f : 0.5f; }
// prefix + style name through the effect resources.
std::shared_ptr<CFxSystem> LoadLampFx(const char* prefix, int32_t style);

// The twelve built-in lamp images of the render resources: slot 2 x colour
// lit, + 1 dark; + 6 for the lamps of a cycling group. Null when absent.
constexpr int32_t kLampImageCycleSlots = 6;
CImageD3D* GetLampImage(int32_t slot);
int32_t LampImageSlot(int32_t style, bool cycling);

// Roll-over contacts keep the sector (0-15) of the ball's direction at the
// touch's start in these bits of the level's contact flags.
constexpr int32_t kLampSectorShift = 24;
int32_t LampSectorOfAngle(float angle);

// The layer key of a drawing at a parallax: the "bkg_pre" layer behind the
// plane, "fgd" in front, else the draw order; sub is the art's sub-order
// (the low byte 255 without one).
int32_t ParallaxLayerKey(float parallax, int32_t drawOrder, int32_t sub);
// Pushes the depth of the parallax onto the world stack; whether it did
// (then pop it). Values below -0.99999 are reported and clamped.
bool PushParallaxDepth(float parallax);

class CObject_Group_Lamp;

// Kind 127 "lamp_single".
class CObject_Lamp : public CObject
{
public:
  enum ERollover : int32_t
  {
    Rollover_None = 0,
    Rollover_On = 1,
    Rollover_OnOff = 2,
  };

  void Draw(const CDrawContext& context) override;
  // Base keys, "group", "on" (stored inverted), "parallax", "draworder",
  // "gfx", "lamp_style", "rollover".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  // Room in the effect pool for its set and unset effects.
  void OnLevelStart() override;
  void BeginContact(CObject* other, b2Contact* contact) override;
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* oldManifold) override;
  void EndContact(CObject* other, b2Contact* contact) override;
  void ReceiveEmber() override { Set(); }
  bool CanReceiveEmber(uint64_t, uint64_t, CObject*) override { return !IsLit(); }
  int32_t GetLayerKey() const override;
  void OnFlipPress(int32_t left) override;
  int32_t GetGroupKind() const override { return kKindGroupLamp; }
  CGroupable* GetGroupable() override { return &m_Group; }
  // The editor never tints a dark lamp as a disabled object.
  bool IsDisabled() const override { return false; }

  bool IsLit() const { return m_iDisabled == 0; }
  // Inputs "set", "unset", "group_unset".
  void Set();
  void Unset();
  void GroupUnset();

  // The lamp's group when it is a lamp group; null otherwise.
  CObject_Group_Lamp* FindLampGroup() const;
  // A copy of the group's members, or the lamp alone without a group: up to
  // 64 in place, so a steady table takes nothing from the heap.
  struct CMembers
  {
    CObject* m_aFixed[64];
    std::vector<CObject*> m_lMore;
    CObject** m_pBegin = m_aFixed;
    CObject** m_pEnd = m_aFixed;
    CObject** begin() const { return m_pBegin; }
    CObject** end() const { return m_pEnd; }
    size_t size() const { return static_cast<size_t>(m_pEnd - m_pBegin); }
  };
  void GroupMembers(CMembers& out) const;

  int32_t m_iDrawOrder = 5;         // "draworder"
  int32_t m_iRollover = Rollover_None; // "rollover"
  int32_t m_iLampStyle = 0;         // "lamp_style"
  CGroupable m_Group;               // "group"
  float m_fParallax = 0.0f;         // "parallax"
  std::shared_ptr<CFxSystem> m_spSetFx;
  std::shared_ptr<CFxSystem> m_spUnsetFx;
  CGfxItem m_Gfx;                   // "gfx"
  int32_t m_iImageSlot = 0;

private:
  // Compares the ball's direction with the one at the touch's start and
  // lights or toggles the lamp past an eighth of a turn.
  void TestRollOver(CObject* other, b2Contact* contact);
  bool HasArt() const;
};

// Kind 5 "group_lamp".
class CObject_Group_Lamp : public CObject_Group
{
public:
  // Base keys, "cycle", "cooldown".
  void Serialize(CSerializer& serializer) override;
  void Create() override;

  bool m_bCycle = true;          // "cycle"
  int32_t m_iCooldown = 60;      // "cooldown", frames (ms in files)
  int32_t m_iLastShift = 0;      // the flipper-press count of the last shift
  int32_t m_iLastRollOverSet = 0; // game frame of the last roll-over that lit a member
};

// Kind 128 "lamp_combo".
constexpr int32_t kComboMaxLamps = 5;
constexpr float kComboLampSpacing = 48.0f;
constexpr int32_t kComboBlinkPeriod = 60;
constexpr int32_t kComboBlinkLit = 30;

class CObject_Lamp_Combo : public CObject_LineBase
{
public:
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base and box keys, "disabled", "dual_sided", "max", "duration",
  // "reset_after_complete_duration" (old "resetaftercompleteduration"),
  // "lamp_style", "gfx_0" to "gfx_4".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  // Room in the effect pool for every lamp's effects at once.
  void OnLevelStart() override;
  void OnBallDrained() override;
  void ListOutputs(std::vector<std::string>& names) const override;
  void OnLineCrossed(CObject* other, int32_t side) override;

  // The lamps in the row: "max" held to 1-5, so the art slots always suffice.
  int32_t LampCount() const;
  CVector2 GetLampPosition(int32_t index) const;
  // How many lamps show lit now (the newest one blinks while the time runs).
  int32_t ShownCount() const;
  void ComboReset();
  void Timeout(uint64_t);
  // Inputs.
  void InputReset() { ComboReset(); }

  bool m_bDualSided = false;         // "dual_sided"
  int32_t m_iMax = 3;                // "max"
  int32_t m_iDuration = 120;         // "duration", frames
  int32_t m_iResetAfterComplete = 0; // "reset_after_complete_duration", frames
  int32_t m_iLampStyle = 0;          // "lamp_style"
  std::shared_ptr<CFxSystem> m_spSetFx;
  std::shared_ptr<CFxSystem> m_spUnsetFx;
  std::shared_ptr<CFxSystem> m_spCompleteFx;
  std::shared_ptr<CFxSystem> m_spRowCompleteFx;
  CGfxItem m_aGfx[kComboMaxLamps]; // "gfx_0" .. "gfx_4"
  int32_t m_iCount = 0;
  // The length of the running timeout, for the blink phase.
  int32_t m_iTimeoutLength = 0;
};

// Kind 129 "lamp_wheel".
constexpr int32_t kWheelLamps = 4;
constexpr float kWheelLampRadius = 36.0f;
constexpr float kWheelPointerRadius = 2.0f;
constexpr float kWheelImageWidth = 102.0f;
constexpr float kWheelLampWidth = 36.0f;
constexpr int32_t kWheelAutoResetFrames = 120;

class CObject_Lamp_Wheel : public CObject_PosRot
{
public:
  bool IsVisible(const CDrawContext& context) override;
  // Eases the drawn rotation toward the turned index, then draws.
  void Draw(const CDrawContext& context) override;
  // Base keys, "angle", "lamp_style", "auto_reset".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  // Room in the effect pool for every lamp's effects at once.
  void OnLevelStart() override;
  void BeginContact(CObject* other, b2Contact* contact) override;
  void OnFlipPress(int32_t left) override;

  float AngleRadians() const { return static_cast<float>(m_iAngle) * 0.000001f; }
  CVector2 GetLampPosition(int32_t lamp) const;
  void WheelReset();
  void WheelResetTimer(uint64_t) { WheelReset(); }

  std::shared_ptr<CFxSystem> m_spSetFx;
  std::shared_ptr<CFxSystem> m_spUnsetFx;
  std::shared_ptr<CFxSystem> m_spRowCompleteFx;
  int32_t m_iLampStyle = 0; // "lamp_style"
  std::shared_ptr<CImageD3D> m_spWheelImage;
  bool m_abLit[kWheelLamps] = {};
  int32_t m_iIndex = 0;
  float m_fSpinSpeed = 0.0f;
  float m_fRotation = 0.0f;
  bool m_bAutoReset = false; // "auto_reset"
};

void DescribeLamp(CObjectDef& def);
void DescribeLampCombo(CObjectDef& def);
void DescribeLampWheel(CObjectDef& def);
