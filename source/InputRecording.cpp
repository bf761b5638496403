/*
 * Turns input events into fixed-size records and back, and moves a whole recording between memory
 * and disk as one raw block, so the struct's memory layout is the file format.
 */
#include "InputRecording.h"

#include <cstring>

#include "Vantro/Arrays.h"
#include "Vantro/_Win32/File_Posix.h"

static_assert(sizeof(CInputEvent::m_afAxis) == sizeof(CInputRecord::m_aPayload), "the payload is copied whole");

CInputRecord CInputRecord::FromEvent(int32_t frame, const CInputEvent& event)
{
  CInputRecord record;
  record.m_iFrame = frame;
  record.m_uDevice = event.m_uDevice;
  record.m_uKind = event.m_uKind;
  record.m_uAxis = event.m_uAxis;
  memcpy(record.m_aPayload, event.m_afAxis, sizeof(record.m_aPayload));
  return record;
}

// The frame is not part of the event; whoever replays it reads m_iFrame from the record.
CInputEvent CInputRecord::ToEvent() const
{
  CInputEvent event;
  event.m_uDevice = m_uDevice;
  event.m_uKind = m_uKind;
  event.m_uAxis = m_uAxis;
  memcpy(event.m_afAxis, m_aPayload, sizeof(m_aPayload));
  return event;
}

bool CInputRecording::Load(const char* path)
{
  m_iFrame = 0;
  m_bInjecting = false;
  // Swapping with a temporary also gives the old buffer back, which clear() would not.
  std::vector<CInputRecord>().swap(m_lRecords);
  m_iState = -2;

  CByteArray bytes;
  if (!FileReadAll(path, bytes))
    return false;
  // Integer division drops a partial record: 100 bytes give 2 records.
  size_t count = static_cast<size_t>(bytes.Size()) / sizeof(CInputRecord);
  m_lRecords.resize(count);
  // An empty vector's data() may be null, which memcpy must not get.
  if (count > 0)
    memcpy(m_lRecords.data(), bytes.Data(), count * sizeof(CInputRecord));
  m_iState = 0;
  return true;
}

bool CInputRecording::Save(const char* path) const
{
  return FileWriteAll(path, m_lRecords.data(), static_cast<int>(m_lRecords.size() * sizeof(CInputRecord)));
}
