// The generated references of docs/ against the code: each page's part must
// be exactly what tools/make_reference writes now, and every script
// function the game registers must have its note.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Objects/Kestrune_ObjectDef.h"
#include "tools/lib/DocReference.h"

namespace
{
// Binary mode keeps line ends as they are in the file, since the texts are compared byte for byte.
// A page that cannot be opened comes back as an empty string, not as an error.
std::string ReadPage(const char* page)
{
  std::ifstream in(std::filesystem::path(VANTRO_SOURCE_DIR) / page, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first line where the two differ, both sides shown.
std::string FirstDifference(const std::string& committed, const std::string& made)
{
  std::istringstream a(committed), b(made);
  std::string lineA, lineB;
  for (int line = 1;; ++line)
  {
    // Both sides are read in every round before anything is decided, so the line number holds for
    // both. With lines a and b against a alone, round 2 reports b against (end).
    const bool moreA = static_cast<bool>(std::getline(a, lineA));
    const bool moreB = static_cast<bool>(std::getline(b, lineB));
    // Reached also when the texts differ only in a final line break, which getline does not show.
    if (!moreA && !moreB)
      return "no line differs";
    if (!moreA || !moreB || lineA != lineB)
      return "line " + std::to_string(line) + " of the part:\n  committed: " + (moreA ? lineA : "(end)") +
             "\n  the code:  " + (moreB ? lineB : "(end)");
  }
}
} // namespace

TEST(DocReference, EveryCommittedReferenceIsWhatTheCodeMakes)
{
  for (const CReferencePart& part : ReferenceParts())
  {
    const std::string page = ReadPage(part.m_pPage);
    std::string committed;
    // A part without its markers ends the test here, as there is nothing to compare; a part that
    // merely differs lets the loop go on to the next.
    ASSERT_TRUE(ExtractReference(page, part.m_pName, committed))
        << part.m_pPage << " lacks the marker lines of its " << part.m_pName;
    const std::string made = part.m_pfnMake();
    // Comparing inside EXPECT_TRUE keeps both whole texts out of the failure output;
    // FirstDifference, which runs only on failure, shows the one line that matters.
    EXPECT_TRUE(committed == made) << part.m_pPage << ": the " << part.m_pName
                                   << " is not what the code makes now. Regenerate it with\n\n"
                                      "    tools/make_reference.sh [build folder]\n\n"
                                      "and commit the page. "
                                   << FirstDifference(committed, made);
  }
}

TEST(DocReference, EveryScriptFunctionHasItsNoteAndEveryNoteItsFunction)
{
  std::vector<std::string> missing, stale;
  MakeScriptReference(&missing, &stale);
  for (const std::string& name : missing)
    ADD_FAILURE() << "the script function " << name << " has no note in tools/lib/ScriptFunctionNotes.cpp";
  for (const std::string& name : stale)
    ADD_FAILURE() << "tools/lib/ScriptFunctionNotes.cpp describes " << name << ", which no script can call";
}

TEST(DocReference, TheScriptFunctionsComeInTheirRegistrationsGroups)
{
  struct CCase
  {
    const char* m_pName;
    const char* m_pGroup;
  };
  const CCase cases[] = {
    {"wait", "Waiting and the log"},
    {"debugText", "Waiting and the log"},
    {"impulse", "Impulses, logic, controls, levels and saves"},
    {"addFruit", "Items, abilities, fruit, quests and achievements"},
    {"dialogChoice", "Conversations, the hero, the ball, screens and sound"},
  };
  const std::vector<CScriptFunctionGroup> groups = ListScriptFunctions();
  for (const CCase& c : cases)
  {
    // Counts over all groups, so 0 means the function is not listed and 2 that it is listed twice.
    int found = 0;
    for (const CScriptFunctionGroup& group : groups)
    {
      for (const std::string& name : group.m_lNames)
      {
        if (name == c.m_pName)
        {
          ++found;
          EXPECT_EQ(group.m_sTitle, c.m_pGroup) << c.m_pName;
        }
      }
    }
    EXPECT_EQ(found, 1) << c.m_pName;
  }
  // Lua's own functions are the library's, not the game's.
  for (const CScriptFunctionGroup& group : groups)
  {
    for (const std::string& name : group.m_lNames)
      EXPECT_TRUE(name != "print" && name != "pcall" && name != "load") << name;
  }
}

TEST(DocReference, TheLibraryListShowsWhatTheSandboxLeaves)
{
  const std::vector<std::string> library = ListScriptLibrary();
  auto has = [&](const char* name) {
    for (const std::string& entry : library)
    {
      if (entry == name)
        return true;
    }
    return false;
  };
  for (const char* kept : {"pcall", "string.find", "math.floor", "coroutine.yield", "debug.traceback"})
    EXPECT_TRUE(has(kept)) << kept;
  // Tables are trimmed function by function: debug.traceback is expected above, while
  // debug.sethook must be gone.
  for (const char* gone : {"dofile", "loadfile", "require", "io.open", "os.execute", "debug.sethook"})
    EXPECT_FALSE(has(gone)) << gone;
}

TEST(DocReference, TheKindReferenceHasEveryKindOnce)
{
  const std::string made = MakeKindReference();
  for (int32_t kind = 0; kind < kObjectKindCount; ++kind)
  {
    // The line breaks on both sides make it a whole heading line, so a longer name that begins
    // with this one is not mistaken for it.
    const std::string heading = std::string("\n### ") + GetObjectTypeName(kind) + "\n";
    const size_t first = made.find(heading);
    ASSERT_NE(first, std::string::npos) << GetObjectTypeName(kind);
    EXPECT_EQ(made.find(heading, first + 1), std::string::npos) << GetObjectTypeName(kind);
  }
  // The bumper's rows as a designer needs them: its outputs and its radius with its default.
  const size_t bumper = made.find("\n### circle_bumper\n");
  // The search starts one character on so as not to find the bumper's own heading. Should no
  // heading follow, npos less bumper is still a huge count, and substr stops at the end of the
  // text.
  const std::string section = made.substr(bumper, made.find("\n### ", bumper + 1) - bumper);
  EXPECT_NE(section.find("- Outputs: `onloot`, `onbump`, `ondepleted`"), std::string::npos) << section;
  EXPECT_NE(section.find("| `radius` | integer |"), std::string::npos) << section;
}

TEST(DocReference, APartIsReplacedOnlyBetweenItsOwnMarkers)
{
  // The begin marker carries its line break and the end marker does not, so begin + end is a part
  // with nothing in it, which the second case fills.
  const std::string begin = ReferenceBeginMarker("x") + "\n";
  const std::string end = ReferenceEndMarker("x");
  struct CCase
  {
    std::string m_sPage;
    bool m_bSpliced;
    std::string m_sAfter;
  };
  // The last three pages must be refused: markers in the wrong order, no end marker, markers of
  // another part.
  const CCase cases[] = {
    {"a\n" + begin + "old\n" + end + "\nb\n", true, "a\n" + begin + "new\n" + end + "\nb\n"},
    {"a\n" + begin + end + "\n", true, "a\n" + begin + "new\n" + end + "\n"},
    {"a\n" + end + "\n" + begin + "old\n", false, ""},
    {"a\n" + begin + "old\n", false, ""},
    {ReferenceBeginMarker("y") + "\nold\n" + ReferenceEndMarker("y") + "\n", false, ""},
  };
  for (const CCase& c : cases)
  {
    std::string page = c.m_sPage;
    // SpliceReference changes the page in place, hence the copy; when it returns false the page
    // must be exactly as before.
    EXPECT_EQ(SpliceReference(page, "x", "new\n"), c.m_bSpliced) << c.m_sPage;
    EXPECT_EQ(page, c.m_bSpliced ? c.m_sAfter : c.m_sPage);
  }
}
