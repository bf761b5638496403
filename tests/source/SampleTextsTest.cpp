// The sample tree's text tables agree with each other in every language:
// a character is named and titled alike in her dialog and in the credits.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "Vantro/StringTable.h"

namespace
{
std::string Text(const std::string& file, const char* key, int variant = 0)
{
  std::ifstream in(std::string(VANTRO_SOURCE_DIR) + "/data/text/" + file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(bytes.empty()) << file;
  CStringTable table;
  table.Parse(bytes.data(), bytes.size(), ';');
  const char* value = table.GetNth(key, variant);
  return value ? value : "";
}
} // namespace

// Mossle greets the player with the title the credits give her (in German
// the feminine "Hüterin").
TEST(SampleTexts, MossleGreetsWithTheTitleTheCreditsGiveHerInEveryLanguage)
{
  struct Row
  {
    const char* language;
    const char* dialog;
    std::string title;
  };
  const Row rows[] = {{"en", "dialog_en.strings", "keeper of the meadow"},
                      {"de", "translations/dialog_de.strings",
                       Text("translations/credits_de.strings", "keeper of the meadow")}};
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.language);
    ASSERT_FALSE(row.title.empty());
    EXPECT_NE(Text(row.dialog, "Mossle_1").find(row.title), std::string::npos) << Text(row.dialog, "Mossle_1");
  }
}
