// The sound overlay: the parameter column, the music and count lines, the
// global events and the markers of the active game objects, then drawing.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "../Vantro/FontTestFont.h"
#include "../Vantro/GpuTestUtil.h"
#include "Kestrune_SoundDebug.h"
#include "Vantro/_Win32/Extras_Win32/Sound_Wwise_SoundBankInfo.h"

namespace
{
// The scene's display size: the listener frame is computed from it and the expected positions are
// written against it.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// The text column starts 300 pixels in from the right edge, at x = 980; the rows listed under the
// global heading stand another 20 pixels in.
constexpr float kColumn = kWidth - 300.0f;

using CParameter = CKestrune_SoundHandler::CCachedParameter;

// Owns the lists that the overlay's input refers to by pointer, so a scene must outlive any use of
// its input. A test changes the lists or m_Input and then calls Build(), again after each further
// change.
struct CScene
{
  std::vector<CParameter> m_lParameters;
  std::vector<CSoundDebugObject> m_lObjects;
  std::map<uint64_t, std::vector<uint32_t>> m_Playing;
  CSoundBankInfo m_BankInfo;
  CSoundDebugInput m_Input;

  CScene(const CVector3& camera = {0.0f, 0.0f, 1.0f})
  {
    m_BankInfo.m_lEntries.push_back({"Play_Bumper", 11, 1.0f});
    m_BankInfo.m_lEntries.push_back({"Play_Music", 12, 1.0f});
    m_Input.m_iDisplayWidth = kWidth;
    m_Input.m_iDisplayHeight = kHeight;
    // The camera's third value is its scale. 25 is the listener box's size in percent: a quarter
    // of 1280 x 720 is the 320 x 180 box checked below.
    m_Input.m_Frame = CKestrune_SoundHandler::ListenerFrameOf(camera, CIntPoint{kWidth, kHeight}, 25);
    m_Input.m_pMusic = "title";
    m_Input.m_iRegisteredObjects = 7;
  }

  CSoundDebugLayout Build()
  {
    // The pointers and the callback are set on each call, so they refer to this scene's own
    // members even if the scene has been copied since it was constructed.
    m_Input.m_plParameters = &m_lParameters;
    m_Input.m_plActiveObjects = &m_lObjects;
    m_Input.m_pBankInfo = &m_BankInfo;
    m_Input.m_fnPlayingEvents = [this](uint64_t object, std::vector<uint32_t>& events)
    {
      // An object without an entry leaves the events list as the caller passed it.
      auto found = m_Playing.find(object);
      if (found != m_Playing.end())
        events = found->second;
    };
    return BuildSoundDebugLayout(m_Input);
  }
};

// Returns the first entry whose whole text matches. The pointer leads into the layout, so with a
// temporary layout it may only be compared with null within the same expression.
const CSoundDebugText* FindText(const CSoundDebugLayout& layout, const std::string& text)
{
  for (const CSoundDebugText& entry : layout.m_lTexts)
    if (entry.m_sText == text)
      return &entry;
  return nullptr;
}

void ExpectTextAt(const CSoundDebugLayout& layout, const std::string& text, float x, float y)
{
  // A missing text ends this helper before the dereferences below, but the calling test goes on.
  // Where a text occurs twice, the first one is measured.
  const CSoundDebugText* found = FindText(layout, text);
  ASSERT_NE(found, nullptr) << text;
  EXPECT_FLOAT_EQ(found->m_Position.x, x) << text;
  EXPECT_FLOAT_EQ(found->m_Position.y, y) << text;
}
} // namespace

TEST(SoundDebug, ParameterValuesKeepTwoDecimalsWithoutTrailingZeros)
{
  // The limit for reading as zero is inclusive: 0.01 gives "0" while 0.02 stays "0.02". Rounding
  // alone would not do, since -0.009 would become "-0.01".
  const struct
  {
    double m_dValue;
    const char* m_szText;
  } cases[] = {
      {0.004, "0"}, {-0.009, "0"}, {0.01, "0"}, {1.50, "1.5"}, {2.00, "2"}, {100.0, "100"},
      {-1.25, "-1.25"}, {0.333, "0.33"}, {0.02, "0.02"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatSoundParameterValue(c.m_dValue), c.m_szText) << c.m_dValue;
}

TEST(SoundDebug, NamesOfParametersMaterialsAndEvents)
{
  EXPECT_STREQ(SoundParameterName(340398852u), "Indoor");
  EXPECT_STREQ(SoundParameterName(3891337659u), "Volume Music");
  // The material parameter has no plain name because its value is itself an id, shown as a
  // material name; 1 is simply unknown.
  EXPECT_EQ(SoundParameterName(kSoundParameterPhysMaterial), nullptr);
  EXPECT_EQ(SoundParameterName(1u), nullptr);
  EXPECT_STREQ(SoundMaterialName(0xfd3d2ed9u), "grass");
  EXPECT_STREQ(SoundMaterialName(0x39ff333au), "metal_rail");
  EXPECT_STREQ(SoundMaterialName(0x24f1d4d0u), "_");
  EXPECT_STREQ(SoundMaterialName(5u), "default");
  CScene scene;
  EXPECT_STREQ(SoundEventName(&scene.m_BankInfo, 12), "Play_Music");
  EXPECT_STREQ(SoundEventName(&scene.m_BankInfo, 99), "???");
  EXPECT_STREQ(SoundEventName(nullptr, 12), "???");
}

TEST(SoundDebug, WithoutParametersTheMusicLineStandsAt100)
{
  CScene scene;
  // Events playing on game object 1 are the global ones. 99 is not in the bank info but still
  // takes a row.
  scene.m_Playing[1] = {11, 99};
  CSoundDebugLayout layout = scene.Build();
  // Three lines, the heading and two events make six. Rows are 30 apart, and an empty row
  // separates the count at 160 from the heading at 220.
  ASSERT_EQ(layout.m_lTexts.size(), 6u);
  ExpectTextAt(layout, "Music: title", kColumn, 100);
  ExpectTextAt(layout, "Registered Objects: 7", kColumn, 130);
  ExpectTextAt(layout, "Active Objects: 0", kColumn, 160);
  ExpectTextAt(layout, "Global events: ", kColumn, 220);
  ExpectTextAt(layout, "Play_Bumper", kColumn + 20, 250);
  ExpectTextAt(layout, "???", kColumn + 20, 280);
  EXPECT_TRUE(layout.m_lDiscs.empty());
  // The listener box is the centred quarter of the view, in screen pixels.
  EXPECT_FLOAT_EQ(layout.m_ListenerBox.left, 480);
  EXPECT_FLOAT_EQ(layout.m_ListenerBox.top, 270);
  EXPECT_FLOAT_EQ(layout.m_ListenerBox.right, 800);
  EXPECT_FLOAT_EQ(layout.m_ListenerBox.bottom, 450);

  scene.m_Input.m_pMusic = nullptr;
  EXPECT_NE(FindText(scene.Build(), "Music: "), nullptr);
}

TEST(SoundDebug, ParameterColumnShowsGlobalAndFocusValuesInCacheOrder)
{
  CScene scene;
  int focus = 0, other = 0;
  // No CObject lies behind these addresses. They are two distinct identities to compare with the
  // focus and must not be dereferenced.
  CObject* focusObject = reinterpret_cast<CObject*>(&focus);
  CObject* otherObject = reinterpret_cast<CObject*>(&other);
  scene.m_Input.m_pDebugFocus = focusObject;
  // A null object marks a global value. The material id travels as a double, which holds any
  // 32-bit integer exactly; 42 names no material and so reads "default".
  scene.m_lParameters = {
      {3673881719u, nullptr, 0.004},
      {2234097830u, otherObject, 3.0}, // not the focus: no line
      {952153384u, focusObject, 1.5},
      {123u, nullptr, 1.0},            // unknown: assertion, no line
      {kSoundParameterPhysMaterial, focusObject, static_cast<double>(0x48896d1cu)},
      {kSoundParameterPhysMaterial, nullptr, 42.0},
  };
  CSoundDebugLayout layout = scene.Build();
  ExpectTextAt(layout, "Volume Sfx: 0", kColumn, 70);
  ExpectTextAt(layout, "Phy SpeedAngular: 1.5", kColumn, 100);
  ExpectTextAt(layout, "Phys Material: stone", kColumn, 130);
  ExpectTextAt(layout, "Phys Material: default", kColumn, 160);
  EXPECT_EQ(FindText(layout, "Phy Speed: 3"), nullptr);
  // The rows start at 70, so four of them and an empty row put the music at 70 + 4 * 30 + 30 =
  // 220. With no parameters the same sum gives 100.
  ExpectTextAt(layout, "Music: title", kColumn, 220);
  EXPECT_EQ(layout.m_lTexts.size(), 4u + 4u);
}

TEST(SoundDebug, MarkersColourByHearingAndCarryTheirEvents)
{
  // The point (6, 8) is 10 away: a radius of 10 fails and 20 passes, so the distance must be
  // strictly below the radius. A radius of 0 means no limit.
  const struct
  {
    float m_fX, m_fY, m_fZ, m_fMaxRadius;
    uint32_t m_uColour;
  } cases[] = {
      {0, 0, 5000, 0, kSoundDebugHeard},      // no radius: heard at any distance
      {6, 8, 0, 10, kSoundDebugOutOfHearing}, // radius equal to the distance
      {6, 8, 0, 20, kSoundDebugHeard},
      {60, 80, 0, 20, kSoundDebugOutOfHearing},
  };
  for (const auto& c : cases)
  {
    CScene scene;
    // Objects 1 and 0 get no disc, yet they stay in the count of three.
    scene.m_lObjects = {{1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {5, c.m_fX, c.m_fY, c.m_fZ, c.m_fMaxRadius}};
    CSoundDebugLayout layout = scene.Build();
    ASSERT_EQ(layout.m_lDiscs.size(), 1u);
    EXPECT_EQ(layout.m_lDiscs[0].m_uColour, c.m_uColour) << c.m_fX << " " << c.m_fMaxRadius;
    // The count is the engine's whole list.
    EXPECT_NE(FindText(layout, "Active Objects: 3"), nullptr);
  }

  CScene scene;
  scene.m_lObjects = {{5, 250, 100, 1000, 0}};
  scene.m_Playing[5] = {11, 12, 77};
  CSoundDebugLayout layout = scene.Build();
  ASSERT_EQ(layout.m_lDiscs.size(), 1u);
  const CVector2 at = layout.m_lDiscs[0].m_Centre;
  // One sound unit is 0.4 screen pixels and y points up, so (250, 100) lands at 640 + 100 = 740
  // and 360 - 40 = 320. The depth of 1000 affects the distance label, not the place.
  EXPECT_FLOAT_EQ(at.x, 640 + 0.4f * 250);
  EXPECT_FLOAT_EQ(at.y, 360 - 0.4f * 100);
  // Distance sqrt(250^2 + 100^2 + 1000^2) = 1035.6.
  ExpectTextAt(layout, "1036", at.x, at.y - 30);
  // The events run down from the disc's centre in steps of 20, below the distance label that
  // stands 30 above it.
  ExpectTextAt(layout, "Play_Bumper", at.x, at.y);
  ExpectTextAt(layout, "Play_Music", at.x, at.y + 20);
  ExpectTextAt(layout, "???", at.x, at.y + 40);
}

TEST(SoundDebug, MarkersStayInsideTheViewAndCentredObjectsListInTheColumn)
{
  CScene scene(CVector3{200.0f, 100.0f, 2.0f});
  // Object 6 lies far right and down, object 7 far left and up, which tests all four edges. Object
  // 8 is exactly at the listener.
  scene.m_lObjects = {{6, 1e6f, -1e6f, 0, 0}, {7, -1e6f, 1e6f, 0, 0}, {8, 0, 0, 0, 0}};
  scene.m_Playing[1] = {11};
  scene.m_Playing[8] = {12};
  CSoundDebugLayout layout = scene.Build();
  ASSERT_EQ(layout.m_lDiscs.size(), 3u);
  // 30 level pixels are 60 screen pixels at scale 2.
  EXPECT_FLOAT_EQ(layout.m_lDiscs[0].m_Centre.x, kWidth - 60.0f);
  EXPECT_FLOAT_EQ(layout.m_lDiscs[0].m_Centre.y, kHeight - 60.0f);
  EXPECT_FLOAT_EQ(layout.m_lDiscs[1].m_Centre.x, 60.0f);
  EXPECT_FLOAT_EQ(layout.m_lDiscs[1].m_Centre.y, 60.0f);
  EXPECT_FLOAT_EQ(layout.m_lDiscs[2].m_Centre.x, kWidth / 2.0f);
  // An object at the centre has its events listed in the column after the global ones, here one
  // row lower at 280.
  ExpectTextAt(layout, "Play_Bumper", kColumn + 20, 250);
  ExpectTextAt(layout, "Play_Music", kColumn + 20, 280);
  EXPECT_EQ(FindText(layout, "6"), nullptr);
}

TEST(SoundDebugDraw, DrawsEveryTextRowTheBoxAndTheDiscs)
{
  ASSERT_TRUE(TestRendererUp());
  CScene scene(CVector3{0.0f, 0.0f, 1.0f});
  scene.m_Playing[1] = {11};
  CSoundDebugLayout layout = scene.Build();
  // Made to fit the small test display.
  layout.m_ListenerBox = CRectF{2, 2, 20, 20};
  layout.m_lDiscs = {{{40.0f, 16.0f}, kSoundDebugHeard}, {{55.0f, 16.0f}, kSoundDebugOutOfHearing}};
  for (CSoundDebugText& text : layout.m_lTexts)
    text.m_Position.x = 0;

  // Held from the creation of the target until its pixels have been read back.
  RenderLock lock;
  std::vector<CImageD3D*> scratch;
  CImageD3D target;
  MakeTarget(target, kTestDisplayWidth, kTestDisplayHeight);
  PushRenderTarget(&target);
  // Opaque black makes the blended result predictable: red at alpha 0x60 comes out near 0x60,
  // inside the bounds of 0x40 and 0x80 below.
  ClearRenderTarget(0xFF000000);
  CTestFont font;
  DrawSoundDebugLayout(scratch, font, layout);
  PopRenderTarget();

  // A set of y values, so several runs in one row count once. The texts of this layout all differ
  // in y, which makes the number of rows equal the number of texts.
  std::set<float> rows;
  for (const CRecordedRun& run : font.m_lRuns)
    rows.insert(run.m_Position.y);
  EXPECT_EQ(rows.size(), layout.m_lTexts.size());

  std::vector<uint32_t> pixels = ReadPixels(target);
  auto at = [&pixels](int x, int y) { return pixels[static_cast<size_t>(y) * kTestDisplayWidth + x]; };
  EXPECT_EQ(at(40, 16), 0xFFFF0000u);
  // Alpha 0x60 red over black.
  uint32_t faint = at(55, 16);
  EXPECT_GT((faint >> 16) & 0xFF, 0x40u);
  EXPECT_LT((faint >> 16) & 0xFF, 0x80u);
  // The line of width 1 straddles x = 2: one of the two columns takes it.
  EXPECT_TRUE(at(1, 10) == 0xFFFFFFFFu || at(2, 10) == 0xFFFFFFFFu) << std::hex << at(1, 10) << " " << at(2, 10);
  EXPECT_EQ(at(10, 10), 0xFF000000u); // an outline, not a fill
}
