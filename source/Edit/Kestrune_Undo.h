#pragma once
// STAND-IN for the editor's undo history until the editor arrives: the
// current JSON of every object of the level, the changes recorded since the
// last step and the committed steps, as the level's editing operations use
// them. The editor's undo and redo and its step list come with it.

#include <cstdint>
#include <string>
#include <vector>

#include "Vantro/JsonNode.h"

// The selection an undo step restores; the editor defines it. May be null.
class CUndoContext;

class CUndo
{
public:
  enum EChangeKind : int32_t
  {
    kAdd = 0,
    kModify = 1,
    kRemove = 2,
  };

  struct CChange
  {
    int32_t m_iKind = kModify;
    std::string m_sJson; // the object's JSON ("type" then its properties)
    int32_t m_iObjectId = 0;
    // Puts the change into the current array: adds, replaces or removes the
    // element with the object's id.
    void Apply(std::vector<CChange>& current) const;
  };

  struct CStep
  {
    std::string m_sName;
    int32_t m_iChangeCount = 0;
    std::vector<CChange> m_lChanges;
  };

  // Opens the pending step for the context.
  void BeginAction(const CUndoContext* context);
  // Appends a change and applies it to the current array.
  void Record(int32_t kind, int32_t objectId, std::string json);
  // Closes the pending step under the name; nothing when no change is pending.
  void CommitAction(const char* name);
  // The current JSON of an object, or null when the history holds none.
  const std::string* FindCurrent(int32_t objectId) const;
  void Clear();

  // One element per object, each the object's JSON with its "id".
  std::vector<CChange> m_lCurrent;
  std::vector<CChange> m_lPending;
  std::vector<CStep> m_lSteps;
  const CUndoContext* m_pPendingContext = nullptr;
};
