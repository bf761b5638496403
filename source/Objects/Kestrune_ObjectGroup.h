#pragma once
// Kind 4 "group": ties the objects whose groupable part names it, so that
// one event reaches them all. Membership lives on the members; the group
// gathers them once when the level is set up. The lamp and bubble-spawner
// groups are built on it.

#include <vector>

#include "Kestrune_ObjectList.h"
#include "Objects/Kestrune_Object.h"

class CEditSelection;

class CObject_Group : public CObject
{
public:
  // Gathers the level's groupable objects naming this group, in list order.
  void Create() override;
  // A group of at most one member has no use: the editor's set-up removes
  // it. Only a query; that removal lets the lone member go.
  bool IsBroken() const override { return m_lMembers.size() <= 1; }

  // The set-up's clean-up of a broken group in the editor: when exactly one
  // object of the level still names the group, its "group" becomes 0,
  // recorded as an editor change so that the ungrouping is saved. True when
  // it did.
  bool ReleaseLoneMember(CLevel& level, const CEditSelection* context) const;

  std::vector<CObject*> m_lMembers; // not owned; the level's
};

// The members of a group object: its gathered list. For an object that is
// no group kind, the objects naming it are read from the level.
std::vector<CObject*> GetGroupMembers(const CLevel& level, const CObject& group);
