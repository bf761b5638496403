/*
 * Chains one running CRC-32 through the object kinds in id order and lets each fresh object list
 * its own properties through a serializer. ComputeObjectKindFingerprint hands the running value to
 * AddKindToFingerprint, which adds a kind's name and then its rows, so the order of kinds and rows
 * changes the result too.
 */
#include "Kestrune_Fingerprint.h"

#include <cstring>
#include <memory>

#include <zlib.h>

#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/Serializer.h"

namespace
{
uint32_t AddWord(uint32_t crc, int32_t value)
{
  const uint32_t word = static_cast<uint32_t>(value);
  // The bytes are split off by shifts, so the result does not depend on the machine's byte order.
  const unsigned char bytes[4] = {static_cast<unsigned char>(word & 0xFF), static_cast<unsigned char>((word >> 8) & 0xFF),
                                  static_cast<unsigned char>((word >> 16) & 0xFF), static_cast<unsigned char>(word >> 24)};
  return static_cast<uint32_t>(crc32(crc, bytes, 4));
}
} // namespace

uint32_t AddKindToFingerprint(uint32_t crc, const char* typeName, CObject& object)
{
  const char* name = typeName ? typeName : "";
  crc = static_cast<uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(name), static_cast<uInt>(strlen(name))));
  CSerializer serializer;
  serializer.Clear();
  serializer.m_iMode = CSerializer::Mode_PropertyList;
  serializer.m_pTargetObject = &object;
  object.Serialize(serializer);
  for (const CPropertyEntry& row : serializer.m_lProperties)
  {
    crc = AddWord(crc, row.m_iKind);
    // The width too: an int member turned into a byte keeps its row kind
    // but moves every later member of the binary form.
    crc = AddWord(crc, row.m_iStoredWidth);
  }
  return crc;
}

uint32_t ComputeObjectKindFingerprint()
{
  uint32_t crc = 0;
  for (int32_t kind = 0; kind < kObjectKindCount; ++kind)
  {
    std::shared_ptr<CObject> object = CreateObjectById(kind, nullptr);
    if (!object)
    {
      // A kind that yields no object still adds its name, so renaming it changes the fingerprint.
      crc = static_cast<uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(GetObjectTypeName(kind)),
                                        static_cast<uInt>(strlen(GetObjectTypeName(kind)))));
      continue;
    }
    crc = AddKindToFingerprint(crc, GetObjectTypeName(kind), *object);
  }
  return crc;
}
