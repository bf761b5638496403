// Construction, destruction and the run-time reset of a level.
#include "Kestrune_Level.h"

#include "Objects/Kestrune_Object.h"
#include "Vantro/Log.h"

CLevel::CLevel()
  : m_spImpactFx(std::shared_ptr<CImpactFx>(), &m_ImpactFx),
    m_spFrictionFx(std::shared_ptr<CFrictionFx>(), &m_FrictionFx)
{
  Clear();
}

CLevel::~CLevel()
{
  if (!m_sName.empty())
    LogPrintF("'%s' unloaded", 1, m_sName.c_str());
  Clear();
}

void CLevel::Clear()
{
  ResetRuntime();
  m_spGfxMapping.reset();
  ClearObjects();
}

void CLevel::ResetRuntime()
{
  m_ContactFlags.ClearAll();
  m_pWorld.reset();
  m_Scene.Clear();
  m_SoundHandler.Clear();
  m_lRuntimeObjects.clear();
  m_iNextRuntimeId = kObjectIdFirstRuntime;
  m_iLongestFxDuration = 0;
  m_Scripts.Close();
  m_TickTimers.Clear(this);
  m_GameTimers.Clear(this);
  m_pMapArea = nullptr;
  for (std::vector<CObject*>* list :
       {&m_lFlipperInput, &m_lTickBefore, &m_lTickAfter, &m_lCollisionAvoidance, &m_lCameraBounds, &m_lMapAreas,
        &m_lEnterFromHere, &m_lForceEditorGfx, &m_lGfxClips, &m_lThorns, &m_lLevelSimulates, &m_lSlugs})
    list->clear();
  m_lSoundAreas.clear();
  m_pMainBall = nullptr;
  m_pCaustics = nullptr;
  m_bCameraBoundWarned = false;
  m_lPendingRemovals.clear();
  m_lPendingBodyDestructions.clear();
  m_Impulses.Clear();
  m_pLevelInfo = nullptr;
  m_uGeometryColor = 0xFF5F5F5F;
  for (const std::shared_ptr<CObject>& object : m_lObjects)
  {
    if (object->m_iKind == ObjectKind_LevelInfo)
    {
      m_pLevelInfo = object.get();
      break;
    }
  }
  m_iAnchoredArtBuffer = 0;
  m_AnchoredArt[0].Release();
  m_AnchoredArt[1].Release();
  m_iActivityState = kLevelReset;
}

// Replaced by the load of the level object.
bool CLevel::Load()
{
  if (!CLevelBase::Load())
  {
    m_iActivityState = kLevelLoadFailed;
    return false;
  }
  ResetRuntime();
  return true;
}

bool CLevel::Save(bool)
{
  return SaveJson();
}
