/*
 * Runs the screens laid over the game: boot splash, busy icon, scrolling credits, a video and a
 * dismissable text panel, with their sounds. DrawOverlays paints credits, then video, then panel,
 * so the later ones cover the earlier, and does work the starting calls put off, such as the
 * video's sound and the heading font. Credits become rows read from a text table; their position
 * follows from the frames since the start, and a row's text is rendered when it first shows.
 * Pointer and keys pass through OnButtonDown, where a shown panel takes the press before credits
 * or video.
 */
#include "UI/Kestrune_Frontend.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Render.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Objects/Kestrune_ObjectNpc.h"
#include "Objects/Kestrune_ObjectScript.h"
#include "UI/Kestrune_FontFormatter.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/Sound_Wwise.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/StringTable.h"
#include "Vantro/_Win32/VideoPlayer.h"

namespace
{
constexpr float kWideAspect = 1.7777778f;
constexpr uint32_t kBootSplashLoadFlags = 0x200;
constexpr uint32_t kCreditsPictureLoadFlags = 0x10200;
constexpr uint32_t kAnyButton = 0x3FFFF;
constexpr uint32_t kPointerButton = 0x400;
constexpr uint64_t kListenerObject = 0;
constexpr uint64_t kGlobalObject = 1;
constexpr int32_t kLongestVideoFile = 255;
// Credits longer than this (a speed near 0) would overflow the script's wait.
constexpr double kLongestCredits = 1e8;
constexpr Color32 kWhite = 0xFFFFFFFFu;

bool IsModifierKey(uint8_t key) { return key >= 141 && key <= 144; }

float StyleScale(int32_t style) { return style == kCreditsHeading2 ? 1.0f : 1.25f; }

int32_t StyleOf(const std::string& name)
{
  if (name == "h1")
    return kCreditsHeading1;
  if (name == "h2")
    return kCreditsHeading2;
  if (name == "img")
    return kCreditsPicture;
  return kCreditsText;
}

bool HasImage(const CImageD3D* image) { return image && image->IsCreated() && image->m_iWidth > 0 && image->m_iHeight > 0; }

void DrawImageAt(std::vector<CImageD3D*>& scratch, CImageD3D& image, float x, float y, float scale, DrawMode mode)
{
  const float w = static_cast<float>(image.m_iWidth), h = static_cast<float>(image.m_iHeight);
  DrawImageRect(scratch, CRectF{x, y, x + w * scale, y + h * scale}, CRectF{0.0f, 0.0f, w, h},
                CDrawParams(mode, kWhite, &image));
}

} // namespace

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3. The value is clamped before the cast
// because converting a double outside the range of int32_t is undefined.
int32_t FrontendRound(double value)
{
  const double rounded = value < 0.0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5);
  return static_cast<int32_t>(std::clamp(rounded, -2147483648.0, 2147483647.0));
}

// The splash keeps 16:9, with bars at the sides of a wider target and above and below a narrower
// one. 2560 x 1080 gives a picture 1920 wide at x = 320; 1920 x 1200 gives one 1080 high at y =
// 60.
CRectF FitBootSplash(int32_t width, int32_t height)
{
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  float pictureWidth = w, pictureHeight = w * 0.5625f;
  if (height > 0 && w / h > kWideAspect)
  {
    pictureWidth = h * kWideAspect;
    pictureHeight = h;
  }
  const float x = static_cast<float>(FrontendRound((w - pictureWidth) / 2.0f));
  const float y = static_cast<float>(FrontendRound((h - pictureHeight) / 2.0f));
  return CRectF{x, y, x + pictureWidth, y + pictureHeight};
}

// Scales by the smaller ratio so that the entire picture fits. 1280 x 720 in 1920 x 1200 has the
// ratios 1.5 and 1.67, so it becomes 1920 x 1080 at y = 60. A size that is not positive gives an
// empty rectangle, which DrawOverlays takes as nothing to draw.
CRectF FitVideo(int32_t width, int32_t height, int32_t pictureWidth, int32_t pictureHeight)
{
  if (width <= 0 || height <= 0 || pictureWidth <= 0 || pictureHeight <= 0)
    return CRectF{0.0f, 0.0f, 0.0f, 0.0f};
  const double scale = std::min(static_cast<double>(width) / pictureWidth, static_cast<double>(height) / pictureHeight);
  const float w = static_cast<float>(pictureWidth * scale), h = static_cast<float>(pictureHeight * scale);
  const float x = static_cast<float>(FrontendRound((width - w) / 2.0)), y = static_cast<float>(FrontendRound((height - h) / 2.0));
  return CRectF{x, y, x + w, y + h};
}

int32_t BusyIconCell(int32_t frame)
{
  // C++ leaves a negative remainder for a negative frame; adding the cell count and dividing again
  // brings -1 to the last cell.
  return ((frame % CFrontend::kBusyIconCells) + CFrontend::kBusyIconCells) % CFrontend::kBusyIconCells;
}

int32_t VideoOpacity(int32_t framesShown)
{
  if (framesShown <= 0)
    return 0;
  if (framesShown >= CFrontend::kVideoFadeFrames)
    return 255;
  return static_cast<int32_t>(static_cast<float>(framesShown) * 8.5f);
}

// ---- Credits -----------------------------------------------------------------

void ReadCreditsRows(const CStringTable& table, std::vector<CCreditsRow>& rows)
{
  rows.clear();
  rows.reserve(table.m_lEntries.size());
  for (const CStringTable::CEntry& entry : table.m_lEntries)
  {
    CCreditsRow& row = rows.emplace_back();
    row.m_iStyle = StyleOf(entry.m_sName);
    // A picture row holds a resource name and is not split. Elsewhere the first bar separates the
    // columns, so "A|B|C" gives "A" and "B|C".
    const size_t bar = row.m_iStyle == kCreditsPicture ? std::string::npos : entry.m_sValue.find('|');
    row.m_sLeft = entry.m_sValue.substr(0, bar);
    if (bar != std::string::npos)
    {
      row.m_sRight = entry.m_sValue.substr(bar + 1);
      row.m_bTwoColumns = true;
    }
  }
}

void TranslateCreditsRows(const CStringTable& translated, std::vector<CCreditsRow>& rows)
{
  // The source text is the key. The first entry with that name decides, and an empty value there
  // keeps the text as it is rather than blanking the row.
  auto translate = [&translated](std::string& text) {
    if (text.empty())
      return;
    for (const CStringTable::CEntry& entry : translated.m_lEntries)
    {
      if (entry.m_sName == text)
      {
        if (!entry.m_sValue.empty())
          text = entry.m_sValue;
        return;
      }
    }
  };
  for (CCreditsRow& row : rows)
  {
    // The left text of a picture is the name of its resource, which Start loads by, and must not
    // be translated.
    if (row.m_iStyle == kCreditsPicture)
      continue;
    translate(row.m_sLeft);
    translate(row.m_sRight);
  }
}

std::string CreditsTranslationName(const std::string& language)
{
  return language.empty() || language == "en" ? std::string() : "text/translations/credits_" + language;
}

void CCredits::Start(const std::shared_ptr<CStringTableRes>& table, float speed, bool skippable, CObject_Script* script,
                     int32_t now, CKestrune_ResourceHandler* pictures)
{
  Reset();
  m_spTable = table;
  if (table)
    ReadCreditsRows(table->m_Table, m_lRows);
  else
    LogPrintF("Credits: no text table 'text/credits'", 1);
  // 0 marks credits that do not run.
  m_iStartFrame = now != 0 ? now : 1;
  // The image lists run parallel to the rows; Draw indexes them by row without a check, so they
  // must change size together.
  m_lLeftImages.resize(m_lRows.size());
  m_lRightImages.resize(m_lRows.size());
  m_lPictures.resize(m_lRows.size());
  if (std::isfinite(speed) && speed > 0.0f)
    m_fSpeed = speed;
  else
  {
    // They would never move, so never end.
    LogPrintF("Credits: the speed %g is no positive number; %g is used", 1, static_cast<double>(speed),
              static_cast<double>(kFallbackSpeed));
    m_fSpeed = kFallbackSpeed;
  }
  m_bSkippable = skippable;
  m_pScript = script;
  // Pictures are loaded now and not when they show, because AdvanceUnits needs their heights for
  // the position of the rows after them and for the duration.
  for (size_t i = 0; i < m_lRows.size(); ++i)
  {
    const CCreditsRow& row = m_lRows[i];
    if (row.m_iStyle == kCreditsPicture && pictures && CheckResourceName("credits", row.m_sLeft.c_str()))
      m_lPictures[i] = GetImageResource(*pictures, row.m_sLeft.c_str(), kCreditsPictureLoadFlags);
  }
}

// Two columns keep to a band of 600 units around the centre: the left text starts at its left edge
// and the right text ends at its right edge. With width 1920, k = 1 and a right text 200 wide,
// leftX is 660 and rightX is 1060. A single text is centred, and Draw then makes no use of rightX.
void CCredits::PlaceColumns(int32_t width, int32_t leftWidth, int32_t rightWidth, bool twoColumns, float k, float& leftX,
                            float& rightX)
{
  const float centre = static_cast<float>(width) / 2.0f;
  if (twoColumns)
  {
    leftX = centre - 300.0f * k;
    rightX = centre + (300.0f - static_cast<float>(rightWidth)) * k;
    return;
  }
  leftX = centre - static_cast<float>(leftWidth) * k / 2.0f;
  rightX = 0.0f;
}

// The height a row takes in the scroll, in line units. The 2.75 of the second heading include the
// blank unit that Draw puts above it. A picture that did not load takes no room, so it leaves no
// gap.
float CCredits::AdvanceUnits(size_t row) const
{
  if (row >= m_lRows.size())
    return 0.0f;
  switch (m_lRows[row].m_iStyle)
  {
  case kCreditsHeading1: return 2.0f;
  case kCreditsHeading2: return 2.75f;
  case kCreditsPicture:
  {
    const CImageD3D* picture = row < m_lPictures.size() ? m_lPictures[row].get() : nullptr;
    return HasImage(picture) ? static_cast<float>(picture->m_iHeight) / kLineUnit : 0.0f;
  }
  default: return 1.0f;
  }
}

// Frames for the rows and 18 more units to go by. Ten text rows at speed 2 give (10 + 18) / 2 * 60
// = 840.
int32_t CCredits::Duration() const
{
  double sum = 0.0;
  for (size_t i = 0; i < m_lRows.size(); ++i)
    sum += AdvanceUnits(i);
  const double frames = (sum + 18.0) / static_cast<double>(m_fSpeed) * 60.0;
  return FrontendRound(std::min(frames, kLongestCredits));
}

int32_t CCredits::Draw(std::vector<CImageD3D*>& scratch, int32_t now, int32_t width, int32_t height)
{
  if (!IsRunning() || height <= 0)
    return 0;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float s = h / 1080.0f;
  const float unit = kLineUnit * s;
  const float elapsed = static_cast<float>(now - m_iStartFrame);
  // The position comes from the start frame and not from the previous draw, so skipped frames do
  // not slow the credits. Speed is in pixels a frame at a height of 1080: 2 moves 4 pixels at
  // 2160.
  float y = h - elapsed * m_fSpeed * s;
  int32_t visible = 0;
  for (size_t i = 0; i < m_lRows.size(); ++i)
  {
    const CCreditsRow& row = m_lRows[i];
    if (row.m_iStyle == kCreditsHeading2)
      y += unit;
    // The blank unit above the heading is already in y, so only the remaining 1.75 are added after
    // it; otherwise the scroll would drift from what Duration counts.
    const float advance = AdvanceUnits(i) * unit - (row.m_iStyle == kCreditsHeading2 ? unit : 0.0f);
    if (-advance < y && y < h)
    {
      ++visible;
      if (row.m_iStyle == kCreditsPicture)
      {
        CImageD3D* picture = m_lPictures[i].get();
        if (HasImage(picture))
          DrawImageAt(scratch, *picture, (w - static_cast<float>(picture->m_iWidth) * s) / 2.0f, y, s, DrawMode_Alpha);
      }
      else
      {
        CFontBase* font = row.m_iStyle == kCreditsText ? m_pBodyFont : m_pHeadingFont;
        // Without a font the row keeps its place but draws no new text, and is tried again next
        // time. The left image stands for both, so the right one must be rendered in the same
        // step.
        if (font && !m_lLeftImages[i])
        {
          // Rendered once, when the row first shows.
          m_lLeftImages[i] = std::make_unique<CImageD3D>();
          font->RenderOutlinedTextToImage(scratch, row.m_sLeft.c_str(), static_cast<int>(row.m_sLeft.size()),
                                          *m_lLeftImages[i], 0, 0, 0, 0, nullptr);
          if (row.m_bTwoColumns)
          {
            m_lRightImages[i] = std::make_unique<CImageD3D>();
            font->RenderOutlinedTextToImage(scratch, row.m_sRight.c_str(), static_cast<int>(row.m_sRight.size()),
                                            *m_lRightImages[i], 0, 0, 0, 0, nullptr);
          }
        }
        const float k = StyleScale(row.m_iStyle) * s;
        CImageD3D* left = m_lLeftImages[i].get();
        CImageD3D* right = m_lRightImages[i].get();
        float leftX = 0.0f, rightX = 0.0f;
        PlaceColumns(width, HasImage(left) ? left->m_iWidth : 0, HasImage(right) ? right->m_iWidth : 0,
                     row.m_bTwoColumns, k, leftX, rightX);
        // The outlined text is premultiplied.
        if (HasImage(left))
          DrawImageAt(scratch, *left, leftX, y, k, DrawMode_PreMulAlpha);
        if (row.m_bTwoColumns && HasImage(right))
          DrawImageAt(scratch, *right, rightX, y, k, DrawMode_PreMulAlpha);
      }
    }
    y += advance;
  }
  if (visible > 0)
    m_bRowShown = true;
  // The rows start below the screen: the credits end once they have shown
  // and scrolled away, not on the first frame before any has come up (or,
  // when they move too fast to show, once their time is over).
  else if (m_bRowShown || m_lRows.empty() || now - m_iStartFrame > Duration())
    Reset();
  return visible;
}

void CCredits::Translate(const std::shared_ptr<CStringTableRes>& translated, const std::string& language)
{
  // Stored even without a table, because DrawOverlays compares this language and would otherwise
  // ask for the table again on every draw.
  m_spTranslated = translated;
  m_sLanguage = language;
  if (!IsRunning() || !m_spTable)
    return;
  // Starts again from the source rows: their texts are the keys of the lookup, and after an
  // earlier translation they would no longer match. The rows come from the same table as in Start,
  // so the image lists still fit.
  ReadCreditsRows(m_spTable->m_Table, m_lRows);
  if (translated)
    TranslateCreditsRows(translated->m_Table, m_lRows);
  // Draw renders a text only into an empty slot, so the old language would stay visible without
  // this. Pictures are kept.
  for (std::unique_ptr<CImageD3D>& image : m_lLeftImages)
    image.reset();
  for (std::unique_ptr<CImageD3D>& image : m_lRightImages)
    image.reset();
}

void CCredits::Reset()
{
  m_spTable.reset();
  m_spTranslated.reset();
  m_sLanguage.clear();
  m_lRows.clear();
  m_iStartFrame = 0;
  m_lLeftImages.clear();
  m_lRightImages.clear();
  m_lPictures.clear();
  m_pScript = nullptr;
  m_bSkippable = false;
  m_bRowShown = false;
}

// ---- Front end ---------------------------------------------------------------

CFrontend::CFrontend()
  : m_upBodyFont(std::make_unique<CFont1252>()), m_upMenusFont(std::make_unique<CFont1252>()),
    m_upHeadingFont(std::make_unique<CFont1252>())
{
}

CFrontend::~CFrontend() = default;
CFrontend::CFrontend(CFrontend&&) noexcept = default;
CFrontend& CFrontend::operator=(CFrontend&&) noexcept = default;

int32_t CFrontend::Now() const { return g_pKestrune ? g_pKestrune->m_iFrameCounter.load() : g_GameServices.m_iFrameNumber; }

// Returns 0xFFFFFFFF when nothing was posted because sound is missing or off; StopVideo treats
// that like 0, as no sound to stop.
uint32_t CFrontend::PostSound(uint32_t event, uint64_t gameObject) const
{
  const CSound_Wwise* sound = g_pKestrune ? g_pKestrune->m_pSound : g_GameServices.m_pSound;
  if (!sound || sound->m_bSoundOff)
    return 0xFFFFFFFFu;
  return AK::SoundEngine::PostEvent(event, gameObject);
}

void CFrontend::DrawBootSplash(std::vector<CImageD3D*>& scratch)
{
  if (!m_bBootSplashTried)
  {
    // Set before the load, so a missing picture is tried once and not on each draw; the screen is
    // then black.
    m_bBootSplashTried = true;
    LoadImage(m_BootSplash, "data/splash/splash_boot", -1, kBootSplashLoadFlags | kImageLoadQuiet);
  }
  const CImageD3D* target = GetCurrentRenderTarget();
  if (!target || !HasImage(&m_BootSplash))
  {
    ClearRenderTarget(0xFF000000u);
    return;
  }
  const CRectF picture = FitBootSplash(target->m_iWidth, target->m_iHeight);
  const bool fills = picture.left == 0.0f && picture.top == 0.0f &&
                     picture.right == static_cast<float>(target->m_iWidth) &&
                     picture.bottom == static_cast<float>(target->m_iHeight);
  if (!fills)
    ClearRenderTarget(0xFF000000u);
  DrawImageRect(scratch, picture,
                CRectF{0.0f, 0.0f, static_cast<float>(m_BootSplash.m_iWidth), static_cast<float>(m_BootSplash.m_iHeight)},
                CDrawParams(DrawMode_Copy, kWhite, &m_BootSplash));
}

// Both images hang on the lower right corner, with offsets in units of a 1080 high screen: at 1920
// x 1080 the first is placed at (1755, 898) and the second at (1751, 952). Either is left out when
// it has no image.
void CFrontend::DrawBusyIcon(std::vector<CImageD3D*>& scratch, Color32 colour, int32_t frame, int32_t width,
                             int32_t height)
{
  const float s = static_cast<float>(height) / 1080.0f;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  if (HasImage(&m_SaveHudWembo))
    DrawImageCell(scratch, CVector2{w - 165.0f * s, h - 182.0f * s}, CDrawParams(DrawMode_Alpha, colour, &m_SaveHudWembo),
                  CVector2{s, s}, BusyIconCell(frame), kBusyIconCells, 1);
  if (HasImage(&m_SaveHudBall))
    DrawImage(scratch, CVector2{w - 169.0f * s, h - 128.0f * s}, CDrawParams(DrawMode_Alpha, colour, &m_SaveHudBall),
              CVector2{s * 0.5f, s * 0.5f}, 0.0f);
}

CFrontend& GetFrontend()
{
  if (g_pKestrune)
    return g_pKestrune->m_Frontend;
  // The players' list outlives this front end's player.
  GetVideoState();
  // Must come after the call above: statics are destroyed in the reverse order of their
  // construction, so this one goes first.
  static CFrontend s_DetachedFrontend;
  return s_DetachedFrontend;
}

bool CFrontend::PlayVideo(const char* name)
{
  // The player reads under data/ itself: a name that starts with it would
  // be looked for in data/data/.
  if (name && strncmp(name, "data/", 5) == 0)
    name += 5;
  const std::string file = std::string(name ? name : "") + ".mp4";
  // 0 marks a fade that has not begun; DrawOverlays puts in the frame of the first draw, so time
  // spent opening does not shorten it.
  m_iVideoFirstFrame = 0;
  if (!m_upVideo)
    m_upVideo = std::make_unique<CVideoPlayer>();
  if (static_cast<int32_t>(file.size()) <= kLongestVideoFile && m_upVideo->Open(file.c_str()))
  {
    m_sVideoName = name;
    PostSound(kVideoStartSound, kGlobalObject);
    m_bVideoJustStarted = true;
    return true;
  }
  CKestrune::ShowError("Failed to play video data/%s", file.c_str());
  ResetVideoPlayer();
  PostSound(kVideoStopSound, kGlobalObject);
  return false;
}

void CFrontend::StopVideo()
{
  if (!IsVideoLoaded())
    return;
  const CSound_Wwise* sound = g_pKestrune ? g_pKestrune->m_pSound : g_GameServices.m_pSound;
  if (m_uVideoSoundId != 0 && m_uVideoSoundId != 0xFFFFFFFFu && sound && !sound->m_bSoundOff)
    AK::SoundEngine::StopPlayingID(m_uVideoSoundId, 0, AkCurveInterpolation_Linear);
  m_uVideoSoundId = 0;
  if (m_upVideo)
    UnregisterVideoPlayer(m_upVideo.get());
  ResetVideoPlayer();
  m_sVideoName.clear();
  m_bVideoJustStarted = false;
  PostSound(kVideoStopSound, kGlobalObject);
}

void CFrontend::ResetVideoPlayer()
{
  if (m_upVideo)
    m_upVideo->Clear();
}

bool CFrontend::IsVideoFinished() const { return IsVideoLoaded() && m_upVideo && m_upVideo->m_bEnded; }

// The dialog box's panel with the text laid out as formatted text.
void CFrontend::ShowSplashText(const std::string& text)
{
  if (!m_bSplashShown)
    PostSound(kSplashShowSound, kListenerObject);
  const CIntPoint screen = GetFrameServices().GetRenderSize();
  const float s = static_cast<float>(std::max(screen.y, 1)) / 1080.0f;
  const int32_t panelWidth = std::max(FrontendRound(1300.0 * s), 1);
  const int32_t panelHeight = std::max(FrontendRound(400.0 * s), 1);
  {
    RenderLock lock;
    std::vector<CImageD3D*> scratch;
    m_SplashImage.Release();
    DrawTextPanel(scratch, panelWidth, panelHeight, "", m_SplashImage);
    if (m_SplashImage.IsCreated())
    {
      const float scale = 1.5f * s;
      CFontFormatter formatter;
      LayoutGameText(nullptr, formatter, text.c_str(), FrontendRound(static_cast<float>(panelWidth) - 100.0f * s), scale);
      float textHeight = 0.0f;
      if (const CFontBase* font = GetFormattedTextFont(); font && formatter.m_iCount > 0)
        textHeight = static_cast<float>(font->m_iLineHeight) * scale +
                     formatter.m_aSegments[std::min(formatter.m_iCount, CFontFormatter::kMaxSegments) - 1].m_fY;
      // The drawing centres the text in its rectangle, 4 units high: the
      // rectangle around it puts its top where the panel wants it.
      const float top = (static_cast<float>(panelHeight) - 100.0f * s) * 4.0f / 7.0f + 400.0f / 7.0f * s;
      PushRenderTarget(&m_SplashImage);
      DrawFormattedText(scratch, formatter, 50.0f * s, top, static_cast<float>(panelWidth) - 50.0f * s,
                        top + textHeight + 8.0f * FormattedTextUnit(), 0, -1, 0.0f, scale);
      PopRenderTarget();
    }
  }
  m_bSplashShown = true;
  m_bSplashDismissable = true;
}

void CFrontend::DrawOverlays(std::vector<CImageD3D*>& scratch)
{
  const CImageD3D* target = GetCurrentRenderTarget();
  if (!target)
    return;
  const int32_t width = target->m_iWidth, height = target->m_iHeight;
  const int32_t now = Now();
  if (m_Credits.IsRunning())
  {
    // One attempt only; a font that did not load has no line spacing, and the menus font takes its
    // place.
    if (!m_bHeadingFontTried)
    {
      m_bHeadingFontTried = true;
      m_upHeadingFont->Load("data/font_heading", ImageFormat_8Bit);
    }
    CFont1252* heading = m_upHeadingFont->m_iLineSpacing > 0 ? m_upHeadingFont.get() : m_upMenusFont.get();
    m_Credits.m_pHeadingFont = heading && heading->m_iLineSpacing > 0 ? heading : nullptr;
    m_Credits.m_pBodyFont = m_upBodyFont && m_upBodyFont->m_iLineSpacing > 0 ? m_upBodyFont.get() : nullptr;
    if (g_pKestrune && g_pKestrune->m_Localization.m_sLanguage != m_Credits.m_sLanguage)
      FollowLanguage();
    m_Credits.Draw(scratch, now, width, height);
  }
  if (IsVideoLoaded() && m_upVideo)
  {
    if (m_bVideoJustStarted)
    {
      const uint32_t event = m_sVideoName == "video/intro"     ? kIntroVideoSound
                             : m_sVideoName == "video/trailer" ? kTrailerVideoSound
                                                               : 0;
      if (event != 0)
        m_uVideoSoundId = PostSound(event, kGlobalObject);
      m_bVideoJustStarted = false;
    }
    if (m_iVideoFirstFrame == 0)
      m_iVideoFirstFrame = now;
    // The first drawn frame has opacity 0. The value goes into the alpha byte of the colour below:
    // 10 frames give 85, which makes 0x55FFFFFF.
    const int32_t opacity = VideoOpacity(now - m_iVideoFirstFrame);
    const CIntPoint picture = m_upVideo->m_DisplaySize;
    const CRectF place = FitVideo(width, height, picture.x, picture.y);
    if (place.right > place.left)
    {
      const int32_t mode = GetRenderResources().DrawModeOf(kShaderYuvToRgb);
      m_upVideo->Draw(scratch, place,
                      CRectF{0.0f, 0.0f, static_cast<float>(picture.x), static_cast<float>(picture.y)},
                      CDrawParams(mode >= 0 ? static_cast<DrawMode>(mode) : DrawMode_Alpha,
                                  static_cast<Color32>(opacity) << 24 | 0x00FFFFFFu));
    }
  }
  if (m_bSplashShown && HasImage(&m_SplashImage))
  {
    const float w = static_cast<float>(m_SplashImage.m_iWidth), h = static_cast<float>(m_SplashImage.m_iHeight);
    // Centred across, with its middle at 40 % of the height: on a screen 1080 high a panel of 400
    // runs from 232 to 632.
    const float x = static_cast<float>(width) / 2.0f - w / 2.0f, y = 0.4f * static_cast<float>(height) - h / 2.0f;
    DrawImageRect(scratch, CRectF{x, y, x + w, y + h}, CRectF{0.0f, 0.0f, w, h},
                  CDrawParams(DrawMode_PreMulAlpha, kWhite, &m_SplashImage));
  }
}

void CFrontend::StartCredits(float speed, bool skippable, CObject_Script* script)
{
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  std::shared_ptr<CStringTableRes> table = handler ? GetStringTableResource(handler, "text/credits") : nullptr;
  m_Credits.Start(table, speed, skippable, script, Now(), handler);
  // Has to follow Start, which clears the stored language; before it, with no credits running, the
  // call would do nothing.
  FollowLanguage();
}

void CFrontend::FollowLanguage()
{
  if (!m_Credits.IsRunning())
    return;
  const std::string language = g_pKestrune ? g_pKestrune->m_Localization.m_sLanguage : std::string();
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  const std::string name = CreditsTranslationName(language);
  m_Credits.Translate(handler && !name.empty() ? GetStringTableResource(handler, name.c_str()) : nullptr, language);
}

void CFrontend::OnPointerDown(const CIntPoint&, const CInputEvent& event) { OnButtonDown(kPointerButton, event); }

void CFrontend::OnKeyDown(uint8_t key, int32_t, const CInputEvent& event)
{
  if (key == 0)
    return;
  const CInputState* input = g_pKestrune ? g_pKestrune->m_pInput : nullptr;
  // A key pressed while one of the modifiers 141 to 144 is held does nothing here. Without an
  // input state the test is skipped.
  for (uint8_t modifier = 141; input && modifier <= 144; ++modifier)
  {
    if (IsModifierKey(modifier) && input[0].m_abKeys[modifier])
      return;
  }
  OnButtonDown(kPointerButton, event);
}

void CFrontend::OnButtonDown(uint32_t buttons, const CInputEvent&)
{
  if ((buttons & kAnyButton) == 0)
    return;
  if (!m_bSplashShown)
  {
    if (m_Credits.IsRunning() && m_Credits.m_bSkippable)
    {
      // Copied first, because Reset clears it.
      CObject_Script* script = m_Credits.m_pScript;
      m_Credits.Reset();
      // Only a script still waiting is woken. The flag is cleared before the call, so that a wait
      // the script begins on resuming is not wiped afterwards.
      if (script && script->IsSuspended() && script->m_bWaiting)
      {
        script->m_bWaiting = false;
        script->Resume(1);
      }
      PostSound(kCreditsSkipSound, kGlobalObject);
    }
    const bool randomizer = g_GameServices.m_iGameMode == kGameModeRandomizer;
    // Outside the randomizer mode only the trailer can be skipped; in it any loaded video can. One
    // press may end both the credits and the video.
    if (IsVideoLoaded() && (m_sVideoName == "video/trailer" || randomizer))
      StopVideo();
    return;
  }
  // A panel on screen takes the press even when it cannot be dismissed yet, so credits and video
  // behind it stay untouched.
  if (m_bSplashDismissable)
  {
    m_SplashImage.Release();
    m_bSplashDismissable = false;
    // A dismissed panel is gone: left shown it would hold the input for good.
    m_bSplashShown = false;
    PostSound(kSplashDismissSound, kListenerObject);
  }
}
