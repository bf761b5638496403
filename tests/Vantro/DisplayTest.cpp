/*
 * Fills display slots and checks the image, slot count, density and log line that result. External
 * slots record a size without pixels, while a slot added with no flags gets pixels in memory.
 * Standard output is captured around the external adds because they log, and the capture must end
 * before another one starts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Vantro/Display.h"

TEST(Display, ExternalSlotZeroTakesOnlyItsSize)
{
  CDisplay display;
  testing::internal::CaptureStdout();
  EXPECT_EQ(display.AddDisplay(0, 1920, 1080, -1, kDisplayFlagExternal), 0);
  std::string log = testing::internal::GetCapturedStdout();
  const CImageD3D& image = display.m_aImages[0];
  EXPECT_EQ(image.m_iWidth, 1920);
  EXPECT_EQ(image.m_iHeight, 1080);
  EXPECT_EQ(image.m_iTextureWidth, 1920);
  EXPECT_EQ(image.m_iTextureHeight, 1080);
  EXPECT_EQ(image.m_uFormat, 0);
  EXPECT_EQ(image.m_uFlags, 0x23u);
  EXPECT_TRUE(image.m_Pixels.IsEmpty());
  EXPECT_EQ(display.m_iDisplayCount, 1);
  // The diagonal is in inches: sqrt(1920² + 1080²) = 2202.91 pixels, divided by the 165 PPI in
  // effect, gives 13.35.
  EXPECT_NEAR(display.m_fDiagonal, 13.35f, 0.005f);
  EXPECT_EQ(log, "AddDisplay: 1920x1080, Physical Size: 13.35'', pixel diagonal 2202.91, PPI 165\n");
}

TEST(Display, TextureSizeRoundsUpToFour)
{
  CDisplay display;
  testing::internal::CaptureStdout();
  display.AddDisplay(0, 1366, 767, 0, kDisplayFlagExternal);
  testing::internal::GetCapturedStdout();
  // The texture grows to the next multiple of four on each axis: 1366 becomes 1368 and 767 becomes
  // 768.
  EXPECT_EQ(display.m_aImages[0].m_iTextureWidth, 1368);
  EXPECT_EQ(display.m_aImages[0].m_iTextureHeight, 768);
}

TEST(Display, BadExternalSizeKeepsTheImage)
{
  CDisplay display;
  testing::internal::CaptureStdout();
  display.AddDisplay(0, 640, 360, 0, kDisplayFlagExternal);
  // A zero width must fail before the slot is changed, so the 640 from the first call survives.
  display.AddDisplay(0, 0, 360, 0, kDisplayFlagExternal);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Vantro/Image:406"), std::string::npos);
  EXPECT_EQ(display.m_aImages[0].m_iWidth, 640);
}

TEST(Display, LaterSlotRaisesTheCountAndLeavesOthersEmpty)
{
  CDisplay display;
  display.AddDisplay(2, 64, 32, 0, 0);
  // The count is the highest used index plus one, so it includes the empty slots 0 and 1.
  EXPECT_EQ(display.m_iDisplayCount, 3);
  EXPECT_EQ(display.m_aImages[0].m_iWidth, 0);
  EXPECT_EQ(display.m_aImages[1].m_iWidth, 0);
  EXPECT_EQ(display.m_aImages[2].m_iWidth, 64);
  EXPECT_FALSE(display.m_aImages[2].m_Pixels.IsEmpty()); // a created image in memory
}

TEST(Display, SlotDataAndDensity)
{
  CDisplay display;
  display.SetPPIFromXY(3, 4);
  // The density is the length of the (x, y) pair: sqrt(9 + 16) = 5.
  EXPECT_EQ(display.m_iPixelsPerInch, 5);
  display.SetSlotData(1, 42, 2.0f); // empty slot: ignored
  EXPECT_EQ(display.m_auSlotData[1], 0u);
  EXPECT_EQ(display.m_afSlotScale[1], 1.0f);

  testing::internal::CaptureStdout();
  display.AddDisplay(0, 100, 100, 0, kDisplayFlagExternal);
  testing::internal::GetCapturedStdout();
  float pair[2] = {12.5f, -3.0f};
  uint64_t value = 0;
  // The 64-bit slot value carries two floats bit for bit, x first in memory, and GetSlotOffset
  // must return them unchanged.
  memcpy(&value, pair, sizeof(value));
  display.SetSlotData(0, value, 0.5f);
  float x, y;
  display.GetSlotOffset(0, x, y);
  EXPECT_EQ(x, 12.5f);
  EXPECT_EQ(y, -3.0f);
  EXPECT_EQ(display.m_afSlotScale[0], 0.5f);
}
