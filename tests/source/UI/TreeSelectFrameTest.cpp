// Tree menus in the program's real frame, headless: the system's loop runs
// an application that draws a menu with the sample fonts and pictures our
// tools make, and the frame is read back as drawn. A game menu shows white
// labels where its layout puts them with the focused one larger; an editor
// menu shows its panel, grey labels, the check mark, the submenu arrow and
// the key cap; and drawing an open menu frame after frame allocates nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#define VANTRO_THREAD_ALLOCATIONS_API_ONLY
#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../../Vantro/ThreadAllocations.h"
#include "Kestrune_GameServices.h"
#include "UI/Kestrune_TreeSelectItem.h"
#include "UI/UI_TreeSelect.h"
#include "Vantro/Display.h"
#include "Vantro/Extras/FontTT.h"
#include "Vantro/Font1252.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/Platform/Window.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/_Win32/System_DirectX.h"

namespace
{
constexpr Color32 kBackground = 0xFF1A2233;
constexpr int kShotFrame = 12;

struct CShot
{
  int m_iWidth = 0;
  int m_iHeight = 0;
  std::vector<uint32_t> m_lPixels;
  uint32_t At(int x, int y) const { return m_lPixels[static_cast<size_t>(y) * m_iWidth + x]; }
};

int Luma(uint32_t c) { return (((c >> 16) & 0xFF) * 2 + ((c >> 8) & 0xFF) * 5 + (c & 0xFF)) / 8; }
bool IsWhite(uint32_t c) { return ((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) > 200 && (c & 0xFF) > 200; }

// The box of the pixels inside the rectangle that pass the test; empty
// (left > right) when none does.
CIntRect BoxOf(const CShot& shot, CIntRect r, const std::function<bool(uint32_t)>& test)
{
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, shot.m_iWidth);
  r.bottom = std::min(r.bottom, shot.m_iHeight);
  CIntRect box{r.right, r.bottom, r.left - 1, r.top - 1};
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (test(shot.At(x, y)))
      {
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x + 1);
        box.bottom = std::max(box.bottom, y + 1);
      }
  return box;
}

bool Empty(const CIntRect& box) { return box.left >= box.right; }

std::vector<uint8_t> ReadBytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// With TREESELECT_SHOT set, the frame is also written there (a PPM picture)
// to look at.
void WriteShotIfAsked(const CShot& shot, const char* name)
{
  const char* folder = getenv("TREESELECT_SHOT");
  if (!folder)
    return;
  FILE* f = fopen((std::string(folder) + "/" + name + ".ppm").c_str(), "wb");
  if (!f)
    return;
  fprintf(f, "P6 %d %d 255\n", shot.m_iWidth, shot.m_iHeight);
  for (uint32_t c : shot.m_lPixels)
  {
    const unsigned char rgb[3] = {static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 8),
                                  static_cast<unsigned char>(c)};
    fwrite(rgb, 1, 3, f);
  }
  fclose(f);
}

// The menus' fonts and pictures, loaded from the working folder the tools
// drew into.
struct CMenuArt
{
  CFontTT m_MenuFont;
  CFont1252 m_EditFont;
  CFont1252 m_ButtonFont;
  CImageD3D m_GameArrow, m_GameCheck, m_GameKeyCap;
  CImageD3D m_EditArrow, m_EditCheck, m_EditKeyCap;

  bool Load()
  {
    const std::vector<uint8_t> face = ReadBytes("data/font/menu.font");
    if (face.empty())
      return false;
    CByteArray bytes;
    bytes.Allocate(static_cast<int>(face.size()));
    std::copy(face.begin(), face.end(), bytes.Data());
    if (!m_MenuFont.OpenFace(std::move(bytes)))
      return false;
    m_MenuFont.SetSize(30);
    m_EditFont.Load("data/font_menus", ImageFormat_8Bit);
    m_ButtonFont.Load("data/edit/font_buttons", ImageFormat_8Bit);
    const struct
    {
      CImageD3D* m_pImage;
      const char* m_pName;
    } images[] = {{&m_GameArrow, "data/ui/menu_arrow"},     {&m_GameCheck, "data/ui/menu_check"},
                  {&m_GameKeyCap, "data/ui/menu_keycap"},   {&m_EditArrow, "data/edit/dialog_arrow"},
                  {&m_EditCheck, "data/edit/dialog_check"}, {&m_EditKeyCap, "data/edit/keyboard_shortcut"}};
    for (const auto& image : images)
    {
      LoadImage(*image.m_pImage, image.m_pName, -1, ImageFlag_LoadQuiet);
      if (!image.m_pImage->IsCreated())
        return false;
    }
    return true;
  }
};

// What a run leaves for the test: the frame, and each item's place and
// label width at the time of the shot.
struct CRunResult
{
  bool m_bArt = false;
  CShot m_Shot;
  std::vector<CIntRect> m_lRects;
  std::vector<float> m_lLabelWidths;
  std::vector<std::string> m_lLabels;
  float m_fScale = 1.0f;
  int32_t m_iAscent = 0;
  int32_t m_iSmallAscent = 0;
  CIntRect m_Alternative;
  int32_t m_iAlternativeWidth = 0;
};
CRunResult g_Run;

enum class EMenuShot
{
  Game,
  Editor,
  WideAlternative,
};

class CMenuShotApp : public CApp
{
public:
  CMenuShotApp(CSystemBase* system, EMenuShot kind) : CApp(system), m_eKind(kind) {}

  // A 16:9 frame whatever the desktop is, as the menus are laid out for one.
  void SetupVideoMode() override { m_pSystem->m_pDisplay->AddDisplay(0, 1280, 720, 0, 0); }
  void Init() override { g_Run.m_bArt = m_Art.Load(); }

  void Build(int width, int height)
  {
    const float k = static_cast<float>(height) / 1080.0f;
    g_Run.m_fScale = k;
    g_GameServices.m_iDisplayHeight = height;
    m_spRoot->AddChild(m_spMenu);
    if (m_eKind == EMenuShot::Editor)
    {
      m_spMenu->m_pFont = &m_Art.m_EditFont;
      m_spMenu->m_pOutlineFont = &m_Art.m_ButtonFont;
      m_spMenu->m_pArrowImage = &m_Art.m_EditArrow;
      m_spMenu->m_pCheckImage = &m_Art.m_EditCheck;
      m_spMenu->m_pKeyCapImage = &m_Art.m_EditKeyCap;
      m_spMenu->AddItem("save", "Save level", nullptr, "ctrl+s");
      m_spMenu->AddItem("grid", "Snap to grid")->m_bChecked = true;
      CUI_TreeSelectItem* add = m_spMenu->AddItem("add", "Add object");
      add->AddItem("bumper", "Bumper");
      add->AddItem("flipper", "Flipper");
      m_spMenu->AddValueItem(0, "Level: meadow_west")->m_bDisabled = true;
      m_spMenu->AddItem("quit", "Quit editor");
      m_spMenu->Open(CIntPoint{width / 3, height / 2}, CIntRect{0, 0, width, height}, k, 0);
      m_spMenu->ShowModal();
      m_spMenu->RootItem()->Child(0)->SetFocus();
      return;
    }
    UseKestruneItems(*m_spMenu);
    m_spMenu->m_pFont = &m_Art.m_MenuFont;
    m_spMenu->m_pOutlineFont = &m_Art.m_MenuFont;
    m_spMenu->m_pArrowImage = &m_Art.m_GameArrow;
    m_spMenu->m_pCheckImage = &m_Art.m_GameCheck;
    m_spMenu->m_pKeyCapImage = &m_Art.m_GameKeyCap;
    if (m_eKind == EMenuShot::Game)
    {
      for (const char* label : {"Resume", "Options", "Credits", "Quit"})
        m_spMenu->AddItem(label, label);
      // A row whose label is longer than the room before its alternatives.
      CUI_TreeSelectItem* row =
          m_spMenu->AddItem("effects", "Effects volume of every single sound in the whole wide world");
      row->m_bChoiceRow = true;
      for (int v = 0; v <= 3; ++v)
        row->AddValueItem(v, std::to_string(v).c_str());
    }
    else
    {
      CUI_TreeSelectItem* row = m_spMenu->AddItem("mode", "Mode");
      row->m_bChoiceRow = true;
      std::string wide;
      while (m_Art.m_MenuFont.GetTextWidth(wide.c_str(), static_cast<int>(wide.size()), 1.0f) < 1200.0f)
        wide += "W";
      row->AddItem("wide", wide.c_str())->m_bChecked = true;
      row->AddItem("narrow", "ab");
    }
    // The wide alternative's row is opened at the left edge so that it fits.
    const int32_t x = m_eKind == EMenuShot::Game ? RoundHalfAway(0.1f * static_cast<float>(width)) : 0;
    m_spMenu->Open(CIntPoint{x, RoundHalfAway(0.3f * static_cast<float>(height))}, CIntRect{0, 0, width, height}, k, 0);
    m_spMenu->ShowModal();
    m_spMenu->RootItem()->Child(m_eKind == EMenuShot::Game ? 1 : 0)->SetFocus();
  }

  void Render(std::vector<CImageD3D*>& scratch, int) override
  {
    ++m_iFrameCounter;
    CImageD3D* screen = GetCurrentRenderTarget();
    if (!screen || !g_Run.m_bArt)
    {
      Sys_PushQuitEvent();
      return;
    }
    if (!m_spMenu->IsOpen())
      Build(screen->m_iWidth, screen->m_iHeight);
    ClearRenderTarget(kBackground);
    m_spRoot->Render(scratch);
    if (++m_iFrames != kShotFrame)
      return;
    CShot& shot = g_Run.m_Shot;
    shot.m_iWidth = screen->m_iWidth;
    shot.m_iHeight = screen->m_iHeight;
    shot.m_lPixels = ReadPixels(*screen);
    CUI_TreeSelectItem* root = m_spMenu->RootItem();
    for (size_t i = 0; i < root->m_lChildren.size(); ++i)
    {
      g_Run.m_lRects.push_back(root->Child(i)->GetAbsoluteRect());
      g_Run.m_lLabelWidths.push_back(root->Child(i)->LabelWidth());
      g_Run.m_lLabels.push_back(root->Child(i)->m_sLabel);
    }
    for (size_t i = 0; i < root->m_lChildren.size(); ++i)
    {
      if (!root->Child(i)->m_bChoiceRow)
        continue;
      g_Run.m_Alternative = root->Child(i)->Child(0)->GetAbsoluteRect();
      g_Run.m_iAlternativeWidth = root->Child(i)->Child(0)->m_LabelImage.m_iWidth;
      break;
    }
    g_Run.m_iAscent = m_spMenu->m_pFont->m_iAscent;
    g_Run.m_iSmallAscent = m_spMenu->m_pFont->m_iSmallAscent;
    Sys_PushQuitEvent();
  }

  ~CMenuShotApp() override
  {
    m_spMenu.reset();
    m_spRoot.reset();
  }

private:
  EMenuShot m_eKind;
  CMenuArt m_Art;
  std::shared_ptr<CUIRoot> m_spRoot = std::make_shared<CUIRoot>();
  std::shared_ptr<CUI_TreeSelect> m_spMenu = std::make_shared<CUI_TreeSelect>();
  int m_iFrames = 0;
};

class TreeSelectFrame : public testing::Test
{
protected:
  void SetUp() override
  {
    m_iScreenHeight = g_GameServices.m_iDisplayHeight;
    m_bSourceData = g_Renderer.m_bSourceDataMode;
    const std::string tools = VANTRO_TOOLS_DIR;
    for (const char* tool : {"make_menu_art", "make_fonts"})
    {
      const std::string path = tools + "/" + tool;
      ASSERT_TRUE(std::filesystem::exists(path)) << tool << " is built beside the tests";
      ASSERT_EQ(Sys_SpawnProcess({path, m_Dir.Path()}, true, true), 0) << tool;
    }
  }
  void TearDown() override
  {
    g_GameServices.m_iDisplayHeight = m_iScreenHeight;
    g_Renderer.m_bSourceDataMode = m_bSourceData;
  }

  // One run of the program's loop drawing the menu; the result in g_Run.
  void RunShot(EMenuShot kind)
  {
    g_Run = CRunResult();
    // The loop makes its own device; the tests' renderer comes back for the
    // tests after this one.
    if (g_Renderer.m_spDevice)
      g_Renderer.Shutdown();
    g_Renderer.m_bSourceDataMode = true;
    CSystem_DirectX* system = new CSystem_DirectX();
    system->m_Sound.m_bSoundOff = 1;
    testing::internal::CaptureStdout();
    const bool ran = system->Run(new CMenuShotApp(system, kind), "");
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ran) << log;
    EXPECT_EQ(FinishEntryPoint(system), 0);
    ASSERT_TRUE(g_Run.m_bArt) << "the menu's fonts and pictures did not load\n" << log;
    ASSERT_FALSE(g_Run.m_Shot.m_lPixels.empty()) << log;
    WriteShotIfAsked(g_Run.m_Shot, testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  CTestWorkingDir m_Dir;
  int32_t m_iScreenHeight = 0;
  bool m_bSourceData = false;
};
} // namespace

TEST_F(TreeSelectFrame, AGameMenuShowsItsLabelsWhereTheLayoutPutsThemTheFocusedOneLarger)
{
  RunShot(EMenuShot::Game);
  const CShot& shot = g_Run.m_Shot;
  const float k = g_Run.m_fScale;
  ASSERT_EQ(g_Run.m_lRects.size(), 5u);
  std::vector<CIntRect> boxes;
  for (size_t i = 0; i < g_Run.m_lRects.size(); ++i)
  {
    const CIntRect a = g_Run.m_lRects[i];
    // Each label's white pixels, looked for around its row.
    const CIntRect search{a.left - 40, a.top - RoundHalfAway(12.0f * k), a.right + 200, a.bottom + RoundHalfAway(2.0f * k)};
    const CIntRect box = BoxOf(shot, search, IsWhite);
    ASSERT_LT(box.left, box.right) << g_Run.m_lLabels[i] << " is not drawn";
    boxes.push_back(box);
    const float x = static_cast<float>(a.left) + static_cast<float>(RoundHalfAway(20.0f * k) / 2);
    EXPECT_NEAR(box.left, x, 4.0f * k + 2.0f) << g_Run.m_lLabels[i] << " starts where its row does";
    const float cy = static_cast<float>(a.top) + static_cast<float>(RoundHalfAway(50.0f * k) / 2);
    EXPECT_LT(box.top, cy) << g_Run.m_lLabels[i];
    EXPECT_GT(box.bottom, cy) << g_Run.m_lLabels[i] << " straddles its row's middle";
    const float width = static_cast<float>(box.right - box.left) / (g_Run.m_lLabelWidths[i] * k);
    if (i == 4)
    {
      // Cut where the row's alternatives begin, not drawn over them.
      const int32_t room = g_Run.m_Alternative.left;
      ASSERT_GT(static_cast<float>(a.left) + g_Run.m_lLabelWidths[i] * k, static_cast<float>(room) + 20.0f);
      EXPECT_LE(box.right, room + 1) << "the long label runs into its alternatives";
      EXPECT_GE(box.right, room - RoundHalfAway(20.0f * k)) << "the long label is cut short of its room";
    }
    else if (i == 1)
      EXPECT_NEAR(width, 1.4f, 0.1f) << "the focused label is drawn 40 percent larger";
    else
      EXPECT_NEAR(width, 1.0f, 0.1f) << g_Run.m_lLabels[i];
  }
  for (size_t i = 1; i < boxes.size(); ++i)
    EXPECT_GT(boxes[i].top, boxes[i - 1].top) << "one column, top to bottom";
  // Nothing white above or below the labels.
  EXPECT_TRUE(Empty(BoxOf(shot, CIntRect{0, 0, shot.m_iWidth, boxes.front().top - 3}, IsWhite)));
  EXPECT_TRUE(Empty(BoxOf(shot, CIntRect{0, boxes.back().bottom + 3, shot.m_iWidth, shot.m_iHeight}, IsWhite)));
  EXPECT_EQ(shot.At(shot.m_iWidth - 2, 2), kBackground);
}

TEST_F(TreeSelectFrame, AnEditorMenuShowsItsPanelLabelsCheckArrowAndKeyCap)
{
  RunShot(EMenuShot::Editor);
  const CShot& shot = g_Run.m_Shot;
  const float k = g_Run.m_fScale;
  auto r = [k](float v) { return RoundHalfAway(v * k); };
  ASSERT_EQ(g_Run.m_lRects.size(), 5u);
  auto dark = [](uint32_t c) { return Luma(c) < 140; };
  for (size_t i = 0; i < g_Run.m_lRects.size(); ++i)
  {
    const CIntRect a = g_Run.m_lRects[i];
    // The panel behind the level is light grey where no text is.
    EXPECT_GT(Luma(shot.At(a.right - 3, a.top + 2)), 150) << g_Run.m_lLabels[i];
    // The label: dark text from its start (past the check column), inside the row.
    const int x = a.left + r(20) / 2 + r(20) / 2 + r(20);
    const CIntRect box = BoxOf(shot, CIntRect{a.left + r(20) / 2 + r(20) + r(4), a.top, a.right, a.bottom}, dark);
    ASSERT_LT(box.left, box.right) << g_Run.m_lLabels[i] << " is not drawn";
    EXPECT_NEAR(box.left, x, 3.0f * k + 2.0f) << g_Run.m_lLabels[i];
    EXPECT_LE(box.right, a.right) << g_Run.m_lLabels[i] << " stays in its column";
  }
  // The focused first item is lit above the others.
  EXPECT_GT(Luma(shot.At(g_Run.m_lRects[0].right - 3, g_Run.m_lRects[0].top + 2)),
            Luma(shot.At(g_Run.m_lRects[4].right - 3, g_Run.m_lRects[4].top + 2)));
  // The disabled line is lighter grey than an enabled label.
  auto darkest = [&](const CIntRect& a) {
    int least = 255;
    for (int y = a.top; y < a.bottom; ++y)
      for (int x = a.left; x < a.right; ++x)
        least = std::min(least, Luma(shot.At(x, y)));
    return least;
  };
  EXPECT_GT(darkest(g_Run.m_lRects[3]), darkest(g_Run.m_lRects[4]) + 20);
  // The check mark of "Snap to grid" in the check column.
  const CIntRect grid = g_Run.m_lRects[1];
  auto checkColumn = [&](const CIntRect& a) {
    return BoxOf(shot, CIntRect{a.left, a.top, a.left + r(20) / 2 + r(20) + r(4), a.bottom}, dark);
  };
  EXPECT_FALSE(Empty(checkColumn(grid))) << "no check mark";
  EXPECT_TRUE(Empty(checkColumn(g_Run.m_lRects[4]))) << "a check mark on an unchecked item";
  // The arrow of the item with a submenu, right of its label.
  const CIntRect add = g_Run.m_lRects[2];
  const int arrowX = add.left + r(20) / 2 + r(20) / 2 + r(20) + r(g_Run.m_lLabelWidths[2]) + r(16.0f / 2 + 8);
  const CIntRect arrow = BoxOf(shot, CIntRect{arrowX - r(10), add.top, arrowX + r(10), add.bottom},
                               [](uint32_t c) { return Luma(c) < 200; });
  EXPECT_LT(arrow.left, arrow.right) << "no arrow";
  // The key cap right of the focused item, outside the panel.
  const CIntRect save = g_Run.m_lRects[0];
  const CIntRect cap = BoxOf(shot, CIntRect{save.right, save.top, save.right + r(60), save.bottom},
                             [](uint32_t c) { return c != kBackground; });
  EXPECT_LT(cap.left, cap.right) << "no key cap";
}

TEST_F(TreeSelectFrame, AVeryWideAlternativeIsDrawnNoWiderThanItsLimit)
{
  RunShot(EMenuShot::WideAlternative);
  const CShot& shot = g_Run.m_Shot;
  const float k = g_Run.m_fScale;
  ASSERT_GT(g_Run.m_iAlternativeWidth, 1200);
  // The checked alternative of the focused row shows at full size: 1.2.
  const float scale = 1.2f * k;
  const CIntRect cell = g_Run.m_Alternative;
  const CIntRect box = BoxOf(shot, CIntRect{0, cell.top - RoundHalfAway(30.0f * k), shot.m_iWidth, cell.bottom + RoundHalfAway(10.0f * k)},
                             [&](uint32_t c) { return IsWhite(c); });
  ASSERT_LT(box.left, box.right);
  const CIntRect label = BoxOf(shot, CIntRect{g_Run.m_lRects[0].left, g_Run.m_lRects[0].top,
                                              g_Run.m_lRects[0].left + RoundHalfAway(200.0f * k), g_Run.m_lRects[0].bottom},
                               IsWhite);
  // The alternative's own pixels start right of the row's label.
  const CIntRect alternative = BoxOf(shot, CIntRect{label.right + 4, box.top, shot.m_iWidth, box.bottom}, IsWhite);
  ASSERT_LT(alternative.left, alternative.right);
  EXPECT_LE(alternative.right - alternative.left, RoundHalfAway(1100.0f * scale) + 2);
  EXPECT_GE(alternative.right - alternative.left, RoundHalfAway(1000.0f * scale))
      << "shrunk, not cut: " << alternative.left << "-" << alternative.right << " of " << shot.m_iWidth << " x "
      << shot.m_iHeight << ", cell " << cell.left << "-" << cell.right << ", image " << g_Run.m_iAlternativeWidth;

  const float unscaledLeft = static_cast<float>(cell.left + cell.right) / 2.0f -
                             static_cast<float>(g_Run.m_iAlternativeWidth) * scale / 2.0f;
  EXPECT_NEAR(alternative.left, unscaledLeft, 4.0f) << "it keeps the left edge of the unshrunk label";
}

// A built, open menu drawn frame after frame (its fades and its scroll
// running) takes nothing from the heap.
TEST(TreeSelectIdle, OneHundredFramesOfAnOpenMenuAllocateNothing)
{
  if (!AllocationCountingWorks())
    GTEST_SKIP() << "allocations are not counted under a sanitizer";
  ASSERT_TRUE(TestRendererUp());
  std::vector<uint8_t> face = ReadBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_FALSE(face.empty());
  CFontTT font;
  CByteArray bytes;
  bytes.Allocate(static_cast<int>(face.size()));
  std::copy(face.begin(), face.end(), bytes.Data());
  ASSERT_TRUE(font.OpenFace(std::move(bytes)));
  font.SetSize(30);
  struct CRestoreSystem
  {
    CSystemBase* m_pOuter = g_pSystem;
    ~CRestoreSystem() { g_pSystem = m_pOuter; }
  } restore;
  CSystemBase system;
  system.TakeApplication(new CApp(&system));
  std::atomic<int32_t>& frame = system.GetApplication()->m_iFrameCounter;

  auto root = std::make_shared<CUIRoot>();
  auto game = std::make_shared<CUI_TreeSelect>();
  auto editor = std::make_shared<CUI_TreeSelect>();
  UseKestruneItems(*game);
  for (const auto& menu : {game, editor})
  {
    menu->m_pFont = &font;
    menu->m_pOutlineFont = &font;
    root->AddChild(menu);
  }
  game->AddItem("resume", "Resume");
  CUI_TreeSelectItem* volume = game->AddItem("volume", "Volume");
  volume->m_bChoiceRow = true;
  for (int v = 0; v <= 10; ++v)
    volume->AddValueItem(v, std::to_string(v).c_str())->m_bChecked = v == 4;
  game->AddItem("quit", "Quit");
  game->Open(CIntPoint{100, 100}, CIntRect{0, 0, 640, 360}, 0.5f, 0);
  editor->AddItem("save", "Save", nullptr, "ctrl+s");
  CUI_TreeSelectItem* sub = editor->AddItem("sub", "A submenu");
  for (int i = 0; i < 12; ++i)
    sub->AddItem("x", "a long entry that needs scrolling");
  editor->Open(CIntPoint{500, 200}, CIntRect{0, 0, 640, 360}, 0.5f, 0);
  editor->ShowModal();

  CImageD3D target;
  MakeTarget(target, 640, 360);
  std::vector<CImageD3D*> scratch;
  auto draw = [&] {
    RenderLock lock;
    PushRenderTarget(&target);
    ClearRenderTarget(kBackground);
    root->Render(scratch);
    PopRenderTarget();
    ReleaseScratchImages(scratch);
    ++frame;
  };
  // The first frames render each label once and the shortcut's outline.
  editor->RootItem()->Child(0)->SetFocus();
  for (int i = 0; i < 3; ++i)
    draw();
  sub->ExpandAndFocusFirst();
  volume->SetFocus();
  for (int i = 0; i < 3; ++i)
    draw();
  // Fades, the scroll and the focused row's alternatives all move now.
  volume->Child(4)->OnFocusLost();
  volume->Child(5)->OnFocus();
  StartCountingAllocations();
  for (int i = 0; i < 100; ++i)
    draw();
  const size_t count = StopCountingAllocations();
  EXPECT_EQ(count, 0u) << DescribeCountedAllocations();
  EXPECT_EQ(editor->ScrollOffsetNow(), editor->m_iScrollTarget);
  EXPECT_LT(editor->m_iScrollTarget, 0) << "the wide submenu scrolled";
  game.reset();
  editor.reset();
}
