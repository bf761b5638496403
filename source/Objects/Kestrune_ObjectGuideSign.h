#pragma once
// Kind 68 "guide_sign" (also read as "edit_sign"): a sign post. In play an
// art item that sways gently and glows while it is the use focus; when
// "usable" it is a use trigger whose use fires "onpress". In the editor (and
// in play without art) a board with its text, arrow-shaped ends and a pole.
// Kind 69 "guide_sign_popup": an area that, while the main ball is inside,
// floats a localised text in a bubble 140 pixels above itself; it holds the
// use focus only to show that bubble and can never be used.

#include <cstdint>
#include <string>
#include <vector>

#include "Kestrune_GfxItem.h"
#include "Kestrune_Highlight.h"
#include "Kestrune_SignPopup.h"
#include "Objects/Kestrune_ObjectTriggerUse.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

class CObjectDef;

constexpr int32_t kKindGuideSign = 68;
constexpr int32_t kKindGuideSignPopup = 69;

// The sign's use prompt kind.
constexpr int32_t kGuideSignUseIcon = 8;
// The popup's focus: prompt kind, fades (ticks) and bubble height above the
// position (pixels).
constexpr int32_t kGuidePopupPromptKind = 0;
constexpr int32_t kGuidePopupFadeTicks = 15;
constexpr float kGuidePopupLift = 140.0f;
constexpr const char kGuidePopupDefaultArt[] = "ingameui/general/sign_arrow_up";

// The sway: 0.04 rad over 136 ticks and a vertical stretch of 0.985 ± 0.03
// over 200 ticks, offset per object by its id times this many ticks.
constexpr int32_t kGuideSwayPeriodTicks = 136;
constexpr int32_t kGuideStretchPeriodTicks = 200;
constexpr int64_t kGuideSwayIdTicks = 104729;
constexpr float kGuideSwayAmplitude = 0.04f;
constexpr float kGuideSwayStep = 0.04619989f;    // 2 pi / 136
constexpr float kGuideStretchBase = 0.985f;
constexpr float kGuideStretchAmplitude = 0.03f;
constexpr float kGuideStretchStep = 0.03141593f; // 2 pi / 200
constexpr float kGuideHighlightGrowth = 0.2f;
constexpr Color32 kGuideStrokeAssertColour = 0x8074412Bu;
// The editor board's lines (pixels) and the text's margin inside it.
constexpr float kGuideBoardLineWidth = 5.0f;
constexpr float kGuideBoardTextMargin = 16.0f;

enum EGuideSignStyle : int32_t
{
  GuideSignStyle_Normal = 0,
  GuideSignStyle_Left = 1,
  GuideSignStyle_Right = 2,
  GuideSignStyle_LeftAndRight = 3,
  GuideSignStyle_Borderless = 4,
  GuideSignStyle_Debug = 5,
};
extern const char* const kGuideSignStyleNames[];

struct CGuideSway
{
  float m_fAngle = 0.0f;   // radians
  float m_fStretch = 1.0f; // vertical scale
};
// The sway of object id at the game clock (32.32 ticks).
CGuideSway GetGuideSway(int64_t gameClock, int32_t id);

// The editor board of a sign in level pixels: the corners top left, top
// right, bottom right, bottom left; the sides 0 top, 1 right, 2 bottom,
// 3 left, each from corner i to corner i + 1; where a side ends in a point,
// its tip; the pole from the bottom side's middle.
struct CGuideSignBoard
{
  CVector2 m_aCorners[4];
  CVector2 m_Centre;
  float m_fWidth = 0.0f;  // between the (moved) sides
  float m_fHeight = 0.0f;
  bool m_abPointed[4] = {};
  CVector2 m_aTips[4];
  bool m_bPole = false;
  CVector2 m_aPole[2];
  // The room the text has inside the board (may be 0 or less).
  float m_fTextWidth = 0.0f;
  float m_fTextHeight = 0.0f;
};

// The shared art area: the item's own area when it has one, else the
// position ± half the width, as tall as the image's aspect gives.
CFloatRect GetGuideArtArea(const CGfxItem& item, const CVector2& position, float halfWidth);
bool GuideArtHasContent(const CGfxItem& item);

class CObject_Guide_Sign : public CObject_Trigger_Use
{
public:
  // Box keys, "hidden", "msg", "style", "no_pole", "usable", "gfx",
  // "draworder", "stroke_color"; then the prompt kind 8 and the art's
  // transparent edges.
  void Serialize(CSerializer& serializer) override;
  // The use trigger's body and glow when usable; the text image when grey
  // boxes are drawn.
  void Create() override;
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  bool EditHitTest(const CVector2& point) const override;
  int32_t GetLayerKey() const override;
  bool IsDisabled() const override;
  char* GetEditLabel(char (&buffer)[256]) const override;

  // The inputs.
  void ShowSign();
  void HideSign();

  // The sway at the current game clock.
  CGuideSway GetSway() const;
  CGuideSignBoard GetBoard() const;
  // The message with "\n" pairs and "|" turned into line breaks.
  std::string GetMessageLines() const;

  std::string m_sMessage = "sign";
  int32_t m_iStyle = GuideSignStyle_Normal;
  bool m_bNoPole = false;
  bool m_bUsable = false;
  CGfxItem m_Gfx;
  int32_t m_iDrawOrder = 5;
  Color32 m_uStrokeColor = 0;
  CImageD3D m_TextImage;
  CHighlight m_Highlight;

private:
  void DrawArt(const CDrawContext& context);
  void DrawBoard(const CDrawContext& context);
};

class CObject_Guide_Sign_Popup : public CObject_TriggerAreaBase, public CUsePromptDrawer
{
public:
  // Box keys, "hidden", "text", "sign_gfx", "draworder", "stroke_color".
  void Serialize(CSerializer& serializer) override;
  void BeginContact(CObject* other, b2Contact* contact) override;
  void EndContact(CObject* other, b2Contact* contact) override;
  using CObject::DrawUsePrompt;
  // The bubble at (x, y - 140).
  void DrawUsePrompt(std::vector<CImageD3D*>& targets, const CVector3& view, float fade) override;
  void ReleaseUsePrompt() override;
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  bool EditHitTest(const CVector2& point) const override;
  int32_t GetLayerKey() const override;
  bool IsDisabled() const override;

  void ShowPopup();
  void HidePopup();

  CVector2 GetBubbleAnchor() const;

  std::string m_sText;
  CGfxItem m_Gfx;
  int32_t m_iDrawOrder = 5;
  Color32 m_uStrokeColor = 0;
  CSignPopupText m_Text;
};

void DescribeGuideSign(CObjectDef& def);
void DescribeGuideSignPopup(CObjectDef& def);
