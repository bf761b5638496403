#pragma once
// The two kinds of level. They share all of CLevel and differ in where their
// files live and in how they are saved: game levels under "data/levels/",
// effect levels (built in the editor) under "data/fx/", saved both as a level
// and as the effect definition the game plays.

#include <string>

#include <rapidjson/document.h>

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
  // Its name is also an effect's name: one the effect-name rules refuse
  // loads nothing.
  bool Load() override;
  // The level's JSON without thumbnails (the flag is ignored), then the
  // effect definition of its objects as "fx.json" in the same folder; false
  // when either write failed. A name the effect-name rules refuse writes
  // nothing.
  bool Save(bool thumbnails) override;
  // The effect definition alone: the objects' entries in list order written
  // as "fx.json" (through a temporary and a rename). The effect's processed
  // file goes first, so it is never taken for current against a source it
  // was not made from; a failed write is reported.
  bool SaveFxDefinition();
  // The effect definition of the objects: the array of their entries
  // (CObject::WriteFxDefinition) in list order.
  void BuildFxDefinition(rapidjson::Document& document);
  // Whether the name may become the effect's paths; reported when not.
  bool HasUsableFxName() const;
  // "processed/fx/" + name + "/level.lvl", apart from the cache of a game
  // level of the same name.
  std::string GetCachePath() const override;
};

// The source path of the named effect's definition: "data/fx/" + name +
// "/fx.json".
std::string GetFxDefinitionPath(const std::string& name);
