#pragma once
// The kinds whose whole job is to be filled with embers: kind 51
// "ember_receiver", a ring of up to eight lamps that fills one ember at a
// time and fires "onfull", and kind 52 "objective", the bonus objective: an
// animated figure posed by its fill that counts toward the world map's
// progress and keeps a full count in the save. The ember flight itself is
// the shared input "send_ember" (CObject::SendEmber).

#include <cstdint>
#include <memory>

#include "Kestrune_AnimObject.h"
#include "Kestrune_GfxItem.h"
#include "Kestrune_ObjectList.h"
#include "Kestrune_SlowMotion.h"
#include "Objects/Kestrune_ObjectShapes.h"

class CFxSystem;
class CObjectDef;

constexpr int32_t kKindEmberReceiver = 51;
constexpr int32_t kKindObjective = 52;

constexpr int32_t kReceiverMaxLamps = 8;
constexpr float kReceiverMinRadius = 42.0f;
constexpr uint32_t kObjectiveSoundFull = 0x7DA56886u;
// Five consecutive event ids from here, by the fill's fifth.
constexpr uint32_t kObjectiveSoundProgress = 0xC33B6AF9u;
constexpr int32_t kAchievementObjectives = 20;
// The world map's list of objectives found full when their level is set up.
constexpr int kMapListObjectives = 1;
// Frames over which the fill fades, and the frames of the "progress"
// animation the fill poses.
constexpr int32_t kObjectiveFadeFrames = 10;
constexpr float kObjectiveProgressFrames = 45.0f;
constexpr const char kObjectiveAnimName[] = "objects/objective_beetle/bonusobj";

// Kind 51 "ember_receiver".
class CObject_EmberReceiver : public CObject
{
public:
  void Draw(const CDrawContext& context) override;
  // Base keys, "max_ember" (old "max_mana"), "auto_reset" (old
  // "autoreset"), "lamps", "no_sound", "hidden", "lamp_style",
  // "draworder", "gfx_0" to "gfx_7".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  // Room in the effect pools for its lamps' effects and the embers it takes.
  void OnLevelStart() override;
  void ReceiveEmber() override;
  // Until full: a full receiver holds its count and takes no more.
  bool CanReceiveEmber(uint64_t, uint64_t, CObject*) override { return m_iCount < EmbersNeeded(); }
  CVector2 GetEmberTargetPos() const override;
  int32_t GetLayerKey() const override { return (m_iDrawOrder << 16) | 0x80FF; }

  // At least one ember fills the receiver, whatever the file says.
  int32_t EmbersNeeded() const { return m_iMaxEmber > 0 ? m_iMaxEmber : 1; }
  // Lamps drawn: "lamps", or one per ember; 1 to 8.
  int32_t LampCount() const;
  CVector2 GetLampPosition(int32_t index) const;
  // Input "reset".
  void InputReset();

  int32_t m_iMaxEmber = 3;   // "max_ember"
  int32_t m_iLamps = 0;      // "lamps"
  bool m_bAutoReset = false; // "auto_reset"
  int32_t m_iLampStyle = 0;  // "lamp_style"
  int32_t m_iDrawOrder = 22; // "draworder"
  bool m_bNoSound = false;   // "no_sound"
  std::shared_ptr<CFxSystem> m_spSetFx;
  std::shared_ptr<CFxSystem> m_spUnsetFx;
  std::shared_ptr<CFxSystem> m_spCompleteFx;
  std::shared_ptr<CFxSystem> m_spRowCompleteFx;
  CGfxItem m_aGfx[kReceiverMaxLamps]; // "gfx_0" .. "gfx_7"
  int32_t m_iCount = 0;
};

// Kind 52 "objective".
class CObject_Scarab : public CObject_Box
{
public:
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base and box keys, "group", "max_ember", "auto_reset", "no_sound",
  // "hidden", "stroke_color", "parallax", "draworder".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  // "ember": the count.
  void SerializeSaveState(CSerializer& serializer) override;
  void ReceiveEmber() override;
  bool CanReceiveEmber(uint64_t, uint64_t, CObject*) override { return m_iCount != m_iMaxEmber; }
  int32_t GetLayerKey() const override;
  CIntPair SnapEditSize(const CIntPair& size, int32_t grid) const override;
  CGroupable* GetGroupable() override { return &m_Group; }

  bool IsFull() const { return m_iCount == m_iMaxEmber; }
  // The fill, 0 to 1.
  float GetProgress() const;
  // Inputs "reset" and "break".
  void InputReset();
  void InputBreak();

  int32_t m_iDrawOrder = 15;     // "draworder"
  float m_fParallax = 0.0f;      // "parallax"
  Color32 m_uStrokeColor = 0;    // "stroke_color"
  int32_t m_iMaxEmber = 3;       // "max_ember"
  bool m_bAutoReset = false;     // "auto_reset"
  int32_t m_iNoSound = 0;        // "no_sound"
  CGroupable m_Group;            // "group"
  CKestrune_AnimObject m_Anim;   // kObjectiveAnimName
  std::shared_ptr<CFxSystem> m_spCompleteFx;
  std::shared_ptr<CFxSystem> m_spBreakFx;
  int32_t m_iCount = 0;
  CFixedFade m_Progress{-1, 0, 0, 0}; // 16.16 fixed point, on the tick counter

private:
  void OnFull();
  void HoldAnim(const char* name);
};

void DescribeEmberReceiver(CObjectDef& def);
void DescribeObjective(CObjectDef& def);
