// Takes arbitrary bytes as a level's name: a name that passes the level's
// name check gives only paths the file layer accepts, for both level kinds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Kestrune_LevelKinds.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
void CheckLevel(CLevel& level, const std::string& name)
{
  level.m_sName = name;
  if (!level.HasValidName())
    return;
  for (const std::string& path : {level.GetJsonPath(), level.GetCachePath() + ".fp", level.GetFolder() + "/thumb_geo.png",
                                  level.GetFolder() + "/thumb_gfx.png", GetFxDefinitionPath(name)})
  {
    if (!FileCheckProgramPath("fuzz", path.c_str()))
      abort();
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 4096)
    return 0;
  // Names are texts: they end at a zero byte.
  std::string name(reinterpret_cast<const char*>(data), size);
  name = name.substr(0, name.find('\0'));
  static CLevel_Kestrune* s_pGame = new CLevel_Kestrune();
  static CLevel_Fx* s_pFx = new CLevel_Fx();
  CheckLevel(*s_pGame, name);
  CheckLevel(*s_pFx, name);
  return 0;
}
