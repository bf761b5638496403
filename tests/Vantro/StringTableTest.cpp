/*
 * The tests run a CStringTable from text to entries and back. Parse fills m_lEntries in file order
 * with duplicates kept, lookups and Set work on that list, and ToText writes it out again. The
 * typed Serialize methods share one call form, with m_iMode deciding whether they read an entry,
 * apply the default or write. Load does the same as Parse for a file below the save root.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "TestTemp.h"
#include "Vantro/StringTable.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// The log is captured and dropped so that rows with bad input stay quiet. Passing the size lets
// zero bytes inside the text reach the parser.
CStringTable Parsed(const std::string& text, char separator)
{
  CStringTable table;
  testing::internal::CaptureStdout();
  table.Parse(text.data(), text.size(), separator);
  testing::internal::GetCapturedStdout();
  return table;
}

// The brackets and the bar make order, blanks and empty values visible in a single comparison.
std::string Entries(const CStringTable& table)
{
  std::string out;
  for (const CStringTable::CEntry& entry : table.m_lEntries)
    out += "[" + entry.m_sName + "|" + entry.m_sValue + "]";
  return out;
}
} // namespace

TEST(StringTable, ParseLines)
{
  // Only the first separator splits a line, so "key;x;y" has the value "x;y". A name alone gets an
  // empty value, a line that starts with the separator is dropped, and empty lines are skipped.
  // Blanks stay part of names and values. A zero byte ends a line like a line break does, and that
  // row gives its length of 8 because the literal would otherwise end at the first zero.
  struct Row
  {
    std::string m_sText;
    char m_cSeparator;
    const char* m_pExpected;
  } rows[] = {
    {"\xEF\xBB\xBF" "a;1\r\nb;2", ';', "[a|1][b|2]"},
    {"key;x;y\n;dropped\nsolo\n\n\r\nlast;", ';', "[key|x;y][solo|][last|]"},
    {" name ; value \n", ';', "[ name | value ]"},
    {std::string("a=1\0b=2\0", 8), '=', "[a|1][b|2]"},
    {"\r\r x\tq \r\r\n", '\t', "[ x|q ]"},
    {"a,1\r\n", ',', "[a|1]"},
    {"\xEF\xBB", ';', "[\xEF\xBB|]"}, // too short for a byte-order mark
    {"", ';', ""},
  };
  for (const Row& row : rows)
    EXPECT_EQ(Entries(Parsed(row.m_sText, row.m_cSeparator)), row.m_pExpected) << row.m_sText;
}

TEST(StringTable, ParseReplacesAndLogsBadInput)
{
  CStringTable table = Parsed("old;1\n", ';');
  testing::internal::CaptureStdout();
  std::string bad = "a;\xC3\x28\n;x\n";
  table.Parse(bad.data(), bad.size(), ';');
  std::string log = testing::internal::GetCapturedStdout();
  // The bytes are kept as they are; the log names both faults once.
  EXPECT_EQ(Entries(table), "[a|\xC3\x28]");
  // Bytes are counted from 0: "a" and the separator come first, so the bad sequence starts at 2.
  EXPECT_NE(log.find("not UTF-8 (byte 2)"), std::string::npos) << log;
  EXPECT_NE(log.find("1 lines start with the separator"), std::string::npos) << log;

  testing::internal::CaptureStdout();
  std::string good = "a;\xE2\x82\xAC\n";
  table.Parse(good.data(), good.size(), ';');
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(StringTable, ToTextRoundTrip)
{
  CStringTable table = Parsed("\xEF\xBB\xBF" "b;2\n\na;x;y\nsolo", ';');
  // The mark at the start and the empty line are not written back. Lines end in "\r\n", and "solo"
  // gains a separator, which reads back as the same entry.
  EXPECT_EQ(table.ToText(';'), "b;2\r\na;x;y\r\nsolo;\r\n");
  EXPECT_EQ(table.ToText('='), "b=2\r\na=x;y\r\nsolo=\r\n");
  std::string text = table.ToText(';');
  EXPECT_EQ(Entries(Parsed(text, ';')), Entries(table));

  // One line is cut at 8191 characters by the formatting buffer.
  CStringTable big;
  // The full line would have 1 + 1 + 9000 + 2 = 9004 characters, so the cut also removes its line
  // end.
  big.Set("k", std::string(9000, 'v').c_str());
  EXPECT_EQ(big.ToText(';').size(), 8191u);
}

TEST(StringTable, FindSetAndGetNth)
{
  CStringTable table = Parsed("video_mode;1\nVideo_Mode;2\nx;a\nx;b\n", ';');
  EXPECT_EQ(table.FindIndex("Video_Mode"), 1);
  EXPECT_EQ(table.FindIndex("missing"), -1);
  // The index counts only entries of the same name, starting at 0. Past the last of them the
  // result is null.
  EXPECT_STREQ(table.GetNth("x", 1), "b");
  EXPECT_EQ(table.GetNth("x", 2), nullptr);
  EXPECT_EQ(table.GetNth("X", 0), nullptr);

  // The switch lowers the name being searched or added, not the names already stored. "Video_Mode"
  // therefore finds the entry "video_mode" at 0 instead of its exact match at 1.
  table.m_bLowerCaseNames = true;
  EXPECT_EQ(table.FindIndex("Video_Mode"), 0);
  table.Set("NEW_Key", "v");
  EXPECT_EQ(table.m_lEntries.back().m_sName, "new_key");
  // The mixed-case entry from the file is never found again.
  table.Set("Video_Mode", "9");
  EXPECT_EQ(Entries(table), "[video_mode|9][Video_Mode|2][x|a][x|b][new_key|v]");

  table.m_bLowerCaseNames = false;
  // Set changes the first entry of that name and leaves later duplicates alone.
  table.Set("x", "c");
  EXPECT_STREQ(table.GetNth("x", 0), "c");
  EXPECT_STREQ(table.GetNth("x", 1), "b");

  // Names are compared on their first 255 characters.
  std::string longName(300, 'n');
  table.Set(longName.substr(0, 255).c_str(), "cut");
  EXPECT_EQ(table.FindIndex(longName.c_str()), static_cast<int>(table.m_lEntries.size()) - 1);

  table.Clear();
  EXPECT_TRUE(table.m_lEntries.empty());
}

TEST(StringTable, TypedSettings)
{
  CStringTable table = Parsed("b_text;abc\nb_two;2\nf;0.25\npair;3,4\ns;hello\n", ';');

  table.m_iMode = CStringTable::Mode_Read;
  // The variable starts as the opposite of the expected value, so a call that left it untouched
  // would fail.
  bool flag = true;
  // The text is read as a number and compared with zero: "abc" counts as 0 and gives false despite
  // the default of true, and "2" gives true.
  table.SerializeBool("b_text", &flag, true);
  EXPECT_FALSE(flag);
  table.SerializeBool("b_two", &flag, false);
  EXPECT_TRUE(flag);
  table.SerializeBool("b_missing", &flag, false);
  EXPECT_FALSE(flag);
  float f = 0.0f;
  table.SerializeFloat("f", &f, 1.0f);
  EXPECT_EQ(f, 0.25f);
  table.SerializeFloat("f_missing", &f, 1.0f);
  EXPECT_EQ(f, 1.0f);
  CIntPair pair;
  table.SerializeIntPair("pair", &pair, {-1, -1});
  EXPECT_EQ(pair.x, 3);
  EXPECT_EQ(pair.y, 4);
  table.SerializeIntPair("pair_missing", &pair, {-1, -2});
  EXPECT_EQ(pair.y, -2);
  std::string text = "x";
  table.SerializeString("s", &text);
  EXPECT_EQ(text, "hello");
  // This call has no default to pass, so a missing entry clears the old text.
  table.SerializeString("s_missing", &text);
  EXPECT_EQ(text, "");

  // In this mode the stored entries are ignored: "f" holds 0.25 in the table, but the default of
  // 1.0 is what arrives.
  table.m_iMode = CStringTable::Mode_Defaults;
  flag = false;
  table.SerializeBool("b_two", &flag, true);
  EXPECT_TRUE(flag);
  table.SerializeFloat("f", &f, 1.0f);
  EXPECT_EQ(f, 1.0f);
  table.SerializeIntPair("pair", &pair, {7, 8});
  EXPECT_EQ(pair.x, 7);
  text = "x";
  table.SerializeString("s", &text);
  EXPECT_EQ(text, "");
}

TEST(StringTable, WriteFloatOnlyWhenNotDefault)
{
  // Only a value that differs from the default of 1.0 creates an entry. The tiny negative value
  // does differ, but it rounds to zero and is written without a sign.
  struct Row
  {
    float m_fValue;
    const char* m_pWritten; // null: no entry
  } rows[] = {
    {0.5f, "0.5"},
    {1.0f, nullptr},
    {2.0f, "2"},
    {-0.0000001f, "0"},
  };
  for (const Row& row : rows)
  {
    CStringTable table;
    table.m_iMode = CStringTable::Mode_Write;
    float value = row.m_fValue;
    table.SerializeFloat("f", &value, 1.0f);
    const char* written = table.GetNth("f", 0);
    if (row.m_pWritten)
      EXPECT_STREQ(written, row.m_pWritten);
    else
      EXPECT_EQ(written, nullptr);
  }

  // An equal value leaves an entry from the file as it was.
  CStringTable table = Parsed("f;0.75\n", ';');
  table.m_iMode = CStringTable::Mode_Write;
  float value = 1.0f;
  table.SerializeFloat("f", &value, 1.0f);
  EXPECT_STREQ(table.GetNth("f", 0), "0.75");

  // These three equal their defaults where one is passed and are still written, unlike floats.
  bool flag = true;
  CIntPair pair{-1, 5};
  std::string text = "t";
  table.SerializeBool("b", &flag, true);
  table.SerializeIntPair("p", &pair, {-1, 5});
  table.SerializeString("s", &text);
  EXPECT_EQ(table.ToText(';'), "f;0.75\r\nb;1\r\np;-1,5\r\ns;t\r\n");
}

TEST(StringTable, Load)
{
  CTestTempDir dir;
  // The save root is shared by the whole process, so the old one is kept and put back at the end
  // for the tests that follow.
  std::string oldRoot = FileGetSaveRoot();
  ASSERT_TRUE(FileSetSaveRoot((dir.Path() + "/").c_str()));
  {
    // Binary mode keeps the "\r\n" as written, and the inner scope closes the file so that its
    // content is complete before Load opens it.
    std::ofstream out(dir.Path("table.csv"), std::ios::binary);
    out << "\xEF\xBB\xBF" "a;1\r\nb;2";
  }
  // The failed load has to leave this entry in place, while the successful one replaces it.
  CStringTable table = Parsed("keep;me\n", ';');
  testing::internal::CaptureStdout();
  bool missing = table.Load("saves/missing.csv", ';');
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(missing);
  EXPECT_NE(log.find("saves/missing.csv"), std::string::npos) << log;
  EXPECT_EQ(Entries(table), "[keep|me]");

  // "saves/" stands for the save root, so this opens table.csv directly in the temporary folder.
  EXPECT_TRUE(table.Load("saves/table.csv", ';'));
  EXPECT_EQ(Entries(table), "[a|1][b|2]");
  FileSetSaveRoot(oldRoot.c_str());
}
