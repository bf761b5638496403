#pragma once
// STAND-IN for the save slot until the saves arrive: the saved progress of
// each level as the JSON object that CLevel::ReadSaveState applies (members
// named by object id). The save thread, the slot files and the rest of the
// record of progress come with the saves.

#include <map>
#include <string>

class CLevel;

class CSaveState
{
public:
  // Applies the level's saved progress, when the slot holds any.
  static void RestoreLevelState(CLevel& level);

  // Level name -> its saved progress as JSON text.
  static std::map<std::string, std::string>& Levels();
};
