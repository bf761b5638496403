/*
 * Drives the system's capture paths from the outside: a capture is started through a command or a
 * request flag, frames or audio are fed in, the capture is stopped, and the resulting AVI, WAV and
 * PNG files are parsed back and compared. Each test works in its own temporary folder, so file
 * names and counts are predictable. The AVI writer is reached through a global accessor rather
 * than through the system object, so a recording has to be closed before the next test starts one.
 * Output files are read after kCommandStopCapture, and the tests that draw are skipped when no
 * renderer comes up.
 */
#include "Vantro/_Win32/System_Win32_Capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../GpuTestUtil.h"
#include "../Platform/SoundTestFiles.h"
#include "../TestCwd.h"
#include "../TestEnv.h"
#include "Extras_Win32/RiffTestParser.h"
#include "Vantro/Arrays.h"
#include "Vantro/ImageIO.h"
#include "Vantro/_Win32/Extras_Win32/AVI.h"
#include "Vantro/_Win32/Extras_Win32/Sound_Wwise.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// Makes the capture methods callable from the tests. The destructor closes the shared AVI writer
// because a failed ASSERT leaves a test early, before its stop command, and the recording would
// otherwise run on into the next test.
class CCaptureSystem : public CSystem_Win32
{
public:
  ~CCaptureSystem() override { GetSystemAviWriter().Close(); }
  using CSystem_Win32::CaptureFrame;
  using CSystem_Win32::IsAviRecording;
  using CSystem_Win32::StartAudioCapture;
  using CSystem_Win32::StartAviCapture;
};

// Capture failures are reported as console messages, so the tests read them from stdout. Only one
// such stdout capture can be active at a time, so body must not start another.
std::string Captured(const std::function<void()>& body)
{
  testing::internal::CaptureStdout();
  body();
  return testing::internal::GetCapturedStdout();
}

// The chunk offsets in the returned info index into bytes, which is why the caller receives both.
// A parse error is recorded without stopping the test, so callers assert the chunk or stream count
// before they index.
CAviInfo ReadAvi(const std::string& path, std::string& bytes)
{
  bytes = CTestWorkingDir::Get(path);
  CAviInfo info;
  std::string error;
  EXPECT_TRUE(ReadAviInfo(bytes, info, error)) << error;
  return info;
}

// Directory order is unspecified, so callers may rely on the number of names and not on which
// comes first. The extension test keeps an AVI in the same folder out of the count.
std::vector<std::string> PngFiles(const std::string& folder)
{
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
  {
    if (entry.path().extension() == ".png")
      names.push_back(entry.path().filename().string());
  }
  return names;
}

// The order is fixed: memory manager, stream manager, I/O device, then the sound engine, each
// built on the ones before. ASSERT_* needs a void function and leaves just this one when it fails.
void StartSoundEngine()
{
  AkMemSettings memory;
  memory.pfAllocHook = AkAllocHook;
  memory.pfFreeHook = AkFreeHook;
  memory.pfVirtualAllocHook = AkVirtualAllocHook;
  memory.pfVirtualFreeHook = AkVirtualFreeHook;
  ASSERT_EQ(AK::MemoryMgr::Init(&memory), AK_Success);
  AkStreamMgrSettings stream;
  ASSERT_NE(AK::StreamMgr::Create(stream), nullptr);
  AK::StreamMgr::SetFileLocationResolver(&g_AkIOHook);
  AkDeviceSettings device;
  g_AkIOHook.m_uDeviceId = AK::StreamMgr::CreateDevice(device, &g_AkIOHook);
  ASSERT_NE(g_AkIOHook.m_uDeviceId, AK_INVALID_DEVICE_ID);
  AkInitSettings init;
  AkPlatformInitSettings platform;
  // The sound test counts on this setting: each RenderAudio call has to yield exactly one buffer
  // for the expected file size to hold.
  platform.bRenderPerCall = true;
  ASSERT_EQ(AK::SoundEngine::Init(&init, &platform), AK_Success);
}
} // namespace

TEST(SystemCapture, ScreenshotNamesOfOneSecondGetSuffixes)
{
  CTestWorkingDir cwd;
  EXPECT_EQ(FindScreenshotName("250101-12.00.00"), "250101-12.00.00.png");
  // The placed file takes the plain name, so the next free one is _2, and with that taken as well,
  // _3. Another second starts again without a suffix.
  CTestWorkingDir::Put("250101-12.00.00.png", "x");
  EXPECT_EQ(FindScreenshotName("250101-12.00.00"), "250101-12.00.00_2.png");
  CTestWorkingDir::Put("250101-12.00.00_2.png", "x");
  EXPECT_EQ(FindScreenshotName("250101-12.00.00"), "250101-12.00.00_3.png");
  EXPECT_EQ(FindScreenshotName("250101-12.00.01"), "250101-12.00.01.png");
}

// The frame is read back from the current target after the render; a
// resized target is skipped; screenshots of one second both survive.
TEST(SystemCapture, FramesAndScreenshotsComeFromTheCurrentTarget)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no GL device";
  CTestWorkingDir cwd;
  CCaptureSystem system;
  CAviCaptureRequest request;
  request.m_pName = "frames";
  request.m_FrameSize = CIntPoint{16, 8};
  ASSERT_EQ(system.Command(kCommandStartAviCapture, &request), 0);
  // The state is 1 for an AVI recording, 2 for a sound capture and 0 when neither runs.
  ASSERT_EQ(system.Command(kCommandGetCaptureState, nullptr), 1);
  {
    // The inner scope destroys the images and then releases the lock before the capture is stopped
    // and its file is read.
    RenderLock lock;
    CImageD3D target;
    MakeTarget(target, 16, 8);
    PushRenderTarget(&target);
    ClearRenderTarget(0xFF000000);
    // Red covers rows 0 to 3 of 8 and black the rest, so a vertically flipped image cannot pass
    // the checks below.
    DrawRect(0.0f, 0.0f, 16.0f, 4.0f, 0.0f, 0xFFFF0000);
    system.m_bCaptureFrame = 1;
    system.CaptureFrame();
    // CaptureFrame consumes the request, so each further frame needs the flag set again.
    EXPECT_EQ(system.m_bCaptureFrame, 0);

    // The 32 x 8 target becomes the current one while the recording expects 16 x 8, so the frame
    // index stays at 1. After the pop the first target is current again and supplies both
    // screenshots.
    CImageD3D resized;
    MakeTarget(resized, 32, 8);
    PushRenderTarget(&resized);
    ClearRenderTarget(0xFF00FF00);
    system.m_bCaptureFrame = 1;
    system.CaptureFrame();
    PopRenderTarget();
    EXPECT_EQ(GetSystemAviWriter().m_iFrameIndex, 1);

    system.m_bScreenshot = 1;
    system.CaptureFrame();
    EXPECT_EQ(system.m_bScreenshot, 0);
    system.m_bScreenshot = 1;
    system.CaptureFrame();
    PopRenderTarget();
  }
  system.Command(kCommandStopCapture, nullptr);
  EXPECT_EQ(system.Command(kCommandGetCaptureState, nullptr), 0);

  std::string bytes;
  CAviInfo info = ReadAvi("frames.avi", bytes);
  ASSERT_EQ(info.m_lData.size(), 1u);
  // Bottom-up: the first stored row is the black bottom, the last the red top.
  size_t frame = info.m_lData[0].m_iData;
  EXPECT_EQ(RiffU32(bytes, frame), 0xFF000000u);
  // The last stored row starts 7 rows of 16 pixels at 4 bytes into the frame, which is 448 bytes.
  EXPECT_EQ(RiffU32(bytes, frame + 7 * 16 * 4), 0xFFFF0000u);

  std::vector<std::string> shots = PngFiles(cwd.Path());
  ASSERT_EQ(shots.size(), 2u);
  for (const std::string& name : shots)
  {
    CByteArray png;
    ASSERT_TRUE(FileReadAll(name.c_str(), png)) << name;
    CImageBase image;
    ASSERT_TRUE(DecodePng(image, png, 0, nullptr)) << name;
    EXPECT_EQ(image.m_iWidth, 16);
    // PNG rows run top first, the reverse of the AVI frame, so red is at row 0 and black at row 7.
    EXPECT_EQ(image.GetPixel(3, 0), 0xFFFF0000u);
    EXPECT_EQ(image.GetPixel(3, 7), 0xFF000000u);
  }
}

// The frame's own target is the window's back buffer.
TEST(SystemCapture, WindowScreenshotsAreTopRowFirst)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no GL device";
  CTestWorkingDir cwd;
  CCaptureSystem system;
  {
    RenderLock lock;
    PushRenderTarget(&TestDisplayImage());
    ClearRenderTarget(0xFF000000);
    // The blue band is two rows high, so row 1 is its last row and row 2 the first black one. GL
    // counts window rows from the bottom, and a read-back without a flip would put the band at the
    // other end.
    DrawRect(0.0f, 0.0f, static_cast<float>(kTestDisplayWidth), 2.0f, 0.0f, 0xFF0000FF);
    system.m_bScreenshot = 1;
    system.CaptureFrame();
    PopRenderTarget();
  }
  std::vector<std::string> shots = PngFiles(cwd.Path());
  ASSERT_EQ(shots.size(), 1u);
  CByteArray png;
  ASSERT_TRUE(FileReadAll(shots[0].c_str(), png));
  CImageBase image;
  ASSERT_TRUE(DecodePng(image, png, 0, nullptr));
  EXPECT_EQ(image.m_iWidth, kTestDisplayWidth);
  EXPECT_EQ(image.m_iHeight, kTestDisplayHeight);
  EXPECT_EQ(image.GetPixel(5, 1), 0xFF0000FFu);
  EXPECT_EQ(image.GetPixel(5, 2), 0xFF000000u);
}

// The sound engine's output capture becomes the AVI's sound track.
TEST(SystemCapture, TheSoundCaptureBecomesTheSoundTrack)
{
  // The dummy driver lets SDL run without an audio device. It has to be chosen before the sound
  // engine starts.
  CTestEnv driver("SDL_AUDIODRIVER", "dummy");
  CTestWorkingDir cwd;
  StartSoundEngine();
  CCaptureSystem system;
  ASSERT_EQ(system.Command(kCommandStartAudioCapture, const_cast<char*>("take")), 0);
  EXPECT_EQ(system.m_Sound.m_bCapturing, 1);
  EXPECT_EQ(system.Command(kCommandGetCaptureState, nullptr), 2);
  for (int i = 0; i < 3; ++i)
    AK::SoundEngine::RenderAudio();
  system.Command(kCommandStopCapture, nullptr);
  EXPECT_EQ(system.m_Sound.m_bCapturing, 0);
  std::string wav = CTestWorkingDir::Get("take.wav");
  // Three rendered buffers of 1024 * 4 bytes follow a 68-byte header: 12288 + 68 = 12356 bytes.
  ASSERT_EQ(wav.size(), 68u + 3 * 1024 * 4);

  CAviCaptureRequest request;
  request.m_pName = "take";
  request.m_FrameSize = CIntPoint{4, 2};
  // The WAV was completed by the stop command above and now serves as input for the sound track.
  request.m_pWavPath = "take.wav";
  system.Command(kCommandStartAviCapture, &request);
  EXPECT_EQ(system.Command(kCommandGetCaptureState, nullptr), 1);
  CImageD3D image;
  image.Create(4, 2, ImageFormat_BGRA, 0, 4, 2);
  image.Fill(0xFF102030);
  // Writing to the AVI writer directly needs no render target, so this test runs without a GL
  // device.
  EXPECT_TRUE(GetSystemAviWriter().WriteFrame(image));
  system.Command(kCommandStopCapture, nullptr);
  EXPECT_EQ(system.Command(kCommandGetCaptureState, nullptr), 0);
  StopSoundEngine();

  std::string bytes;
  CAviInfo info = ReadAvi("take.avi", bytes);
  ASSERT_EQ(info.m_lStreams.size(), 2u);
  EXPECT_EQ(info.m_lStreams[0].m_sType, "vids");
  EXPECT_EQ(info.m_lStreams[1].m_sType, "auds");
  // The track may be split over several chunks. Joined in file order, they must equal the WAV
  // after its 68-byte header. Comparing inside EXPECT_TRUE keeps binary data out of the failure
  // message.
  std::string sound;
  for (const CAviDataChunk& chunk : info.m_lData)
  {
    if (chunk.m_iStream == 1)
      sound += bytes.substr(chunk.m_iData, chunk.m_uSize);
  }
  EXPECT_TRUE(sound == wav.substr(68));
}

// A sound track or sound capture that cannot be had stops that capture
// with a message; the run goes on.
TEST(SystemCapture, FailedSoundStopsTheCaptureButNotTheRun)
{
  CTestWorkingDir cwd;
  CCaptureSystem system;
  // This test starts no sound engine, so the capture has nothing to record from.
  std::string out = Captured([&] { system.StartAudioCapture("nowhere"); });
  EXPECT_NE(out.find("Could not start the sound capture into"), std::string::npos) << out;
  EXPECT_EQ(system.m_Sound.m_bCapturing, 0);

  struct Row
  {
    const char* m_pName;
    const char* m_pWav;
    const char* m_pMessage;
    bool m_bRecording;
  };
  // A plain-PCM file: 44 bytes of header, format tag 1.
  CTestWorkingDir::Put("plain.wav", std::string("RIFF\x28\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x80\xbb\0\0\0\xee\x02\0\x04\0"
                                                "\x10\0data\x04\0\0\0abcd",
                                                48));
  // The format chunk announces 0x28 = 40 bytes, but the file ends after 4 of them: it can be read
  // but not parsed. The explicit length is needed because the literal contains zero bytes, at
  // which a plain string constructor would stop.
  CTestWorkingDir::Put("cut.wav", std::string("RIFF\0\0\0\0WAVEfmt \x28\0\0\0\xfe\xff\x02\0", 24));
  // The rows fail at successive points: reading the WAV, adding its sound, opening the AVI. The
  // third uses a good WAV so that the missing folder is the sole cause. The last row succeeds
  // without a sound track.
  const Row rows[] = {
    {"nosound", "missing.wav", "Could not read missing.wav", false},
    {"damaged", "cut.wav", "Could not add the sound of cut.wav to the AVI capture", false},
    {"nofolder/take", "plain.wav", "Could not open nofolder/take.avi for writing", false},
    {"plain", "plain.wav", nullptr, true},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pName);
    CAviCaptureRequest request;
    request.m_pName = row.m_pName;
    request.m_FrameSize = CIntPoint{8, 4};
    request.m_pWavPath = row.m_pWav;
    out = Captured([&] { system.StartAviCapture(request); });
    if (row.m_pMessage)
    {
      EXPECT_NE(out.find(row.m_pMessage), std::string::npos) << out;
    }
    EXPECT_EQ(system.IsAviRecording(), row.m_bRecording);
    EXPECT_FALSE(system.HasExitError());
    // Stopping after each row closes plain.avi before it is read below and leaves no recording for
    // the next row.
    system.Command(kCommandStopCapture, nullptr);
  }
  // The plain-PCM file added no sound track.
  std::string bytes;
  EXPECT_EQ(ReadAvi("plain.avi", bytes).m_lStreams.size(), 1u);
}

TEST(SystemCapture, ExportedImagesArePngFiles)
{
  CTestWorkingDir cwd;
  CCaptureSystem system;
  CImageBase image;
  image.Create(3, 2, ImageFormat_BGRA, 0);
  image.Fill(0xFF336699);
  ASSERT_TRUE(system.ExportImage(&image));
  CByteArray png;
  ASSERT_TRUE(FileReadAll("ColorsExport_100.png", png));
  CImageBase read;
  ASSERT_TRUE(DecodePng(read, png, 0, nullptr));
  // Pixel (2, 1) is the last one of the 3 x 2 image, so the whole picture must have been written.
  EXPECT_EQ(read.GetPixel(2, 1), 0xFF336699u);
}
