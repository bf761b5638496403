// Reads arbitrary bytes as the binary cache and the JSON of a world-map link,
// then as a level's object list of map areas and links that is set up as a
// load does: paths from any positions, sizes and ends. Checks that nothing
// reads past the stream, that written bytes read back the same, and that
// every path runs between its areas' centres within its bounds and its
// point limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectMapLink.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
constexpr int32_t kKindMapLink = 102;
constexpr size_t kMaxObjects = 32;
constexpr size_t kMaxPathPoints = 2 * kMapLinkHalfPointsMax + 3;

// The areas' own sums are not what this target checks, and a level's
// coordinates are far smaller than int32: inputs holding a number of more
// than eight digits are not read as a level.
bool NumbersInRange(const std::string& input)
{
  size_t run = 0;
  for (const char c : input)
  {
    run = c >= '0' && c <= '9' ? run + 1 : 0;
    if (run > 8)
      return false;
  }
  return true;
}

void CheckLevel(const std::string& input)
{
  if (!NumbersInRange(input))
    return;
  CLevel level;
  if (!SetUpLevelFromJson(level, input, kMaxObjects))
    return;
  CDrawContext context;
  context.m_ViewRect = CFloatRect{-1000.0f, -1000.0f, 1000.0f, 1000.0f};
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    auto* link = dynamic_cast<CObject_Map_Link*>(object.get());
    if (!link)
      continue;
    const auto& path = link->m_lPath;
    if (path.size() > kMaxPathPoints || link->m_lDrawPath.size() != path.size())
      abort();
    if (!path.empty())
    {
      if (!link->m_pNodeL || !link->m_pNodeR || path.size() < 3)
        abort();
      if (path.front().x != link->m_pNodeL->m_iX || path.front().y != link->m_pNodeL->m_iY ||
          path.back().x != link->m_pNodeR->m_iX || path.back().y != link->m_pNodeR->m_iY)
        abort();
      const CIntRect& bounds = link->m_Bounds;
      for (const CIntPoint& p : path)
      {
        if (p.x < bounds.left || p.x > bounds.right || p.y < bounds.top || p.y > bounds.bottom)
          abort();
      }
    }
    link->EditHitTest(CVector2{static_cast<float>(link->m_iX), static_cast<float>(link->m_iY)});
    link->IsVisible(context);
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
  CheckObjectBinary(input, kKindMapLink);
  CheckObjectJson(input, kKindMapLink);
  CheckLevel(input);
  return 0;
}
