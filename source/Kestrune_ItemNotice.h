#pragma once
// The item notice's layout: where its background, button hint, icon and
// alert mark land on a screen of a size at a frame. CItemList::DrawNotice
// draws this layout; it is kept apart so that its geometry reads without a
// renderer.

#include <cstdint>

#include "Vantro/Matrix.h"

class CItemList;

// The notice's pictures (the HUD set).
constexpr char kItemNoticeBackgroundImage[] = "ingameui/general/itemnotice_bg";
constexpr char kItemNoticeButtonImage[] = "ingameui/general/itemnotice_button";
constexpr char kItemNoticeAlertImage[] = "ingameui/general/itemnotice_alert";

struct CItemNoticeLayout
{
  bool m_bVisible = false;
  uint32_t m_uColour = 0; // white with the notice's opacity
  float m_fScale = 1.0f;  // screen height / 1080
  CVector2 m_Corner{0.0f, 0.0f};
  CVector2 m_ButtonHint{0.0f, 0.0f};
  CVector2 m_IconCentre{0.0f, 0.0f};
  float m_fIconWidth = 0.0f;
  uint32_t m_uIconColour = 0;
  bool m_bFlying = false;
  int32_t m_iFlightFrame = -1; // frames since the fly start, -1 when not flying
  bool m_bAlert = false;
  CVector2 m_AlertCentre{0.0f, 0.0f};
  float m_fAlertWidth = 0.0f;
  float m_fAlertAngle = 0.0f;
};

// The layout of the list's notice at the application frame and game tick
// on a screen of width x height, seen through the camera view (x, y, zoom),
// for an icon of the width/height ratio (0: no icon).
CItemNoticeLayout LayOutItemNotice(const CItemList& list, float width, float height, int32_t frame, int32_t tick,
                                   const CVector3& view, float iconRatio);
