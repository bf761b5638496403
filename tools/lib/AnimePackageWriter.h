#pragma once
// Writes animation packages (".anime": a zip archive whose one entry
// "Project.animeproj" is the JSON project document) from import records,
// and the sample tree's packages with their layer pictures.
//
// The document holds what the engine's import reads: every channel has its
// single mainline value (the record's rest key at frame 0) and, per action,
// the record's keys as they stand (the import drops each list's first key).

#include <cstdint>
#include <string>
#include <vector>

#include "Vantro/Extras/2DAnim/AnimeStudioParser.h"

// The JSON project document of the records, members in a fixed order.
std::string BuildAnimeProjectJson(const CAnimeProject& project);

// The package at a real path (folders made), holding the given document.
// The archive's bytes depend only on the document; an existing file with the
// same bytes is left untouched.
bool WriteAnimePackage(const std::string& realPath, const std::string& json);

// A layer picture: a filled shape with a transparent border of at least two
// pixels on every side.
enum class EAnimePictureShape
{
  Box,
  Disc,
  Capsule,
};

struct CAnimePicture
{
  // Below the sample's picture folder, without ".png".
  std::string m_sName;
  int m_iWidth = 0;
  int m_iHeight = 0;
  EAnimePictureShape m_eShape = EAnimePictureShape::Box;
  // 0xAARRGGBB
  uint32_t m_uColor = 0xFFFFFFFFu;
};

// The picture as a PNG at a real path (folders made); an existing file with
// the same bytes is left untouched.
bool WriteAnimePicture(const std::string& realPath, const CAnimePicture& picture);

struct CAnimeSample
{
  // The package is "anim/<name>.anime" below the data folder, its pictures
  // "anim/<name>/<picture>.png".
  std::string m_sName;
  CAnimeProject m_Project;
  std::vector<CAnimePicture> m_lPictures;
};

// The samples of the sample tree: "hero" (a bone chain with a child bone,
// a group layer, a switch layer, the actions "Idle" and "Walk Left" with
// markers) and "blob" (a layer skinned over a two-bone chain).
std::vector<CAnimeSample> MakeAnimeSamples();

// Writes every sample below the data folder (a real path); false when any
// file could not be written.
bool WriteAnimeSamples(const std::string& dataFolder);
