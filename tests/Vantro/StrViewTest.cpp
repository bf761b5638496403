/*
 * The tests cover CStrView, a pointer with a length, and the Text functions that offer similar
 * operations on plain C strings. Many cases build a view that ends before its text does, so an
 * operation that relied on the terminator would give a different result. Splitting carries a
 * running offset from call to call, and the flag tests also compare what is logged.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Vantro/StrView.h"

namespace
{
// A name's position is its bit, so "red" is 0b001 and "blue" is 0b100. The null entry ends the
// list.
const char* const kColors[] = {"red", "green", "blue", nullptr};

// A view of the first bytes only, so reads past its end would show.
CStrView Prefix(const char* text, int length)
{
  return CStrView(text, length);
}
} // namespace

TEST(StrView, Find)
{
  // The start position itself is included, so "lo" is found from 3 but not from 4. An empty
  // pattern matches where the search starts, except at the end of the text, where the result is
  // -1.
  struct Row
  {
    const char* m_pText;
    const char* m_pPattern;
    int m_iStart;
    int m_iExpected;
  } rows[] = {
    {"hello", "lo", 0, 3},
    {"hello", "lo", 3, 3},
    {"hello", "lo", 4, -1},
    {"hello", "helloworld", 0, -1},
    {"hello", "", 2, 2},
    {"hello", "", 5, -1},
    {"hello", "h", 9, -1},
    {"", "a", 0, -1},
  };
  for (const Row& row : rows)
    EXPECT_EQ(CStrView(row.m_pText).Find(row.m_pPattern, row.m_iStart), row.m_iExpected)
      << row.m_pText << " / " << row.m_pPattern << " @" << row.m_iStart;

  EXPECT_EQ(CStrView().Find("", 0), -1);
  // The match must lie inside the view, not in the text after it.
  EXPECT_EQ(Prefix("hello", 4).Find("lo", 0), -1);
}

TEST(StrView, TrimAndTrimRight)
{
  // The set is a list of single characters, not a word, so blanks and quotes are removed in any
  // order. An empty set removes nothing.
  struct Row
  {
    const char* m_pText;
    const char* m_pSet;
    const char* m_pTrimmed;
    const char* m_pRightTrimmed;
  } rows[] = {
    {"\"x\"", " \"", "x", "\"x"},
    {"  a b  ", " ", "a b", "  a b"},
    {"   ", " ", "", ""},
    {"abc", " ", "abc", "abc"},
    {"abc", "", "abc", "abc"},
    {"", " ", "", ""},
  };
  for (const Row& row : rows)
  {
    CStrView view(row.m_pText);
    CStrView trimmed = view.Trim(row.m_pSet);
    EXPECT_EQ(trimmed.ToString(), row.m_pTrimmed) << row.m_pText;
    EXPECT_EQ(view.TrimRight(row.m_pSet).ToString(), row.m_pRightTrimmed) << row.m_pText;
    // When nothing remains the view has a null pointer, not one to an empty text, so callers must
    // go by the length before reading.
    if (!*row.m_pTrimmed)
    {
      EXPECT_EQ(trimmed.m_pText, nullptr);
    }
  }
  // Only the viewed bytes are trimmed.
  EXPECT_EQ(Prefix("ab  cd", 4).Trim(" ").ToString(), "ab");
}

TEST(StrView, SplitWithRunningOffset)
{
  // The offset ends up behind the separator, or at the view's length after the last field. For
  // "a,,b" that gives 2, 3 and 4, and "a," gives no empty field at the end.
  struct Row
  {
    const char* m_pText;
    std::vector<std::string> m_lFields;
    std::vector<int> m_lOffsets;
  } rows[] = {
    {"a,b", {"a", "b"}, {2, 3}},
    {",a", {"", "a"}, {1, 2}},
    {"a,,b", {"a", "", "b"}, {2, 3, 4}},
    {"a,", {"a"}, {2}},
    {"abc", {"abc"}, {3}},
  };
  for (const Row& row : rows)
  {
    CStrView view(row.m_pText);
    std::vector<std::string> fields;
    std::vector<int> offsets;
    int offset = 0;
    while (offset < view.m_iLength)
    {
      CStrView field = view.Split(',', offset);
      if (field.IsEmpty())
      {
        EXPECT_EQ(field.m_pText, nullptr);
      }
      fields.push_back(field.ToString());
      offsets.push_back(offset);
    }
    EXPECT_EQ(fields, row.m_lFields) << row.m_pText;
    EXPECT_EQ(offsets, row.m_lOffsets) << row.m_pText;
  }

  // The last field ends at the view's end, not at the text's.
  int offset = 2;
  EXPECT_EQ(Prefix("a,bcd", 4).Split(',', offset).ToString(), "bc");
  EXPECT_EQ(offset, 4);
  // The offset already equals the length of 4, so the result is empty and the offset does not
  // move. A loop has to test the offset, because an empty field can also occur in the middle.
  EXPECT_TRUE(Prefix("a,bcd", 4).Split(',', offset).IsEmpty());
  EXPECT_EQ(offset, 4);
}

TEST(StrView, ToInt)
{
  EXPECT_EQ(CStrView("42").ToInt(), 42);
  EXPECT_EQ(CStrView(" -13,4").ToInt(), -13);
  // Nothing ends the number in memory after "42", so the conversion has to stop at the view's
  // length or it would return 4217.
  EXPECT_EQ(Prefix("4217", 2).ToInt(), 42);
  EXPECT_EQ(CStrView().ToInt(), 0);
  EXPECT_EQ(CStrView("").ToInt(), 0);
  // Only the first 255 characters are read.
  std::string padded = std::string(254, ' ') + "12";
  EXPECT_EQ(CStrView(padded.c_str()).ToInt(), 1);
}

TEST(StrView, SubstrUtf8CountsCharacters)
{
  // a (1 byte), é (2 bytes), € (3 bytes).
  const char* text = "a\xC3\xA9\xE2\x82\xAC";
  // Position and count are in characters, not bytes, and follow the usual slice rule: 0 takes the
  // rest, a negative count leaves characters off the end, and a negative position counts from the
  // end. Position -2 with count 1 is the second of three characters, 2 bytes long, and count -3
  // leaves nothing.
  struct Row
  {
    int m_iPosition;
    int m_iCount;
    const char* m_pExpected;
  } rows[] = {
    {1, 1, "\xC3\xA9"},
    {-1, 0, "\xE2\x82\xAC"},
    {0, -1, "a\xC3\xA9"},
    {0, 0, "a\xC3\xA9\xE2\x82\xAC"},
    {-2, 1, "\xC3\xA9"},
    {-9, 1, "a"},
    {1, 9, "\xC3\xA9\xE2\x82\xAC"},
    {3, 1, ""},
    {5, 0, ""},
    {0, -3, ""},
  };
  for (const Row& row : rows)
  {
    CStrView sub = CStrView(text).SubstrUtf8(row.m_iPosition, row.m_iCount);
    EXPECT_EQ(sub.ToString(), row.m_pExpected) << row.m_iPosition << ", " << row.m_iCount;
    if (!*row.m_pExpected)
    {
      EXPECT_EQ(sub.m_pText, nullptr);
    }
  }

  // A character cut by the view's end is not read past the view.
  EXPECT_EQ(Prefix(text, 5).SubstrUtf8(0, 0).ToString(), "a\xC3\xA9");
  EXPECT_TRUE(CStrView().SubstrUtf8(0, 0).IsEmpty());
}

TEST(StrView, ParseFlags)
{
  // Names are compared whole and without regard to case, after blanks around them are removed, so
  // neither "re" nor "reds" is "red". An unknown name is logged and skipped, and "blue" behind
  // "purple" still counts. An empty part ends the parsing without a message, so "red++blue" gives
  // only the first bit.
  struct Row
  {
    const char* m_pText;
    uint32_t m_uExpected;
    const char* m_pLogged;
  } rows[] = {
    {"Green + BLUE", 0b110, ""},
    {"red+purple+blue", 0b101, "Unknown flag: purple\n"},
    {"red++blue", 0b001, ""},
    {"red+ +blue", 0b001, ""},
    {"blue+", 0b100, ""},
    {"", 0, ""},
    {"  ", 0, ""},
    {"re", 0, "Unknown flag: re\n"},
    {"reds", 0, "Unknown flag: reds\n"},
  };
  for (const Row& row : rows)
  {
    testing::internal::CaptureStdout();
    uint32_t flags = CStrView(row.m_pText).ParseFlags(kColors);
    std::string logged = testing::internal::GetCapturedStdout();
    EXPECT_EQ(flags, row.m_uExpected) << row.m_pText;
    EXPECT_EQ(logged, row.m_pLogged) << row.m_pText;

    // The C string form has to give the same bits and the same log text.
    testing::internal::CaptureStdout();
    flags = TextParseFlags(row.m_pText, kColors);
    logged = testing::internal::GetCapturedStdout();
    EXPECT_EQ(flags, row.m_uExpected) << row.m_pText;
    EXPECT_EQ(logged, row.m_pLogged) << row.m_pText;
  }

  EXPECT_EQ(Prefix("red+blue", 3).ParseFlags(kColors), 0b001u);
  EXPECT_EQ(TextParseFlags(nullptr, kColors), 0u);
}

TEST(StrView, FlagNamesFromMask)
{
  // Names come out from the lowest bit up. Bits without a name are left out silently, so 0b1000
  // gives an empty text.
  struct Row
  {
    uint32_t m_uMask;
    const char* m_pExpected;
  } rows[] = {
    {0b101, "red+blue"},
    {0b1000, ""},
    {0, ""},
    {0b010, "green"},
    {0xFFFFFFFF, "red+green+blue"},
  };
  for (const Row& row : rows)
  {
    std::string names = FlagNamesFromMask(row.m_uMask, kColors);
    EXPECT_EQ(names, row.m_pExpected) << row.m_uMask;
    // The names read back to the bits that have one.
    EXPECT_EQ(TextParseFlags(names.c_str(), kColors), row.m_uMask & 0b111u);
  }
}

TEST(StrView, TextSubstr)
{
  // Position -3 in "hello" is 2, and two characters from there are "ll". A length of 0 takes the
  // rest, while -1 at position 4 removes the only character left.
  struct Row
  {
    const char* m_pText;
    int m_iPosition;
    int m_iLength;
    const char* m_pExpected;
  } rows[] = {
    {"hello", -3, 2, "ll"},
    {"hello", 1, 0, "ello"},
    {"hello", 4, -1, ""},
    {"hello", 0, -1, "hell"},
    {"hello", -9, 2, "he"},
    {"hello", 3, 9, "lo"},
    {"hello", 9, 1, ""},
    {"", 0, 0, ""},
  };
  for (const Row& row : rows)
    EXPECT_EQ(TextSubstr(row.m_pText, row.m_iPosition, row.m_iLength), row.m_pExpected)
      << row.m_pText << " " << row.m_iPosition << ", " << row.m_iLength;
  EXPECT_EQ(TextSubstr(nullptr, 0, 0), "");
}

TEST(StrView, TextSplitAtChar)
{
  struct Row
  {
    // In "10,,-4" the fields end at 3, 4 and 6, the last being the length of the text.
    const char* m_pText;
    std::vector<std::string> m_lFields;
    std::vector<int> m_lOffsets;
  } rows[] = {
    {"a,b", {"a", "b"}, {2, 3}},
    {",a", {"", "a"}, {1, 2}},
    {"10,,-4", {"10", "", "-4"}, {3, 4, 6}},
    {"abc", {"abc"}, {3}},
  };
  for (const Row& row : rows)
  {
    std::vector<std::string> fields;
    std::vector<int> offsets;
    int offset = 0;
    while (offset < (int)strlen(row.m_pText))
    {
      fields.push_back(TextSplitAtChar(row.m_pText, ',', offset));
      offsets.push_back(offset);
    }
    EXPECT_EQ(fields, row.m_lFields) << row.m_pText;
    EXPECT_EQ(offsets, row.m_lOffsets) << row.m_pText;
  }

  // At the end the field is empty and the offset stays.
  int offset = 3;
  EXPECT_EQ(TextSplitAtChar("abc", ',', offset), "");
  EXPECT_EQ(offset, 3);
}
