// The basic controls driven through a real root with recorded input
// events: the buttons' click rule, the drag button's threshold, text
// placement, the text box's editing and the colour picker's picks.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "UI/UI_Buttons.h"
#include "UI/UI_ColorPicker.h"
#include "UI/UI_Control.h"
#include "UI/UI_Text.h"
#include "UIDrawTestUtil.h"
#include "UITestUtil.h"

using namespace UITest;

namespace
{
void Count(void* counter, CUIControl*) { ++*static_cast<int*>(counter); }

struct CDragCounts
{
  int m_iPress = 0, m_iDrag = 0, m_iDragEnd = 0, m_iPlain = 0, m_iClick = 0;
};
} // namespace

// A drag button released after moving exactly 5 pixels (25 = 25) reports a
// plain release; from 6 pixels on it reports drags and the drag end, with
// the offset press point minus pointer.
TEST(UIControls, DragButtonTellsADragFromAPlainReleaseAtTwentyFiveSquarePixels)
{
  struct Row
  {
    CIntPoint m_Move;
    bool m_bDrag;
  };
  const Row rows[] = {
    {{5, 0}, false}, {{0, -5}, false}, {{3, 4}, false}, {{6, 0}, true}, {{0, 6}, true}, {{4, 4}, true}, {{-6, 0}, true},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(::testing::Message() << "moved " << row.m_Move.x << "," << row.m_Move.y);
    auto root = std::make_shared<CUIRoot>();
    auto button = std::make_shared<CUI_SolidDragButton>(CIntRect{10, 10, 110, 110}, 3u);
    root->AddChild(button);
    CDragCounts n;
    button->m_Press = CUICallback(Count, &n.m_iPress);
    button->m_Drag = CUICallback(Count, &n.m_iDrag);
    button->m_DragEnd = CUICallback(Count, &n.m_iDragEnd);
    button->m_PlainRelease = CUICallback(Count, &n.m_iPlain);
    button->m_Click = CUICallback(Count, &n.m_iClick);
    const int x = 50 + row.m_Move.x, y = 50 + row.m_Move.y;
    Play(*root, {Down(50, 50), Move(x, y), Move(x, y), Up(x, y)});
    EXPECT_EQ(n.m_iPress, 1);
    EXPECT_EQ(n.m_iDrag, row.m_bDrag ? 2 : 0);
    EXPECT_EQ(n.m_iDragEnd, row.m_bDrag ? 1 : 0);
    EXPECT_EQ(n.m_iPlain, row.m_bDrag ? 0 : 1);
    EXPECT_EQ(n.m_iClick, 1) << "released over the button";
    EXPECT_FALSE(button->HasCapture());
    if (row.m_bDrag)
    {
      EXPECT_EQ(button->m_DragOffset.x, -row.m_Move.x);
      EXPECT_EQ(button->m_DragOffset.y, -row.m_Move.y);
    }
  }
}

// Moves and releases reach a drag button that does not hold the capture
// (routed to it as the hovered control): they do nothing.
TEST(UIControls, DragButtonIgnoresMovesAndReleasesWithoutTheCapture)
{
  auto root = std::make_shared<CUIRoot>();
  auto button = std::make_shared<CUI_SolidDragButton>(CIntRect{10, 10, 110, 110}, 0u);
  root->AddChild(button);
  CDragCounts n;
  button->m_Drag = CUICallback(Count, &n.m_iDrag);
  button->m_PlainRelease = CUICallback(Count, &n.m_iPlain);
  button->m_Click = CUICallback(Count, &n.m_iClick);
  Play(*root, {Move(20, 20), Move(90, 90), Up(90, 90)});
  EXPECT_EQ(n.m_iDrag + n.m_iPlain + n.m_iClick, 0);
}

// The click rule of image and solid buttons: the release empties the root's
// capture and clicks when the button is hovered, whoever captured; a button
// its own press callback took out of the tree does not click.
TEST(UIControls, SolidAndImageButtonsClickOnAHoveredRelease)
{
  CUIArtFolder art;
  ASSERT_TRUE(art.Ready());
  auto root = std::make_shared<CUIRoot>();
  auto solid = std::make_shared<CUI_SolidButton>(CIntRect{0, 0, 40, 40}, 5u);
  auto image = std::make_shared<CUI_ImageButton>(CIntPoint{100, 100}, "edit/colorpicker_eyedropper", 6u);
  root->AddChild(solid);
  root->AddChild(image);
  EXPECT_EQ(solid->GetFlagsValue(), 5u);
  EXPECT_NE(solid->m_uFlags & kUIFlag_HitTestable, 0u);
  EXPECT_EQ(image->GetFlagsValue(), 6u);
  // The picture's size, centred on the point.
  EXPECT_EQ(image->m_Rect.left, 100 - kColorPickerEyedropperSize / 2);
  EXPECT_EQ(image->m_Rect.right, image->m_Rect.left + kColorPickerEyedropperSize);
  EXPECT_EQ(image->m_Rect.bottom - image->m_Rect.top, kColorPickerEyedropperSize);

  struct Row
  {
    const char* m_pCase;
    std::vector<CInputEvent> m_lEvents;
    int m_iSolid, m_iImage;
  };
  const Row rows[] = {
    {"solid pressed and released", {Down(10, 10), Up(10, 10)}, 1, 0},
    {"image pressed and released", {Down(100, 100), Up(100, 100)}, 0, 1},
    {"pressed on one, released on the other", {Down(10, 10), Move(100, 100), Up(100, 100)}, 0, 0},
    {"pressed on empty space, released on the image", {Down(60, 10), Move(100, 100), Up(100, 100)}, 0, 1},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pCase);
    int solidClicks = 0, imageClicks = 0;
    solid->m_Click = CUICallback(Count, &solidClicks);
    image->m_Click = CUICallback(Count, &imageClicks);
    Play(*root, row.m_lEvents);
    EXPECT_EQ(solidClicks, row.m_iSolid);
    EXPECT_EQ(imageClicks, row.m_iImage);
    EXPECT_EQ(root->GetCapture(), nullptr);
  }
}

// A button whose picture is missing is logged, has an empty rectangle and
// cannot be hit.
TEST(UIControls, AnImageButtonWithoutItsPictureCannotBeHit)
{
  CUIArtFolder art;
  ASSERT_TRUE(art.Ready());
  auto root = std::make_shared<CUIRoot>();
  auto button = std::make_shared<CUI_ImageButton>(CIntPoint{50, 50}, "edit/no_such_picture", 0u);
  root->AddChild(button);
  EXPECT_EQ(button->m_Rect.right - button->m_Rect.left, 0);
  EXPECT_EQ(root->HitTest({50, 50}), nullptr);
}

// Text placement: the anchor at the left, right, top or bottom edge by the
// flags, centred without one; the scale applies to the size first.
TEST(UIControls, TextSetPositionPlacesTheAnchorByTheFlags)
{
  struct Row
  {
    int32_t m_iFlags;
    float m_fScale;
    CIntRect m_Expected;
  };
  const Row rows[] = {
    {0, 1.0f, {80, 40, 120, 60}},
    {kUITextAnchorLeft | kUITextAnchorTop, 1.0f, {100, 50, 140, 70}},
    {kUITextAnchorRight, 1.0f, {60, 40, 100, 60}},
    {kUITextAnchorBottom, 1.0f, {80, 30, 120, 50}},
    {kUITextAnchorRight | kUITextAnchorBottom, 1.0f, {60, 30, 100, 50}},
    {kUITextAnchorLeft | kUITextAnchorTop, 1.5f, {100, 50, 160, 80}},
    {0, 1.5f, {70, 35, 130, 65}},
  };
  CUI_Text text(CIntPoint{}, 0, nullptr, nullptr, 0xFFFFFFFF, 0u);
  text.m_Image.Create(40, 20, ImageFormat_8Bit, 0);
  for (const Row& row : rows)
  {
    SCOPED_TRACE(::testing::Message() << "flags " << row.m_iFlags << " scale " << row.m_fScale);
    text.m_fScale = row.m_fScale;
    text.SetPosition(CIntPoint{100, 50}, row.m_iFlags);
    EXPECT_EQ(text.m_Rect.left, row.m_Expected.left);
    EXPECT_EQ(text.m_Rect.top, row.m_Expected.top);
    EXPECT_EQ(text.m_Rect.right, row.m_Expected.right);
    EXPECT_EQ(text.m_Rect.bottom, row.m_Expected.bottom);
  }
  // An odd size loses a pixel.
  text.m_Image.Create(41, 21, ImageFormat_8Bit, 0);
  text.m_fScale = 1.0f;
  text.SetPosition(CIntPoint{100, 50}, 0);
  EXPECT_EQ(text.m_Rect.right - text.m_Rect.left, 40);
}

// EditTextAtCursor inserts printable ASCII and removes with backspace;
// everything else changes nothing.
TEST(UIControls, EditTextAtCursorInsertsAndRemovesAtTheCursor)
{
  struct Row
  {
    const char* m_pText;
    int32_t m_iCursor;
    int32_t m_iCharacter;
    const char* m_pResult;
    int32_t m_iResultCursor;
    bool m_bChanged;
  };
  const Row rows[] = {
    {"xyz", 2, 'a', "xyaz", 3, true},
    {"xyz", 0, 8, "xyz", 0, true},
    {"xyz", 3, 8, "xy", 2, true},
    {"xyz", 1, '~', "x~yz", 2, true},
    {"xyz", 1, ' ', "x yz", 2, true},
    {"xyz", 1, 127, "xyz", 1, false},
    {"xyz", 1, 13, "xyz", 1, false},
    {"xyz", 1, 0xE9, "xyz", 1, false},
    {"", 0, 'q', "q", 1, true},
    // A backspace never leaves part of a UTF-8 character behind.
    {"a\xC3\xA9", 3, 8, "a", 1, true},
    {"\xF0\x9F\x98\x80z", 4, 8, "z", 0, true},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(::testing::Message() << row.m_pText << " at " << row.m_iCursor << " with " << row.m_iCharacter);
    std::string text = row.m_pText;
    int32_t cursor = row.m_iCursor;
    EXPECT_EQ(EditTextAtCursor(text, cursor, row.m_iCharacter), row.m_bChanged);
    EXPECT_EQ(text, row.m_pResult);
    EXPECT_EQ(cursor, row.m_iResultCursor);
  }
}

namespace
{
struct CTextBoxTree
{
  CFontTT m_Font;
  bool m_bFont = OpenTestFont(m_Font, 16);
  std::shared_ptr<CUIRoot> m_spRoot = std::make_shared<CUIRoot>();
  std::shared_ptr<CUI_TextBox> m_spBox;
  int m_iChanged = 0, m_iFocusLost = 0;

  explicit CTextBoxTree(const char* text)
  {
    m_spBox = std::make_shared<CUI_TextBox>(CIntPoint{200, 20}, text, &m_Font, 0xFF5D5D5D, 0u);
    m_spRoot->AddChild(m_spBox);
    m_spBox->m_Changed = CUICallback(Count, &m_iChanged);
    m_spBox->m_FocusLost = CUICallback(Count, &m_iFocusLost);
    m_spBox->SetFocus();
  }
};
} // namespace

// A focused text box edits at its cursor, moves it with the left and right
// buttons, stops at both ends, and ends its focus on Enter without calling
// its change callback; after that keys no longer reach it.
TEST(UIControls, TextBoxEditsAtTheCursorAndEnterEndsItsFocus)
{
  struct Row
  {
    const char* m_pCase;
    const char* m_pText;
    std::vector<CInputEvent> m_lEvents;
    const char* m_pResult;
    int32_t m_iCursor;
    int m_iChanged;
    bool m_bFocused;
  };
  const Row rows[] = {
    {"insert at 2", "xyz", {Buttons(kUIButton_Left), Key('A', 'a')}, "xyaz", 3, 1, true},
    {"backspace at 0", "xyz", {Buttons(kUIButton_Left), Buttons(kUIButton_Left), Buttons(kUIButton_Left),
                               Buttons(kUIButton_Left), Key(8, 8)}, "xyz", 0, 1, true},
    {"right stops at the length", "xyz", {Buttons(kUIButton_Right), Buttons(kUIButton_Right)}, "xyz", 3, 0, true},
    {"a key without a character", "xyz", {Key(148)}, "xyz", 3, 1, true},
    {"enter", "xyz", {Key(kUIKey_Enter, 13), Key('B', 'b')}, "xyz", 3, 0, false},
    {"the cursor steps over a whole character", "a\xC3\xA9", {Buttons(kUIButton_Left), Key('B', 'b')},
     "ab\xC3\xA9", 2, 1, true},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pCase);
    CTextBoxTree tree(row.m_pText);
    ASSERT_TRUE(tree.m_bFont) << "the DejaVu face of fonts-dejavu-core";
    ASSERT_EQ(tree.m_spBox->m_iCursor, static_cast<int32_t>(strlen(row.m_pText)));
    Play(*tree.m_spRoot, row.m_lEvents);
    EXPECT_EQ(tree.m_spBox->m_sText, row.m_pResult);
    EXPECT_EQ(tree.m_spBox->m_iCursor, row.m_iCursor);
    EXPECT_EQ(tree.m_iChanged, row.m_iChanged);
    EXPECT_EQ(tree.m_spBox->HasFocus(), row.m_bFocused);
    EXPECT_EQ(tree.m_iFocusLost, row.m_bFocused ? 0 : 1);
  }
}

// An edit renders the text anew and places it again with its anchor at the
// right edge.
TEST(UIControls, TextBoxRendersItsTextAnewOnEveryKey)
{
  CTextBoxTree tree("ab");
  ASSERT_TRUE(tree.m_bFont);
  const int before = tree.m_spBox->m_Image.m_iWidth;
  EXPECT_EQ(tree.m_spBox->m_Rect.right, 200) << "anchored at its right edge";
  Play(*tree.m_spRoot, {Key('W', 'W'), Key('W', 'W')});
  EXPECT_GT(tree.m_spBox->m_Image.m_iWidth, before + 10);
  EXPECT_EQ(tree.m_spBox->m_Rect.right, 200);
  EXPECT_EQ(tree.m_spBox->m_Rect.right - tree.m_spBox->m_Rect.left, tree.m_spBox->m_Image.m_iWidth & ~1);
}

// Characters arrive as UTF-16 units: a surrogate pair is one character (one
// change call), which the box's ASCII editing refuses; no unit of a pair
// reaches the text, alone or paired, and a lone unit is dropped.
TEST(UIControls, TextBoxJoinsASurrogatePairAndNeverStoresHalfOfIt)
{
  struct Row
  {
    const char* m_pCase;
    std::vector<CInputEvent> m_lEvents;
    const char* m_pResult;
    int m_iChanged;
  };
  const Row rows[] = {
    {"a pair", {Key(0, 0xD83D), Key(0, 0xDE00)}, "xy", 1},
    {"a pair, then a letter", {Key(0, 0xD83D), Key(0, 0xDE00), Key('B', 'b')}, "xyb", 2},
    {"a lone high unit before a letter", {Key(0, 0xD83D), Key('C', 'c')}, "xyc", 1},
    {"a lone low unit", {Key(0, 0xDE00)}, "xy", 1},
    {"a high unit, then Enter", {Key(0, 0xD83D), Key(kUIKey_Enter, 13)}, "xy", 0},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pCase);
    CTextBoxTree tree("xy");
    ASSERT_TRUE(tree.m_bFont);
    Play(*tree.m_spRoot, row.m_lEvents);
    EXPECT_EQ(tree.m_spBox->m_sText, row.m_pResult);
    EXPECT_EQ(tree.m_iChanged, row.m_iChanged);
    for (unsigned char c : tree.m_spBox->m_sText)
      EXPECT_LT(c, 0x80) << "no byte of a surrogate's encoding";
  }
}

namespace
{
struct CPickerTree
{
  std::shared_ptr<CUIRoot> m_spRoot = std::make_shared<CUIRoot>();
  std::shared_ptr<CUI_ColorPicker> m_spPicker;
  int m_iChanged = 0, m_iDone = 0, m_iEyedropper = 0;

  explicit CPickerTree(Color32 colour)
  {
    // 220 wide: s = 200, rings at 74 and 96 px from the centre (110, 110).
    m_spPicker = std::make_shared<CUI_ColorPicker>(CIntRect{0, 0, 220, 220}, colour);
    m_spRoot->AddChild(m_spPicker);
    m_spPicker->m_ColorChanged = CUICallback(Count, &m_iChanged);
    m_spPicker->m_PickDone = CUICallback(Count, &m_iDone);
    m_spPicker->m_Eyedropper = CUICallback(Count, &m_iEyedropper);
  }
};
} // namespace

// The picker reads hue, saturation and grey from its colour.
TEST(UIControls, ColorPickerReadsHueSaturationAndGreyFromItsColour)
{
  CUIArtFolder art;
  ASSERT_TRUE(art.Ready());
  struct Row
  {
    Color32 m_uColour;
    float m_fHue, m_fSaturation, m_fGrey;
  };
  const Row rows[] = {
    {0xFF808080, 0.0f, 0.0f, 128.0f / 255.0f},
    {0xFF000000, 0.0f, 0.0f, 0.0f},
    {0xFFFF0000, 0.0f, 1.0f, 0.5f},
    {0xFF00FF00, 120.0f, 1.0f, 0.5f},
    {0xFF0000FF, 240.0f, 1.0f, 0.5f},
    {0xFFFF00FF, 300.0f, 1.0f, 0.5f},
    {0xFFFFFFFF, 0.0f, 0.0f, 1.0f},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(::testing::Message() << std::hex << row.m_uColour);
    CPickerTree tree(row.m_uColour);
    EXPECT_NEAR(tree.m_spPicker->m_fHue, row.m_fHue, 1e-3f);
    EXPECT_NEAR(tree.m_spPicker->m_fSaturation, row.m_fSaturation, 1e-6f);
    EXPECT_NEAR(tree.m_spPicker->m_fGrey, row.m_fGrey, 1e-6f);
    // And back to the same colour.
    tree.m_spPicker->ColorFromHSV();
    EXPECT_EQ(tree.m_spPicker->m_uColour, row.m_uColour);
    EXPECT_EQ(tree.m_iChanged, 1);
  }
  // Other colours come back too, alpha kept.
  for (Color32 colour : {0x80336699u, 0xFFC08040u, 0x00102030u, 0xFFFEFDFCu})
  {
    CPickerTree tree(colour);
    tree.m_spPicker->ColorFromHSV();
    EXPECT_EQ(tree.m_spPicker->m_uColour, colour) << std::hex << colour;
  }
}

// Presses: on or beyond the outer radius nothing happens; between the radii
// a hue drag starts (hue 0 straight up, growing counter-clockwise); inside
// the inner circle a triangle drag, clamped onto the triangle. The release
// ends the drag and reports the pick done.
TEST(UIControls, ColorPickerPressesPickByWhereTheyLand)
{
  CUIArtFolder art;
  ASSERT_TRUE(art.Ready());
  struct Row
  {
    const char* m_pCase;
    CIntPoint m_Press;
    int32_t m_iMode;
    Color32 m_uColour;
  };
  // Centre (110, 110), inner radius 74, outer 96; the triangle's vertices
  // are white (68, 53), black (68, 167) and the hue (182, 110).
  const Row rows[] = {
    {"on the outer radius", {110, 14}, CUI_ColorPicker::Drag_None, 0xFF808080},
    {"beyond it, inside the rectangle", {2, 2}, CUI_ColorPicker::Drag_None, 0xFF808080},
    {"ring, straight up", {110, 20}, CUI_ColorPicker::Drag_Ring, 0xFF808080},
    {"ring, left", {25, 110}, CUI_ColorPicker::Drag_Ring, 0xFF808080},
    {"ring, below", {110, 195}, CUI_ColorPicker::Drag_Ring, 0xFF808080},
    {"triangle, hue vertex", {182, 110}, CUI_ColorPicker::Drag_Triangle, 0xFFFF0000},
    {"triangle, white vertex", {68, 53}, CUI_ColorPicker::Drag_Triangle, 0xFFFFFFFF},
    {"triangle, black vertex", {68, 167}, CUI_ColorPicker::Drag_Triangle, 0xFF000000},
    {"inner circle outside the triangle, clamped", {50, 110}, CUI_ColorPicker::Drag_Triangle, 0xFF808080},
  };
  const float expectedHue[] = {0, 0, 0, 90, 180, 0, 0, 0, 0};
  for (size_t i = 0; i < std::size(rows); ++i)
  {
    const Row& row = rows[i];
    SCOPED_TRACE(row.m_pCase);
    CPickerTree tree(row.m_iMode == CUI_ColorPicker::Drag_Triangle ? 0xFFFF0000 : 0xFF808080);
    Play(*tree.m_spRoot, {Down(row.m_Press.x, row.m_Press.y)});
    EXPECT_EQ(tree.m_spPicker->m_iDragMode, row.m_iMode);
    EXPECT_EQ(tree.m_spPicker->HasCapture(), row.m_iMode != CUI_ColorPicker::Drag_None);
    if (row.m_iMode == CUI_ColorPicker::Drag_None)
    {
      EXPECT_EQ(tree.m_iChanged, 0);
      EXPECT_EQ(tree.m_spPicker->m_uColour, row.m_uColour);
      continue;
    }
    EXPECT_EQ(tree.m_iChanged, 1);
    if (row.m_iMode == CUI_ColorPicker::Drag_Ring)
    {
      EXPECT_NEAR(tree.m_spPicker->m_fHue, expectedHue[i], 1e-3f);
    }
    else
    {
      EXPECT_EQ(tree.m_spPicker->m_uColour, row.m_uColour);
    }
    Play(*tree.m_spRoot, {Up(row.m_Press.x, row.m_Press.y)});
    EXPECT_EQ(tree.m_spPicker->m_iDragMode, CUI_ColorPicker::Drag_None);
    EXPECT_EQ(tree.m_iDone, 1);
    EXPECT_FALSE(tree.m_spPicker->HasCapture());
  }
}

// A hue drag keeps saturation and grey: from red through yellow-green to
// cyan as the pointer goes round to the left and below.
TEST(UIControls, ColorPickerHueDragFollowsThePointerRoundTheRing)
{
  CUIArtFolder art;
  ASSERT_TRUE(art.Ready());
  CPickerTree tree(0xFFFF0000);
  Play(*tree.m_spRoot, {Down(110, 20)});
  EXPECT_EQ(tree.m_spPicker->m_uColour, 0xFFFF0000);
  Play(*tree.m_spRoot, {Move(25, 110)});
  EXPECT_EQ(tree.m_spPicker->m_uColour, 0xFF80FF00) << "hue 90";
  // Far outside the ring the drag goes on by direction.
  Play(*tree.m_spRoot, {Move(110, 400)});
  EXPECT_EQ(tree.m_spPicker->m_uColour, 0xFF00FFFF) << "hue 180";
  Play(*tree.m_spRoot, {Up(110, 400)});
  EXPECT_EQ(tree.m_iDone, 1);
}

// The eyedropper button calls the picker's eyedropper callback; while the
// eyedropper image holds pixels a move inside it picks the pixel's colour
// (alpha kept), one on its edge or outside picks nothing, and a press ends
// the eyedropper.
TEST(UIControls, ColorPickerEyedropperPicksFromTheCapturedImage)
{
  CUIArtFolder art;
  ASSERT_TRUE(art.Ready());
  CPickerTree tree(0x80FF0000);
  // The eyedropper button sits at (210, 210), its picture 32 px square.
  Play(*tree.m_spRoot, {Down(210, 210), Up(210, 210)});
  EXPECT_EQ(tree.m_iEyedropper, 1);

  CImageD3D& capture = tree.m_spPicker->m_EyedropperImage;
  capture.Create(64, 48, ImageFormat_BGRA, ImageFlag_KeepPixels);
  capture.Fill(0xFF000000);
  auto* pixels = reinterpret_cast<uint32_t*>(capture.m_Pixels.Data());
  pixels[10 * capture.m_iTextureWidth + 20] = 0xFF123456;
  pixels[30 * capture.m_iTextureWidth + 40] = 0xFFFFFFFF;
  struct Row
  {
    CIntPoint m_Point;
    Color32 m_uColour;
    int m_iChanged;
  };
  const Row rows[] = {
    {{20, 10}, 0x80123456, 1}, {{40, 30}, 0x80FFFFFF, 1}, {{0, 10}, 0x80FFFFFF, 0},
    {{20, 0}, 0x80FFFFFF, 0},  {{64, 10}, 0x80FFFFFF, 0}, {{20, 48}, 0x80FFFFFF, 0},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(::testing::Message() << row.m_Point.x << "," << row.m_Point.y);
    tree.m_iChanged = 0;
    Play(*tree.m_spRoot, {Move(row.m_Point.x, row.m_Point.y)});
    EXPECT_EQ(tree.m_spPicker->m_uColour, row.m_uColour);
    EXPECT_EQ(tree.m_iChanged, row.m_iChanged);
  }
  EXPECT_NEAR(tree.m_spPicker->m_fGrey, 1.0f, 1e-6f) << "the picked white, read back into grey";
  Play(*tree.m_spRoot, {Down(110, 110)});
  EXPECT_FALSE(capture.HasPixels());
  EXPECT_EQ(tree.m_iDone, 1);
  EXPECT_EQ(tree.m_spPicker->m_iDragMode, CUI_ColorPicker::Drag_None) << "the press only ended the eyedropper";
}

// The angle helper: clockwise from straight up, in [0, 2 pi).
TEST(UIControls, VectorToAngleIsClockwiseFromStraightUp)
{
  struct Row
  {
    float m_fX, m_fY, m_fAngle;
  };
  const Row rows[] = {{0, -1, 0.0f},         {1, 0, 1.5707963f},  {0, 1, 3.1415927f},
                      {-1, 0, 4.712389f},    {0, 0, 0.0f},        {-1e-9f, -1, 0.0f}};
  for (const Row& row : rows)
  {
    const float angle = VectorToAngle(row.m_fX, row.m_fY);
    EXPECT_NEAR(angle, row.m_fAngle, 1e-5f) << row.m_fX << "," << row.m_fY;
    EXPECT_LT(angle, 6.2831853f);
  }
}
