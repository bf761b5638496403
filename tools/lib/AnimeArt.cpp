/*
 * Turns image layers with shading functions into an animation project and writes that project next
 * to its rendered pictures. ArtProject builds the record and WriteArtPackage shades the pictures
 * and saves both. The two meet through the path made of the package and the layer name, so both
 * need the same package and layer list, or the project would point at pictures that were not
 * drawn.
 */
#include "tools/lib/AnimeArt.h"

#include <cmath>

#include "tools/lib/AnimePackageWriter.h"

CAnimeBoneKey BoneKey(int32_t frame, float x, float y, float angle, float scale)
{
  CAnimeBoneKey key;
  key.m_iFrame = frame;
  key.m_fX = x;
  key.m_fY = y;
  key.m_fAngle = angle;
  key.m_fScale = scale;
  return key;
}

CAnimeLayerKey Visible(int32_t frame, bool visible)
{
  CAnimeLayerKey key;
  key.m_iFrame = frame;
  key.m_bVisible = visible;
  return key;
}

// The three lists come in by value, so the rest key goes into local copies and the caller's
// vectors stay as they were. Callers pass just the real keys; the added one is the first key that
// the import drops.
CAnimeBoneActionKeys BoneActionKeys(const char* action, const CAnimeBoneKey& rest, std::vector<CAnimeBoneKey> angle,
                                    std::vector<CAnimeBoneKey> position, std::vector<CAnimeBoneKey> scale)
{
  CAnimeBoneActionKeys keys;
  keys.m_sAction = action;
  for (std::vector<CAnimeBoneKey>* list : {&angle, &position, &scale})
  {
    // An empty list stays empty, and the channel then gets no pose for this action.
    if (!list->empty())
      list->insert(list->begin(), rest);
  }
  keys.m_lAngle = std::move(angle);
  keys.m_lPosition = std::move(position);
  keys.m_lScale = std::move(scale);
  return keys;
}

CAnimeBone Bone(const char* name, int32_t parent, const CAnimeBoneKey& rest, float length)
{
  CAnimeBone bone;
  bone.m_sName = name;
  bone.m_iParent = parent;
  bone.m_RestKey = rest;
  bone.m_fLength = length;
  bone.m_fStrength = 1.0f;
  return bone;
}

CAnimeProject ArtProject(const std::string& package, const std::vector<std::string>& actions,
                         const std::vector<CAnimeBone>& bones, const std::vector<CArtLayer>& layers)
{
  CAnimeProject project;
  project.m_iWidth = 256;
  project.m_iHeight = 256;
  project.m_lBoneLayers.emplace_back();
  CAnimeBoneLayer& rig = project.m_lBoneLayers.back();
  rig.m_sName = "Rig";
  rig.m_lActionNames = actions;
  rig.m_lBones = bones;
  for (const CArtLayer& part : layers)
  {
    CAnimeLayer layer;
    layer.m_sType = "ImageLayer";
    layer.m_sName = part.m_pName;
    layer.m_sImagePath = "data/" + package + "/" + part.m_pName + ".png";
    layer.m_iParentBone = part.m_iBone;
    layer.m_fWidth = part.m_fWidth;
    layer.m_fHeight = part.m_fHeight;
    layer.m_bVisible = true;
    layer.m_RestKey.m_fTranslationX = part.m_fX;
    layer.m_RestKey.m_fTranslationY = part.m_fY;
    // The shorter list ends the loop, so an action without a flag gets no visibility key.
    for (size_t a = 0; a < part.m_lShown.size() && a < actions.size(); ++a)
    {
      CAnimeLayerActionKeys keys;
      keys.m_sAction = actions[a];
      // The import drops the key at frame 0, so the flag sits at frame 1.
      keys.m_lVisibility = {Visible(0, true), Visible(1, part.m_lShown[a])};
      layer.m_lActionKeys.push_back(keys);
    }
    rig.m_lLayers.push_back(layer);
  }
  return project;
}

bool WriteArtPackage(const char* tool, const std::filesystem::path& root, const std::string& package,
                     const std::vector<CArtLayer>& layers, float unitPixels, const CAnimeProject& project,
                     int& pictures)
{
  bool ok = true;
  for (const CArtLayer& part : layers)
  {
    // Rounded to whole pixels, and the shader gets the rounded size: 0.36 units at 200 pixels a
    // unit is 72.
    const int w = static_cast<int>(std::lround(part.m_fWidth * unitPixels));
    const int h = static_cast<int>(std::lround(part.m_fHeight * unitPixels));
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    auto shade = part.m_pfnShade;
    // The write stands left of && so that one failure does not skip the later pictures.
    ok = WritePicture(tool, root, package + "/" + part.m_pName, w, h,
                      [shade, fw, fh](float x, float y) { return shade(x, y, fw, fh); }) &&
         ok;
    ++pictures;
  }
  return WriteAnimePackage((root / "data" / (package + ".anime")).string(), BuildAnimeProjectJson(project)) && ok;
}
