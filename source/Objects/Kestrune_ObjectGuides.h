#pragma once
// Kinds 97-100: the guides that take no part in the ball's physics. The
// arrow the level shows, hides or blinks; the secret circle that covers a
// place in the geometry colour until its group fades it away; the editor's
// fill of the reachable space; the named region entered by the level.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_GfxItem.h"
#include "Kestrune_ObjectList.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

class CObjectDef;

constexpr int32_t kGuideArrowBlinkTicks = 60;
constexpr int32_t kSecretCircleFadeTicks = 24;
constexpr int32_t kGuideFillScale = 8;
constexpr uint32_t kGuideFillValue = 0xFFFFFFFFu;
constexpr uint32_t kGuideFillEmptyFlag = 0x10;
constexpr const char kGuideArrowImage[] = "temp/arrow";

enum EGuideArrowState : int32_t
{
  GuideArrow_Shown = 0,
  GuideArrow_Hidden = 1,
  GuideArrow_Blinking = 2,
};

class CObject_Guide_Arrow : public CObject_LineBase
{
public:
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  void Draw(const CDrawContext& context) override;
  bool IgnoresBodyContact() override { return true; }
  bool IsDisabled() const override { return m_iState == GuideArrow_Hidden; }

  // Off while hidden, and in the second half of each blink cycle.
  bool IsOff(int32_t tick) const;

  void InputShow() { m_iState = GuideArrow_Shown; }
  void InputHide() { m_iState = GuideArrow_Hidden; }
  void InputBlink();

  int32_t m_iState = GuideArrow_Shown;
  int32_t m_iBlinkStart = 0;
  std::shared_ptr<CImageD3D> m_spImage; // "temp/arrow"
};

class CObject_Guide_Secret_Circle : public CObject_CircleBase
{
public:
  CObject_Guide_Secret_Circle() { m_iRadius = 24; }
  void Serialize(CSerializer& serializer) override;
  void Create() override { m_iToggleTick = 0; }
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  bool IsDisabled() const override { return (m_uRuntimeFlags & kObjectFlagHidden) != 0; }
  CGroupable* GetGroupable() override { return &m_Group; }
  char* GetEditLabel(char (&buffer)[256]) const override;

  bool IsHiddenNow() const { return (m_uRuntimeFlags & kObjectFlagHidden) != 0; }
  // 0 to 1: the fade in (or out while hidden) since the group's toggle.
  float FadeValue(int32_t tick) const;
  // Shows or hides every circle of the group, the same tick for all.
  void ShowGroup(bool visible);
  void InputShow() { ShowGroup(true); }
  void InputHide() { ShowGroup(false); }

  CGroupable m_Group;           // "group"
  bool m_bHideInArtMode = true; // "hide_in_artmode"
  float m_fParallax = 0.0f;     // "parallax"
  CGfxItem m_Gfx;               // "gfx"
  int32_t m_iToggleTick = 0;
};

// A span of a row waiting in the scanline fill.
struct CFloodFillSpan
{
  int32_t m_iLeft = 0;
  int32_t m_iRight = 0;
  int32_t m_iRow = 0;
  uint8_t m_bExtendLeft = 0;
  uint8_t m_bExtendRight = 0;
  uint8_t m_bFullUp = 0;   // scan the whole row above
  uint8_t m_bFullDown = 0; // scan the whole row below
};

// The fill's work area. The pending spans grow as the fill needs them (each
// holds pixels no other span holds, so never more than the image's pixels).
struct CFloodFillWork
{
  CImageBase* m_pSource = nullptr; // 32-bit; visited pixels get alpha 0xFF
  CImageBase* m_pMask = nullptr;   // 32-bit, the same size
  uint32_t m_uValue = 0;
  std::vector<CFloodFillSpan> m_lSpans;
  size_t m_uMostPending = 0;
};

// A 4-connected scanline fill of the pixels below 0x20000000 from the start;
// the mask gets the value on the filled pixels and their 4-neighbours.
void FloodFill(CFloodFillWork& work, int32_t x, int32_t y, uint32_t value);
// Scans one row over [left, right], pushing each run of fillable pixels.
void FloodFillScanRow(CFloodFillWork& work, int32_t row, int32_t left, int32_t right, int32_t skipLeft,
                      int32_t skipRight, int32_t fromRow);

class CObject_Guide_Fill : public CObject
{
public:
  // Only decides; a stale fill is refreshed by the level's next step, never
  // while the scene is walked.
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  void Create() override;
  void OnEdited() override;

  // Renders the level at one eighth and floods it from the position.
  void UpdateFill();
  // Whether the fill is older than the position (and not known empty there).
  bool NeedsRefresh() const;
  void RefreshTimer(uint64_t);

  CImageD3D m_FillImage;
  CIntPoint m_FillPos{0, 0};
  CVector2 m_FillOrigin{0.0f, 0.0f};
  bool m_bComputed = false;
};

class CObject_Guide_Region : public CObject
{
public:
  void Serialize(CSerializer& serializer) override;
  char* GetEditLabel(char (&buffer)[256]) const override;
  void OnEnter();

  std::string m_sRegion;    // "region"
  std::string m_sSubRegion; // "sub_region"
  std::string m_sMusic;     // "music"
};

// "#RRGGBB" to 0x00RRGGBB; any other text gives 0.
uint32_t ParseHexColor(const char* text);
// The key a region's presence and light-bar texts are named by: the
// sub-region key when its text is not empty, else the region key, without
// its first 6 characters ("region_forest" gives "_forest").
std::string RegionTextSuffix(const std::string& region, const std::string& subRegion, bool subTextEmpty);

void DescribeGuideArrow(CObjectDef& def);
void DescribeGuideSecretCircle(CObjectDef& def);
void DescribeGuideRegion(CObjectDef& def);
