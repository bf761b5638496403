// The game's file-loading resource kinds through the game's resource
// handler: ".strings" tables, JSON documents, TrueType fonts, render strip
// groups; and the localised text built on them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The members' order matters: m_Cwd is built first and destroyed last, so the handler and what it
// holds are gone before the working folder is.
class ResourceWrappersTest : public testing::Test
{
protected:
  void SetUp() override
  {
    // Keeps a copy of the whole struct, not just the handler pointer, so whatever a test changes
    // in the global services is undone afterwards.
    m_Services = g_GameServices;
    g_GameServices.m_pResourceHandler = &m_Handler;
  }
  // Runs before the members are destroyed, so the global does not keep pointing at this test's
  // handler once it is gone.
  void TearDown() override { g_GameServices = m_Services; }

  CTestWorkingDir m_Cwd;
  CKestrune_ResourceHandler m_Handler;
  CGameServices m_Services;
};

using Entries = std::vector<std::pair<std::string, std::string>>;

// Flattens a table into name and value pairs in table order. Comparing vectors then also checks
// the order of the entries and that duplicates are kept.
Entries EntriesOf(const CStringTableRes& table)
{
  Entries out;
  for (const CStringTable::CEntry& entry : table.m_Table.m_lEntries)
    out.emplace_back(entry.m_sName, entry.m_sValue);
  return out;
}
} // namespace

// ---------------------------------------------------------------------------
// ".strings"

TEST_F(ResourceWrappersTest, StringsFilesSplitAtTheFirstSemicolonOfEachLine)
{
  struct Row
  {
    const char* what;
    std::string bytes;
    Entries entries;
  };
  // In the first row "title;Hello;World" splits after "title", and the second semicolon stays in
  // the value. ";x" has no name and gives no entry, while "bare" has no semicolon and becomes a
  // name with an empty value. The row with zero bytes passes its length, 10, because a string
  // built from the literal alone would end at the first zero.
  const Row rows[] = {
    {"mark, CRLF, ;x", std::string("\xEF\xBB\xBFtitle;Hello;World\r\nempty;\r\n;x\r\nbare\r\n"),
     {{"title", "Hello;World"}, {"empty", ""}, {"bare", ""}}},
    {"last line without a line feed", "a;1\nb;two words", {{"a", "1"}, {"b", "two words"}}},
    {"zero bytes end lines", std::string("a;1\0b;2\0\0c", 10), {{"a", "1"}, {"b", "2"}, {"c", ""}}},
    {"carriage returns around a line, spaces kept", "\r\r a ; b \r\r\n\r\n", {{" a ", " b "}}},
    {"a name twice stays twice, in order", "k;first\nk;second\n", {{"k", "first"}, {"k", "second"}}},
    {"no escapes in the table itself", "line;one\\ntwo\n", {{"line", "one\\ntwo"}}},
  };
  for (const Row& row : rows)
  {
    // The row's index, from pointer subtraction, gives it a file name of its own: text/case0,
    // text/case1 and so on. Under a shared name the handler would hand back the table it already
    // holds instead of reading the new bytes.
    const std::string name = "text/case" + std::to_string(&row - rows);
    CTestWorkingDir::Put("data/" + name + ".strings", row.bytes);
    std::shared_ptr<CStringTableRes> table = GetStringTableResource(&m_Handler, name.c_str());
    ASSERT_EQ(table->GetLoadState(), kResourceLoaded) << row.what;
    EXPECT_EQ(EntriesOf(*table), row.entries) << row.what;
  }
}

// Several entries may share a name, so the order of the lines decides which value a lookup
// returns: "menu" gives "lower", and the later "again" cannot be reached through Find.
TEST_F(ResourceWrappersTest, LookupsFindTheFirstEntryOfExactlyThatName)
{
  CTestWorkingDir::Put("data/text/t.strings", "Menu;Upper\nmenu;lower\nmenu;again\n" + std::string(300, 'k') + ";long\n");
  std::shared_ptr<CStringTableRes> table = GetStringTableResource(&m_Handler, "text/t");
  ASSERT_NE(table->Find("menu"), nullptr);
  EXPECT_STREQ(table->Find("menu"), "lower");
  EXPECT_STREQ(table->Find("Menu"), "Upper");
  // The comparison respects case, and a mere beginning of a name, such as "men", is not a match.
  EXPECT_EQ(table->Find("MENU"), nullptr);
  EXPECT_EQ(table->Find("men"), nullptr);
  // Long keys are compared whole, not by their first 255 characters.
  EXPECT_STREQ(table->Find(std::string(300, 'k').c_str()), "long");
  // One character fewer and one more than the stored 300: neither a prefix of the name nor a
  // longer key that starts with it may match.
  EXPECT_EQ(table->Find(std::string(299, 'k').c_str()), nullptr);
  EXPECT_EQ(table->Find(std::string(301, 'k').c_str()), nullptr);
}

TEST_F(ResourceWrappersTest, AMissingTableFailsEmptyAndIsReportedByKind)
{
  // A failed load still returns a resource, not null, so callers can go on to use it. Its state
  // tells the failure, and lookups in it return null.
  std::shared_ptr<CStringTableRes> table = GetStringTableResource(&m_Handler, "text/ui_xx");
  EXPECT_EQ(table->GetLoadState(), kResourceFailed);
  EXPECT_TRUE(table->m_Table.m_lEntries.empty());
  EXPECT_EQ(table->Find("anything"), nullptr);
  EXPECT_NE(LogTail().find("Failed to load string_table 'text/ui_xx'"), std::string::npos) << LogTail();
  // Asked again it is the same failed resource, not loaded again.
  EXPECT_EQ(GetStringTableResource(&m_Handler, "text/ui_xx"), table);
}

TEST_F(ResourceWrappersTest, ATableThatCannotBeReadAgainKeepsWhatItHad)
{
  CTestWorkingDir::Put("data/text/k.strings", "a;1\n");
  std::shared_ptr<CStringTableRes> table = GetStringTableResource(&m_Handler, "text/k");
  ASSERT_EQ(table->GetLoadState(), kResourceLoaded);
  // The source and the processed folder both have to go. A processed copy left behind could still
  // be read, and the reload would not fail.
  std::filesystem::remove("data/text/k.strings");
  std::filesystem::remove_all("processed");
  // Load is called on the resource itself, since asking the handler again would return the held
  // table without reading anything. The failed read must not clear the entries before new ones are
  // there.
  EXPECT_FALSE(table->Load());
  EXPECT_EQ(EntriesOf(*table), (Entries{{"a", "1"}}));
}

// ---------------------------------------------------------------------------
// JSON documents

TEST_F(ResourceWrappersTest, AJsonDocumentParsesInPlaceIntoItsKeptBytes)
{
  // The line end, tab and blank after the closing brace also check that white space behind the
  // root value is accepted.
  CTestWorkingDir::Put("data/text/doc.json", "{\"name\": \"line\\none\", \"list\": [1, 2.5, true, null]}\r\n\t ");
  auto doc = GetOrCreateResource<CJsonDoc>(&m_Handler, kKindJson, "text/doc", 0);
  ASSERT_EQ(doc->GetLoadState(), kResourceLoaded);
  ASSERT_TRUE(doc->m_Document.IsObject());
  const rapidjson::Value& name = doc->m_Document["name"];
  EXPECT_STREQ(name.GetString(), "line\none");
  // Parsing in place decodes the escape within the buffer and leaves the string values pointing
  // into it. m_Bytes therefore has to live, unmoved, as long as m_Document is used.
  const uint8_t* begin = doc->m_Bytes.Data();
  const uint8_t* at = reinterpret_cast<const uint8_t*>(name.GetString());
  EXPECT_TRUE(at >= begin && at < begin + doc->m_Bytes.Size()) << "the string lives in the document's bytes";
  EXPECT_EQ(doc->m_Document["list"].Size(), 4u);
  EXPECT_EQ(doc->m_iErrorLine, 0);
}

TEST_F(ResourceWrappersTest, AStrayCharacterOnLineTwelveIsReportedWithItsLine)
{
  std::string text = "{\n";
  for (int line = 2; line <= 10; ++line)
    text += "  \"key" + std::to_string(line) + "\": \"a\\nb\",\n";
  text += "  \"last\": 1\n";
  text += "  x\n}\n"; // line 12
  CTestWorkingDir::Put("data/text/broken.json", text);
  auto doc = GetOrCreateResource<CJsonDoc>(&m_Handler, kKindJson, "text/broken", 0);
  EXPECT_EQ(doc->GetLoadState(), kResourceFailed);
  EXPECT_TRUE(doc->m_Document.IsNull());
  EXPECT_EQ(doc->m_iErrorLine, 12);
  const std::string log = LogTail();
  EXPECT_NE(log.find("JSON parse error: Missing a comma or '}' after an object member. (line 12)"), std::string::npos)
    << log;
  EXPECT_NE(log.find("Failed to load json 'text/broken'"), std::string::npos) << log;
}

TEST_F(ResourceWrappersTest, StrictJsonErrorsGiveTheirTexts)
{
  struct Row
  {
    std::string text;
    int code;
    int line;
  };
  const Row rows[] = {
    {"", 1, 1},
    {" \r\n\t", 1, 2},
    {"{} {}", 2, 1},
    {"[1]\n// no comments", 2, 2},
    {"[nul]", 3, 1},
    {"{1: 2}", 4, 1},
    {"{\"a\" 2}", 5, 1},
    {"{\"a\": 2 \"b\": 3}", 6, 1},
    {"[1 2]", 7, 1},
    {"[\"\\u12G4\"]", 8, 1},
    {"[\"\\uD800x\"]", 9, 1},
    {"[\"\\q\"]", 10, 1},
    {"[\"open", 11, 1},
    {"[\"tab\there\"]", 10, 1}, // a raw control character
    {"[1e400]", 13, 1},
    {"[1.]", 14, 1},
    {"[1e]", 15, 1},
  };
  for (const Row& row : rows)
  {
    // Parse is called directly, without the handler or a file, and takes the bytes over by move. A
    // new document per row keeps one row's result out of the next.
    CJsonDoc doc;
    CByteArray bytes;
    bytes.Resize(static_cast<int>(row.text.size()));
    // The empty row copies nothing: memcpy must not be given a null pointer, even for zero bytes.
    if (!row.text.empty())
      memcpy(bytes.Data(), row.text.data(), row.text.size());
    EXPECT_FALSE(doc.Parse(std::move(bytes))) << row.text;
    const std::string expected =
      std::string("JSON parse error: ") + CJsonDoc::GetErrorText(row.code) + " (line " + std::to_string(row.line) + ")";
    EXPECT_NE(LogTail().find(expected), std::string::npos) << row.text << "\n" << LogTail();
    EXPECT_TRUE(doc.m_Document.IsNull()) << row.text;
  }
  // The texts themselves are checked here, because the rows above build their expected message
  // with the same function. Codes 0 and 18, on either side of the known ones, give an empty text
  // and not null.
  EXPECT_STREQ(CJsonDoc::GetErrorText(17), "syntax error.");
  EXPECT_STREQ(CJsonDoc::GetErrorText(2), "The document root must not follow by other values.");
  EXPECT_STREQ(CJsonDoc::GetErrorText(0), "");
  EXPECT_STREQ(CJsonDoc::GetErrorText(18), "");
}

TEST_F(ResourceWrappersTest, DeepNestingParsesWithoutExhaustingTheStack)
{
  // 200000 arrays inside one another. A parser that calls itself for each level would need that
  // many stack frames, so the levels have to be kept on the heap. Destroying the document at the
  // end of the test must not recurse through them either.
  const std::string text = std::string(200000, '[') + std::string(200000, ']');
  CJsonDoc doc;
  CByteArray bytes(text.data(), static_cast<int>(text.size()));
  EXPECT_TRUE(doc.Parse(std::move(bytes)));
  EXPECT_TRUE(doc.m_Document.IsArray());
}

TEST_F(ResourceWrappersTest, AMissingJsonFileFailsWithoutAParseReport)
{
  // The marker separates this test's output from parse errors that earlier tests logged. Only the
  // text from its last occurrence on is searched.
  LogPrintF("-- a missing JSON file --", true);
  auto doc = GetOrCreateResource<CJsonDoc>(&m_Handler, kKindJson, "text/none", 0);
  EXPECT_EQ(doc->GetLoadState(), kResourceFailed);
  const std::string tail = LogTail();
  const std::string log = tail.substr(tail.rfind("-- a missing JSON file --"));
  EXPECT_EQ(log.find("JSON parse error"), std::string::npos) << log;
  EXPECT_NE(log.find("Failed to load json 'text/none'"), std::string::npos) << log;
}

// ---------------------------------------------------------------------------
// Fonts and strip groups

TEST_F(ResourceWrappersTest, FontsLoadFromTheFontFolderAtSixtyFivePixels)
{
  // Any real TrueType file will do under the name "dialog"; the load adds the folder and the
  // ".font" ending.
  CTestWorkingDir::Put("data/font/dialog.font", CTestTempDir::ReadFile(kDejaVuSans));
  std::shared_ptr<CFontTTRes> font = GetFontResource(&m_Handler, "dialog");
  ASSERT_EQ(font->GetLoadState(), kResourceLoaded);
  // The pixel size travels as the resource's load flags, so the same 65 appears here and as
  // m_iSize.
  EXPECT_EQ(font->m_uLoadFlags, 65u);
  EXPECT_EQ(font->m_iType, kKindFontTT);
  EXPECT_EQ(font->m_iSize, 65);
  EXPECT_NE(font->m_pFace, nullptr);
  EXPECT_GT(font->m_iLineHeight, 60);
  EXPECT_TRUE(font->HasGlyph(u'A'));
  EXPECT_EQ(GetFontResource(&m_Handler, "dialog"), font);

  CTestWorkingDir::Put("data/font/bad.font", "not a font");
  // Two ways to fail, no file at all and a file that is not a font, have the same outcome: a
  // resource without a face and a report with its name.
  for (const char* name : {"missing", "bad"})
  {
    std::shared_ptr<CFontTTRes> failed = GetFontResource(&m_Handler, name);
    EXPECT_EQ(failed->GetLoadState(), kResourceFailed) << name;
    EXPECT_EQ(failed->m_pFace, nullptr) << name;
    EXPECT_NE(LogTail().find(std::string("Failed to load font_tt '") + name + "'"), std::string::npos) << name;
  }
}

TEST_F(ResourceWrappersTest, StripGroupsAreEmptyByNameAndALoadLetsTheirStripsGo)
{
  // No file is written for this name. A strip group counts as loaded while empty, and the name
  // serves to share one group among all who ask for it.
  std::shared_ptr<CRenderStripGroup_VTT> group = GetRenderStripVTTResource(&m_Handler, "levels/a/extruded");
  EXPECT_EQ(group->GetLoadState(), kResourceLoaded);
  EXPECT_EQ(group->m_iType, kKindRenderStripVTT);
  EXPECT_TRUE(group->m_lStrips.empty());
  EXPECT_EQ(GetRenderStripVTTResource(&m_Handler, "levels/a/extruded"), group);
  EXPECT_NE(GetRenderStripVTTResource(&m_Handler, "levels/b/extruded"), group);

  // The same name under another kind is a resource of its own, so the kind has to be part of the
  // lookup. Otherwise a group of the wrong type would come back.
  auto vt = GetOrCreateResource<CRenderStripGroup_VT>(&m_Handler, kKindRenderStripVT, "levels/a/extruded", 0);
  EXPECT_EQ(vt->m_iType, kKindRenderStripVT);
  vt->m_lStrips.resize(3);
  EXPECT_TRUE(vt->Load());
  EXPECT_TRUE(vt->m_lStrips.empty());
  // Zero capacity means the memory itself was given back; clear() alone would leave room for the
  // three strips.
  EXPECT_EQ(vt->m_lStrips.capacity(), 0u);
}

// ---------------------------------------------------------------------------
// Paths

TEST_F(ResourceWrappersTest, NamesTooLongForAPathAreRefusedNotCut)
{
  // The old 256-byte paths cut such a name to a file that exists.
  const std::string name = "text/" + std::string(300, 'n');
  // The cut path has 255 characters: "data/text/" and 245 of the 300 n's. A file really exists
  // there, so code that shortened the name would load it and the test would notice.
  const std::string cut = ("data/" + name).substr(0, 255);
  CTestWorkingDir::Put(cut, "a;1\n");
  ASSERT_TRUE(CTestWorkingDir::Exists(cut));

  std::shared_ptr<CStringTableRes> table = GetStringTableResource(&m_Handler, name.c_str());
  EXPECT_EQ(table->GetLoadState(), kResourceFailed);
  EXPECT_TRUE(table->m_Table.m_lEntries.empty());
  // 305 is the resource name alone, "text/" and 300 n's, without folder or ending.
  EXPECT_NE(LogTail().find("Resource name too long (305 characters)"), std::string::npos) << LogTail();

  EXPECT_EQ(GetOrCreateResource<CJsonDoc>(&m_Handler, kKindJson, name.c_str(), 0)->GetLoadState(), kResourceFailed);
  EXPECT_EQ(GetFontResource(&m_Handler, name.c_str())->GetLoadState(), kResourceFailed);

  // With 237 characters the path has 5 + 237 + 8 = 250, and its processed copy 255. One more
  // character makes the copy 256, so the name is refused although the source path by itself would
  // be shorter than that.
  struct Row
  {
    size_t length;
    bool fits;
  };
  // "data/" + name + ".strings", whose processed copy is 5 characters longer.
  for (const Row& row : {Row{237, true}, Row{238, false}})
  {
    std::string path;
    EXPECT_EQ(MakeResourcePath(path, "data/", std::string(row.length, 'x'), ".strings"), row.fits) << row.length;
    // A refused name leaves the path empty, so there is no shortened path that could be opened by
    // mistake.
    EXPECT_EQ(path.empty(), !row.fits) << row.length;
  }
  std::string path;
  EXPECT_TRUE(MakeResourcePath(path, "data/font/", "dialog", ".font"));
  EXPECT_EQ(path, "data/font/dialog.font");
}

// ---------------------------------------------------------------------------
// Localised text

namespace
{
// Adds fonts and small English and French tables to the working folder. The French ones have gaps
// on purpose: ui_fr lacks menu_quit and leaves only_en empty, and quests_fr is an empty file, so
// each kind of fallback has a case.
class LocalizationTest : public ResourceWrappersTest
{
protected:
  void SetUp() override
  {
    // The base goes first, because m_Text finds its resources through the handler that is
    // installed there.
    ResourceWrappersTest::SetUp();
    const std::string face = CTestTempDir::ReadFile(kDejaVuSans);
    // All three fonts hold the same face, so tests tell them apart by resource name and not by
    // their glyphs.
    for (const char* font : {"dialog", "areas", "ja"})
      CTestWorkingDir::Put(std::string("data/font/") + font + ".font", face);
    CTestWorkingDir::Put("data/text/ui_en.strings", "menu_play;Play\nmenu_quit;Quit\nonly_en;English only\n");
    CTestWorkingDir::Put("data/text/dialog_en.strings", "sign_1;Watch out!\\nThe bridge is out.\n");
    CTestWorkingDir::Put("data/text/quests_en.strings", "quest_1;The Lost Ball\n");
    CTestWorkingDir::Put("data/text/translations/ui_fr.strings", "menu_play;Jouer\nonly_en;\n");
    CTestWorkingDir::Put("data/text/translations/dialog_fr.strings", "sign_1;Attention !\\nLe pont est coup\xC3\xA9.\n");
    CTestWorkingDir::Put("data/text/translations/quests_fr.strings", "");
  }
  CLocalization m_Text;
};
} // namespace

TEST_F(LocalizationTest, TranslatedTextsFallBackToEnglishThenToNothing)
{
  m_Text.LoadLanguage("fr");
  EXPECT_EQ(m_Text.m_sLanguage, "fr");
  EXPECT_STREQ(m_Text.GetText(kTextUi, "menu_play"), "Jouer");
  EXPECT_STREQ(m_Text.GetText(kTextUi, "menu_quit"), "Quit") << "missing in French";
  EXPECT_STREQ(m_Text.GetText(kTextUi, "only_en"), "English only") << "empty in French";
  EXPECT_STREQ(m_Text.GetText(kTextUi, "nowhere"), "");
  EXPECT_STREQ(m_Text.GetText(kTextQuests, "quest_1"), "The Lost Ball");
  EXPECT_STREQ(m_Text.GetText(kTextDialog, "menu_play"), "") << "each group has its own tables";
  // A group number past the tables and a null key both give the empty text, so callers can use the
  // result without a null check.
  EXPECT_STREQ(m_Text.GetText(3, "menu_play"), "");
  EXPECT_STREQ(m_Text.GetText(kTextUi, nullptr), "");
}

TEST_F(LocalizationTest, BackslashNInTheTablesBecomesALineBreak)
{
  m_Text.LoadLanguage("fr");
  // The tables keep the backslash and the n as two characters. They become a line break on the way
  // through the localisation, for translated and English texts alike.
  EXPECT_STREQ(m_Text.GetText(kTextDialog, "sign_1"), "Attention !\nLe pont est coup\xC3\xA9.");
  m_Text.LoadLanguage("en");
  EXPECT_STREQ(m_Text.GetText(kTextDialog, "sign_1"), "Watch out!\nThe bridge is out.");
}

TEST_F(LocalizationTest, EnglishReleasesTheTranslationAndTheSameCodeDoesNothing)
{
  m_Text.LoadLanguage("fr");
  // A weak pointer watches the table without holding it. If it has expired after the switch,
  // neither the localisation nor the resource handler still owns the French table.
  std::weak_ptr<CStringTableRes> french = m_Text.m_aspTranslated[kTextUi];
  ASSERT_FALSE(french.expired());
  m_Text.LoadLanguage("en");
  EXPECT_TRUE(french.expired());
  for (const std::shared_ptr<CStringTableRes>& table : m_Text.m_aspTranslated)
    EXPECT_EQ(table, nullptr);
  EXPECT_STREQ(m_Text.GetText(kTextUi, "menu_play"), "Play");

  // The same code again fetches nothing: the tables held stay as they are.
  std::shared_ptr<CStringTableRes> english = m_Text.m_aspEnglish[kTextUi];
  // The table is taken out by hand as a probe: had the repeated call loaded anything, the slot
  // would be filled again.
  m_Text.m_aspEnglish[kTextUi].reset();
  m_Text.LoadLanguage("en");
  EXPECT_EQ(m_Text.m_aspEnglish[kTextUi], nullptr);
  m_Text.m_aspEnglish[kTextUi] = english;
}

TEST_F(LocalizationTest, AMissingTranslationIsPresentButEmpty)
{
  m_Text.LoadLanguage("de");
  // Unlike English, where the translated slots are null, a language without files gets failed,
  // empty tables. Lookups pass through them to the English text.
  ASSERT_NE(m_Text.m_aspTranslated[kTextUi], nullptr);
  EXPECT_EQ(m_Text.m_aspTranslated[kTextUi]->GetLoadState(), kResourceFailed);
  EXPECT_STREQ(m_Text.GetText(kTextUi, "menu_play"), "Play");
  EXPECT_NE(LogTail().find("Failed to load string_table 'text/translations/ui_de'"), std::string::npos);
}

TEST_F(LocalizationTest, LanguagesTheDialogFontCannotDrawBringTheirOwn)
{
  // Only the address of this font matters: GetTextFont returns either the language's own font or
  // the one it was handed.
  CFontTT body;
  struct Row
  {
    const char* code;
    const char* dialogFont;
    bool ownFont;
  };
  // "ja" comes first so that the switch to "de" also shows m_bOwnFont going back to false and the
  // shared dialog font returning.
  for (const Row& row : {Row{"ja", "ja", true}, Row{"de", "dialog", false}, Row{"en", "dialog", false}})
  {
    m_Text.LoadLanguage(row.code);
    ASSERT_NE(m_Text.m_spDialogFont, nullptr) << row.code;
    EXPECT_EQ(m_Text.m_spDialogFont->m_sName, row.dialogFont) << row.code;
    EXPECT_EQ(m_Text.m_spDialogFont->GetLoadState(), kResourceLoaded) << row.code;
    EXPECT_EQ(m_Text.m_spDialogFont->m_iSize, 65) << row.code;
    EXPECT_EQ(m_Text.m_bOwnFont, row.ownFont) << row.code;
    ASSERT_NE(m_Text.m_spAreasFont, nullptr);
    EXPECT_EQ(m_Text.m_spAreasFont->m_sName, "areas");
    CFontBase* expected = row.ownFont ? static_cast<CFontBase*>(m_Text.m_spDialogFont.get()) : &body;
    EXPECT_EQ(m_Text.GetTextFont(&body), expected) << row.code;
  }
}

// The application draws its text in the language's own font, else in its
// body font.
TEST_F(LocalizationTest, TheApplicationsTextFontFollowsTheLanguage)
{
  // The system is declared before the game that holds its address, so it is destroyed after it.
  CSystem_Win32 system;
  system.m_Sound.m_bSoundOff = 1;
  CKestrune game(&system);
  CFontBase* body = game.m_Frontend.m_upBodyFont.get();
  ASSERT_NE(body, nullptr);
  game.SetLanguage("ja");
  ASSERT_NE(game.m_Localization.m_spDialogFont, nullptr);
  EXPECT_EQ(game.m_Localization.m_spDialogFont->m_sName, "ja");
  // m_pDialogFont is a plain pointer into a font the localisation owns, so SetLanguage has to
  // renew it with each change of language. With "de" it must go back to the body font and not stay
  // on the released one.
  EXPECT_EQ(game.m_pDialogFont, game.m_Localization.m_spDialogFont.get());
  game.SetLanguage("de");
  EXPECT_EQ(game.m_pDialogFont, body);
}

// The sample tree's tables: English and German, every German key also in
// English, so that whatever the translation leaves out falls back.
TEST_F(ResourceWrappersTest, TheSampleTablesLoadInEnglishAndGerman)
{
  // The copy creates the last folder of its target path but not the folders above it.
  std::filesystem::create_directories("data");
  std::filesystem::copy(std::filesystem::path(VANTRO_SOURCE_DIR) / "data/text", "data/text",
                        std::filesystem::copy_options::recursive);
  const std::string face = CTestTempDir::ReadFile(kDejaVuSans);
  for (const char* font : {"dialog", "areas"})
    CTestWorkingDir::Put(std::string("data/font/") + font + ".font", face);
  CLocalization text;
  text.LoadLanguage("de");
  for (int group = 0; group < kTextGroups; ++group)
  {
    ASSERT_EQ(text.m_aspEnglish[group]->GetLoadState(), kResourceLoaded) << group;
    ASSERT_EQ(text.m_aspTranslated[group]->GetLoadState(), kResourceLoaded) << group;
    EXPECT_GE(text.m_aspEnglish[group]->m_Table.m_lEntries.size(), 4u) << group;
    for (const CStringTable::CEntry& entry : text.m_aspTranslated[group]->m_Table.m_lEntries)
    {
      // A German key without an English partner would have no text in English, nor a fallback if
      // its translation were emptied.
      EXPECT_NE(text.m_aspEnglish[group]->Find(entry.m_sName.c_str()), nullptr) << entry.m_sName;
      // A carriage return in a value would mean that a CRLF line end was not stripped.
      EXPECT_EQ(entry.m_sValue.find('\r'), std::string::npos) << entry.m_sName;
    }
  }
  EXPECT_STREQ(text.GetText(kTextUi, "ui_quit"), "Beenden");
  EXPECT_STREQ(text.GetText(kTextQuests, "find_the_bell"), "Die verlorene Glocke");
  EXPECT_NE(std::string(text.GetText(kTextDialog, "sign_start_screen")).find('\n'), std::string::npos);
  EXPECT_FALSE(text.m_bOwnFont);
  text.LoadLanguage("en");
  EXPECT_STREQ(text.GetText(kTextUi, "ui_quit"), "Quit");
}
