/*
 * Runs the command that writes the console chunk list and compares the resulting XML byte for byte
 * with text put together here. Each test works in its own temporary tree, with "work" as the
 * current folder and the list expected in a "source" folder beside it. The expected text is a
 * fixed head, one line for each processed folder that directly holds files, and a fixed tail.
 */
#include "Vantro/_Win32/ConsoleChunkList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../TestCwd.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// Ends inside chunk 1001, just after the line for the processed root, so folder lines can be
// appended before the tail closes the chunk.
constexpr const char kHead[] =
  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
  "<Package>\n"
  "\n"
  "  <Chunk Id=\"Registration\">\n"
  "    <FileGroup DestinationPath=\"\\\" SourcePath=\".\" Include=\"AppxManifest.xml\"/>\n"
  "    <FileGroup DestinationPath=\"\\\" SourcePath=\".\" Include=\"appdata.bin\"/>\n"
  "    <FileGroup DestinationPath=\"\\\" SourcePath=\".\" Include=\"*.png\"/>\n"
  "    <FileGroup DestinationPath=\"\\\" SourcePath=\".\" Include=\"resources.pri\"/>\n"
  "  </Chunk>\n"
  "\n"
  "  <Chunk Id=\"1000\">\n"
  "    <FileGroup DestinationPath=\"\\contents\\sounds\" SourcePath=\"contents\\sounds\" Include=\"*.*\"/>\n"
  "    <FileGroup DestinationPath=\"\\contents\\video\" SourcePath=\"contents\\video\" Include=\"*.*\"/>\n"
  "  </Chunk>\n"
  "\n"
  "  <Chunk Id=\"1001\">\n"
  "    <FileGroup DestinationPath=\"\\contents\\processed\" SourcePath=\"contents\\processed\" Include=\"*.*\"/>\n";
constexpr const char kTail[] =
  "</Chunk>\n"
  "\n"
  "  <Chunk Id=\"1002\" Marker=\"Launch\">\n"
  "    <FileGroup DestinationPath=\"\\\" SourcePath=\"..\\..\\..\\Release\\\" Include=\"Kestrune XboxOne.exe\"/>\n"
  "  </Chunk>\n"
  "\n"
  "  <Chunk Id=\"1073741823\">\n"
  "    <FileGroup DestinationPath=\"\\\" SourcePath=\"..\\..\\..\\\" Include=\"Update.AlignmentChunk\"/>\n"
  "  </Chunk>\n"
  "</Package>\n";

// The space before the equals sign and the unchanged slash in a nested folder such as "art/b" are
// part of the expected bytes. Tidying either here makes the comparison fail.
std::string FolderLine(const std::string& folder)
{
  return "    <FileGroup DestinationPath =\"\\contents\\processed\\" + folder + "\" SourcePath=\"contents\\processed\\" +
         folder + "\" Include=\"*.*\"/>\n";
}

// The working folder is "work", so the list lands in the test's own "source".
class ConsoleChunkList : public testing::Test
{
protected:
  // The folder must exist before it can become the current one. From there "../source" leads back
  // into the temporary tree.
  void SetUp() override
  {
    std::filesystem::create_directories(m_Cwd.Path("work"));
    std::filesystem::current_path(m_Cwd.Path("work"));
  }
  std::string Written() { return CTestWorkingDir::Get(m_Cwd.Path("source/_XboxOne/Durango/chunks.xml")); }
  // The command does not create this folder itself, so a test that expects a list must call this
  // first.
  void MakeOutputFolder() { std::filesystem::create_directories(m_Cwd.Path("source/_XboxOne/Durango")); }

  CTestWorkingDir m_Cwd;
  CSystem_Win32 m_System;
};
} // namespace

TEST_F(ConsoleChunkList, NamesEveryProcessedFolderThatHoldsFiles)
{
  MakeOutputFolder();
  // Much longer than the new list, so any old text left behind the new end would show as trailing
  // x's.
  CTestWorkingDir::Put(m_Cwd.Path("source/_XboxOne/Durango/chunks.xml"), std::string(20000, 'x'));
  CTestWorkingDir::Put("processed/levels/a.bin", "1");
  CTestWorkingDir::Put("processed/art/b/c.bin", "2"); // art holds only a folder
  std::filesystem::create_directories("processed/art/b/empty");
  CTestWorkingDir::Put("processed/zones/.hidden", "3"); // hidden files do not count
  CTestWorkingDir::Put("processed/Maps/m.bin", "4");
  // "levels" comes before "Maps", though plain byte order would put the capital first, and the
  // nested "art/b" follows both. "art", "art/b/empty" and "zones" get no line, as none of them
  // directly holds a file that counts.
  const std::string expected = kHead + FolderLine("levels") + FolderLine("Maps") + FolderLine("art/b") + kTail;

  ASSERT_EQ(m_System.Command(kCommandWriteChunkList, nullptr), 0);
  EXPECT_EQ(Written(), expected);
  // Written whole again: the same bytes.
  ASSERT_EQ(m_System.Command(kCommandWriteChunkList, nullptr), 0);
  EXPECT_EQ(Written(), expected);
}

TEST_F(ConsoleChunkList, AnEmptyTreeLeavesOnlyTheProcessedRoot)
{
  MakeOutputFolder();
  const std::string expected = std::string(kHead) + kTail;
  ASSERT_EQ(m_System.Command(kCommandWriteChunkList, nullptr), 0);
  EXPECT_EQ(Written(), expected);
  // Folders without files change nothing, however deep they go.
  std::filesystem::create_directories("processed/empty/deeper");
  ASSERT_EQ(m_System.Command(kCommandWriteChunkList, nullptr), 0);
  EXPECT_EQ(Written(), expected);
}

// The output folder is deliberately not made here, so the write fails: the command returns 1 and
// names the path it tried.
TEST_F(ConsoleChunkList, AListThatCannotBeWrittenIsReported)
{
  testing::internal::CaptureStdout();
  EXPECT_EQ(m_System.Command(kCommandWriteChunkList, nullptr), 1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Could not write ../source/_XboxOne/Durango/chunks.xml"),
            std::string::npos);
  // The failed attempt must not leave a partly made folder tree behind.
  EXPECT_FALSE(std::filesystem::exists(m_Cwd.Path("source")));
}
