// The file side of a level: its JSON source, its binary cache, its bounds
// and the saved progress of its objects.
#include "Kestrune_LevelBase.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectCamera.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/Arrays.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Log.h"
#include "Vantro/Serializer.h"
#include "Vantro/_Win32/File_Posix.h"

// The cache is little-endian and written in machine order.
static_assert(std::endian::native == std::endian::little, "the level cache is little-endian");

namespace
{
// Version, fingerprint and the four bounds; then the object count.
constexpr int kCacheBoundsEnd = 24;
constexpr int kCacheHeaderSize = 28;
// Bounds of a level without objects.
constexpr int32_t kEmptyLevelHalfSize = 512;
constexpr int32_t kBoundsSnap = 8;

int32_t ClampToInt32(int64_t value)
{
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The next object id once an object of this id is in the level.
int32_t NextIdPast(int32_t id, int32_t next) { return id >= next && id < INT32_MAX ? id + 1 : next; }

bool IsSnapped(int32_t value) { return value % kBoundsSnap == 0; }

// A camera bound marked "no_mapping" stays out of the level's bounds.
bool IsMappedCameraBound(const CObject& object)
{
  const auto* bound = dynamic_cast<const CObject_Camera_Bound*>(&object);
  return bound && !bound->m_bNoMapping;
}

// The folder part of a path: up to its last '/' or '\'.
std::string FolderOf(const std::string& path)
{
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
} // namespace

CLevelBase::~CLevelBase() = default;

std::string CLevelBase::GetFolder() const
{
  ReportAssert(__FILE__, __LINE__);
  return std::string();
}

void CLevelBase::ClearObjects()
{
  m_lObjects.clear();
  m_iMinX = m_iMinY = m_iMaxX = m_iMaxY = 0;
  m_pLevelInfo = nullptr;
  m_iNextObjectId = 1;
}

std::string CLevelBase::GetJsonPath() const { return GetFolder() + "level.json"; }

std::string CLevelBase::GetCachePath() const
{
  return "processed/levels/" + m_sName + "/level.lvl";
}

bool CLevelBase::FailLoad(const std::string& report)
{
  ClearObjects();
  m_sLoadError = report;
  CKestrune::ShowError("%s", report.c_str());
  return false;
}

bool CLevelBase::Load()
{
  ClearObjects();
  m_sLoadError.clear();
  // The resource handler's watch never reloads a level by itself.
  m_Deps.m_bNoReload = 1;
  const std::string cachePath = GetCachePath();
  const std::string jsonPath = GetJsonPath();
  // A level loaded again records the source's time as it is now.
  m_Deps.m_lEntries.clear();
  m_Deps.Add(jsonPath.c_str());

  const bool editor = g_GameServices.m_bEditorEnabled;
  if (!editor && m_Deps.CheckFingerprint(cachePath.c_str()) && ReadCache(cachePath))
    return true;

  CByteArray text;
  if (!LoadProcessedFile(jsonPath.c_str(), text, true))
  {
    if (FileOpensForReading(jsonPath.c_str()))
      return FailLoad(jsonPath + ": empty or unreadable");
    // Asking for a level that is not there is no damage: the callers say
    // what it means to them.
    m_sLoadError = jsonPath + ": no such file";
    return false;
  }
  rapidjson::Document document;
  CJsonParseError parseError;
  // The size counts the terminating zero.
  if (!JsonParseText(document, reinterpret_cast<const char*>(text.Data()), static_cast<size_t>(text.Size() - 1),
                     parseError))
  {
    char reason[128];
    if (parseError.m_bTooDeep)
      snprintf(reason, sizeof(reason), "nested deeper than %i levels", kJsonMaxDepth);
    else
      snprintf(reason, sizeof(reason), "%s", CJsonDoc::GetErrorText(parseError.m_iCode));
    return FailLoad(jsonPath + ": JSON parse error: " + reason + " (line " + std::to_string(parseError.m_iLine) + ")");
  }
  // A document that is no object has no members to look in, not even an end.
  if (!document.IsObject())
    return FailLoad(jsonPath + ": no \"objects\" list");
  const auto objects = document.FindMember("objects");
  if (objects == document.MemberEnd() || !objects->value.IsArray())
    return FailLoad(jsonPath + ": no \"objects\" list");

  // The history compares later edits with the objects as the source holds them.
  if (editor)
    m_Undo.SetObjects(objects->value);

  if (!CreateObjects(objects->value))
    return FailLoad(jsonPath + ": an entry of \"objects\" is not an object");
  if (ComputeBounds() && editor &&
      !(IsSnapped(m_iMinX) && IsSnapped(m_iMinY) && IsSnapped(m_iMaxX) && IsSnapped(m_iMaxY)))
    CKestrune::ShowError("Level '%s' has unsnapped bounds.\n\nThis will cause issues when the level is placed on map. "
                         "Load the level and correct the camerabound causing the issue.",
                         m_sName.c_str());
  if (g_GameServices.m_bDataSources)
    WriteCache(cachePath);
  return true;
}

bool CLevelBase::ReadCache(const std::string& cachePath)
{
  ClearObjects();
  CByteArray bytes;
  if (!FileReadAll(cachePath.c_str(), bytes))
    return false;
  return ReadCacheData(bytes.Data(), bytes.Size(), cachePath);
}

bool CLevelBase::ReadCacheData(const uint8_t* data, int size, const std::string& cachePath)
{
  ClearObjects();
  CByteStream stream(data, size);

  // Anything short of what the cache says it holds is damage: the level is
  // read from its source instead, and the log says why. An older version or
  // other object kinds make a stale cache, which is no damage.
  auto reject = [&](const char* damage) {
    ClearObjects();
    if (damage)
      LogPrintF("Level cache %s is damaged (%s): reading the source instead", true, cachePath.c_str(), damage);
    return false;
  };
  if (size < kCacheBoundsEnd)
    return reject("shorter than its header");
  int32_t version = 0;
  int32_t fingerprint = 0;
  stream.Read(version);
  stream.Read(fingerprint);
  if (version != kLevelCacheVersion || static_cast<uint32_t>(fingerprint) != g_GameServices.m_uObjectKindFingerprint)
    return reject(nullptr);
  int32_t bounds[4] = {};
  for (int32_t& bound : bounds)
    stream.Read(bound);

  int32_t count = 0;
  if (!stream.Read(count) || count < 0 || count > stream.Remaining() / 4)
    return reject("object count");
  const uint8_t* kinds = stream.Data() + kCacheHeaderSize;
  stream.SetCursor(kCacheHeaderSize + 4 * count);

  CLevel* level = dynamic_cast<CLevel*>(this);
  m_lObjects.reserve(static_cast<size_t>(count));
  CSerializer reader;
  reader.m_iMode = CSerializer::Mode_ReadBinary;
  reader.m_pStream = &stream;
  int32_t nextId = 1;
  for (int32_t i = 0; i < count; ++i)
  {
    int32_t kind = 0;
    memcpy(&kind, kinds + 4 * i, sizeof(kind));
    if (kind < 0 || kind >= kObjectKindCount)
      return reject("object kind");
    std::shared_ptr<CObject> object = CreateObjectById(kind, level);
    if (!object)
      return reject("object kind");
    reader.m_pTargetObject = object.get();
    object->Serialize(reader);
    // A member that found too few bytes, or bytes no visitor writes (a text
    // length past the end, a flag byte other than 0 or 1, a count the rest
    // cannot hold), marks the stream: the object would otherwise load as if
    // it were stored.
    if (stream.ReadFailed())
      return reject("object properties");
    nextId = NextIdPast(object->m_iId, nextId);
    m_lObjects.push_back(std::move(object));
  }
  if (stream.Remaining() != 0)
    return reject("bytes after the last object");

  m_iMinX = bounds[0];
  m_iMinY = bounds[1];
  m_iMaxX = bounds[2];
  m_iMaxY = bounds[3];
  m_iNextObjectId = nextId;
  return true;
}

void CLevelBase::WriteCacheData(CByteStream& out) const
{
  out.Write(kLevelCacheVersion);
  out.Write(static_cast<int32_t>(g_GameServices.m_uObjectKindFingerprint));
  for (int32_t bound : {m_iMinX, m_iMinY, m_iMaxX, m_iMaxY})
    out.Write(bound);
  out.Write(static_cast<int32_t>(m_lObjects.size()));
  for (const std::shared_ptr<CObject>& object : m_lObjects)
    out.Write(object->m_iKind);
  CSerializer writer;
  writer.m_iMode = CSerializer::Mode_WriteBinary;
  writer.m_pStream = &out;
  for (const std::shared_ptr<CObject>& object : m_lObjects)
  {
    writer.m_pTargetObject = object.get();
    object->Serialize(writer);
  }
}

bool CLevelBase::WriteCache(const std::string& cachePath)
{
  CByteStream stream;
  WriteCacheData(stream);
  const std::string folder = FolderOf(cachePath);
  if (!folder.empty())
    FileCreateDirectories(folder.c_str());
  if (!FileWriteAll(cachePath.c_str(), stream.Data(), stream.Cursor()))
  {
    // Whatever cache was there no longer matches the source: nothing may
    // call it current.
    FileRemove((cachePath + ".fp").c_str());
    FileRemove(cachePath.c_str());
    LogPrintF("Could not write the level cache %s", true, cachePath.c_str());
    return false;
  }
  m_Deps.WriteFingerprint(cachePath.c_str());
  return true;
}

bool CLevelBase::CreateObjects(const rapidjson::Value& objects)
{
  m_iNextObjectId = 1;
  m_lObjects.clear();
  if (!objects.IsArray())
    return false;
  m_lObjects.reserve(objects.Size());
  CLevel* level = dynamic_cast<CLevel*>(this);
  const bool editor = g_GameServices.m_bEditorEnabled;
  for (const rapidjson::Value& element : objects.GetArray())
  {
    if (!element.IsObject())
    {
      ReportAssert("source/Kestrune_LevelBase", 200);
      return false;
    }
    std::shared_ptr<CObject> object = CreateObjectFromJson(element, level, editor);
    if (!object)
    {
      const auto type = element.FindMember("type");
      const char* text = type != element.MemberEnd() && type->value.IsString() ? type->value.GetString() : "";
      CKestrune::ShowError("%s: Removed unknown object of type: %s", m_sName.c_str(), text);
      continue;
    }
    m_iNextObjectId = NextIdPast(object->m_iId, m_iNextObjectId);
    m_lObjects.push_back(std::move(object));
  }
  return true;
}

bool CLevelBase::ComputeBounds()
{
  int64_t left = 0;
  int64_t top = 0;
  int64_t right = 0;
  int64_t bottom = 0;
  for (const std::shared_ptr<CObject>& object : m_lObjects)
  {
    if (object->m_iKind != ObjectKind_CameraBound || !IsMappedCameraBound(*object))
      continue;
    const auto* box = dynamic_cast<const CObject_Box*>(object.get());
    if (!box)
      continue;
    const int64_t x = object->m_iX;
    const int64_t y = object->m_iY;
    const int64_t w = box->m_HalfSize.x;
    const int64_t h = box->m_HalfSize.y;
    if (right - left <= 0 || bottom - top <= 0)
    {
      left = x - w;
      top = y - h;
      right = x + w;
      bottom = y + h;
    }
    else
    {
      left = std::min(left, x - w);
      top = std::min(top, y - h);
      right = std::max(right, x + w);
      bottom = std::max(bottom, y + h);
    }
  }
  bool fromCameraBounds = right - left > 0 && bottom - top > 0;
  if (!fromCameraBounds)
  {
    if (m_lObjects.empty())
    {
      left = top = -kEmptyLevelHalfSize;
      right = bottom = kEmptyLevelHalfSize;
    }
    for (const std::shared_ptr<CObject>& object : m_lObjects)
    {
      const int32_t shape = object->GetDef().m_iShape;
      if (shape == ObjectShape_Link || shape == ObjectShape_Child || shape == ObjectShape_NoPosition)
        continue;
      left = std::min<int64_t>(left, object->m_iX);
      top = std::min<int64_t>(top, object->m_iY);
      right = std::max<int64_t>(right, object->m_iX);
      bottom = std::max<int64_t>(bottom, object->m_iY);
    }
  }
  m_iMinX = ClampToInt32(left);
  m_iMinY = ClampToInt32(top);
  m_iMaxX = ClampToInt32(right);
  m_iMaxY = ClampToInt32(bottom);
  return fromCameraBounds;
}

std::string& CLevelBase::WriteJson(std::string& out) const
{
  rapidjson::Document document;
  document.SetObject();
  const CJsonNode objects = CJsonNode(document).GetOrAddMember("objects");
  objects.SetArraySize(static_cast<int>(m_lObjects.size()));
  for (size_t i = 0; i < m_lObjects.size(); ++i)
    m_lObjects[i]->WriteJson(CJsonNode(&(*objects.m_pValue)[static_cast<rapidjson::SizeType>(i)], objects.m_pAllocator));
  out = JsonToString(document);
  return out;
}

bool CLevelBase::SaveJson()
{
  std::string text;
  WriteJson(text);
  const std::string path = GetJsonPath();
  // A value JSON cannot show leaves no text: the source stays as it was
  // rather than becoming an empty file.
  if (text.empty())
  {
    CKestrune::ShowError("Failed to save level.\nA value of the level cannot be written as JSON; '%s' was not changed.",
                         path.c_str());
    return false;
  }
  const std::string folder = FolderOf(path);
  if (!folder.empty())
    FileCreateDirectories(folder.c_str());
  if (!FileWriteAll(path.c_str(), text.data(), static_cast<int>(text.size())))
  {
    CKestrune::ShowError("Failed to save level.\nCould not open '%s' for writing.", path.c_str());
    return false;
  }
  m_iModified = kLevelUnmodified;
  // What the file now holds: a history that comes back to it has nothing to save.
  if (g_GameServices.m_bEditorEnabled)
    m_Undo.MarkSaved();
  return true;
}

void CLevel::ReadSaveState(const rapidjson::Value& state)
{
  static const rapidjson::Value s_Null;
  CSerializer serializer;
  for (const std::shared_ptr<CObject>& object : m_lObjects)
  {
    char key[16];
    snprintf(key, sizeof(key), "%i", object->m_iId);
    const rapidjson::Value* value = &s_Null;
    if (state.IsObject())
    {
      const auto member = state.FindMember(key);
      if (member != state.MemberEnd())
        value = &member->value;
    }
    serializer.Clear();
    serializer.m_iMode = CSerializer::Mode_ReadJson;
    serializer.m_pTargetObject = object.get();
    // Reading never changes the value.
    serializer.m_pJsonValue = const_cast<rapidjson::Value*>(value);
    object->SerializeSaveState(serializer);
  }
}
