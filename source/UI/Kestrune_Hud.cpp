// STAND-IN: see Kestrune_Hud.h.
#include "UI/Kestrune_Hud.h"

CHudFollowers& GetHudFollowers()
{
  static CHudFollowers s_Followers;
  return s_Followers;
}
