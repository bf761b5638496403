/*
 * Builds one list of effect names from two fixed tables, then composes three impact names (touch,
 * soft, hard) for each impact material and one walking name for each dust material; repeated names
 * are kept.
 */
#include "tools/lib/SharedEffectNames.h"

#include <iterator>

#include "Kestrune_Bo.h"
#include "Kestrune_RenderResources.h"

std::vector<std::string> GameEffectNames()
{
  std::vector<std::string> names(std::begin(kRenderFxNames), std::end(kRenderFxNames));
  names.insert(names.end(), std::begin(kRenderFxLateNames), std::end(kRenderFxLateNames));
  for (const char* material : kImpactFxMaterialNames)
  {
    for (const char* kind : {"touch_", "soft_", "hard_"})
      names.push_back(std::string("_general/impact_") + kind + material);
  }
  for (const char* material : CKestrune_Bo::kWalkDustMaterials)
    names.push_back(std::string("_general/bo_walk_") + material);
  return names;
}
