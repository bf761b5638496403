#pragma once
// The game's input recording: the input events of a session, each with the
// frame it arrived in, kept as 40-byte records. A ".input" file is the
// records one after the other, little-endian, without header or count.

#include <cstdint>
#include <string>
#include <vector>

#include "Vantro/App.h"

// One record as stored: the frame, then the event with the layout it had in
// the original program (a 4-byte gap after the kind bytes, 12 spare bytes).
struct CInputRecord
{
  int32_t m_iFrame = 0;
  uint32_t m_uZero = 0;
  uint16_t m_uDevice = 0;
  uint8_t m_uKind = 0;
  uint8_t m_uAxis = 0;
  uint32_t m_uUnused = 0;
  uint8_t m_aPayload[12] = {};
  uint8_t m_aSpare[12] = {};

  static CInputRecord FromEvent(int32_t frame, const CInputEvent& event);
  CInputEvent ToEvent() const;
};
static_assert(sizeof(CInputRecord) == 40, "the record size of the .input files");

class CInputRecording
{
public:
  // Empties the recording, reads the whole file and keeps size / 40 records
  // (a shorter tail is ignored); the state becomes 0 (play from the first
  // record). A missing, empty or unreadable file answers false and leaves
  // the state at -2.
  bool Load(const char* path);
  bool Save(const char* path) const;

  std::vector<CInputRecord> m_lRecords;
  int32_t m_iFrame = 0;
  bool m_bInjecting = false;
  // -2 idle, -1 recording, 0 or more: the index of the next record to play.
  int32_t m_iState = -2;
  std::string m_sName;
};
