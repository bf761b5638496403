// A small control tree drawn by the real renderer, headless: each control
// shows where it is, and drawing the built tree frame after frame takes
// nothing from the heap.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#define VANTRO_THREAD_ALLOCATIONS_API_ONLY
#include "../../Vantro/ThreadAllocations.h"
#include "UI/UI_Buttons.h"
#include "UI/UI_ColorPicker.h"
#include "UI/UI_Control.h"
#include "UI/UI_Text.h"
#include "UIDrawTestUtil.h"
#include "UITestUtil.h"
#include "Vantro/RenderDef.h"

using namespace UITest;

namespace
{
constexpr int kWidth = 320, kHeight = 280;
constexpr Color32 kBackground = 0xFF202830;
constexpr Color32 kShapeColour = 0xFF3366CC;
constexpr Color32 kBoxColour = 0xFFFFFF00;

struct CFrameTree
{
  CFontTT m_Font;
  bool m_bFont = OpenTestFont(m_Font, 18);
  std::shared_ptr<CUIRoot> m_spRoot = std::make_shared<CUIRoot>();
  std::shared_ptr<CUI_ColoredShape> m_spShape;
  std::shared_ptr<CUI_SolidButton> m_spButton;
  std::shared_ptr<CUI_Text> m_spText;
  std::shared_ptr<CUI_TextBox> m_spBox;
  std::shared_ptr<CUI_ColorPicker> m_spPicker;

  CFrameTree()
  {
    m_spShape = std::make_shared<CUI_ColoredShape>(CIntRect{10, 10, 60, 40}, 0u, kShapeColour);
    m_spButton = std::make_shared<CUI_SolidButton>(CIntRect{70, 10, 120, 40}, 1u);
    m_spText = std::make_shared<CUI_Text>(CIntPoint{250, 25}, 0, "Kestrune", &m_Font, 0xFFFFFFFF, 0u);
    m_spBox = std::make_shared<CUI_TextBox>(CIntPoint{300, 100}, "abc", &m_Font, kBoxColour, 0u);
    // Its parent, the root, sits at the screen origin.
    m_spPicker = std::make_shared<CUI_ColorPicker>(CIntRect{0, 60, 180, 240}, 0xFF808080);
    for (const std::shared_ptr<CUIControl>& c : std::vector<std::shared_ptr<CUIControl>>{
           m_spShape, m_spButton, m_spText, m_spBox, m_spPicker})
      m_spRoot->AddChild(c);
    m_spBox->SetFocus();
    // The pointer rests on the button.
    Play(*m_spRoot, {Move(80, 20)});
  }

  void Draw(CImageD3D& target, std::vector<CImageD3D*>& scratch)
  {
    RenderLock lock;
    PushRenderTarget(&target);
    ClearRenderTarget(kBackground);
    m_spRoot->Render(scratch);
    PopRenderTarget();
    ReleaseScratchImages(scratch);
  }
};

uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }

struct CPixels
{
  std::vector<uint32_t> m_l;
  uint32_t At(int x, int y) const { return m_l[static_cast<size_t>(y) * kWidth + x]; }
  // Pixels of the rectangle that differ from the other picture.
  int Differences(const CPixels& other, int x0, int y0, int x1, int y1) const
  {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        n += At(x, y) != other.At(x, y);
    return n;
  }
  // The brightest of the smallest channel around a point.
  uint32_t LightestAround(int cx, int cy, int radius) const
  {
    uint32_t best = 0;
    for (int y = cy - radius; y <= cy + radius; ++y)
      for (int x = cx - radius; x <= cx + radius; ++x)
      {
        const uint32_t c = At(x, y);
        best = std::max(best, std::min({Channel(c, 16), Channel(c, 8), Channel(c, 0)}));
      }
    return best;
  }
};

CPixels DrawTree(CFrameTree& tree)
{
  CImageD3D target;
  MakeTarget(target, kWidth, kHeight);
  std::vector<CImageD3D*> scratch;
  tree.Draw(target, scratch);
  return CPixels{ReadPixels(target)};
}

struct CRgbRange
{
  const char* m_pWhat;
  CIntPoint m_Point;
  uint32_t m_auMin[3];
  uint32_t m_auMax[3];
};
} // namespace

// Buttons, a coloured shape, a text, a focused text box with its caret and
// a colour picker drawn into a frame by the real renderer: each shows at its
// place, and the rest of the frame keeps the background.
TEST(UIFrame, ATreeOfControlsDrawsEachWhereItIs)
{
  CUIArtFolder art;
  ASSERT_TRUE(art.Ready());
  CFrameTree tree;
  ASSERT_TRUE(tree.m_bFont) << "the DejaVu face of fonts-dejavu-core";
  const CPixels frame = DrawTree(tree);

  EXPECT_EQ(frame.At(11, 11), kShapeColour);
  EXPECT_EQ(frame.At(59, 39), kShapeColour);
  EXPECT_EQ(frame.At(60, 25), kBackground) << "right of the shape";
  EXPECT_EQ(frame.At(65, 25), kBackground) << "between the shape and the button";

  // The hovered button lightens its rectangle a little, exactly there.
  const uint32_t hovered = frame.At(95, 25);
  for (int shift : {16, 8, 0})
  {
    EXPECT_GT(Channel(hovered, shift), Channel(kBackground, shift));
    EXPECT_LT(Channel(hovered, shift), Channel(kBackground, shift) + 0x18);
  }
  EXPECT_EQ(frame.At(70, 10), hovered);
  EXPECT_EQ(frame.At(119, 39), hovered);
  EXPECT_EQ(frame.At(120, 25), kBackground);
  // Pressed, it lightens more.
  Play(*tree.m_spRoot, {Down(80, 20)});
  const CPixels pressed = DrawTree(tree);
  EXPECT_GT(Channel(pressed.At(95, 25), 16), Channel(hovered, 16));
  Play(*tree.m_spRoot, {Up(80, 20)});

  // The text: white glyphs inside its rectangle only.
  const CIntRect t = tree.m_spText->m_Rect;
  ASSERT_GT(t.right - t.left, 40);
  CPixels blank{std::vector<uint32_t>(static_cast<size_t>(kWidth) * kHeight, kBackground)};
  EXPECT_GT(frame.Differences(blank, t.left, t.top, t.right, t.bottom), 40) << "the glyphs";
  EXPECT_GT(frame.LightestAround((t.left + t.right) / 2, (t.top + t.bottom) / 2, 8), 200u);
  EXPECT_EQ(frame.Differences(blank, t.left - 6, t.top - 6, t.left, t.bottom + 6), 0) << "left of the text";
  EXPECT_EQ(frame.Differences(blank, t.right + 1, t.top - 6, kWidth, t.bottom + 6), 0) << "right of the text";

  // The text box ends at its anchor; with the focus it shows a caret after
  // the last letter, which goes with the focus.
  const CIntRect b = tree.m_spBox->m_Rect;
  EXPECT_EQ(b.right, 300);
  EXPECT_GT(frame.Differences(blank, b.left, b.top, b.right, b.bottom), 20) << "the letters";
  tree.m_spRoot->ClearFocus();
  const CPixels unfocused = DrawTree(tree);
  const int caretX = b.left + static_cast<int>(tree.m_Font.GetTextWidth("abc", 3, 1.0f) + 0.5f) - 2;
  const int caretDiff = frame.Differences(unfocused, caretX - 3, b.top - 2, caretX + 8, b.bottom + 4);
  EXPECT_GT(caretDiff, 5) << "the caret";
  EXPECT_EQ(frame.Differences(unfocused, 0, 0, kWidth, kHeight), caretDiff) << "nothing else changes with the focus";
  EXPECT_GT(Channel(frame.At(caretX + 3, (b.top + b.bottom) / 2), 16), 0x80u) << "a yellow bar";
  EXPECT_LT(Channel(frame.At(caretX + 3, (b.top + b.bottom) / 2), 0), 0x80u);

  // The picker: its panel, the hue ring round its centre (90, 150), the
  // triangle towards the pure hue, the handles, and the eyedropper button
  // at (190, 250).
  const CRgbRange picker[] = {
    {"panel corner", {2, 62}, {150, 150, 150}, {230, 230, 230}},
    {"ring, left: hue 90", {22, 150}, {90, 200, 0}, {170, 255, 70}},
    {"ring, below: hue 180", {90, 218}, {0, 190, 190}, {70, 255, 255}},
    {"ring, right: hue 270", {158, 150}, {90, 0, 190}, {170, 70, 255}},
    {"triangle near the white vertex", {59, 112}, {200, 200, 200}, {255, 255, 255}},
    {"triangle near the black vertex", {59, 188}, {0, 0, 0}, {60, 60, 60}},
    {"triangle near the hue vertex", {138, 150}, {190, 0, 0}, {255, 70, 70}},
  };
  for (const CRgbRange& p : picker)
  {
    const uint32_t c = frame.At(p.m_Point.x, p.m_Point.y);
    SCOPED_TRACE(::testing::Message() << p.m_pWhat << ": " << std::hex << c);
    for (int i = 0; i < 3; ++i)
    {
      const uint32_t v = Channel(c, 16 - 8 * i);
      EXPECT_GE(v, p.m_auMin[i]);
      EXPECT_LE(v, p.m_auMax[i]);
    }
  }
  // Grey 0.5 at saturation 0 puts the triangle's handle on its left edge
  // (56, 150); hue 0 the ring's straight up (90, 82): white rings there.
  EXPECT_GT(frame.LightestAround(61, 150, 2), 200u) << "the triangle's handle";
  EXPECT_GT(frame.LightestAround(95, 82, 2), 200u) << "the ring's handle";
  EXPECT_GT(frame.Differences(blank, 176, 236, 204, 264), 100) << "the eyedropper button";
}

// Once built, the tree draws 100 frames without one heap allocation on the
// drawing thread.
TEST(UIFrame, ABuiltTreeDrawsOneHundredFramesWithoutAllocating)
{
  if (!AllocationCountingWorks())
    GTEST_SKIP() << "a sanitizer owns operator new: nothing can be counted";
  CUIArtFolder art;
  ASSERT_TRUE(art.Ready());
  CFrameTree tree;
  ASSERT_TRUE(tree.m_bFont);
  CImageD3D target;
  MakeTarget(target, kWidth, kHeight);
  std::vector<CImageD3D*> scratch;
  scratch.reserve(kScratchImageReserve);
  for (int i = 0; i < 3; ++i)
    tree.Draw(target, scratch);
  StartCountingAllocations();
  for (int i = 0; i < 100; ++i)
    tree.Draw(target, scratch);
  const size_t allocations = StopCountingAllocations();
  EXPECT_EQ(allocations, 0u) << DescribeCountedAllocations();
}
