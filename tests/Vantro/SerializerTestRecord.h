/*
 * A single Serialize method lists the record's members, and the mode set on the CSerializer
 * decides whether that visit reads or writes them. The free functions attach either a JSON value
 * with its allocator or a byte stream to a fresh serializer and run the visit, so both formats
 * pass through the same calls in the same order. Two helpers return finished JSON text or bytes,
 * and one feeds bytes back into a record.
 */
#pragma once
// A record with one member of each core member type, and the visits the
// serializer tests, fuzz targets and benchmark run over it.

#include <cstring>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Vantro/Arrays.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Serializer.h"

// No count is passed along with these lists, so the null entry has to stay last.
inline const char* const kTestShapeNames[] = {"circle", "box", "polygon", nullptr};
inline const char* const kTestFlagNames[] = {"solid", "visible", "sensor", "static", nullptr};

struct CSerializerTestRecord
{
  // The initialisers repeat the defaults handed over in Serialize, such as 5 for "count", so
  // change both together.
  int32_t m_iCount = 5;
  int8_t m_bLegacy = 0;
  bool m_bEnabled = true;
  float m_fSpeed = 1.5f;
  std::string m_sName = "ball";
  CIntPair m_Size = {32, 32};
  CVector2 m_vOffset;
  CIntRect m_GfxBound;
  CFloatRect m_Area;
  int32_t m_iAngle = 0;
  Color32 m_uColour = 0xFFFFFFFF;
  std::vector<std::string> m_lTags;
  int32_t m_iShape = 0;
  uint32_t m_uFlags = 0x3;

  void Serialize(CSerializer& s)
  {
    s.SerializeInt("count", &m_iCount, 5);
    // The int8_t member goes through SerializeBool, which gets no default here, while the bool
    // goes through SerializeByte with one.
    s.SerializeBool("legacy", &m_bLegacy);
    s.SerializeByte("enabled", &m_bEnabled, true);
    s.SerializeFloat("speed", &m_fSpeed, 1.5f);
    s.SerializeString("name", &m_sName, "ball");
    s.SerializeIntPair("size", &m_Size, {32, 32});
    s.SerializeVec2("offset", &m_vOffset, {0.0f, 0.0f});
    s.SerializeGfxBound(&m_GfxBound, {});
    s.SerializeFloatRect("area", &m_Area, {});
    s.SerializeAngle("angle", &m_iAngle, 0);
    s.SerializeColor("colour", &m_uColour, 0xFFFFFFFF);
    s.SerializeStringList("tags", &m_lTags);
    s.SerializeEnum("shape", &m_iShape, 0, kTestShapeNames);
    s.SerializeFlags("flags", &m_uFlags, 0x3, kTestFlagNames);
  }
};

// Every member away from its default.
inline CSerializerTestRecord FilledTestRecord()
{
  CSerializerTestRecord record;
  record.m_iCount = -12;
  // 3 is neither 0 nor 1, so squeezing the byte into a truth value would show up as a change.
  record.m_bLegacy = 3;
  record.m_bEnabled = false;
  record.m_fSpeed = 0.1f;
  // The quotes need escaping in JSON, which a plain word would not exercise.
  record.m_sName = "bumper \"left\"";
  record.m_Size = {64, -8};
  // Only the first component leaves its default, so the pair has to be compared as a whole.
  record.m_vOffset = {1.5f, 0.0f};
  record.m_GfxBound = {10, 20, 110, 70};
  record.m_Area = {0.0f, 0.0f, 1.0f, 2.0f};
  record.m_iAngle = 1570796;
  record.m_uColour = 0x80FF0000;
  record.m_lTags = {"a", "", "ünïcode"};
  record.m_iShape = 2;
  record.m_uFlags = 0x5;
  return record;
}

inline void SerializeJson(CSerializerTestRecord& record, int32_t mode, rapidjson::Value& value,
                          JsonAllocator& allocator)
{
  CSerializer s;
  s.m_iMode = mode;
  s.m_pTargetObject = &record;
  s.m_pJsonValue = &value;
  s.m_pJsonAllocator = &allocator;
  record.Serialize(s);
}

inline std::string TestRecordToJson(CSerializerTestRecord& record)
{
  rapidjson::Document document;
  // A new document holds null, and members can only be added to an object.
  document.SetObject();
  SerializeJson(record, CSerializer::Mode_WriteJson, document, document.GetAllocator());
  return JsonToString(document);
}

inline void SerializeStream(CSerializerTestRecord& record, int32_t mode, CByteStream& stream)
{
  CSerializer s;
  s.m_iMode = mode;
  s.m_pTargetObject = &record;
  s.m_pStream = &stream;
  record.Serialize(s);
}

// The bytes mode 4 writes (the first cursor bytes of the stream).
inline std::string TestRecordToBinary(CSerializerTestRecord& record)
{
  CByteStream stream;
  SerializeStream(record, CSerializer::Mode_WriteBinary, stream);
  // The explicit length keeps zero bytes that a C string would end at.
  return std::string(reinterpret_cast<const char*>(stream.Data()), static_cast<size_t>(stream.Cursor()));
}

// Reads from an owned copy, so a read past the end shows under the sanitizers.
inline void TestRecordFromBinary(CSerializerTestRecord& record, const std::string& bytes)
{
  CByteArray copy;
  copy.Allocate(static_cast<int>(bytes.size()));
  // memcpy needs valid pointers even for a length of zero, so empty input skips it.
  if (!bytes.empty())
    memcpy(copy.Data(), bytes.data(), bytes.size());
  CByteStream stream(std::move(copy));
  SerializeStream(record, CSerializer::Mode_ReadBinary, stream);
}
