// Whether a level's name can become the file names its level is stored under.
#include "Kestrune_LevelBase.h"

#include "Vantro/_Win32/File_Posix.h"

namespace
{
// The longest program paths any level builds from its name: its thumbnails
// in its folder (the game folder is the longer) and its cache's fingerprint.
constexpr const char kLongestFolder[] = "data/levels/";
constexpr const char kLongestLeaf[] = "//thumb_geo.png";
constexpr const char kFingerprintSuffix[] = ".fp";
} // namespace

bool CLevelBase::HasValidName() const
{
  // One report at most: the first refused path says why. The name alone
  // first: inside a longer path an absolute name reads as a relative one.
  if (!FileCheckProgramPath("Level name", m_sName.c_str()))
    return false;
  const std::string folderPath = kLongestFolder + m_sName + kLongestLeaf;
  if (!FileCheckProgramPath("Level name", folderPath.c_str()))
    return false;
  const std::string cachePath = GetCachePath() + kFingerprintSuffix;
  return FileCheckProgramPath("Level name", cachePath.c_str());
}
