#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../TestEnv.h"
#include "../TestTemp.h"
#include "Vantro/Platform/SoundBank.h"
#include "Vantro/Platform/SoundOutput.h"

namespace
{
class SoundOutputTest : public testing::Test
{
protected:
  void SetUp() override { ASSERT_EQ(Sys_SoundOpenOutput(1024), ESoundOutput::Dummy); }
  void TearDown() override
  {
    Sys_SoundCloseOutput();
    EXPECT_EQ(Sys_SoundOutputKind(), ESoundOutput::None);
  }

  CTestEnv m_AudioDriver{"SDL_AUDIODRIVER", "dummy"};
};

std::vector<uint8_t> Wave(const std::vector<int16_t>& samples, uint32_t channels, uint32_t rate)
{
  std::vector<uint8_t> bytes;
  WriteWaveClip(samples.data(), samples.size() / channels, channels, rate, bytes);
  return bytes;
}
} // namespace

TEST_F(SoundOutputTest, DecodesClipsToTheMixersFormat)
{
  EXPECT_EQ(Sys_SoundOutputDriver(), "dummy");
  std::vector<int16_t> out;
  std::string error;
  // Mono at the mixer's rate: each sample on both sides (SDL's conversion
  // through floats may take one off).
  ASSERT_TRUE(Sys_SoundDecode(Wave({100, -200, 300}, 1, 48000).data(), 44 + 6, out, error)) << error;
  const int16_t expected[] = {100, 100, -200, -200, 300, 300};
  ASSERT_EQ(out.size(), std::size(expected));
  for (size_t i = 0; i < out.size(); ++i)
    EXPECT_NEAR(out[i], expected[i], 1) << i;
  // Another rate is resampled.
  std::vector<uint8_t> slow = Wave(std::vector<int16_t>(2400, 1000), 1, 24000);
  ASSERT_TRUE(Sys_SoundDecode(slow.data(), slow.size(), out, error)) << error;
  EXPECT_NEAR(static_cast<double>(out.size()) / 2, 4800.0, 16.0);
  // Ogg Vorbis: 0.1 s of a tone at 22050 Hz.
  std::string ogg = CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR) + "/fuzz/corpus/soundclip/tone_22k_mono.ogg");
  ASSERT_FALSE(ogg.empty());
  ASSERT_TRUE(Sys_SoundDecode(reinterpret_cast<const uint8_t*>(ogg.data()), ogg.size(), out, error)) << error;
  EXPECT_NEAR(static_cast<double>(out.size()) / 2, 4800.0, 64.0);
}

TEST_F(SoundOutputTest, RefusesWhatIsNotPcmWaveOrOgg)
{
  std::vector<uint8_t> adpcm = Wave({1, 2, 3, 4}, 1, 48000);
  adpcm[20] = 2; // format 2: ADPCM
  std::vector<uint8_t> threeChannels = Wave({1, 2, 3}, 3, 48000);
  std::vector<uint8_t> cut = Wave({1, 2, 3, 4}, 1, 48000);
  cut.resize(30);
  const std::vector<uint8_t> rows[] = {{}, {'I', 'D', '3', 4, 0, 0, 0, 0}, adpcm, threeChannels, cut,
                                       {'O', 'g', 'g', 'S', 0, 2, 0, 0}};
  for (const std::vector<uint8_t>& bytes : rows)
  {
    std::vector<int16_t> out = {1};
    std::string error;
    EXPECT_FALSE(Sys_SoundDecode(bytes.data(), bytes.size(), out, error)) << bytes.size();
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(out.empty());
  }
}

TEST_F(SoundOutputTest, TheQueueTakesWholeFramesUpToItsSize)
{
  std::vector<int16_t> frame(2048, 7);
  // The dummy driver may take frames at any moment; the queue never holds more than four.
  for (int i = 0; i < 10; ++i)
    Sys_SoundQueueFrame(frame.data());
  EXPECT_LE(Sys_SoundQueueSpace(), 4u);
  Sys_SoundClearQueue();
  EXPECT_EQ(Sys_SoundQueueSpace(), 4u);
}

TEST_F(SoundOutputTest, RunningDryIsCountedAsSilence)
{
  // Nothing queued: whatever the device takes is played as silence, here
  // eight pulls of the device's 1024 stereo samples.
  const uint64_t dry = 8 * 2048;
  for (int i = 0; i < 400 && Sys_SoundSilentSamples() < dry; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(Sys_SoundSilentSamples(), dry);
  // A new output starts counting afresh.
  Sys_SoundCloseOutput();
  ASSERT_EQ(Sys_SoundOpenOutput(1024), ESoundOutput::Dummy);
  EXPECT_LT(Sys_SoundSilentSamples(), dry);
}
