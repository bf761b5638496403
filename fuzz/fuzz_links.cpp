// Reads arbitrary bytes as the binary cache and the JSON of a collision
// link, then as a level's object list of nodes and links that is set up as a
// load does: outlines, joins, curves and bodies from any positions, radii and
// ends. Checks that nothing reads past the stream, that written bytes read
// back the same, and that the outlines stay within their bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Vantro/Arrays.h"
#include "Vantro/JsonNode.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
// A few dozen objects give every join and chain case.
constexpr size_t kMaxObjects = 48;

void CheckKeys(const std::string& input)
{
  CheckObjectBinary(input, ObjectKind_Link);
  // A link's JSON settles at once.
  std::shared_ptr<CObject> fromJson = CreateObjectById(ObjectKind_Link, nullptr);
  if (!ReadObjectJsonText(*fromJson, input))
    return;
  const std::string json = ObjectJsonText(*fromJson);
  std::shared_ptr<CObject> next = CreateObjectById(ObjectKind_Link, nullptr);
  if (!ReadObjectJsonText(*next, json) || ObjectJsonText(*next) != json)
    abort();
}

void CheckLevel(const std::string& input)
{
  CLevel level;
  if (!SetUpLevelFromJson(level, input, kMaxObjects))
    return;
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    auto* link = dynamic_cast<CObject_Link*>(object.get());
    if (!link)
    {
      if (auto* node = dynamic_cast<CObject_NodeBase*>(object.get()))
      {
        if (node->m_lLinks.size() > static_cast<size_t>(kMaxNodeLinks))
          abort();
      }
      continue;
    }
    const size_t body = link->m_lBodyOutline.size();
    const size_t draw = link->m_lDrawOutline.size();
    if (body % 2 || draw % 2 || body > 2 * kLinkSidePointsMax || draw > 2 * kLinkSidePointsMax)
      abort();
    CVector2 centre;
    CVector2 direction;
    link->GetCenter(centre, &direction);
    link->GetSide(centre);
    link->GetSide(CVector2{centre.x + 50.0f, centre.y - 50.0f});
    float first = 0.0f;
    float second = 0.0f;
    link->GetSideLengths(first, second);
    link->EditHitTest(centre);
    link->GetEditOutlinePoint(CVector2{1.0f, 0.5f});
    std::vector<CObject_NodeBase*> nodes;
    std::vector<CObject_Link*> links;
    CObject_Link::CollectConnected(link->m_pNodeL, nodes, links);
    if (nodes.size() > level.m_lObjects.size() || links.size() > 2 * level.m_lObjects.size())
      abort();
  }
  level.m_ContactFlags.ClearAll();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  InitObjectDefs(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 16)
    return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  CheckKeys(input);
  CheckLevel(input);
  return 0;
}
