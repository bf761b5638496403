#pragma once
// STAND-IN for the group kind (kind 4 "group"; the triggers, cameras, guides
// and areas replace it): a group's member list and its create, which
// collects the level's objects whose group id is the group's id. Its
// properties, inputs and editor drawing come with the group kind; the kind
// table does not make this class for kind 4 yet.

#include <vector>

#include "Objects/Kestrune_Object.h"

class CObject_Group : public CObject
{
public:
  void Create() override;

  std::vector<CObject*> m_lMembers; // not owned
};
