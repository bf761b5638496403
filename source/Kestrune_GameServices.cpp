// STAND-IN: see Kestrune_GameServices.h.
#include "Kestrune_GameServices.h"

CGameServices g_GameServices;
