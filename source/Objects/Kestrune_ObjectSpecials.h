#pragma once
// Three small props: the pinwheel (kind 65), a fan the party horn spins up
// that fires "onactivate" at full speed; the collectible beacon (kind 67), a
// use spot that takes ten collectibles and lights up for good; the mailbox
// (kind 66), a use spot where the hero throws a letter in, counted towards
// the world map's mail deliveries. The mailbox derives from the chest
// (kind 62, Kestrune_ObjectChest.h).

#include <cstdint>
#include <memory>
#include <vector>

#include "FxSystem.h"
#include "Kestrune_AnimObject.h"
#include "Kestrune_Highlight.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectChest.h"
#include "Objects/Kestrune_ObjectTriggerUse.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

class CObjectDef;

constexpr int32_t kKindPinwheel = 65;
constexpr int32_t kKindMailbox = 66;
constexpr int32_t kKindBeacon = 67;

// The world map's lists by kind (rebuild lists and done-sets).
constexpr int kMapListMailboxes = 2;
constexpr int kMapListBeacons = 4;
constexpr int kMapListFruitAltars = 5;

// Pinwheel sounds: the default style's, then the "fruit" style's.
constexpr uint32_t kPinwheelSoundSpinUp = 0x39B80BBBu;
constexpr uint32_t kPinwheelSoundSpinUpFruit = 0x34B365E9u;
constexpr uint32_t kPinwheelSoundBlast = 0x679F5E1Fu;
constexpr uint32_t kPinwheelSoundBlastFruit = 0x685C80DDu;
constexpr uint32_t kPinwheelSoundSpinDown = 0x3BB80E95u;
constexpr uint32_t kPinwheelSoundSpinDownFruit = 0x32B36217u;
constexpr uint32_t kPinwheelSpeedParameter = 0x38C0B528u;

constexpr uint32_t kBeaconSoundRefused = 0xB5CF882Au;
constexpr int32_t kBeaconCost = 10;
constexpr const char kCollectibleItem[] = "collectible";

constexpr uint32_t kMailboxSoundNearby = 0xD274C870u;
constexpr uint32_t kMailboxSoundLeave = 0x7540C2D4u;
constexpr uint32_t kMailboxSoundUse = 0x1A6D6AE0u;
constexpr uint32_t kMailboxSoundDelivered = 0x9B5B3DB9u;
constexpr int32_t kMailboxDeliverTicks = 90;
constexpr const char kMailboxStatistic[] = "mailboxesfilled";

// Kind 65 "special_pinwheel".
class CObject_Special_Pinwheel : public CObject_Box
{
public:
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // "size", "angle", then the pinwheel's keys.
  void Serialize(CSerializer& serializer) override;
  // "triggered" with "savestate"; without, it is cleared.
  void SerializeSaveState(CSerializer& serializer) override;
  void Create() override;
  int32_t GetLayerKey() const override;
  void OnPartyHorn(const CVector2& point) override;
  void Tick() override;

  CVector2 GetHub() const;
  bool IsActivated() const { return m_iDisabled != 0; }
  // max("idle_speed", 1).
  float IdleThreshold() const;

  float m_fHornRadius = 150.0f; // "partyhorn_activate_radius"
  float m_fMaxSpeed = 20.0f;    // "max_speed"
  float m_fIdleSpeed = 12.0f;   // "idle_speed"
  float m_fDamping = 0.01f;     // "damping"
  float m_fHornStrength = 40.0f; // "partyhorn_strength"
  bool m_bRetriggerable = false;
  bool m_bSaveState = true;
  Color32 m_StrokeColor = 0;
  int32_t m_iDrawOrder = 5;
  int32_t m_iStyle = 0; // "default" 0, "fruit" 1
  uint8_t m_uTriggered = 0; // saved

  std::shared_ptr<CImageD3D> m_spStickImage;
  std::shared_ptr<CImageD3D> m_spFanImage;
  float m_fFanAngle = 0.0f; // [0, 2 pi)
  float m_fSpeed = 0.0f;    // rad/s
};

// Kind 67 "special_collectible_beacon".
class CObject_Special_CollectibleBeacon : public CObject_Trigger_Use
{
public:
  void Draw(const CDrawContext& context) override;
  // Only "size" and "angle".
  void Serialize(CSerializer& serializer) override;
  void SerializeSaveState(CSerializer& serializer) override;
  void Create() override;
  void OnLevelActivate() override;
  using CObject_Trigger_Use::DrawUsePrompt;
  void DrawUsePrompt(std::vector<CImageD3D*>& targets, const CVector3& view, float fade) override;
  void OnUsePress() override;
  void OnBallEnter(CObject* ball, b2Contact* contact) override;

  bool IsUsed() const { return m_uUsed != 0; }

  uint8_t m_uUsed = 0; // saved
  CKestrune_AnimObject m_Anim; // "objects/collectible_beacon/collectible_beacon"
  std::shared_ptr<CFxSystem> m_spOnFx; // "_general/collectible_beacon_on"
  CFxInstance m_OnFx;
  bool m_bOnFxStarted = false;
  CImageD3D m_TextImage; // "x 10"
  std::shared_ptr<CImageD3D> m_spSignImage;
  std::shared_ptr<CImageD3D> m_spItemImage;
  CHighlight m_Highlight;
};

// Kind 66 "object_mailbox".
class CObject_Special_Mailbox : public CObject_Special_Chest
{
public:
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base keys, "flipped", "stroke_color"; the box is fixed.
  void Serialize(CSerializer& serializer) override;
  void SerializeSaveState(CSerializer& serializer) override;
  void Create() override;
  int32_t GetLayerKey() const override;
  void OnUsePress() override;
  // Only while the save state's mail flag is set.
  void OnBallEnter(CObject* ball, b2Contact* contact) override;
  void OnBallLeave(CObject* ball, b2Contact* contact) override;

  // The steps after the throw.
  void DeliveredStep(uint64_t);
  void CompletionStep(uint64_t);
  void EndOfThrowStep(uint64_t);

  bool IsUsed() const { return m_uUsed != 0; }

  Color32 m_StrokeColor = 0;
  uint8_t m_uUsed = 0; // saved
  CKestrune_AnimObject m_Package; // "objects/mailbox_small/mailbox_small"
  CHighlight m_Highlight;
};

void DescribePinwheel(CObjectDef& def);
void DescribeCollectibleBeacon(CObjectDef& def);
void DescribeMailbox(CObjectDef& def);
