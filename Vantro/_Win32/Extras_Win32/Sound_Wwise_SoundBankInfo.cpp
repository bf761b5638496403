#include "Vantro/_Win32/Extras_Win32/Sound_Wwise_SoundBankInfo.h"

#include <rapidjson/reader.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Vantro/Log.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// Deeper files are refused: the reader recurses once per level, and the
// description file never nests more than five.
constexpr size_t kMaxDepth = 64;

// Walks the reader's events for SoundBanksInfo.SoundBanks[].IncludedEvents[],
// taking the first member of a name as a document lookup would, and keeps
// the strings where the in-place parse left them.
class CInfoReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, CInfoReader>
{
public:
  enum ERole
  {
    Role_Root,
    Role_Info,
    Role_Banks,
    Role_Bank,
    Role_Events,
    Role_Event,
    Role_Other,
  };

  bool Key(const char* name, rapidjson::SizeType, bool)
  {
    m_pKey = name;
    return true;
  }
  bool String(const char* text, rapidjson::SizeType, bool) { return Scalar(text); }
  bool Default() { return Scalar(nullptr); }
  bool StartObject() { return Open(true); }
  bool StartArray() { return Open(false); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

  std::vector<CSoundBankInfoEntry> m_lEntries;
  int m_iNameless = 0;

private:
  struct CFrame
  {
    ERole m_eRole = Role_Other;
    bool m_bObject = false;
    // Members already met, by the role or field they gave.
    bool m_abSeen[4] = {};
    const char* m_apField[4] = {}; // an event's Name, Id, DurationMin, DurationMax
    bool m_bIsEvent = false;       // an element of IncludedEvents
  };

  static int FieldIndex(const char* key)
  {
    static const char* const kFields[4] = {"Name", "Id", "DurationMin", "DurationMax"};
    for (int i = 0; i < 4; ++i)
    {
      if (strcmp(key, kFields[i]) == 0)
        return i;
    }
    return -1;
  }

  // The role a new value gets from where it stands; only the first member
  // of a name counts.
  ERole RoleOfNext(bool object)
  {
    if (m_lStack.empty())
      return object ? Role_Root : Role_Other;
    CFrame& parent = m_lStack.back();
    struct Step
    {
      ERole parent;
      const char* key; // null: an array element
      ERole child;
      bool object;
    };
    static const Step kSteps[] = {{Role_Root, "SoundBanksInfo", Role_Info, true},
                                  {Role_Info, "SoundBanks", Role_Banks, false},
                                  {Role_Banks, nullptr, Role_Bank, true},
                                  {Role_Bank, "IncludedEvents", Role_Events, false},
                                  {Role_Events, nullptr, Role_Event, true}};
    for (const Step& step : kSteps)
    {
      if (step.parent != parent.m_eRole)
        continue;
      if (step.key)
      {
        if (!parent.m_bObject || strcmp(m_pKey, step.key) != 0 || parent.m_abSeen[0])
          return Role_Other;
        parent.m_abSeen[0] = true;
      }
      return step.object == object ? step.child : Role_Other;
    }
    return Role_Other;
  }

  bool Open(bool object)
  {
    if (m_lStack.size() >= kMaxDepth)
      return false;
    bool isEvent = !m_lStack.empty() && m_lStack.back().m_eRole == Role_Events;
    if (!m_lStack.empty() && m_lStack.back().m_eRole == Role_Event)
      SetField(nullptr);
    CFrame frame;
    frame.m_eRole = RoleOfNext(object);
    frame.m_bObject = object;
    frame.m_bIsEvent = isEvent;
    m_lStack.push_back(frame);
    return true;
  }

  bool Close()
  {
    CFrame frame = m_lStack.back();
    m_lStack.pop_back();
    if (frame.m_bIsEvent)
      AddEvent(frame.m_eRole == Role_Event ? frame.m_apField : nullptr);
    return true;
  }

  bool Scalar(const char* text)
  {
    if (m_lStack.empty())
      return true;
    CFrame& parent = m_lStack.back();
    if (parent.m_eRole == Role_Event)
      SetField(text);
    else if (parent.m_eRole == Role_Events)
      AddEvent(nullptr); // an element that is not an object has no name
    else
      RoleOfNext(false); // a scalar takes its member's name all the same
    return true;
  }

  // A member of an event; only strings count.
  void SetField(const char* text)
  {
    CFrame& event = m_lStack.back();
    int field = FieldIndex(m_pKey);
    if (field < 0 || event.m_abSeen[field])
      return;
    event.m_abSeen[field] = true;
    event.m_apField[field] = text;
  }

  void AddEvent(const char* const* fields)
  {
    const char* name = fields ? fields[0] : nullptr;
    if (!name || !name[0])
    {
      ++m_iNameless;
      return;
    }
    CSoundBankInfoEntry entry;
    entry.m_pName = name;
    entry.m_uEventId = fields[1] ? static_cast<uint32_t>(strtoul(fields[1], nullptr, 10)) : 0;
    double min = fields[2] ? strtod(fields[2], nullptr) : 0.0;
    entry.m_fDuration = static_cast<float>(fields[3] ? (min + strtod(fields[3], nullptr)) / 2.0 : min / 2.0);
    m_lEntries.push_back(entry);
  }

  std::vector<CFrame> m_lStack;
  const char* m_pKey = "";
};
} // namespace

void CSoundBankInfo::Load()
{
  if (!m_sText.empty())
    return;
  std::string text;
  if (!FileReadText("data/sounds/windows/soundbanksinfo.json", text))
    return;
  LoadFromText(std::move(text));
}

void CSoundBankInfo::LoadFromText(std::string text)
{
  if (!m_sText.empty())
    return;
  m_sText = std::move(text);
  if (m_sText.empty())
    return;
  // In place: the strings are unescaped and terminated inside the kept text.
  rapidjson::InsituStringStream stream(m_sText.data());
  rapidjson::Reader reader;
  CInfoReader events;
  if (!reader.Parse<rapidjson::kParseInsituFlag>(stream, events))
    return;
  for (int i = 0; i < events.m_iNameless; ++i)
    VASSERT(!"a sound event without a name");
  m_lEntries.insert(m_lEntries.end(), events.m_lEntries.begin(), events.m_lEntries.end());
}
