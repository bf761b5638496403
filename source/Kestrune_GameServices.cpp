/*
 * Defines the one g_GameServices block, starting from the header's defaults.
 */
#include "Kestrune_GameServices.h"

CGameServices g_GameServices;
