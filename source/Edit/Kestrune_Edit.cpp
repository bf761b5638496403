/*
 * Runs the in-game level editor: it loads the editor's images and fonts, opens levels behind a
 * save-or-discard question, finds what lies under the pointer and moves through the undo history.
 * Picking works through an image in which each object is drawn in the colour of its id:
 * RenderSelectionImage makes it and ReadPickImage turns a pixel back into an id. An edit is
 * recorded in the level's history, the level is refreshed, the toolbar rebuilt and the step
 * committed, in that order. Selections are kept as ids and resolved at use, because undo and redo
 * replace the objects themselves. The helpers work with and without the application object, so
 * g_pKestrune is tested before use.
 */
#include "Edit/Kestrune_Edit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "FxSystem.h"
#include "Kestrune.h"
#include "Kestrune_CompositeFrame.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectFxNodes.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "ScreenComposite.h"
#include "UI/UI_Buttons.h"
#include "UI/UI_Text.h"
#include "UI/UI_TreeSelect.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/Log.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Str.h"
#include "Vantro/Utils.h"

namespace
{
constexpr const char kTemplateLevel[] = "_template_new";
// A request with this text is no level name: LoadRequestedLevel answers it by loading the template
// and giving it a fresh name.
constexpr const char kNewLevelRequest[] = "$new";
constexpr const char kPickImageName[] = "selection img";
constexpr uint32_t kDialogTextColour = 0xFF5D5D5Du;
constexpr int32_t kDialogMinWidth = 440;
constexpr int32_t kDialogMargin = 60;
constexpr int32_t kDialogBaseHeight = 220;
constexpr uint32_t kDialogSaveValue = 1;
constexpr uint32_t kDialogDiscardValue = 2;
constexpr int32_t kTextAlignCentre = 0;
constexpr int32_t kTextAlignTopLeft = 5;

// Image load flags of the start-up.
constexpr uint32_t kGrayboxBackgroundFlags = 0x20800;
constexpr uint32_t kGrayboxImageFlags = 0x200;
constexpr uint32_t kPickupIconFlags = 0x10200;
constexpr uint32_t kBoldFontFlags = 0xA000040;
constexpr uint32_t kPlainImageFlags = 0;
// The image is drawn into on the device and then read pixel by pixel by ReadPickImage, so it needs
// both flags.
constexpr uint32_t kPickImageFlags = ImageFlag_RenderTarget | ImageFlag_KeepPixels;

// View of the start-up: art, with the filter of the art view.
constexpr uint32_t kArtViewFilter = 0x3A18;
constexpr int32_t kViewMenuMode = 19;
// The pick image draws flat and without post effects.
constexpr uint32_t kPickFlags = 0x3800000;
// RenderSelectionImage clears these bits from view mode 5 up, sets them in mode 0 unless the level
// info hides the geometry, and in modes 1 to 4 leaves them as the view filter has them.
constexpr uint32_t kGeometryBits = 0x7;
constexpr int32_t kFirstPlainViewMode = 5;

// A name's place here is its index in m_CurveImages. Init loops over a literal 13, so a new name
// must change the array size, that loop and the member array together.
const char* const kCurveImageNames[13] = {"none",       "linear_2",    "ease_in",    "ease_in_50", "ease_in_80",
                                     "ease_out",   "ease_out_50", "ease_out_80", "ease_in_out", "linear_3",
                                     "plateau",    "plateau_50",  "plateau_80"};
// The index is the one of m_MaterialImages, and Init loops over a literal 10 that must match.
const char* const kMaterialImageNames[10] = {"grass", "dirt", "foliage", "moss", "sand",
                                        "snow",  "stone", "wood",   "sulfur", "metal_rail"};


// A bitmap font whose glyph image may be missing: it then stays empty.
void LoadEditFont(CFont1252& font, const char* path, uint32_t flags)
{
  LoadEditImage(font.m_GlyphImage, path, flags);
  if (!font.m_GlyphImage.IsCreated())
    return;
  // The metrics and the glyph table are built before the upload. The button font is loaded with
  // ImageLoad_NoUpload, so the upload at the end is left to this function.
  font.SetMetricsFromImage();
  font.BuildGlyphTable(CFont1252::GlyphOrder.data());
  font.m_GlyphImage.Upload();
}

// May be null, so callers test the result before they use it.
CKestrune_ResourceHandler* Resources() { return g_GameServices.m_pResourceHandler; }

// The player's language where the string table has the text, else the
// English one given.
std::string DialogText(const char* key, const char* english)
{
  // A null and an empty text both count as missing and give the English one, as does a run without
  // the application.
  const char* text = g_pKestrune ? g_pKestrune->m_Localization.GetText(kTextUi, key) : "";
  return text && *text ? std::string(text) : std::string(english);
}

// The table's text with its first marker replaced: a translated text is
// never used as a format.
std::string WithValue(std::string text, const char* marker, const std::string& value)
{
  // Only the first marker is replaced and the value is not searched, so a level name that itself
  // holds "%s" stays as it is. A text without the marker comes back unchanged.
  if (const size_t at = text.find(marker); at != std::string::npos)
    text.replace(at, strlen(marker), value);
  return text;
}

// The pause state lives in the application's config when there is an application and in
// g_GameServices when there is none. This helper, PauseGame and ResumeGame must choose the same
// way, or one would read what another never wrote.
bool IsGamePaused() { return g_pKestrune ? g_pKestrune->m_Config.m_bPaused : g_GameServices.m_bPaused; }

void PauseGame()
{
  if (g_pKestrune)
    g_pKestrune->Pause();
  else
    g_GameServices.m_bPaused = true;
}

void ResumeGame()
{
  if (g_pKestrune)
    g_pKestrune->Resume();
  else
    g_GameServices.m_bPaused = false;
}

bool IsFxLevel(const CLevel& level)
{
  // A level without a level info object is not an effect level.
  const CObject_LevelInfo* info = AsLevelInfo(level.m_pLevelInfo);
  return info && info->IsFxLevel();
}

// Counts line ends, not lines: "a\nb" gives 1 and "a\nb\n" gives 2. The message OpenLevel measures
// ends each line with one.
int32_t CountLines(const std::string& text) { return static_cast<int32_t>(std::count(text.begin(), text.end(), '\n')); }

// An effect sits around its origin, where no camera bound puts the view: it
// is framed as ctrl+F5 frames a level, or, when its objects span no area
// (all on one point or line), centred at the zoom the view has.
void FrameOpenedEffect(CEdit& edit, const CLevel& level)
{
  // Both extents must be positive; a flat row of objects has width but no height and is centred
  // below instead.
  if (level.m_iMaxX > level.m_iMinX && level.m_iMaxY > level.m_iMinY)
  {
    edit.FrameCurrentLevel();
    return;
  }
  CGameCamera& camera = GetGameState().m_Camera;
  TakeOverEditorCamera(camera);
  const float zoom = camera.m_EditorView.z;
  // A view position is world times zoom minus the camera's offset, so this puts the centre in the
  // middle of the display. With a centre of 100, zoom 2 and a display 1280 wide, x is 200 - 640 =
  // -440, and the centre is drawn at 200 + 440 = 640.
  camera.m_EditorView.x = static_cast<float>(level.m_iMinX + level.m_iMaxX) * 0.5f * zoom -
                          static_cast<float>(g_GameServices.m_iDisplayWidth) * 0.5f;
  camera.m_EditorView.y = static_cast<float>(level.m_iMinY + level.m_iMaxY) * 0.5f * zoom -
                          static_cast<float>(g_GameServices.m_iDisplayHeight) * 0.5f;
}

// The texture the impulse lines and the impulse trail are drawn with: white,
// across the line (u) opaque in the middle and fading over its outer texels
// so that the edges are smooth; along it (v) the same everywhere.
void MakeLineImage(CImageD3D& image)
{
  static constexpr uint8_t kAlphaAcross[] = {0x40, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xC0, 0x40};
  constexpr int kWidth = static_cast<int>(sizeof(kAlphaAcross)), kHeight = 4;
  RenderLock lock;
  image.Release();
  image.Create(kWidth, kHeight, ImageFormat_BGRA, ImageFlag_KeepPixels);
  if (!image.HasPixels())
    return;
  uint8_t* texels = image.m_Pixels.Data();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
    {
      // Rows are stepped by the texture's own width, not by kWidth, at 4 bytes a texel. With a
      // texture width of 8, texel 1 of row 2 starts at byte (2 * 8 + 1) * 4 = 68.
      uint8_t* texel = texels + (static_cast<size_t>(y) * static_cast<size_t>(image.m_iTextureWidth) + static_cast<size_t>(x)) * 4;
      texel[0] = texel[1] = texel[2] = 0xFF;
      texel[3] = kAlphaAcross[x];
    }
  image.Upload();
}

// Where the pointer is, in view pixels; false without the application.
bool GetPointer(CIntPoint& point)
{
  if (!g_pKestrune)
    return false;
  point = g_pKestrune->GetMouseViewPosition();
  return true;
}
} // namespace

// A file that can't be loaded is logged and is no error for the caller: the image stays uncreated,
// and code that depends on it has to ask IsCreated, as LoadEditFont does.
void LoadEditImage(CImageD3D& image, const char* path, uint32_t flags)
{
  LoadImage(image, path, -1, flags | ImageFlag_LoadQuiet);
  if (!image.IsCreated())
    LogPrintF("Could not open %s", true, path);
}

// The sidebar is a shared pointer and joins the control tree as an ordinary shared child. The menu
// and the modal host belong to this object alone, and Init lends them to the tree without
// ownership.
CEdit::CEdit()
    : m_pMenu(std::make_unique<CUI_TreeSelect>()), m_pModalHost(std::make_unique<CUIModalControl>()),
      m_spSidebar(std::make_shared<CKestrune_Sidebar>())
{
  m_spSidebar->m_pEdit = this;
  m_pModalHost->m_OutsidePress = CUICallback(&CEdit::OnDialogOutside, this);
}

CEdit::~CEdit()
{
  // The tree lets go of the members it points at before they go.
  CUIRoot::Reset();
  // The worker is joined before any member is destroyed. This also runs when Init returned early
  // and InitJobs was never called.
  m_Worker.Join();
}

// Works in two stages. The dialog images, the fonts, the graybox images and the picker menu are
// set up in every run; the worker, materials, curves, sidebar, modal host and buttons follow only
// when the editor is enabled. The HasChild tests keep a second call from adding the same child
// twice.
void CEdit::Init()
{
  CFontBase* appFont = g_pKestrune ? g_pKestrune->m_Frontend.m_upMenusFont.get() : nullptr;

  MakeLineImage(m_LineImage);
  // 1.
  LoadEditImage(m_DialogArrowImage, "data/edit/dialog_arrow", kPlainImageFlags);
  LoadEditImage(m_DialogCheckImage, "data/edit/dialog_check", kPlainImageFlags);
  // Without an application font m_pUIFont keeps the value it had, which may be null; OpenLevel
  // allows for that when it measures its text.
  if (appFont)
    m_pUIFont = appFont;
  LoadEditFont(m_ButtonFont, "data/edit/font_buttons", ImageLoad_NoCompression | ImageLoad_NoUpload | ImageFlag_KeepPixels);
  LoadEditImage(m_KeyboardShortcutImage, "data/edit/keyboard_shortcut", kPlainImageFlags);

  // 2.
  if (g_GameServices.m_bEditorGrayboxRendering)
  {
    LoadEditImage(m_BackgroundImage, "data/edit/bkg", kGrayboxBackgroundFlags);
    LoadEditImage(m_LampOnImage, "data/edit/lamp_on", kGrayboxImageFlags);
    LoadEditImage(m_LampOffImage, "data/edit/lamp_off", kGrayboxImageFlags);
    for (int i = 0; i < 3; ++i)
    {
      char path[256];
      StrFormat256(path, "data/edit/lamp_add_%i", i);
      LoadEditImage(m_LampAddImages[i], path, kGrayboxImageFlags);
    }
    LoadEditImage(m_GateImage, "data/edit/gate", kGrayboxImageFlags);
    LoadEditImage(m_ButtonKindImage, "data/edit/objecttypes/objecttype_button", kGrayboxImageFlags);
    if (CKestrune_ResourceHandler* handler = Resources())
      m_spPickupItemIcon = std::dynamic_pointer_cast<CImageRef>(GetImageResource(
        *handler, "edit/objecttypes/objecttype_pickup_item", kPickupIconFlags | ImageFlag_LoadQuiet));
  }

  // 3.
  m_pMenu->m_pArrowImage = &m_DialogArrowImage;
  m_pMenu->m_pCheckImage = &m_DialogCheckImage;
  m_pMenu->m_pFont = m_pUIFont;
  m_pMenu->m_pOutlineFont = &m_ButtonFont;
  m_pMenu->m_pKeyCapImage = &m_KeyboardShortcutImage;
  m_pMenu->m_Command = CUICallback(&CEdit::OnPickerChosen, this);
  // The tree wants a shared pointer but m_pMenu owns the menu, so the deleter does nothing. With a
  // normal deleter the menu would be freed twice.
  if (!HasChild(m_pMenu.get()))
    AddChild(std::shared_ptr<CUIControl>(m_pMenu.get(), NoOp_sptr_Deleter()));

  // 4.
  if (!g_GameServices.m_bEditorEnabled)
    return;

  // 5.
  m_Worker.InitJobs();
  // 6.
  for (int i = 0; i < 10; ++i)
  {
    char path[256];
    StrFormat256(path, "data/edit/materials/%s", kMaterialImageNames[i]);
    LoadEditImage(m_MaterialImages[i], path, kPlainImageFlags);
  }
  for (int i = 0; i < 13; ++i)
  {
    char path[256];
    StrFormat256(path, "data/edit/curves/%s", kCurveImageNames[i]);
    LoadEditImage(m_CurveImages[i], path, kPlainImageFlags);
  }
  // 7. The sound-bank list reads its fixed file on first use.
  // 8.
  LoadEditFont(m_BoldFont, "data/edit/font_bold", kBoldFontFlags);
  // 9.
  LoadEditImage(m_CheckOnImage, "data/edit/check_on", kPlainImageFlags);
  LoadEditImage(m_CheckOffImage, "data/edit/check_off", kPlainImageFlags);
  m_fBackgroundX = m_fBackgroundY = 0.0f;
  m_fBackgroundScrollX = m_fBackgroundScrollY = 0.0f;
  // 10.
  m_spSidebar->m_pEdit = this;
  m_spSidebar->m_pCheckImage = &m_CheckOnImage;
  m_spSidebar->m_pFont = m_pUIFont;
  m_spSidebar->m_pFontBold = &m_BoldFont;
  m_spSidebar->LoadImages();
  m_spSidebar->m_picker.m_pArrowImage = &m_DialogArrowImage;
  m_spSidebar->m_picker.m_pCheckImage = &m_DialogCheckImage;
  m_spSidebar->m_picker.m_pFont = m_pUIFont;
  m_spSidebar->m_picker.m_pOutlineFont = &m_ButtonFont;
  m_spSidebar->m_picker.m_pKeyCapImage = &m_KeyboardShortcutImage;
  // 11.
  if (!HasChild(m_spSidebar.get()))
    AddChild(m_spSidebar);
  if (!HasChild(m_pModalHost.get()))
    AddChild(std::shared_ptr<CUIControl>(m_pModalHost.get(), NoOp_sptr_Deleter()));

  // 12.
  if (m_iViewMode != 0)
    m_iPreviousViewMode = m_iViewMode;
  m_iViewMode = 0;
  m_uViewFilter = kArtViewFilter;
  m_uLayerMask = 0xFFFFFFFFu;
  if (IsGamePaused() || (m_pLevel && IsFxLevel(*m_pLevel)))
  {
    BuildToolbar(kViewMenuMode);
    // Only marks the pick image as out of date; RenderSelectionImage draws it and takes the mark
    // away.
    m_bPickRefresh = true;
  }
  m_iPreviousViewMode = 2;

  // 13. Each button loads its icon and renders its texts under this lock.
  RenderLock lock;
  for (int32_t i = 0; i < kButtonCount; ++i)
  {
    const CButtonDef& def = kButtonDefs[i];
    // Buttons 64 and 65 get no icon, label or shortcut. Buttons 0 to 2 get their shortcut but
    // neither icon nor label. The rest take all three from their definition, which shares their
    // index.
    const bool bare = i == 64 || i == 65;
    char icon[256] = "";
    if (def.m_pIcon && !bare && i > 2)
      StrFormat256(icon, "data/edit/%s", def.m_pIcon);
    m_Buttons[i].Setup(icon[0] ? icon : nullptr, bare || i <= 2 ? nullptr : def.m_pLabel, def.m_iKind, &m_ButtonFont,
                       bare ? nullptr : def.m_pShortcut);
  }
}

// Builds the question's text from the history: the level's name, the latest steps by name and a
// count of those left out. Steps that were undone are not listed, since only the steps up to the
// shown one are looked at.
std::string CEdit::FormatModifiedMessage(const char* levelName, const CUndo& history)
{
  std::string text =
    WithValue(DialogText("ui_edit_level_modified", "'%s' was modified:"), "%s", levelName ? levelName : "") + "\n\n";
  const int32_t count = static_cast<int32_t>(history.m_lSteps.size());
  // The steps up to the shown one.
  const int32_t n = history.m_iCurrentStep == -1 ? count : std::min(history.m_iCurrentStep + 1, count);
  // A first step without changes is the state the level started from and no modification, so it is
  // left out of the count.
  const int32_t first = count > 0 && history.m_lSteps[0].m_iChangeCount == 0 ? 1 : 0;
  const int32_t m = std::max(n - first, 0);
  // At most two steps are named, except that exactly three are all named, as "1 more" would take
  // the same line. With 6 steps, an empty first one and nothing undone, n is 6 and m is 5: steps 4
  // and 5 are named and 3 more are counted.
  const int32_t shown = m == 3 ? 3 : std::min(m, 2);
  for (int32_t i = n - shown; i < n; ++i)
    text += " - " + history.m_lSteps[static_cast<size_t>(i)].m_sName + "\n";
  if (shown < m)
  {
    text += WithValue(DialogText("ui_edit_more_modifications", "and %i more modifications"), "%i",
                      std::to_string(m - shown)) +
            "\n";
  }
  return text;
}

// Loads the level at once when no level is modified or none is current. Otherwise it pauses the
// game, puts up the question and returns, and the buttons finish the work later. A null or empty
// name is a request to quit, which LoadRequestedLevel carries out.
void CEdit::OpenLevel(const char* name)
{
  // 1-2.
  DeselectAll(false);
  // Copied into a member because the answer comes in a later callback, when the caller's pointer
  // may be gone.
  m_sRequestedLevel = name ? name : "";
  // 3.
  CKestrune_ResourceHandler* handler = Resources();
  std::shared_ptr<CLevel> modified = handler ? handler->GetModifiedLevel() : nullptr;
  if (!modified || !m_pLevel)
  {
    LoadRequestedLevel(2);
    return;
  }
  // 4.
  PauseGame();
  m_pModalHost->CloseModal();
  // Held weakly: the level may go while the question is up, and OnDialogDiscard checks for that.
  m_wpAskedLevel = modified;

  // 5.
  const std::string text = FormatModifiedMessage(modified->m_sName.c_str(), modified->m_Undo);

  // 6.
  const int32_t cx = g_GameServices.m_iDisplayWidth / 2;
  const int32_t cy = g_GameServices.m_iDisplayHeight / 2;
  const float width = m_pUIFont ? m_pUIFont->GetTextWidth(text.c_str(), static_cast<int>(text.size()), 1.0f) : 0.0f;
  // Half the dialog's width, so that it can be laid out around the centre. A text 500 wide gives
  // (500 + 60) / 2 = 280; one 300 wide gives 360, which is below the minimum, so 440 / 2 = 220.
  const int32_t hw = std::max(static_cast<int32_t>(std::lround(width)) + kDialogMargin, kDialogMinWidth) / 2;
  const int32_t lineHeight = m_pUIFont ? m_pUIFont->m_iLineHeight : 0;
  // The base height already has room for one line, so only the further ones add to it. Four line
  // ends at a line height of 20 give (3 * 20 + 220) / 2 = 140. The buttons hang from the lower
  // edge and move down as the text grows.
  const int32_t hh = ((CountLines(text) - 1) * lineHeight + kDialogBaseHeight) / 2;
  CUIModalControl& host = *m_pModalHost;
  host.AddChild(std::make_shared<CUI_Shape>(CIntRect{cx - hw, cy - hh, cx + hw, cy + hh}));
  host.AddChild(std::make_shared<CUI_Text>(CIntPoint{cx - hw + 30, cy - hh + 25}, kTextAlignTopLeft, text.c_str(),
                                           m_pUIFont, kDialogTextColour, 0));
  host.AddChild(std::make_shared<CUI_Text>(CIntPoint{cx, cy + hh - 140}, kTextAlignCentre,
                                           DialogText("ui_edit_save_changes", "Save changes?").c_str(), m_pUIFont,
                                           kDialogTextColour, 0));
  auto save = std::make_shared<CUI_ImageButton>(CIntPoint{cx - 50, cy + hh - 70}, "edit/button_save", kDialogSaveValue);
  save->m_Click = CUICallback(&CEdit::OnDialogSave, this);
  host.AddChild(save);
  host.AddChild(std::make_shared<CUI_Text>(CIntPoint{cx - 50, cy + hh - 30}, kTextAlignCentre,
                                           DialogText("ui_edit_save", "save").c_str(), &m_ButtonFont,
                                           kDialogTextColour, 0));
  auto discard =
    std::make_shared<CUI_ImageButton>(CIntPoint{cx + 50, cy + hh - 70}, "edit/button_discard", kDialogDiscardValue);
  discard->m_Click = CUICallback(&CEdit::OnDialogDiscard, this);
  host.AddChild(discard);
  host.AddChild(std::make_shared<CUI_Text>(CIntPoint{cx + 50, cy + hh - 30}, kTextAlignCentre,
                                           DialogText("ui_edit_discard", "discard").c_str(), &m_ButtonFont, kDialogTextColour, 0));

  // 7. A press on the dialog itself is inside it.
  const CIntRect bounds = host.GetChildrenBounds();
  // The children were placed in view coordinates. They become relative to the host, whose
  // rectangle takes the bounds: with bounds.left at 420, a child at 450 moves to 30. Leaving out
  // either half would shift the dialog by its own position.
  for (const std::shared_ptr<CUIControl>& child : host.m_lChildren)
  {
    child->m_Rect.left -= bounds.left;
    child->m_Rect.right -= bounds.left;
    child->m_Rect.top -= bounds.top;
    child->m_Rect.bottom -= bounds.top;
  }
  host.m_Rect = bounds;
  host.m_uFlags |= kUIFlag_HitTestable;
  host.ShowModal();
}

// Mode 1 writes the modified levels before loading the request that OpenLevel stored.
void CEdit::OnDialogSave(void* context, CUIControl*) { static_cast<CEdit*>(context)->LoadRequestedLevel(1); }

void CEdit::OnDialogDiscard(void* context, CUIControl*)
{
  CEdit& edit = *static_cast<CEdit*>(context);
  // This reference keeps the level alive while it is taken off the handler's list and unloaded. It
  // is null if the level went away in the meantime, and then only the request is carried on.
  const std::shared_ptr<CLevel> level = edit.m_wpAskedLevel.lock();
  edit.m_wpAskedLevel.reset();
  edit.m_pModalHost->CloseModal();
  if (level)
  {
    // Discarded edits are no edits: the level is not asked about again.
    level->m_iModified = kLevelUnmodified;
    if (CKestrune_ResourceHandler* handler = Resources())
    {
      std::vector<std::shared_ptr<CLevel>>& kept = handler->m_lModifiedLevels;
      kept.erase(std::remove(kept.begin(), kept.end(), level), kept.end());
    }
    GetLevelHandler().UnloadLevel(*level);
  }
  // OpenLevel overwrites m_sRequestedLevel and the load clears it, so the name is passed from a
  // copy. Calling OpenLevel again asks about the next modified level, or loads when none is left.
  const std::string requested = edit.m_sRequestedLevel;
  edit.OpenLevel(requested.empty() ? nullptr : requested.c_str());
}

// A press beside the dialog cancels: nothing is saved, discarded or loaded here, and the pause
// made by OpenLevel is not lifted.
void CEdit::OnDialogOutside(void* context, CUIControl*)
{
  CEdit& edit = *static_cast<CEdit*>(context);
  edit.m_wpAskedLevel.reset();
  edit.m_pModalHost->CloseModal();
}

// Returns the stamp itself if it is free, else the first free one of stamp-2, stamp-3 and so on.
// Both LevelExists and the resource handler are asked, because a new level can be held in memory
// under its name before it is saved.
std::string CEdit::MakeNewLevelName(const std::string& stamp)
{
  CKestrune_ResourceHandler* handler = Resources();
  auto taken = [handler](const std::string& name) {
    if (LevelExists(name.c_str()))
      return true;
    return handler && handler->Find(kKindLevel, name.c_str(), 0, false) != nullptr;
  };
  std::string name = stamp;
  for (int suffix = 2; taken(name); ++suffix)
    name = stamp + "-" + std::to_string(suffix);
  return name;
}

// Mode 1 saves the modified levels first; other modes load without saving. Whatever happens, the
// question is closed and the request cleared at the end, so a request is answered once.
void CEdit::LoadRequestedLevel(int32_t mode)
{
  CKestrune_ResourceHandler* handler = Resources();
  // 1.
  const bool saved = mode != 1 || !handler || handler->SaveModifiedLevels();
  // When the save reports failure nothing is loaded and the program does not quit, so the unsaved
  // levels are not left behind.
  if (saved)
  {
    // 2.
    if (m_sRequestedLevel.empty())
    {
      if (g_pKestrune)
        g_pKestrune->m_iQuit = 1;
    }
    else
    {
      if (m_sRequestedLevel == kNewLevelRequest)
      {
        std::shared_ptr<CLevel> level = GetLevelResource(handler, kTemplateLevel, true);
        if (!level || level->GetLoadState() == kResourceFailed)
        {
          // An error of the run, and the level goes on with what the resource holds.
          if (g_pKestrune)
            g_pKestrune->m_MessageLog.Add(CMessageLog::kError, g_GameServices.m_iFrameNumber, "Can't load level '%s'",
                                          kTemplateLevel);
          else
            LogPrintF("ERROR: Can't load level '%s'", true, kTemplateLevel);
        }
        const std::string name = MakeNewLevelName(TimeStampString());
        if (level)
        {
          // Names are read under the handler's lock.
          std::unique_lock<std::recursive_mutex> lock;
          // The lock object stays empty when there is no handler. It is released at the end of
          // this block, before LoadLevel asks for the level by its new name.
          if (handler)
            lock = std::unique_lock<std::recursive_mutex>(handler->GetLock());
          level->m_sName = name;
        }
        GetLevelHandler().LoadLevel(name.c_str(), true, false);
      }
      else
      {
        GetLevelHandler().LoadLevel(m_sRequestedLevel.c_str(), true, false);
        // Read back from the game state rather than assumed: the type and name must match the
        // request, so a level still current after a failed load is not framed by mistake.
        const CLevel* opened = GetGameState().m_spCurrentLevel.get();
        if (opened && opened->m_iType == kKindLevelFx && opened->m_sName == m_sRequestedLevel)
          FrameOpenedEffect(*this, *opened);
        // Answered: the game may run again.
        m_pModalHost->CloseModal();
        ResumeGame();
      }
      // 3.
      GetGameState().m_SaveState.SaveProgress(nullptr);
    }
  }
  // 4.
  m_pModalHost->CloseModal();
  m_wpAskedLevel.reset();
  m_sRequestedLevel.clear();
}

// Takes the marks off the selected, pending and related objects and empties those lists. With
// keepToolbar set, or without a level, the toolbar is emptied and stays so; otherwise it is built
// again for the empty selection. Does nothing when the editor is off.
void CEdit::DeselectAll(bool keepToolbar)
{
  if (!g_GameServices.m_bEditorEnabled)
    return;
  m_spSidebar->ReleaseChildFocus();
  m_pMenu->Clear();
  if (m_pLevel)
  {
    m_Selection.Clear(*m_pLevel);
    m_Selection.ClearPending(*m_pLevel);
    for (int32_t id : m_lRelatedMarks)
      if (CObject* object = CEditSelection::Resolve(id, *m_pLevel))
        object->m_uRuntimeFlags &= ~kObjectFlagEditMarked;
  }
  else
  {
    // Without a level there are no objects whose flags need clearing, so the selection is simply
    // replaced by an empty one.
    m_Selection = CEditSelection();
  }
  m_lRelatedMarks.clear();
  m_lPickExclusions.clear();
  m_bIgnoreNextRelease = false;
  if (keepToolbar || !m_pLevel)
    ClearToolbar();
  else
    BuildToolbar(-1);
}

// Ends a press on the level. A first pending id above 0 commits the pending objects, added to the
// selection or replacing it as m_bAdditive says. A press on nothing clears the selection, unless
// it was additive.
void CEdit::FinishPick()
{
  if (m_pLevel && !m_Selection.m_lPending.empty() && m_Selection.m_lPending.front() > 0)
    m_Selection.CommitPending(m_bAdditive, *m_pLevel);
  else if (!m_bAdditive)
    DeselectAll(false);
  if (g_pKestrune && m_Selection.m_lSelected.size() == 1)
  {
    // With shift held and exactly one object selected, its id joins the exclusions; they pile up
    // over repeated picks until DeselectAll empties them.
    const CInputState& keys = g_pKestrune->m_aInputStates[0];
    if (keys.m_abKeys[KEY_LSHIFT] || keys.m_abKeys[KEY_RSHIFT])
      m_lPickExclusions.push_back(m_Selection.m_lSelected.front());
  }
  if (IsGamePaused())
    RenderSelectionImage();
}

// Draws the view once more with ids in place of colours and copies the pixels back for
// ReadPickImage. The image has the size of the display, so a pointer position is directly a pixel
// position. If there is no level, device or display size, only the labels are refreshed and the
// old image stays.
void CEdit::RenderSelectionImage()
{
  // 1.
  RefreshImpulseLabels();
  CLevel* level = m_pLevel;
  if (!level || !g_Renderer.m_spDevice)
    return;
  const int32_t width = g_GameServices.m_iDisplayWidth;
  const int32_t height = g_GameServices.m_iDisplayHeight;
  if (width <= 0 || height <= 0)
    return;
  CVector3 view;
  GetGameState().m_Camera.GetView(view, true);
  {
    // 2.
    RenderLock lock;
    if (!m_PickImage.IsCreated() || m_PickImage.m_iWidth != width || m_PickImage.m_iHeight != height)
      m_PickImage.Create(width, height, ImageFormat_BGRA, kPickImageFlags);
    m_PickImage.SetName(kPickImageName);
    PushRenderTarget(&m_PickImage);
    // Zero is the pixel value ReadPickImage hands back where nothing was drawn.
    ClearRenderTarget(0);
    // 3.
    CKestrune_RenderResources& resources = GetRenderResources();
    // The forced mode makes all drawing up to step 6 use the selection shader. The old values are
    // put back there; a return in between would leave the whole renderer drawing ids.
    const int32_t forcedMode = g_Renderer.m_iForcedDrawMode;
    const int32_t forcedStages = g_Renderer.m_iForcedStages;
    g_Renderer.m_iForcedDrawMode = resources.DrawModeOf(kShaderEditSelection);
    g_Renderer.m_iForcedStages = 2;
    std::vector<CImageD3D*> scratch;

    // 4.
    const CLevel* map = level->m_spMapLevel.get();
    // The neighbouring map areas are drawn before the level, so the level's own objects lie over
    // them and win the pick.
    if (map && level->m_pMapArea)
    {
      // Moves world-map coordinates so that this level's own area falls on the centre of the
      // level. With a level from 0 to 1000 and its area at x 3000, the shift is 500 - 3000 =
      // -2500, and a neighbour at 4000 lands at 1500.
      const CVector2 shift{static_cast<float>(level->m_iMinX + level->m_iMaxX) * 0.5f -
                             static_cast<float>(level->m_pMapArea->m_iX),
                           static_cast<float>(level->m_iMinY + level->m_iMaxY) * 0.5f -
                             static_cast<float>(level->m_pMapArea->m_iY)};
      const CIntRect viewRect = GetViewRect(view, static_cast<float>(width), static_cast<float>(height));
      auto overlaps = [&](const CIntRect& r) {
        return r.left + shift.x < viewRect.right && r.right + shift.x > viewRect.left &&
               r.top + shift.y < viewRect.bottom && r.bottom + shift.y > viewRect.top;
      };
      for (CObject* object : map->m_lMapAreas)
      {
        const auto* area = dynamic_cast<const CObject_Map_Area*>(object);
        if (!area || area->m_sLevel == level->m_sName)
          continue;
        const CIntRect box = area->GetBox();
        const CIntRect stored = area->GetBounds();
        // An area with empty stored bounds is tested by its box instead, as it would otherwise be
        // skipped even in full view. What is drawn is the box in both cases.
        const bool storedEmpty = stored.right <= stored.left || stored.bottom <= stored.top;
        if (!overlaps(storedEmpty ? box : stored))
          continue;
        // The extra bit tells a map area from an object of this level that has the same number.
        resources.SetFlatColorFromId(area->m_iId | kObjectIdMapLevel);
        const CRectF screen{(static_cast<float>(box.left) + shift.x) * view.z - view.x,
                            (static_cast<float>(box.top) + shift.y) * view.z - view.y,
                            (static_cast<float>(box.right) + shift.x) * view.z - view.x,
                            (static_cast<float>(box.bottom) + shift.y) * view.z - view.y};
        FillRect(scratch, screen, CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu));
      }
    }

    // 5.
    uint32_t flags = m_uViewFilter | kPickFlags;
    if (m_iViewMode >= kFirstPlainViewMode)
      flags &= ~kGeometryBits;
    else if (m_iViewMode == 0)
    {
      const CObject_LevelInfo* info = AsLevelInfo(level->m_pLevelInfo);
      // A level without a level info object shows its geometry.
      if (!info || !info->m_bHideGeoInArtMode)
        flags |= kGeometryBits;
    }
    {
      CCompositeFrame frame(&scratch, &GetScreenComposite(), level, view, flags, m_iViewMode);
      frame.AddCurrentLevel();
      frame.Composite();
    }

    // 6. The pixels come back for the reads of the pick.
    g_Renderer.m_iForcedDrawMode = forcedMode;
    g_Renderer.m_iForcedStages = forcedStages;
    g_Renderer.BindRenderTarget();
    m_PickImage.ReadBack(m_PickImage);
    PopRenderTarget();
    ReleaseScratchImages(scratch);
  }
  m_bPickRefresh = false;

  // 7.
  CIntPoint point;
  // The order matters: GetPointer fills the point the two hit tests use. Over the toolbar or a
  // control the pointer is not on the level, so the hover is left alone.
  if (!GetPointer(point) || HitTestToolbar(point) || HitTest(point))
    return;
  UpdateHover(point);
}

// Returns the id drawn at a view pixel, 0 where there is nothing, and -1 outside the image,
// without pixels, or when the id is no longer found in the level, which happens when the image is
// older than the last change.
int32_t CEdit::ReadPickImage(int32_t x, int32_t y)
{
  RenderLock lock;
  if (!m_PickImage.HasPixels() || x < 0 || y < 0 || x >= m_PickImage.m_iWidth || y >= m_PickImage.m_iHeight)
    return -1;
  // The id is in the low 24 bits and the alpha is dropped: 0xFF00002A gives 42.
  const int32_t id = static_cast<int32_t>(m_PickImage.GetPixel(x, y) & 0xFFFFFFu);
  // Ids from kObjectIdMapLevel up are returned unchecked, because the lookup below covers only the
  // current level.
  if (id == 0 || id >= kObjectIdMapLevel)
    return id;
  return m_pLevel && m_pLevel->FindById(id, true) ? id : -1;
}

// Empties the toolbar, the labels and the sidebar, and with them the active and hovered pointers,
// which must not outlive the entries. The pending picks are dropped too, but the committed
// selection stays.
void CEdit::ClearToolbar()
{
  m_lToolbar.clear();
  m_lImpulseLabels.clear();
  m_pActiveEntry = nullptr;
  m_pPreviousActiveEntry = nullptr;
  m_pHoveredEntry = nullptr;
  m_pHoveredLabel = nullptr;
  m_iHoveredId = -1;
  m_iSecondHoveredId = -1;
  m_bMoving = false;
  if (m_pLevel)
    m_Selection.ClearPending(*m_pLevel);
  else
    m_Selection.m_lPending.clear();
  m_spSidebar->ReleaseChildFocus();
  m_spSidebar->m_lChildren.clear();
  m_spSidebar->m_picker.Clear();
  m_spSidebar->m_keyEdit.Clear();
  m_spSidebar->m_serializer.Clear();
  m_spSidebar->m_bSoundEvents = false;
  m_pMenu->Clear();
  m_iAxisLock = -1;
}

// The first call copies the current view and sets the zoom and its target to the same value, so
// neither a jump nor a zoom starts. Later calls return at once and keep the view the user has
// moved to.
void TakeOverEditorCamera(CGameCamera& camera)
{
  if (camera.m_bEditorActive)
    return;
  // The view stays where it is.
  camera.GetView(camera.m_EditorView, true);
  camera.m_fEditorZoom = camera.m_EditorView.z;
  camera.m_fEditorZoomTarget = camera.m_EditorView.z;
  camera.m_bEditorActive = true;
}

void CEdit::DeleteObject(CObject* object)
{
  CLevel* level = m_pLevel;
  if (!level || !object)
    return;
  CGameCamera& camera = GetGameState().m_Camera;
  TakeOverEditorCamera(camera);
  // Camera requests can point at the object about to go, so they are dropped first, as in
  // UndoRedo.
  camera.m_lStack.clear();
  // Must come before the removal, while the pointer is still good.
  level->m_SoundHandler.RemoveObject(object);
  level->RemoveObject(object->m_iId, &m_Selection);
  m_bPickRefresh = true;
  // Only notes that a restart is due; RefreshSelection does it and clears the note.
  m_bRestartPending = true;
}

void CEdit::CommitObjectEdit(const std::shared_ptr<CObject>& object, bool recordUndo, bool notify)
{
  CLevel* level = m_pLevel;
  // Only the level's own objects may be committed: ids above 0 without the runtime or map bit.
  // Anything else raises an assert and changes nothing.
  if (!object || object->m_iId <= 0 || (object->m_iId & (kObjectIdRuntime | kObjectIdMapLevel)) != 0)
  {
    ReportAssert(__FILE__, __LINE__);
    return;
  }
  if (!level)
    return;
  level->ReplaceObject(object, &m_Selection, recordUndo);
  if (notify)
  {
    object->OnEdited();
    RefreshImpulseLabels();
  }
  else
  {
    m_bRestartPending = true;
  }
}

// Turns the changes of all the listed objects into one undo step with the given name. Returns
// false and commits nothing if no object really changed. Ids that no longer resolve are skipped.
bool CEdit::RecordSelectionChanges(const std::vector<int32_t>& ids, bool notify, const char* name)
{
  CLevel* level = m_pLevel;
  if (!level)
    return false;
  bool changed = false;
  for (int32_t id : ids)
  {
    CObject* object = CEditSelection::Resolve(id, *level);
    if (!object)
      continue;
    // A world-map object changes in its own level.
    CLevel& owner = (id & kObjectIdMapLevel) && level->m_spMapLevel ? *level->m_spMapLevel : *level;
    // The |= still makes the call when changed is already true; an || would stop recording after
    // the first changed object.
    changed |= owner.RecordObjectChange(*object, &m_Selection);
    // The group object is recorded along with its member, so that an undo step holds both.
    if (CGroupable* groupable = object->GetGroupable(); groupable && groupable->m_iGroupId > 0)
      if (CObject* group = owner.FindById(groupable->m_iGroupId, true))
        changed |= owner.RecordObjectChange(*group, &m_Selection);
    if (notify)
      object->OnEdited();
  }
  if (!changed)
    return false;
  // With notify set each object has already taken its change through OnEdited; otherwise the level
  // is restarted to show it.
  if (!notify)
    RefreshSelection();
  BuildToolbar(-1);
  // Comes last, so the step is given the selection as the refresh left it, without ids that
  // vanished.
  level->m_Undo.CommitAction(name, &m_Selection);
  return true;
}

// Replays an effect level by rebuilding it once its longest effect and a pause have run out. Other
// levels, and effect levels with a longest duration of 0, are left alone.
void CEdit::Update()
{
  CLevel* level = m_pLevel;
  if (!level)
    return;
  const CObject_LevelInfo* info = AsLevelInfo(level->m_pLevelInfo);
  if (!info || !info->IsFxLevel() || level->m_iLongestFxDuration == 0)
    return;
  CGameState& game = GetGameState();
  const int64_t replayAt = level->m_iEntryGameClock + FxFrames(level->m_iLongestFxDuration + kFxReplayPause);
  // The replay waits for the clock to go past the mark: entered at 1000 with 180 frames to wait,
  // it comes at 1181 and not at 1180.
  if (game.m_iGameClock <= replayAt)
    return;
  // Counted as unsigned because signed overflow is undefined; after 2147483647 the counter goes on
  // at -2147483648.
  game.m_iFxReplayCounter =
    static_cast<int32_t>(static_cast<uint32_t>(game.m_iFxReplayCounter) + 1u);
  // The rebuild resets every node (their previews take the new seed) and
  // creates them again (their previews start at this frame).
  level->Reload();
  // The next wait counts from here. With the old entry clock the level would be rebuilt on every
  // update.
  level->m_iEntryGameClock = game.m_iGameClock;
}

namespace
{
// The objects go, the state array's come: the old ones stay alive with the
// level (their bodies, scene entries and role list places) until the
// restart that rebuilds it.
void RecreateObjects(CLevel& level)
{
  // Callers run ShowChanges first, since the new objects are created from the history's current
  // state.
  level.m_lReleasedObjects.insert(level.m_lReleasedObjects.end(), level.m_lObjects.begin(), level.m_lObjects.end());
  level.CreateObjects(level.m_Undo.m_Current);
}
} // namespace

// Moves one step through the history. An m_iCurrentStep of -1 means that nothing is undone;
// otherwise it is the index of the step shown. With 3 steps, undo goes from -1 by way of 2 to 1,
// and redo goes to 2, the last, which is stored as -1 again. Step 0 is the starting state, so
// fewer than two steps leave nothing to move through.
void CEdit::UndoRedo(bool undo)
{
  CLevel* level = m_pLevel;
  if (!level)
    return;
  CGameCamera& camera = GetGameState().m_Camera;
  TakeOverEditorCamera(camera);
  // The requests point at objects about to be replaced.
  camera.m_lStack.clear();
  // Nothing the rebuild lets go of is freed and loaded again meanwhile.
  std::vector<std::shared_ptr<CResourceBase>> resources;
  if (g_GameServices.m_pResourceHandler)
    g_GameServices.m_pResourceHandler->GetAllResources(resources);
  level->m_SoundHandler.Clear();
  m_Selection.Clear(*level);

  CUndo& history = level->m_Undo;
  const int32_t count = static_cast<int32_t>(history.m_lSteps.size());
  int32_t& shown = history.m_iCurrentStep;
  const std::vector<int32_t>* selection = nullptr;
  if (undo && count > 1)
  {
    if (shown == -1)
      shown = count - 1;
    // At step 0 there is nothing left to undo; the selection then stays cleared.
    if (shown > 0)
    {
      --shown;
      history.ShowChanges(history.m_lSteps[static_cast<size_t>(shown)].m_iChangeCount);
      const CUndo::CAction& undone = history.m_lSteps[static_cast<size_t>(shown) + 1];
      // Prefers what was selected before the undone step and falls back to what the step now shown
      // left selected. The pointer reaches into the history, so its steps must stay in place until
      // SelectList has run.
      selection = !undone.m_lSelectionBefore.empty()
                    ? &undone.m_lSelectionBefore
                    : &history.m_lSteps[static_cast<size_t>(shown)].m_lSelectionAfter;
      RecreateObjects(*level);
      if (shown == 0)
        level->m_iModified = kLevelUnmodified;
    }
  }
  else if (!undo && count > 1 && shown != -1 && shown < count - 1)
  {
    ++shown;
    const CUndo::CAction& redone = history.m_lSteps[static_cast<size_t>(shown)];
    history.ShowChanges(redone.m_iChangeCount);
    selection = &redone.m_lSelectionAfter;
    RecreateObjects(*level);
    if (shown + 1 == count)
    {
      // Back at the newest step the index returns to -1, which FormatModifiedMessage reads as all
      // steps being in effect.
      shown = -1;
      level->m_iModified = kLevelModifiedCurrent;
    }
    else if (shown != 0)
      level->m_iModified = kLevelModifiedCurrent;
  }
  if (selection)
    m_Selection.SelectList(selection->data(), selection->size(), *level);
  // This restarts the level, the rebuild the released objects are kept for, and must come before
  // the toolbar is built from the selection.
  RefreshSelection();
  BuildToolbar(-1);
  CIntPoint point;
  if (GetPointer(point))
    UpdateHover(point);
}

// Restarts the level and then repairs the selection: ids whose objects are gone are dropped and
// the remaining ones marked again. The toolbar is rebuilt only if something was dropped; otherwise
// the labels are enough.
void CEdit::RefreshSelection()
{
  CLevel* level = m_pLevel;
  m_bRestartPending = false;
  if (!level)
    return;
  // 1. A level without a ball (an effect preview) is rebuilt instead.
  if (level->m_pMainBall)
    level->ResetInPlace();
  else if (level->m_iActivityState >= kLevelSetUpWorld)
    level->Reload();
  // 2.
  std::vector<int32_t> kept = m_Selection.m_lSelected;
  bool removed = false;
  // Runs from the end so that an erase does not move ids still to be checked. With two ids it
  // visits 1 and 0; the test comes before the decrement takes effect, so the unsigned index ends
  // the loop properly.
  for (size_t i = kept.size(); i-- > 0;)
  {
    // Ids with the map bit count as absent, so world-map objects leave the selection at every
    // refresh.
    const int32_t id = kept[i];
    const bool present = (id & kObjectIdMapLevel) == 0 &&
                         (level->FindById(id, true) != nullptr || level->FindRuntimeById(id, true) != nullptr);
    if (!present)
    {
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
      removed = true;
    }
  }
  // The restart may have reset the objects' flags: the marks go on again.
  m_Selection.SelectList(kept.data(), kept.size(), *level);
  // 3.
  if (removed)
    BuildToolbar(-1);
  else
    RefreshImpulseLabels();
}
