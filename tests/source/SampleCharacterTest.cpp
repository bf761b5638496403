// The sample character's content as the tools make it and the game reads
// it: the character's animation package, the hero's greeting action, the
// dialog lines in both languages, the credits and the splash picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "../Vantro/Extras/PackedImage/PolygonPackedTestUtil.h"
#include "../Vantro/GpuTestUtil.h"
#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "Kestrune.h"
#include "Kestrune_Bo.h"
#include "Kestrune_Config.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/BallTestFixture.h"
#include "Objects/Kestrune_ObjectNpc.h"
#include "UI/Kestrune_Dialog.h"
#include "UI/Kestrune_Frontend.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
constexpr char kCharacter[] = "npc/mossle/main";
constexpr char kSplash[] = "splash/mossle_meadow";

// The sample tree in the working folder: the committed texts, and what
// make_anime draws into the data folder.
class SampleCharacterTest : public BallTestBase
{
protected:
  // Builds a sample tree of its own in the working folder before each test. A fatal assertion here
  // makes gtest skip the test's body, though TearDown still runs, so TearDown has to cope with a
  // setup that stopped halfway.
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    SetFingerprintChecks(true);
    g_Renderer.m_bTexturePacker = false;
    g_Renderer.m_bDeferTextureCompression = false;
    BallTestBase::SetUp();
    // Code that reaches resources through the global services gets the same handler the tests call
    // directly.
    g_GameServices.m_pResourceHandler = &m_Handler;
    m_System.m_bBatch = 1;

    const std::string tool = std::string(VANTRO_TOOLS_DIR) + "/make_anime";
    ASSERT_TRUE(std::filesystem::exists(tool)) << "make_anime is not built in " << VANTRO_TOOLS_DIR;
    // The data folder has to come first: a recursive copy creates its target folder, but not that
    // folder's missing parents.
    std::filesystem::create_directories(m_Cwd.Path("data"));
    std::filesystem::copy(std::filesystem::path(VANTRO_SOURCE_DIR) / "data" / "text", m_Cwd.Path("data/text"),
                          std::filesystem::copy_options::recursive);
    // The tool has to finish with exit code 0 before any test loads what it draws.
    ASSERT_EQ(Sys_SpawnProcess({tool, m_Cwd.Path("data")}, true, true), 0);
    // Drops what the setup logged, so that a failure message quoting the log shows lines from the
    // test itself.
    LogTailClear();
  }
  void TearDown() override
  {
    m_Level.ResetRuntime();
    BallTestBase::TearDown();
    GetGameState().RenewHero();
  }

  // Declared first and so destroyed last: the working folder outlives the resource handler and the
  // system.
  CTestWorkingDir m_Cwd;
  CPackedSettings m_Settings;
  CKestrune_ResourceHandler m_Handler;
  CSystem_Win32 m_System;
};
} // namespace

TEST_F(SampleCharacterTest, TheCharactersPackageLoadsWithItsActionsMarkersAndPictures)
{
  const std::shared_ptr<CAnimObject2D> anim = GetAnimObjectResource(m_Handler, kCharacter, kNpcAnimFlags);
  ASSERT_TRUE(anim);
  // A non-null pointer does not prove that the package was read, so the load state is checked too.
  // The cast is unchecked and relies on the handler handing out CAnimObject2DRef objects.
  ASSERT_EQ(std::static_pointer_cast<CAnimObject2DRef>(anim)->GetLoadState(), kResourceLoaded) << LogTail();
  // Each row pairs an action with one marker it must carry. An action with two markers takes two
  // rows, so the six rows cover four actions.
  struct
  {
    const char* m_pszAction;
    const char* m_pszMarker;
  } const rows[] = {{"hold_idle", "blink"}, {"talk_1", "word_1"}, {"talk_1", "word_2"},
                    {"hold_happy", "hop_1"}, {"hold_happy", "hop_2"}, {"quest", "sparkle"}};
  for (const auto& row : rows)
  {
    const int32_t action = anim->FindAction(row.m_pszAction, true);
    // This has to stop the test before the index is used: a negative value cast to size_t would
    // become a huge index.
    ASSERT_GE(action, 0) << row.m_pszAction;
    const CAnimAction& found = anim->m_lActions[static_cast<size_t>(action)];
    EXPECT_GT(found.m_iLength, 10) << row.m_pszAction << " moves";
    EXPECT_TRUE(std::any_of(found.m_lMarkers.begin(), found.m_lMarkers.end(),
                            [&](const CAnimMarker& marker) { return marker.m_sName == row.m_pszMarker; }))
        << row.m_pszAction << " has " << row.m_pszMarker;
  }
  // Every layer is a picture of its own: a painted creature, not one blob.
  ASSERT_GE(anim->m_lLayers.size(), 8u);
  for (const CAnimLayer& layer : anim->m_lLayers)
    EXPECT_TRUE(layer.m_spImage) << layer.m_sName;

  const std::shared_ptr<CImageD3D> splash = GetImageResource(m_Handler, kSplash, 0x800);
  ASSERT_TRUE(splash);
  EXPECT_EQ(std::static_pointer_cast<CImageRef>(splash)->GetLoadState(), kResourceLoaded);
  EXPECT_EQ(splash->m_iWidth, 640);
  EXPECT_EQ(splash->m_iHeight, 360);
}

TEST_F(SampleCharacterTest, TheHerosWaveLastsFortyFiveFramesAndLiftsAtFrameSeven)
{
  GetHero().Setup();
  // The script below asks for the wave's length and marker, so a missing animation is reported
  // here rather than as a wrong log.
  ASSERT_TRUE(GetHero().m_spMainAnim);
  const char* const script = "function self.run()\r\n"
                             "debugText(getBoAnimDuration(\"wave\"))\r\n"
                             "debugText(getBoMarker(\"wave\", \"lift\"))\r\n"
                             "end\r\n";
  // The script travels inside a JSON string, where bare quotes and line breaks are not allowed:
  // "wave" goes in as \"wave\". Backslashes are not escaped, so the script must not contain any.
  std::string escaped;
  for (const char c : std::string(script))
    escaped += c == '"'    ? std::string("\\\"")
               : c == '\r' ? std::string("\\r")
               : c == '\n' ? std::string("\\n")
                           : std::string(1, c);
  // A fatal failure inside a helper only returns from the helper; this wrapper ends the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(
      LoadObjects("chars", "{\"type\":\"logic_script\",\"id\":7,\"pos\":\"0,0\",\"script\":\"" + escaped + "\"}"));
  LogTailClear();
  ASSERT_TRUE(m_Level.FindById(7, true)->CallInput("run", 0, 0, nullptr, false));
  // Both values are milliseconds at 30 frames a second: 45 frames are 45 * 1000 / 30 = 1500, and
  // frame 7 is 7 * 1000 / 30 = 233.3, logged as 233.
  EXPECT_EQ(LogTail(), "1500\n233\n");
}

TEST_F(SampleCharacterTest, TheDialogLinesReadInEnglishAndGermanAndTheCreditsScroll)
{
  CKestrune game{&m_System};
  struct
  {
    const char* m_pszLanguage;
    const char* m_pszFirst;
    const char* m_pszYes;
  } const rows[] = {{"en", "Oh! A visitor! I am Mossle, keeper of the meadow.", "Yes, I'll help!"},
                    {"de", "Oh! Besuch! Ich bin Mossle, H\xC3\xBCterin der Wiese.", "Ja, ich helfe dir!"}};
  // Filled by the first row, which must therefore stay English; every later row is compared with
  // it.
  std::vector<std::string> english;
  for (const auto& row : rows)
  {
    game.m_Localization.LoadLanguage(row.m_pszLanguage);
    const CLocalization& texts = game.m_Localization;
    EXPECT_EQ(std::string(texts.GetText(kTextDialog, "Mossle_1")), row.m_pszFirst) << row.m_pszLanguage;
    EXPECT_EQ(std::string(texts.GetText(kTextDialog, "Mossle_4")), row.m_pszYes) << row.m_pszLanguage;
    EXPECT_EQ(std::string(texts.GetText(kTextDialog, "Mossle_name")), "Mossle") << row.m_pszLanguage;
    // Her greeting comes in three parts; her question, answers and replies.
    const char* const keys[] = {"Mossle_1", "Mossle_1b", "Mossle_1c", "Mossle_3",
                                "Mossle_4", "Mossle_5",  "Mossle_6",  "Mossle_7"};
    for (size_t i = 0; i < std::size(keys); ++i)
    {
      // Copied into a string, so the English lines kept for comparison do not depend on the texts
      // the next LoadLanguage brings.
      const std::string line = texts.GetText(kTextDialog, keys[i]);
      EXPECT_FALSE(line.empty()) << row.m_pszLanguage << " " << keys[i];
      // In the first pass the size grows from 0 to 8, so each line is stored. From the second pass
      // on it stays 8, and line i is compared with the English line i.
      if (english.size() < std::size(keys))
        english.push_back(line);
      else
        EXPECT_NE(line, english[i]) << keys[i] << " is translated";
    }
  }

  CCredits& credits = game.m_Frontend.m_Credits;
  game.m_Frontend.StartCredits(1.0f, true, nullptr);
  // Has to hold before front() is called, which is undefined on an empty list.
  ASSERT_GE(credits.m_lRows.size(), 8u) << LogTail();
  EXPECT_EQ(credits.m_lRows.front().m_iStyle, kCreditsHeading1);
  EXPECT_EQ(credits.m_lRows.front().m_sLeft, "KESTRUNE");
  // The loop above ended with "de", so the row is expected in German; reordering the languages
  // would break this check.
  EXPECT_TRUE(std::any_of(credits.m_lRows.begin(), credits.m_lRows.end(), [](const CCreditsRow& row) {
    return row.m_bTwoColumns && row.m_sLeft == "Mossle" && row.m_sRight == "H\xC3\xBCterin der Wiese";
  })) << "the credits in the language loaded last";
  EXPECT_GT(credits.Duration(), 0);
  credits.Reset();
}
