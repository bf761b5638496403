// The script part of the reference, read from a real level's script state:
// what the state holds after the level's set-up and not after opening the
// libraries alone is what the game gives its scripts.
#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelScripts.h"
#include "Kestrune_LuaFunctions_Logic.h"
#include "Kestrune_LuaState.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_ScriptCharacters.h"
#include "tools/lib/DocReference.h"

namespace
{
// Names of the state's global functions, and "table.name" for the
// functions in its global tables.
std::set<std::string> GlobalFunctions(lua_State* state, bool withTables)
{
  std::set<std::string> names;
  lua_pushglobaltable(state);
  lua_pushnil(state);
  // Each lua_next takes the key off the stack and leaves the next key and its value, so the value
  // is at -1, the key at -2 and the table back at -2 once only the key is left.
  while (lua_next(state, -2))
  {
    // Only string keys are read, because lua_tostring would turn a number key into a string in
    // place and lua_next could then lose its position.
    if (lua_type(state, -2) == LUA_TSTRING)
    {
      const std::string name = lua_tostring(state, -2);
      if (lua_isfunction(state, -1))
        names.insert(name);
      else if (withTables && lua_istable(state, -1) && name != "_G")
      {
        // The inner walk has the nested table on top of the stack as its own start. The outer test
        // leaves out "_G", which is the global table again and would repeat each global function
        // as "_G.name".
        lua_pushnil(state);
        while (lua_next(state, -2))
        {
          if (lua_type(state, -2) == LUA_TSTRING && lua_isfunction(state, -1))
            names.insert(name + "." + lua_tostring(state, -2));
          lua_pop(state, 1);
        }
      }
    }
    // Pops the value alone; the key has to stay for the next lua_next.
    lua_pop(state, 1);
  }
  lua_pop(state, 1);
  return names;
}

// Runs one registration on a fresh state with no libraries opened, so the names found are exactly
// the global functions that this registration adds.
std::set<std::string> Registered(void (*registerFunctions)(lua_State*))
{
  lua_State* state = luaL_newstate();
  registerFunctions(state);
  std::set<std::string> names = GlobalFunctions(state, false);
  lua_close(state);
  return names;
}

// The part of a signature before its first parenthesis: "f(a, b)" gives "f", and a signature
// without one is returned whole.
std::string NoteName(const char* signature)
{
  const char* open = strchr(signature, '(');
  return open ? std::string(signature, open) : std::string(signature);
}

// Compares the names without their parameters and returns the first match, or null when no note
// has that name. The pointer leads into the notes' own array, so the caller must not free it.
const CScriptFunctionNote* FindNote(const std::string& name)
{
  size_t count = 0;
  const CScriptFunctionNote* notes = ScriptFunctionNotes(count);
  for (size_t i = 0; i < count; ++i)
  {
    if (NoteName(notes[i].m_pSignature) == name)
      return &notes[i];
  }
  return nullptr;
}

// Notes' order first, then by name.
std::vector<std::string> Ordered(const std::set<std::string>& names)
{
  size_t count = 0;
  const CScriptFunctionNote* notes = ScriptFunctionNotes(count);
  std::vector<std::string> out;
  for (size_t i = 0; i < count; ++i)
  {
    const std::string name = NoteName(notes[i].m_pSignature);
    if (names.count(name))
      out.push_back(name);
  }
  // Names without a note go last; the set iterates in sorted order, which puts them in order of
  // name.
  for (const std::string& name : names)
  {
    if (!FindNote(name))
      out.push_back(name);
  }
  return out;
}

std::string Joined(const char* const* names, int32_t count)
{
  std::string out;
  for (int32_t i = 0; i < count; ++i)
    out += (i ? ", " : "") + std::string("`") + names[i] + "`";
  return out;
}
} // namespace

// Takes the global functions of a fully set-up level state, removes those that opening the
// libraries alone already gives, and sorts the remainder into groups by running each registration
// by itself. Names are compared, not functions, so a game function that replaces a library one
// under the same name is left out.
std::vector<CScriptFunctionGroup> ListScriptFunctions()
{
  CLevel level;
  CLuaState libraries;
  libraries.Open(&level);
  const std::set<std::string> library = GlobalFunctions(libraries.m_pState, false);
  libraries.Close();
  CLuaState scripts;
  SetupLevelScripts(scripts, level);
  std::set<std::string> all = GlobalFunctions(scripts.m_pState, false);
  scripts.Close();
  for (const std::string& name : library)
    all.erase(name);

  const std::pair<const char*, void (*)(lua_State*)> registrations[] = {
    {"Impulses, logic, controls, levels and saves", &RegisterLogicScriptFunctions},
    {"Items, abilities, fruit, quests and achievements", &RegisterItemScriptFunctions},
    {"Conversations, the hero, the ball, screens and sound", &RegisterCharacterScriptFunctions},
  };
  std::vector<CScriptFunctionGroup> groups;
  // Starts with every game function and loses the names each registration adds; what is left was
  // added elsewhere in the set-up and forms the first group.
  std::set<std::string> rest = all;
  for (const auto& [title, registerFunctions] : registrations)
  {
    std::set<std::string> names;
    for (const std::string& name : Registered(registerFunctions))
    {
      // A registered name that the level's state lacks, or that the libraries also have, is not
      // listed.
      if (all.count(name))
        names.insert(name);
      rest.erase(name);
    }
    groups.push_back(CScriptFunctionGroup{title, Ordered(names)});
  }
  // Inserted at the front only now, since the remainder is known once all registrations have run.
  groups.insert(groups.begin(), CScriptFunctionGroup{"Waiting and the log", Ordered(rest)});
  return groups;
}

// Includes the functions inside global tables, so string.format appears under that full name; the
// set gives the names sorted and without repeats.
std::vector<std::string> ListScriptLibrary()
{
  CLevel level;
  CLuaState scripts;
  scripts.Open(&level);
  const std::set<std::string> names = GlobalFunctions(scripts.m_pState, true);
  scripts.Close();
  return std::vector<std::string>(names.begin(), names.end());
}

// Returns the text and reports how it and the notes differ: missing receives listed functions
// without a note, stale receives notes whose function is not listed. Either pointer may be null,
// and names are appended without clearing the vectors.
std::string MakeScriptReference(std::vector<std::string>* missing, std::vector<std::string>* stale)
{
  std::string out;
  out += "Made from a level's own script set-up: the functions below are every global the game adds to a "
         "level's Lua state.\n\n";
  out += "Limits: a start or resume of a script that runs " + std::to_string(kLuaInstructionLimit) +
         " instructions without waiting ends with the error \"" + kLuaRanTooLong + "\"; the scripts of one level "
         "hold at most " + std::to_string(kLuaMemoryLimit / (1024u * 1024u)) + " MB together.\n\n";
  out += "What a script has of Lua 5.2's own libraries:\n\n";
  const std::vector<std::string> library = ListScriptLibrary();
  std::string line;
  for (const std::string& name : library)
    line += (line.empty() ? "" : ", ") + ("`" + name + "`");
  out += line + "\n\n";
  out += "Ability names (for `unlockAbility`, `lockAbility`, `hasAbility`): " + Joined(kAbilityNames, kAbilityCount) +
         ".\n\n";
  out += "Achievement names (for `unlockAchievement`): " + Joined(kAchievementNames, kAchievementCount) + ".\n";

  std::set<std::string> listed;
  for (const CScriptFunctionGroup& group : ListScriptFunctions())
  {
    out += "\n### " + group.m_sTitle + "\n";
    for (const std::string& name : group.m_lNames)
    {
      listed.insert(name);
      const CScriptFunctionNote* note = FindNote(name);
      if (!note)
      {
        out += "\n#### `" + name + "`\n\nNot described yet (add it to tools/lib/ScriptFunctionNotes.cpp).\n";
        if (missing)
          missing->push_back(name);
        continue;
      }
      out += "\n#### `" + std::string(note->m_pSignature) + "`\n\n" + note->m_pDoes + "\n\n";
      out += "- Result: " + std::string(note->m_pResult) + "\n";
      out += "- Errors: " + std::string(note->m_pErrors) + "\n";
    }
  }
  size_t count = 0;
  const CScriptFunctionNote* notes = ScriptFunctionNotes(count);
  // The stale test in the condition skips the whole loop when the caller passed null.
  for (size_t i = 0; i < count && stale; ++i)
  {
    const std::string name = NoteName(notes[i].m_pSignature);
    if (!listed.count(name))
      stale->push_back(name);
  }
  return out;
}
