#pragma once
// The application's front end: the boot splash while the game starts, the
// busy icon while something saves or loads, full-screen videos, the splash
// text panel, the credits, and the presses that skip them. Everything runs
// on the main thread; its drawing inside the render step.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Vantro/App.h"
#include "Vantro/Font1252.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/VertexBatch.h"

class CFontBase;
class CKestrune_ResourceHandler;
class CObject_Script;
class CStringTable;
class CStringTableRes;
class CVideoPlayer;

// nr(x): the nearest integer, halves away from zero.
int32_t FrontendRound(double value);

// The 16:9 picture of the boot splash on a target of the size: H × 16/9
// wide where the target is wider than that, else the target's width, and
// centred on whole pixels.
CRectF FitBootSplash(int32_t width, int32_t height);
// A video picture of the size fitted into the target by its aspect ratio,
// centred (bars where the shapes differ); empty while the picture has no size.
CRectF FitVideo(int32_t width, int32_t height, int32_t pictureWidth, int32_t pictureHeight);
// The busy icon's cell of the 47-cell strip at the frame.
int32_t BusyIconCell(int32_t frame);
// A video's opacity d frames after it was first drawn: fading in over 30.
int32_t VideoOpacity(int32_t framesShown);

// The styles of the credits rows (the row's name in "text/credits").
enum ECreditsStyle : int32_t
{
  kCreditsHeading1 = 0, // "h1"
  kCreditsHeading2 = 1, // "h2"
  kCreditsPicture = 2,  // "img": the value names a picture
  kCreditsText = 3,     // anything else
};

struct CCreditsRow
{
  int32_t m_iStyle = kCreditsText;
  // The text up to its first "|", and the rest after it.
  std::string m_sLeft;
  std::string m_sRight;
  bool m_bTwoColumns = false;
};

// The rows of a credits table, one per entry in file order.
void ReadCreditsRows(const CStringTable& table, std::vector<CCreditsRow>& rows);
// The columns of the text rows in another language: a translated credits
// table is keyed by the English column text, so a column it has no
// (non-empty) text for, such as a name, stays as it is.
void TranslateCreditsRows(const CStringTable& translated, std::vector<CCreditsRow>& rows);
// "text/translations/credits_" + the code; none for English.
std::string CreditsTranslationName(const std::string& language);

// The credits scrolling up the screen at a speed in lines per second.
class CCredits
{
public:
  static constexpr float kLineUnit = 60.0f; // pixels on a 1080 screen
  // Credits that cannot end are refused this speed.
  static constexpr float kFallbackSpeed = 1.0f;

  // Takes the rows (the table's, kept alive while they run), starts at the
  // frame, loads the pictures of the "img" rows through the handler (none
  // without one).
  void Start(const std::shared_ptr<CStringTableRes>& table, float speed, bool skippable, CObject_Script* script,
             int32_t now, CKestrune_ResourceHandler* pictures);
  // nr((sum + 18) / speed × 60): the frames they take.
  int32_t Duration() const;
  // One frame on a target of the size; ends them once a row has shown (or
  // their time is over) and none is visible any more. Returns the rows
  // visible this frame.
  int32_t Draw(std::vector<CImageD3D*>& scratch, int32_t now, int32_t width, int32_t height);
  // The rows of the table again, in the language of the translated table
  // (English without one); the text images are rendered again as they show.
  void Translate(const std::shared_ptr<CStringTableRes>& translated, const std::string& language);
  // Back to not running: rows, images, table and script let go.
  void Reset();
  bool IsRunning() const { return m_iStartFrame != 0; }
  // A row's advance in line units; for a picture its height / 60.
  float AdvanceUnits(size_t row) const;
  // The left edges of a text row's images at scale k on a target of the
  // width: two columns meet 300 k either side of the centre, one is centred.
  static void PlaceColumns(int32_t width, int32_t leftWidth, int32_t rightWidth, bool twoColumns, float k, float& leftX,
                           float& rightX);

  std::shared_ptr<CStringTableRes> m_spTable;
  std::shared_ptr<CStringTableRes> m_spTranslated;
  // The language the rows are in.
  std::string m_sLanguage;
  std::vector<CCreditsRow> m_lRows;
  int32_t m_iStartFrame = 0;
  // Each text row's rendered columns, made when it first shows.
  std::vector<std::unique_ptr<CImageD3D>> m_lLeftImages;
  std::vector<std::unique_ptr<CImageD3D>> m_lRightImages;
  std::vector<std::shared_ptr<CImageD3D>> m_lPictures;
  float m_fSpeed = kFallbackSpeed;
  bool m_bSkippable = false;
  CObject_Script* m_pScript = nullptr; // not owned
  // Some row has been visible: the first rows start below the screen.
  bool m_bRowShown = false;
  // The heading and body fonts (not owned); rows without a font draw no text.
  CFontBase* m_pHeadingFont = nullptr;
  CFontBase* m_pBodyFont = nullptr;
};

class CFrontend : public CInputListener
{
public:
  // The sound events of the front end.
  static constexpr uint32_t kVideoStartSound = 0x56DD214E;
  static constexpr uint32_t kVideoStopSound = 0xADA99E4D;
  static constexpr uint32_t kIntroVideoSound = 0xC7F55CCE;
  static constexpr uint32_t kTrailerVideoSound = 0x8E131CDA;
  static constexpr uint32_t kSplashShowSound = 0x578F5BCB;
  static constexpr uint32_t kSplashDismissSound = 0x2EF3E912;
  static constexpr uint32_t kCreditsSkipSound = 0xFFFA45C0;
  static constexpr int32_t kBusyIconCells = 47;
  static constexpr int32_t kVideoFadeFrames = 30;

  CFrontend();
  ~CFrontend() override;
  CFrontend(CFrontend&&) noexcept;
  CFrontend& operator=(CFrontend&&) noexcept;

  // Into the current render target, under the render lock.
  void DrawBootSplash(std::vector<CImageD3D*>& scratchImages);
  // The busy icon in the bottom right corner of a screen of the size: the
  // figure's cell of the frame and the ball below it, both in the colour.
  void DrawBusyIcon(std::vector<CImageD3D*>& scratchImages, Color32 colour, int32_t frame, int32_t width,
                    int32_t height);
  // name + ".mp4" under data/; false (reported) when it does not open.
  bool PlayVideo(const char* name);
  // Only while a video is loaded.
  void StopVideo();
  void ResetVideoPlayer();
  bool IsVideoLoaded() const { return !m_sVideoName.empty(); }
  bool IsVideoFinished() const;
  // The panel of formatted text shown until a press dismisses it.
  void ShowSplashText(const std::string& text);
  // The credits, the video and the splash panel over the finished frame.
  void DrawOverlays(std::vector<CImageD3D*>& scratchImages);
  // The credits from the table "text/credits" at the frame counter, in the
  // player's language (following it when it changes while they run).
  void StartCredits(float speed, bool skippable, CObject_Script* script);
  // The running credits put in the localisation's language.
  void FollowLanguage();
  // The input routed here takes these (the front end holds it while busy).
  bool IsBusy() const { return IsVideoLoaded() || m_bSplashShown || m_Credits.IsRunning(); }

  void OnPointerDown(const CIntPoint& point, const CInputEvent& event) override;
  void OnButtonDown(uint32_t buttons, const CInputEvent& event) override;
  void OnKeyDown(uint8_t key, int32_t character, const CInputEvent& event) override;

  // "data/font_body" and "data/font_menus". Held by pointer so that a fresh
  // front end can take this one's place (fonts cannot be moved).
  std::unique_ptr<CFont1252> m_upBodyFont;
  std::unique_ptr<CFont1252> m_upMenusFont;
  // "data/font_heading", the credits' heading font, loaded when the credits
  // first draw (tried once); the menus font stands in without it.
  std::unique_ptr<CFont1252> m_upHeadingFont;
  bool m_bHeadingFontTried = false;
  CImageD3D m_SaveHudWembo; // "data/ui/save_hud_wembo", a strip of 47 cells
  CImageD3D m_SaveHudBall;  // "data/ui/save_hud_ball"
  // "data/splash/splash_boot", loaded on first use (tried once).
  CImageD3D m_BootSplash;
  bool m_bBootSplashTried = false;
  // The video: the player, its name, the frame it was first drawn (0 not
  // yet), the just-started flag and the playing id of its sound.
  std::unique_ptr<CVideoPlayer> m_upVideo;
  std::string m_sVideoName;
  int32_t m_iVideoFirstFrame = 0;
  bool m_bVideoJustStarted = false;
  uint32_t m_uVideoSoundId = 0;
  // The splash panel.
  CImageD3D m_SplashImage;
  bool m_bSplashShown = false;
  bool m_bSplashDismissable = false;
  CCredits m_Credits;
  // The cover: the world is not composed under it once it has stood 30
  // frames since it went up.
  bool m_bCover = false;
  int32_t m_iCoverStart = 0;
  // The start shows the boot logos before the start screen.
  bool m_bShowBootLogos = false;

private:
  uint32_t PostSound(uint32_t event, uint64_t gameObject) const;
  int32_t Now() const;
};

// The application's front end (one of its own for a world run without the
// application: tools, fuzz targets and the world's tests).
CFrontend& GetFrontend();
