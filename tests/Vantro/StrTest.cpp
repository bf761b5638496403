/*
 * Tables of inputs and expected results pin down the string helpers: formatting, joining,
 * searching, replacing, trimming, splitting, path pieces, number parsing and UTF conversion. Many
 * helpers write into a caller's 256-byte buffer, so their tests pass a CGuardedBuffer and then
 * check that the bytes behind it are unchanged. Helpers that take an offset or cursor by reference
 * are checked for the position they leave as well as for their result, since callers loop on it.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "Vantro/Str.h"

namespace
{
// A fixed buffer followed by bytes that no helper may touch.
struct CGuardedBuffer
{
  // The guard has to follow the text directly. Char arrays need no padding between them, so the
  // first byte written past the text lands in the guard.
  char m_szText[256];
  char m_aGuard[16];

  // The text is filled without a terminator, so a helper that forgets to write its own cannot pass
  // by finding a zero already there.
  CGuardedBuffer()
  {
    memset(m_szText, 'x', sizeof(m_szText));
    memset(m_aGuard, 0x5A, sizeof(m_aGuard));
  }
  bool GuardIntact() const
  {
    for (char c : m_aGuard)
    {
      if (c != 0x5A)
        return false;
    }
    return true;
  }
};

// StrFormatAssignV takes a va_list, which only a variadic function can build. The format has to
// stay the last named parameter because va_start begins behind it.
std::string FormatThroughV(std::string& out, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  StrFormatAssignV(out, format, args);
  va_end(args);
  return out;
}
} // namespace

TEST(Str, FormatIntoStringsCutsAt8191)
{
  EXPECT_EQ(StrFormatString("%s-%03i", "id", 7), "id-007");
  // The old content shows that assigning replaces the text instead of appending to it.
  std::string out = "old text";
  EXPECT_EQ(StrFormatAssign(out, "%i", 12), "12");
  EXPECT_EQ(out, "12");
  EXPECT_EQ(FormatThroughV(out, "%s+%s", "a", "b"), "a+b");

  // With the terminator, 8191 characters fill 8192 bytes. The longer input is cut there without an
  // error, in a returned string as well as in an assigned one.
  std::string big(10000, 'q');
  EXPECT_EQ(StrFormatString("%s", big.c_str()).size(), 8191u);
  EXPECT_EQ(StrFormatAssign(out, "%s", big.c_str()).size(), 8191u);
}

TEST(Str, Format256CutsAt255AndReportsTheCut)
{
  // 255 characters and the terminator just fill the buffer. From 256 on the length form returns
  // -1, yet the buffer still holds the first 255 characters, properly ended.
  struct Row
  {
    size_t m_iInput;
    int m_iExpected;
  } rows[] = {{0, 0}, {10, 10}, {255, 255}, {256, -1}, {1000, -1}};
  for (const Row& row : rows)
  {
    std::string text(row.m_iInput, 'k');
    CGuardedBuffer a;
    EXPECT_EQ(StrFormat256Len(a.m_szText, "%s", text.c_str()), row.m_iExpected) << row.m_iInput;
    EXPECT_EQ(strlen(a.m_szText), row.m_iInput > 255 ? 255u : row.m_iInput);
    EXPECT_TRUE(a.GuardIntact());

    CGuardedBuffer b;
    // Both sides are char pointers, so this compares addresses: the helper returns the buffer it
    // was given.
    EXPECT_EQ(StrFormat256(b.m_szText, "%s", text.c_str()), b.m_szText);
    EXPECT_EQ(std::string(b.m_szText), text.substr(0, 255));
    EXPECT_TRUE(b.GuardIntact());
  }
}

TEST(Str, FloatTrimmedForm)
{
  // Digits are rounded to the given number of decimals, then trailing zeros and a bare point are
  // dropped: 1234.5678 with 2 decimals gives 1234.57, and 2.0 gives 2. A negative value that
  // rounds to zero also loses its sign, so -0.004 with 2 decimals is "0" and not "-0".
  struct Row
  {
    float m_fValue;
    int m_iDecimals;
    const char* m_pExpected;
  } rows[] = {
    {1.5f, 6, "1.5"},
    {2.0f, 6, "2"},
    {0.0000004f, 6, "0"},
    {-0.0000004f, 6, "0"},
    {0.000002f, 6, "0.000002"},
    {-3.25f, 2, "-3.25"},
    {-0.004f, 2, "0"},
    {0.01f, 2, "0.01"},
    {10.5f, 2, "10.5"},
    {100.0f, 6, "100"},
    {-100.0f, 2, "-100"},
    {0.0f, 2, "0"},
    {1234.5678f, 2, "1234.57"},
    // Without a point the zeros belong to the number.
    {100.0f, 0, "100"},
  };
  for (const Row& row : rows)
  {
    char out[256];
    EXPECT_STREQ(StrFormatFloatTrimmed(out, row.m_fValue, row.m_iDecimals), row.m_pExpected)
      << row.m_fValue << " with " << row.m_iDecimals;
  }
}

TEST(Str, FormatByteSizeThresholds)
{
  // A unit is used only above its threshold, not at it: 1024 stays in bytes, while 1025 is about
  // 1.001 KB and prints as "1 KB". 1536 / 1024 gives 1.5. GB is the largest unit, so 5120 GB is
  // not turned into a larger one, and a negative size stays in bytes.
  struct Row
  {
    int64_t m_iBytes;
    const char* m_pExpected;
  } rows[] = {
    {0, "0 bytes"},
    {3, "3 bytes"},
    {-5, "-5 bytes"},
    {1024, "1024 bytes"},
    {1025, "1 KB"},
    {1536, "1.5 KB"},
    {1048576, "1024 KB"},
    {1048577, "1 MB"},
    {1073741824, "1024 MB"},
    {1073741825, "1 GB"},
    {5497558138880LL, "5120 GB"},
  };
  for (const Row& row : rows)
  {
    char out[256];
    EXPECT_STREQ(FormatByteSize(out, row.m_iBytes), row.m_pExpected) << row.m_iBytes;
  }
}

TEST(Str, ConcatJoinsAndCuts)
{
  // The rows keep pointers into this string, so it has to outlive them.
  std::string long300(300, 'l');
  // A null input counts as empty text. The limit of 255 applies to the joined result: "head" takes
  // 4 characters, which leaves room for 251 of the 300 that follow.
  struct Row
  {
    const char* m_pA;
    const char* m_pB;
    std::string m_sExpected;
  } rows[] = {
    {"ab", "cd", "abcd"},
    {nullptr, "cd", "cd"},
    {"ab", nullptr, "ab"},
    {nullptr, nullptr, ""},
    {long300.c_str(), "tail", std::string(255, 'l')},
    {"head", long300.c_str(), "head" + std::string(251, 'l')},
  };
  for (const Row& row : rows)
  {
    CGuardedBuffer out;
    EXPECT_EQ(std::string(StrConcat256(out.m_szText, row.m_pA, row.m_pB)), row.m_sExpected);
    EXPECT_TRUE(out.GuardIntact());
  }

  // The target may be one of the inputs.
  char path[256] = "levels/start";
  EXPECT_STREQ(StrConcat256(path, path, ".json"), "levels/start.json");
  // The target is the second input here, so writing "data/" straight into it would overwrite the
  // path before it was appended.
  EXPECT_STREQ(StrConcat256(path, "data/", path), "data/levels/start.json");
  // The target is also a format argument, so the result cannot be built in place while the
  // argument is still being read.
  EXPECT_STREQ(StrFormat256(path, "%s.bak", path), "data/levels/start.json.bak");

  EXPECT_EQ(StrConcat("ab", "cd"), "abcd");
  EXPECT_EQ(StrConcat("ab", nullptr), "ab");
}

TEST(Str, FindAndCStr)
{
  // An empty pattern is found at 0 in a non-empty text, but an empty text gives -1 for every
  // pattern here, the empty one included. A match returns the position of its first character, so
  // "lo" in "hello" gives 3.
  struct Row
  {
    const char* m_pText;
    const char* m_pPattern;
    int m_iExpected;
  } rows[] = {
    {"ab", "abc", -1},
    {"ab", "", 0},
    {"", "a", -1},
    {"", "", -1},
    {"hello", "l", 2},
    {"hello", "lo", 3},
    {"hello", "hello", 0},
  };
  for (const Row& row : rows)
    EXPECT_EQ(StrFind(row.m_pText, row.m_pPattern), row.m_iExpected) << row.m_pText << " / " << row.m_pPattern;

  EXPECT_STREQ(StrCStr(std::string()), "");
  std::string text = "abc";
  // This compares addresses, not characters: the string's own buffer is returned, so the pointer
  // is good only as long as the string is alive and unchanged.
  EXPECT_EQ(StrCStr(text), text.c_str());
}

TEST(Str, ReplaceAllGoesOnBehindTheReplacement)
{
  // The search goes on behind the inserted text and does not look at it again. For "aba" with "a"
  // to "aa" a restart would find the new "a" forever. "aaaa" with "aa" to "a" has two matches and
  // stops at "aa", although that result contains the pattern once more.
  struct Row
  {
    const char* m_pText;
    const char* m_pPattern;
    const char* m_pReplacement;
    const char* m_pExpected;
    // Tells whether a match was found, which is also the return value of both forms.
    bool m_bReplaced;
  } rows[] = {
    {"aba", "a", "aa", "aabaa", true},
    {"aba", "x", "y", "aba", false},
    {"aaa", "a", "", "", true},
    {"aaaa", "aa", "a", "aa", true},
    {"abab", "ab", "bab", "babbab", true},
    {"one two", " ", "_", "one_two", true},
    {"", "a", "b", "", false},
  };
  for (const Row& row : rows)
  {
    std::string text = row.m_pText;
    EXPECT_EQ(StrReplaceAll(text, row.m_pPattern, row.m_pReplacement), row.m_bReplaced) << row.m_pText;
    EXPECT_EQ(text, row.m_pExpected);

    // The fixed-buffer form has to give the same text and return value as the string form.
    CGuardedBuffer fixed;
    strcpy(fixed.m_szText, row.m_pText);
    EXPECT_EQ(StrReplaceAll256(fixed.m_szText, row.m_pPattern, row.m_pReplacement), row.m_bReplaced) << row.m_pText;
    EXPECT_STREQ(fixed.m_szText, row.m_pExpected);
  }
}

TEST(Str, ReplaceAll256CutsAt255)
{
  CGuardedBuffer fixed;
  std::string source(200, 'a');
  strcpy(fixed.m_szText, source.c_str());
  // 200 letters would become 400. The cut at 255 falls inside a replacement: 127 whole pairs make
  // 254 characters, and one more "b" fits.
  EXPECT_TRUE(StrReplaceAll256(fixed.m_szText, "a", "bb"));
  EXPECT_EQ(std::string(fixed.m_szText), std::string(255, 'b'));
  EXPECT_TRUE(fixed.GuardIntact());

  // An unterminated buffer is read as its first 255 bytes.
  CGuardedBuffer full;
  memset(full.m_szText, 'c', sizeof(full.m_szText));
  EXPECT_TRUE(StrReplaceAll256(full.m_szText, "c", "d"));
  // The filled buffer had no terminator, so building a string from it relies on the helper having
  // written one at index 255.
  EXPECT_EQ(std::string(full.m_szText), std::string(255, 'd'));
  EXPECT_TRUE(full.GuardIntact());
}

TEST(Str, ReplaceAllRefusesAnEmptyPattern)
{
  // The captured output is dropped without a check. What counts is that both forms return false
  // and leave the text alone, since an empty pattern would match without moving forward.
  testing::internal::CaptureStdout();
  std::string text = "abc";
  EXPECT_FALSE(StrReplaceAll(text, "", "x"));
  char fixed[256] = "abc";
  EXPECT_FALSE(StrReplaceAll256(fixed, "", "x"));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(text, "abc");
  EXPECT_STREQ(fixed, "abc");
}

TEST(Str, TrimAndCase)
{
  // Trimming quotes removes blanks and double quotes in any mix from both ends, so the blanks
  // inside the quotes go as well. Trimming blanks stops at the first quote. Neither form counts
  // tabs or line ends as blanks.
  struct Row
  {
    const char* m_pText;
    const char* m_pQuotesTrimmed;
    const char* m_pBlanksTrimmed;
  } rows[] = {
    {"\" quoted \"", "quoted", "\" quoted \""},
    {"  a b  ", "a b", "a b"},
    {"\"\"", "", "\"\""},
    {"   ", "", ""},
    {"\tx\n", "\tx\n", "\tx\n"},
    {"plain", "plain", "plain"},
    {"", "", ""},
  };
  for (const Row& row : rows)
  {
    std::string text = row.m_pText;
    EXPECT_EQ(StrTrimQuotes(text), row.m_pQuotesTrimmed) << row.m_pText;
    EXPECT_EQ(StrTrimBlanks(row.m_pText), row.m_pBlanksTrimmed) << row.m_pText;
  }

  // For titles each '_' becomes a space, two in a row become two spaces, and the letter behind is
  // raised. Other letters keep their case, so "MiXeD Case" comes back unchanged. Lower case leaves
  // the underscores in place.
  struct CaseRow
  {
    const char* m_pText;
    const char* m_pLower;
    const char* m_pTitle;
  } caseRows[] = {
    {"ball_lock_left", "ball_lock_left", "Ball Lock Left"},
    {"hello__world", "hello__world", "Hello  World"},
    {"MiXeD Case", "mixed case", "MiXeD Case"},
    {"_x", "_x", " X"},
    {"", "", ""},
  };
  for (const CaseRow& row : caseRows)
  {
    std::string lower = row.m_pText;
    EXPECT_EQ(StrToLower(lower), row.m_pLower);
    std::string title = row.m_pText;
    EXPECT_EQ(StrToTitle(title), row.m_pTitle);
  }
}

TEST(Str, PathPieces)
{
  // The name part alone has 300 characters, so the base name is cut to 255 while the short
  // extension behind it is still found.
  std::string long300 = "dir/" + std::string(300, 'n') + ".ext";
  // Both kinds of slash separate folders, and the later one in the path starts the file name. Only
  // the last extension is removed, so "start.level.json" keeps "start.level". A dot that opens the
  // file name does not cut the base name: ".hidden" stays whole, yet its extension is "hidden".
  struct Row
  {
    std::string m_sPath;
    std::string m_sExtension;
    std::string m_sBaseName;
  } rows[] = {
    {"data/levels/start.level.json", "json", "start.level"},
    {"c:\\x\\y.png", "png", "y"},
    {"a/b\\c.d", "d", "c"},
    {"a\\b/c.d", "d", "c"},
    {"noext", "", "noext"},
    {"folder/.hidden", "hidden", ".hidden"},
    {"name.", "", "name"},
    {"dir/", "", ""},
    {"", "", ""},
    // The last '.' of the whole path counts for the extension, but a '.' in
    // a folder name is no extension of the file.
    {"a.b/c", "b/c", "c"},
    {"levels.old/start", "old/start", "start"},
    {long300, "ext", std::string(255, 'n')},
  };
  for (const Row& row : rows)
  {
    // Each helper gets a new buffer, so text left by one cannot make another pass.
    CGuardedBuffer extension;
    EXPECT_EQ(std::string(StrExtension(row.m_sPath, extension.m_szText)), row.m_sExtension) << row.m_sPath;
    CGuardedBuffer base;
    EXPECT_EQ(std::string(StrBaseName(row.m_sPath, base.m_szText)), row.m_sBaseName) << row.m_sPath;
    CGuardedBuffer pathBase;
    EXPECT_EQ(std::string(PathBaseName(row.m_sPath.c_str(), pathBase.m_szText)), row.m_sBaseName) << row.m_sPath;
    EXPECT_TRUE(extension.GuardIntact() && base.GuardIntact() && pathBase.GuardIntact());
  }
  char out[256];
  EXPECT_STREQ(PathBaseName(nullptr, out), "");
}

TEST(Str, NumbersReadTheFirst255Characters)
{
  // Leading blanks are skipped and reading stops at the first character that does not fit. "2.5e1"
  // is therefore 2 as an integer, which ends at the point, but 25 as a float, which takes the
  // exponent too. Text without a number gives 0.
  struct Row
  {
    std::string m_sText;
    int m_iInt;
    float m_fFloat;
  } rows[] = {
    {"", 0, 0.0f},
    {"42", 42, 42.0f},
    {"  -7x", -7, -7.0f},
    {"2.5e1", 2, 25.0f},
    {"abc", 0, 0.0f},
    // Only "1" of "12" lies within the first 255 characters.
    {std::string(254, ' ') + "12", 1, 1.0f},
  };
  for (const Row& row : rows)
  {
    EXPECT_EQ(StrToInt(row.m_sText), row.m_iInt) << row.m_sText;
    EXPECT_FLOAT_EQ(StrToFloat(row.m_sText), row.m_fFloat) << row.m_sText;
  }
}

TEST(Str, SplitWithRunningOffset)
{
  // A call leaves the offset behind the separator it consumed, or at the end of the text. In
  // "a,,b" the three fields end at 2, 3 and 4. In the first option row the field keeps its 2
  // characters "x ", the option takes 18 and the blank behind it one more, which gives 21.
  struct Row
  {
    std::string m_sText;
    bool m_bOption;
    std::vector<std::string> m_lFields;
    std::vector<int> m_lOffsets;
  } rows[] = {
    {"a,,b", false, {"a", "", "b"}, {2, 3, 4}},
    {",a", false, {"", "a"}, {1, 2}},
    {"a,", false, {"a"}, {2}},
    {"abc", false, {"abc"}, {3}},
    {"x -randomizer_output y", true, {"x ", "y"}, {21, 22}},
    {"-randomizer_output a", true, {"", "a"}, {19, 20}},
    {"plain line", true, {"plain line"}, {10}},
  };
  for (const Row& row : rows)
  {
    std::vector<std::string> fields;
    std::vector<int> offsets;
    int offset = 0;
    // A separator at the very end brings the offset to the size, so "a," yields no empty last
    // field. Each call has to move the offset forward, or the loop would not end.
    while (offset < (int)row.m_sText.size())
    {
      fields.push_back(row.m_bOption ? StrSplitAtOption(row.m_sText, offset) : StrSplitAtChar(row.m_sText, ',', offset));
      offsets.push_back(offset);
    }
    EXPECT_EQ(fields, row.m_lFields) << row.m_sText;
    EXPECT_EQ(offsets, row.m_lOffsets) << row.m_sText;
  }
}

TEST(Str, Utf16ToUtf8StopsAtBadSurrogatesAndFullTargets)
{
  struct Row
  {
    std::u16string m_sText;
    int m_iTargetSize;
    std::string m_sExpected;
  } rows[] = {
    {u"\u00e9", 2, ""},
    {u"\u00e9", 3, "\xC3\xA9"},
    {u"a\u20ac", 4, "a"},
    {u"a\u20ac", 5, "a\xE2\x82\xAC"},
    {u"\U0001F600!", 16, "\xF0\x9F\x98\x80!"},
    {u"\U0001F600", 4, ""},
    {u"abc", 1, ""},
    {std::u16string(u"a") + char16_t(0xDC00) + u"b", 16, "a"},
    {std::u16string(u"a") + char16_t(0xD83D), 16, "a"},
    {std::u16string(u"a") + char16_t(0xD83D) + u"b", 16, "a"},
    {u"", 16, ""},
  };
  for (const Row& row : rows)
  {
    CGuardedBuffer out;
    int written = Utf16ToUtf8(row.m_sText.c_str(), out.m_szText, row.m_iTargetSize);
    // The returned count leaves out the terminator.
    EXPECT_EQ(written, (int)row.m_sExpected.size());
    EXPECT_EQ(std::string(out.m_szText), row.m_sExpected);
    // Nothing past the terminator within the target size.
    EXPECT_LE(strlen(out.m_szText) + 1, (size_t)row.m_iTargetSize);
    // This is the first byte behind the given size and still has to hold the constructor's fill.
    // The guard could not catch such a write, because the sizes used here are well below 256.
    EXPECT_EQ(out.m_szText[row.m_iTargetSize], 'x');
  }

  EXPECT_EQ(Utf16ToUtf8String(u"a\u00e9\u20ac\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf16ToUtf8String((std::u16string(u"ok") + char16_t(0xDFFF)).c_str()), "ok");
  EXPECT_EQ(Utf16ToUtf8String(nullptr), "");
}

TEST(Str, Utf8ToUtf16KeepsWhatCameBeforeAnIllFormedSequence)
{
  // Conversion ends for good at the first bad sequence, so the "cd" behind it is lost too. The
  // rows cover an overlong zero, a cut sequence, an encoded surrogate, a stray continuation byte
  // and F4 90 80 80, which would be U+110000. The literal before "cd" is split because the hex
  // escape would otherwise take in those letters as digits.
  struct Row
  {
    const char* m_pText;
    std::u16string m_sExpected;
  } rows[] = {
    {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"a\u00e9\u20ac\U0001F600"},
    {"ab\xC0\x80" "cd", u"ab"},
    {"ab\xE2\x82", u"ab"},
    {"x\xED\xA0\x80y", u"x"},
    {"x\x80y", u"x"},
    {"x\xF4\x90\x80\x80", u"x"},
    {"", u""},
  };
  for (const Row& row : rows)
    EXPECT_EQ(Utf8ToUtf16String(row.m_pText), row.m_sExpected) << row.m_pText;
  EXPECT_EQ(Utf8ToUtf16String(nullptr), u"");
}

TEST(Str, ConvertUtf8ToUtf16ResultsAndCursors)
{
  // Both cursors move past whole characters only, so after a failure the source points at the
  // first byte of the character that was not converted. U+1F600 needs two units: with room for 2
  // and "a" already written one is left, so the source stops at 1 and no half pair is stored.
  struct Row
  {
    std::string m_sBytes;
    int m_iTargetUnits;
    EUtfConvert m_eResult;
    int m_iSourceUsed;
    std::u16string m_sUnits;
  } rows[] = {
    {"a\xC3\xA9", 8, EUtfConvert::Ok, 3, u"a\u00e9"},
    {"a\xE2\x82", 8, EUtfConvert::SourceExhausted, 1, u"a"},
    {"a\xF0\x9F\x98\x80", 2, EUtfConvert::TargetExhausted, 1, u"a"},
    {"ab", 1, EUtfConvert::TargetExhausted, 1, u"a"},
    {"a\xED\xBF\xBF", 8, EUtfConvert::SourceIllegal, 1, u"a"},
    {"a\xC1\xBF", 8, EUtfConvert::SourceIllegal, 1, u"a"},
    {"a\xF8\x88\x80\x80\x80", 8, EUtfConvert::SourceIllegal, 1, u"a"},
    {"a\xE0\x80\x80", 8, EUtfConvert::SourceIllegal, 1, u"a"},
  };
  for (const Row& row : rows)
  {
    std::vector<char16_t> target((size_t)row.m_iTargetUnits, u'\0');
    const uint8_t* begin = (const uint8_t*)row.m_sBytes.data();
    // The conversion moves source, so the start is kept apart to measure how far it got.
    const uint8_t* source = begin;
    char16_t* cursor = target.data();
    EXPECT_EQ(ConvertUtf8ToUtf16(&source, begin + row.m_sBytes.size(), &cursor, target.data() + target.size()), row.m_eResult)
      << row.m_sBytes;
    EXPECT_EQ(source - begin, row.m_iSourceUsed) << row.m_sBytes;
    // The length comes from the cursor, not from a terminator, since a target sized for the units
    // alone has no room for one.
    EXPECT_EQ(std::u16string(target.data(), (size_t)(cursor - target.data())), row.m_sUnits) << row.m_sBytes;
  }
}

TEST(Str, IsLegalUtf8)
{
  // The length given has to match the one sequence exactly, which is why "A" followed by 0x80
  // fails. Several rows sit on either side of a limit: C2 80 is U+0080 while C1 BF is overlong, ED
  // 9F BF is U+D7FF while ED A0 80 is a surrogate, and F4 8F BF BF is U+10FFFF while F4 90 80 80
  // lies above the range.
  struct Row
  {
    std::string m_sBytes;
    bool m_bLegal;
  } rows[] = {
    {"A", true},
    {"\x80", false},
    {"\xC2\x80", true},
    {"\xC1\xBF", false},
    {"\xDF\xBF", true},
    {"\xC3\x41", false},
    {"\xE0\xA0\x80", true},
    {"\xE0\x9F\xBF", false},
    {"\xED\x9F\xBF", true},
    {"\xED\xA0\x80", false},
    {"\xED\x41\x80", false},
    {"\xE2\x82\x41", false},
    {"\xF0\x90\x80\x80", true},
    {"\xF0\x8F\xBF\xBF", false},
    {"\xF4\x8F\xBF\xBF", true},
    {"\xF4\x90\x80\x80", false},
    {"\xF5\x80\x80\x80", false},
    {"\x41\x80", false},
    {"\xF8\x88\x80\x80\x80", false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(IsLegalUtf8((const uint8_t*)row.m_sBytes.data(), (int)row.m_sBytes.size()), row.m_bLegal) << row.m_sBytes;
}

TEST(Str, Utf8NextChar)
{
  // This decoder is looser than the checks above and takes forms of five and six bytes. The result
  // has 16 bits, so U+1F600 comes back as 0xF600. At a wrong following byte it returns 0 and
  // leaves the offset on that byte: E2 82 41 stops at 2, so the 0x41 can still be read.
  struct Row
  {
    const char* m_pBytes;
    char16_t m_uValue;
    int m_iOffset;
  } rows[] = {
    {"", 0, 0},
    {"A", u'A', 1},
    {"\xC3\xA9", 0xE9, 2},
    {"\xE2\x82\xAC", 0x20AC, 3},
    {"\xF0\x9F\x98\x80", 0xF600, 4},
    {"\xF8\x80\x82\x82\xAC", 0x20AC, 5},
    {"\xFC\x80\x80\x82\x82\xAC", 0x20AC, 6},
    {"\x80\x80\x80\x82\x82\xAC", 0x20AC, 6},
    {"\xC3\x41", 0, 1},
    {"\xE2\x82\x41", 0, 2},
    {"\xE2", 0, 1},
    {"\xFF\x41", 0, 1},
  };
  for (const Row& row : rows)
  {
    int offset = 0;
    EXPECT_EQ(Utf8NextChar(row.m_pBytes, offset), row.m_uValue) << row.m_pBytes;
    EXPECT_EQ(offset, row.m_iOffset) << row.m_pBytes;
  }

  // A walk over a text, and the bounded form stopping at its length.
  const char* text = "a\xC3\xA9\xE2\x82\xAC";
  int offset = 0;
  std::u16string decoded;
  // Zero ends the walk, but a bad sequence returns zero too. The offset check below shows that all
  // 1 + 2 + 3 = 6 bytes were read.
  while (char16_t c = Utf8NextChar(text, offset))
    decoded += c;
  EXPECT_EQ(decoded, u"a\u00e9\u20ac");
  EXPECT_EQ(offset, 6);
  offset = 1;
  // The character at 1 needs the byte at 2, which lies outside the given length, so the result is
  // 0 and the offset stops at that length.
  EXPECT_EQ(Utf8NextChar(text, 2, offset), 0);
  EXPECT_EQ(offset, 2);
}

TEST(Str, SliceRule)
{
  // A negative position counts from the end and is held at 0: -3 of 5 is 2, and -9 becomes 0. A
  // count of 0 means the whole rest, and a negative count leaves that many characters off the end,
  // so position 4 with -1 has 1 - 1 = 0 left and returns false. A position past the end becomes
  // the length, and too large a count is reduced to what remains.
  struct Row
  {
    int m_iLength;
    int m_iPosition;
    int m_iCount;
    bool m_bNonEmpty;
    int m_iResolvedPosition;
    int m_iResolvedCount;
  } rows[] = {
    {5, 0, 0, true, 0, 5},
    {5, 1, 0, true, 1, 4},
    {5, 0, -1, true, 0, 4},
    {5, -3, 2, true, 2, 2},
    {5, -9, 2, true, 0, 2},
    {5, 4, -1, false, 4, 0},
    {5, 2, 10, true, 2, 3},
    {5, 7, 1, false, 5, 0},
    {0, 0, 0, false, 0, 0},
  };
  for (const Row& row : rows)
  {
    // Position and count are both input and output, so they are copied from the constant row
    // first.
    int position = row.m_iPosition;
    int count = row.m_iCount;
    EXPECT_EQ(ApplySliceRule(row.m_iLength, position, count), row.m_bNonEmpty);
    EXPECT_EQ(position, row.m_iResolvedPosition);
    EXPECT_EQ(count, row.m_iResolvedCount);
  }
}
