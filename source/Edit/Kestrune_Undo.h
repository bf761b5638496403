#pragma once
// STAND-IN for the editor's undo history until the level editor arrives: the
// snapshot of a level's objects taken when it was loaded, the current JSON
// of every object, every change recorded since and the named steps, as the
// level's editing operations and its load use them. It does not undo or
// redo yet (rebuilding the state from the snapshot and recreating the
// objects), so there is never a redo history to drop; the editor brings that
// and its own selection type.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Vantro/JsonNode.h"

struct CImpulse;

// STAND-IN for the editor's selection that an undo step restores (the level
// editor replaces it): the selected object ids. May be null where passed.
class CUndoContext
{
public:
  std::vector<int32_t> m_lSelectedIds;
};

class CUndo
{
public:
  enum EChangeKind : int32_t
  {
    kAdd = 0,
    kModify = 1,
    kRemove = 2,
  };

  // A recorded change; the elements of the snapshot and the current state
  // use the same record (the JSON and the id, the kind unused).
  struct CChange
  {
    int32_t m_iKind = kModify;
    std::string m_sJson; // the object's JSON ("type" then its properties, "id" among them)
    int32_t m_iObjectId = 0;
    // Puts the change into a state array: add appends; modify replaces the
    // element with the id, or appends when there is none; remove erases the
    // element with the id, if any.
    void Apply(std::vector<CChange>& current) const;
  };

  // A named step: the number of changes made up to it and the selections
  // before and after it.
  struct CAction
  {
    std::string m_sName;
    int32_t m_iChangeCount = 0;
    std::vector<int32_t> m_lSelectionBefore;
    std::vector<int32_t> m_lSelectionAfter;
  };

  // The snapshot and the current state both become copies of a level's
  // "objects" array (each element's "id" member names it; 0 without one).
  // Changes and steps stay.
  void SetObjects(const rapidjson::Value& objects);
  // Opens the pending step unless one is open; a given context's ids become
  // its selection before.
  void BeginAction(const CUndoContext* context);
  // Appends a change and applies it to the current state.
  void Record(int32_t kind, int32_t objectId, std::string json);
  // Names the pending step (opening an empty one when none is open), counts
  // every change so far into it and appends it to the steps; a given
  // context's ids become its selection after.
  void CommitAction(const char* name, const CUndoContext* context = nullptr);
  // Whether changes were recorded beyond those of the last step.
  bool HasUncommittedChanges() const;
  // The index of the first current element with the id, -1 when none.
  int32_t FindIndexById(int32_t objectId) const;
  // The current JSON of an object, or null when the history holds none.
  const std::string* FindCurrent(int32_t objectId) const;
  void Clear();

  std::vector<CChange> m_lBase;    // as loaded
  std::vector<CChange> m_lCurrent; // the snapshot with every change applied
  std::vector<CChange> m_lChanges; // oldest first
  std::vector<CAction> m_lSteps;   // oldest first
  std::unique_ptr<CAction> m_pPending; // the step being built, null after a commit
};

// STAND-IN for the editor's impulse editing (the level editor replaces it):
// removes one impulse, the later ones moving down; an index past the end
// removes nothing.
void RemoveImpulseAt(std::vector<CImpulse>& impulses, size_t index);
