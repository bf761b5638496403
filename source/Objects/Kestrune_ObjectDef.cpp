/*
 * Keeps one descriptor for each object kind, built from the rows of the kind table, and makes
 * level objects through them. The registry takes ids, shapes, categories and type names from the
 * rows as it is built, so lookup by type name works before InitObjectDefs; draw layers, type
 * flags, action lists and alternative names are filled in only when that runs.
 * CreateObjectFromJson turns the "type" text into an id and passes it to CreateObjectById, which
 * gets a new object from the descriptor and runs the defaults pass. The JSON is then read over
 * those defaults.
 */
#include "Objects/Kestrune_ObjectDef.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <strings.h>

#include <rapidjson/document.h>

#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectKinds.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/Log.h"
#include "Vantro/Serializer.h"
#include "Vantro/Str.h"
#include "Vantro/WorkerPool.h"

CNameAlias MakeNameAlias(const char* name, const char* standsFor)
{
  return CNameAlias{name ? name : "", standsFor ? standsFor : "", 1};
}

CNameAlias MakeNameEntry(const char* name) { return CNameAlias{name ? name : "", "", 0}; }

CObjectDef::CObjectDef() = default;
CObjectDef::~CObjectDef() = default;

void CObjectDef::Describe() {}

std::shared_ptr<CObject> CObjectDef::Create(CLevel*) { return nullptr; }

void CObjectDef::Init(bool editorEnabled)
{
  // Has to come first: it assigns the display name from the row, and the fallback and title case
  // below work on the result.
  Describe();
  if (m_sDisplayName.empty())
    m_sDisplayName = m_pTypeName;
  StrToTitle(m_sDisplayName);
  if (editorEnabled)
    LoadEditIcon();
}

void CObjectDef::LoadEditIcon()
{
  if (!m_EditIcon.m_spTexture)
  {
    char path[256];
    snprintf(path, sizeof(path), "%s%s", kObjectIconPrefix, m_pTypeName);
    // A missing icon is no error: the editor then draws the kind without one.
    LoadImage(m_EditIcon, path, -1, 0x40000200u);
  }
}

void CObjectDef::AddInput(const char* name, ObjectPlainHandler handler, uint8_t deferred)
{
  CObjectAction action;
  action.m_sInput = name ? name : "";
  action.m_iDeferred = deferred;
  action.m_pfnPlain = handler;
  m_lPlainActions.push_back(std::move(action));
}

void CObjectDef::AddInputWithArgs(const char* name, ObjectArgHandler handler, uint8_t deferred)
{
  CObjectAction action;
  action.m_sInput = name ? name : "";
  action.m_iDeferred = deferred;
  action.m_pfnArgs = handler;
  m_lArgActions.push_back(std::move(action));
}

void CObjectDef::AddReferenceName(const char* name) { m_lReferenceNames.emplace_back(name ? name : ""); }

namespace
{
const CObjectAction* FindAction(const std::vector<CObjectAction>& actions, const char* name)
{
  // Most kinds have no actions of one sort: nothing to measure then.
  if (actions.empty())
    return nullptr;
  // Measured once: comparing with a C string would measure it per action.
  const std::string_view wanted = name ? std::string_view(name) : std::string_view();
  // The first match wins, so a second action added under the same name to the same table is not
  // found here. Case counts, and a null name is looked up as the empty one.
  for (const CObjectAction& action : actions)
  {
    if (std::string_view(action.m_sInput) == wanted)
      return &action;
  }
  return nullptr;
}
} // namespace

const CObjectAction* CObjectDef::FindPlainAction(const char* name) const { return FindAction(m_lPlainActions, name); }
const CObjectAction* CObjectDef::FindArgAction(const char* name) const { return FindAction(m_lArgActions, name); }

namespace
{
// One descriptor class for every row of the table: the row decides the
// describe and the object class.
class CObjectDef_Row : public CObjectDef
{
public:
  explicit CObjectDef_Row(const CObjectKindRow& row) : m_Row(row) {}

  void Describe() override
  {
    m_iDrawLayer = m_Row.m_iDrawLayer;
    // Bits above the 11 known flags are dropped: 0xC01 becomes 0x401.
    m_uTypeFlags = m_Row.m_uTypeFlags & kObjectTypeFlagMask;
    m_iLevelTypes = m_Row.m_iLevelTypes;
    m_iCreationOrder = m_Row.m_iCreationOrder;
    m_sDisplayName = m_Row.m_pDisplayName ? m_Row.m_pDisplayName : "";
    m_sAltName1 = m_Row.m_pAltName1 ? m_Row.m_pAltName1 : "";
    m_sAltName2 = m_Row.m_pAltName2 ? m_Row.m_pAltName2 : "";
    m_lNodeKinds.clear();
    // The row's list ends at its first negative entry, so {3, 7, -1} gives 3 and 7; a null list
    // gives none.
    for (const int32_t* node = m_Row.m_piNodeKinds; node && *node >= 0; ++node)
      m_lNodeKinds.push_back(*node);
    // Runs last, so the kind's own function can add to or replace what the row has just set.
    if (m_Row.m_pfnDescribe)
      m_Row.m_pfnDescribe(*this);
  }

  std::shared_ptr<CObject> Create(CLevel*) override { return m_Row.m_pfnCreate(); }

private:
  // Held by reference: the row has to outlive the descriptor.
  const CObjectKindRow& m_Row;
};

struct CRegistry
{
  CRegistry()
  {
    for (int32_t kind = 0; kind < kObjectKindCount; ++kind)
    {
      const CObjectKindRow& row = GetObjectKindRow(kind);
      VASSERT(row.m_iKind == kind);
      auto def = std::make_unique<CObjectDef_Row>(row);
      def->m_uTypeFlags = 0;
      def->m_iKind = kind;
      def->m_iShape = row.m_iShape;
      def->m_uCategory = row.m_uCategory;
      def->m_iCreationOrder = row.m_iCreationOrder;
      def->m_pTypeName = row.m_pTypeName;
      def->m_pClassName = row.m_pClassName;
      m_apTypeNames[kind] = row.m_pTypeName;
      m_apDefs[kind] = std::move(def);
    }
    // The end mark FindObjectKindByType stops at; it keeps no count of its own.
    m_apTypeNames[kObjectKindCount] = nullptr;
  }

  std::unique_ptr<CObjectDef> m_apDefs[kObjectKindCount];
  const char* m_apTypeNames[kObjectKindCount + 1];
  // What ids outside the table get.
  CObjectDef m_Empty;
};

CRegistry& Registry()
{
  // Built on the first call, so code that runs during static initialisation may ask for a
  // descriptor too.
  static CRegistry s_Registry;
  return s_Registry;
}

// Registered before the entry point, as the design has it.
const CRegistry& s_RegistryAtStart = Registry();
} // namespace

CObjectDef& GetObjectDef(int32_t kind)
{
  CRegistry& registry = Registry();
  // The shared descriptor is handed out writable: a change made through one bad id shows for all
  // the others.
  if (kind < 0 || kind >= kObjectKindCount)
    return registry.m_Empty;
  return *registry.m_apDefs[kind];
}

const char* GetObjectTypeName(int32_t kind)
{
  if (kind < 0 || kind >= kObjectKindCount)
    return nullptr;
  return Registry().m_apTypeNames[kind];
}

void InitObjectDefs(bool editorEnabled)
{
  // Once per run: a second describe would append the kinds' lists again.
  static bool s_bDone = false;
  if (s_bDone)
    return;
  s_bDone = true;
  // A cache build on several threads loads the kinds' icons side by side
  // once every kind is described: each is a picture of its own.
  CWorkerPool* const pool = editorEnabled ? GetBuildPool() : nullptr;
  // With a pool, Init gets false and leaves the icons to the parallel pass below. The describing
  // stays on this thread, in id order.
  for (int32_t kind = 0; kind < kObjectKindCount; ++kind)
    GetObjectDef(kind).Init(editorEnabled && !pool);
  if (pool)
    pool->ParallelFor(kObjectKindCount, [](int kind) { GetObjectDef(kind).LoadEditIcon(); });
}

std::shared_ptr<CObject> CreateObjectById(int32_t kind, CLevel* level)
{
  if (kind < 0 || kind >= kObjectKindCount)
  {
    VASSERT(false && "object kind outside the table");
    return nullptr;
  }
  std::shared_ptr<CObject> object = GetObjectDef(kind).Create(level);
  if (!object)
    return nullptr;
  // Kind and level are set before Serialize, so the defaults pass can already read them.
  object->m_iKind = kind;
  object->m_pLevel = level;
  CSerializer serializer;
  serializer.m_iMode = CSerializer::Mode_Defaults;
  serializer.m_pTargetObject = object.get();
  object->Serialize(serializer);
  return object;
}

int32_t FindObjectKindByType(const char* type)
{
  if (!type || !*type)
    return -1;
  const char* const* names = Registry().m_apTypeNames;
  for (int32_t kind = 0; names[kind]; ++kind)
  {
    if (strcasecmp(names[kind], type) == 0)
      return kind;
  }
  return -1;
}

std::shared_ptr<CObject> CreateObjectFromJson(const rapidjson::Value& json, CLevel* level, bool editorEnabled)
{
  const char* type = "";
  if (json.IsObject())
  {
    auto member = json.FindMember("type");
    if (member != json.MemberEnd() && member->value.IsString())
      type = member->value.GetString();
  }
  int32_t kind = FindObjectKindByType(type);
  // Kind 0 is refused just as -1 is, although CreateObjectById accepts it.
  if (kind < 1)
  {
    kind = -1;
    if (editorEnabled)
    {
      for (int32_t k = 0; k < kObjectKindCount; ++k)
      {
        const CObjectDef& def = GetObjectDef(k);
        // Unlike the type name, these compare with case, and the lowest matching id wins. They
        // stay empty until InitObjectDefs has described the kinds.
        if (def.m_sAltName1 == type || def.m_sAltName2 == type)
        {
          kind = k;
          break;
        }
      }
    }
    if (kind < 1)
      return nullptr;
  }
  std::shared_ptr<CObject> object = CreateObjectById(kind, level);
  if (!object)
    return nullptr;
  CSerializer serializer;
  serializer.m_iMode = CSerializer::Mode_ReadJson;
  serializer.m_pTargetObject = object.get();
  // The serializer's pointer is not const, hence the cast; the JSON value has to stay alive until
  // Serialize returns.
  serializer.m_pJsonValue = const_cast<rapidjson::Value*>(&json);
  object->Serialize(serializer);
  VASSERT(object->m_iKind >= 1);
  return object;
}
