// Construction, destruction, the run-time reset, loading and saving with
// thumbnails of a level.
#include "Kestrune_Level.h"

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_GameState.h"
#include "Kestrune_SaveState.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectScript.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Arrays.h"
#include "Vantro/ImageIO.h"
#include "Vantro/ImageProcess.h"
#include "Vantro/Log.h"
#include "Vantro/Thread.h"
#include "Vantro/Utils.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
constexpr Color32 kDefaultGeometryColor = 0xFF5F5F5F;

// Thumbnails are an eighth of the level; a world map's fit this box.
constexpr float kThumbnailScale = 0.125f;
constexpr int32_t kMapThumbnailWidth = 960;
constexpr int32_t kMapThumbnailHeight = 540;
constexpr float kMapThumbnailAspect = 1.7777778f;

struct CThumbnailKind
{
  const char* m_pFile;
  uint32_t m_uFlags;
  int32_t m_iViewMode;
};
// The art thumbnail leaves out the geometry categories (0x7) when the level
// hides its geometry in art mode.
constexpr uint32_t kGeometryThumbnailFlags = 0x8000000Fu;
constexpr uint32_t kArtThumbnailFlags = 0x28001A3Fu;
constexpr uint32_t kArtThumbnailHiddenGeoFlags = 0x28001A38u;
} // namespace

CThumbnailSize GetThumbnailSize(int32_t width, int32_t height, bool mapLevel)
{
  CThumbnailSize size;
  size.m_iWidth = RoundHalfAway(static_cast<float>(width) * kThumbnailScale);
  size.m_iHeight = RoundHalfAway(static_cast<float>(height) * kThumbnailScale);
  // Without both sides there is no aspect to fit.
  if (mapLevel && size.m_iWidth > 0 && size.m_iHeight > 0)
  {
    const float aspect = static_cast<float>(size.m_iWidth) / static_cast<float>(size.m_iHeight);
    if (aspect >= kMapThumbnailAspect)
    {
      size.m_iWidth = kMapThumbnailWidth;
      size.m_iHeight = RoundHalfAway(static_cast<float>(kMapThumbnailWidth) / aspect);
    }
    else
    {
      size.m_iWidth = RoundHalfAway(aspect * static_cast<float>(kMapThumbnailHeight));
      size.m_iHeight = kMapThumbnailHeight;
    }
  }
  return size;
}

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
  // The scripts' state closes first, while everything it can reach is
  // still there. Closing it ends every thread: nothing may keep pointing at
  // one, nor at a script of this level that waits.
  CKestrune_UI& ui = GetKestruneUI();
  for (const std::shared_ptr<CObject>& object : m_lObjects)
  {
    if (object->m_iKind != kObjectKindScript && object->m_iKind != kObjectKindNpc)
      continue;
    CObject_Script* script = dynamic_cast<CObject_Script*>(object.get());
    if (!script)
      continue;
    script->ForgetThread();
    if (ui.m_pWaitingScript == script)
      ui.m_pWaitingScript = nullptr;
    if (ui.m_pDialogScript == script)
      ui.EndDialog();
  }
  m_Scripts.Close();
  m_ContactFlags.ClearAll();
  // The bodies go with the world: no object may keep pointing at one.
  for (const std::shared_ptr<CObject>& object : m_lObjects)
    object->m_pBody = nullptr;
  m_pWorld.reset();
  // Removed objects were kept only while their bodies could still be hit.
  m_lReleasedObjects.clear();
  m_Scene.Clear();
  m_SoundHandler.Clear();
  m_lRuntimeObjects.clear();
  m_iNextRuntimeId = kObjectIdFirstRuntime;
  m_iLongestFxDuration = 0;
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
  m_lRemovedInWalk.clear();
  m_lPendingBodyDestructions.clear();
  m_lPendingAdds.clear();
  m_Impulses.Clear();
  // Later level infos are ignored.
  m_pLevelInfo = nullptr;
  for (const std::shared_ptr<CObject>& object : m_lObjects)
  {
    if (object->m_iKind == ObjectKind_LevelInfo)
    {
      m_pLevelInfo = object.get();
      break;
    }
  }
  const CObject_LevelInfo* info = AsLevelInfo(m_pLevelInfo);
  m_uGeometryColor = info ? info->m_uGeometryColor : kDefaultGeometryColor;
  m_iAnchoredArtBuffer = 0;
  m_AnchoredArt[0].Release();
  m_AnchoredArt[1].Release();
  m_iActivityState = kLevelReset;
}

bool CLevel::Load()
{
  CStopwatch stopwatch;
  stopwatch.Start();
  // A name that cannot name every file of the level loads nothing.
  if (!HasValidName() || !CLevelBase::Load())
  {
    if (m_sLoadError.empty())
      m_sLoadError = "'" + m_sName + "' cannot name a level's files";
    m_iActivityState = kLevelLoadFailed;
    return false;
  }
  ResetRuntime();
  m_iActivityState = kLevelLoaded;
  GetGameState().m_SaveState.RestoreLevelState(*this);
  SetUp();
  ValidateImpulses();
  if (g_GameServices.m_bEditorEnabled)
    CommitLoadStep();
  // The editor's hold keeps the load from finishing; the time includes it.
  while (g_iEditorPauseControl.load() == kEditorHold)
    SleepMs(1);
  stopwatch.Stop();
  LogPrintF("'%s' loaded, %i ms", 1, m_sName.c_str(), static_cast<int>(stopwatch.ElapsedMs()));
  return true;
}

void CLevel::CommitLoadStep()
{
  // Each object's JSON as this build writes it against the history's
  // snapshot of the file: a difference is an upgrade the editor can undo.
  for (size_t i = 0; i < m_lObjects.size(); ++i)
  {
    const std::shared_ptr<CObject> object = m_lObjects[i];
    RecordObjectChange(*object, nullptr);
  }
  if (m_Undo.HasUncommittedChanges())
    m_Undo.CommitAction("Upgrade to latest build");
  else if (m_Undo.m_lSteps.empty())
    m_Undo.CommitAction("Load level");
}

void CLevel::Reload()
{
  // Nothing the rebuild lets go of is freed and loaded again meanwhile.
  std::vector<std::shared_ptr<CResourceBase>> resources;
  if (g_GameServices.m_pResourceHandler)
    g_GameServices.m_pResourceHandler->GetAllResources(resources);
  ResetRuntime();
  GetGameState().m_SaveState.RestoreLevelState(*this);
  m_bMapInfoAfterBounds = g_GameServices.m_bEditorEnabled;
  SetUp();
  m_bMapInfoAfterBounds = false;
  ComputeBounds();
  if (g_GameServices.m_bEditorEnabled && m_pMapArea)
    MoveMapArea();
  Start();
  Activate();
  m_bEntered = false;
}

void CLevel::MoveMapArea()
{
  CObject_Map_Area& area = *m_pMapArea;
  const int32_t centreX = m_iMinX + (m_iMaxX - m_iMinX) / 2;
  const int32_t centreY = m_iMinY + (m_iMaxY - m_iMinY) / 2;
  area.m_iX += centreX - area.m_LocalCenter.x;
  area.m_iY += centreY - area.m_LocalCenter.y;
  // Takes the new centre and records the area's change, if any.
  UpdateMapInfo(area, *this);
}

bool CLevel::Save(bool thumbnails)
{
  // A level being played restarts in place first (the ball keeps its place
  // and motion), so play goes on from the level as saved.
  if (m_pMainBall)
    ResetInPlace();
  // Nothing is written under a name that cannot name every file of the level.
  if (!HasValidName() || !SaveJson())
    return false;
  if (!thumbnails)
    return true;
  SaveThumbnails();
  // With the editor, what the reload changed shows in its level and selection.
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  if (handler && handler->ReloadChanged() && g_GameServices.m_bEditorEnabled && g_GameServices.m_pEdit)
    g_GameServices.m_pEdit->RefreshSelection();
  return true;
}

void CLevel::SaveThumbnails()
{
  const int32_t width = m_iMaxX - m_iMinX;
  const int32_t height = m_iMaxY - m_iMinY;
  const CObject_LevelInfo* info = AsLevelInfo(m_pLevelInfo);
  const CThumbnailSize size = GetThumbnailSize(width, height, info && info->IsMapLevel());
  if (width <= 0 || height <= 0)
  {
    ReportAssert(__FILE__, __LINE__);
    return;
  }

  const bool paused = g_GameServices.m_bPaused;
  const CThumbnailKind kinds[2] = {
    {"/thumb_geo.png", kGeometryThumbnailFlags, 1},
    {"/thumb_gfx.png", info && info->m_bHideGeoInArtMode ? kArtThumbnailHiddenGeoFlags : kArtThumbnailFlags, 0},
  };
  const std::string folder = GetFolder();
  const CIntRect bounds{m_iMinX, m_iMinY, m_iMaxX, m_iMaxY};
  bool failed = false;
  for (const CThumbnailKind& kind : kinds)
  {
    // Drawn at twice the size and halved; the halving filters premultiplied
    // colour, so alpha is taken out once, after it.
    CImageD3D full;
    CImageD3D half;
    bool written = RenderToImage(bounds, size.m_iWidth * 2, size.m_iHeight * 2, full, kind.m_uFlags, kind.m_iViewMode,
                                 true);
    if (written)
    {
      DownscaleHalf(full, half);
      written = half.HasPixels() && half.m_iWidth == size.m_iWidth && half.m_iHeight == size.m_iHeight;
    }
    if (written)
    {
      UnpremultiplyAlpha(half);
      CByteArray png;
      const std::string path = folder + kind.m_pFile;
      written = EncodePng(half, png, false) && FileWriteAll(path.c_str(), png.Data(), png.Size());
    }
    failed = failed || !written;
  }
  if (failed)
    CKestrune::ShowError("Failed to save thumbail for level '%s'", m_sName.c_str());
  g_GameServices.m_bPaused = paused;
}
