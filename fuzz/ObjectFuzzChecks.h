#pragma once
// The checks every object-kind fuzz target runs on its input: read as the
// kind's binary cache form and as its JSON form; and what the targets share
// to read it as a saved state or a level's object list and to count bodies.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include <box2d/box2d.h>
#include <rapidjson/document.h>

#include "Kestrune_Level.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/Arrays.h"
#include "Vantro/JsonNode.h"
#include "tests/source/Objects/ObjectAllRowsFixture.h"

inline std::string ObjectBinaryBytes(CObject& object)
{
  const CByteStream stream = WriteObjectBinary(object);
  return std::string(reinterpret_cast<const char*>(stream.Data()), static_cast<size_t>(stream.Cursor()));
}

// Nothing reads past the input, and what is written back reads to the same
// bytes again; make gives a new object of the kind.
template <typename Make>
void CheckBinaryOf(const std::string& input, Make make)
{
  std::shared_ptr<CObject> object = make();
  if (ReadObjectBinary(*object, input.data(), static_cast<int>(input.size())) > static_cast<int>(input.size()))
    abort();
  const std::string bytes = ObjectBinaryBytes(*object);
  std::shared_ptr<CObject> again = make();
  ReadObjectBinary(*again, bytes.data(), static_cast<int>(bytes.size()));
  if (ObjectBinaryBytes(*again) != bytes)
    abort();
}

inline void CheckObjectBinary(const std::string& input, int32_t kind)
{
  CheckBinaryOf(input, [kind] { return CreateObjectById(kind, nullptr); });
}

// The JSON text of what was read settles within a few passes. Returns the
// object read from the input, or null when the input is not its JSON.
template <typename Make>
std::shared_ptr<CObject> CheckJsonOf(const std::string& input, Make make)
{
  std::shared_ptr<CObject> object = make();
  if (!ReadObjectJsonText(*object, input))
    return nullptr;
  std::string json = ObjectJsonText(*object);
  for (int pass = 0;; ++pass)
  {
    std::shared_ptr<CObject> next = make();
    if (!ReadObjectJsonText(*next, json))
      abort();
    std::string text = ObjectJsonText(*next);
    if (text == json)
      break;
    if (pass == 4)
      abort();
    json = std::move(text);
  }
  return object;
}

inline std::shared_ptr<CObject> CheckObjectJson(const std::string& input, int32_t kind)
{
  return CheckJsonOf(input, [kind] { return CreateObjectById(kind, nullptr); });
}

// The object's saved state read from a JSON value; the allocator, when
// given, lets the kind's reader rewrite old keys in place.
inline void ReadObjectSaveState(CObject& object, rapidjson::Value& value,
                                JsonAllocator* allocator = nullptr)
{
  CSerializer serializer;
  serializer.m_iMode = CSerializer::Mode_ReadJson;
  serializer.m_pTargetObject = &object;
  serializer.m_pJsonValue = &value;
  serializer.m_pJsonAllocator = allocator;
  object.SerializeSaveState(serializer);
}

// The input as a level's object list of at most maxObjects, each object
// made as a load makes it, and the level set up; false when it is not such
// a list.
inline bool SetUpLevelFromJson(CLevel& level, const std::string& input, size_t maxObjects)
{
  rapidjson::Document document;
  if (!JsonParseText(document, input.c_str(), input.size()) || !document.IsArray() || document.Size() > maxObjects)
    return false;
  for (const rapidjson::Value& value : document.GetArray())
  {
    std::shared_ptr<CObject> object = CreateObjectFromJson(value, &level, false);
    if (object)
      level.m_lObjects.push_back(object);
  }
  level.ResetRuntime();
  level.SetUp();
  return true;
}

// Each kind's binary and JSON forms of the input (the JSON object made
// alone in a level with the saved state read from the same text, then
// exercised), and the input as a level of at most 32 objects, exercised.
template <size_t N, typename Exercise>
void CheckKindsAndLevel(const std::string& input, const int32_t (&kinds)[N], Exercise exercise)
{
  for (const int32_t kind : kinds)
  {
    CheckObjectBinary(input, kind);
    std::shared_ptr<CObject> object = CheckObjectJson(input, kind);
    if (!object)
      continue;
    rapidjson::Document document;
    if (JsonParseText(document, input.data(), input.size()))
      ReadObjectSaveState(*object, document, &document.GetAllocator());
    CLevel level;
    object->m_iId = 1;
    object->m_pLevel = &level;
    level.m_lObjects.push_back(object);
    object->Create();
    exercise(level);
    level.m_lObjects.clear();
  }
  CLevel level;
  if (SetUpLevelFromJson(level, input, 32))
    exercise(level);
}

// Lets go of an object a target built into its level and played: its
// effects, its timers, its bodies and the level's lists of it.
inline void ReleasePlayedObject(CLevel& level, CObject& object)
{
  level.m_Scene.Clear();
  level.m_GameTimers.CancelAll(object);
  level.m_TickTimers.CancelAll(object);
  object.OnDestroy();
  object.m_pBody = nullptr;
  level.m_lRuntimeObjects.clear();
  level.m_lObjects.clear();
  object.m_pLevel = nullptr;
}

// Each kind reads the input in its binary and JSON forms; play then takes
// the object read from the JSON, or a fresh one of the kind.
template <typename Play>
void CheckAndPlayEachKind(const std::string& input, std::initializer_list<int32_t> kinds, Play play)
{
  for (const int32_t kind : kinds)
  {
    CheckObjectBinary(input, kind);
    std::shared_ptr<CObject> object = CheckObjectJson(input, kind);
    if (!object)
      object = CreateObjectById(kind, nullptr);
    play(object, input);
  }
}

inline int BodyCount(const b2World& world)
{
  int count = 0;
  for (const b2Body* body = world.GetBodyList(); body; body = body->GetNext())
    ++count;
  return count;
}
