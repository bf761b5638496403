/*
 * Checks how input recordings are loaded from and saved to disk as a run of 40-byte records. One
 * test feeds Load files of awkward lengths and looks at the state left behind; the other saves
 * three events, checks the raw bytes, then loads them back into events.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../Vantro/TestCwd.h"
#include "InputRecording.h"

TEST(InputRecording, LoadsWholeRecordsAndIgnoresATail)
{
  CTestWorkingDir cwd;
  // 95 bytes hold two 40-byte records plus a 15-byte tail, which is dropped without failing the
  // load.
  CTestWorkingDir::Put("temp/95.input", std::string(95, '\x01'));
  CInputRecording recording;
  // Non-default values, so the checks below prove that Load resets them.
  recording.m_iFrame = 9;
  recording.m_bInjecting = true;
  ASSERT_TRUE(recording.Load("temp/95.input"));
  EXPECT_EQ(recording.m_lRecords.size(), 2u);
  EXPECT_EQ(recording.m_iState, 0);
  EXPECT_EQ(recording.m_iFrame, 0);
  EXPECT_FALSE(recording.m_bInjecting);

  CTestWorkingDir::Put("temp/empty.input", "");
  CTestWorkingDir::Put("temp/short.input", std::string(39, 'x'));
  struct Row
  {
    const char* path;
    bool loads;
  };
  // A 39-byte file still loads, with zero records and state 0, while a missing or empty one fails
  // with state -2.
  for (const Row& row : {Row{"temp/missing.input", false}, Row{"temp/empty.input", false}, Row{"temp/short.input", true}})
  {
    // Refills the records before each row; otherwise the empty check could pass on leftovers from
    // the previous row.
    ASSERT_TRUE(recording.Load("temp/95.input"));
    EXPECT_EQ(recording.Load(row.path), row.loads) << row.path;
    EXPECT_TRUE(recording.m_lRecords.empty()) << row.path;
    EXPECT_EQ(recording.m_iState, row.loads ? 0 : -2) << row.path;
  }
}

TEST(InputRecording, RecordsKeepTheFileLayout)
{
  CTestWorkingDir cwd;
  CInputRecording recording;
  CInputEvent pointer;
  pointer.m_uDevice = 0;
  pointer.m_uKind = CInputEvent::PointerDown;
  pointer.m_Point = CIntPoint{-12, 345};
  CInputEvent key;
  key.m_uKind = CInputEvent::KeyDown;
  key.m_Key.m_uCode = 145;
  key.m_Key.m_iChar = 'A';
  CInputEvent axis;
  axis.m_uDevice = 1;
  axis.m_uKind = CInputEvent::Axis;
  axis.m_uAxis = 2;
  axis.m_afAxis[0] = 0.5f;
  axis.m_afAxis[1] = -1.0f;
  axis.m_afAxis[2] = 0.25f;
  recording.m_lRecords = {CInputRecord::FromEvent(10, pointer), CInputRecord::FromEvent(11, key),
                          CInputRecord::FromEvent(0x01020304, axis)};
  ASSERT_TRUE(recording.Save("temp.input"));

  std::string bytes = CTestWorkingDir::Get("temp.input");
  ASSERT_EQ(bytes.size(), 120u);
  auto i32 = [&](size_t at) {
    int32_t v;
    memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  EXPECT_EQ(i32(0), 10);
  EXPECT_EQ(bytes[10], CInputEvent::PointerDown);
  EXPECT_EQ(i32(16), -12);
  EXPECT_EQ(i32(20), 345);
  // 145 would read as -111 where char is signed, hence the cast. Key code and pointer x both sit
  // at offset 16 of their record.
  EXPECT_EQ(uint8_t(bytes[40 + 16]), 145);
  EXPECT_EQ(i32(40 + 20), 'A');
  // Four different bytes expose a truncated or reordered frame number.
  EXPECT_EQ(i32(80), 0x01020304);
  EXPECT_EQ(bytes[80 + 8], 1);
  EXPECT_EQ(bytes[80 + 11], 2);

  CInputRecording loaded;
  ASSERT_TRUE(loaded.Load("temp.input"));
  ASSERT_EQ(loaded.m_lRecords.size(), 3u);
  CInputEvent back = loaded.m_lRecords[2].ToEvent();
  EXPECT_EQ(back.m_uDevice, 1);
  EXPECT_EQ(back.m_uAxis, 2);
  EXPECT_FLOAT_EQ(back.m_afAxis[1], -1.0f);
  EXPECT_EQ(loaded.m_lRecords[1].ToEvent().m_Key.m_iChar, 'A');
  EXPECT_EQ(loaded.m_lRecords[0].ToEvent().m_Point.y, 345);
}
