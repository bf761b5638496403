/*
 * Checks how the shader pairs, their constant buffers, the ball distance map, the images and the
 * controller glyphs are built and loaded. The first tests call helper functions with tables of
 * inputs and need no renderer. The fixture's tests share one full load, made in a temporary
 * working folder before the first of them runs, and compare its objects with the row tables, the
 * cache files and bytes read back from the GPU. They also touch global state, such as the log
 * tail, the game clock and the registered skinning modes, so a test that changes a value others
 * rely on has to put it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../Vantro/GpuTestUtil.h"
#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "FxSystem.h"
#include "UI/UI_SystemButton.h"
#include "Kestrune_GameState.h"
#include "Kestrune_RenderResources.h"
#include "UI/UI_SystemButton.h"
#include "Kestrune_ResourceHandler.h"
#include "Vantro/Extras/2DAnim/AnimSkinShaders.h"
#include "Vantro/Extras/PackedImage/Image_Sim.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Image.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/Log.h"
#include "Vantro/RenderBloom.h"
#include "Vantro/Renders/D3D/RendererD3D_Shaders.h"

namespace
{
namespace fs = std::filesystem;

// The sample tree's shader sources in the working folder.
void PutShaderSources()
{
  // Needs a working folder without these files: copy_file is called without an overwrite option,
  // so it throws when the target already exists.
  const fs::path from = fs::path(VANTRO_SOURCE_DIR) / "data/shaders";
  fs::create_directories("data/shaders");
  for (const fs::directory_entry& entry : fs::directory_iterator(from))
  {
    // Other file types stay behind, so no ready-made cache from the sample folder can hide a
    // shader that no longer compiles.
    if (entry.path().extension() == ".fx")
      fs::copy_file(entry.path(), fs::path("data/shaders") / entry.path().filename());
  }
}

// A row without a vertex shader has an empty first part, so its name starts with the semicolon, as
// in ";test".
std::string NameOf(const CShaderPairRow& row) { return std::string(row.m_pVertexName) + ";" + row.m_pPixelName; }

std::vector<uint8_t> ReadBuffer(CGpuBuffer* buffer)
{
  // A null buffer gives an empty vector, which a size check or FloatAt can handle without a
  // special case.
  std::vector<uint8_t> bytes(buffer ? buffer->GetDesc().m_uByteWidth : 0);
  if (buffer)
    g_Renderer.ReadBackBuffer(buffer, bytes.data(), static_cast<uint32_t>(bytes.size()));
  return bytes;
}

float FloatAt(const std::vector<uint8_t>& bytes, size_t offset)
{
  // An offset whose four bytes do not all fit in the vector gives 0 instead of reading past its
  // end. The callers therefore check the size as well where 0 could be taken for a real value.
  float value = 0.0f;
  if (offset + 4 <= bytes.size())
    memcpy(&value, bytes.data() + offset, 4);
  return value;
}

// The cache path and the later ReadSim call use this same word, so the test looks for the file
// under the flags it is then read with.
const uint32_t kWorking = kBallPhysDistLoadFlags | ImageFlag_LoadQuiet | ImageLoad_NoUpload;

std::string BallPhysDistCache()
{
  char cache[256];
  MakeSimCachePath(cache, "data/ball_phys_dist", kWorking);
  return cache;
}
} // namespace

TEST(RenderResourcesFlags, EachLoaderBuildsItsFlagsWord)
{
  struct Row
  {
    const char* what;
    uint32_t flags;
    uint32_t expected;
  };
  // The low byte holds the vertex format, and the higher bits are ORed in. For the second row,
  // format 2, alpha 0x00010000, a nonzero buffer size 0x04000000 and the true argument 0x01000000
  // add up to 0x05010002. The copy row has a size of 180 and format 0, and copy adds no bit, so
  // 0x04000000 is left. In the last two rows a mask of 0x07000000 lets bits 24 to 26 through and
  // drops 0xF8000000 entirely.
  const Row rows[] = {
      {"pixel pair without buffer", PixelShaderPairFlags(0, DrawMode_Alpha, VertexFormat_VT, false), 0x00010002u},
      {"pixel pair, buffer, format bit", PixelShaderPairFlags(8, DrawMode_Alpha, VertexFormat_VT, true), 0x05010002u},
      {"pixel pair, erase", PixelShaderPairFlags(0, DrawMode_Erase, VertexFormat_VT, false), 0x00080002u},
      {"pixel pair, copy, format V", PixelShaderPairFlags(180, DrawMode_Copy, VertexFormat_V, false), 0x04000000u},
      {"vertex pair with buffer", VertexShaderPairFlags(12, VertexFormat_VTT, 1), 0x02010104u},
      {"vertex pair, kind 2, no buffer", VertexShaderPairFlags(0, VertexFormat_VTCC, 2), 0x00010206u},
      {"full pair, vertex buffer", ShaderPairFlags(VertexFormat_VTCC, kShaderFlagVertexConstants), 0x02010106u},
      {"full pair, bits 24-26", ShaderPairFlags(VertexFormat_VTT, 0x07000000u), 0x07010104u},
      {"full pair, bits above 26 dropped", ShaderPairFlags(VertexFormat_VTT, 0xF8000000u), 0x00010104u},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.flags, row.expected) << row.what;
}

TEST(RenderResourcesBallPhysDist, EachPixelIsTheStepToTheCircleAlongItsRadius)
{
  struct Row
  {
    int j, i;
    uint8_t first, second;
  };
  // Offsets are from the centre of a circle with radius 16, and a step of 0 is stored as 127. At
  // (8, 0) the circle is 8 away, half the radius, so the first byte is 255 * (0.5 + 0.5 * 0.5) =
  // 191.25, cut to 191. At (-8, 0) the step has the other sign and gives 63.75, cut to 63. At (15,
  // 0) one sixteenth is left, which gives 135. The corner (-16, -16) lies outside the circle, so
  // both bytes are 127.
  const Row rows[] = {
      {0, -16, 127, 127}, // on the circle: outside
      {0, 0, 127, 0},     // the centre: the angle is 0
      {8, 0, 191, 127},
      {-8, 0, 63, 127},
      {0, 8, 127, 191},
      {-16, -16, 127, 127},
      {15, 0, 135, 127},
  };
  for (const Row& row : rows)
  {
    const std::pair<uint8_t, uint8_t> pixel = BallPhysDistPixel(row.j, row.i);
    EXPECT_EQ(pixel.first, row.first) << row.j << "," << row.i;
    EXPECT_EQ(pixel.second, row.second) << row.j << "," << row.i;
  }
}

TEST(RenderResourcesGlyphs, TheFamilyChoosesTheGlyphs)
{
  struct Row
  {
    int32_t family;
    int slot;
    const char* name;
  };
  // Families 15, 16 and 18 have their own button pictures and take the sticks from the general
  // folder. Families 0, 1 and 17 all get the keyboard set, where slots 6 and 7 are keys too.
  const Row rows[] = {
      {15, 0, "ingameui/xbox/xbox_a"},       {15, 5, "ingameui/xbox/xbox_rt"},     {15, 6, "ingameui/general/stick_l"},
      {16, 1, "ingameui/ps4/ps4_o"},         {16, 3, "ingameui/ps4/ps4_square"},   {16, 7, "ingameui/general/stick_r"},
      {18, 2, "ingameui/switch/switch_x"},   {18, 4, "ingameui/switch/switch_zl"}, {17, 0, "ingameui/pc/pc_enter"},
      {1, 4, "ingameui/pc/pc_shift_l"},      {17, 6, "ingameui/pc/pc_l"},          {0, 7, "ingameui/pc/pc_r"},
  };
  for (const Row& row : rows)
    EXPECT_STREQ(ControllerGlyphName(row.family, row.slot), row.name) << row.family << " " << row.slot;
}

TEST(RenderResourcesGlyphs, SettingAFamilyLoadsItsGlyphsAndRefillsTheGlyphTable)
{
  CTestWorkingDir cwd;
  CKestrune_ResourceHandler handler;
  CKestrune_RenderResources resources;
  // A stale entry that must be gone afterwards: the comparison at the end covers the whole list,
  // so a refill that merely appended would fail.
  GetButtonPrompts().m_lGlyphs.emplace_back(99, nullptr);
  resources.SetControllerGlyphs(handler, 17);
  EXPECT_EQ(resources.m_iGlyphFamily, 17);
  for (int slot = 0; slot < kGlyphSlots; ++slot)
  {
    ASSERT_NE(resources.m_aspGlyphs[slot], nullptr);
    EXPECT_EQ(dynamic_cast<CResourceBase&>(*resources.m_aspGlyphs[slot]).m_sName, ControllerGlyphName(17, slot));
    EXPECT_EQ(dynamic_cast<CResourceBase&>(*resources.m_aspGlyphs[slot]).m_uLoadFlags, kGlyphLoadFlags | kImageLoadQuiet);
  }
  // The first number is the id under which a glyph is looked up, not its slot. Slot 3 serves the
  // three ids 4, 12 and 13, slot 2 serves id 3, and slots 4 to 7 do not appear. The order of the
  // entries counts as well, since vectors are compared element by element.
  const std::vector<std::pair<int32_t, CImageD3D*>> expected = {
      {0, resources.m_aspGlyphs[0].get()}, {1, resources.m_aspGlyphs[1].get()},  {3, resources.m_aspGlyphs[2].get()},
      {4, resources.m_aspGlyphs[3].get()}, {12, resources.m_aspGlyphs[3].get()}, {13, resources.m_aspGlyphs[3].get()}};
  EXPECT_EQ(GetButtonPrompts().m_lGlyphs, expected);
}

// The whole set, loaded once from a fresh copy of the sample tree's sources.
class RenderResourcesTest : public testing::Test
{
protected:
  // Runs once before the first test of the fixture. The folder has to exist before the sources are
  // copied into it, and the sources before Load, which compiles them.
  static void SetUpTestSuite()
  {
    // Leaves the static pointers null, which SetUp takes as the sign to skip and TearDownTestSuite
    // as the sign that there is nothing to undo.
    if (!TestRendererUp())
      return;
    s_bFingerprints = AreFingerprintChecksOn();
    SetFingerprintChecks(true);
    s_pCwd = new CTestWorkingDir();
    PutShaderSources();
    LogTailClear();
    s_pHandler = new CKestrune_ResourceHandler();
    s_pResources = new CKestrune_RenderResources();
    // A fatal load error arrives here as an exception. It is noted instead of passed on, so that
    // SetUp can fail every test with the log that explains it.
    try
    {
      s_pResources->Load(*s_pHandler, nullptr, nullptr, -1);
    }
    catch (const CFatalErrorUnwind&)
    {
      s_bLoadEnded = true;
    }
    // Kept as a copy because later tests clear the log tail, yet still need to know what the first
    // load wrote.
    s_sFirstLog = LogTail();
  }
  static void TearDownTestSuite()
  {
    if (!s_pCwd)
      return;
    // The resources go before the handler they were loaded through, and the folder goes last,
    // after the objects that were loaded from it.
    delete s_pResources;
    delete s_pHandler;
    delete s_pCwd;
    s_pResources = nullptr;
    s_pHandler = nullptr;
    s_pCwd = nullptr;
    // The setting is global to the process, so the value saved before the load is put back for
    // tests outside this fixture.
    SetFingerprintChecks(s_bFingerprints);
  }
  void SetUp() override
  {
    if (!s_pResources)
      GTEST_SKIP() << "no GL device";
    ASSERT_FALSE(s_bLoadEnded) << s_sFirstLog;
  }

  static CTestWorkingDir* s_pCwd;
  static CKestrune_ResourceHandler* s_pHandler;
  static CKestrune_RenderResources* s_pResources;
  static std::string s_sFirstLog;
  static bool s_bFingerprints;
  static bool s_bLoadEnded;
};
CTestWorkingDir* RenderResourcesTest::s_pCwd = nullptr;
CKestrune_ResourceHandler* RenderResourcesTest::s_pHandler = nullptr;
CKestrune_RenderResources* RenderResourcesTest::s_pResources = nullptr;
std::string RenderResourcesTest::s_sFirstLog;
bool RenderResourcesTest::s_bFingerprints = false;
bool RenderResourcesTest::s_bLoadEnded = false;

TEST_F(RenderResourcesTest, EveryPairCompilesIntoItsCacheAndTheNextStartLoadsFromIt)
{
  const CKestrune_RenderResources& resources = *s_pResources;
  std::set<std::string> sources;
  for (int row = 0; row < kShaderPairCount; ++row)
  {
    const CShaderPairRow& r = kShaderPairRows[row];
    const std::shared_ptr<CCustomDrawMode>& pair = resources.m_aspShaders[row];
    ASSERT_NE(pair, nullptr) << row;
    EXPECT_EQ(pair->m_sName, NameOf(r)) << row;
    EXPECT_EQ(pair->GetLoadState(), kResourceLoaded) << pair->m_sName;
    EXPECT_GE(pair->m_iDrawMode, DrawMode_FirstCustom) << pair->m_sName;
    // The low byte of the load flags carries the vertex format, so it can be compared with the row
    // directly.
    EXPECT_EQ(pair->m_uLoadFlags & 0xFF, static_cast<uint32_t>(r.m_eFormat)) << pair->m_sName;
    for (const char* name : {r.m_pVertexName, r.m_pPixelName})
    {
      // An empty name means the row has no shader source of its own for that stage, so there is no
      // file to depend on.
      if (!*name)
        continue;
      sources.insert(name);
      const std::string fx = std::string("data/shaders/") + name + ".fx";
      bool listed = false;
      // The source must be among the pair's dependencies by its full relative path, with the
      // extension, although the row names it without one.
      for (const CResourceDeps::CEntry& entry : pair->m_Deps.m_lEntries)
        listed = listed || entry.m_sPath == fx;
      EXPECT_TRUE(listed) << pair->m_sName << " depends on " << fx;
    }
  }
  // Rows 32 and 33 are resources of their own.
  EXPECT_NE(resources.m_aspShaders[kShaderSkinning], resources.m_aspShaders[kShaderSkinningTwoChannel]);
  EXPECT_EQ(sources.size(), 33u);
  // The tree had no caches: each one was compiled now, stamped with its source's time.
  std::vector<int64_t> made;
  // The set is sorted, so this loop and the one after the second load visit the names in the same
  // order. That is what lets made be matched by index alone.
  for (const std::string& name : sources)
  {
    const std::string cache = ShaderCachePath("data/shaders/" + name);
    ASSERT_TRUE(fs::exists(cache)) << cache;
    EXPECT_EQ(GetFileModifiedTime(cache.c_str()), GetFileModifiedTime(("data/shaders/" + name + ".fx").c_str())) << cache;
    made.push_back(GetFileModifiedTime(cache.c_str()));
  }
  // Loading also registers the draw modes with the skinning code, which looks them up by its own
  // mode index and not by shader row.
  EXPECT_EQ(AnimSkinShaders().m_aiModes[SkinMode_Colour], resources.DrawModeOf(kShaderSkinning));
  EXPECT_EQ(AnimSkinShaders().m_aiModes[SkinMode_TwoChannel], resources.DrawModeOf(kShaderSkinningTwoChannel));
  EXPECT_EQ(AnimSkinShaders().m_aiModes[SkinMode_Stroke], resources.DrawModeOf(kShaderSkinningStroke));
  EXPECT_TRUE(AnimSkinShaders().IsRegistered());
  // The bloom pairs are handed over the same way.
  const EShaderPair bloomRows[BloomPair_Count] = {kShaderBloomExtract, kShaderBloomExtract4, kShaderBloomBlur,
                                                  kShaderBloomCombine, kShaderBloomCombineAndColorGrade};
  for (int i = 0; i < BloomPair_Count; ++i)
    EXPECT_EQ(BloomShaders().m_aiModes[i], resources.DrawModeOf(bloomRows[i])) << i;
  EXPECT_TRUE(BloomShaders().IsRegistered());

  // The next start: a new handler, the same tree.
  LogTailClear();
  {
    CKestrune_ResourceHandler handler;
    CKestrune_RenderResources again;
    again.Load(handler, nullptr, nullptr, -1);
    for (int row = 0; row < kShaderPairCount; ++row)
      EXPECT_GE(again.DrawModeOf(static_cast<EShaderPair>(row)), DrawMode_FirstCustom) << row;
    // A "Processed:" line for a shader would mean that it was compiled again. Together with the
    // unchanged file times below, its absence shows that the caches were read.
    const std::string log = LogTail();
    EXPECT_EQ(log.find("Processed: processed/shaders/"), std::string::npos) << log;
  }
  size_t index = 0;
  for (const std::string& name : sources)
    EXPECT_EQ(GetFileModifiedTime(ShaderCachePath("data/shaders/" + name).c_str()), made[index++]) << name;
  // The first set's modes stay the skinning modes.
  CAnimSkinShaders& skin = AnimSkinShaders();
  skin.m_aiModes[SkinMode_Colour] = resources.DrawModeOf(kShaderSkinning);
  skin.m_aiModes[SkinMode_TwoChannel] = resources.DrawModeOf(kShaderSkinningTwoChannel);
  skin.m_aiModes[SkinMode_Stroke] = resources.DrawModeOf(kShaderSkinningStroke);
}

TEST_F(RenderResourcesTest, ConstantBuffersHaveTheirSizesAndTheSkinningRowsShareOne)
{
  const CKestrune_RenderResources& resources = *s_pResources;
  for (int row = 0; row < kShaderPairCount; ++row)
  {
    const CShaderPairRow& r = kShaderPairRows[row];
    const CCustomDrawMode& pair = *resources.m_aspShaders[row];
    CGpuBuffer* buffer = pair.GetConstantBuffer();
    // A sharing row gets the buffer of the row it points to, so the width follows that row's size,
    // while the pair still records the size from its own row.
    const int32_t bytes = r.m_iSharesWith >= 0 ? kShaderPairRows[r.m_iSharesWith].m_iConstantBytes : r.m_iConstantBytes;
    EXPECT_EQ(pair.m_iConstantBufferSize, r.m_iConstantBytes) << pair.m_sName;
    if (bytes == 0)
    {
      EXPECT_EQ(buffer, nullptr) << pair.m_sName;
      continue;
    }
    ASSERT_NE(buffer, nullptr) << pair.m_sName;
    // Constant buffer widths are multiples of 16, so sizes are rounded up: 20 bytes become (20 +
    // 15) / 16 * 16 = 32, and 180 become 192.
    EXPECT_EQ(buffer->GetDesc().m_uByteWidth, static_cast<uint32_t>((bytes + 15) / 16 * 16)) << pair.m_sName;
  }
  // The bloom block (five floats) is copied whole into the extract and
  // combine pairs, so their rows ask for at least its 20 bytes where a
  // 16-byte buffer would cut off its last float: 32-byte buffers.
  for (EShaderPair row : {kShaderBloomExtract, kShaderBloomExtract4, kShaderBloomCombine, kShaderBloomCombineAndColorGrade})
  {
    EXPECT_GE(kShaderPairRows[row].m_iConstantBytes, static_cast<int32_t>(kBloomParamBytes)) << row;
    EXPECT_EQ(resources.m_aspShaders[row]->GetConstantBuffer()->GetDesc().m_uByteWidth, 32u) << row;
  }
  const CCustomDrawMode& skin = *resources.m_aspShaders[kShaderSkinning];
  ASSERT_EQ(skin.GetConstantBuffer()->GetDesc().m_uByteWidth, 7680u);
  const uint32_t vertexBit = kShaderFlagVertexConstants;
  for (EShaderPair row : {kShaderSkinning, kShaderSkinningTwoChannel, kShaderSkinningStroke})
  {
    const CCustomDrawMode& pair = *resources.m_aspShaders[row];
    EXPECT_EQ(pair.GetConstantBuffer(), skin.GetConstantBuffer()) << row;
    // Custom draw modes are numbered from DrawMode_FirstCustom, so subtracting it gives the index
    // into the renderer's list. The mask then shows that the shared buffer is bound to the vertex
    // stage and not to the pixel stage.
    const CustomDrawModeRecord& record = g_Renderer.m_lCustomDrawModes[static_cast<size_t>(pair.m_iDrawMode - DrawMode_FirstCustom)];
    EXPECT_EQ(record.m_uFlags & (vertexBit | kShaderFlagPixelConstants), vertexBit) << row;
  }
  // One write changes what all three draw.
  std::vector<float> block(7680 / 4);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<float>(i) * 0.5f;
  // Written through the first pair and read back through the stroke pair. Equal pointers alone
  // would not show that the data arrives. Values that rise by 0.5 also reveal a block that was
  // shifted or cut short.
  ASSERT_TRUE(skin.WriteConstants(0, block.data(), 7680));
  const std::vector<uint8_t> read = ReadBuffer(resources.m_aspShaders[kShaderSkinningStroke]->GetConstantBuffer());
  ASSERT_EQ(read.size(), 7680u);
  EXPECT_EQ(memcmp(read.data(), block.data(), 7680), 0);
  // Offset 7672 plus 16 bytes ends at 7688, 8 past the end, so the write must be refused even
  // though it starts inside the buffer.
  EXPECT_FALSE(skin.WriteConstants(7680 - 8, block.data(), 16)) << "past the buffer's end";
}

TEST_F(RenderResourcesTest, ConstantWritersFillTheirPairsBuffers)
{
  CKestrune_RenderResources& resources = *s_pResources;

  // The low three bytes become red, green and blue: 0x12 is 18, 0x34 is 52 and 0x56 is 86, each
  // divided by 255. The top byte 0x7F does not reach the buffer, where the fourth float is 1, but
  // the stored id keeps it.
  resources.SetFlatColorFromId(0x7F123456);
  std::vector<uint8_t> flat = ReadBuffer(resources.m_aspShaders[kShaderEditSelection]->GetConstantBuffer());
  EXPECT_FLOAT_EQ(FloatAt(flat, 0), 18.0f / 255.0f);
  EXPECT_FLOAT_EQ(FloatAt(flat, 4), 52.0f / 255.0f);
  EXPECT_FLOAT_EQ(FloatAt(flat, 8), 86.0f / 255.0f);
  EXPECT_FLOAT_EQ(FloatAt(flat, 12), 1.0f);
  EXPECT_EQ(resources.m_iFlatColorId, 0x7F123456);

  struct BlurRow
  {
    bool horizontal, nonPremultiplied;
    EShaderPair pair;
  };
  const BlurRow blurs[] = {{true, false, kShaderBloomBlur}, {false, true, kShaderBlurNonPremul}};
  // One side of a Gaussian with a deviation of 2, from the centre outwards. The buffer holds the
  // centre first and then each weight twice, so (w + 1) / 2 picks the entry: w = 0 gives 0, w = 1
  // and 2 give 1, w = 13 and 14 give 7.
  const float kWeights[8] = {0.1995f, 0.1761f, 0.1210f, 0.0648f, 0.0270f, 0.0088f, 0.0022f, 0.00044f};
  for (const BlurRow& blur : blurs)
  {
    EXPECT_EQ(resources.SetBlurWeights(100, 50, 2.0f, blur.horizontal, blur.nonPremultiplied), resources.DrawModeOf(blur.pair));
    const std::vector<uint8_t> bytes = ReadBuffer(resources.m_aspShaders[blur.pair]->GetConstantBuffer());
    ASSERT_EQ(bytes.size(), 192u);
    float sum = 0.0f;
    for (int w = 0; w < 15; ++w)
    {
      const float weight = FloatAt(bytes, 4 * static_cast<size_t>(w));
      sum += weight;
      EXPECT_NEAR(weight, kWeights[(w + 1) / 2], 0.0001f) << w;
    }
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
    // One texel is 1 / 100 = 0.01 across and 1 / 50 = 0.02 down. A blur runs along one axis, so
    // the other step is 0.
    const float dx = blur.horizontal ? 0.01f : 0.0f, dy = blur.horizontal ? 0.0f : 0.02f;
    for (int n = 0; n < 7; ++n)
    {
      // The checked offsets start at byte 72, and each 16-byte group holds one offset and its
      // mirror image. They lie 1.5, 3.5 and so on up to 13.5 texels from the centre, so the first
      // horizontal pair is 0.015 and -0.015.
      const size_t at = 72 + 16 * static_cast<size_t>(n);
      const float texels = 2.0f * static_cast<float>(n) + 1.5f;
      EXPECT_FLOAT_EQ(FloatAt(bytes, at), dx * texels) << n;
      EXPECT_FLOAT_EQ(FloatAt(bytes, at + 4), dy * texels) << n;
      EXPECT_FLOAT_EQ(FloatAt(bytes, at + 8), -dx * texels) << n;
      EXPECT_FLOAT_EQ(FloatAt(bytes, at + 12), -dy * texels) << n;
    }
  }

  // 7230 frames and a half: 30 frames and a half past the period, 0.5083 s.
  const int64_t clock = GetGameState().m_iGameClock;
  // The clock is fixed point with whole frames in the upper 32 bits, so 0x80000000 in the lower
  // half is half a frame. The period is 7200 frames, which leaves 30.5, and at 60 frames a second
  // that is 0.5083.
  GetGameState().m_iGameClock = (int64_t(7230) << 32) | int64_t(0x80000000u);
  EXPECT_EQ(resources.SetWaveyConstants(CVector2{1.0f, 2.0f}, CVector2{3.0f, 4.0f}, CVector2{5.0f, 6.0f}),
            resources.DrawModeOf(kShaderWavey));
  GetGameState().m_iGameClock = clock;
  for (EShaderPair wave : {kShaderWavey, kShaderWaveyGrayAlpha})
  {
    const std::vector<uint8_t> bytes = ReadBuffer(resources.m_aspShaders[wave]->GetConstantBuffer());
    ASSERT_EQ(bytes.size(), 32u);
    EXPECT_NEAR(FloatAt(bytes, 0), 30.5f / 60.0f, 1e-6f);
    // The third argument is stored ahead of the second, hence 5 and 6 before 3 and 4. One call
    // fills both wavey pairs, although it returns the draw mode of just the first.
    const float pairs[6] = {1.0f, 2.0f, 5.0f, 6.0f, 3.0f, 4.0f};
    for (int k = 0; k < 6; ++k)
      EXPECT_EQ(FloatAt(bytes, 4 + 4 * static_cast<size_t>(k)), pairs[k]) << wave << " " << k;
    // The last four bytes hold an integer, so they are copied into an int; read as a float, the
    // same bits would be a tiny number.
    int32_t three = 0;
    memcpy(&three, bytes.data() + 28, 4);
    EXPECT_EQ(three, 3);
  }
}

TEST_F(RenderResourcesTest, TheBallDistanceMapIsWrittenWhenMissingAndReadOnTheNextStart)
{
  const CKestrune_RenderResources& resources = *s_pResources;
  const std::string cache = BallPhysDistCache();
  ASSERT_TRUE(fs::exists(cache)) << cache;
  // The fingerprint file is expected because the fixture turned the checks on before loading.
  EXPECT_TRUE(fs::exists(cache + ".fp"));
  EXPECT_EQ(s_sFirstLog.find("'ball_phys_dist'"), std::string::npos) << "a missing map is no failure";
  EXPECT_EQ(resources.m_spBallPhysDist->m_iWidth, kBallPhysDistSize);
  EXPECT_EQ(resources.m_spBallPhysDist->m_iHeight, kBallPhysDistSize);
  EXPECT_EQ(resources.m_spBallPhysDist->m_uFormat, ImageFormat_GreyAlpha8);

  CImageD3D written;
  ASSERT_TRUE(ReadSim(written, cache.c_str(), kWorking));
  ASSERT_EQ(written.m_uFormat, ImageFormat_GreyAlpha8);
  for (int row = 0; row < kBallPhysDistSize; ++row)
  {
    for (int column = 0; column < kBallPhysDistSize; ++column)
    {
      // Two bytes a pixel, and rows are stepped by the texture width, which need not equal the
      // image width. Subtracting 16 turns the column and row into offsets from the centre, in the
      // order BallPhysDistPixel takes them.
      const uint8_t* pixel = written.m_Pixels.Data() + 2 * (row * written.m_iTextureWidth + column);
      const std::pair<uint8_t, uint8_t> expected = BallPhysDistPixel(column - 16, row - 16);
      ASSERT_EQ(pixel[0], expected.first) << column << "," << row;
      ASSERT_EQ(pixel[1], expected.second) << column << "," << row;
    }
  }

  // The next start reads it: the file is not made again.
  const fs::file_time_type made = fs::last_write_time(cache);
  const std::string fingerprint = CTestWorkingDir::Get(cache + ".fp");
  // A new handler holds nothing from the first load, so the image has to come from the file and
  // not from a resource already in memory.
  CKestrune_ResourceHandler handler;
  std::shared_ptr<CImageD3D> again = GetImageResource(handler, "ball_phys_dist", kBallPhysDistLoadFlags,
                                                      &dynamic_cast<CResourceBase&>(*resources.m_spBallPhysDist).m_Deps);
  EXPECT_TRUE(again->IsCreated());
  EXPECT_EQ(again->m_iWidth, kBallPhysDistSize);
  EXPECT_EQ(fs::last_write_time(cache), made);
  EXPECT_EQ(CTestWorkingDir::Get(cache + ".fp"), fingerprint);
}

TEST_F(RenderResourcesTest, ImagesEffectsAndImpactsAreLoadedInTheirLists)
{
  const CKestrune_RenderResources& resources = *s_pResources;
  for (int i = 0; i < kRenderImageCount; ++i)
  {
    ASSERT_NE(resources.m_aspImages[i], nullptr) << i;
    const CResourceBase& image = dynamic_cast<const CResourceBase&>(*resources.m_aspImages[i]);
    EXPECT_EQ(image.m_sName, kRenderImageRows[i].m_pName);
    // The quiet bit is added on top of the row's own flags. The working folder was given shader
    // sources and no pictures, so without it the load would log the missing files.
    EXPECT_EQ(image.m_uLoadFlags, kRenderImageRows[i].m_uLoadFlags | kImageLoadQuiet);
  }
  EXPECT_EQ(resources.m_uDialogColour, 0xB5E1E1E1u);
  EXPECT_EQ(s_sFirstLog.find("Failed to load image 'pickups/fruit4'"), std::string::npos) << "a missing picture is quiet";
  for (int material = 0; material < kImpactFxMaterials; ++material)
  {
    const std::string name = kImpactFxMaterialNames[material];
    ASSERT_NE(resources.m_apImpactTouchFx[material], nullptr);
    EXPECT_EQ(resources.m_apImpactTouchFx[material]->m_sName, "_general/impact_touch_" + name);
    EXPECT_EQ(resources.m_apImpactSoftFx[material]->m_sName, "_general/impact_soft_" + name);
    EXPECT_EQ(resources.m_apImpactHardFx[material]->m_sName, "_general/impact_hard_" + name);
  }
  EXPECT_EQ(resources.m_pThornsBumpFruitFx->m_sName, "_general/thorns_bump_fruit");
  EXPECT_EQ(resources.m_pBallRollOverTrailFx->m_sName, "_general/ball_roll_over_trail");
  EXPECT_EQ(resources.m_pWaterSplashFx->m_sName, "_general/water_splash");
  EXPECT_EQ(resources.m_pWaterSplashDirectionalFx->m_sName, "_general/water_splash_directional");
  EXPECT_EQ(resources.m_iGlyphFamily, 1) << "-1 means 1";
  EXPECT_EQ(dynamic_cast<const CResourceBase&>(*resources.m_aspGlyphs[0]).m_sName, "ingameui/pc/pc_enter");
}

TEST_F(RenderResourcesTest, APairThatCannotLoadEndsTheRun)
{
  // The name nope is declared nowhere, so compiling this source has to fail.
  CTestWorkingDir::Put("data/shaders/broken_pair.fx", "float4 main(PS_INPUT input) : SV_Target { return nope; }\n");
  struct Row
  {
    const char* what;
    const char* pixelName;
    VertexFormat format;
    const char* message;
  };
  // The three rows fail at different stages: compiling, finding the source, and creating the pair.
  // In the last one the vertex name is empty, hence the semicolon at the start of the name in the
  // message.
  const Row rows[] = {
      {"a source that does not compile", "broken_pair", VertexFormat_VT, "Error compiling shader 'data/shaders/broken_pair'"},
      {"a missing source", "absent_pair", VertexFormat_VT, "Could not compile absent_pair"},
      {"a pair the engine refuses", "test", static_cast<VertexFormat>(0x7F), "Could not load shader ';test'"},
  };
  for (const Row& row : rows)
  {
    LogTailClear();
    // A handler for each row keeps a pair from an earlier row from being found again, and clearing
    // the log keeps an earlier message from satisfying the search.
    CKestrune_ResourceHandler handler;
    EXPECT_THROW(LoadPixelShaderPair(handler, row.pixelName, 0, DrawMode_Alpha, row.format, false), CFatalErrorUnwind)
        << row.what;
    const std::string log = LogTail();
    EXPECT_NE(log.find(row.message), std::string::npos) << row.what << "\n" << log;
  }
}

TEST_F(RenderResourcesTest, PushingATargetKeepingTransformsKeepsBoth)
{
  CImageD3D below, target;
  MakeTarget(below, 32, 16);
  MakeTarget(target, 8, 8);
  PushRenderTarget(&below);
  // Moves the world transform away from its default. Otherwise a push that reset the transforms
  // could leave the same matrix on top and pass unnoticed.
  TranslateTransform(g_Renderer.m_WorldStack, 5.0f, 6.0f, 0.0f);
  // Copies, not references, because the pushes and pops below change what lies on top of the
  // stacks.
  const CTransformEntry world = g_Renderer.m_WorldStack.Top();
  const CTransformEntry view = g_Renderer.m_ViewStack.Top();
  const int32_t worldCount = g_Renderer.m_WorldStack.m_iCount;
  PushRenderTargetKeepTransforms(&target);
  EXPECT_EQ(GetCurrentRenderTarget(), &target);
  // The push still adds an entry of its own, which the pop can remove, but that entry repeats the
  // id and the matrix of the one below it.
  EXPECT_EQ(g_Renderer.m_WorldStack.m_iCount, worldCount + 1);
  EXPECT_EQ(g_Renderer.m_WorldStack.Top().m_iId, world.m_iId);
  EXPECT_EQ(memcmp(&g_Renderer.m_WorldStack.Top().m_Matrix, &world.m_Matrix, sizeof(CMatrix4)), 0);
  EXPECT_EQ(g_Renderer.m_ViewStack.Top().m_iId, view.m_iId);
  PopRenderTarget();
  EXPECT_EQ(GetCurrentRenderTarget(), &below);
  EXPECT_EQ(g_Renderer.m_WorldStack.Top().m_iId, world.m_iId);
  EXPECT_EQ(g_Renderer.m_WorldStack.m_iCount, worldCount);
  // Takes the first target off as well, before both images go out of scope, so the renderer's
  // stack keeps no pointer to them.
  PopRenderTarget();
}
