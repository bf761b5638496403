#pragma once
// The editor's undo history of a level, kept as JSON rather than object
// pointers: the objects as loaded, the current state (always equal to the
// level's objects), every change recorded since and the named steps. Undo
// and redo move the current state from the step it shows to the other one,
// applying the changes between or taking them back by what each recorded it
// replaced, and recreate the level's objects from it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Vantro/JsonNode.h"

class CEditSelection;
struct CImpulse;

class CUndo
{
public:
  enum EChangeKind : int32_t
  {
    kAdd = 0,
    kModify = 1,
    kRemove = 2,
  };

  // Where the elements of one state array are by id, so that a lookup does
  // not walk the array: one per array, told of each add, replacement and
  // removal. A removal moves the later elements up; rather than renumber
  // them, each element keeps the position it came with and the removed
  // positions before it are counted off, until so many are removed that a
  // fresh scan is cheaper. Whatever the index cannot follow (a replacement
  // that changes an element's id, a removal among repeated ids, an array of
  // another size than it knows) makes it scan the array again.
  class CIdIndex
  {
  public:
    // As FindIndexById: the first element with the id, -1 when none.
    int32_t Find(const rapidjson::Value& array, int32_t objectId);
    // After an element was appended to the array.
    void Appended(const rapidjson::Value& array);
    // After the element at index, found by the id, was replaced.
    void Replaced(const rapidjson::Value& array, int32_t index, int32_t objectId);
    // After the element found by the id was erased.
    void Removed(int32_t objectId);
    void Invalidate() { m_bBuilt = false; }
    // How often it walked the array: with unique ids, once and then once per
    // so many removals.
    int32_t Scans() const { return m_iScans; }

  private:
    void Build(const rapidjson::Value& array);
    int32_t IndexOf(int32_t position) const;

    std::unordered_map<int32_t, int32_t> m_lPositions; // id -> position of its first element
    std::vector<int32_t> m_lRemoved;                    // positions erased since the scan, ascending
    int32_t m_iNextPosition = 0;                        // the position the next appended element takes
    int32_t m_iScans = 0;
    bool m_bBuilt = false;
    bool m_bRepeatedIds = false;
  };

  // What applying a change did to the state it was recorded on, so that the
  // state can step back over it without a replay from the snapshot.
  enum ERevertKind : int32_t
  {
    kRevertUnknown = 0, // not recorded: stepping back over it rebuilds
    kRevertNothing,     // the change found nothing to act on
    kRevertPop,         // it appended an element
    kRevertReplace,     // it replaced the element at m_iRevertIndex (m_Before)
    kRevertInsert,      // it erased the element at m_iRevertIndex (m_Before)
  };

  struct CChange
  {
    int32_t m_iKind = kModify;
    rapidjson::Value m_Json; // the object's JSON ("type" then its properties), null for a remove
    int32_t m_iObjectId = 0;
    int32_t m_iRevert = kRevertUnknown;
    int32_t m_iRevertIndex = -1;
    rapidjson::Value m_Before; // the element it replaced or erased
    // add appends a copy; modify replaces the element with the id (appends
    // when there is none, so the state keeps matching the level); remove
    // erases it, the later elements moving up.
    void Apply(rapidjson::Value& state, JsonAllocator& allocator) const;
    // The same, finding the element through the state's index and keeping
    // the index in step.
    void Apply(rapidjson::Value& state, JsonAllocator& allocator, CIdIndex& index) const;
  };

  // A named step: the number of changes made up to it and the selected ids
  // before and after it.
  struct CAction
  {
    std::string m_sName;
    int32_t m_iChangeCount = 0;
    std::vector<int32_t> m_lSelectionBefore;
    std::vector<int32_t> m_lSelectionAfter;
  };

  CUndo();
  CUndo(const CUndo&) = delete;
  CUndo& operator=(const CUndo&) = delete;

  // The snapshot and the current state both become copies of a level's
  // "objects" array. Changes and steps stay.
  void SetObjects(const rapidjson::Value& objects);
  // The index of the first element of the array whose "id" is the id, -1 when none.
  static int32_t FindIndexById(const rapidjson::Value& array, int32_t objectId);
  // state := the snapshot with the first count changes applied (when state
  // is m_Current, its index follows).
  void Rebuild(int32_t count, rapidjson::Document& state) const;
  // m_Current := the snapshot with the first count changes applied, as
  // Rebuild gives it, reached from the changes it shows now: forward by
  // applying the changes between, back by undoing them, so that a step's
  // cost follows its own changes and not the length of the history.
  void ShowChanges(int32_t count);
  // How many changes m_Current shows.
  int32_t ShownChanges() const { return m_iShownChanges; }
  // How many changes were applied to or taken back from m_Current, a
  // rebuild's replay included.
  int64_t ChangesWalked() const { return m_iChangesWalked; }
  // The state as last written to the level's file: the snapshot until a save
  // says otherwise.
  void MarkSaved();
  // Whether the current state is the one last written (or loaded).
  bool ShowsSaved() const;
  // Opens the pending step unless one is open (a given selection's ids
  // become its selection before); a change made while an older step is
  // shown drops the later steps and their changes.
  void BeginAction(const CEditSelection* selection);
  // Appends a change (its JSON copied) and applies it to the current state.
  void Record(int32_t kind, int32_t objectId, const rapidjson::Value& json);
  // Names the pending step (opening an empty one when none is open), counts
  // every change so far into it and appends it to the steps; a given
  // selection's ids become its selection after.
  void CommitAction(const char* name, const CEditSelection* selection = nullptr);
  // Whether changes were recorded beyond those of the last step.
  bool HasUncommittedChanges() const;
  // The current JSON of an object, or null when the history holds none.
  const rapidjson::Value* FindCurrent(int32_t objectId) const;
  void Clear();

  rapidjson::Document m_Base;    // array, as loaded
  rapidjson::Document m_Current; // array: the snapshot with the shown step's changes applied
  JsonAllocator m_ChangeAllocator; // holds the changes' JSON
  std::vector<CChange> m_lChanges; // oldest first
  std::vector<CAction> m_lSteps;   // oldest first; the first is the load
  int32_t m_iCurrentStep = -1;     // -1 while the newest step is shown
  std::unique_ptr<CAction> m_pPending; // the step being built, null after a commit
  // The index of m_Current; a cache, so lookups through a const history
  // may build it.
  mutable CIdIndex m_CurrentIds;

private:
  rapidjson::Document m_Saved; // array, as last saved; unused while m_bSavedIsBase
  bool m_bSavedIsBase = true;
  mutable int32_t m_iShownChanges = 0;
  mutable int64_t m_iChangesWalked = 0;
};

// Removes one impulse, the later ones moving down; an index past the end
// removes nothing. The editor's impulse deletes, pastes and undo use it.
void RemoveImpulseAt(std::vector<CImpulse>& impulses, size_t index);
