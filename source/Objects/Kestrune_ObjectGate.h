#pragma once
// Kind 73 "link_gate": a collision link that blocks the ball on its front
// side (or both sides) until it has received enough embers. Each ember
// lands on the next lamp; the last opens the gate with its sound and a row
// of effects along it. An open gate lets everything through until "close".

#include <cstdint>
#include <memory>

#include "Kestrune_GfxItem.h"
#include "Objects/Kestrune_ObjectLink.h"

class CFxSystem;
class CObjectDef;

constexpr uint16_t kGateCategoryBits = 0x0200;
constexpr uint16_t kGateMaskBits = 0x6C03;
constexpr int32_t kGateLamps = 8;
constexpr int32_t kGateDrawOrder = 22;
constexpr uint32_t kGateOpenSound = 0x63FDF538u;
constexpr uint32_t kGateCloseSound = 0x242A82B6u;
// The art shows this long after opening, the flash twice as long (ticks).
constexpr int32_t kGateArtTicks = 22;
constexpr int32_t kGateFlashTicks = 44;
constexpr int32_t kGateEmberLayerKey = 0x1780FF;
constexpr int32_t kGateFxLayerKey = 0x1680FF;
// Lamps without art are spaced this far apart along the link.
constexpr float kGateLampSpacing = 32.0f;

extern const char* const kGateLampStyleNames[];

// The flash's alpha at an age in ticks after opening: full at 22, none from 45.
int32_t GateFlashAlpha(int32_t age);

class CObject_Link_Gate : public CObject_Link
{
public:
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // The link's keys, then "open", "hidden", "flipped", "dual_sided",
  // "open_on_full", "max_ember" (old "max_mana"), "lamps", "lamp_style",
  // "add_on_lamps", "gfx", "gfx_lamp_0" to "gfx_lamp_7".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  void BeginContact(CObject* other, b2Contact* contact) override;
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold* manifold) override;
  bool IgnoresBodyContact() override { return IsOpen(); }
  bool IsDisabled() const override { return IsOpen(); }
  bool CanReceiveEmber(uint64_t data1, uint64_t data2, CObject* origin) override;
  CVector2 GetEmberTargetPos() const override;
  void ReceiveEmber() override;
  // The base's outputs, "onfull", then "on1" to "on" + (embers needed - 1).
  void ListOutputs(std::vector<std::string>& names) const override;

  bool IsOpen() const { return m_iOpened != 0; }
  // At least one ember fills the gate, whatever the file says.
  int32_t EmbersNeeded() const { return m_iMaxEmber > 0 ? m_iMaxEmber : 1; }
  // The lamp the next ember flies to; may reach past the eight lamps.
  int32_t NextLampIndex() const;
  // Whether the point (pixels) lies on the blocking side.
  bool IsBlockingSide(const CVector2& point) const;
  // Opens; the sound only when asked (an input or the last ember).
  void Open(bool withSound);
  void Close();

  // Inputs.
  void InputOpen() { Open(true); }
  void InputClose() { Close(); }

  bool m_bOpenAtStart = false;  // "open"
  bool m_bDualSided = false;    // "dual_sided"
  bool m_bOpenOnFull = true;    // "open_on_full"
  int32_t m_iMaxEmber = 1;      // "max_ember"
  int32_t m_iLamps = 0;         // "lamps", 0: one per ember
  int32_t m_iLampStyle = 0;     // "lamp_style"
  bool m_bAddOnLamps = false;   // "add_on_lamps"
  CGfxItem m_Gfx;               // "gfx"
  CGfxItem m_aLampGfx[kGateLamps]; // "gfx_lamp_0" .. "gfx_lamp_7"
  int32_t m_iEmbersReceived = 0;
  int32_t m_iOpened = 0; // the tick it opened; 1 when opened outside a running level
  std::shared_ptr<CFxSystem> m_spEmberFx; // "_general/lamp_set_blue"

private:
  void SpawnRowFx(const char* name);
  void DrawStrip(const CDrawContext& context, Color32 colour, bool flash);
  bool HasArt() const;
};

void DescribeLinkGate(CObjectDef& def);
