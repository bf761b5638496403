#pragma once
// Keys, bones and image layers of the props' animation packages whose layer
// pictures the picture tools shade, and the writing of such a package with
// its pictures beside it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Vantro/Extras/2DAnim/AnimeStudioParser.h"
#include "tools/lib/PictureWriter.h"

CAnimeBoneKey BoneKey(int32_t frame, float x, float y, float angle, float scale = 1.0f);

CAnimeLayerKey Visible(int32_t frame, bool visible);

// A bone's keys of an action; each list that is not empty repeats the rest
// key first, as the package's lists do.
CAnimeBoneActionKeys BoneActionKeys(const char* action, const CAnimeBoneKey& rest, std::vector<CAnimeBoneKey> angle,
                                    std::vector<CAnimeBoneKey> position = {}, std::vector<CAnimeBoneKey> scale = {});

CAnimeBone Bone(const char* name, int32_t parent, const CAnimeBoneKey& rest, float length = 0.3f);

// One image layer and its picture "<package>/<name>.png" below the data
// folder.
struct CArtLayer
{
  const char* m_pName;
  float m_fWidth; // units
  float m_fHeight;
  float m_fX; // centre, units from the picture's origin (y up), not from the bone
  float m_fY;
  int32_t m_iBone;
  // Pixel (x, y) of a picture w x h pixels.
  CColour (*m_pfnShade)(float x, float y, float w, float h);
  // Shown per action, in the order of the action names: a visibility key
  // per action. Empty: always shown, no keys.
  std::vector<bool> m_lShown;
};

// A 256 x 256 project of one bone layer "Rig" with the actions, the bones and
// the layers in drawing order.
CAnimeProject ArtProject(const std::string& package, const std::vector<std::string>& actions,
                         const std::vector<CAnimeBone>& bones, const std::vector<CArtLayer>& layers);

// Writes each layer's picture at unitPixels pixels a unit and the package
// "<package>.anime" below <root>/data; counts the pictures written. False
// when any file could not be written.
bool WriteArtPackage(const char* tool, const std::filesystem::path& root, const std::string& package,
                     const std::vector<CArtLayer>& layers, float unitPixels, const CAnimeProject& project,
                     int& pictures);
