#pragma once
// The editor's clipboard: copies of objects, made at copy time and owned by
// no level, pasted with fresh ids into the same level or another one.

#include <memory>
#include <vector>

#include "Vantro/Matrix.h"

class CEditSelection;
class CLevel;
class CObject;

class CEditClipboard
{
public:
  // Replaces the content with copies of the selected objects.
  void Copy(CLevel& level, const CEditSelection& selection);
  // Adds copies centred on the world point and selects them; false (and
  // nothing happens) for an empty clipboard.
  bool Paste(CLevel& level, CEditSelection& selection, const CVector2& world);

  std::vector<std::shared_ptr<CObject>> m_lObjects;
  const CLevel* m_pSourceLevel = nullptr; // not owned; only compared
};
