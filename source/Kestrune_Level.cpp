// STAND-IN: see Kestrune_Level.h.
#include "Kestrune_Level.h"

#include "Kestrune_GameServices.h"

void CLevel::SetUp()
{
  m_SoundHandler.m_pSound = g_GameServices.m_pSound;
  m_SoundHandler.m_iBaseId = CKestrune_SoundHandler::BaseIdOfLevel(m_sName.c_str());
}

void CLevel::Reset()
{
  m_SoundHandler.Clear();
  // Impulses still waiting name objects that the reset replaces.
  m_Impulses.Clear();
}
