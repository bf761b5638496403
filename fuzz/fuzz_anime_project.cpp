// Parses arbitrary bytes as an animation project document, and as a package
// when they look like a zip. A parsed project holds one record per action
// name in every key and marker list; fatal errors unwind and are fine.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Vantro/Extras/2DAnim/AnimeStudioParser.h"
#include "Vantro/Log.h"

namespace
{
template <typename TRecord>
void CheckUniqueActions(const std::vector<TRecord>& records)
{
  std::set<std::string> names;
  for (const TRecord& record : records)
    if (!names.insert(record.m_sAction).second)
      abort();
}

void CheckLayer(const CAnimeLayer& layer, int depth)
{
  if (depth > 1024)
    abort();
  CheckUniqueActions(layer.m_lActionKeys);
  for (const CAnimeLayer& child : layer.m_lChildren)
    CheckLayer(child, depth + 1);
}

void CheckProject(const CAnimeProject& project)
{
  for (const CAnimeBoneLayer& boneLayer : project.m_lBoneLayers)
  {
    for (const CAnimeLayer& layer : boneLayer.m_lLayers)
      CheckLayer(layer, 0);
    for (const CAnimeBone& bone : boneLayer.m_lBones)
      CheckUniqueActions(bone.m_lActionKeys);
    CheckUniqueActions(boneLayer.m_lMarkerSets);
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 18)
    return 0;
  // An exact copy, so that a read past the text is caught.
  std::vector<char> text(data, data + size);
  try
  {
    CAnimeProject project;
    if (AnimeStudioParser::ParseProject(project, text.data(), text.size()))
      CheckProject(project);
    if (size >= 2 && data[0] == 'P' && data[1] == 'K')
    {
      std::vector<uint8_t> package(data, data + size);
      CAnimeProject packaged;
      if (AnimeStudioParser::LoadPackageFromMemory(packaged, package.data(), package.size()))
        CheckProject(packaged);
    }
  }
  catch (const CFatalErrorUnwind&)
  {
  }
  return 0;
}
