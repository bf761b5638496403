/*
 * Records small AVI files and reads them back through the RIFF test parser, the video decoder and,
 * where it is installed, ffprobe. Most frames carry pixels that encode their own column, row and
 * frame number, so a flipped or misplaced picture shows up as wrong values. For sound, a WAV file
 * is built in memory, its samples are located and they are given to the writer before the first
 * frame. The writer takes names relative to the working directory, so each recording test first
 * sets up a directory of its own, and a file is parsed only after its writer was closed or
 * destroyed.
 */
#include "Vantro/_Win32/Extras_Win32/AVI.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../Platform/VideoTestFiles.h"
#include "../../TestCwd.h"
#include "RiffTestParser.h"
#include "Vantro/Platform/VideoDecoder.h"

namespace
{
// A WAV file as the sound engine's output capture writes it: a 40-byte
// format record (extensible unless the tag says otherwise), then "data".
std::string WavOf(uint16_t tag, int channels, int rate, int bits, const std::string& samples, uint32_t subFormat = 1)
{
  // Writes the low byte first on any host: 0xFFFE becomes FE FF. The 32-bit form writes its low
  // half first, so 48000 (0xBB80) becomes 80 BB 00 00.
  auto u16 = [](std::string& s, uint32_t v) { s += static_cast<char>(v & 0xFF), s += static_cast<char>(v >> 8 & 0xFF); };
  auto u32 = [&](std::string& s, uint32_t v) { u16(s, v & 0xFFFF), u16(s, v >> 16); };
  int blockAlign = channels * bits / 8;
  std::string wav = "RIFF";
  // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 8 + 40 for the format chunk and
  // 8 for the data header make 60. The samples therefore start at byte 68.
  u32(wav, static_cast<uint32_t>(60 + samples.size()));
  wav += "WAVEfmt ";
  u32(wav, 40);
  u16(wav, tag);
  u16(wav, channels);
  u32(wav, rate);
  u32(wav, rate * blockAlign);
  u16(wav, blockAlign);
  u16(wav, bits);
  // The extension's length: 2 bytes of valid bits, 4 of channel mask and 16 of sub-format. With
  // the 16 basic bytes and this 2-byte field, that makes the 40 bytes announced above.
  u16(wav, 22);
  u16(wav, bits);
  // The speaker mask: 3 is front left and front right, 4 is the front centre.
  u32(wav, channels == 2 ? 3 : 4);
  u32(wav, subFormat);
  // The rest of the 16-byte sub-format after its first 4 bytes. The length must be given, since
  // the text contains zero bytes and would otherwise end at the first one.
  wav += std::string("\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 12);
  wav += "data";
  u32(wav, static_cast<uint32_t>(samples.size()));
  return wav + samples;
}

std::string SampleBytes(int bytes)
{
  std::string samples;
  // The bytes run 3, 10, 17 and so on, cut to 8 bits. As 7 is odd, the pattern repeats only after
  // 256 bytes, so neighbouring samples differ.
  for (int i = 0; i < bytes; ++i)
    samples += static_cast<char>(i * 7 + 3);
  return samples;
}

// Frame f's pixel (x, y): green is the row, blue the column, red the frame.
Color32 PixelOf(int x, int y, int f) { return 0xFF000000u | f << 16 | y << 8 | x; }

void FillFrame(CImageD3D& image, int width, int height, int f, bool exactStore)
{
  // Zeros leave the size of the store to Create, which may pad it; exactStore asks for a store as
  // large as the picture.
  image.Create(width, height, ImageFormat_BGRA, 0, exactStore ? width : 0, exactStore ? height : 0);
  // Rows lie m_iTextureWidth pixels apart, which can be more than width. Stepping by width would
  // slant the picture in a padded store.
  for (int y = 0; y < height; ++y)
  {
    for (int x = 0; x < width; ++x)
      reinterpret_cast<uint32_t*>(image.m_Pixels.Data())[y * image.m_iTextureWidth + x] = PixelOf(x, y, f);
  }
}

std::string ReadAviFile(const char* path, CAviInfo& info)
{
  std::string bytes = CTestWorkingDir::Get(path);
  std::string error;
  // EXPECT and not ASSERT, because a fatal gtest assertion can only be used in a function that
  // returns void.
  EXPECT_TRUE(ReadAviInfo(bytes, info, error)) << error;
  return bytes;
}

// When ffprobe is installed, it must read the file and report each fragment.
void ExpectFfprobeReads(const std::string& path, const char* entries, const std::vector<std::string>& fragments)
{
  // Without ffprobe the check is passed over silently, so the calling test can still succeed.
  if (system("command -v ffprobe >/dev/null 2>&1") != 0)
    return;
  // With -count_frames the stream is really read and nb_read_frames is counted, not taken from the
  // header. The quotes keep a path with spaces in one piece.
  std::string command =
    std::string("ffprobe -v error -count_frames -show_entries stream=") + entries + " -of compact '" + path + "'";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[256];
  // Reads to the end before pclose, so that ffprobe can write everything before its exit status is
  // checked.
  while (fgets(buffer, sizeof(buffer), pipe))
    out += buffer;
  EXPECT_EQ(pclose(pipe), 0) << out;
  for (const std::string& fragment : fragments)
    EXPECT_NE(out.find(fragment), std::string::npos) << fragment << " in " << out;
}
} // namespace

TEST(AviWriter, WritesBottomUpBgraFramesAtSixtyFramesASecond)
{
  CTestWorkingDir cwd;
  constexpr int kWidth = 6, kHeight = 4, kFrames = 3;
  {
    CAviWriter writer;
    // The name has no extension; Open adds ".avi".
    ASSERT_TRUE(writer.Open("capture", {kWidth, kHeight}, 60));
    EXPECT_TRUE(writer.IsRecording());
    for (int f = 0; f < kFrames; ++f)
    {
      // Padded stores take the drawing path, exact ones the copy.
      CImageD3D image;
      FillFrame(image, kWidth, kHeight, f, f % 2 == 1);
      ASSERT_TRUE(writer.WriteFrame(image)) << f;
    }
    EXPECT_EQ(writer.m_iFrameIndex, kFrames);
    // Picture data only, without chunk headers: 3 frames of 6 x 4 pixels with 4 bytes each are
    // 288.
    EXPECT_EQ(writer.m_iBytesWritten, kFrames * kWidth * kHeight * 4);
    writer.Close();
    EXPECT_FALSE(writer.IsRecording());
  }

  CAviInfo info;
  std::string bytes = ReadAviFile("capture.avi", info);
  EXPECT_EQ(info.m_iWidth, kWidth);
  EXPECT_EQ(info.m_iHeight, kHeight);
  // 1000000 / 60 is 16666.67, so the tolerance of 1 accepts it rounded either way.
  EXPECT_NEAR(info.m_uMicroSecondsPerFrame, 16667u, 1u);
  EXPECT_EQ(info.m_uTotalFrames, static_cast<uint32_t>(kFrames));
  EXPECT_TRUE(info.m_bHasIndex);
  ASSERT_EQ(info.m_lStreams.size(), 1u);
  const CAviStreamInfo& video = info.m_lStreams[0];
  EXPECT_EQ(video.m_sType, "vids");
  EXPECT_EQ(video.m_uScale, 1u);
  EXPECT_EQ(video.m_uRate, 60u);
  EXPECT_EQ(video.m_uLength, static_cast<uint32_t>(kFrames));

  // The 40-byte bitmap header: positive height (bottom-up), 1 plane, 32 bits, BI_RGB.
  const std::string& bitmap = video.m_sFormat;
  ASSERT_EQ(bitmap.size(), 40u);
  EXPECT_EQ(RiffU32(bitmap, 0), 40u);
  EXPECT_EQ(RiffI32(bitmap, 4), kWidth);
  EXPECT_EQ(RiffI32(bitmap, 8), kHeight);
  EXPECT_EQ(RiffU16(bitmap, 12), 1);
  EXPECT_EQ(RiffU16(bitmap, 14), 32);
  EXPECT_EQ(RiffU32(bitmap, 16), 0u);
  EXPECT_EQ(RiffU32(bitmap, 20), static_cast<uint32_t>(kWidth * kHeight * 4));

  ASSERT_EQ(info.m_lData.size(), static_cast<size_t>(kFrames));
  // Mismatches are counted and checked once, so a flipped picture gives one failure and not one
  // for each pixel.
  int wrong = 0;
  for (int f = 0; f < kFrames; ++f)
  {
    const CAviDataChunk& chunk = info.m_lData[f];
    EXPECT_EQ(chunk.m_iStream, 0);
    EXPECT_EQ(chunk.m_sKind, "dc");
    ASSERT_EQ(chunk.m_uSize, static_cast<uint32_t>(kWidth * kHeight * 4));
    // Stored row 0 is the picture's bottom row.
    for (int row = 0; row < kHeight; ++row)
    {
      // For example, the first stored pixel of a frame must be PixelOf(0, 3, f), the left end of
      // the last of four rows.
      for (int x = 0; x < kWidth; ++x)
        wrong += RiffU32(bytes, chunk.m_iData + (row * kWidth + x) * 4) != PixelOf(x, kHeight - 1 - row, f);
    }
  }
  EXPECT_EQ(wrong, 0);

  // FFmpeg's own reader sees three frames of the same size.
  CSysVideoDecoder decoder;
  ASSERT_TRUE(decoder.Open(cwd.Path("capture.avi").c_str()));
  CSysVideoFrame frame;
  for (int f = 0; f < kFrames; ++f)
  {
    ASSERT_EQ(decoder.ReadFrame(frame), ESysVideoRead::Frame);
    EXPECT_EQ(frame.m_iDisplayWidth, kWidth);
    EXPECT_EQ(frame.m_iDisplayHeight, kHeight);
  }
  EXPECT_EQ(decoder.ReadFrame(frame), ESysVideoRead::EndOfStream);

  ExpectFfprobeReads(cwd.Path("capture.avi"), "codec_type,width,height,r_frame_rate,nb_read_frames",
                     {"codec_type=video", "width=6", "height=4", "r_frame_rate=60/1", "nb_read_frames=3"});
}

TEST(AviWriter, FramesAreTopDownOnceReadBack)
{
  // A picture bright at the top and dark at the bottom decodes the same way up.
  CTestWorkingDir cwd;
  CAviWriter writer;
  ASSERT_TRUE(writer.Open("grey", {16, 8}, 60));
  CImageD3D image;
  image.Create(16, 8, ImageFormat_BGRA, 0);
  for (int y = 0; y < 8; ++y)
  {
    for (int x = 0; x < 16; ++x)
      reinterpret_cast<uint32_t*>(image.m_Pixels.Data())[y * image.m_iTextureWidth + x] = y < 4 ? 0xFFFFFFFF : 0xFF000000;
  }
  ASSERT_TRUE(writer.WriteFrame(image));
  writer.Close();
  CSysVideoDecoder decoder;
  ASSERT_TRUE(decoder.Open(cwd.Path("grey.avi").c_str()));
  CSysVideoFrame frame;
  ASSERT_EQ(decoder.ReadFrame(frame), ESysVideoRead::Frame);
  // The limits leave room for either luma range: white is 235 or 255, black is 16 or 0.
  EXPECT_GT(frame.m_pLuma[0], 200);
  EXPECT_LT(frame.m_pLuma[7 * frame.m_iLumaPitch], 40);
}

TEST(AviWriter, RefusesFramesOfAnotherSizeAndIsFatalWhenClosed)
{
  CTestWorkingDir cwd;
  CAviWriter writer;
  ASSERT_TRUE(writer.Open("sizes", {8, 4}, 60));
  CImageD3D wrong;
  FillFrame(wrong, 12, 4, 0, true);
  // A wrong size is only refused: nothing is counted and the writer stays usable. After Close,
  // even a frame of the right size is a fatal error, which the test sees as an exception.
  EXPECT_FALSE(writer.WriteFrame(wrong));
  EXPECT_EQ(writer.m_iFrameIndex, 0);
  writer.Close();

  CImageD3D right;
  FillFrame(right, 8, 4, 0, true);
  testing::internal::CaptureStdout();
  EXPECT_THROW(writer.WriteFrame(right), CFatalErrorUnwind);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Not initialized."), std::string::npos);
}

TEST(AviWriter, OpenFailsWhenTheFileCannotBeCreated)
{
  CTestWorkingDir cwd;
  CAviWriter writer;
  testing::internal::CaptureStdout();
  // The folder does not exist, and Open must fail instead of creating it.
  EXPECT_FALSE(writer.Open("missing/capture", {8, 4}, 60));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Could not open missing/capture.avi for writing"),
            std::string::npos);
  EXPECT_FALSE(writer.IsRecording());
  // On a writer that is not open, the sound track is refused with false, unlike a frame after
  // Close, which is fatal.
  EXPECT_FALSE(writer.WriteSoundTrack(CSysWaveFormat(), nullptr, 0));
}

TEST(AviWriter, TheSoundTrackComesBeforeTheFrames)
{
  CTestWorkingDir cwd;
  // Two and a half seconds: three sound chunks.
  const std::string samples = SampleBytes(48000 * 4 * 5 / 2);
  const std::string wav = WavOf(0xFFFE, 2, 48000, 16, samples);
  CWavSoundTrack track;
  // The track describes the samples by offset and length within wav, so wav has to stay unchanged
  // until they are written.
  ASSERT_EQ(FindWavSoundTrack(reinterpret_cast<const uint8_t*>(wav.data()), static_cast<int>(wav.size()), track),
            EWavSoundTrack::Found);
  {
    // There is no Close in this block: the destructor has to complete the file before it is read
    // below.
    CAviWriter writer;
    ASSERT_TRUE(writer.Open("sound", {4, 2}, 60));
    ASSERT_TRUE(writer.WriteSoundTrack(track.m_Format, reinterpret_cast<const uint8_t*>(wav.data()) + track.m_iDataOffset,
                                       track.m_iDataBytes));
    // Once is all.
    EXPECT_FALSE(writer.WriteSoundTrack(track.m_Format, reinterpret_cast<const uint8_t*>(wav.data()), 4));
    CImageD3D image;
    FillFrame(image, 4, 2, 0, true);
    ASSERT_TRUE(writer.WriteFrame(image));
    ASSERT_TRUE(writer.WriteFrame(image));
  }

  ExpectFfprobeReads(cwd.Path("sound.avi"), "codec_type,sample_rate,channels,nb_read_frames",
                     {"codec_type=video", "nb_read_frames=2", "codec_type=audio", "sample_rate=48000", "channels=2"});
  CAviInfo info;
  std::string bytes = ReadAviFile("sound.avi", info);
  ASSERT_EQ(info.m_lStreams.size(), 2u);
  const CAviStreamInfo& audio = info.m_lStreams[1];
  EXPECT_EQ(audio.m_sType, "auds");
  EXPECT_EQ(audio.m_uSampleSize, 4u);
  ASSERT_NE(audio.m_uScale, 0u);
  // Scale and rate count only as a quotient, so a pair such as 4 and 192000 is as good as 1 and
  // 48000.
  EXPECT_EQ(audio.m_uRate / audio.m_uScale, 48000u);
  // The length counts blocks of all channels, not bytes: 480000 / 4 = 120000.
  EXPECT_EQ(audio.m_uLength, static_cast<uint32_t>(samples.size() / 4));
  // The format record: PCM, 2 channels, 48 kHz, 192000 bytes a second, 4-byte blocks, 16 bits.
  const std::string& format = audio.m_sFormat;
  ASSERT_GE(format.size(), 16u);
  // The source had the extensible tag 0xFFFE; the AVI stream must carry the plain PCM tag.
  EXPECT_EQ(RiffU16(format, 0), 1);
  EXPECT_EQ(RiffU16(format, 2), 2);
  EXPECT_EQ(RiffU32(format, 4), 48000u);
  EXPECT_EQ(RiffU32(format, 8), 192000u);
  EXPECT_EQ(RiffU16(format, 12), 4);
  EXPECT_EQ(RiffU16(format, 14), 16);

  std::string sound;
  std::vector<std::string> order;
  for (const CAviDataChunk& chunk : info.m_lData)
  {
    // Joins stream number and chunk kind, so a sound chunk of stream 1 reads "1wb" and a frame of
    // stream 0 reads "0dc".
    order.push_back(std::to_string(chunk.m_iStream) + chunk.m_sKind);
    if (chunk.m_iStream == 1)
      sound += bytes.substr(chunk.m_iData, chunk.m_uSize);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"1wb", "1wb", "1wb", "0dc", "0dc"}));
  // Compared with EXPECT_TRUE so that a failure does not print 480000 bytes twice.
  EXPECT_TRUE(sound == samples);
}

TEST(AviWriter, FindsTheSoundTrackOnlyInExtensibleWavFiles)
{
  const std::string samples = SampleBytes(64);
  struct Row
  {
    const char* m_pName;
    std::string m_sWav;
    EWavSoundTrack m_eExpected;
    int m_iDataBytes;
  };
  std::string cut = WavOf(0xFFFE, 2, 48000, 16, samples);
  // The data header still promises 64 bytes while only 48 are left; the finder must report what is
  // really there.
  cut.resize(cut.size() - 16);
  std::string listFirst = WavOf(0xFFFE, 2, 48000, 16, samples);
  // Byte 60 is where the "data" tag stands, after 12 bytes of RIFF header and 48 of format chunk.
  // The finder must not search past another chunk there.
  listFirst.replace(60, 4, "LIST");
  // NotExtensible is for input without an extensible record; Damaged is for one that has it but
  // cannot be used. Cutting at 62 ends the file inside the "data" tag, and of the sub-formats
  // tried, 1 and 3 are accepted and 2 is not.
  const Row rows[] = {
    {"extensible", WavOf(0xFFFE, 2, 48000, 16, samples), EWavSoundTrack::Found, 64},
    {"float", WavOf(0xFFFE, 2, 48000, 32, samples, 3), EWavSoundTrack::Found, 64},
    {"plain pcm", WavOf(1, 2, 48000, 16, samples), EWavSoundTrack::NotExtensible, 0},
    {"not wave", "RIFF\x10\0\0\0AVI LIST\0\0\0\0xxxxxxxx", EWavSoundTrack::NotExtensible, 0},
    {"too short", "RIFF", EWavSoundTrack::NotExtensible, 0},
    {"data cut short", cut, EWavSoundTrack::Found, 48},
    {"header cut off", WavOf(0xFFFE, 2, 48000, 16, samples).substr(0, 62), EWavSoundTrack::Damaged, 0},
    {"no data chunk next", listFirst, EWavSoundTrack::Damaged, 0},
    {"other sub-format", WavOf(0xFFFE, 2, 48000, 16, samples, 2), EWavSoundTrack::Damaged, 0},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pName);
    CWavSoundTrack track;
    EXPECT_EQ(FindWavSoundTrack(reinterpret_cast<const uint8_t*>(row.m_sWav.data()), static_cast<int>(row.m_sWav.size()),
                                track),
              row.m_eExpected);
    // Checked in failing rows too: without a usable track the length must be 0.
    EXPECT_EQ(track.m_iDataBytes, row.m_iDataBytes);
    if (row.m_eExpected == EWavSoundTrack::Found)
    {
      EXPECT_EQ(track.m_iDataOffset, 68);
      EXPECT_EQ(track.m_Format.m_iChannels, 2);
      EXPECT_EQ(track.m_Format.m_iSamplesPerSecond, 48000);
      EXPECT_EQ(track.m_Format.m_uChannelMask, 3u);
    }
  }
}

// Past 1 GB the file continues in extension pieces and stays readable.
// About 1.1 GB of disk; runs when VANTRO_LARGE_TESTS is set.
TEST(AviWriter, RecordingsPastOneGigabyteStayValid)
{
  if (!getenv("VANTRO_LARGE_TESTS"))
    GTEST_SKIP() << "set VANTRO_LARGE_TESTS to write a 1.1 GB file";
  CTestWorkingDir cwd;
  // One frame is 1920 x 1080 x 4 = 8294400 bytes, so the file passes 2^30 bytes during the 130th
  // frame and 140 frames reach well into the second piece.
  constexpr int kWidth = 1920, kHeight = 1080, kFrames = 140;
  {
    CAviWriter writer;
    ASSERT_TRUE(writer.Open("long", {kWidth, kHeight}, 60));
    CImageD3D image;
    image.Create(kWidth, kHeight, ImageFormat_BGRA, 0);
    for (int f = 0; f < kFrames; ++f)
    {
      // One colour for the whole frame, different for each f because 139 still fits into 8 bits.
      image.Fill(PixelOf(f, 0, f));
      ASSERT_TRUE(writer.WriteFrame(image)) << f;
    }
    EXPECT_EQ(writer.m_iBytesWritten, static_cast<int64_t>(kFrames) * kWidth * kHeight * 4);
  }
  CAviInfo info;
  std::string bytes = ReadAviFile("long.avi", info);
  // More than one RIFF piece proves that the file was really continued.
  EXPECT_GE(info.m_iRiffCount, 2);
  EXPECT_EQ(info.m_uOpenDmlFrames, static_cast<uint32_t>(kFrames));
  ASSERT_EQ(info.m_lData.size(), static_cast<size_t>(kFrames));
  // All pixels of a frame are equal, so the first stored one identifies the last frame whatever
  // the row order.
  EXPECT_EQ(RiffU32(bytes, info.m_lData[kFrames - 1].m_iData), PixelOf(kFrames - 1, 0, kFrames - 1));
  CSysVideoDecoder decoder;
  ASSERT_TRUE(decoder.Open(cwd.Path("long.avi").c_str()));
  CSysVideoFrame frame;
  int frames = 0;
  // Counting to the end shows that the decoder also follows the file into its later pieces.
  while (decoder.ReadFrame(frame) == ESysVideoRead::Frame)
    ++frames;
  EXPECT_EQ(frames, kFrames);
}
