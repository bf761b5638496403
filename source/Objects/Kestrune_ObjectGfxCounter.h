#pragma once
// Two box kinds of art data: height maps (125 "gfx_heightmap", a grey
// picture that raises the extruded art of its draw layer; the game never
// draws it) and counters (126 "gfx_counter", the value of a logic counter
// shown as a number that rolls like a counter wheel to each new value).

#include <cstdint>
#include <memory>
#include <string>

#include "Kestrune_GfxItem.h"
#include "Kestrune_SlowMotion.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/Image.h"

class CObjectDef;
class CObject_Logic_Counter;

constexpr int32_t ObjectKind_GfxHeightMap = 125;
constexpr int32_t ObjectKind_GfxCounter = 126;
// Ticks a counter takes to roll to a neighbouring value.
constexpr int32_t kCounterRollTicks = 20;
constexpr int32_t kCounterImageWidth = 64;

class CObject_Gfx_HeightMap : public CObject_Box
{
public:
  CObject_Gfx_HeightMap() { m_iKind = ObjectKind_GfxHeightMap; }

  // Editor only: the box, and the picture over it in the editor's views.
  void Draw(const CDrawContext& context) override;
  // Box keys, "gfx", "height", "draworder".
  void Serialize(CSerializer& serializer) override;
  int32_t GetLayerKey() const override;
  char* GetEditLabel(char (&buffer)[256]) const override;

  bool IsImageLoaded() const;

  CGfxItem m_Gfx;
  int32_t m_iDrawOrder = 5;
  float m_fHeight = 0.0f; // 0 to 1
};

class CObject_Gfx_Counter : public CObject_Box
{
public:
  CObject_Gfx_Counter() { m_iKind = ObjectKind_GfxCounter; }

  void Draw(const CDrawContext& context) override;
  // Box keys, "script_name", "logic_counter", "draworder".
  void Serialize(CSerializer& serializer) override;
  // Resolves the counter; one that names no logic counter is reported once.
  void Reset() override;
  int32_t GetLayerKey() const override { return m_iDrawOrder << 16 | 0x80FF; }
  const char* GetScriptName() const override { return m_sScriptName.c_str(); }

  // The target value now (0 without a counter), and the roll stepped toward
  // it at the tick.
  int32_t GetTargetValue() const;
  void UpdateRoll(int32_t tick);
  // The displayed value (16.16) at the tick.
  int32_t GetDisplayedFixed(int32_t tick) const;
  // The text image holds the lines of f - 1, f and f + 1.
  void RenderLines(int32_t value);
  // The window's offset (pixels of the text image) for the fraction r of
  // the displayed value past its nearest whole value.
  static float RollOffset(float imageHeight, float r);

  int32_t m_iDrawOrder = 5;
  std::string m_sScriptName;
  int32_t m_iCounterId = -1;
  CObject_Logic_Counter* m_pCounter = nullptr; // not owned
  CImageD3D m_TextImage;
  int32_t m_iShownValue = INT32_MIN;
  CFixedFade m_Roll{-1, 0, 0, 0};
  bool m_bReportedMissing = false;
};

void DescribeGfxHeightMap(CObjectDef& def);
void DescribeGfxCounter(CObjectDef& def);
