// Manual-edit exchange files and the focus re-read.
#include "Edit/Kestrune_EditManual.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Edit/Kestrune_Edit.h"
#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectScript.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Arrays.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/Files.h"
#include "Vantro/StringTable.h"
#include "Vantro/System.h"
#include "Vantro/Thread.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// Lines end with CR LF whatever the texts held.
std::string WithCrLf(const std::string& text)
{
  // The reserve allows for one added CR in every 16 characters; longer results still grow as
  // needed.
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text)
  {
    // Dropping each CR and adding one before each LF keeps existing CR LF pairs from doubling:
    // both "a\nb" and "a\r\nb" come out as "a\r\nb". A CR without an LF disappears.
    if (c == '\r')
      continue;
    if (c == '\n')
      out += '\r';
    out += c;
  }
  return out;
}

// The object's property rows, as the sidebar lists them.
std::vector<CPropertyEntry> ListRows(CObject& object)
{
  // Serialize is the one description of an object's members; the serializer's mode decides whether
  // it lists, reads or writes them. In listing mode the rows gather in the serializer, which is
  // local, so they can be moved out.
  CSerializer serializer;
  serializer.BeginListing();
  serializer.m_pTargetObject = &object;
  object.Serialize(serializer);
  return std::move(serializer.m_lProperties);
}

// Changes the object in place. Serialize works on the caller's JSON value through a pointer, so no
// copy is made.
void ReadObjectJson(CObject& object, rapidjson::Value& json)
{
  CSerializer serializer;
  serializer.m_iMode = CSerializer::Mode_ReadJson;
  serializer.m_pTargetObject = &object;
  serializer.m_pJsonValue = &json;
  object.Serialize(serializer);
}

bool IsIntegerKind(int32_t kind)
{
  // An object reference is kept as the number of its object, so it is read like any other integer.
  return kind == PropertyKind_Int || kind == PropertyKind_Angle || kind == PropertyKind_DurationMs ||
         kind == PropertyKind_ObjectRef;
}

// The leading decimal integer, limited to int32; 0 when there is none.
int32_t LeadingInteger(const std::string& text)
{
  errno = 0;
  // Text after the digits is ignored: "12 px" gives 12 and "abc" gives 0. strtoll stops at the
  // limits of its own type, so even a huge number lands in one of the two tests below, and
  // "99999999999" gives 2147483647.
  const long long value = strtoll(text.c_str(), nullptr, 10);
  if (value > INT_MAX)
    return INT_MAX;
  if (value < INT_MIN)
    return INT_MIN;
  return static_cast<int32_t>(value);
}

// The row's value in the JSON type its member reads.
void SetTypedMember(rapidjson::Value& member, JsonAllocator& allocator, const CPropertyEntry& row,
                    const std::string& text)
{
  if (IsIntegerKind(row.m_iKind))
    member.SetInt(LeadingInteger(text));
  else if (row.m_iKind == PropertyKind_Check)
    member.SetInt(LeadingInteger(text) != 0 ? 1 : 0);
  else if (row.m_iKind == PropertyKind_Float)
  {
    double value = strtod(text.c_str(), nullptr);
    // JSON has no infinity or NaN, and the member is a float.
    if (!std::isfinite(value) || std::fabs(value) > FLT_MAX)
    {
      LogPrintF("Manual edit: '%s' of %s is no float; 0 is used", true, text.c_str(), row.m_sKey.c_str());
      value = 0.0;
    }
    member.SetDouble(value);
  }
  else
    member.SetString(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

int64_t FileTimeOf(const char* path)
{
  char mapped[256];
  CSysFileInfo info;
  // 0 stands for every failure: a refused path, one that cannot be mapped, or a missing file. The
  // stored times use 0 for a file that is not being watched.
  if (!FileCheckProgramPath("GetManualEditFileTime", path) || !FileMapPath(mapped, path)[0] ||
      !Sys_Stat(mapped, info))
    return 0;
  // Seconds and nanoseconds in one number, so two saves within the same second can still be told
  // apart: 5 s and 20 ns give 5000000020.
  return info.m_iModifiedTime * 1000000000 + info.m_iModifiedNanoseconds;
}

bool ReadTextFile(const char* path, std::string& out)
{
  CByteArray bytes;
  if (!FileReadAll(path, bytes))
  {
    // An empty file is a text too.
    if (!FileOpensForReading(path))
      return false;
    out.clear();
    return true;
  }
  out.assign(reinterpret_cast<const char*>(bytes.Data()), static_cast<size_t>(bytes.Size()));
  return true;
}

bool HasOpenScreen() { return GetKestruneUI().IsScreenOpen(); }
} // namespace

// Runs the object through Serialize twice, first as JSON and then as sidebar rows. The rows come
// second so that their values win where both have the key.
std::string FormatManualEditText(CObject& object)
{
  CStringTable table;
  rapidjson::Document json;
  json.SetObject();
  {
    CSerializer serializer;
    serializer.m_iMode = CSerializer::Mode_WriteJson;
    serializer.m_pTargetObject = &object;
    serializer.m_pJsonValue = &json;
    serializer.m_pJsonAllocator = &json.GetAllocator();
    object.Serialize(serializer);
  }
  char number[32];
  for (const auto& member : json.GetObject())
  {
    const std::string name(member.name.GetString(), member.name.GetStringLength());
    // Strings and integers are taken from the JSON. Floats, nested values and other types are
    // skipped here and reach the file if the listing has a row for them.
    if (member.value.IsString())
      table.m_lEntries.push_back({name, std::string(member.value.GetString(), member.value.GetStringLength())});
    else if (member.value.IsInt())
    {
      snprintf(number, sizeof(number), "%i", member.value.GetInt());
      table.m_lEntries.push_back({name, number});
    }
  }
  for (const CPropertyEntry& row : ListRows(object))
    table.Set(row.m_sKey.c_str(), row.m_sValue.c_str());
  return WithCrLf(table.ToText('='));
}

int64_t GetManualEditFileTime(const char* path) { return FileTimeOf(path); }

bool ApplyManualEditLines(CObject& object, const CStringTable& lines, const CStringTable& written)
{
  // Starts from the object's complete JSON, so reading it back gives unedited members the values
  // they already have.
  rapidjson::Document json;
  json.SetObject();
  object.WriteJson(CJsonNode(&json, &json.GetAllocator()));
  bool applied = false;
  for (const CPropertyEntry& row : ListRows(object))
  {
    // A row whose line was removed from the file is left unchanged, and so is one with nothing
    // after its equals sign.
    const int index = lines.FindIndex(row.m_sKey.c_str());
    if (index < 0)
      continue;
    const std::string& value = lines.m_lEntries[static_cast<size_t>(index)].m_sValue;
    if (value.empty())
      continue;
    // Only what was changed in the file: every selected object gets the
    // change, not the first object's other values.
    const int before = written.FindIndex(row.m_sKey.c_str());
    if (before >= 0 && written.m_lEntries[static_cast<size_t>(before)].m_sValue == value)
      continue;
    CJsonNode node(&json, &json.GetAllocator());
    // The member is added if the object's JSON left it out. The pointer is used at once, since
    // adding another member to a RapidJSON object may move the existing ones.
    rapidjson::Value* member = node.GetOrAddMember(row.m_sKey.c_str()).m_pValue;
    if (!member)
      continue;
    SetTypedMember(*member, json.GetAllocator(), row, value);
    applied = true;
  }
  // With no changed line the object has not been touched, and false tells the caller to record
  // nothing.
  if (!applied)
    return false;
  ReadObjectJson(object, json);
  VASSERT(object.m_iKind >= 1);
  return true;
}

void OpenWithDesktop(const char* path)
{
  if (!g_pSystem)
    return;
  // Quoted: the whole name is the one thing to open, blanks and all.
  const std::string command = std::string("\"") + path + "\"";
  g_pSystem->RunCommand(command.c_str(), 0);
}

void CEdit::OpenManualEdit()
{
  CLevel* level = m_pLevel;
  if (!level || m_Selection.m_lSelected.empty())
    return;
  // The text comes from the first selected object, but CheckExternalEdits applies the edited lines
  // to the whole selection.
  CObject* object = CEditSelection::Resolve(m_Selection.m_lSelected.front(), *level);
  if (!object)
    return;
  const std::string text = FormatManualEditText(*object);
  if (!FileWriteAll(kManualEditFile, text.data(), static_cast<int>(text.size())))
  {
    LogPrintF("Failed to write %s", true, kManualEditFile);
    return;
  }
  // The text and the file time are the baseline for CheckExternalEdits. The time is taken after
  // the write, so this write does not count as an edit. A failed write returns before either is
  // replaced.
  m_sManualEditWritten = text;
  m_iManualEditTime = GetManualEditFileTime(kManualEditFile);
  OpenWithDesktop(kManualEditFile);
}

void CEdit::OpenScriptEdit()
{
  CLevel* level = m_pLevel;
  if (!level || m_Selection.m_lSelected.empty())
    return;
  CObject* object = CEditSelection::Resolve(m_Selection.m_lSelected.front(), *level);
  if (!object)
    return;
  rapidjson::Document json;
  json.SetObject();
  object->WriteJson(CJsonNode(&json, &json.GetAllocator()));
  std::string script;
  auto found = json.FindMember("script");
  // An object without script text still gets a file, an empty one, to write in.
  if (found != json.MemberEnd() && found->value.IsString())
    script.assign(found->value.GetString(), found->value.GetStringLength());
  const std::string text = WithCrLf(script);
  if (!FileWriteAll(kScriptEditFile, text.data(), static_cast<int>(text.size())))
  {
    LogPrintF("Failed to write %s", true, kScriptEditFile);
    return;
  }
  m_iScriptTime = GetManualEditFileTime(kScriptEditFile);
  OpenWithDesktop(kScriptEditFile);
}

// Looks at four sources in turn, each by its own stored time or result. The two file checks stay
// idle until OpenManualEdit or OpenScriptEdit has stored a time.
void CEdit::CheckExternalEdits()
{
  // 1. Resources changed on disk.
  if (g_GameServices.m_pResourceHandler && g_GameServices.m_pResourceHandler->ReloadChanged())
  {
    // The selection is refreshed when no editor job runs, the level is loaded and no screen is
    // open.
    const bool jobRunning = g_pKestrune && g_pKestrune->IsEditorJobRunning();
    if (!jobRunning && m_pLevel && m_pLevel->GetLoadState() == kResourceLoaded && !HasOpenScreen())
      RefreshSelection();
  }
  // 2. The settings file.
  if (g_pKestrune)
  {
    // A changed time across the call is how a reread of the settings is noticed.
    const int64_t before = g_pKestrune->m_Config.m_iConfigModifiedTime;
    g_pKestrune->CheckExternalSettingsEdit();
    if (g_pKestrune->m_Config.m_iConfigModifiedTime != before && !HasOpenScreen())
      RefreshSelection();
  }
  // 3. The properties file.
  if (m_iManualEditTime != 0)
  {
    const int64_t fileTime = GetManualEditFileTime(kManualEditFile);
    // The file must be newer. A missing file has time 0 and is passed over, so the watch goes on
    // if it appears again.
    if (m_iManualEditTime < fileTime)
    {
      std::string text;
      if (ReadTextFile(kManualEditFile, text) && m_pLevel)
      {
        CLevel& level = *m_pLevel;
        // Both texts go through the same parser, so line ends and layout cannot make equal values
        // look different.
        CStringTable lines, written;
        lines.Parse(text.data(), text.size(), '=');
        written.Parse(m_sManualEditWritten.data(), m_sManualEditWritten.size(), '=');
        // Tells later whether this level's own history has grown. An object of the map level is
        // recorded through that level, so a change alone is no reason to commit here.
        const size_t changesBefore = level.m_Undo.m_lChanges.size();
        bool changed = false;
        for (int32_t id : m_Selection.m_lSelected)
        {
          CObject* object = CEditSelection::Resolve(id, level);
          if (!object)
            continue;
          // A world-map object changes in its own level.
          CLevel& owner = (id & kObjectIdMapLevel) && level.m_spMapLevel ? *level.m_spMapLevel : level;
          // The id can be among the rows of the file, so it is remembered before the lines are
          // applied.
          const int32_t ownId = object->m_iId;
          if (!ApplyManualEditLines(*object, lines, written))
            continue;
          // The history knows objects by their ids: an id stays as it is.
          if (object->m_iId != ownId)
          {
            LogPrintF("Manual edit: the id %i is refused for object %i", true, object->m_iId, ownId);
            object->m_iId = ownId;
          }
          // The operator |= does not short-circuit, so the change is recorded for each object even
          // after the first has set the flag.
          changed |= owner.RecordObjectChange(*object, &m_Selection);
        }
        // The file as read is what the next read-back compares with.
        m_sManualEditWritten = text;
        if (changed)
        {
          RefreshSelection();
          BuildToolbar(-1);
          if (level.m_Undo.m_lChanges.size() > changesBefore)
            level.m_Undo.CommitAction("Manual edit", &m_Selection);
        }
      }
      // Stored whatever came of the edit, so one file time is handled once.
      m_iManualEditTime = fileTime;
    }
  }
  // 4. The script file.
  if (m_iScriptTime != 0)
  {
    const int64_t fileTime = GetManualEditFileTime(kScriptEditFile);
    // Any difference counts here, not just a newer time. A deleted file gives 0, fails to read and
    // shows the error; the 0 then stored ends the watch.
    if (m_iScriptTime != fileTime)
    {
      std::string text;
      bool read = false;
      // The program that saves the file may still have it open, so the read is tried up to
      // kScriptReadTries times. SleepMs holds up the calling thread between tries.
      for (int attempt = 0; attempt < kScriptReadTries && !read; ++attempt)
      {
        read = ReadTextFile(kScriptEditFile, text);
        if (!read)
          SleepMs(kScriptReadRetryMs);
      }
      if (!read)
        CKestrune::ShowError("Failed to load %s", kScriptEditFile);
      else if (m_pLevel && !m_Selection.m_lSelected.empty())
      {
        const int32_t id = m_Selection.m_lSelected.front();
        CObject* object = CEditSelection::Resolve(id, *m_pLevel);
        // The cast gives null for a missing object as well as for one of another class, so the
        // test below covers both before m_iKind is read.
        auto* script = dynamic_cast<CObject_Script*>(object);
        if (script && (object->m_iKind == kObjectKindScript || object->m_iKind == kObjectKindNpc))
        {
          // CommitObjectEdit takes the owning pointer while Resolve gives a plain one, so the
          // owner is looked up in the level's list. An object that is not in that list is left
          // unchanged.
          std::shared_ptr<CObject> shared;
          for (const std::shared_ptr<CObject>& candidate : m_pLevel->m_lObjects)
            if (candidate.get() == object)
              shared = candidate;
          if (shared)
          {
            // Back to the line ends the level file keeps.
            std::string content;
            content.reserve(text.size());
            for (char c : text)
              if (c != '\r')
                content += c;
            script->m_sScript = content;
            // The failure mark belonged to the old text, so it is cleared along with it.
            script->m_bFailed = false;
            CommitObjectEdit(shared, true, false);
            m_pLevel->m_Undo.CommitAction("Edit script", &m_Selection);
          }
        }
      }
      // Stored after a failure too, so the error is not shown again for the same file time.
      m_iScriptTime = fileTime;
    }
  }
}
