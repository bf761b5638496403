/*
 * Parses a sound bank from memory into CSoundBankData, writes the same layout back, and writes
 * 16-bit WAV clips. ReadSoundBank walks the header and sections with one CReader and gives each
 * section body a CReader of its own, so a record cannot read into the next section. ReadSection
 * picks the record reader by tag, and those readers append to the lists of the shared result. The
 * first failure stops the parse, and its reason travels back through CReader::Fail and Error.
 * WriteSoundBank must keep the readers' field order, since nothing in the file names the fields.
 */
#include "Vantro/Platform/SoundBank.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr char kMagic[4] = {'V', 'S', 'B', 'K'};

// The first character goes in the lowest byte, so a little-endian U32 puts the letters in reading
// order: Tag("MEDI") is 0x4944454D. The array of five takes in the terminator, so a literal of
// another length does not compile.
constexpr uint32_t Tag(const char (&name)[5])
{
  return static_cast<uint32_t>(static_cast<uint8_t>(name[0])) | static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(name[3])) << 24;
}
constexpr uint32_t kTagMagic = Tag("VSBK");
constexpr uint32_t kTagMedia = Tag("MEDI");
constexpr uint32_t kTagBuses = Tag("BUSS");
constexpr uint32_t kTagParameters = Tag("PARM");
constexpr uint32_t kTagGroups = Tag("GRPS");
constexpr uint32_t kTagSounds = Tag("SNDS");
constexpr uint32_t kTagEvents = Tag("EVTS");

// Volumes outside this range are mistakes, not sounds.
constexpr float kMinVolumeDb = -96.0f;
constexpr float kMaxVolumeDb = 24.0f;

// A bounded cursor: once a read fails, every later read fails too.
class CReader
{
public:
  CReader(const uint8_t* bytes, size_t size) : m_pBytes(bytes), m_uSize(size) {}

  bool U32(uint32_t& out)
  {
    if (!Need(4))
      return false;
    const uint8_t* p = m_pBytes + m_uAt;
    out = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
          static_cast<uint32_t>(p[3]) << 24;
    m_uAt += 4;
    return true;
  }
  bool F32(float& out)
  {
    uint32_t bits = 0;
    if (!U32(bits))
      return false;
    memcpy(&out, &bits, 4);
    // NaN must stop here, because a caller's range check can let it through: a bus feedback is
    // refused when below 0 or at least 1, and both comparisons are false for NaN.
    if (!std::isfinite(out))
      return Fail("a value is not a finite number");
    return true;
  }
  // A count whose records (of at least minRecordBytes each) fit what is left.
  bool Count(uint32_t& out, uint32_t limit, size_t minRecordBytes, const char* what)
  {
    if (!U32(out))
      return false;
    if (out > limit)
      return Fail(what);
    // The product is taken in 64 bits so that it cannot wrap. A count of 100 buses of 16 bytes
    // needs 1600 bytes; with 1599 left it is refused before a record is read. Records of variable
    // length pass their smallest size.
    if (static_cast<uint64_t>(out) * minRecordBytes > m_uSize - m_uAt)
      return Fail("a count runs past its section");
    return true;
  }
  bool Bytes(const uint8_t*& out, size_t size)
  {
    if (!Need(size))
      return false;
    out = m_pBytes + m_uAt;
    m_uAt += size;
    return true;
  }
  bool Fail(const char* reason)
  {
    // The first reason wins, so a later and more general one does not hide the cause.
    if (!m_pError)
      m_pError = reason;
    m_bFailed = true;
    return false;
  }
  bool AtEnd() const { return m_uAt == m_uSize; }
  const char* Error() const { return m_pError ? m_pError : "the bank ends early"; }

private:
  bool Need(size_t size)
  {
    // Compares with the bytes left, since m_uAt + size could wrap for a huge size. The subtraction
    // cannot go below zero, because m_uAt moves only after this test. No reason is recorded here,
    // so Error falls back to its default text.
    if (m_bFailed || size > m_uSize - m_uAt)
    {
      m_bFailed = true;
      return false;
    }
    return true;
  }

  const uint8_t* m_pBytes;
  size_t m_uSize;
  size_t m_uAt = 0;
  bool m_bFailed = false;
  const char* m_pError = nullptr;
};

bool ReadVolume(CReader& in, float& out)
{
  if (!in.F32(out))
    return false;
  return out >= kMinVolumeDb && out <= kMaxVolumeDb ? true : in.Fail("a volume is out of range");
}

bool ReadMedia(CReader& in, CSoundBankData& out)
{
  uint32_t count = 0;
  if (!in.Count(count, kSoundBankMaxRecords, 4, "too many clips"))
    return false;
  for (uint32_t i = 0; i < count; ++i)
  {
    uint32_t id = 0;
    if (!in.U32(id))
      return false;
    out.m_lMedia.push_back(id);
  }
  return true;
}

bool ReadBuses(CReader& in, CSoundBankData& out)
{
  uint32_t count = 0;
  if (!in.Count(count, kSoundBankMaxRecords, 16, "too many buses"))
    return false;
  for (uint32_t i = 0; i < count; ++i)
  {
    CSoundBankBus bus;
    if (!in.U32(bus.m_uId) || !ReadVolume(in, bus.m_fVolumeDb) || !in.U32(bus.m_uDelayMs) || !in.F32(bus.m_fFeedback))
      return false;
    if (bus.m_uDelayMs > kSoundBankMaxDelayMs)
      return in.Fail("a bus delay is too long");
    // A delay line fed back at 1 would never die away, so 0.99 passes and 1.0 does not.
    if (bus.m_fFeedback < 0.0f || bus.m_fFeedback >= 1.0f)
      return in.Fail("a bus feedback is out of range");
    out.m_lBuses.push_back(bus);
  }
  return true;
}

bool ReadParameters(CReader& in, CSoundBankData& out)
{
  uint32_t count = 0;
  if (!in.Count(count, kSoundBankMaxRecords, 8, "too many game parameters"))
    return false;
  for (uint32_t i = 0; i < count; ++i)
  {
    CSoundBankParameter parameter;
    if (!in.U32(parameter.m_uId) || !in.F32(parameter.m_fDefault))
      return false;
    out.m_lParameters.push_back(parameter);
  }
  return true;
}

bool ReadGroups(CReader& in, CSoundBankData& out)
{
  uint32_t count = 0;
  if (!in.Count(count, kSoundBankMaxRecords, 12, "too many groups"))
    return false;
  for (uint32_t i = 0; i < count; ++i)
  {
    CSoundBankGroup group;
    if (!in.U32(group.m_uId) || !in.U32(group.m_uKind) || !in.U32(group.m_uDefault))
      return false;
    if (group.m_uKind != SoundGroup_Switch && group.m_uKind != SoundGroup_State)
      return in.Fail("a group is of an unknown kind");
    out.m_lGroups.push_back(group);
  }
  return true;
}

// The order test looks at the last point already in out, so out must come in without points;
// ReadSound passes a fresh binding each time.
bool ReadBinding(CReader& in, CSoundBankBinding& out)
{
  uint32_t count = 0;
  if (!in.U32(out.m_uParameter) || !in.Count(count, kSoundBankMaxCurvePoints, 8, "a curve has too many points"))
    return false;
  if (count == 0)
    return in.Fail("a curve has no points");
  for (uint32_t i = 0; i < count; ++i)
  {
    CSoundCurvePoint point;
    if (!in.F32(point.m_fX) || !ReadVolume(in, point.m_fY))
      return false;
    // Equal x values pass and form a step: (5, -10) then (5, 0) is accepted, (5, -10) then (4, 0)
    // is refused.
    if (!out.m_lPoints.empty() && point.m_fX < out.m_lPoints.back().m_fX)
      return in.Fail("a curve's points are not in order");
    out.m_lPoints.push_back(point);
  }
  return true;
}

bool ReadSound(CReader& in, CSoundBankSound& out)
{
  uint32_t children = 0;
  // The chain reads in file order and stops at the first failure, so moving a term changes the
  // format.
  if (!in.U32(out.m_uId) || !in.U32(out.m_uKind) || !ReadVolume(in, out.m_fVolumeDb) || !in.U32(out.m_uLoops) ||
      !in.F32(out.m_fAttenuationStart) || !in.F32(out.m_fMaxRadius) || !in.U32(out.m_uClip) || !in.U32(out.m_uGroup) ||
      !in.U32(out.m_uDefaultChild) || !in.Count(children, kSoundBankMaxChildren, 8, "a container has too many children"))
    return false;
  if (out.m_uKind > Sound_StateContainer)
    return in.Fail("a sound is of an unknown kind");
  // A radius of 0 means no position, so the start is not compared with it: start 10 with radius 0
  // passes, with radius 5 it is refused.
  if (out.m_fAttenuationStart < 0.0f || out.m_fMaxRadius < 0.0f ||
      (out.m_fMaxRadius > 0.0f && out.m_fAttenuationStart > out.m_fMaxRadius))
    return in.Fail("a sound's attenuation is out of range");
  for (uint32_t i = 0; i < children; ++i)
  {
    CSoundBankChild child;
    if (!in.U32(child.m_uValue) || !in.U32(child.m_uSound))
      return false;
    out.m_lChildren.push_back(child);
  }
  uint32_t bindings = 0;
  if (!in.Count(bindings, kSoundBankMaxBindings, 8, "a sound has too many bindings"))
    return false;
  for (uint32_t i = 0; i < bindings; ++i)
  {
    CSoundBankBinding binding;
    if (!ReadBinding(in, binding))
      return false;
    out.m_lBindings.push_back(std::move(binding));
  }
  return true;
}

bool ReadSounds(CReader& in, CSoundBankData& out)
{
  uint32_t count = 0;
  // A sound without children or bindings takes 44 bytes: nine fields and two counts of 4 bytes
  // each.
  if (!in.Count(count, kSoundBankMaxRecords, 44, "too many sounds"))
    return false;
  for (uint32_t i = 0; i < count; ++i)
  {
    CSoundBankSound sound;
    if (!ReadSound(in, sound))
      return false;
    out.m_lSounds.push_back(std::move(sound));
  }
  return true;
}

bool ReadEvents(CReader& in, CSoundBankData& out)
{
  uint32_t count = 0;
  if (!in.Count(count, kSoundBankMaxRecords, 8, "too many events"))
    return false;
  for (uint32_t i = 0; i < count; ++i)
  {
    CSoundBankEvent event;
    uint32_t actions = 0;
    if (!in.U32(event.m_uId) || !in.Count(actions, kSoundBankMaxActions, 20, "an event has too many actions"))
      return false;
    for (uint32_t a = 0; a < actions; ++a)
    {
      CSoundBankAction action;
      if (!in.U32(action.m_uType) || !in.U32(action.m_uTarget) || !in.U32(action.m_uValue) || !in.F32(action.m_fA) ||
          !in.F32(action.m_fB))
        return false;
      if (action.m_uType < SoundAction_Play || action.m_uType > SoundAction_Rumble)
        return in.Fail("an action is of an unknown type");
      // For the other types a and b have no range here; F32 has just made sure that they are
      // finite.
      if (action.m_uType == SoundAction_Rumble &&
          (action.m_fA < 0.0f || action.m_fA > 1.0f || action.m_fB < 0.0f || action.m_fB > 1.0f))
        return in.Fail("a rumble strength is out of range");
      event.m_lActions.push_back(action);
    }
    out.m_lEvents.push_back(std::move(event));
  }
  return true;
}

// The record readers append, so a second section with the same tag adds to the first. An unknown
// tag returns true with known false, and the caller then leaves out the test for leftover bytes,
// which an unread body would fail.
bool ReadSection(uint32_t tag, CReader& in, CSoundBankData& out, bool& known)
{
  known = true;
  switch (tag)
  {
  case kTagMedia:
    return ReadMedia(in, out);
  case kTagBuses:
    return ReadBuses(in, out);
  case kTagParameters:
    return ReadParameters(in, out);
  case kTagGroups:
    return ReadGroups(in, out);
  case kTagSounds:
    return ReadSounds(in, out);
  case kTagEvents:
    return ReadEvents(in, out);
  default:
    known = false;
    return true;
  }
}

class CWriter
{
public:
  explicit CWriter(std::vector<uint8_t>& out) : m_lOut(out) {}
  void U32(uint32_t value)
  {
    for (int i = 0; i < 4; ++i)
      m_lOut.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  void F32(float value)
  {
    uint32_t bits = 0;
    memcpy(&bits, &value, 4);
    U32(bits);
  }
  void Count(size_t count) { U32(static_cast<uint32_t>(count)); }
  // Starts a section; EndSection fills in its size.
  size_t BeginSection(uint32_t tag)
  {
    U32(tag);
    U32(0);
    return m_lOut.size();
  }
  void EndSection(size_t start)
  {
    // The size field is the four bytes before start. In a bank's first section the tag is at 16,
    // the size at 20 and start is 24; two clip ids make a body of 12 bytes, so 12 goes to offset
    // 20. start is an offset because growth may move the vector's memory.
    uint32_t size = static_cast<uint32_t>(m_lOut.size() - start);
    for (int i = 0; i < 4; ++i)
      m_lOut[start - 4 + i] = static_cast<uint8_t>(size >> (8 * i));
  }

private:
  std::vector<uint8_t>& m_lOut;
};
} // namespace

bool ReadSoundBank(const uint8_t* bytes, size_t size, CSoundBankData& out, std::string& error)
{
  // Cleared first because the readers append; a reused out would otherwise keep its old records.
  out = CSoundBankData();
  CReader in(bytes, size);
  const uint8_t* magic = nullptr;
  uint32_t version = 0;
  uint32_t sections = 0;
  bool ok = in.Bytes(magic, 4) && in.U32(version) && in.U32(out.m_uId) && in.U32(sections);
  // magic may still be null after a short header, so ok is tested before the compare.
  if (ok && memcmp(magic, kMagic, 4) != 0)
    ok = in.Fail("not a sound bank");
  else if (ok && version != kSoundBankVersion)
    ok = in.Fail("a bank of another version");
  for (uint32_t s = 0; ok && s < sections; ++s)
  {
    uint32_t tag = 0;
    uint32_t length = 0;
    const uint8_t* body = nullptr;
    // Moves the outer cursor past the whole body, so the next tag is found even when the section
    // is skipped.
    ok = in.U32(tag) && in.U32(length) && in.Bytes(body, length);
    if (!ok)
    {
      // The failed read left no reason, so this text is the one reported.
      in.Fail("a section runs past the end of the bank");
      break;
    }
    CReader section(body, length);
    bool known = false;
    ok = ReadSection(tag, section, out, known);
    // A known section holds exactly its records.
    if (ok && known && !section.AtEnd())
      ok = section.Fail("a section holds more than its records");
    if (!ok)
    {
      in.Fail(section.Error());
      break;
    }
  }
  if (ok && !in.AtEnd())
    ok = in.Fail("bytes follow the last section");
  if (!ok)
  {
    error = in.Error();
    out = CSoundBankData();
  }
  return ok;
}

void WriteSoundBank(const CSoundBankData& bank, std::vector<uint8_t>& out)
{
  out.clear();
  CWriter w(out);
  w.U32(kTagMagic);
  w.U32(kSoundBankVersion);
  w.U32(bank.m_uId);
  // Has to count exactly the lists written below: one too many and the reader looks for a section
  // past the end, one too few and it refuses the leftover bytes. An empty bank is the 16-byte
  // header with a count of 0, which ReadSoundBank accepts.
  uint32_t sections = (bank.m_lMedia.empty() ? 0 : 1) + (bank.m_lBuses.empty() ? 0 : 1) +
                      (bank.m_lParameters.empty() ? 0 : 1) + (bank.m_lGroups.empty() ? 0 : 1) +
                      (bank.m_lSounds.empty() ? 0 : 1) + (bank.m_lEvents.empty() ? 0 : 1);
  w.U32(sections);
  if (!bank.m_lMedia.empty())
  {
    size_t at = w.BeginSection(kTagMedia);
    w.Count(bank.m_lMedia.size());
    for (uint32_t id : bank.m_lMedia)
      w.U32(id);
    w.EndSection(at);
  }
  if (!bank.m_lBuses.empty())
  {
    size_t at = w.BeginSection(kTagBuses);
    w.Count(bank.m_lBuses.size());
    for (const CSoundBankBus& bus : bank.m_lBuses)
    {
      w.U32(bus.m_uId);
      w.F32(bus.m_fVolumeDb);
      w.U32(bus.m_uDelayMs);
      w.F32(bus.m_fFeedback);
    }
    w.EndSection(at);
  }
  if (!bank.m_lParameters.empty())
  {
    size_t at = w.BeginSection(kTagParameters);
    w.Count(bank.m_lParameters.size());
    for (const CSoundBankParameter& parameter : bank.m_lParameters)
    {
      w.U32(parameter.m_uId);
      w.F32(parameter.m_fDefault);
    }
    w.EndSection(at);
  }
  if (!bank.m_lGroups.empty())
  {
    size_t at = w.BeginSection(kTagGroups);
    w.Count(bank.m_lGroups.size());
    for (const CSoundBankGroup& group : bank.m_lGroups)
    {
      w.U32(group.m_uId);
      w.U32(group.m_uKind);
      w.U32(group.m_uDefault);
    }
    w.EndSection(at);
  }
  if (!bank.m_lSounds.empty())
  {
    size_t at = w.BeginSection(kTagSounds);
    w.Count(bank.m_lSounds.size());
    for (const CSoundBankSound& sound : bank.m_lSounds)
    {
      w.U32(sound.m_uId);
      w.U32(sound.m_uKind);
      w.F32(sound.m_fVolumeDb);
      w.U32(sound.m_uLoops);
      w.F32(sound.m_fAttenuationStart);
      w.F32(sound.m_fMaxRadius);
      w.U32(sound.m_uClip);
      w.U32(sound.m_uGroup);
      w.U32(sound.m_uDefaultChild);
      w.Count(sound.m_lChildren.size());
      for (const CSoundBankChild& child : sound.m_lChildren)
      {
        w.U32(child.m_uValue);
        w.U32(child.m_uSound);
      }
      w.Count(sound.m_lBindings.size());
      for (const CSoundBankBinding& binding : sound.m_lBindings)
      {
        w.U32(binding.m_uParameter);
        w.Count(binding.m_lPoints.size());
        for (const CSoundCurvePoint& point : binding.m_lPoints)
        {
          w.F32(point.m_fX);
          w.F32(point.m_fY);
        }
      }
    }
    w.EndSection(at);
  }
  if (!bank.m_lEvents.empty())
  {
    size_t at = w.BeginSection(kTagEvents);
    w.Count(bank.m_lEvents.size());
    for (const CSoundBankEvent& event : bank.m_lEvents)
    {
      w.U32(event.m_uId);
      w.Count(event.m_lActions.size());
      for (const CSoundBankAction& action : event.m_lActions)
      {
        w.U32(action.m_uType);
        w.U32(action.m_uTarget);
        w.U32(action.m_uValue);
        w.F32(action.m_fA);
        w.F32(action.m_fB);
      }
    }
    w.EndSection(at);
  }
}

void WriteWaveClip(const int16_t* samples, size_t frames, uint32_t channels, uint32_t rate, std::vector<uint8_t>& out)
{
  out.clear();
  CWriter w(out);
  const uint32_t dataBytes = static_cast<uint32_t>(frames * channels * 2);
  w.U32(Tag("RIFF"));
  // Counts what follows this field: 36 of the 44 header bytes, then the data. 480 stereo frames
  // are 1920 data bytes, so 1956.
  w.U32(36 + dataBytes);
  w.U32(Tag("WAVE"));
  w.U32(Tag("fmt "));
  w.U32(16);
  // Two 16-bit fields share one U32, the first in the low half because low bytes are written
  // first. Stereo gives 0x00020001 here and 0x00100004 for the block align and bits below.
  w.U32(1 | channels << 16); // PCM, channels
  w.U32(rate);
  w.U32(rate * channels * 2);
  w.U32(channels * 2 | 16u << 16); // block align, bits
  w.U32(Tag("data"));
  w.U32(dataBytes);
  for (size_t i = 0; i < frames * channels; ++i)
  {
    // uint16_t keeps the bit pattern without a sign: -2 is 0xFFFE and is written as FE FF.
    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(samples[i])));
    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8));
  }
}
