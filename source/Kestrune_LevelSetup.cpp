// Set-up, validation, activation and the world-map queries of a level.
#include "Kestrune_Level.h"

#include "Kestrune_GameServices.h"
#include "Objects/Kestrune_Object.h"

// Replaced by the level set-up: only the sound step so far.
void CLevel::SetUp()
{
  m_SoundHandler.m_pSound = g_GameServices.m_pSound;
  m_SoundHandler.m_iBaseId = CKestrune_SoundHandler::BaseIdOfLevel(m_sName.c_str());
}
