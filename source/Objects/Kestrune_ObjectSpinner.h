#pragma once
// Kind 47 "spinner": a plate across a lane that the ball sets spinning. A
// pass faster than "trigger_speed_min" triggers it by its style (fruit,
// rune or legacy); a faster pass adds up to two triggers 20 and 40 frames
// later. Fruit and rune spinners hold a limited loot and turn disabled once
// it runs out. A charge spinner stores the spin as charge and triggers once
// when full, draining again while the ball stays away.

#include <cstdint>

#include "FxSystem.h"
#include "Objects/Kestrune_ObjectShapes.h"

class CObjectDef;

constexpr int32_t kKindSpinner = 47;

enum ESpinnerStyle : int32_t
{
  SpinnerStyle_Fruit = 0,
  SpinnerStyle_Rune = 1, // "mana"
  SpinnerStyle_Legacy = 2,
  SpinnerStyle_Disabled = 3,
};

constexpr uint32_t kSpinnerSoundTrigger = 0x4733E963u;
constexpr uint32_t kSpinnerSoundCharge1 = 0x4733E963u;
constexpr uint32_t kSpinnerSoundCharge2 = 0x4733E960u;
constexpr uint32_t kSpinnerSoundCharge3 = 0x4733E961u;
constexpr uint32_t kSpinnerSoundFast = 0x2255A65Eu;
constexpr uint32_t kSpinnerSoundSlow = 0x5A268093u;
constexpr uint32_t kSpinnerSpeedParameter = 0xB5E064A7u;
constexpr int32_t kSpinnerFxLayerKey = 0xF80FF;
constexpr int32_t kSpinnerExtraTriggerFrames = 20;

class CObject_Spinner : public CObject_LineBase
{
public:
  void Draw(const CDrawContext& context) override;
  // "size", "angle", then the spinner's keys.
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  // "is_depleted" with "save_state".
  void SerializeSaveState(CSerializer& serializer) override;
  int32_t GetLayerKey() const override { return (m_iDrawOrder << 16) | 0x80FF; }
  void Tick() override;
  void OnLineCrossed(CObject* other, int32_t side) override;

  // A body crossed the plate with that velocity (metres per second).
  void OnBallCrossed(const b2Vec2& velocity);
  void SetStyle(int32_t style, bool charging);
  void Trigger(int32_t style);
  void TriggerTimer(uint64_t style) { Trigger(static_cast<int32_t>(style)); }
  void StartActiveEffect(int32_t style);
  void RestoreConfigured();
  void UpdateSpinSound();
  void SpawnAt(const char* name, bool tickClock);

  void InputReset();
  void InputSetStyleRune() { SetStyle(SpinnerStyle_Rune, false); }
  void InputSetStyleFruit() { SetStyle(SpinnerStyle_Fruit, false); }
  void InputSetStyleLegacy() { SetStyle(SpinnerStyle_Legacy, false); }
  void InputSetStyleDisabled() { SetStyle(SpinnerStyle_Disabled, false); }
  void InputSetStyleRuneCharge() { SetStyle(SpinnerStyle_Rune, true); }
  void InputSetStyleFruitCharge() { SetStyle(SpinnerStyle_Fruit, true); }
  void InputSetStyleLegacyCharge() { SetStyle(SpinnerStyle_Legacy, true); }

  int32_t m_iDepleteDuration = 1200; // frames ("deplete_duration", ms)
  int32_t m_iDepleteDelay = 240;     // frames ("deplete_delay", ms)
  int32_t m_iTriggerSpeedMin = 1000; // px/s
  int32_t m_iTriggerSpeedMax = 2500;
  int32_t m_iChargeSpeed = 100;
  int32_t m_iFruitLoot = 12;
  int32_t m_iRuneLoot = 12;
  bool m_bChargeSpinner = false;
  bool m_bSaveState = false;
  int32_t m_iDrawOrder = 13;
  int32_t m_iStyle = SpinnerStyle_Fruit;
  uint8_t m_uDepleted = 0; // saved as "is_depleted"
  bool m_bCharging = false;
  int32_t m_iCurrentStyle = SpinnerStyle_Fruit;
  CFxInstance m_ActiveFx;
  bool m_bActiveFxStarted = false;
  int32_t m_iFruitLeft = 12;
  int32_t m_iRuneLeft = 12;
  float m_fSpinSpeed = 0.0f; // radians per tick
  float m_fSpinAngle = 0.0f;
  float m_fCharge = 0.0f;
  int32_t m_iLastPass = 0;
  int32_t m_iChargeFullHold = 0;
  int32_t m_iChargeAddHold = 0;
};

void DescribeSpinner(CObjectDef& def);
