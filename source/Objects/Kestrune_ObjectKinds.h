#pragma once
// The table of object kinds behind the registry.

#include <cstdint>
#include <memory>

#include "Objects/Kestrune_ObjectDef.h"

using ObjectFactory = std::shared_ptr<CObject> (*)();
using ObjectDescribe = void (*)(CObjectDef& def);

struct CObjectKindRow
{
  int32_t m_iKind;
  const char* m_pTypeName;
  const char* m_pClassName;
  ObjectFactory m_pfnCreate;
  int32_t m_iShape;
  uint32_t m_uCategory;
  int32_t m_iDrawLayer;
  int32_t m_iCreationOrder;
  uint32_t m_uTypeFlags;
  int32_t m_iLevelTypes;
  const char* m_pDisplayName;
  const char* m_pAltName1;
  const char* m_pAltName2;
  const int32_t* m_piNodeKinds; // ends at -1; null for kinds that are not links
  // The kind's own inputs, outputs, aliases and reference names.
  ObjectDescribe m_pfnDescribe = nullptr;
};

// Row of a kind id 0-153.
const CObjectKindRow& GetObjectKindRow(int32_t kind);
