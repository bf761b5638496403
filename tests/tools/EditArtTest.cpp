// The level editor's pictures, made by make_edit_art into a fresh tree:
// every picture the editor loads is there, drawn and of the size its layout
// takes; the toolbar's pictograms are rimmed in white over a dark edge and
// no two look alike; each curve plots the curve it is named after; the
// materials look like their material; the background repeats without a
// seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "Vantro/Arrays.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "Vantro/Platform/Process.h"

namespace
{
namespace fs = std::filesystem;

enum EKind
{
  Icon,       // a toolbar tile: white rim, dark edge, a pictogram inside
  Handle,     // a knob drawn on the selected object, rimmed like the tiles
  Coloured,   // a small coloured picture with clear corners
  White,      // white (and grey), coloured by the draw
  Swatch,     // a material swatch
  Background, // the repeated background
};

struct CPictureRow
{
  const char* m_pName; // under data/edit/
  EKind m_eKind;
  int m_iSize; // every one is square
};

// The pictures the editor loads from data/edit/ that make_edit_art makes.
const CPictureRow kEditPictures[] = {
  {"edit_resize", Handle, 40},
  {"edit_setdirection", Handle, 40},
  {"edit_setdirection_l", Handle, 40},
  {"edit_setdirection_r", Handle, 40},
  {"edit_rotate", Handle, 40},
  {"edit_flipselection", Icon, 64},
  {"edit_play", Icon, 64},
  {"edit_file", Icon, 64},
  {"edit_file_new", Icon, 64},
  {"edit_file_open", Icon, 64},
  {"edit_file_save", Icon, 64},
  {"edit_view", Icon, 64},
  {"edit_layers_3", Icon, 64},
  {"edit_layers_2", Icon, 64},
  {"edit_layers_1", Icon, 64},
  {"edit_layers_0", Icon, 64},
  {"edit_view_gfx", Icon, 64},
  {"edit_view_geometry", Icon, 64},
  {"edit_view_mechanics", Icon, 64},
  {"edit_view_fx", Icon, 64},
  {"edit_view_cameras", Icon, 64},
  {"edit_view_sound", Icon, 64},
  {"edit_view_all", Icon, 64},
  {"edit_add", Icon, 64},
  {"edit_link", Icon, 64},
  {"edit_add_impulse", Icon, 64},
  {"edit_addbutton", Icon, 64},
  {"edit_addrailnode", Icon, 64},
  {"edit_addraillink", Icon, 64},
  {"edit_group", Icon, 64},
  {"edit_settype", Icon, 64},
  {"edit_manualedit", Icon, 64},
  {"edit_delete", Icon, 64},
  {"edit_hide", Icon, 64},
  {"edit_spline_link", Icon, 64},
  {"edit_spline_circle", Icon, 64},
  {"edit_collavoid", Icon, 64},
  {"edit_precise_reset", Icon, 64},
  {"edit_precise_save", Icon, 64},
  {"edit_leftright", Icon, 64},
  {"edit_reset", Icon, 64},
  {"edit_test_impulse", Icon, 64},
  {"button_save", Icon, 64},
  {"button_discard", Icon, 64},
  {"edit_deleteimpulse", Coloured, 32},
  {"check_on", Coloured, 24},
  {"check_off", Coloured, 24},
  {"lamp_add_0", Coloured, 24},
  {"lamp_add_1", Coloured, 24},
  {"lamp_add_2", Coloured, 24},
  {"lamp_on", White, 24},
  {"lamp_off", White, 24},
  {"sidebar_selectionmark", White, 16},
  {"sidebar_cross", White, 16},
  {"sidebar_alpha_bkg", White, 40},
  {"sidebar_alpha_fill", White, 40},
  {"curves/none", White, 48},
  {"curves/linear_2", White, 48},
  {"curves/ease_in", White, 48},
  {"curves/ease_in_50", White, 48},
  {"curves/ease_in_80", White, 48},
  {"curves/ease_out", White, 48},
  {"curves/ease_out_50", White, 48},
  {"curves/ease_out_80", White, 48},
  {"curves/ease_in_out", White, 48},
  {"curves/linear_3", White, 48},
  {"curves/plateau", White, 48},
  {"curves/plateau_50", White, 48},
  {"curves/plateau_80", White, 48},
  {"materials/grass", Swatch, 32},
  {"materials/dirt", Swatch, 32},
  {"materials/foliage", Swatch, 32},
  {"materials/moss", Swatch, 32},
  {"materials/sand", Swatch, 32},
  {"materials/snow", Swatch, 32},
  {"materials/stone", Swatch, 32},
  {"materials/wood", Swatch, 32},
  {"materials/sulfur", Swatch, 32},
  {"materials/metal_rail", Swatch, 32},
  {"bkg", Background, 256},
};

// Pictures under data/edit/ that other tools make (a name ending in '/' or
// '_' stands for all that begin with it).
const char* const kMadeElsewhere[] = {"edit/objecttypes/",    "edit/gate",         "edit/font_bold",
                                      "edit/font_buttons",    "edit/dialog_arrow", "edit/dialog_check",
                                      "edit/keyboard_shortcut", "edit/colorpicker_", "edit/loadtimes_simulation"};

struct CRgba
{
  float r, g, b, a; // 0 to 1
};

struct CPicture
{
  CImageBase m_Image;
  int Width() const { return m_Image.m_iWidth; }
  int Height() const { return m_Image.m_iHeight; }
  CRgba At(int x, int y) const
  {
    const Color32 p = m_Image.GetPixel(x, y);
    return CRgba{static_cast<float>((p >> 16) & 0xFF) / 255.0f, static_cast<float>((p >> 8) & 0xFF) / 255.0f,
                 static_cast<float>(p & 0xFF) / 255.0f, static_cast<float>(p >> 24) / 255.0f};
  }
  int Alpha(int x, int y) const { return static_cast<int>(m_Image.GetPixel(x, y) >> 24); }
  // The largest channel difference of two pixels, colour weighted by cover.
  int Difference(int x0, int y0, int x1, int y1) const
  {
    const Color32 a = m_Image.GetPixel(x0, y0), b = m_Image.GetPixel(x1, y1);
    int most = std::abs(static_cast<int>(a >> 24) - static_cast<int>(b >> 24));
    for (int shift = 0; shift < 24; shift += 8)
    {
      const int ca = static_cast<int>((a >> shift) & 0xFF) * static_cast<int>(a >> 24) / 255;
      const int cb = static_cast<int>((b >> shift) & 0xFF) * static_cast<int>(b >> 24) / 255;
      most = std::max(most, std::abs(ca - cb));
    }
    return most;
  }
  // The mean colour of the opaque pixels in a square about the middle.
  CRgba Mean(int half) const
  {
    CRgba sum{0, 0, 0, 0};
    for (int y = Height() / 2 - half; y < Height() / 2 + half; ++y)
      for (int x = Width() / 2 - half; x < Width() / 2 + half; ++x)
      {
        const CRgba c = At(x, y);
        sum = CRgba{sum.r + c.r * c.a, sum.g + c.g * c.a, sum.b + c.b * c.a, sum.a + c.a};
      }
    return sum.a > 0.0f ? CRgba{sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, 1.0f} : CRgba{0, 0, 0, 0};
  }
};

class EditArt : public testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    s_pTree = new CTestTempDir;
    const fs::path root = s_pTree->Path("tree");
    fs::create_directories(root / "data");
    const std::string path = std::string(VANTRO_TOOLS_DIR) + "/make_edit_art";
    if (!fs::exists(path) || Sys_SpawnProcess({path, root.string()}, true, true) != 0)
      s_sFailed = "make_edit_art did not run";
  }
  static void TearDownTestSuite()
  {
    delete s_pTree;
    s_pTree = nullptr;
  }
  void SetUp() override { ASSERT_EQ(s_sFailed, ""); }

  static bool Read(const std::string& name, CPicture& picture)
  {
    const std::string file =
      CTestTempDir::ReadFile((fs::path(s_pTree->Path("tree")) / "data" / "edit" / (name + ".png")).string());
    if (file.empty())
      return false;
    CByteArray bytes;
    bytes.Borrow(file.data(), static_cast<int>(file.size()));
    return DecodePng(picture.m_Image, bytes, ImageFlag_KeepPixels, nullptr);
  }

  static CTestTempDir* s_pTree;
  static std::string s_sFailed;
};
CTestTempDir* EditArt::s_pTree = nullptr;
std::string EditArt::s_sFailed;

// The names under data/edit/ that the editor's own files spell out: paths
// ("data/edit/...", "edit/...") anywhere in them, and the toolbar's icon
// names ("edit_...") in its button table.
std::set<std::string> PicturesNamedByTheEditor()
{
  std::set<std::string> names;
  const std::regex path(R"re("(?:data/)?(edit/[a-z0-9_/]*))re");
  const std::regex icon(R"re("(edit_[a-z0-9_]+)")re");
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(VANTRO_SOURCE_DIR) / "source" / "Edit"))
  {
    const std::string text = CTestTempDir::ReadFile(entry.path().string());
    for (auto it = std::sregex_iterator(text.begin(), text.end(), path); it != std::sregex_iterator(); ++it)
      names.insert((*it)[1].str());
    if (entry.path().filename() != "Kestrune_EditToolbar.cpp")
      continue;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), icon); it != std::sregex_iterator(); ++it)
      names.insert("edit/" + (*it)[1].str());
  }
  names.erase("edit/");
  return names;
}

bool Covers(const std::string& pattern, const std::string& name)
{
  const char last = pattern.back();
  return last == '/' || last == '_' ? name.rfind(pattern, 0) == 0 : name == pattern;
}
} // namespace

TEST_F(EditArt, EveryPictureTheEditorLoadsIsMadeAndDrawn)
{
  std::vector<std::string> known;
  for (const CPictureRow& row : kEditPictures)
    known.push_back(std::string("edit/") + row.m_pName);
  for (const char* name : kMadeElsewhere)
    known.push_back(name);
  for (const std::string& name : PicturesNamedByTheEditor())
  {
    // A composed name ("edit/curves/") is known when a known name completes it.
    const bool listed = std::any_of(known.begin(), known.end(), [&](const std::string& k) {
      return Covers(k, name) || ((name.back() == '/' || name.back() == '_') && k.rfind(name, 0) == 0);
    });
    EXPECT_TRUE(listed) << name << " is loaded by the editor but made by no tool checked here";
  }

  for (const CPictureRow& row : kEditPictures)
  {
    SCOPED_TRACE(row.m_pName);
    CPicture picture;
    ASSERT_TRUE(Read(row.m_pName, picture)) << "not made";
    EXPECT_EQ(picture.Width(), row.m_iSize);
    EXPECT_EQ(picture.Height(), row.m_iSize);
    std::set<uint32_t> colours, exact, covers;
    int seen = 0;
    bool grey = true;
    for (int y = 0; y < picture.Height(); ++y)
      for (int x = 0; x < picture.Width(); ++x)
      {
        const Color32 pixel = picture.m_Image.GetPixel(x, y);
        if ((pixel >> 24) <= 24)
          continue;
        ++seen;
        colours.insert(pixel & 0xF0F0F0F0u);
        exact.insert(pixel);
        covers.insert(pixel >> 28);
        const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
        grey = grey && std::max({r, g, b}) - std::min({r, g, b}) <= 2;
      }
    const int area = picture.Width() * picture.Height();
    EXPECT_GT(seen, area / 20) << "almost nothing is drawn";
    if (row.m_eKind == White)
    {
      // The draw colours it: white and greys only, the shape in the cover.
      EXPECT_TRUE(grey) << "not white";
      EXPECT_GE(covers.size(), 3u) << "hard edges";
    }
    else
    {
      // The background's shades are meant to be calm: counted exactly.
      EXPECT_GT((row.m_eKind == Background ? exact : colours).size(), 12u) << "one colour";
    }
    const int w = picture.Width() - 1, h = picture.Height() - 1;
    const int corners = picture.Alpha(0, 0) + picture.Alpha(w, 0) + picture.Alpha(0, h) + picture.Alpha(w, h);
    if (row.m_eKind == Background)
      EXPECT_EQ(seen, area) << "the background lets the clear colour through";
    else
      EXPECT_EQ(corners, 0) << "its corners are not clear";
  }
}

// The toolbar floats over any world, dark or light: each pictogram sits on
// a tile (or knob) with a white rim and a dark edge outside it, carries a
// white pictogram inside, and no two of them look alike.
TEST_F(EditArt, ToolbarPicturesAreRimmedInWhiteAndEachLooksDifferent)
{
  std::vector<std::pair<std::string, std::unique_ptr<CPicture>>> seen;
  for (const CPictureRow& row : kEditPictures)
  {
    if (row.m_eKind != Icon && row.m_eKind != Handle)
      continue;
    SCOPED_TRACE(row.m_pName);
    auto read = std::make_unique<CPicture>();
    ASSERT_TRUE(Read(row.m_pName, *read));
    const CPicture& picture = *read;
    const int size = picture.Width(), middle = size / 2;
    // Eight rays from the rim inwards.
    for (int direction = 0; direction < 8; ++direction)
    {
      SCOPED_TRACE(direction);
      const float angle = static_cast<float>(direction) * 3.14159265f / 4.0f + 0.3f;
      const float dx = std::cos(angle), dy = std::sin(angle);
      int edge = -1;
      for (int step = middle; step > 0 && edge < 0; --step)
      {
        const int x = middle + static_cast<int>(std::lround(dx * step)), y = middle + static_cast<int>(std::lround(dy * step));
        if (x >= 0 && y >= 0 && x < size && y < size && picture.Alpha(x, y) >= 200)
          edge = step;
      }
      ASSERT_GT(edge, 0) << "no tile";
      float darkest = 1.0f, whitest = 0.0f;
      for (int step = edge + 1; step >= edge - 4; --step)
      {
        const int x = middle + static_cast<int>(std::lround(dx * step)), y = middle + static_cast<int>(std::lround(dy * step));
        const CRgba c = picture.At(x, y);
        if (c.a >= 0.5f)
          darkest = std::min(darkest, std::max({c.r, c.g, c.b}));
        if (c.a >= 0.9f)
          whitest = std::max(whitest, std::min({c.r, c.g, c.b}));
      }
      EXPECT_GE(whitest, 0.9f) << "no white rim";
      EXPECT_LE(darkest, 0.45f) << "no dark edge outside the rim";
    }
    // The pictogram: white pixels well inside the rim.
    int white = 0;
    for (int y = size / 4; y < size - size / 4; ++y)
      for (int x = size / 4; x < size - size / 4; ++x)
      {
        const CRgba c = picture.At(x, y);
        white += c.a > 0.9f && std::min({c.r, c.g, c.b}) > 0.9f;
      }
    EXPECT_GT(white, size * size / 40) << "no pictogram";
    seen.emplace_back(row.m_pName, std::move(read));
  }
  for (size_t i = 0; i < seen.size(); ++i)
    for (size_t j = i + 1; j < seen.size(); ++j)
    {
      const CPicture &a = *seen[i].second, &b = *seen[j].second;
      if (a.Width() != b.Width())
        continue;
      int different = 0;
      for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
        {
          const Color32 pa = a.m_Image.GetPixel(x, y), pb = b.m_Image.GetPixel(x, y);
          int most = 0;
          for (int shift = 0; shift < 32; shift += 8)
            most = std::max(most, std::abs(static_cast<int>((pa >> shift) & 0xFF) - static_cast<int>((pb >> shift) & 0xFF)));
          different += most > 64;
        }
      EXPECT_GT(different, 60) << seen[i].first << " and " << seen[j].first << " look alike";
    }
}

// Each curve picture plots its curve: the line's height, read column by
// column, against the curve's value at five points (start, middle and end
// values 0, 1, 0 for the three-point curves; 0 and 1 for the others).
TEST_F(EditArt, EachCurvePlotsTheCurveItIsNamedAfter)
{
  struct CCurveRow
  {
    const char* m_pName;
    float m_aValues[5]; // at 0.05, 0.25, 0.5, 0.75, 0.95 of the width
  };
  const CCurveRow rows[] = {
    {"linear_2", {0.05f, 0.25f, 0.5f, 0.75f, 0.95f}},
    {"ease_in", {0.0025f, 0.0625f, 0.25f, 0.5625f, 0.9025f}},
    {"ease_in_50", {0.0f, 0.0f, 0.0f, 0.25f, 0.81f}},
    {"ease_in_80", {0.0f, 0.0f, 0.0f, 0.0f, 0.5625f}},
    {"ease_out", {0.0975f, 0.4375f, 0.75f, 0.9375f, 0.9975f}},
    {"ease_out_50", {0.19f, 0.75f, 1.0f, 1.0f, 1.0f}},
    {"ease_out_80", {0.4375f, 1.0f, 1.0f, 1.0f, 1.0f}},
    {"ease_in_out", {0.0f, 0.0656f, 0.5f, 0.9344f, 1.0f}},
    {"linear_3", {0.1f, 0.5f, 1.0f, 0.5f, 0.1f}},
    {"plateau", {0.19f, 0.75f, 1.0f, 0.75f, 0.19f}},
    {"plateau_50", {0.36f, 1.0f, 1.0f, 1.0f, 0.36f}},
    {"plateau_80", {0.75f, 1.0f, 1.0f, 1.0f, 0.75f}},
  };
  const float at[5] = {0.05f, 0.25f, 0.5f, 0.75f, 0.95f};
  // The line's middle row in every column it crosses.
  auto trace = [](const CPicture& picture, int& first, int& last) {
    std::vector<float> middle(static_cast<size_t>(picture.Width()), -1.0f);
    first = -1;
    last = -1;
    for (int x = 0; x < picture.Width(); ++x)
    {
      float sum = 0.0f, weight = 0.0f;
      for (int y = 0; y < picture.Height(); ++y)
        if (picture.Alpha(x, y) >= 200)
        {
          sum += static_cast<float>(y);
          weight += 1.0f;
        }
      if (weight > 0.0f)
      {
        middle[static_cast<size_t>(x)] = sum / weight;
        first = first < 0 ? x : first;
        last = x;
      }
    }
    return middle;
  };

  CPicture none;
  ASSERT_TRUE(Read("curves/none", none));
  int first = 0, last = 0;
  std::vector<float> flat = trace(none, first, last);
  ASSERT_GT(last - first, none.Width() / 2) << "no line across";
  for (int x = first; x <= last; ++x)
    EXPECT_NEAR(flat[static_cast<size_t>(x)], flat[static_cast<size_t>(first)], 1.0f) << "none is not flat at " << x;

  for (const CCurveRow& row : rows)
  {
    SCOPED_TRACE(row.m_pName);
    CPicture picture;
    ASSERT_TRUE(Read(std::string("curves/") + row.m_pName, picture));
    std::vector<float> middle = trace(picture, first, last);
    ASSERT_GT(last - first, picture.Width() / 2) << "no line across";
    float bottom = 0.0f, top = 1e9f;
    for (int x = first; x <= last; ++x)
    {
      if (middle[static_cast<size_t>(x)] < 0.0f)
        continue;
      bottom = std::max(bottom, middle[static_cast<size_t>(x)]);
      top = std::min(top, middle[static_cast<size_t>(x)]);
    }
    ASSERT_GT(bottom - top, picture.Height() / 3.0f) << "the line hardly rises";
    // The line's round ends reach a little past the curve's first and last points.
    const float from = static_cast<float>(first) + 1.5f, to = static_cast<float>(last) - 1.5f;
    for (int i = 0; i < 5; ++i)
    {
      const int column = static_cast<int>(std::lround(from + (to - from) * at[i]));
      float low = 2.0f, high = -1.0f;
      for (int x = std::max(first, column - 2); x <= std::min(last, column + 2); ++x)
      {
        if (middle[static_cast<size_t>(x)] < 0.0f)
          continue;
        const float value = (bottom - middle[static_cast<size_t>(x)]) / (bottom - top);
        low = std::min(low, value);
        high = std::max(high, value);
      }
      EXPECT_GE(row.m_aValues[i], low - 0.08f) << "at " << at[i];
      EXPECT_LE(row.m_aValues[i], high + 0.08f) << "at " << at[i];
    }
  }
}

// A link's material shows as its swatch: each swatch's colour is that of
// the material, and the lamps' glows are blue, yellow and red.
TEST_F(EditArt, SwatchesAndGlowsHaveTheColourOfWhatTheyShow)
{
  struct CColourRow
  {
    const char* m_pName;
    const char* m_pLooks;
    std::function<bool(const CRgba&)> m_fnLooks;
  };
  auto spread = [](const CRgba& c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); };
  auto light = [](const CRgba& c) { return (c.r + c.g + c.b) / 3.0f; };
  const CColourRow rows[] = {
    {"materials/grass", "green", [](const CRgba& c) { return c.g > c.r + 0.1f && c.g > c.b + 0.1f; }},
    {"materials/foliage", "dark green",
     [&](const CRgba& c) { return c.g > c.r + 0.08f && c.g > c.b + 0.08f && light(c) < 0.35f; }},
    {"materials/moss", "yellowish green", [](const CRgba& c) { return c.g > c.r && c.r > c.b + 0.1f; }},
    {"materials/dirt", "dark brown", [&](const CRgba& c) { return c.r > c.g && c.g > c.b && light(c) < 0.45f; }},
    {"materials/wood", "brown", [&](const CRgba& c) { return c.r > c.g + 0.08f && c.g > c.b + 0.05f; }},
    {"materials/sand", "pale beige", [&](const CRgba& c) { return c.r > c.g && c.g > c.b && light(c) > 0.65f; }},
    {"materials/snow", "white, a little blue", [&](const CRgba& c) { return light(c) > 0.8f && c.b >= c.r; }},
    {"materials/stone", "grey", [&](const CRgba& c) { return spread(c) < 0.08f && light(c) < 0.7f; }},
    {"materials/metal_rail", "steel grey", [&](const CRgba& c) { return spread(c) < 0.12f && c.b >= c.r; }},
    {"materials/sulfur", "yellow", [](const CRgba& c) { return c.r > 0.75f && c.g > 0.6f && c.b < 0.4f; }},
    {"lamp_add_0", "blue", [](const CRgba& c) { return c.b > c.r + 0.2f && c.b > c.g; }},
    {"lamp_add_1", "yellow", [](const CRgba& c) { return c.r > c.b + 0.2f && c.g > c.b + 0.2f; }},
    {"lamp_add_2", "red", [](const CRgba& c) { return c.r > c.g + 0.2f && c.r > c.b + 0.2f; }},
  };
  for (const CColourRow& row : rows)
  {
    CPicture picture;
    ASSERT_TRUE(Read(row.m_pName, picture)) << row.m_pName;
    const CRgba mean = picture.Mean(picture.Width() / 4);
    EXPECT_TRUE(row.m_fnLooks(mean)) << row.m_pName << " is not " << row.m_pLooks << ": " << mean.r << ", " << mean.g
                                     << ", " << mean.b;
  }
  CPicture on, off;
  ASSERT_TRUE(Read("lamp_on", on));
  ASSERT_TRUE(Read("lamp_off", off));
  EXPECT_GT(on.Mean(6).r, off.Mean(6).r + 0.3f) << "a lit lamp must be much brighter than a dark one";
}

// The background is repeated over the view in screen pixels and scrolled:
// its last row runs on into its first and its last column into its first
// as smoothly as its rows and columns run on inside, and it stays light
// enough for the grid and the level to read on it.
TEST_F(EditArt, TheBackgroundRepeatsWithoutASeam)
{
  CPicture picture;
  ASSERT_TRUE(Read("bkg", picture));
  const int w = picture.Width(), h = picture.Height();
  // The mean step from a row to the next (a column to the next): the one
  // across the seam is no larger than the largest inside.
  auto rowStep = [&](int y0, int y1) {
    double sum = 0.0;
    for (int x = 0; x < w; ++x)
      sum += picture.Difference(x, y0, x, y1);
    return sum / w;
  };
  auto columnStep = [&](int x0, int x1) {
    double sum = 0.0;
    for (int y = 0; y < h; ++y)
      sum += picture.Difference(x0, y, x1, y);
    return sum / h;
  };
  double insideRows = 0.0, insideColumns = 0.0;
  for (int y = 1; y < h; ++y)
    insideRows = std::max(insideRows, rowStep(y - 1, y));
  for (int x = 1; x < w; ++x)
    insideColumns = std::max(insideColumns, columnStep(x - 1, x));
  EXPECT_LE(rowStep(h - 1, 0), insideRows + 0.25);
  EXPECT_LE(columnStep(w - 1, 0), insideColumns + 0.25);
  const CRgba mean = picture.Mean(w / 2);
  EXPECT_GT((mean.r + mean.g + mean.b) / 3.0f, 0.6f);
  EXPECT_LT((mean.r + mean.g + mean.b) / 3.0f, 0.95f);
}
