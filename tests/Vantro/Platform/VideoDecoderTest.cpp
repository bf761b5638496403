/*
 * Checks the video decoder against clips whose samples are known in advance. A clip is encoded at
 * test time from the formulas in VideoTestFiles.h, opened from a path or from memory, and read
 * frame by frame. The frame number goes into the formula, so a skipped or repeated picture shows
 * up as wrong samples. The other tests hand over missing files, text, a pipe and playlists, and
 * expect a refusal without a hang.
 */
#include "Vantro/Platform/VideoDecoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../TestFifo.h"
#include "../TestTemp.h"
#include "VideoTestFiles.h"

namespace
{
// Counts planes that differ from the pattern within the aperture.
int CountWrongSamples(const CSysVideoFrame& frame, int index)
{
  int wrong = 0;
  for (int y = 0; y < frame.m_iDisplayHeight; ++y)
  {
    for (int x = 0; x < frame.m_iDisplayWidth; ++x)
      wrong += frame.m_pLuma[y * frame.m_iLumaPitch + x] != TestLuma(x, y, index);
  }
  // The chroma size is rounded down here: for 31 x 17 the loops compare 15 x 8 pairs while the
  // writer fills 16 x 9, so the last column and row of an odd size stay out of the count. U and V
  // alternate in one plane, hence 2 * x.
  for (int y = 0; y < frame.m_iDisplayHeight / 2; ++y)
  {
    for (int x = 0; x < frame.m_iDisplayWidth / 2; ++x)
    {
      wrong += frame.m_pChroma[y * frame.m_iChromaPitch + 2 * x] != TestChromaU(x, y, index);
      wrong += frame.m_pChroma[y * frame.m_iChromaPitch + 2 * x + 1] != TestChromaV(x, y, index);
    }
  }
  return wrong;
}
} // namespace

TEST(VideoDecoder, DecodesEveryFrameToNv12ThenReportsTheEnd)
{
  struct Row
  {
    CTestVideoSpec m_Spec;
    const char* m_pFile;
    int m_iFrameWidth;
    int m_iFrameHeight;
  };
  // ffv1 keeps the size; H.264 decodes whole macroblocks, 64 x 48 for 64 x 36.
  const Row rows[] = {
    {{"ffv1", "matroska", 100, 50, 5}, "a.mkv", 100, 50},
    {{"ffv1", "avi", 31, 17, 3}, "odd.avi", 31, 17},
    {{"libx264", "mp4", 64, 36, 4}, "b.mp4", 64, 48},
  };
  CTestTempDir dir;
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pFile);
    // An FFmpeg build may lack an encoder such as libx264; that row is passed over and the others
    // still run.
    if (!HasTestEncoder(row.m_Spec.m_pEncoder))
    {
      printf("skipped %s: no %s encoder\n", row.m_pFile, row.m_Spec.m_pEncoder);
      continue;
    }
    std::string error;
    std::string path = dir.Path(row.m_pFile);
    ASSERT_TRUE(WriteTestVideo(path, row.m_Spec, error)) << error;

    CSysVideoDecoder decoder;
    ASSERT_TRUE(decoder.Open(path.c_str()));
    for (int index = 0; index < row.m_Spec.m_iFrames; ++index)
    {
      CSysVideoFrame frame;
      ASSERT_EQ(decoder.ReadFrame(frame), ESysVideoRead::Frame) << index;
      EXPECT_EQ(frame.m_iFrameWidth, row.m_iFrameWidth);
      EXPECT_EQ(frame.m_iFrameHeight, row.m_iFrameHeight);
      EXPECT_EQ(frame.m_iDisplayWidth, row.m_Spec.m_iWidth);
      EXPECT_EQ(frame.m_iDisplayHeight, row.m_Spec.m_iHeight);
      EXPECT_GE(frame.m_iLumaPitch, frame.m_iFrameWidth);
      // A row of U and V pairs is rounded up for an odd width: 31 luma samples need 16 pairs, so
      // 32 bytes.
      EXPECT_GE(frame.m_iChromaPitch, (frame.m_iFrameWidth + 1) / 2 * 2);
      EXPECT_EQ(CountWrongSamples(frame, index), 0) << index;
    }
    CSysVideoFrame frame;
    EXPECT_EQ(decoder.ReadFrame(frame), ESysVideoRead::EndOfStream);
    // Reading past the end must go on giving the same answer.
    EXPECT_EQ(decoder.ReadFrame(frame), ESysVideoRead::EndOfStream);
  }
}

TEST(VideoDecoder, RefusesWhatIsNotAVideo)
{
  CTestTempDir dir;
  std::ofstream(dir.Path("text.mp4")) << "not a video at all";
  CSysVideoDecoder decoder;
  EXPECT_FALSE(decoder.Open(dir.Path("missing.mp4").c_str()));
  EXPECT_FALSE(decoder.Open(dir.Path("text.mp4").c_str()));
  EXPECT_FALSE(decoder.Open(nullptr));
  EXPECT_FALSE(decoder.IsOpen());
  // With nothing open, a read reports failure, not the end of a stream.
  CSysVideoFrame frame;
  EXPECT_EQ(decoder.ReadFrame(frame), ESysVideoRead::Failed);
}

// A pipe where the video should be, or a playlist that names one (or any
// other file), is not waited on: the decoder reads the one regular file.
TEST(VideoDecoder, ReadsOnlyTheRegularFileItIsGiven)
{
  CTestTempDir dir;
  struct Row
  {
    const char* m_pName;
    const char* m_pOpen;
  };
  const Row rows[] = {
    {"the pipe", "pipe.mkv"},
    {"a playlist naming the pipe", "list.ffconcat"},
  };
  std::ofstream(dir.Path("list.ffconcat")) << "ffconcat version 1.0\nfile 'pipe.mkv'\n";
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pName);
    CFifoGuard pipe(dir.Path("pipe.mkv"));
    CSysVideoDecoder decoder;
    EXPECT_FALSE(decoder.Open(dir.Path(row.m_pOpen).c_str()));
    EXPECT_FALSE(pipe.Finish()) << "the decoder waited on the pipe";
    // The next row sets up its pipe under the same name, so this one has to be gone first.
    std::filesystem::remove(dir.Path("pipe.mkv"));
  }

  const CTestVideoSpec spec = {"ffv1", "matroska", 32, 16, 2};
  std::string error;
  ASSERT_TRUE(WriteTestVideo(dir.Path("a.mkv"), spec, error)) << error;
  std::ofstream(dir.Path("other.ffconcat")) << "ffconcat version 1.0\nfile 'a.mkv'\n";
  CSysVideoDecoder decoder;
  CSysVideoFrame frame;
  // Either answer passes: a refusal by Open, which skips the read, or an open that yields no
  // frame.
  EXPECT_FALSE(decoder.Open(dir.Path("other.ffconcat").c_str()) && decoder.ReadFrame(frame) == ESysVideoRead::Frame)
    << "a playlist's entry is another file";
  ASSERT_TRUE(decoder.Open(dir.Path("a.mkv").c_str()));
  EXPECT_EQ(decoder.ReadFrame(frame), ESysVideoRead::Frame);

  // The same bytes from memory decode the same.
  const std::string bytes = CTestTempDir::ReadFile(dir.Path("a.mkv"));
  // The decoder still has the file open with one of its two frames read; opening from memory must
  // start again at frame 0. The bytes stay alive in this local until after the last read.
  ASSERT_TRUE(decoder.OpenMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  for (int index = 0; index < spec.m_iFrames; ++index)
  {
    ASSERT_EQ(decoder.ReadFrame(frame), ESysVideoRead::Frame) << index;
    EXPECT_EQ(CountWrongSamples(frame, index), 0) << index;
  }
  EXPECT_EQ(decoder.ReadFrame(frame), ESysVideoRead::EndOfStream);
}
