#pragma once
// The editor's selection: object ids (they outlive the object rebuilds of
// every edit and undo step), the pending candidates of a press, and the
// selection mark kept in step on the objects, which drawing reads.

#include <cstddef>
#include <cstdint>
#include <vector>

class CLevel;
class CObject;

class CEditSelection
{
public:
  void Clear(CLevel& level);
  void ClearPending(CLevel& level);
  void Assign(const CEditSelection& other, CLevel& level);
  void SetPending(int32_t id, CLevel& level);
  void AddPending(int32_t id, CLevel& level);
  void SelectOnly(int32_t id, CLevel& level);
  void SelectList(const int32_t* ids, size_t count, CLevel& level);
  // Pending ids become the selection, or join it when additive (a world-map
  // area then stays only when it is alone).
  void CommitPending(bool additive, CLevel& level);
  // In a list, or a plain object of the editor's level selected by its parts.
  bool IsSelected(int32_t id) const;
  bool IsObjectSelected(const CObject& object) const;
  // A link by its two nodes, an owned object by its owner, a group by all its members.
  bool IsSelectedByParts(const CObject& object) const;

  // The object an id names: the level's list, its run-time list (0x800000)
  // or its world map's list (0x400000); null when it does not resolve.
  static CObject* Resolve(int32_t id, const CLevel& level);
  static void Mark(const std::vector<int32_t>& ids, const CLevel& level);
  static void Unmark(const std::vector<int32_t>& ids, const CLevel& level);

  std::vector<int32_t> m_lSelected; // the first one is what the toolbar and sidebar work on
  std::vector<int32_t> m_lPending;  // 0 stands for a press on empty space
};
