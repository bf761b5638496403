#pragma once
// STAND-IN for the level-simulation kind (kind 89 "logic_level_simulate";
// the logic kinds replace it): the level it names and its simulate flag,
// which the game step reads. Its inputs ("load", "precache",
// "start_simulate", "stop_simulate") do not exist yet and the kind table
// does not make this class.

#include "Objects/Kestrune_Object.h"

class CObject_Logic_LevelSimulate : public CObject
{
public:
  CLevel* m_pSimulatedLevel = nullptr; // not owned
  bool m_bSimulate = false;
};
