// The save's text is built on the save thread: the main thread hands over
// the document's members and goes on, and may change the document at once.
#include <gtest/gtest.h>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "../Vantro/TestCwd.h"
#include "Kestrune_SaveState.h"

namespace
{
constexpr int kLevels = 1000;

// A game's worth of saved object states: levels of 60 objects each, some
// with long strings, arrays and fractions.
void FillLevels(CSaveState& save, int levels)
{
  save.ResetMapReveal();
  save.Reset("_start_screen");
  for (int level = 0; level < levels; ++level)
  {
    std::string text = "{";
    for (int object = 1; object <= 60; ++object)
      text += (object > 1 ? ",\"" : "\"") + std::to_string(object) + "\":{\"broken\":1,\"counter\":" +
              std::to_string(object * 7) + ",\"at\":[" + std::to_string(object) + ".25,-3],\"said\":\"line \\\"" +
              std::to_string(level) + "\\\" of a longer text than fits inline\"}";
    save.SetLevelStateText(level % 3 ? "level_" + std::to_string(level) : "l" + std::to_string(level), text + "}");
  }
  save.StartPlayClock();
}

// The document as the save file shows it: indented by rapidjson's pretty
// writer, as the file was always written.
std::string IndentedText(const rapidjson::Document& document)
{
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  document.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string ReadSlot(const char* extension) { return CTestWorkingDir::Get(SaveSlotPath(0, extension)); }
} // namespace

// The file holds the document as it was when Save returned, byte for
// byte, however the main thread changes the document while the save
// thread writes: levels replaced, dropped, added (the member table grows
// and moves) and all of them cleared; the next save then writes the
// changed document.
TEST(SaveThread, TheFileIsTheDocumentAsSavedWhileTheMainThreadChangesIt)
{
  CTestWorkingDir cwd;
  CSaveState save;
  FillLevels(save, kLevels);
  save.Save();
  const std::string saved = IndentedText(save.m_Document);
  for (int level = 0; level < 50; ++level)
    save.SetLevelStateText("level_" + std::to_string(level * 3 + 1), "{\"9\":{\"moved\":1}}");
  save.SetLevelStateText("l0", "{}");
  for (int level = 0; level < 300; ++level)
    save.SetLevelStateText("new_" + std::to_string(level), "{\"1\":{\"s\":\"a new level's state text\"}}");
  save.ClearLevelStates();
  save.SetLevelStateText("after", "{\"2\":{\"broken\":0}}");
  save.Join();
  ASSERT_GT(saved.size(), 1000000u);
  EXPECT_TRUE(ReadSlot(".save") == saved) << "the file is not the document as saved (" << ReadSlot(".save").size()
                                          << " bytes against " << saved.size() << ")";

  save.Save();
  const std::string changed = IndentedText(save.m_Document);
  save.Join();
  EXPECT_NE(changed.find("\"after\""), std::string::npos);
  EXPECT_EQ(ReadSlot(".save"), changed);
}

// A save following another at once waits for the first and writes its own
// document; a document JSON cannot show still leaves the slot as it was.
TEST(SaveThread, BackToBackSavesEachWriteTheirDocumentAndAnUnwritableOneKeepsTheSlot)
{
  CTestWorkingDir cwd;
  CSaveState save;
  FillLevels(save, 20);
  save.Save();
  save.SetLevelStateText("level_1", "{\"3\":{\"counter\":4}}");
  save.Save();
  const std::string second = IndentedText(save.m_Document);
  save.Join();
  EXPECT_EQ(ReadSlot(".save"), second);

  rapidjson::Value& states = save.m_Document["level_1"]["3"];
  states["counter"].SetDouble(std::numeric_limits<double>::infinity());
  save.Save();
  save.Join();
  EXPECT_EQ(ReadSlot(".save"), second);
}

// The main thread's part of a save of a thousand levels is the hand-over,
// not the text: under a millisecond (the fastest of a few rounds, so a busy
// machine does not decide it).
TEST(SaveRealTime, TheMainThreadsPartOfASaveOfAThousandLevelsIsUnderAMillisecond)
{
  CTestWorkingDir cwd;
  CSaveState save;
  FillLevels(save, kLevels);
  double fastest = 1e9;
  for (int round = 0; round < 8; ++round)
  {
    const auto start = std::chrono::steady_clock::now();
    save.Save();
    fastest = std::min(fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    save.Join();
  }
  EXPECT_GT(ReadSlot(".save").size(), 1000000u);
  EXPECT_LT(fastest * 1000.0, 1.0) << "milliseconds of the main thread";
}
