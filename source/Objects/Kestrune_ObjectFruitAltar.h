#pragma once
// Kind 58 "object_mini_altar": a use spot where the player offers fruit.
// Holding use feeds one fruit every 2 to 4 ticks; each flies from the hero
// to the altar and fills its gauge. At its cost the altar completes: it
// fires "oncomplete", enters itself into the world map's unlocked fruit
// altars and, by its style, unlocks the flat flipper it owns, opens
// beelines or shows a reward effect.

#include <cstdint>
#include <memory>
#include <vector>

#include "FxSystem.h"
#include "Kestrune_AnimObject.h"
#include "Kestrune_Highlight.h"
#include "Objects/Kestrune_ObjectTriggerUse.h"

class CObjectDef;
class CObject_Flipper_Flat;

constexpr int32_t kKindFruitAltar = 58;

enum EFruitAltarStyle : int32_t
{
  FruitAltarStyle_Beeline = 0,
  FruitAltarStyle_BeelineBroken = 1,
  FruitAltarStyle_Locked = 2,
  FruitAltarStyle_Normal = 3,
};

constexpr int32_t kFruitAltarHalfWidth = 96;
constexpr int32_t kFruitAltarHalfHeight = 32;
constexpr int32_t kFruitAltarBeelineCost = 100;
constexpr int32_t kFruitAltarFlightFrames = 45;
constexpr uint16_t kFruitAltarSensorCategory = 0x0008;
constexpr uint16_t kFruitAltarSensorMask = 0x0001;
constexpr uint16_t kFruitAltarBaseCategory = 0x0004;
constexpr uint16_t kFruitAltarBaseMask = 0x7C83;

constexpr uint32_t kFruitAltarSoundRefused = 0x33284A7Cu;
constexpr uint32_t kFruitAltarSoundFruit = 0xD9CA59E7u;
constexpr uint32_t kFruitAltarSoundFruitLands = 0xF0BFF006u;
constexpr uint32_t kFruitAltarSoundUnlock = 0x083A2546u;
constexpr uint32_t kFruitAltarSoundReward = 0xEADA4ECEu;

extern const char* const kFruitAltarStyleNames[];
extern const char* const kFruitAltarBeelineNames[];

class CObject_Special_MiniAltar : public CObject_Trigger_Use
{
public:
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base keys, "style", "beeline", "force", "cost"; the box is fixed.
  void Serialize(CSerializer& serializer) override;
  // "sacrificed": -1 by default for style "locked", else 0.
  void SerializeSaveState(CSerializer& serializer) override;
  // The sensor, the glow, the base, the effects and the package, then the
  // level entry.
  void Create() override;
  void OnLevelEnter() override;
  void OnDestroy() override;
  void BeginContact(CObject* other, b2Contact* contact) override;
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* oldManifold) override;
  void EndContact(CObject* other, b2Contact* contact) override;
  using CObject_Trigger_Use::DrawUsePrompt;
  void DrawUsePrompt(std::vector<CImageD3D*>& targets, const CVector3& view, float fade) override;
  void Tick() override;
  void OnUsePress() override;
  void OnUseRelease() override;

  bool IsLocked() const { return m_iSacrificed == -1; }
  bool IsOffering() const;
  bool IsCompleted() const { return !IsLocked() && !IsOffering(); }
  bool OwnsFlipper() const
  {
    return m_iStyle == FruitAltarStyle_Beeline || m_iStyle == FruitAltarStyle_BeelineBroken;
  }
  CObject_Flipper_Flat* GetFlipper() const;

  // One fruit from the player's count.
  void FeedOne();
  void Complete(bool withEffects);
  void UpdateFlipper();

  // Inputs.
  void InputUnlock();
  void InputComplete();
  void InputUnlockBeeline(uint64_t data1, uint64_t data2, CObject* origin);
  void CompleteTimer(uint64_t) { InputComplete(); }
  void FruitLandsTimer(uint64_t);

  int32_t m_iStyle = FruitAltarStyle_Beeline;
  uint32_t m_uBeelines = 1; // "beeline"
  int32_t m_iForce = 100;
  int32_t m_iCost = 0;
  int32_t m_iSacrificed = 0; // saved

  b2Body* m_pBase = nullptr; // owned: its user data is the altar
  CKestrune_AnimObject m_Anim; // "objects/fruit_altar_3/fruitaltar_mini"
  std::shared_ptr<CFxSystem> m_spFruitFx;  // "_general/fruit_altar_fruit"
  std::shared_ptr<CFxSystem> m_spRiseFx;   // "_general/fruit_altar_rise"
  std::shared_ptr<CFxSystem> m_spRewardFx; // "_general/flipper_unlock"
  int32_t m_iGaugeAction = -1; // "unlocked_to_completed"
  float m_fShownProgress = 0.0f;
  bool m_bFeeding = false;
  int32_t m_iLastFruitTick = 0;
  int32_t m_iFruitInterval = 0;
  std::weak_ptr<CObject> m_wpFlipper; // a run-time object of the level
  CHighlight m_Highlight;
};

void DescribeFruitAltar(CObjectDef& def);
