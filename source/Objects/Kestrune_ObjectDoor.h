#pragma once
// Kind 49 "door", a gate that fills with runes: each "send_rune" flies a
// rune from the sender into it, a glowing fill line climbs the door, and
// when it is full the door fires "onfull" and (by default) opens once the
// last rune lands. A closed door blocks the ball from its local -x face only.
// Kind 15 "object_pot", a breakable decoration that breaks on "break" or on
// the hero's party horn nearby.

#include <cstdint>
#include <memory>

#include "FxSystem.h"
#include "Kestrune_GfxItem.h"
#include "Kestrune_Serializer.h"
#include "Kestrune_SlowMotion.h"
#include "Objects/Kestrune_ObjectShapes.h"

class CObjectDef;

constexpr int32_t kKindDoor = 49;
constexpr int32_t kKindPot = 15;

enum EDoorStyle : int32_t
{
  DoorStyle_Small = 0,
  DoorStyle_Large = 1,
  DoorStyle_Curved = 2,
};

constexpr uint32_t kDoorSoundRuneLands = 0xD20C75A8u;
constexpr uint32_t kDoorSoundOpen = 0x63FDF538u;
constexpr uint32_t kDoorSoundClose = 0x242A82B6u;
constexpr int32_t kDoorRuneFlightTicks = 45;
constexpr int32_t kDoorFillFull = 0x10000;
constexpr float kPotHornRadiusSq = 30625.0f; // 175 px
constexpr int32_t kPotBreakSoundGap = 2;

class CObject_Door : public CObject_PosRot
{
public:
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // Base keys, "angle", "open", "hidden", "open_on_full", "max_runes",
  // "save_state", "door_style".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  // "is_open" with "save_state".
  void SerializeSaveState(CSerializer& serializer) override;
  void BeginContact(CObject* other, b2Contact* contact) override;
  CBodyTransform GetRotateHandle() const override;

  void InputSendRune(uint64_t data1, uint64_t data2, CObject* origin);
  void InputOpen() { Open(true); }
  void InputClose() { Close(true); }
  void RuneLands(uint64_t count);
  void SpawnOpenFx(uint64_t second);
  // With effects only while the level is current and the caller asks.
  void Open(bool effects);
  void Close(bool effects);
  // The fill line's point at the level f (0 ... 1).
  CVector2 GetFillPoint(float f) const;
  float GetHalfLength() const { return m_iStyle == DoorStyle_Small ? 64.0f : 96.0f; }
  float GetDrawWidth() const { return m_iStyle == DoorStyle_Curved ? 68.8125f : 48.0f; }
  // Whether the body blocks: the fixtures' filter while closed, nothing
  // while open.
  void SetBlocking(bool blocking);

  bool m_bOpenProperty = false;
  int32_t m_iMaxRunes = 1;
  bool m_bOpenOnFull = true;
  int32_t m_iStyle = DoorStyle_Small;
  std::shared_ptr<CImageD3D> m_spBackImage;
  std::shared_ptr<CImageD3D> m_spGlowImage;
  bool m_bSaveState = false;
  uint8_t m_uOpen = 0; // saved as "is_open"
  int32_t m_iRunes = 0;
  CFixedFade m_Fill{-1, 0, 0, 0};
  int32_t m_iOpenedAt = 0;
  CFxInstance m_FillLine;
  bool m_bFillLineStarted = false;
};

class CObject_Pot : public CObject_LineBase
{
public:
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // "size", "angle", "flipped", "gfx", "show_broken", "gfx_broken",
  // "fx_break", "stroke_color", "draworder".
  void Serialize(CSerializer& serializer) override;
  // No body; the disabled flag is the broken state.
  void Create() override;
  void SerializeSaveState(CSerializer& serializer) override;
  int32_t GetLayerKey() const override;
  void OnPartyHorn(const CVector2& point) override;
  bool IsBroken() const override { return m_uBroken != 0; }

  void InputBreak();

  CGfxItem m_Art;
  bool m_bShowBroken = true;
  CGfxItem m_BrokenArt;
  CFxRef m_BreakFx;
  Color32 m_StrokeColor = 0;
  uint8_t m_uBroken = 0; // saved as "is_broken"
  int32_t m_iDrawOrder = 5;
};

// The tick counter of the last pot break anywhere in the game.
int32_t& LastPotBreakTick();

void DescribeDoor(CObjectDef& def);
void DescribePot(CObjectDef& def);
