#pragma once
// A level's queue of impulses on their way from a fired output to the
// target's input. Delivery is breadth first: outputs fired by an input only
// append, and the running dispatch delivers them in the same pass. An input
// that must not run inside the physics step holds itself and everything
// behind it until the next dispatch. For the editor the queue keeps a short
// trail of what it delivered.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Objects/Kestrune_Object.h"

class CImageD3D;

struct CImpulseQueueEntry
{
  CImpulse m_Impulse;
  CObject* m_pOrigin = nullptr; // not owned
  uint64_t m_uData1 = 0;
  uint64_t m_uData2 = 0;
  CObject* m_pSender = nullptr; // not owned
  int32_t m_iDepth = 0;
};

struct CImpulseTrailEntry
{
  CVector2 m_From;
  CVector2 m_To;
  int32_t m_iFrame = 0;
  int32_t m_iDepth = 0;
};

class CImpulseQueue
{
public:
  // An entry is this many frames on screen; each chain step starts this much later.
  static constexpr int32_t kTrailFrames = 20;
  static constexpr int32_t kTrailDepthDelay = 10;
  // The trail is recorded only with the editor on, and never beyond this.
  static constexpr size_t kMaxTrail = 4096;
  // An output wired back to itself (directly or round a ring) would deliver
  // for ever, and one with several such wires multiplies what is queued: a
  // chain deeper than this, more impulses delivered in one frame, or more
  // waiting at once, is cut off with one report naming the ring, and what
  // is left of it is dropped.
  static constexpr int32_t kMaxDepth = 1000;
  static constexpr size_t kMaxDeliveries = 100000;
  static constexpr size_t kMaxQueued = 200000;

  void Append(const CImpulse& impulse, CObject* origin, uint64_t data1, uint64_t data2, CObject* sender);
  // Not re-entrant: a call from inside a delivery returns at once.
  void Dispatch();
  // Prunes the trail by age and draws what is left; without the show flag,
  // or while the game is paused, empties it.
  void DrawTrail(std::vector<CImageD3D*>& scratchImages, float viewX, float viewY, float zoom, int32_t frame,
                 bool show);
  // The level's step starts a frame's delivery budget.
  void BeginTick();
  // The run-time reset.
  void Clear();

  size_t Count() const { return m_iCount; }
  // Entries held, queued or kept for reuse: what the queue's memory grows with.
  size_t Stored() const { return m_lEntries.size(); }
  const CImpulseQueueEntry& GetEntry(size_t index) const { return m_lEntries[index]; }
  int32_t GetDepth() const { return m_iDepth; }
  bool IsDispatching() const { return m_bDispatching; }
  const std::vector<CImpulseTrailEntry>& GetTrail() const { return m_lTrail; }

private:
  void RecordTrail(const CObject& sender, const CObject& target, int32_t depth);
  // Drops the first count entries, keeping the order of the rest.
  void RemoveFront(size_t count);
  enum class ERunaway
  {
    TooDeep,
    TooMany,
    TooManyQueued
  };
  // Reports the runaway chain (once per ring) from the entry at first on.
  void StopRunaway(size_t first, ERunaway why);
  // Starts a new budget when the application has moved to another frame.
  void FollowFrame();

  bool m_bDispatching = false;
  // Only the first m_iCount entries are queued; the rest keep their
  // storage for the next firing.
  std::vector<CImpulseQueueEntry> m_lEntries;
  size_t m_iCount = 0;
  int32_t m_iDepth = 0;
  // The entry the running dispatch delivers: those before it are done.
  size_t m_iNext = 0;
  // This frame's delivery budget, and whether it ran out.
  size_t m_iDelivered = 0;
  int32_t m_iBudgetFrame = 0;
  bool m_bOverBudget = false;
  // Set when an append found the queue full.
  bool m_bOverflow = false;
  // Each ring already reported: its smallest id and why it was stopped.
  std::vector<std::pair<int32_t, ERunaway>> m_lReportedRings;
  std::vector<CImpulseTrailEntry> m_lTrail;
  std::string m_sInputScratch;
};

// The object an impulse's target id names in the level, with the
// assertions of a bad or missing id.
CObject* ResolveImpulseTarget(CLevel* level, int32_t id);
