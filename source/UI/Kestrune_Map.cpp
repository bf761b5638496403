/*
 * Runs the world map screen from opening to closing. Open picks a centre, makes the thumbnails and
 * the fog picture, starts the fade and hooks ApplyCamera into the game camera, which blends the
 * game view into a close view around m_Centre or into an overview. The open and zoom fades are the
 * shared state: Open, Close and the prompt callbacks restart them, the camera and Update read
 * them. Close merely turns them back; the clean-up waits for the first IsOpen call after both have
 * ended. m_Centre is in world-map pixels, the camera in the current level's, and MapShift is the
 * difference.
 */
#include "UI/Kestrune_Map.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Kestrune.h"
#include "Kestrune_Camera.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_MapReveal.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "UI/Kestrune_Hud.h"
#include "UI/Kestrune_PauseMenu.h"
#include "UI/Kestrune_UI.h"
#include "UI/UI_SystemButton.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Sound_Wwise.h"

namespace
{
constexpr AkGameObjectID kGlobalSoundObject = 1;
constexpr uint32_t kMapOpenSounds[3] = {0x9865181Du, 0xBB158A7Fu, 0x98987DB1u};
constexpr uint32_t kMapCloseSounds[2] = {0xBEADAF62u, 0x6EAE5FECu};
constexpr uint32_t kMapClosedSound = 0x27B36AD2u;
constexpr uint32_t kMapRevealSound = 0x5060B8CBu;
constexpr uint32_t kMapZoomInSound = 0xB4BD777Du;
constexpr uint32_t kMapZoomOutSound = 0xE851F9A4u;

constexpr uint32_t kPlayerMarkerFlags = 0x2000200u;
constexpr uint32_t kMapImageFlags = 0x10200u;
constexpr uint32_t kCloudsFlags = 0x20200u;
constexpr uint32_t kMarkerFlags = 0x2010200u;
constexpr uint32_t kRouteLineFlags = 0x2020200u;
constexpr uint32_t kEditorImageFlags = 0x200u;

const char* const kMarkerNames[kMapMarkerImages] = {
  "map/questmarkers/collectible",       "map/questmarkers/bonus_incomplete",
  "map/questmarkers/premium_flipper",   "map/questmarkers/fruitaltar_active",
  "map/questmarkers/chest",             "map/questmarkers/collectible_beacon_incomplete",
  "map/questmarkers/mailbox"};
const char* const kRouteNames[kMapRoutes] = {"jungle", "springs", "caves", "peak"};
const char* const kEditorImageNames[kMapEditorImages] = {"fx/beam8", "fx/beam_dashed8", "fx/map_block"};
constexpr char kRevealFxName[] = "_general/map_reveal";

// Queued places older than this (game ticks) play no reveal sequence.
constexpr int32_t kRevealQueueTicks = 600;
// Places spread wider or taller than this open the overview.
constexpr float kOverviewSpread = 10000.0f;
// The first frames of a reveal sequence that steer the camera.
constexpr int32_t kRevealCameraFrames = 178;
constexpr int32_t kEditorViewDropFrames = 30;
// Half the rectangle around the centre whose areas get thumbnails.
constexpr float kThumbHalfWidth = 3640.8887f;
// The whole rectangle is about 7281.8 by 4096 map pixels, a 16:9 shape.
constexpr float kThumbHalfHeight = 2048.0f;
constexpr uint32_t kThumbLayers = 0x28083A3Fu;
// The same mask as above without its three lowest bits.
constexpr uint32_t kThumbLayersHiddenGeo = 0x28083A38u;
// The fades count as ended above this.
constexpr float kFullAmount = 0.999f;
// Slightly looser than kFullAmount, so a teleport already counts the map as shown in the last
// moments of a fade.
constexpr float kTeleportAmount = 0.99f;

// The order of the values matters: Update tests with "less than" and then raises the stage, so a
// step that has run is not run again until Open starts a new sequence.
enum ERevealStage : int32_t
{
  RevealStage_None = 0,
  RevealStage_Sound = 1,
  RevealStage_Shown = 2,
};

float ScreenWidth() { return static_cast<float>(g_GameServices.m_iDisplayWidth); }
float ScreenHeight() { return static_cast<float>(g_GameServices.m_iDisplayHeight); }

CLevel* CurrentLevel() { return GetGameState().m_spCurrentLevel.get(); }
CLevel* CurrentMap()
{
  // Null without a level or when the level has no map; Open then refuses, and the camera and
  // clamping code leave their values alone.
  CLevel* level = CurrentLevel();
  return level ? level->m_spMapLevel.get() : nullptr;
}

// Current level's pixels plus this are world-map pixels.
CVector2 MapShift()
{
  const CIntPair offset = GetLevelMapOffset(CurrentLevel());
  return CVector2{-static_cast<float>(offset.x), -static_cast<float>(offset.y)};
}

// From fixed point to a fraction: kFixedOne gives 1.0 and half of it 0.5.
float Amount(int32_t fixed) { return static_cast<float>(fixed) * (1.0f / static_cast<float>(kFixedOne)); }

// Frames for the rest of a full change, from the part of it still to go.
int32_t FadeFrames(float remaining) { return RoundHalfAway(static_cast<float>(kMapFadeFrames) * remaining); }

bool FadeEnded(const CFixedFade& fade, int32_t now) { return now >= fade.m_iEndTick; }

CVector3 ViewCentredOn(const CVector2& centre, float zoom)
{
  // The view's x and y are the top left corner in zoomed pixels, so a point p appears at p * zoom
  // - view. With a 1920 wide screen, zoom 2 and centre 1000, x is 2000 - 960 = 1040. Open and
  // TabTeleport use the inverse, (screen + view) / zoom.
  return CVector3{centre.x * zoom - ScreenWidth() * 0.5f, centre.y * zoom - ScreenHeight() * 0.5f, zoom};
}

void PostMapSound(uint32_t event)
{
  // The application's sound object comes first; without an application the one from the services
  // is used. With neither, or with sound off, the event is dropped.
  const CSound_Wwise* sound = g_pKestrune ? g_pKestrune->m_pSound : g_GameServices.m_pSound;
  if (sound && !sound->m_bSoundOff)
    AK::SoundEngine::PostEvent(event, kGlobalSoundObject);
}

float RevealZoomSetting() { return g_pKestrune ? g_pKestrune->m_Config.m_fMapRevealZoom : 3.5f; }

// The queued quest places in world-map pixels, read under the progress lock.
int32_t QueuedPlaces(CVector2 (&out)[kQueuedRevealCount])
{
  std::lock_guard<std::recursive_mutex> lock(GetProgressLock());
  return GetQuestProgress().GetQueuedMarkerPositions(out);
}

// The fog image uncovered around the world-map point (its grid cells lie
// the same distance below it).
void RevealFogAt(const CVector2& point)
{
  CGameState& state = GetGameState();
  const CGfxItem* clouds = state.m_pMapClouds;
  if (!clouds)
    return;
  RevealMapAt(state.m_SaveState.m_FogImage, clouds->m_Area, CVector2{point.x, point.y + kMapRevealGridDrop},
              GetFogBrushes());
}
} // namespace

CKestrune_Map::CKestrune_Map() = default;
CKestrune_Map::~CKestrune_Map() = default;

CKestrune_Map& GetKestruneMap() { return GetKestruneUI().m_Map; }

// Fades and the reveal sequence count in these frames. The age of the queued places is measured in
// game ticks instead, so the two must not be mixed.
int32_t CKestrune_Map::Now() { return g_GameServices.m_iFrameNumber; }

float CKestrune_Map::GetOpenAmount() const { return Amount(m_OpenFade.GetValue(Now())); }

float CKestrune_Map::GetZoomAmount() const { return Amount(m_ZoomFade.GetValue(Now())); }

int32_t CKestrune_Map::RevealAge() const
{
  // A start of 0 means that no sequence is running. The huge age then fails the "younger than"
  // tests in ApplyCamera and UpdatePrompts, so neither needs a separate check.
  return m_iRevealStart == 0 ? 0x7FFFFFFF : Now() - m_iRevealStart;
}

std::shared_ptr<CImageD3D> CKestrune_Map::GetBeamImage()
{
  // The screen keeps just a weak reference, so the image lives as long as a caller holds it and is
  // fetched again after that. With the editor off nothing is loaded, and the result is null unless
  // an earlier image is still alive.
  std::shared_ptr<CImageD3D> beam = m_wpBeam.lock();
  if (!beam && g_GameServices.m_bEditorEnabled && g_GameServices.m_pResourceHandler)
  {
    beam = GetImageResource(*g_GameServices.m_pResourceHandler, "fx/beam8", 0x200 | ImageFlag_LoadQuiet);
    m_wpBeam = beam;
  }
  return beam;
}

void CKestrune_Map::LoadResources(CKestrune_ResourceHandler& handler)
{
  m_spPlayerMarker = GetImageResource(handler, "map/questmarkers/player", kPlayerMarkerFlags);
  m_spRevealBrush = GetImageResource(handler, "map/fogofwar_reveal", kMapImageFlags);
  m_spEraserBrush = GetImageResource(handler, kFogEraserImage, kMapImageFlags);
  m_spFogTexture = GetImageResource(handler, kFogTextureImage, kMapImageFlags);
  m_spClouds = GetImageResource(handler, "map/clouds", kCloudsFlags);
  m_spZoomIcon = GetImageResource(handler, "ingameui/general/zoom", kMapImageFlags);
  for (int i = 0; i < kMapMarkerImages; ++i)
    m_aspMarkers[i] = GetImageResource(handler, kMarkerNames[i], kMarkerFlags);
  for (int i = 0; i < kMapRoutes; ++i)
  {
    // The route name completes both paths: "jungle" gives "map/questmarkers/beeline_jungle" for
    // the marker and "map/questmarkers/beeline_connection_jungle" for the line.
    const std::string route = kRouteNames[i];
    m_aspRouteMarkers[i] = GetImageResource(handler, ("map/questmarkers/beeline_" + route).c_str(), kMarkerFlags);
    m_aspRouteLines[i] =
      GetImageResource(handler, ("map/questmarkers/beeline_connection_" + route).c_str(), kRouteLineFlags);
  }
  m_spLabelBackground = GetImageResource(handler, "ingameui/general/map_marker_text_bg", kMapImageFlags);
  // The editor's map images are loaded with the editor on and drawn by
  // nothing; quietly, like the beam (a tree without them draws none).
  if (g_GameServices.m_bEditorEnabled)
  {
    for (int i = 0; i < kMapEditorImages; ++i)
      m_aspEditorImages[i] = GetImageResource(handler, kEditorImageNames[i], kEditorImageFlags | ImageFlag_LoadQuiet);
  }
  m_spRevealFx = GetFxSystemResource(kRevealFxName);
}

void CKestrune_Map::ReleaseResources()
{
  if (CUIRoot* root = GetRoot())
    root->DropInSubtree(this);
  // Prompts that would call into the fresh screen go with it.
  const CSystemButtonBar& prompts = GetButtonPrompts();
  // The bar is shared between screens, so it is cleared only if one of its prompts points at this
  // object. Another screen's prompts stay.
  if (std::any_of(prompts.m_aButtons, prompts.m_aButtons + prompts.m_iCount,
                  [this](const CSystemButton& button) { return button.m_pObject == this; }))
    ClearButtonPrompts();
  // Must come before the resources go: the effect instances were set up with a raw pointer to
  // m_spRevealFx and have to be emptied while it still exists.
  ResetState();
  for (std::shared_ptr<CImageD3D>* image : {&m_spPlayerMarker, &m_spRevealBrush, &m_spEraserBrush, &m_spFogTexture,
                                           &m_spClouds, &m_spZoomIcon, &m_spLabelBackground})
    image->reset();
  for (std::shared_ptr<CImageD3D>& image : m_aspMarkers)
    image.reset();
  for (int i = 0; i < kMapRoutes; ++i)
  {
    m_aspRouteMarkers[i].reset();
    m_aspRouteLines[i].reset();
  }
  for (std::shared_ptr<CImageD3D>& image : m_aspEditorImages)
    image.reset();
  m_wpBeam.reset();
  m_spRevealFx.reset();
}

void CKestrune_Map::ResetState()
{
  for (CFxInstance& fx : m_aRevealFx)
    fx = CFxInstance();
  m_OpenFade = CFixedFade();
  m_ZoomFade = CFixedFade();
  m_aiLabelHover[0] = m_aiLabelHover[1] = 0;
  m_Centre = CVector2{0.0f, 0.0f};
  m_bDragging = false;
  m_LastPointer = CIntPoint{0, 0};
  m_iRevealStart = 0;
  m_iRevealStage = 0;
  m_HoveredLabel = {-1, 0};
  m_PreviousLabel = {-1, 0};
  m_lLabelImages.clear();
  m_bOpen = false;
  // The positions themselves are left in the array; a count of 0 is what makes them void.
  m_iRevealPlaces = 0;
}

bool CKestrune_Map::Open()
{
  // 1.
  CLevel* level = CurrentLevel();
  CLevel* map = CurrentMap();
  if (!map)
    return false;
  const int32_t now = Now();
  CGameState& state = GetGameState();

  // 2.
  state.m_Camera.DropEditorView(now, kEditorViewDropFrames);
  if (g_GameServices.m_pEdit)
    g_GameServices.m_pEdit->DeselectAll(false);
  if (g_pKestrune)
    g_pKestrune->Resume();
  GetHud().m_Banner.CutShort(now);
  m_lLabelImages.clear();

  // 3. The close view starts where the game view looks.
  const CVector3& view = state.m_Camera.m_View;
  // Added to a point in level pixels to get m_Centre. Without it the map would open at the wrong
  // place in each level whose map offset is not zero.
  const CVector2 shift = MapShift();
  if (view.z > 0.0f)
    m_Centre = CVector2{(ScreenWidth() * 0.5f + view.x) / view.z + shift.x,
                        (ScreenHeight() * 0.5f + view.y) / view.z + shift.y};
  else
    m_Centre = CVector2{static_cast<float>(level->m_iMinX + level->m_iMaxX) * 0.5f + shift.x,
                        static_cast<float>(level->m_iMinY + level->m_iMaxY) * 0.5f + shift.y};

  // 4. Freshly queued quest places play the reveal sequence.
  const int32_t queued = GetQuestProgress().m_iQueuedRevealFrame;
  // A frame of 0 means nothing was queued. Places queued 599 ticks ago still play the sequence, at
  // 600 they no longer do.
  if (queued != 0 && state.m_iTickCounter - queued < kRevealQueueTicks)
  {
    m_iRevealStart = now;
    m_iRevealStage = RevealStage_None;
    m_iRevealPlaces = QueuedPlaces(m_aRevealPlaces);
    if (m_iRevealPlaces > 0)
    {
      // The box around all places decides the view. Places at x 1000 and 12000 are 11000 apart and
      // open the overview; at 1000 and 9000 the close view is centred on x 5000.
      CVector2 low = m_aRevealPlaces[0], high = m_aRevealPlaces[0];
      for (int32_t i = 1; i < m_iRevealPlaces; ++i)
      {
        low = CVector2{std::min(low.x, m_aRevealPlaces[i].x), std::min(low.y, m_aRevealPlaces[i].y)};
        high = CVector2{std::max(high.x, m_aRevealPlaces[i].x), std::max(high.y, m_aRevealPlaces[i].y)};
      }
      if (high.x - low.x > kOverviewSpread || high.y - low.y > kOverviewSpread)
        m_ZoomFade.Restart(now, kFixedOne, FadeFrames(1.0f - GetZoomAmount()));
      else
        m_Centre = CVector2{(low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f};
    }
  }

  // 5.
  GetQuestProgress().m_Notification.Clear();

  // 6. What the map shows is made once per opening.
  if (!m_bOpen)
  {
    // Skipped when the map is reopened during its closing fade: m_bOpen is still set then, and the
    // thumbnails and fog texture have not been released yet. The thumbnails also need the final
    // m_Centre, so this step has to follow steps 3 and 4.
    RenderLock lock;
    RenderThumbnails();
    const CGfxItem* clouds = state.m_pMapClouds;
    if (clouds)
    {
      RebuildFogImage(state.m_SaveState.m_FogImage, *clouds, state.m_SaveState.m_MapReveal, GetFogBrushes());
      CVector2 ball;
      if (state.GetMainBallPosition(ball))
        RevealFogAt(CVector2{ball.x + shift.x, ball.y + shift.y});
    }
  }

  // 7.
  m_OpenFade.Restart(now, kFixedOne, FadeFrames(1.0f - GetOpenAmount()));

  // 8. An effect that failed to load has no emitters to bind.
  for (int i = 0; i < 3; ++i)
  {
    if (m_spRevealFx && !m_spRevealFx->m_lEmitters.empty())
      m_aRevealFx[i].Init(m_spRevealFx.get(), static_cast<uint32_t>(now + i), g_GameServices.m_pResourceHandler);
    else
      m_aRevealFx[i] = CFxInstance();
  }

  // 9. Focus needs the tree: the screen joins the UI root when it is not in it.
  m_bDragging = false;
  CKestrune_UI& ui = GetKestruneUI();
  // The screen is a member of the UI object and not a heap object of its own, so the shared
  // pointer gets a deleter that does nothing. An ordinary one would try to delete a member.
  if (!ui.HasChild(this))
    ui.AddChild(std::shared_ptr<CUIControl>(this, NoOp_sptr_Deleter()));
  SetFocus();
  SetCapture();
  // Adds nothing yet when a reveal sequence has just started; Update calls it again at the reveal
  // moment.
  UpdatePrompts();
  // Close does not remove the hook, because the camera still has to travel back during the closing
  // fade. Once IsOpen answers false, ApplyCamera leaves the view as it got it.
  state.m_Camera.m_pfnViewHook = [](CVector3& out) { GetKestruneMap().ApplyCamera(out); };

  // 10.
  for (const uint32_t sound : kMapOpenSounds)
    PostMapSound(sound);
  m_bOpen = true;
  return true;
}

void CKestrune_Map::Close(int32_t)
{
  // ApplyCamera blends the overview on top of the close view, so at full zoom the open amount
  // cannot be seen. Setting it to 0 there lets the zoom fade lead straight from the overview to
  // the game view, without passing the close view.
  const int32_t now = Now();
  // 1, 2. From the full overview the map goes at once.
  if (GetZoomAmount() > kFullAmount)
    m_OpenFade.Set(0);
  else
    m_OpenFade.Restart(now, 0, FadeFrames(GetOpenAmount()));
  // m_bOpen stays set here. IsOpen clears it when the fades have run out, and until then the map
  // is still drawn and steered as open.
  m_ZoomFade.Restart(now, 0, FadeFrames(GetZoomAmount()));

  // 3.
  m_aiLabelHover[0] = now;
  m_aiLabelHover[1] = 0;
  ClearButtonPrompts();
  if (CUIRoot* root = GetRoot())
  {
    if (HasFocus())
      root->ClearFocus();
  }
  if (HasCapture())
    ReleaseCapture();
  m_bDragging = false;
  for (const uint32_t sound : kMapCloseSounds)
    PostMapSound(sound);
}

// More than a query: the first call after both closing fades have ended releases what the opening
// made, posts the closed sound and answers false. Later calls return at the first test, so the
// clean-up runs once per opening.
bool CKestrune_Map::IsOpen()
{
  if (!m_bOpen)
    return false;
  const int32_t now = Now();
  // An open target keeps the answer true however long ago the fade ended. With a closing target
  // both fades count, since from the full overview the open fade is over at once while the zoom is
  // still moving.
  if (m_OpenFade.m_iTargetValue == kFixedOne || !FadeEnded(m_OpenFade, now) || !FadeEnded(m_ZoomFade, now))
    return true;

  // Closed: the clean-up, once. The thumbnails are textures.
  if (CLevel* map = CurrentMap())
  {
    RenderLock lock;
    for (CObject* object : map->m_lMapAreas)
    {
      if (auto* area = dynamic_cast<CObject_Map_Area*>(object))
        area->m_spGeneratedImage.reset();
    }
  }
  {
    // The fog's texture (8192 wide, most of the resident memory) is read
    // only while the map shows and is drawn again at each opening.
    RenderLock lock;
    GetGameState().m_SaveState.m_FogImage.ReleaseTexture();
  }
  {
    // The places shown stay uncovered in the grid.
    std::lock_guard<std::recursive_mutex> lock(GetProgressLock());
    // Also runs when the map was closed before the reveal moment, so the queue does not depend on
    // the sequence having been watched to its end.
    GetQuestProgress().FlushQueuedReveals();
  }
  for (CFxInstance& fx : m_aRevealFx)
    fx = CFxInstance();
  m_iRevealStart = 0;
  m_iRevealStage = RevealStage_None;
  m_iRevealPlaces = 0;
  m_bOpen = false;
  PostMapSound(kMapClosedSound);
  return false;
}

// True for a fully open map as well, since the fade keeps its target after it has ended. It turns
// false as soon as Close is called, while IsOpen may stay true for some frames.
bool CKestrune_Map::IsOpening() const { return m_bOpen && m_OpenFade.m_iTargetValue == kFixedOne; }

void CKestrune_Map::Update()
{
  const int32_t now = Now();
  // 1. A level switch holds the opening where it is.
  if (GetLevelHandler().m_spPendingLevel)
  {
    if (!FadeEnded(m_OpenFade, now))
    {
      // The fade is started afresh from its present value at each update, so it makes no headway
      // during the switch. Afterwards the rest takes a full kMapFadeFrames, whatever part was
      // left.
      m_OpenFade.m_iStartValue = m_OpenFade.GetValue(now);
      m_OpenFade.m_iEndTick = now + kMapFadeFrames;
      m_OpenFade.m_iDuration = kMapFadeFrames;
    }
    return;
  }
  if (!IsOpening())
    return;

  // 2. The reveal sequence: its sound, then the places uncovered, each once
  // (a frame without an update, or two updates in one frame, miss nothing
  // and repeat nothing).
  if (InRevealSequence())
  {
    const int32_t age = RevealAge();
    if (age >= kMapRevealSoundFrame && m_iRevealStage < RevealStage_Sound)
    {
      m_iRevealStage = RevealStage_Sound;
      PostMapSound(kMapRevealSound);
    }
    if (age >= kMapRevealMoment && m_iRevealStage < RevealStage_Shown)
    {
      m_iRevealStage = RevealStage_Shown;
      // Read again, because places may have been queued since Open took its copy.
      m_iRevealPlaces = QueuedPlaces(m_aRevealPlaces);
      for (int32_t i = 0; i < m_iRevealPlaces; ++i)
      {
        RevealFogAt(m_aRevealPlaces[i]);
        if (m_aRevealFx[i].m_pFx)
          m_aRevealFx[i].Start(now - 1, nullptr, false);
      }
      UpdatePrompts();
    }
    // No panning during the sequence: the camera is following its own path around m_Centre.
    return;
  }
  const CVector2 d = GetMoveDirection();
  m_Centre.x += kMapPanSpeed * d.x;
  m_Centre.y += kMapPanSpeed * d.y;
  ClampCentre();
}

void CKestrune_Map::ClampCentre()
{
  const CLevel* map = CurrentMap();
  const float width = ScreenWidth(), height = ScreenHeight();
  if (!map || !(height > 0.0f))
    return;
  // Screen pixels per map pixel in the close view. The limits are those of the close view even
  // while the overview shows.
  const float k = height / kMapCloseViewHeight;
  const CVector2 shift = MapShift();
  // One axis: the view's edge (screen units) kept over the map, or the map
  // centred when it is the smaller.
  auto clamp = [k](float& centre, float ox, float low, float high, float screen) {
    float edge = (ox + centre) * k - screen * 0.5f;
    // With k 0.5, a 1000 pixel screen, a map from 0 to 10000 and ox 0, the edge may run from 0 to
    // 4000. A centre of 200 gives edge -400, which becomes 0 and so centre 1000. For a map of 0 to
    // 1000 the last edge is -500, below the first, and the centre becomes 500, the map's middle.
    const float first = (low + ox) * k;
    const float last = (high + ox) * k - screen;
    edge = last < first ? (first + last) * 0.5f : std::clamp(edge, first, last);
    centre = (edge + screen * 0.5f) / k - ox;
  };
  clamp(m_Centre.x, -shift.x, static_cast<float>(map->m_iMinX), static_cast<float>(map->m_iMaxX), width);
  clamp(m_Centre.y, -shift.y, static_cast<float>(map->m_iMinY), static_cast<float>(map->m_iMaxY), height);
}

void CKestrune_Map::ApplyCamera(CVector3& view)
{
  const CLevel* map = CurrentMap();
  // This call is also what finishes a closing, as the camera asks for its view.
  if (!map || !IsOpen())
    return;
  const float width = ScreenWidth(), height = ScreenHeight();
  const float mapWidth = static_cast<float>(map->m_iMaxX - map->m_iMinX);
  const float mapHeight = static_cast<float>(map->m_iMaxY - map->m_iMinY);
  if (!(height > 0.0f) || !(width > 0.0f) || !(mapWidth > 0.0f) || !(mapHeight > 0.0f) || !(view.z > 0.0f))
    return;
  // Repeated here because the screen size or the level may have changed since the centre was last
  // moved.
  ClampCentre();
  const CVector2 shift = MapShift();
  const CVector3 close =
    ViewCentredOn(CVector2{m_Centre.x - shift.x, m_Centre.y - shift.y}, height / kMapCloseViewHeight);
  // The larger ratio makes the map fill the screen and cuts off what sticks out on the other axis.
  // A 19200 by 5400 map on a 1920 by 1080 screen gets max(0.1, 0.2) = 0.2 and is 3840 pixels wide,
  // so half its width shows.
  const CVector3 overview =
    ViewCentredOn(CVector2{static_cast<float>(map->m_iMinX + map->m_iMaxX) * 0.5f - shift.x,
                           static_cast<float>(map->m_iMinY + map->m_iMaxY) * 0.5f - shift.y},
                  std::max(width / mapWidth, height / mapHeight));

  const int32_t age = RevealAge();
  if (age >= 0 && age < kRevealCameraFrames)
  {
    const float s = SmoothStep(std::min(static_cast<float>(age) / static_cast<float>(kRevealCameraFrames), 1.0f));
    // The square lags behind s, and the gap s - p is 0 at both ends of the sequence. It is largest
    // at s = 0.5, where it is 0.25.
    const float p = s * s;
    if (m_ZoomFade.m_iTargetValue == kFixedOne)
    {
      view = BlendViews(view, overview, p, width, height);
      return;
    }
    view = BlendViews(view, close, p, width, height);
    // Pulls the camera back in mid-flight and returns it by the end. At s = 0.5 the factor 4 *
    // 0.25 is 1, so a setting of 3.5 divides the zoom by 4.5; at s = 0 and s = 1 it is divided by
    // 1.
    RescaleView(view, view.z / (1.0f + 4.0f * (s - p) * RevealZoomSetting()), width, height);
    return;
  }
  // The order counts: first from the game view to the close view, then from that result to the
  // overview, so that a full zoom amount covers the open amount.
  view = BlendViews(view, close, SmoothStep(GetOpenAmount()), width, height);
  view = BlendViews(view, overview, SmoothStep(GetZoomAmount()), width, height);
}

void CKestrune_Map::ZoomIn(void* screen, int32_t)
{
  auto* map = static_cast<CKestrune_Map*>(screen);
  if (!map)
    return;
  // The current amount is read before the fade restarts, so a zoom turned round halfway needs half
  // the frames to get back.
  map->m_ZoomFade.Restart(Now(), 0, FadeFrames(map->GetZoomAmount()));
  PostMapSound(kMapZoomInSound);
  map->UpdatePrompts();
}

void CKestrune_Map::ZoomOut(void* screen, int32_t)
{
  auto* map = static_cast<CKestrune_Map*>(screen);
  if (!map)
    return;
  map->m_ZoomFade.Restart(Now(), kFixedOne, FadeFrames(1.0f - map->GetZoomAmount()));
  PostMapSound(kMapZoomOutSound);
  map->UpdatePrompts();
}

void CKestrune_Map::OnClosePrompt(void* screen, int32_t value)
{
  if (auto* map = static_cast<CKestrune_Map*>(screen))
    map->Close(value);
}

void CKestrune_Map::UpdatePrompts()
{
  if (RevealAge() < kMapRevealMoment)
    return;
  ClearButtonPrompts();
  for (const int32_t action : {ACTION_BACK, ACTION_MAP, ACTION_USE})
    AddButtonPrompt(CSystemButton{"", SystemButton_InputOnly, action, this, &CKestrune_Map::OnClosePrompt});
  // Goes by the fade's target and not by its present value, so the opposite toggle is offered
  // while the zoom is still moving. The callbacks must therefore restart the fade before they call
  // this.
  if (m_ZoomFade.m_iTargetValue == kFixedOne)
    AddButtonPrompt(CSystemButton{"", SystemButton_InputOnly, ACTION_MAP_TOGGLE_OFF, this, &CKestrune_Map::ZoomIn});
  else
    AddButtonPrompt(CSystemButton{"", SystemButton_InputOnly, ACTION_MAP_TOGGLE_ON, this, &CKestrune_Map::ZoomOut});
}

void CKestrune_Map::RenderThumbnails()
{
  CLevel* level = CurrentLevel();
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  if (!CurrentMap() || !handler)
    return;
  // The level's own query takes its own pixels.
  const CVector2 shift = MapShift();
  // Back from world-map pixels to the current level's. Areas outside the rectangle get no new
  // picture, and panning later makes none.
  const CVector2 centre{m_Centre.x - shift.x, m_Centre.y - shift.y};
  const CIntRect around{RoundHalfAway(centre.x - kThumbHalfWidth), RoundHalfAway(centre.y - kThumbHalfHeight),
                        RoundHalfAway(centre.x + kThumbHalfWidth), RoundHalfAway(centre.y + kThumbHalfHeight)};
  for (CObject* object : level->FindMapAreasInRect(around))
  {
    auto* area = dynamic_cast<CObject_Map_Area*>(object);
    if (!area)
      continue;
    // By name each time, never loading: a level that is going away is no
    // longer found, and the one found is held while it is drawn.
    const std::shared_ptr<CResourceBase> found = handler->Find(kKindLevel, area->m_sLevel.c_str(), 0, false);
    if (!found || found->GetLoadState() != kResourceLoaded)
      continue;
    const std::shared_ptr<CLevel> shown = std::static_pointer_cast<CLevel>(found);
    const CObject_LevelInfo* info = AsLevelInfo(shown->m_pLevelInfo);
    if (info && info->m_bShowThumbInArtMode)
      continue;
    const int32_t width = shown->m_iMaxX - shown->m_iMinX;
    const int32_t height = shown->m_iMaxY - shown->m_iMinY;
    if (width <= 0 || height <= 0)
    {
      // A level without an area cannot be drawn; a picture from an earlier opening is dropped so
      // that it does not stay on the map.
      area->m_spGeneratedImage.reset();
      continue;
    }
    if (!area->m_spGeneratedImage)
      area->m_spGeneratedImage = std::make_shared<CImageD3D>();
    // Drawn at a quarter of the level's size: 4096 by 2048 becomes 1024 by 512. The caller holds
    // the render lock.
    shown->RenderToImage(CIntRect{shown->m_iMinX, shown->m_iMinY, shown->m_iMaxX, shown->m_iMaxY},
                         RoundHalfAway(static_cast<float>(width) / 4.0f), RoundHalfAway(static_cast<float>(height) / 4.0f),
                         *area->m_spGeneratedImage,
                         info && info->m_bHideGeoInArtMode ? kThumbLayersHiddenGeo : kThumbLayers, 0, false);
  }
}

// Input.

void CKestrune_Map::OnPointerDown(const CIntPoint& point, const CInputEvent&)
{
  if (InRevealSequence())
    return;
  m_bDragging = true;
  m_LastPointer = point;
}

void CKestrune_Map::OnPointerMove(const CIntPoint& point, const CInputEvent&)
{
  if (!m_bDragging)
    return;
  CVector3 view;
  GetGameState().m_Camera.GetView(view, true);
  if (view.z > 0.0f)
  {
    // The centre moves against the pointer, so the map seems to stick to it. A drag of 100 pixels
    // to the right at zoom 0.5 moves the centre 200 map pixels to the left.
    m_Centre.x += static_cast<float>(m_LastPointer.x - point.x) / view.z;
    m_Centre.y += static_cast<float>(m_LastPointer.y - point.y) / view.z;
    ClampCentre();
  }
  // Kept up to date even when the view had no usable zoom, or the next move would jump by the
  // skipped distance.
  m_LastPointer = point;
}

void CKestrune_Map::OnPointerUp(const CInputEvent&) { m_bDragging = false; }

void CKestrune_Map::OnButtonDown(uint32_t buttons, const CInputEvent&)
{
  // The first action that uses the button takes the press, and the search ends there. One press
  // can therefore not fire two prompts, and for shared buttons the order of the actions decides.
  for (int32_t action = 0; action < kGameActionCount; ++action)
  {
    if ((kInputActionButtons[action] & buttons) != 0)
    {
      GetButtonPrompts().Fire(action);
      return;
    }
  }
}

void CKestrune_Map::OnKeyDown(uint8_t key, int32_t, const CInputEvent&)
{
  if (key == KEY_TAB && g_pKestrune && g_pKestrune->m_Config.m_bCheatTabTeleportation)
  {
    TabTeleport();
    return;
  }
  // Key 0 would match a table entry that holds 0.
  if (key == 0)
    return;
  for (int32_t action = 0; action < kGameActionCount; ++action)
  {
    if (InputActionKeys[action][0] == key || InputActionKeys[action][1] == key)
    {
      GetButtonPrompts().Fire(action);
      return;
    }
  }
}

void CKestrune_Map::TabTeleport()
{
  CGameState& state = GetGameState();
  CGameCamera& camera = state.m_Camera;
  // Both amounts are tested because the open fade may be low while the zoom is full. If neither is
  // high enough, the map still closes but the camera stays where it is.
  const bool shown = std::max(GetOpenAmount(), GetZoomAmount()) > kTeleportAmount;
  const bool overview = GetZoomAmount() > kTeleportAmount;
  // The view the player pointed into, before the closing changes it.
  CVector3 view;
  camera.GetView(view, true);
  Close(0);
  if (shown && view.z > 0.0f && camera.m_View.z > 0.0f && g_pKestrune)
  {
    const CIntPoint mouse = g_pKestrune->GetMouseViewPosition();
    const CVector2 world{(static_cast<float>(mouse.x) + view.x) / view.z,
                         (static_cast<float>(mouse.y) + view.y) / view.z};
    // The game camera waits there; the ball's move into another level takes
    // the level along (the game step's map-area move).
    camera.m_View = ViewCentredOn(world, camera.m_View.z);
    // The followed view is set to the same place, so that both agree on the new position.
    camera.m_Follow = camera.m_View;
    if (overview)
    {
      const CVector2 shift = MapShift();
      m_Centre = CVector2{world.x + shift.x, world.y + shift.y};
    }
  }
  if (g_GameServices.m_bEditorEnabled && g_GameServices.m_pEdit)
    g_GameServices.m_pEdit->BuildToolbar(-1);
  GetPauseMenu().TabTeleport();
}
