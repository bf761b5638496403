#pragma once
// The two kinds of level. They share all of CLevel and differ in where their
// files live and in how they are saved: game levels under "data/levels/",
// effect levels (built in the editor) under "data/fx/", saved both as a level
// and as the effect definition the game plays.

#include <string>

#include "Kestrune_Level.h"

// A game level (resource kind 3).
class CLevel_Kestrune : public CLevel
{
public:
  // "data/levels/" + name + "/".
  std::string GetFolder() const override;
};

// An effect level (resource kind 4).
class CLevel_Fx : public CLevel
{
public:
  // "data/fx/" + name + "/".
  std::string GetFolder() const override;
  // The level's JSON without thumbnails (the flag is ignored), then the
  // effect definition of its objects as "fx.json" in the same folder; false
  // when either write failed.
  bool Save(bool thumbnails) override;
  // "processed/fx/" + name + "/level.lvl", apart from the cache of a game
  // level of the same name.
  std::string GetCachePath() const override;
};

// The source path of the named effect's definition: "data/fx/" + name +
// "/fx.json".
std::string GetFxDefinitionPath(const std::string& name);
