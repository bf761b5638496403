#pragma once
// The HUD: the overlays drawn above the composed world, in the frame's
// order: the area banner, the fruit counter, the health bar, the quest
// notification, the countdown timer and the saving indicator. Main thread
// only; the application holds it (GetHud()). Layouts are made for a screen
// 1080 pixels high and scale with H / 1080.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_SlowMotion.h"
#include "Vantro/Font1252.h"
#include "Vantro/Matrix.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

// The HUD's follower chain: it keeps the main ball's latest draw position
// and lets a teleport move every follower onto a new one. The followers do
// not trail toward the ball or draw.
class CHudFollowers
{
public:
  // Each tick: where the main ball is drawn.
  void Follow(const CVector2& position)
  {
    m_Target = position;
    ++m_iUpdates;
  }
  // The main ball was teleported: every follower is there at once.
  void MoveAllTo(const CVector2& position)
  {
    m_Target = position;
    for (CVector2& follower : m_lFollowers)
      follower = position;
  }

  std::vector<CVector2> m_lFollowers;
  CVector2 m_Target;
  int32_t m_iUpdates = 0;
};

// The HUD's chain of the running game.
CHudFollowers& GetHudFollowers();

class CObject;
class CFontBase;
class CFontTT;
class CResourceHandler;
class CScene2DObject;
class CLocalization;
struct CQuestNotification;

// The larger of the map screen's and the inventory's cover (0..255).
int32_t GetHudCoverOpacity();

// The quest's line: "~ ", for a completed quest the completed text and a
// blank, the quest's title, " ~".
std::string QuestNotificationText(const CQuestNotification& notification, const CLocalization* localization);

// The fonts the HUD renders its texts with: the large TrueType face at a
// size when the language has one, else the bitmap font.
struct CHudFonts
{
  CFontBase* m_pBitmap = nullptr;
  CFontTT* m_pTrueType = nullptr;
  // Outlined (premultiplied BGRA) or plain (8-bit coverage) into the image.
  void Render(std::vector<CImageD3D*>& scratch, const char* text, int32_t size, bool outlined, CImageD3D& image) const;
};

// The area name across the top for 360 frames of the application's clock.
class CHudBanner
{
public:
  static constexpr int32_t kFrames = 360;

  // New texts restart the timing from the opacity reached (no flash); the
  // same texts change nothing.
  void Set(const std::string& title, const std::string& second, int32_t now);
  // The banner fades out at once (a dialog, the inventory or the map opens).
  void CutShort(int32_t now);
  // 0..255 at d frames after the start.
  static int32_t OpacityAt(int32_t d);
  // "Title, second", the second alone, or the title alone.
  std::string GetText() const;
  void Draw(std::vector<CImageD3D*>& scratch, int32_t now, const CHudFonts& fonts, int32_t width, int32_t height);
  void Reset();
  bool IsShown() const { return m_iStart != 0; }

  std::string m_sTitle;
  std::string m_sSecond;
  CImageD3D m_Image;
  int32_t m_iStart = 0; // 0 = hidden
};

// The gauge of a logic_counter at the top centre, on the game's ticks.
class CHudHealthBar
{
public:
  static constexpr int32_t kFadeTicks = 30;

  // With a counter the bar tracks it (and the character, when given) and
  // fades in; without one it fades out. A running fade turns round from
  // where it is.
  void Set(CObject* counter, CObject* character, int32_t now);
  // 0..255; 0 while hidden.
  int32_t GetOpacity(int32_t now) const;
  // The counter's value over its "max", read while it is tracked.
  void UpdateFraction();
  void Draw(std::vector<CImageD3D*>& scratch, int32_t now, int32_t width, int32_t height);
  // The drawing character's frame of its first queued action's m frames
  // for the fraction: min(m - 1, int((1 - fraction) x m)).
  static int32_t CharacterFrame(float fraction, int32_t frames);
  void Reset();

  std::shared_ptr<CImageD3D> m_spEmpty; // "ui/healthbar_empty"
  std::shared_ptr<CImageD3D> m_spFull;  // "ui/healthbar_full"
  // Held weakly: a bar never keeps the object of a level that went alive.
  std::weak_ptr<CScene2DObject> m_wpCounter;
  std::weak_ptr<CScene2DObject> m_wpCharacter;
  int32_t m_iFadeStart = 0; // 0 = hidden
  bool m_bFadingOut = false;
  float m_fFraction = 0.0f;
};

// The countdown of a logic_countdown as "minutes:seconds" with its label.
class CHudTimer
{
public:
  // "%i:%.2i" of the whole seconds in the frames (none below 0).
  static void FormatTime(int32_t frames, char (&text)[16]);
  void Set(CObject* countdown, const char* label);
  // The script's fadeOutTimer: to 0 over 6 ticks unless it heads there.
  void FadeOut(int32_t tick);
  // Frames until the tracked countdown fires; -1 without one.
  int32_t GetFramesLeft() const;
  void Draw(std::vector<CImageD3D*>& scratch, int32_t tick, const CHudFonts& fonts, CFontBase* bodyFont,
            int32_t width, int32_t height);
  void Reset();

  std::shared_ptr<CImageD3D> m_spBackground; // "ingameui/general/timer_bg"
  std::string m_sLabel;
  CImageD3D m_LabelImage;
  std::weak_ptr<CScene2DObject> m_wpCountdown;
  CFixedFade m_Fade{-1, 0, 0, 0};
};

// "ui_saving" with the busy icon for 120 frames after a save starts.
class CHudSaving
{
public:
  static constexpr int32_t kFrames = 120;
  static int32_t OpacityAt(int32_t d);
  // start: the saving start frame, 0 when none; it goes back to 0 two
  // frames after the end.
  void Draw(std::vector<CImageD3D*>& scratch, int32_t now, int32_t& start, const CHudFonts& fonts, const char* text,
            int32_t width, int32_t height);

  CImageD3D m_Image;
  // What the image shows and the face it was measured in: a language or
  // face changed since is rendered again, never drawn from the old image.
  std::string m_sImageText;
  const CFontBase* m_pImageFont = nullptr;
};

class CKestrune_HUD
{
public:
  CKestrune_HUD();

  // The fonts and pictures, from the application's start-up. A font file
  // that is missing is reported and its text is not drawn.
  void LoadResources(CResourceHandler& handler);

  // Where fruit flies to: the counter's point on a screen of that height.
  static CIntPoint GetFruitCounterPosition(int32_t screenHeight);
  // The counter bumps: fruit arrived (or the count changed) this frame.
  void BumpFruitCounter(int32_t frame) { m_iFruitBumpFrame = frame; }
  // The bump's size: 1 up to the bump frame, 0 five frames after it.
  float GetFruitBump(int32_t now) const;
  void DrawFruitCounter(std::vector<CImageD3D*>& scratch, int32_t now, int32_t width, int32_t height);
  // The record the quests fill, on the game's ticks; cleared once shown.
  void DrawQuestNotification(std::vector<CImageD3D*>& scratch, CQuestNotification& notification, int32_t tick,
                             const CHudFonts& fonts, int32_t width, int32_t height);
  // A level starts: the banner, the health bar and the timer go.
  void ResetForLevel();

  // Held by pointer so that a fresh HUD can take this one's place.
  std::unique_ptr<CFont1252> m_upFruitFont;  // "data/font/font_fruit"
  std::unique_ptr<CFont1252> m_upWalletFont; // "data/font/font_wallet"
  std::shared_ptr<CImageD3D> m_spFruitCounterBg;  // "ingameui/general/fruitcounter_bg"
  std::shared_ptr<CImageD3D> m_spNotificationBg;  // "ingameui/general/notification_bg"
  int32_t m_iFruitBumpFrame = 0;
  CHudBanner m_Banner;
  CHudHealthBar m_HealthBar;
  CHudTimer m_Timer;
  CHudSaving m_Saving;
  // The texts of the counter, kept so a frame formats without allocating.
  char m_szFruit[16] = {};
  char m_szCapacity[16] = {};
};

// The application's HUD (one of its own for a run without the application).
CKestrune_HUD& GetHud();
