// The item notice: the corner display of the last gained item, its timing,
// the icon's flight from where the item was gained, and its drawing.
#include "Kestrune_ItemNotice.h"

#include <cmath>
#include <memory>

#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_ResourceHandler.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderImages.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Sound_Wwise.h"

namespace
{
constexpr int32_t kFadeInFrames = 30;
// The fade-out steps rather than starting at full: frame 465 is still 255, frame 466 gives 14 x 17
// = 238, and the last visible frame, 479, gives 17.
constexpr int32_t kFadeOutStart = kItemNoticeFrames - 14;
constexpr int32_t kFlightFrames = 30;
constexpr int32_t kLandingSoundFrame = 20;
constexpr uint32_t kArtLoadFlags = 0x10200;
constexpr uint64_t kGlobalSoundObject = 1;
constexpr float kTwoPi = 6.28318530718f;

// Halves away from zero.
float Nearest(float x) { return std::round(x); }

uint32_t White(float opacity)
{
  // Clamped before the cast, since a float outside the integer's range has no defined conversion.
  // The fraction is cut: 127.5 becomes alpha 127.
  const float clamped = opacity < 0.0f ? 0.0f : opacity > 255.0f ? 255.0f : opacity;
  return (static_cast<uint32_t>(clamped) << 24) | 0xFFFFFFu;
}

// One set of pictures shared by every list. The flag says that loading was tried, not that it
// succeeded, so a picture that came back null is not requested again with every frame.
struct CNoticeArt
{
  std::shared_ptr<CImageD3D> m_spBackground;
  std::shared_ptr<CImageD3D> m_spButton;
  std::shared_ptr<CImageD3D> m_spAlert;
  bool m_bLoaded = false;
};

CNoticeArt& NoticeArt()
{
  static CNoticeArt art;
  return art;
}

// Loaded with the first notice shown, not with every frame.
CNoticeArt& LoadedNoticeArt()
{
  CNoticeArt& art = NoticeArt();
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  // Without a handler the flag stays false, so a later notice tries again.
  if (!art.m_bLoaded && handler)
  {
    art.m_spBackground = GetImageResource(*handler, kItemNoticeBackgroundImage, kArtLoadFlags);
    art.m_spButton = GetImageResource(*handler, kItemNoticeButtonImage, kArtLoadFlags);
    art.m_spAlert = GetImageResource(*handler, kItemNoticeAlertImage, kArtLoadFlags);
    art.m_bLoaded = true;
  }
  return art;
}

// The height test also keeps DrawNotice's width/height ratio from dividing by zero.
bool Drawable(const std::shared_ptr<CImageD3D>& image) { return image && image->m_iWidth > 0 && image->m_iHeight > 0; }
} // namespace

// Assigning a fresh set drops the references and clears the flag, so the next notice drawn loads
// its pictures again.
void ReleaseItemNoticeArt() { NoticeArt() = CNoticeArt(); }

bool CItemList::IsNoticeVisible(int32_t frame) const
{
  if (m_iNoticeStart == 0)
    return false;
  // Subtracted in 64 bits so that distant stamps cannot overflow. The start frame itself shows
  // nothing; frames 1 to 479 after it do.
  const int64_t elapsed = static_cast<int64_t>(frame) - m_iNoticeStart;
  return elapsed > 0 && elapsed < kItemNoticeFrames;
}

float CItemList::GetNoticeOpacity(int32_t frame) const
{
  if (!IsNoticeVisible(frame))
    return 0.0f;
  const int32_t elapsed = frame - m_iNoticeStart;
  if (elapsed < kFadeInFrames)
    return static_cast<float>(elapsed) * 8.5f;
  if (elapsed >= kFadeOutStart)
    return static_cast<float>(kItemNoticeFrames - elapsed) * 17.0f;
  return 255.0f;
}

void CItemList::RestartNotice(int32_t frame) { m_iNoticeStart = RestartNoticeStamp(m_iNoticeStart, frame); }

// Sets only the flight: the notice must be made visible through its own start stamp. The origin
// stays in world pixels and is projected anew each frame, so the path follows a moving camera.
void CItemList::StartNoticeFlight(const CVector2& origin, int32_t frame)
{
  m_NoticeOrigin = origin;
  m_iNoticeFlyStart = frame;
}

CItemNoticeLayout LayOutItemNotice(const CItemList& list, float width, float height, int32_t frame, int32_t tick,
                                   const CVector3& view, float iconRatio)
{
  CItemNoticeLayout layout;
  if (!list.IsNoticeVisible(frame))
    return layout;
  layout.m_bVisible = true;
  // Height alone sets the scale; width only moves the corner. At 2560 x 1440, s is 1.333 and the
  // margin 146.67 rounds to 147, putting the corner at (2413, 147).
  const float s = height / 1080.0f;
  layout.m_fScale = s;
  layout.m_uColour = White(list.GetNoticeOpacity(frame));
  layout.m_Corner = CVector2{width - Nearest(110.0f * s), Nearest(110.0f * s)};
  layout.m_ButtonHint = CVector2{layout.m_Corner.x + Nearest(-40.0f * s), layout.m_Corner.y + Nearest(40.0f * s)};

  CVector2 centre{layout.m_Corner.x, layout.m_Corner.y + Nearest(5.0f * s)};
  float size = 80.0f * s;
  // 0.71428573 is 1 / 1.4. Narrower icons shrink so that, in proportion, none is taller than 80 /
  // 1.4 = 57.14 at scale 1: a square one becomes 57.14 wide.
  if (iconRatio > 0.0f && iconRatio < 1.4f)
    size *= iconRatio * 0.71428573f;
  layout.m_uIconColour = layout.m_uColour;
  const int64_t flight = static_cast<int64_t>(frame) - list.m_iNoticeFlyStart;
  if (flight >= 0 && flight < kFlightFrames)
  {
    const float f = static_cast<float>(flight);
    // Smoothstep over 30 frames, 3u² - 2u³ with u = f / 30: frame 15 gives 0.75 - 0.25 = 0.5. At
    // frame 30 it would be 1, so leaving this branch causes no jump.
    const float t = f * f / 300.0f - f * f * f / 13500.0f;
    const CVector2 start{view.z * list.m_NoticeOrigin.x - view.x, view.z * list.m_NoticeOrigin.y - view.y};
    const float startSize = 60.0f * view.z;
    centre = CVector2{start.x + (centre.x - start.x) * t, start.y + (centre.y - start.y) * t};
    size = startSize + (size - startSize) * t;
    // Opaque in flight while the rest fades in. If both began on the same frame, the fade reaches
    // 255 just as the flight ends.
    layout.m_uIconColour = 0xFFFFFFFFu;
    layout.m_bFlying = true;
    layout.m_iFlightFrame = static_cast<int32_t>(flight);
  }
  layout.m_IconCentre = centre;
  layout.m_fIconWidth = size;

  if (list.m_bNoticeAlert)
  {
    layout.m_bAlert = true;
    // The double remainder keeps the phase in 0 to 59 for negative ticks too. The width swings
    // between 38.25 and 47.25, times s.
    const float pulse = std::sin(kTwoPi * static_cast<float>(((tick % 60) + 60) % 60) / 60.0f);
    const float alertSize = (pulse * 4.5f + 42.75f) * s;
    const float tilt = 0.1f * std::sin(kTwoPi * static_cast<float>(((tick % 103) + 103) % 103) / 103.0f);
    // The mark's centre is offset from a pivot 60 units left of the corner and turned with the
    // tilt, so the mark swings about that pivot instead of its own middle.
    const float ox = -0.5f * alertSize;
    const float oy = 0.0625f * alertSize;
    const float c = std::cos(tilt);
    const float sn = std::sin(tilt);
    layout.m_AlertCentre = CVector2{layout.m_Corner.x - 60.0f * s + ox * c - oy * sn, layout.m_Corner.y + ox * sn + oy * c};
    layout.m_fAlertWidth = alertSize;
    layout.m_fAlertAngle = tilt;
  }
  return layout;
}

void CItemList::DrawNotice(std::vector<CImageD3D*>& scratch)
{
  const int32_t frame = g_GameServices.m_iFrameNumber;
  if (!IsNoticeVisible(frame))
    return;
  const CImageD3D* target = GetCurrentRenderTarget();
  if (!target || target->m_iWidth <= 0 || target->m_iHeight <= 0)
    return;
  CGameState& game = GetGameState();
  CVector3 view;
  game.m_Camera.GetView(view, false);

  // The index may be -1 or past the end of the list; the notice is then drawn without an icon.
  const CItem* item = m_iNoticeItem >= 0 && m_iNoticeItem < static_cast<int32_t>(m_lItems.size())
                          ? &m_lItems[static_cast<size_t>(m_iNoticeItem)]
                          : nullptr;
  CImageD3D* icon = item && Drawable(item->m_spImage) ? item->m_spImage.get() : nullptr;
  const float ratio = icon ? static_cast<float>(icon->m_iWidth) / static_cast<float>(icon->m_iHeight) : 0.0f;
  const CItemNoticeLayout layout =
      LayOutItemNotice(*this, static_cast<float>(target->m_iWidth), static_cast<float>(target->m_iHeight), frame,
                       game.m_iTickCounter, view, ratio);

  CNoticeArt& art = LoadedNoticeArt();
  const CVector2 scale{layout.m_fScale, layout.m_fScale};
  if (Drawable(art.m_spBackground))
    DrawImage(scratch, layout.m_Corner, CDrawParams(DrawMode_Alpha, layout.m_uColour, art.m_spBackground.get()), scale,
              0.0f);
  if (Drawable(art.m_spButton) && !GetKestruneUI().IsScreenOpen())
    DrawImage(scratch, layout.m_ButtonHint, CDrawParams(DrawMode_Alpha, layout.m_uColour, art.m_spButton.get()), scale,
              0.0f);
  if (icon)
    DrawImageScaled(scratch, layout.m_IconCentre, layout.m_fIconWidth, 0.0f,
                    CDrawParams(DrawMode_Alpha, layout.m_uIconColour, icon));
  // Frame 20 is about 74% of the way, ten frames before the flight ends. Without a flight the
  // value is -1 and never matches.
  if (layout.m_iFlightFrame == kLandingSoundFrame)
  {
    const CSound_Wwise* sound = g_GameServices.m_pSound;
    if (sound && !sound->m_bSoundOff)
      AK::SoundEngine::PostEvent(kItemNoticeSound, kGlobalSoundObject);
  }
  // Drawn last so that it lies over the icon and background.
  if (layout.m_bAlert && Drawable(art.m_spAlert))
    DrawImageScaled(scratch, layout.m_AlertCentre, layout.m_fAlertWidth, layout.m_fAlertAngle,
                    CDrawParams(DrawMode_Alpha, layout.m_uColour, art.m_spAlert.get()));
}
