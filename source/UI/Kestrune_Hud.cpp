// The HUD and the follower chain (Kestrune_Hud.h).
#include "UI/Kestrune_Hud.h"

// Draws the elements laid over the game picture: area banner, health bar, countdown timer, saving
// indicator, fruit counter and quest notification; it also hands out the shared follower object.
// Set calls record a text or a target and when it began, and the Draw calls work out opacity from
// the time passed since. For the banner, health bar and saving indicator a start of 0 means not
// showing. Text images are rendered by the first Draw that needs them and then kept. Positions and
// sizes are written for a screen 1080 high and scaled by the real height.
CHudFollowers& GetHudFollowers()
{
  // Built on the first call; later calls return the same object, so its state carries over between
  // callers.
  static CHudFollowers s_Followers;
  return s_Followers;
}


#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "Kestrune.h"
#include "Kestrune_Camera.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_QuestNotification.h"
#include "Kestrune_Render.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceWrappers.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectLogic.h"
#include "Objects/Kestrune_ObjectNpc.h"
#include "UI/Kestrune_Map.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Extras/FontTT.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Log.h"
#include "Vantro/RenderImages.h"
#include "Vantro/ValueText.h"

namespace
{
constexpr uint32_t kHudImageFlags = 0x10200;
// Holds no alpha: TintAt and PremultipliedTint put the current opacity into the top byte.
constexpr Color32 kNotificationTint = 0xFFF3B4;
constexpr Color32 kTimerTextColour = 0x990000;
constexpr int32_t kFruitFontAdvanceReduction = 10;
// Bit 0 of the ability mask: "map".
constexpr uint32_t kMapAbility = 1u;

// Layout numbers are pixels on a screen 1080 high, so a height of 720 gives 2/3. Width takes no
// part, so wider screens don't stretch the elements.
float ScreenScale(int32_t height) { return static_cast<float>(height) / 1080.0f; }
float Nr(float value) { return static_cast<float>(RoundHalfAway(value)); }
// Drops the fraction after the conversion, then limits the result, so fades that run past either
// end stay within a byte.
int32_t ClampByte(float value) { return std::clamp(static_cast<int32_t>(value), 0, 255); }
// The opacity must already be 0..255: the shift puts it in the top byte, and higher bits would be
// lost.
Color32 WhiteAt(int32_t opacity) { return (static_cast<Color32>(opacity) << 24) | 0xFFFFFFu; }
Color32 TintAt(int32_t opacity, Color32 rgb) { return (static_cast<Color32>(opacity) << 24) | rgb; }
// Every channel equal to the opacity: premultiplied text images.
Color32 PremultipliedAt(int32_t opacity) { return static_cast<Color32>(opacity) * 0x01010101u; }
// The tint's channels times the opacity, alpha the opacity.
Color32 PremultipliedTint(int32_t opacity, Color32 rgb)
{
  // Scales one channel in place. With opacity 128 a channel of 0xF3 (243) becomes 243 × 128 / 255
  // = 121; with opacity 255 it stays unchanged.
  const auto channel = [&](int shift) { return ((((rgb >> shift) & 0xFFu) * static_cast<uint32_t>(opacity)) / 255u) << shift; };
  return (static_cast<Color32>(opacity) << 24) | channel(16) | channel(8) | channel(0);
}

// Guards the draws below: a null pointer, an image that was never rendered and one without a size
// all count as nothing to draw.
bool HasImage(const CImageD3D* image) { return image && image->IsCreated() && image->m_iWidth > 0 && image->m_iHeight > 0; }

// The image with its top-left corner at the point.
void DrawImageAt(std::vector<CImageD3D*>& scratch, CImageD3D& image, const CVector2& topLeft, float scale,
                 DrawMode mode, Color32 colour)
{
  const float w = static_cast<float>(image.m_iWidth) * scale, h = static_cast<float>(image.m_iHeight) * scale;
  DrawImageRect(scratch, CRectF{topLeft.x, topLeft.y, topLeft.x + w, topLeft.y + h},
                CRectF{0.0f, 0.0f, static_cast<float>(image.m_iWidth), static_cast<float>(image.m_iHeight)},
                CDrawParams(mode, colour, &image));
}

CImageD3D* RenderResourceImage(const char* name)
{
  // The row's index is also the index into m_aspImages, so the two must stay in the same order. A
  // name in no row gives null, which HasImage turns away.
  for (int i = 0; i < kRenderImageCount; ++i)
  {
    if (std::strcmp(kRenderImageRows[i].m_pName, name) == 0)
      return GetRenderResources().m_aspImages[i].get();
  }
  return nullptr;
}

std::weak_ptr<CScene2DObject> WeakOf(CObject* object)
{
  // A null object gives an empty weak pointer, so a target that was never set and one that has
  // been destroyed look the same to the code that locks it.
  return object ? object->weak_from_this() : std::weak_ptr<CScene2DObject>();
}

std::unique_ptr<CFont1252> LoadDigitFont(const char* path)
{
  auto font = std::make_unique<CFont1252>();
  // A missing glyph sheet would end the program inside the font's load.
  if (!std::filesystem::exists(std::string(path) + ".png"))
  {
    LogPrintF("HUD: no digit font '%s'", 1, path);
    // Returns the unloaded font rather than null, so LoadResources can still write to its fields;
    // IsFontLoaded keeps it from being drawn.
    return font;
  }
  font->LoadDigits(path);
  return font;
}

bool IsFontLoaded(const CFont1252* font) { return font && font->m_GlyphImage.IsCreated() && font->m_iLineHeight > 0; }
} // namespace

std::string QuestNotificationText(const CQuestNotification& notification, const CLocalization* localization)
{
  // A completed quest reads "~ ", the completed text, a space, the quest's text, " ~"; other kinds
  // leave out the completed part. Without a localisation only the two marks and their spaces
  // remain.
  std::string text = "~ ";
  if (localization)
  {
    if (notification.m_iKind == CQuestNotification::kCompleted)
    {
      text += localization->GetText(kTextUi, "ui_quest_completed");
      text += " ";
    }
    text += localization->GetText(kTextQuests, notification.m_sKey.c_str());
  }
  text += " ~";
  return text;
}

int32_t GetHudCoverOpacity()
{
  const CKestrune_UI& ui = GetKestruneUI();
  const int32_t map = std::clamp(RoundHalfAway(255.0f * GetKestruneMap().GetOpenAmount()), 0, 255);
  // The fade value is scaled down by 256, so 0x8000 gives 128 and 0x10000 gives 256, which the min
  // brings back to 255.
  const int32_t inventory = std::min(255, std::max(0, ui.m_Inventory.GetFadeValue() >> 8));
  // The stronger cover wins instead of the sum, so both being half open doesn't hide the HUD
  // completely.
  return std::max(map, inventory);
}

void CHudFonts::Render(std::vector<CImageD3D*>& scratch, const char* text, int32_t size, bool outlined,
                       CImageD3D& image) const
{
  // Released before the early returns, so empty text or a lack of fonts leaves no old picture
  // behind. Callers must therefore check the image before drawing it.
  image.Release();
  const int length = text ? static_cast<int>(std::strlen(text)) : 0;
  if (length == 0)
    return;
  CFontBase* font = m_pBitmap;
  if (m_pTrueType)
  {
    // The size is set before each rendering because the same font object serves texts of different
    // sizes. Only the TrueType font takes it; the bitmap font renders at its own size.
    m_pTrueType->SetSize(size);
    font = m_pTrueType;
  }
  if (!font)
    return;
  if (outlined)
    font->RenderOutlinedTextToImage(scratch, text, length, image, 0, 0, 0, 0, nullptr);
  else
    font->RenderTextToImage(text, length, image, 0, 0, 0, nullptr);
}

// ---- Area banner

void CHudBanner::Set(const std::string& title, const std::string& second, int32_t now)
{
  // The texts outlive the banner's run, so naming the same area again doesn't show it a second
  // time until Reset clears them.
  if (title == m_sTitle && second == m_sSecond)
    return;
  m_Image.Release();
  m_sTitle = title;
  m_sSecond = second;
  const int32_t d = now - m_iStart;
  if (m_iStart == 0 || d > kFrames)
    m_iStart = now;
  else if (d > 330)
    m_iStart = now - 2 * (kFrames - d);
  else if (d > 60)
    m_iStart = now - 60;
}

void CHudBanner::CutShort(int32_t now)
{
  if (m_iStart == 0)
    return;
  const int32_t d = now - m_iStart;
  // Turns the fade-in into a fade-out at the same opacity. At age 40 it is 170; leaving 20 frames
  // gives 20 × 8.5 = 170. The fade-out drops twice as fast as the fade-in rises.
  if (d < 60)
    m_iStart = now - kFrames + d / 2;
  else if (d < 330)
    m_iStart = now - 330;
}

int32_t CHudBanner::OpacityAt(int32_t d)
{
  // Fades in over 60 frames at 4.25 a frame (60 × 4.25 = 255), holds through 330, then falls by
  // 8.5 a frame to reach 0 at kFrames. Set and CutShort rely on these slopes and limits, so change
  // them together.
  if (d < 60)
    return ClampByte(static_cast<float>(d) * 4.25f);
  if (d <= 330)
    return 255;
  return ClampByte(static_cast<float>(kFrames - d) * 8.5f);
}

std::string CHudBanner::GetText() const
{
  // Joins with a comma only when both parts exist, so a single name never carries a stray
  // separator.
  if (m_sTitle.empty())
    return m_sSecond;
  return m_sSecond.empty() ? m_sTitle : m_sTitle + ", " + m_sSecond;
}

void CHudBanner::Draw(std::vector<CImageD3D*>& scratch, int32_t now, const CHudFonts& fonts, int32_t width,
                      int32_t height)
{
  if (m_iStart == 0)
    return;
  const int32_t d = now - m_iStart;
  if (d >= kFrames + 2)
  {
    // Ends the run by letting the image go and zeroing the start; the texts stay for the
    // comparison in Set.
    m_Image.Release();
    m_iStart = 0;
    return;
  }
  if (d <= 0 || d >= kFrames)
    return;
  // Rendered here because Set has neither fonts nor scratch list; Set releases the image whenever
  // the text changes.
  if (!m_Image.IsCreated())
    fonts.Render(scratch, GetText().c_str(), 65, true, m_Image);
  if (!HasImage(&m_Image))
    return;
  const float s = ScreenScale(height);
  DrawImage(scratch, CVector2{static_cast<float>(width) * 0.5f, static_cast<float>(height) * 0.1f},
            CDrawParams(DrawMode_PreMulAlpha, PremultipliedAt(OpacityAt(d)), &m_Image), CVector2{s, s}, 0.0f);
}

void CHudBanner::Reset()
{
  m_Image.Release();
  m_sTitle.clear();
  m_sSecond.clear();
  m_iStart = 0;
}

// ---- Health bar

namespace
{
// A character that draws the bar: its first queued action stands at the
// fraction's frame, drawn under the game camera with the bar's opacity.
void DrawCharacterBar(std::vector<CImageD3D*>& scratch, CObject_Special_Npc& character, float fraction,
                      int32_t opacity, int32_t width, int32_t height)
{
  const CAnimObject2D* anim = character.m_Anim.IsUsable() ? character.m_Anim.m_spAnim.get() : nullptr;
  CAnimQueue& queue = character.m_Anim.m_Queue;
  if (!anim || queue.m_lEntries.empty() || opacity <= 0)
    return;
  CAnimQueueEntry& first = queue.m_lEntries.front();
  // The speed is a divisor below, so an entry standing still is refused along with an action index
  // outside the list.
  if (first.m_iAnim < 0 || first.m_iAnim >= static_cast<int32_t>(anim->m_lActions.size()) || first.m_fSpeed <= 0.0f)
    return;
  const int32_t frames = anim->m_lActions[static_cast<size_t>(first.m_iAnim)].m_iLength;
  // Two animation ticks a frame; the local time is (time - start) x speed.
  const double local = static_cast<double>(CHudHealthBar::CharacterFrame(fraction, frames)) * 2.0 * 4294967296.0;
  // Backdates the action so that it stands at the wanted frame now. Frame 30 is 60 ticks in; at
  // speed 2 the start lies 30 ticks before the clock. Redone at each draw, this holds the
  // animation still while the fraction stays the same.
  first.m_iStart = character.Clock() - static_cast<int64_t>(std::llround(local / first.m_fSpeed));
  CVector3 camera;
  GetGameState().m_Camera.GetView(camera, false);
  CDrawContext context;
  SetupDrawContext(character.m_pLevel, context, &scratch, nullptr, camera, width, height, kRenderFlagsGame, 0);
  // The character's drawing reads this view, so the push must come first, and the pop below must
  // match it or later drawing would keep the game camera.
  g_Renderer.m_ViewStack.PushEntry(context.m_ViewTransform, NextTransformId());
  character.DrawAnimation(context, true, WhiteAt(opacity));
  g_Renderer.m_ViewStack.Pop();
}
} // namespace

void CHudHealthBar::Set(CObject* counter, CObject* character, int32_t now)
{
  // The fade turned round: as far in as it was out (or out as it was in).
  auto turned = [&] { return now - m_iFadeStart >= kFadeTicks ? now : now * 2 - m_iFadeStart - kFadeTicks; };
  if (counter)
  {
    m_wpCounter = WeakOf(counter);
    m_wpCharacter = WeakOf(character);
    // A bar already fading in or fully shown takes the new counter without a new fade.
    if (m_iFadeStart == 0)
      m_iFadeStart = now;
    else if (m_bFadingOut)
      m_iFadeStart = turned();
    m_bFadingOut = false;
    UpdateFraction();
    return;
  }
  // Without a counter the bar fades out. The guard keeps repeated calls from turning the fade
  // round again, and the old counter stays so the bar keeps its filling while it leaves.
  if (m_iFadeStart == 0 || m_bFadingOut)
    return;
  m_iFadeStart = turned();
  m_bFadingOut = true;
}

int32_t CHudHealthBar::GetOpacity(int32_t now) const
{
  if (m_iFadeStart == 0)
    return 0;
  const int32_t elapsed = std::clamp(now - m_iFadeStart, 0, kFadeTicks);
  // Multiplies before dividing, since whole-number division first would give 0 until the fade is
  // complete.
  return 255 * (m_bFadingOut ? kFadeTicks - elapsed : elapsed) / kFadeTicks;
}

void CHudHealthBar::UpdateFraction()
{
  const auto* counter = dynamic_cast<const CObject_Logic_Counter*>(m_wpCounter.lock().get());
  // When the counter is gone the last fraction stays, so a bar that is fading out doesn't suddenly
  // look empty.
  if (!counter)
    return;
  // A value outside 0..max would draw past the bar's ends.
  m_fFraction = counter->m_iMax > 0 ? std::clamp(static_cast<float>(counter->m_iValue) / counter->m_iMax, 0.0f, 1.0f)
                                    : 0.0f;
}

void CHudHealthBar::Draw(std::vector<CImageD3D*>& scratch, int32_t now, int32_t width, int32_t height)
{
  if (m_iFadeStart == 0)
    return;
  // A finished fade-out becomes not showing here; a finished fade-in stays at full opacity until
  // Set turns it round.
  if (m_bFadingOut && now - m_iFadeStart >= kFadeTicks)
  {
    Reset();
    return;
  }
  UpdateFraction();
  const int32_t opacity = GetOpacity(now);
  // A live character of this type replaces the two pictures; without one they are drawn instead.
  if (auto* character = dynamic_cast<CObject_Special_Npc*>(m_wpCharacter.lock().get()))
  {
    DrawCharacterBar(scratch, *character, m_fFraction, opacity, width, height);
    return;
  }
  CImageD3D* empty = m_spEmpty.get();
  if (opacity <= 0 || !HasImage(empty))
    return;
  const float s = ScreenScale(height);
  const float w = static_cast<float>(empty->m_iWidth), h = static_cast<float>(empty->m_iHeight);
  const float left = static_cast<float>(width) * 0.5f - w * s * 0.5f;
  const float top = static_cast<float>(height) * 0.1f - h * s * 0.5f;
  // Both pictures use this place, measured from the empty one, so they line up even if their own
  // sizes differ.
  const CRectF place{left, top, left + w * s, top + h * s};
  DrawImageRect(scratch, place, CRectF{0.0f, 0.0f, w, h}, CDrawParams(DrawMode_Alpha, WhiteAt(opacity), empty));
  CImageD3D* full = m_spFull.get();
  if (m_fFraction > 0.0f && HasImage(full))
  {
    const float fw = static_cast<float>(full->m_iWidth), fh = static_cast<float>(full->m_iHeight);
    // Cuts source and target by the same fraction, so the filling is cropped from the right rather
    // than squeezed: at 0.25 the left quarter of the picture covers the left quarter of the bar.
    DrawImageRect(scratch, CRectF{left, top, left + w * s * m_fFraction, top + h * s},
                  CRectF{0.0f, 0.0f, fw * m_fFraction, fh}, CDrawParams(DrawMode_Alpha, WhiteAt(opacity), full));
  }
}

int32_t CHudHealthBar::CharacterFrame(float fraction, int32_t frames)
{
  // A full bar is frame 0 and an empty one the last frame: 0.25 of 40 frames gives 30, and 0 gives
  // 40, limited to 39. With no frames the result is 0.
  return std::clamp(static_cast<int32_t>((1.0f - fraction) * static_cast<float>(frames)), 0, std::max(frames - 1, 0));
}

void CHudHealthBar::Reset()
{
  m_wpCounter.reset();
  m_wpCharacter.reset();
  m_iFadeStart = 0;
  m_bFadingOut = false;
}

// ---- Timer

void CHudTimer::FormatTime(int32_t frames, char (&text)[16])
{
  // Counts 60 frames to a second and drops the part second: 3725 frames are 62 seconds, shown as
  // "1:02". Negative input shows "0:00".
  const int32_t seconds = std::max(frames, 0) / 60;
  snprintf(text, sizeof(text), "%i:%.2i", seconds / 60, seconds % 60);
}

void CHudTimer::Set(CObject* countdown, const char* label)
{
  m_LabelImage.Release();
  m_wpCountdown = WeakOf(countdown);
  m_sLabel = label ? label : "";
  // 0x10000 is the value that Draw turns into opacity 255.
  m_Fade.Set(0x10000);
}

void CHudTimer::FadeOut(int32_t tick)
{
  // A fade already heading for 0 is left to run; starting it again on each call would put off its
  // end.
  if (m_Fade.m_iTargetValue == 0)
    return;
  // Read before the fields below are overwritten, so the fade-out begins at the opacity on screen,
  // even in the middle of another fade.
  const int32_t now = m_Fade.GetValue(tick);
  m_Fade.m_iStartValue = now;
  m_Fade.m_iTargetValue = 0;
  m_Fade.m_iDuration = 6;
  m_Fade.m_iEndTick = tick + 6;
}

int32_t CHudTimer::GetFramesLeft() const
{
  const std::shared_ptr<CScene2DObject> object = m_wpCountdown.lock();
  const auto* countdown = dynamic_cast<const CObject_Logic_Countdown*>(object.get());
  if (!countdown)
    return -1;
  return countdown->GetTimerFramesLeft(static_cast<ObjectTimerCallback>(&CObject_Logic_Countdown::OnDone));
}

void CHudTimer::Draw(std::vector<CImageD3D*>& scratch, int32_t tick, const CHudFonts& fonts, CFontBase* bodyFont,
                     int32_t width, int32_t height)
{
  const int32_t frames = GetFramesLeft();
  if (frames < 0)
    return;
  const int32_t opacity = ClampByte(static_cast<float>(m_Fade.GetValue(tick)) * 255.0f / 65536.0f);
  if (opacity <= 0)
    return;
  const float s = ScreenScale(height);
  const float half = static_cast<float>(width) * 0.5f;
  if (HasImage(m_spBackground.get()))
    DrawImage(scratch, CVector2{Nr(half), Nr(256.0f * s)},
              CDrawParams(DrawMode_Alpha, WhiteAt(opacity), m_spBackground.get()), CVector2{1.2f * s, 1.2f * s}, 0.0f);
  char text[16];
  FormatTime(frames, text);
  if (bodyFont)
    bodyFont->DrawRun(scratch, text, static_cast<int>(std::strlen(text)), CVector2{Nr(half - 28.0f * s), Nr(244.0f * s)},
                      TintAt(opacity, kTimerTextColour), DrawMode_Alpha, 0, s);
  // Kept between frames; Set and Reset release it, so a new label is rendered at the next visible
  // draw.
  if (!m_LabelImage.IsCreated() && !m_sLabel.empty())
    fonts.Render(scratch, m_sLabel.c_str(), 30, true, m_LabelImage);
  if (HasImage(&m_LabelImage))
    DrawImageAt(scratch, m_LabelImage,
                CVector2{Nr(half + 24.0f * s), Nr((288.0f - static_cast<float>(m_LabelImage.m_iHeight) * 0.5f) * s)},
                1.3f * s, DrawMode_PreMulAlpha, PremultipliedAt(opacity));
}

void CHudTimer::Reset()
{
  m_wpCountdown.reset();
  m_sLabel.clear();
  m_LabelImage.Release();
  m_Fade = CFixedFade{-1, 0, 0, 0};
}

// ---- Saving indicator

int32_t CHudSaving::OpacityAt(int32_t d)
{
  // Rises by about 28.33 a frame, so frame 3 gives 85 and frame 9 is the first at full opacity.
  // From 112 it falls at the same rate towards 0 at kFrames.
  if (d <= 8)
    return ClampByte(static_cast<float>(d) * 28.333334f);
  if (d < 112)
    return 255;
  return ClampByte(static_cast<float>(kFrames - d) * 28.333334f);
}

void CHudSaving::Draw(std::vector<CImageD3D*>& scratch, int32_t now, int32_t& start, const CHudFonts& fonts,
                      const char* text, int32_t width, int32_t height)
{
  if (start == 0)
    return;
  if (now > start + kFrames + 2)
  {
    // The start belongs to the caller and is passed by reference; zeroing it tells the caller that
    // the indicator has ended.
    start = 0;
    m_Image.Release();
    return;
  }
  if (now > start + kFrames)
    return;
  const int32_t opacity = OpacityAt(now - start);
  if (g_pKestrune)
    g_pKestrune->m_Frontend.DrawBusyIcon(scratch, WhiteAt(opacity), now, width, height);
  const float s = ScreenScale(height);
  float scale = s;
  text = text ? text : "";
  const CFontBase* font = fonts.m_pTrueType ? static_cast<const CFontBase*>(fonts.m_pTrueType) : fonts.m_pBitmap;
  // The text and the font's address are the key of the kept image, so a change of language or font
  // renders it again instead of showing the old words.
  if (!m_Image.IsCreated() || m_pImageFont != font || m_sImageText != text)
  {
    fonts.Render(scratch, text, 30, false, m_Image);
    m_sImageText = text;
    m_pImageFont = font;
    scale = 0.8f * s;
  }
  if (!HasImage(&m_Image))
    return;
  const float x = Nr(static_cast<float>(width) - 165.0f * s - static_cast<float>(m_Image.m_iWidth) * scale * 0.5f);
  DrawImageAt(scratch, m_Image, CVector2{x, Nr(static_cast<float>(height) - 92.0f * s)}, scale, DrawMode_Alpha,
              WhiteAt(opacity));
}

// ---- The HUD

CKestrune_HUD::CKestrune_HUD() : m_upFruitFont(std::make_unique<CFont1252>()), m_upWalletFont(std::make_unique<CFont1252>())
{
}

void CKestrune_HUD::LoadResources(CResourceHandler& handler)
{
  // Replaces the empty fonts made by the constructor; until this runs the counter's digits are
  // skipped as not loaded.
  m_upFruitFont = LoadDigitFont("data/font/font_fruit");
  m_upFruitFont->m_fAdvanceReduction = kFruitFontAdvanceReduction;
  m_upWalletFont = LoadDigitFont("data/font/font_wallet");
  m_spFruitCounterBg = GetImageResource(handler, "ingameui/general/fruitcounter_bg", kHudImageFlags);
  m_spNotificationBg = GetImageResource(handler, "ingameui/general/notification_bg", kHudImageFlags);
  m_HealthBar.m_spEmpty = GetImageResource(handler, "ui/healthbar_empty", kHudImageFlags);
  m_HealthBar.m_spFull = GetImageResource(handler, "ui/healthbar_full", kHudImageFlags);
  m_Timer.m_spBackground = GetImageResource(handler, "ingameui/general/timer_bg", kHudImageFlags);
}

CIntPoint CKestrune_HUD::GetFruitCounterPosition(int32_t screenHeight)
{
  const float s = ScreenScale(screenHeight);
  // Scaled and rounded to whole pixels: a height of 720 gives (133, 80).
  return CIntPoint{RoundHalfAway(200.0f * s), RoundHalfAway(120.0f * s)};
}

float CKestrune_HUD::GetFruitBump(int32_t now) const
{
  // The bump is 1 at its frame and eases to 0 over 5 frames: after 2 frames t is 0.4 and the
  // result 0.6 × 0.6 = 0.36.
  const float t = std::clamp(static_cast<float>(now - m_iFruitBumpFrame) / 5.0f, 0.0f, 1.0f);
  return (1.0f - t) * (1.0f - t);
}

void CKestrune_HUD::DrawFruitCounter(std::vector<CImageD3D*>& scratch, int32_t now, int32_t width, int32_t height)
{
  (void)width;
  const int32_t cover = GetHudCoverOpacity();
  // Nothing is drawn under a full cover or before the first fruit has been found.
  if (cover >= 255 || !GetProgress().m_bFoundFirstFruit)
    return;
  // Fades against the map or inventory, so the counter goes as they come in.
  const int32_t opacity = 255 - cover;
  const float s = ScreenScale(height);
  const CIntPoint at = GetFruitCounterPosition(height);
  const float ax = static_cast<float>(at.x), ay = static_cast<float>(at.y);
  if (HasImage(m_spFruitCounterBg.get()))
    DrawImage(scratch, CVector2{ax, ay}, CDrawParams(DrawMode_Alpha, WhiteAt(opacity), m_spFruitCounterBg.get()),
              CVector2{s * 0.5f, s * 0.5f}, 0.0f);

  if (IsFontLoaded(m_upWalletFont.get()))
  {
    snprintf(m_szCapacity, sizeof(m_szCapacity), "/%i", GetWalletCapacity());
    m_upWalletFont->DrawRun(scratch, m_szCapacity, static_cast<int>(std::strlen(m_szCapacity)),
                            CVector2{ax + Nr(38.0f * s), ay + Nr(10.0f * s)}, WhiteAt(opacity), DrawMode_Alpha, 0,
                            s * 0.5f);
  }
  if (IsFontLoaded(m_upFruitFont.get()))
  {
    snprintf(m_szFruit, sizeof(m_szFruit), "%i", GetProgress().m_iFruit);
    const int length = static_cast<int>(std::strlen(m_szFruit));
    const float a = GetFruitBump(now);
    const float k = s * 0.5f + a * 0.25f;
    // Measured at the resting scale so the bump doesn't disturb the layout; the minimum keeps
    // short numbers from moving too far right.
    const float w = std::max(43.0f * s, m_upFruitFont->GetTextWidth(m_szFruit, length, s * 0.5f));
    // Long numbers end 33 units right of the anchor at rest. On a 1080 screen, a number 100 wide
    // starts at ax - 67; at full bump it is 150 wide and starts at ax - 92, so it grows evenly to
    // both sides.
    const float x = ax - w + 33.0f * s - a * 0.25f * w;
    const float y = ay - 60.0f * k - 10.0f * s;
    m_upFruitFont->DrawRun(scratch, m_szFruit, length, CVector2{x, y}, WhiteAt(opacity), DrawMode_Alpha, 0, k);
  }
}

void CKestrune_HUD::DrawQuestNotification(std::vector<CImageD3D*>& scratch, CQuestNotification& notification,
                                          int32_t tick, const CHudFonts& fonts, int32_t width, int32_t height)
{
  if (notification.m_sKey.empty())
    return;
  // All the timing below follows this age: everything fades in over 30 ticks, the texts leave from
  // 270 to 300, and the background and icon from 288 to 318.
  const int32_t d = tick - notification.m_iFrame;
  // A tick before the start belongs to an earlier clock: nothing to show.
  if (d >= 319 || d < 0)
  {
    notification.Clear();
    return;
  }
  // 8.5 a tick covers 255 in 30 ticks: age 10 gives 85, and so does age 308 on the way out.
  const int32_t opacityA = d < 30 ? ClampByte(d * 8.5f) : d <= 288 ? 255 : ClampByte((318 - d) * 8.5f);
  CImageD3D& first = notification.m_aImages[0];
  // A flag rather than a check of the image: empty text leaves no image, and without the flag it
  // would be rendered again at each draw.
  if (!notification.m_abRendered[0])
  {
    fonts.Render(scratch, g_pKestrune ? g_pKestrune->m_Localization.GetText(kTextUi, "ui_map_updated") : "", 30, true,
                 first);
    notification.m_abRendered[0] = true;
  }
  const float s = ScreenScale(height);
  const float firstWidth = HasImage(&first) ? static_cast<float>(first.m_iWidth) : 0.0f;
  CImageD3D* background = m_spNotificationBg.get();
  const float backgroundWidth = HasImage(background) ? static_cast<float>(background->m_iWidth) : 0.0f;
  // Centres the background and the first text as one group; a missing image counts as width 0.
  const float x = static_cast<float>(width) * 0.5f - (backgroundWidth + firstWidth) * s * 0.5f;
  const float y = 256.0f * s;
  if (HasImage(background))
    DrawImage(scratch, CVector2{x, y}, CDrawParams(DrawMode_Alpha, WhiteAt(opacityA), background),
              CVector2{0.8f * s, 0.8f * s}, 0.0f);
  CImageD3D* mapButton = RenderResourceImage("ingameui/general/map_icon");
  if ((GetAbilityMask() & kMapAbility) != 0 && HasImage(mapButton))
    DrawImage(scratch, CVector2{x - 26.0f * s, y - 20.0f * s},
              CDrawParams(DrawMode_Alpha, TintAt(opacityA, kNotificationTint), mapButton), CVector2{0.8f * s, 0.8f * s},
              0.0f);

  // The texts are gone by now; only the background and icon still have ticks left.
  if (d >= 300)
    return;
  const int32_t opacityB = d < 30 ? ClampByte(d * 8.5f) : d <= 270 ? 255 : ClampByte((300 - d) * 8.5f);
  if (HasImage(&first))
    DrawImageAt(scratch, first, CVector2{x + 42.0f * s, y + (5.0f - static_cast<float>(first.m_iHeight) * 0.5f) * s}, s,
                DrawMode_PreMulAlpha, PremultipliedTint(opacityB, kNotificationTint));
  CImageD3D& second = notification.m_aImages[1];
  if (!notification.m_abRendered[1])
  {
    const std::string text = QuestNotificationText(notification, g_pKestrune ? &g_pKestrune->m_Localization : nullptr);
    fonts.Render(scratch, text.c_str(), 30, true, second);
    notification.m_abRendered[1] = true;
  }
  if (!HasImage(&second))
    return;
  const float w2 = static_cast<float>(second.m_iWidth), h2 = static_cast<float>(second.m_iHeight);
  const float left = x + (firstWidth / 4.0f + 42.0f - w2 * 0.5f) * s;
  const float top = y + (45.0f - h2 * 0.5f) * s;
  // Leaves out the lowest 2% of the text image. Source and target heights are both cut by 0.98, so
  // the scale stays 1.2 in both directions.
  DrawImageRect(scratch, CRectF{left, top, left + 1.2f * s * w2, top + 1.2f * s * 0.98f * h2},
                CRectF{0.0f, 0.0f, w2, 0.98f * h2}, CDrawParams(DrawMode_PreMulAlpha, PremultipliedAt(opacityB), &second));
}

void CKestrune_HUD::ResetForLevel()
{
  // Clears what may refer to the level being left. Loaded fonts and pictures stay, so
  // LoadResources isn't needed again.
  m_Banner.Reset();
  m_HealthBar.Reset();
  m_Timer.Reset();
}
