/*
 * Runs the game's screens under one UI root: dialog box, script prompts, telescope view, splash,
 * map, inventory and pause menu. A press goes to a waiting script first, then to the dialog or its
 * test walk, and a pause or back press that neither takes can leave the pause menu. m_iState tells
 * whether a dialog or the telescope holds the screen, and the fades run on game ticks rather than
 * drawn frames. SetUp loads what Render needs and has to run again after Reset. Render draws from
 * back to front and also retires a finished dialog fade.
 */
#include "UI/Kestrune_UI.h"

#include <algorithm>
#include <cstring>

#include "Kestrune.h"
#include "Kestrune_Camera.h"
#include "Kestrune_Demo.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SignPopup.h"
#include "Objects/Kestrune_ObjectNpc.h"
#include "Objects/Kestrune_ObjectPolisher.h"
#include "Objects/Kestrune_ObjectScript.h"
#include "UI/Kestrune_FontFormatter.h"
#include "UI/Kestrune_Frontend.h"
#include "UI/Kestrune_Hud.h"
#include "UI/Kestrune_Map.h"
#include "UI/Kestrune_PauseMenu.h"
#include "Vantro/Extras/FontTT.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Sound_Wwise.h"
#include "Vantro/RenderImages.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/VertexBatch.h"

// Each code names the picture loaded into m_aFlags at the same index, so reordering the codes
// reorders the flags.
const char* const kUiLanguageFlagCodes[kLanguageFlagCount] = {"en", "fr", "it", "de", "es", "ru", "ja", "zh", "ko"};

namespace
{
constexpr AkGameObjectID kGlobalSoundObject = 1;
constexpr uint32_t kVignetteLoadFlags = 0x2000200;
constexpr uint32_t kMenuOverlayLoadFlags = 0x2000000;
constexpr uint32_t kMenuImageLoadFlags = 0x10200;
constexpr uint32_t kPrecacheImageLoadFlags = 0x10200;
// The cache build's layout of the dialog texts.
constexpr int kPrecacheTextWidth = 710;
constexpr int kPrecacheLineHeight = 36;
constexpr int kPrecacheButtonWidth = 35;
constexpr float kPrecacheCreditsSpeed = 0.8f;
constexpr int32_t kDemoTextSize = 30;

// Loaded quietly (a missing picture is no fatal error), but reported.
void LoadUiImage(CImageD3D& image, const char* name, int format, uint32_t flags)
{
  LoadImage(image, name, format, flags | kImageLoadQuiet);
  if (!image.IsCreated())
    LogPrintF("UI picture '%s' is missing", 1, name);
}

bool IsDemoSplash(const CImageD3D& splash)
{
  // The splash is recognised by its resource name; an image that is no resource gets no demo
  // texts.
  const auto* resource = dynamic_cast<const CResourceBase*>(&splash);
  return resource && resource->m_sName == kUiDemoSplash;
}

bool IsKeyOfAction(int32_t action, uint8_t key)
{
  // Key 0 is refused first, or it would match a binding slot that holds 0.
  return key != 0 && (InputActionKeys[action][0] == key || InputActionKeys[action][1] == key);
}

CIntPoint CurrentTargetSize()
{
  // Without a render target the size is zero, which makes Render return before it divides or
  // draws.
  const CImageD3D* target = GetCurrentRenderTarget();
  return target ? CIntPoint{target->m_iWidth, target->m_iHeight} : CIntPoint{0, 0};
}

// A pause or back press that no menu entry took leaves the menu (the map
// screen takes its own presses through its prompts).
void LeaveMenuOnPress(CKestrune_UI& ui, bool back)
{
  if (back && ui.m_PauseMenu.IsOpen())
    ui.m_PauseMenu.LeaveMenu();
}
} // namespace

CKestrune_UI::CKestrune_UI() = default;

void CKestrune_UI::ShowFruitCounter(bool changed, int32_t frame)
{
  m_iFruitCounterStamp = frame;
  m_bFruitCounterChanged = changed;
  // Counts each call, changed or not; only a change bumps the counter in the HUD.
  ++m_iFruitCounterRequests;
  if (changed)
    GetHud().BumpFruitCounter(frame);
}

void CKestrune_UI::SetUp(CKestrune_ResourceHandler& handler)
{
  m_iState = UiState_None;
  m_pWaitingScript = nullptr;
  m_Dialog.m_spAnimTable = GetStringTableResource(&handler, "text/dialog_anim");

  m_Inventory.SetUp(handler);
  m_PauseMenuArt.Load(&handler);
  LoadUiImage(m_VignetteImage, "data/ingameui/telescope_vignette", -1, kVignetteLoadFlags);
  m_Map.LoadResources(handler);
  // The map and the inventory are members, so the shared pointers handed to the child list must
  // not delete them. The HasChild tests keep a second SetUp from adding them twice.
  if (!HasChild(&m_Map))
    AddChild(std::shared_ptr<CUIControl>(&m_Map, NoOp_sptr_Deleter()));
  if (!HasChild(&m_Inventory))
    AddChild(std::shared_ptr<CUIControl>(&m_Inventory, NoOp_sptr_Deleter()));
}

void CPauseMenuArt::Load(CKestrune_ResourceHandler* handler)
{
  // In colour with its alpha, as the pause menu draws it: one processed form
  // of the file.
  LoadUiImage(m_Overlay, "data/ui/menu_overlay", -1, kMenuOverlayLoadFlags);
  LoadUiImage(m_Mute, "data/ui/icons/mute", -1, kMenuImageLoadFlags);
  LoadUiImage(m_MuteRumble, "data/ui/icons/mute_rumble", -1, kMenuImageLoadFlags);
  LoadUiImage(m_VolumeBox, "data/ui/icons/volume_box", -1, kMenuImageLoadFlags);
  for (int i = 0; i < kLanguageFlagCount; ++i)
    LoadUiImage(m_aFlags[i], (std::string("data/ui/flags/") + kUiLanguageFlagCodes[i]).c_str(), -1,
                kMenuImageLoadFlags);
  LoadUiImage(m_MenuArrow, "data/ui/menu_arrow", -1, kMenuImageLoadFlags);
  LoadUiImage(m_MenuCheck, "data/ui/menu_check", -1, kMenuImageLoadFlags);
  LoadUiImage(m_MenuKeyCap, "data/ui/menu_keycap", -1, kMenuImageLoadFlags);
  // Without a handler the pictures are still loaded and only the font stays empty.
  m_spOutlineFont = handler ? GetFontResource(handler, "menu") : nullptr;
  if (!m_spOutlineFont || !m_spOutlineFont->m_pFace)
    LogPrintF("UI font '%s' is missing", 1, "data/font/menu.font");
  // Set even when a picture or the font is missing: it means that loading has run, and the
  // failures are only logged.
  m_bLoaded = true;
}

void CPauseMenuArt::Release()
{
  m_bLoaded = false;
  for (CImageD3D* image : {&m_Overlay, &m_Mute, &m_MuteRumble, &m_VolumeBox, &m_MenuArrow, &m_MenuCheck, &m_MenuKeyCap})
    image->Release();
  for (CImageD3D& flag : m_aFlags)
    flag.Release();
  m_spOutlineFont.reset();
}

void CKestrune_UI::PrecacheResources(CKestrune_ResourceHandler& handler)
{
  // Loading writes the processed cache; the reference goes again.
  GetImageResource(handler, "items/wallet_max_upgrade", kPrecacheImageLoadFlags);
  // The English dialog texts laid out once: their layout requests their
  // inline images.
  std::vector<std::shared_ptr<CImageD3D>> images;
  CFontFormatter formatter;
  formatter.m_pResourceHandler = &handler;
  const CLocalization* localization = GetSignLocalization();
  if (const CStringTableRes* table = localization ? localization->m_aspEnglish[kTextDialog].get() : nullptr)
  {
    CFontBase* font = GetFormattedTextFont();
    for (const CStringTable::CEntry& entry : table->m_Table.m_lEntries)
    {
      // Cleared for each entry, so every text is laid out on its own. The layouts themselves are
      // not used afterwards; only the image requests matter.
      formatter.Clear();
      formatter.Layout(entry.m_sValue.c_str(), font, kPrecacheTextWidth, kPrecacheLineHeight, 1.0f, &images, nullptr,
                       nullptr, kPrecacheButtonWidth);
    }
  }
  // The credits as the cache build runs them, which loads their pictures.
  CCredits& credits = GetFrontend().m_Credits;
  credits.Start(GetStringTableResource(&handler, "text/credits"), kPrecacheCreditsSpeed, true, nullptr,
                GetGameState().m_iTickCounter, &handler);
  credits.Reset();
  // Skipped when the board is already there, so this works both before and after the UI's own
  // SetUp.
  if (!m_Inventory.m_spBoard)
    m_Inventory.SetUp(handler);
  m_Inventory.Open(true);
  m_Inventory.Close();
}

// Brings the UI back to its state before SetUp: pictures, font and animation table are let go, and
// the script pointers are forgotten without resuming anything.
void CKestrune_UI::Reset()
{
  CUIRoot::Reset();
  m_Dialog.Reset();
  m_Dialog.m_TextImage.Release();
  m_Dialog.m_iTestIndex = -1;
  m_Dialog.m_spAnimTable.reset();
  m_iState = UiState_None;
  // An end tick of -1 means that no fade is running, which GetDialogOpacity and ConfirmPrompt both
  // test.
  m_iDialogFadeEnd = -1;
  m_iDialogFadeLength = 0;
  m_pWaitingScript = nullptr;
  m_pDialogScript = nullptr;
  m_spSplashImage.reset();
  DropTelescopeView();
  m_VignetteImage.Release();
  m_PauseMenuArt.Release();
  for (CUiSplashText& text : m_aDemoTexts)
  {
    text.m_Image.Release();
    text.m_sText.clear();
    text.m_iScreenHeight = 0;
  }
  m_Inventory.ReleaseResources();
  m_Map.ReleaseResources();
  m_iPauseMenuItems = 0;
  m_iUseBlockedUntil = -1;
  m_bFrontEndBlocking = false;
  m_sStressTestLevel.clear();
  m_iFruitCounterStamp = 0;
  m_bFruitCounterChanged = false;
  m_iFruitCounterRequests = 0;
  m_bFruitCounterHiding = false;
  m_iFruitCounterChangeFrame = 0;
  m_iContinueSounds = 0;
  m_iRenderTick = 0;
}

bool CKestrune_UI::IsScreenOpen() const
{
  // An inventory that is still opening or closing does not count, but a waiting script does, even
  // with no screen drawn.
  return m_iState != UiState_None || m_pWaitingScript || m_spSplashImage || m_iPauseMenuItems != 0 ||
         // IsOpen ends a finished closing, which changes nothing asked here.
         const_cast<CKestrune_Map&>(m_Map).IsOpen() || m_Inventory.IsFullyOpen();
}

// Dialog.

void CKestrune_UI::StartDialogFade(int32_t tick, int32_t length)
{
  // A fade of 20 ticks started at tick 100 ends at 120. A length of zero or less stores -1, so the
  // box appears or vanishes at once.
  m_iDialogFadeLength = std::max(length, 0);
  m_iDialogFadeEnd = m_iDialogFadeLength > 0 ? tick + m_iDialogFadeLength : -1;
}

void CKestrune_UI::BeginDialog()
{
  // Only a box that was not showing fades in; one dialog following another keeps its full opacity.
  if (m_iState != UiState_Dialog)
    StartDialogFade(GetGameState().m_iTickCounter, kUiDialogFadeTicks);
  m_iState = UiState_Dialog;
}

void CKestrune_UI::EndDialog(bool speakerLeaving)
{
  // Tested before the state changes. With the state at none and the fade still running,
  // GetDialogOpacity takes its fading-out path, so the box stays visible for a while after its
  // end.
  if (m_iState == UiState_Dialog)
    StartDialogFade(GetGameState().m_iTickCounter, kUiDialogFadeTicks);
  m_iState = UiState_None;
  m_pDialogScript = nullptr;
  m_Dialog.End(speakerLeaving);
}

float CKestrune_UI::GetDialogOpacity(int32_t tick) const
{
  // Gives the finished share of the fade, clamped to 0 to 1. For a fade from tick 100 to 120, tick
  // 105 gives 0.25, and without a fade the answer is 1.
  auto elapsed = [&](int32_t now) {
    if (m_iDialogFadeEnd < 0 || m_iDialogFadeLength <= 0)
      return 1.0f;
    const int32_t start = m_iDialogFadeEnd - m_iDialogFadeLength;
    return std::clamp(static_cast<float>(now - start) / static_cast<float>(m_iDialogFadeLength), 0.0f, 1.0f);
  };
  if (m_iState == UiState_Dialog)
    return SmoothStep(elapsed(tick));
  // The lag holds the box at full opacity for the first ticks, because the clamp turns the early
  // negative shares into 0. It does not move the end: with a lag of 2 and a length of 20, the last
  // tick still has a share of 0.15 before smoothing, and the next one shows nothing.
  if (m_iDialogFadeEnd >= 0 && tick < m_iDialogFadeEnd)
    return SmoothStep(1.0f - elapsed(tick - kUiDialogFadeOutLag));
  return 0.0f;
}

// Returns true when the press has been used up; on false the caller may still use it to leave the
// menu.
bool CKestrune_UI::HandleScreenButtons(bool use, bool back, bool left, bool right)
{
  // The walk takes its presses before the dialog, whose advance waits
  // while it runs.
  if (IsDialogTestRunning() && (use || back || left || right))
  {
    // Back ends the walk, left goes one step backward, and use or right goes one step forward.
    if (back)
      StopDialogTest();
    else
      StepDialogTest(left);
    return true;
  }
  if (m_iState != UiState_Dialog)
    return false;
  if (left || right)
  {
    // Without a choice the sideways press is left to the caller. It is tested before use and back,
    // so a combined press also ends here.
    if (!m_Dialog.HasChoice())
      return false;
    m_Dialog.SelectChoice(left);
    return true;
  }
  if (use || back)
  {
    // Counts as taken even while the fade makes ConfirmPrompt ignore it, so an early press cannot
    // leave the menu instead.
    ConfirmPrompt(0);
    return true;
  }
  return false;
}

void CKestrune_UI::StepDialogTest(bool backward)
{
  // A step that returns false has nowhere further to go, which ends the walk.
  if (!m_Dialog.TestStep(m_Dialog.m_pSpeaker, m_Dialog.m_pPartner, backward))
    StopDialogTest();
}

void CKestrune_UI::StopDialogTest() { m_Dialog.StopTest(); }

// Resumes a waiting script with the given result or, when none waits, advances the dialog. Only
// one of the two happens per press, so a script's prompt never skips a dialog line as well.
void CKestrune_UI::ConfirmPrompt(int32_t result)
{
  if (CObject_Script* script = m_pWaitingScript)
  {
    // Forgotten first: the resumed script may wait for a button again.
    m_pWaitingScript = nullptr;
    script->Resume(result);
    CSound_Wwise* sound = g_pKestrune ? g_pKestrune->m_pSound : nullptr;
    // The continue sound belongs to resumed scripts; advancing the dialog returns no sound from
    // here.
    if (sound && !sound->m_bSoundOff)
    {
      ++m_iContinueSounds;
      AK::SoundEngine::PostEvent(kUiContinueSound, kGlobalSoundObject);
      // Heard at once, not with the next frame.
      if (AK::SoundEngine::IsInitialized())
      {
        AK::SoundEngine::RenderAudio(true);
        // This extra render runs outside the usual frame, so it is added to the audio frame count
        // by hand.
        ++sound->m_iAudioFrames;
      }
    }
    return;
  }
  const int32_t tick = GetGameState().m_iTickCounter;
  // A press during the fade is ignored, so a line cannot be skipped before it is fully visible.
  // The tick is compared as well because the end tick is only cleared by the next Render.
  if (m_iState == UiState_Dialog && (m_iDialogFadeEnd < 0 || tick >= m_iDialogFadeEnd))
    m_Dialog.Advance();
}

// Input: the root's own handlers.

void CKestrune_UI::OnPointerDown(const CIntPoint&, const CInputEvent&) { ConfirmPrompt(0); }

void CKestrune_UI::OnButtonDown(uint32_t buttons, const CInputEvent&)
{
  // Remembered because the presses below can end the dialog, and the map shortcut has to know that
  // one was showing.
  const int32_t before = m_iState;
  const bool use = (buttons & kInputActionButtons[ACTION_USE]) != 0;
  const bool back = (buttons & kInputActionButtons[ACTION_BACK]) != 0;
  const bool map = (buttons & kInputActionButtons[ACTION_MAP]) != 0;
  const bool left = (buttons & kInputActionButtons[ACTION_LEFT]) != 0;
  const bool right = (buttons & kInputActionButtons[ACTION_RIGHT]) != 0;
  // A waiting script takes every press: use answers 1, back and map answer 0, and any other button
  // is dropped.
  if (m_pWaitingScript)
  {
    if (use || back || map)
      ConfirmPrompt(use ? 1 : 0);
    return;
  }
  const bool taken = (use || back || left || right) && HandleScreenButtons(use, back, left, right);
  // The map button also advances a dialog. If that ends the dialog, the state differs from the
  // remembered one and the map opens with the same press.
  if (!taken && map)
    ConfirmPrompt(0);
  if (map && before == UiState_Dialog && m_iState != before && IsMapEnabled())
  {
    ToggleMap();
    return;
  }
  // Reached by a pause press, or by a back press that no dialog took; LeaveMenuOnPress then checks
  // that the menu is open.
  if (!taken)
    LeaveMenuOnPress(*this, (buttons & (kInputActionButtons[ACTION_PAUSE] | kInputActionButtons[ACTION_BACK])) != 0);
}

void CKestrune_UI::OnKeyDown(uint8_t key, int32_t, const CInputEvent&)
{
  const int32_t before = m_iState;
  const bool use = IsKeyOfAction(ACTION_USE, key);
  const bool back = IsKeyOfAction(ACTION_BACK, key);
  const bool map = IsKeyOfAction(ACTION_MAP, key);
  const bool left = IsKeyOfAction(ACTION_LEFT, key);
  const bool right = IsKeyOfAction(ACTION_RIGHT, key);
  if (m_pWaitingScript)
  {
    // The map key answers the script only outside a dialog, and the script still swallows it
    // there. The map button has no such condition.
    if (use || back || (map && m_iState != UiState_Dialog))
      ConfirmPrompt(use ? 1 : 0);
    return;
  }
  if ((use || back || left || right) && HandleScreenButtons(use, back, left, right))
    return;
  if (map && before == UiState_Dialog && m_iState != before && IsMapEnabled())
  {
    ToggleMap();
    return;
  }
  LeaveMenuOnPress(*this, IsKeyOfAction(ACTION_PAUSE, key) || back);
}

void CKestrune_UI::ToggleMap()
{
  CKestrune_Map& map = GetKestruneMap();
  if (map.IsOpening())
    map.Close(0);
  else
    map.Open();
}

// Closing.

void CKestrune_UI::CloseScreens()
{
  // Unlike EndDialog, this resets the dialog without starting a fade.
  if (m_iState == UiState_Dialog)
  {
    m_Dialog.Reset();
    m_pDialogScript = nullptr;
    m_iState = UiState_None;
  }
  else if (m_iState == UiState_Telescope)
  {
    // The state is left before the telescope is told, in the same order as in OnTelescopeBack.
    m_iState = UiState_None;
    if (m_pActiveTelescope)
      m_pActiveTelescope->OnUsePress();
    ClearButtonPrompts();
  }
  CFrontend& frontend = GetFrontend();
  frontend.m_Credits.Reset();
  frontend.StopVideo();
  ReleaseSplash();
  m_PauseMenu.Close();
  m_iPauseMenuItems = 0;
  // Only an inventory heading for fully shown is closed, so one already on its way out is not
  // closed a second time.
  if (m_Inventory.m_ScreenFade.m_iTargetValue == kFixedOne)
    m_Inventory.Close();
  if (m_Map.IsOpening())
    m_Map.Close(0);
  // The script is forgotten, not resumed, so closing the screens does not count as an answer to
  // its prompt.
  m_pWaitingScript = nullptr;
}

// The telescope view.

bool CKestrune_UI::UpdateTelescopeView(int32_t tick)
{
  // The active object is held by its base type, so the cast covers both no telescope and an object
  // of another kind. The return value tells whether there is a view to keep up.
  auto* telescope = dynamic_cast<CObject_Special_Telescope*>(m_pActiveTelescope);
  if (!telescope)
  {
    m_fCoverAmount = 0.0f;
    return false;
  }
  const float c = telescope->GetViewBlend();
  m_fCoverAmount = c;
  if (c >= 1.0f)
  {
    // True only before the fade has been started. Restart moves the target to kFixedOne, so later
    // ticks at full blend do not start it again.
    const bool idle = m_TelescopeFade.m_iEndTick < 0 && m_TelescopeFade.m_iTargetValue == 0;
    if (m_iState == UiState_Telescope && idle)
      m_TelescopeFade.Restart(tick, kFixedOne, kTelescopeFadeTicks);
    // As the fade rises from 0 to kFixedOne the cover falls from 1 to 0, which uncovers the
    // telescope's picture.
    m_fCoverAmount = 1.0f - static_cast<float>(m_TelescopeFade.GetValue(tick)) / static_cast<float>(kFixedOne);
    return true;
  }
  // The view is dropped only when the blend is back at zero, the state has moved on and the fade
  // rests at 0. Dropping it sooner would take the image away while it is still in use.
  if (c <= 0.0f && m_iState != UiState_Telescope && m_TelescopeFade.m_iEndTick < 0 && m_TelescopeFade.m_iTargetValue == 0)
  {
    DropTelescopeView();
    return false;
  }
  // The cover closes between blends of 0.2 and 0.3: 0.25 gives about 0.5, and from about 0.3 it
  // stays at 1 until the blend is complete.
  m_fCoverAmount = std::clamp((c - 0.2f) * 9.999999f, 0.0f, 1.0f);
  return true;
}

void CKestrune_UI::OnTelescopeBack(void* context, int32_t)
{
  // The context pointer must be the UI that registered the callback, because the cast cannot check
  // it; null is ignored.
  auto* ui = static_cast<CKestrune_UI*>(context);
  if (!ui)
    return;
  ui->m_iState = UiState_None;
  if (ui->m_pActiveTelescope)
    ui->m_pActiveTelescope->OnUsePress();
  ClearButtonPrompts();
}

void CKestrune_UI::DropTelescopeView()
{
  // Leaves m_iState alone, so callers have to be out of the telescope state already, as Reset and
  // UpdateTelescopeView are.
  m_pActiveTelescope = nullptr;
  m_TelescopeRect = CFloatRect{0.0f, 0.0f, 0.0f, 0.0f};
  // The render target goes with the view: a new use makes a new one.
  m_spTelescopeImage.reset();
  m_fCoverAmount = 0.0f;
  m_TelescopeFade = CFixedFade();
}

// Drawing.

void CKestrune_UI::DrawDemoTexts(std::vector<CImageD3D*>& scratch, const CIntPoint& size)
{
  CLocalization* localization = GetSignLocalization();
  CFontTT* font = localization ? localization->m_spDialogFont.get() : nullptr;
  if (!font || !font->m_pFace)
    return;
  // Equals 1 at a screen height of 1080; sizes and offsets below are given for that height.
  const float h = static_cast<float>(size.y) / 1080.0f;
  const struct
  {
    const char* m_pKey;
    float m_fX, m_fY;
  } rows[2] = {{"ui_demo_greet", 0.665f, 0.12f}, {"ui_thankyou", 0.67f, 0.85f}};
  for (int i = 0; i < 2; ++i)
  {
    const char* text = localization->GetText(kTextUi, rows[i].m_pKey);
    if (!text[0])
      continue;
    CUiSplashText& cache = m_aDemoTexts[i];
    // Rendered once per text and screen height, at the size it is drawn.
    if (cache.m_iScreenHeight != size.y || cache.m_sText != text || !cache.m_Image.IsCreated())
    {
      const int length = static_cast<int>(std::strlen(text));
      // The dialog font is shared, and the previous row leaves it at its own final size, so the
      // size is set again before measuring.
      font->SetSize(kDemoTextSize);
      float scale = 1.8f * h;
      const float width = font->GetTextWidth(text, length, scale);
      // Text too wide for 1100 pixels at 1080 is scaled down to fit. A measured width of 1375
      // lowers the scale from 1.8 to 1.44, and the font size from 54 to 43.
      if (width > 1100.0f * h)
        scale *= 1100.0f * h / width;
      font->SetSize(std::max(1, RoundHalfAway(static_cast<float>(kDemoTextSize) * scale)));
      font->RenderTextToImage(text, length, cache.m_Image, 0, 0, 0, nullptr);
      // The text and height are stored as the cache key, so a language or resolution change
      // renders the image anew.
      cache.m_sText = text;
      cache.m_iScreenHeight = size.y;
    }
    const CVector2 centre{rows[i].m_fX * static_cast<float>(size.x), rows[i].m_fY * static_cast<float>(size.y)};
    // The shadow goes first so that the text covers it; at 1080 it sits 1 pixel right and 2.5
    // pixels down.
    DrawImage(scratch, CVector2{centre.x + h, centre.y + 2.5f * h},
              CDrawParams(DrawMode_Alpha, kUiDemoTextShadow, &cache.m_Image), CVector2{1.0f, 1.0f}, 0.0f);
    DrawImage(scratch, centre, CDrawParams(DrawMode_Alpha, 0xFFFFFFFF, &cache.m_Image), CVector2{1.0f, 1.0f}, 0.0f);
  }
}

CRectF CKestrune_UI::FitSplash(const CIntPoint& image, const CIntPoint& target)
{
  // An image without a size would divide by zero, so it gets an empty rectangle.
  if (image.x <= 0 || image.y <= 0)
    return CRectF{0.0f, 0.0f, 0.0f, 0.0f};
  // The smaller ratio keeps the whole image visible. On a 1920 by 1080 target a 1600 by 1200
  // picture takes 0.9 rather than 1.2, becomes 1440 by 1080 and starts 240 pixels from the left.
  const float scale = std::min(static_cast<float>(target.x) / static_cast<float>(image.x),
                               static_cast<float>(target.y) / static_cast<float>(image.y));
  const float width = scale * static_cast<float>(image.x);
  const float height = scale * static_cast<float>(image.y);
  const float left = 0.5f * (static_cast<float>(target.x) - width);
  const float top = 0.5f * (static_cast<float>(target.y) - height);
  return CRectF{left, top, left + width, top + height};
}

void CKestrune_UI::Render(std::vector<CImageD3D*>& scratch)
{
  const CIntPoint size = CurrentTargetSize();
  if (size.x <= 0 || size.y <= 0)
    return;
  const int32_t tick = GetGameState().m_iTickCounter;
  m_iRenderTick = tick;
  const CVector2 screen{static_cast<float>(size.x), static_cast<float>(size.y)};

  // 1. The splash over everything.
  if (CImageD3D* splash = m_spSplashImage.get(); splash && splash->m_iWidth > 0 && splash->m_iHeight > 0)
  {
    // The fitted picture may leave bars at its sides or above and below, and the clear keeps the
    // earlier frame content out of them.
    ClearRenderTarget(0);
    const CRectF place = FitSplash(CIntPoint{splash->m_iWidth, splash->m_iHeight}, size);
    DrawImageRect(scratch, place,
                  CRectF{0.0f, 0.0f, static_cast<float>(splash->m_iWidth), static_cast<float>(splash->m_iHeight)},
                  CDrawParams(DrawMode_Copy, 0xFFFFFFFF, splash));
    if (IsDemoSplash(*splash))
      DrawDemoTexts(scratch, size);
  }

  // 2. The dialog box, fading in while it shows and out after it ended;
  // otherwise the pause menu, below the inventory.
  if (const float opacity = GetDialogOpacity(tick); opacity > 0.0f)
    m_Dialog.Render(scratch, opacity);
  else
    m_PauseMenu.Render(scratch);
  // Cleared after drawing, once the end tick is reached. This does not change the opacity: a
  // showing dialog without a fade counts as fully visible, and an ended one as gone.
  if (m_iDialogFadeEnd >= 0 && tick >= m_iDialogFadeEnd)
  {
    m_iDialogFadeEnd = -1;
    m_iDialogFadeLength = 0;
  }

  // 3. The telescope's vignette closes in from 1.5 times the screen.
  if (const auto* telescope = dynamic_cast<const CObject_Special_Telescope*>(m_pActiveTelescope);
      telescope && m_VignetteImage.m_iWidth > 0)
  {
    const float c = telescope->GetViewBlend();
    if (c != 0.0f)
    {
      const float open = 1.0f - c;
      // Shrinks the vignette from 1.5 times the screen to its exact size: a blend near 0 gives
      // about 1.5, 0.5 gives 1.25 and 1 gives 1.
      const float factor = 1.0f + open * open * (1.5f - open);
      const CVector2 half{0.5f * screen.x * factor, 0.5f * screen.y * factor};
      const CVector2 centre{0.5f * screen.x, 0.5f * screen.y};
      DrawImageRect(scratch, CRectF{centre.x - half.x, centre.y - half.y, centre.x + half.x, centre.y + half.y},
                    CRectF{0.0f, 0.0f, static_cast<float>(m_VignetteImage.m_iWidth),
                           static_cast<float>(m_VignetteImage.m_iHeight)},
                    CDrawParams(DrawMode_Alpha, 0xFFFFFFFF, &m_VignetteImage));
    }
  }

  // 4. The continue icon while a script waits: the use action's glyph,
  // 50 pixels from the bottom-right corner at a height of 1080.
  if (m_pWaitingScript)
  {
    if (CImageD3D* icon = GetButtonPrompts().FindGlyph(ACTION_USE); icon && icon->m_iWidth > 0)
    {
      const float inset = 0.0462963f * screen.y;
      // The glyph is drawn at its own size on a screen 1440 high and at 0.75 of it at 1080.
      const float scale = screen.y / 1440.0f;
      DrawImage(scratch, CVector2{screen.x - inset, screen.y - inset}, CDrawParams(DrawMode_Alpha, 0xFFFFFFFF, icon),
                CVector2{scale, scale}, 0.0f);
    }
  }

  // 5. The inventory screen over everything of the root's.
  m_Inventory.Render(scratch);
}
