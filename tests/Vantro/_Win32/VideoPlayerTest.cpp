/*
 * Encodes short clips whose samples follow a formula of position and frame number, plays them
 * through CVideoPlayer and compares the decoded planes with that formula. The fixture starts video
 * decoding before each of its tests and releases it afterwards. Opening a player enters it in the
 * shared list of the video state, UpdateVideoPlayers advances the players in that list, and Draw
 * has something to show after the first update. The plane copy is tested separately on plain byte
 * buffers, without the fixture.
 */
#include "Vantro/_Win32/VideoPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../GpuTestUtil.h"
#include "../Platform/VideoTestFiles.h"
#include "../TestCwd.h"

namespace
{
// Requires exactly one entry, so a player registered twice fails the check just as a missing one
// does.
bool IsRegistered(const CVideoPlayer* player)
{
  const std::vector<CVideoPlayer*>& players = GetVideoState().m_lPlayers;
  return std::count(players.begin(), players.end(), player) == 1;
}

// Samples of the images that differ from frame f of the pattern.
int CountWrongSamples(const CVideoPlayer& player, int f)
{
  // Images of size zero yield no wrong samples, so a result of 0 means something only together
  // with a check that a frame is ready or that the sizes are right.
  const CImageD3D& luma = player.m_LumaImage;
  const CImageD3D& chroma = player.m_ChromaImage;
  int wrong = 0;
  // Rows are m_iTextureWidth apart, which may be more than the picture width, so the padding is
  // stepped over and not compared.
  for (int y = 0; y < luma.m_iHeight; ++y)
  {
    for (int x = 0; x < luma.m_iWidth; ++x)
      wrong += luma.m_Pixels.Data()[y * luma.m_iTextureWidth + x] != TestLuma(x, y, f);
  }
  for (int y = 0; y < chroma.m_iHeight; ++y)
  {
    for (int x = 0; x < chroma.m_iWidth; ++x)
    {
      // Chroma stores U and V side by side, two bytes per pixel. At a texture width of 64, pixel
      // (3, 2) starts at byte (2 * 64 + 3) * 2 = 262.
      const uint8_t* pair = chroma.m_Pixels.Data() + (y * chroma.m_iTextureWidth + x) * 2;
      wrong += pair[0] != TestChromaU(x, y, f);
      wrong += pair[1] != TestChromaV(x, y, f);
    }
  }
  return wrong;
}

// Players are locals of the test bodies and are destroyed before TearDown, so a player still
// listed there was left behind by its destructor or by the release.
class VideoPlayer : public testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(InitVideoDecoding()); }
  void TearDown() override
  {
    ReleaseVideoDecoding();
    EXPECT_TRUE(GetVideoState().m_lPlayers.empty());
  }

  // A video under data/ of the working folder.
  bool MakeVideo(const char* name, const CTestVideoSpec& spec)
  {
    std::string error;
    // Just data/video is created, so names are given as "video/...". Players open the same name
    // without the data/ prefix.
    std::filesystem::create_directories(m_Cwd.Path("data/video"));
    bool made = WriteTestVideo(m_Cwd.Path(std::string("data/") + name), spec, error);
    // The expectation reports the encoder's message, and the returned flag lets the test stop with
    // its own ASSERT.
    EXPECT_TRUE(made) << error;
    return made;
  }

  // As a fixture member the folder outlives the players and the release of decoding, so no clip
  // disappears while it is open.
  CTestWorkingDir m_Cwd;
};
} // namespace

TEST(VideoPlayerCopy, PlanesAreCopiedWithinBothSizes)
{
  struct Row
  {
    const char* m_pName;
    int m_iSourceWidth, m_iSourceHeight, m_iSourcePitch;
    int m_iTargetWidth, m_iTargetHeight, m_iTargetPitch;
  };
  // In the first row source rows 4 and 5 are dropped. In the second, row 1 is read at byte 16 but
  // written at byte 8. In the third, two bytes of each row are cut off. In the fourth, target rows
  // 4 and 5 and the four padding bytes of each row stay untouched.
  const Row rows[] = {
    {"frame taller than the picture", 8, 6, 8, 8, 4, 8},
    {"frame rows a wider pitch apart", 6, 4, 16, 8, 4, 8},
    {"frame wider than the picture", 10, 4, 12, 8, 4, 8},
    {"frame smaller than the image", 8, 4, 8, 8, 6, 12},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pName);
    std::vector<uint8_t> source(static_cast<size_t>(row.m_iSourcePitch) * row.m_iSourceHeight);
    // The largest source has 64 bytes, so the values 1 to 64 are all different and none equals the
    // 0xEE fill. A misplaced byte therefore shows up.
    for (size_t i = 0; i < source.size(); ++i)
      source[i] = static_cast<uint8_t>(i + 1);
    // The target store is exactly as large as its image, guarded by the sanitizer.
    std::vector<uint8_t> target(static_cast<size_t>(row.m_iTargetPitch) * row.m_iTargetHeight, 0xEE);
    CopyPlaneRows(target.data(), row.m_iTargetPitch, row.m_iTargetWidth, row.m_iTargetHeight, source.data(),
                  row.m_iSourcePitch, row.m_iSourceWidth, row.m_iSourceHeight);
    int wrong = 0;
    for (int y = 0; y < row.m_iTargetHeight; ++y)
    {
      for (int x = 0; x < row.m_iTargetPitch; ++x)
      {
        // Padding between the image width and the pitch must keep its fill, so x runs over the
        // whole pitch.
        bool copied = x < std::min(row.m_iSourceWidth, row.m_iTargetWidth) && y < row.m_iSourceHeight;
        uint8_t expected = copied ? source[y * row.m_iSourcePitch + x] : 0xEE;
        wrong += target[y * row.m_iTargetPitch + x] != expected;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(VideoPlayer, OpensOnlyRealVideosAndRegistersOnce)
{
  ASSERT_TRUE(MakeVideo("video/clip.mkv", {"ffv1", "matroska", 16, 8, 2}));
  CVideoPlayer player;
  EXPECT_FALSE(player.Open("video/missing.mp4"));
  EXPECT_FALSE(IsRegistered(&player));
  // With decoding released, even the existing clip must be refused, and the failed attempt must
  // not leave an entry in the list.
  ReleaseVideoDecoding();
  EXPECT_FALSE(player.Open("video/clip.mkv"));
  EXPECT_FALSE(IsRegistered(&player));

  ASSERT_TRUE(InitVideoDecoding());
  ASSERT_TRUE(player.Open("video/clip.mkv"));
  // Opening the same player again replaces its video and must not add a second entry.
  ASSERT_TRUE(player.Open("video/clip.mkv"));
  EXPECT_TRUE(IsRegistered(&player));
  {
    CVideoPlayer other;
    ASSERT_TRUE(other.Open("video/clip.mkv"));
    EXPECT_EQ(GetVideoState().m_lPlayers.size(), 2u);
  }
  // A destroyed player leaves the list.
  EXPECT_EQ(GetVideoState().m_lPlayers.size(), 1u);
  UnregisterVideoPlayer(&player);
  EXPECT_FALSE(IsRegistered(&player));
}

// One frame per update; at the end the last frame stays.
TEST_F(VideoPlayer, PlaysAGeneratedVideoToItsEnd)
{
  constexpr int kFrames = 4;
  // FFV1 is lossless, so decoded samples can be compared for exact equality.
  ASSERT_TRUE(MakeVideo("video/intro.mkv", {"ffv1", "matroska", 100, 50, kFrames}));
  CVideoPlayer player;
  ASSERT_TRUE(player.Open("video/intro.mkv"));
  // The display size arrives with the first decoded frame, not with Open.
  EXPECT_EQ(player.m_DisplaySize.x, 0);
  for (int f = 0; f < kFrames; ++f)
  {
    UpdateVideoPlayers();
    ASSERT_EQ(player.m_bFrameReady, 1);
    // Even the update that delivers the last frame does not report the end. The end is found by
    // the next update, which gets no further frame.
    EXPECT_EQ(player.m_bEnded, 0);
    EXPECT_EQ(CountWrongSamples(player, f), 0) << f;
  }
  EXPECT_EQ(player.m_DisplaySize.x, 100);
  EXPECT_EQ(player.m_DisplaySize.y, 50);
  EXPECT_EQ(player.m_LumaImage.m_uFormat, ImageFormat_8Bit);
  // Chroma has half the resolution in both directions: 100 x 50 luma gives 50 x 25 pairs.
  EXPECT_EQ(player.m_ChromaImage.m_iWidth, 50);
  EXPECT_EQ(player.m_ChromaImage.m_iHeight, 25);
  EXPECT_EQ(player.m_ChromaImage.m_uFormat, ImageFormat_GreyAlpha8);
  // The first extra update finds the end, and the second shows that the state and frame 3 both
  // persist.
  for (int i = 0; i < 2; ++i)
  {
    UpdateVideoPlayers();
    EXPECT_EQ(player.m_bEnded, 1);
    EXPECT_EQ(CountWrongSamples(player, kFrames - 1), 0);
  }
  EXPECT_TRUE(IsRegistered(&player));

  // A cleared player stays registered and is skipped.
  player.Clear();
  EXPECT_FALSE(player.m_pReader);
  EXPECT_FALSE(player.m_LumaImage.IsCreated());
  UpdateVideoPlayers();
  EXPECT_EQ(player.m_bFrameReady, 0);
  EXPECT_TRUE(IsRegistered(&player));
}

// H.264 decodes whole macroblocks: 64 x 48 frames for a 64 x 36 picture.
TEST_F(VideoPlayer, AFrameLargerThanThePictureFillsOnlyThePicture)
{
  if (!HasTestEncoder("libx264"))
    GTEST_SKIP() << "no H.264 encoder";
  ASSERT_TRUE(MakeVideo("video/wide.mp4", {"libx264", "mp4", 64, 36, 2}));
  CVideoPlayer player;
  ASSERT_TRUE(player.Open("video/wide.mp4"));
  player.Update();
  ASSERT_EQ(player.m_bFrameReady, 1);
  // m_FrameSize is the decoded store, 48 = 3 * 16 rows, while m_DisplaySize is the picture. The
  // images follow the picture, so 12 luma rows are left out.
  EXPECT_EQ(player.m_FrameSize.x, 64);
  EXPECT_EQ(player.m_FrameSize.y, 48);
  EXPECT_EQ(player.m_DisplaySize.x, 64);
  EXPECT_EQ(player.m_DisplaySize.y, 36);
  EXPECT_EQ(player.m_LumaImage.m_iHeight, 36);
  EXPECT_EQ(player.m_ChromaImage.m_iHeight, 18);
  EXPECT_EQ(CountWrongSamples(player, 0), 0);
  player.Update();
  EXPECT_EQ(CountWrongSamples(player, 1), 0);
}

TEST_F(VideoPlayer, DrawsBothPlanesWithTheCallersMode)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no GL device";
  ASSERT_TRUE(MakeVideo("video/draw.mkv", {"ffv1", "matroska", 32, 16, 1}));
  CVideoPlayer player;
  ASSERT_TRUE(player.Open("video/draw.mkv"));
  std::vector<CImageD3D*> scratch;
  RenderLock lock;
  CImageD3D target;
  MakeTarget(target, 32, 16);
  PushRenderTarget(&target);
  // Nothing to draw before the first frame.
  int draws = g_Renderer.m_Stats.m_iDraws;
  // Drawing before any update must be harmless and add no draw call.
  player.Draw(scratch, {0, 0, 32, 16}, {0, 0, 32, 16}, CDrawParams(DrawMode_Copy, 0xFFFFFFFF));
  EXPECT_EQ(g_Renderer.m_Stats.m_iDraws, draws);

  player.Update();
  player.Draw(scratch, {0, 0, 32, 16}, {0, 0, 32, 16}, CDrawParams(DrawMode_Copy, 0xFFFFFFFF));
  PopRenderTarget();
  // Both planes go into a single draw call, luma in slot 0 and chroma in slot 1.
  EXPECT_EQ(g_Renderer.m_Stats.m_iDraws, draws + 1);
  EXPECT_EQ(g_Renderer.m_apBoundImages[0], &player.m_LumaImage);
  EXPECT_EQ(g_Renderer.m_apBoundImages[1], &player.m_ChromaImage);
  // The planes went up as they were decoded.
  ASSERT_TRUE(player.m_LumaImage.m_spTexture);
  // The texture is read into a separate image, so the comparison sees what was uploaded and not
  // the player's own pixels.
  CImageD3D luma;
  luma.Create(32, 16, ImageFormat_8Bit, ImageFlag_KeepPixels);
  luma.ReadBack(player.m_LumaImage);
  EXPECT_EQ(luma.m_Pixels.Data()[5 * luma.m_iTextureWidth + 7], TestLuma(7, 5, 0));
  // The scratch images are released while the render lock is still held.
  ReleaseScratchImages(scratch);
}
