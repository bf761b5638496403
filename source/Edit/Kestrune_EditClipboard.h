#pragma once
// The editor's clipboard: copies of objects, made at copy time and owned by
// no level, pasted with fresh ids into the same level or another one.

#include <memory>
#include <string>
#include <vector>

#include "Vantro/Matrix.h"

class CEditSelection;
class CLevel;
class CObject;

class CEditClipboard
{
public:
  // Replaces the content with copies of the selected objects, and of those
  // selected through their parts, in the level's order.
  void Copy(CLevel& level, const CEditSelection& selection);
  // Adds copies centred on the world point and selects them; false (and
  // nothing happens) for an empty clipboard. References between copied
  // objects move to the new ids; a link or child whose ends were not copied
  // is left out; impulses and groups aimed outside the copy stay only in the
  // level the copy came from.
  bool Paste(CLevel& level, CEditSelection& selection, const CVector2& world);

  // Whether a paste into the level goes back where the copy came from.
  bool IsSourceLevel(const CLevel& level) const;

  std::vector<std::shared_ptr<CObject>> m_lObjects;
  const CLevel* m_pSourceLevel = nullptr; // not owned; only compared
  // With the address: a level loaded later may reuse a freed level's memory.
  std::string m_sSourceLevelName;
};
