// The render step: once per pass of the frame's loop, under the render lock,
// with the back buffer as the current target. Game time advances here, with
// the drawn frames: the next update step runs the game step on these values,
// so game time stands still while the game is held.

#include "Kestrune_Render.h"

#include <algorithm>
#include <optional>
#include <cstdio>
#include <string>

#include "Kestrune.h"
#include "Kestrune_CompositeFrame.h"
#include "Kestrune_Demo.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_RenderResources.h"
#include "ScreenComposite.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectPolisher.h"
#include "Kestrune_SoundDebug.h"
#include "UI/Kestrune_PauseMenu.h"
#include "UI/Kestrune_Frontend.h"
#include "UI/Kestrune_Hud.h"
#include "UI/Kestrune_Map.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Arrays.h"
#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"
#include "Vantro/FontBase.h"
#include "Vantro/FramePacer.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/Clock.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Renders/D3D/FrameProfile.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/System.h"
#include "Vantro/ValueText.h"
#include "Vantro/VertexBatch.h"
#include "Vantro/_Win32/Extras_Win32/FullscreenHandler.h"

namespace
{
// The frame counter's value after Init: the first frame.
constexpr int32_t kFirstFrame = 10000;
// Length of one game tick. The probe ball multiplies it by the slow-motion scale, so a scale of
// 0.5 predicts 1/120 of a second ahead.
constexpr float kTickSeconds = 1.0f / 60.0f;
constexpr int32_t kHeroTelescopeState = 5;
// Turns body positions in metres into pixels. With a zoom of 1.5 and a view x of 50, a ball at x =
// 2 m lands at 2 * 100 * 1.5 - 50 = 250 on the target.
constexpr float kPixelsPerMetreF = 100.0f;

// The colours are packed with alpha in the top byte, then red, green and blue. DrawOverlay builds
// its colour on the same layout.
constexpr Color32 kStatusColour = 0xFFFF2020u;
constexpr Color32 kWhite = 0xFFFFFFFFu;
constexpr Color32 kRed = 0xFFFF0000u;

constexpr AkGameObjectID kListenerObject = 0;
// Far enough that nothing is heard.
constexpr float kListenerAwayZ = -1e9f;

// Guards the direct calls into the sound engine below: a missing sound object and one that is
// switched off count the same.
bool SoundOn(const CSound_Wwise* sound) { return sound && !sound->m_bSoundOff; }

// Four position-only vertices over the whole rectangle, one strip.
void DrawFullQuad(std::vector<CImageD3D*>& scratch, float width, float height, Color32 colour)
{
  // The vertices hold no colour, so it travels in the draw parameters. The order top left, top
  // right, bottom left, bottom right matters for a strip: the two triangles share the edge between
  // the second and third corner, and swapping two corners would leave part of the rectangle
  // uncovered.
  CVertexBatch batch(scratch, AllocVertices(4 * sizeof(CVertex_V), VertexFormat_V), 4);
  CVertex_V* v = reinterpret_cast<CVertex_V*>(batch.m_pCursor);
  v[0] = {0.0f, 0.0f, 0.0f};
  v[1] = {width, 0.0f, 0.0f};
  v[2] = {0.0f, height, 0.0f};
  v[3] = {width, height, 0.0f};
  FlushVertices_V(batch, CDrawParams(DrawMode_Alpha, colour));
}

bool IsMapLevel(const CLevel& level)
{
  // The kind is tested before the static_cast, which checks nothing itself. A level without an
  // info object, or with one of another kind, counts as no map level.
  const CObject* info = level.m_pLevelInfo;
  return info && info->m_iKind == ObjectKind_LevelInfo && static_cast<const CObject_LevelInfo*>(info)->IsMapLevel();
}

// The play time of the save state in ticks.
int32_t GetPlayTime(const CGameState& state)
{
  // A start tick of 0 means that no span is running, and the stored base is the whole time.
  // Otherwise the ticks since the start are added: base 3600, start 500 and counter 800 give 3900.
  const CSaveState& save = state.m_SaveState;
  return save.m_iPlayTimeStart != 0 ? save.m_iPlayTimeBase + (state.m_iTickCounter - save.m_iPlayTimeStart)
                                    : save.m_iPlayTimeBase;
}

// Whether a flipper held or struck the ball in this or the previous tick.
bool FlipperTouchedBall(const CObject* ball, int32_t now)
{
  // An object that is no ball and a ball whose hit tick is still 0 both count as untouched.
  const CObject_Ball* typed = dynamic_cast<const CObject_Ball*>(ball);
  if (!typed || typed->m_iLastFlipperHitTick == 0)
    return false;
  // At tick 500 a hit stamped 500 or 499 counts and one stamped 498 does not. The lower bound
  // rejects a stamp ahead of the counter, which would otherwise give a negative age and pass as
  // recent.
  const int32_t since = now - typed->m_iLastFlipperHitTick;
  return since >= 0 && since <= 1;
}

// Borrowed, not owned. Null selects the default object in GetFrameServices.
CFrameServices* s_pServices = nullptr;
} // namespace

// Gives the installed services, or a default object built on the first call that reaches this
// function. The choice is made anew at each call, but Render keeps the reference it got at its
// start for the whole pass, so an installed object has to outlive that pass.
CFrameServices& GetFrameServices()
{
  static CFrameServices s_Default;
  return s_pServices ? *s_pServices : s_Default;
}

// Passing null puts the default services back. The caller keeps ownership and must uninstall the
// object before destroying it.
void SetFrameServices(CFrameServices* services) { s_pServices = services; }

// Returns 0 when the frame may go on. A nonzero result comes from a failed exclusive mode at an
// unsuitable refresh rate: quit is then set to 1, and Render gives up the pass. On a return of 0,
// quit keeps its value.
int SettleDisplayMode(CFrameServices& services, int32_t videoMode, int32_t& quit)
{
  CSystemBase* system = g_pSystem;
  // Without a system object the rate is taken as 60, the same value that stands in for a display
  // reporting none.
  int32_t rate = system ? system->Command(kCommandGetRefreshRate, nullptr) : 60;
  // Virtual displays and some drivers tell no rate; they run at 60 Hz.
  if (rate <= 0)
    rate = 60;
  // Outside the accepted range exclusive mode is tried whatever videoMode asks for, windowed
  // included, and success returns before the mode is looked at. Failure is fatal here, whereas the
  // exclusive request further down falls back to borderless.
  if (rate < kMinRefreshRate || rate > kMaxRefreshRate)
  {
    const int result = services.ApplyExclusiveMode();
    if (result == 0)
      return 0;
    if (result == 1 && system)
    {
      system->ShowMessage(services.GetUiText("ui_fatal_60hz").c_str());
    }
    else if (result == 2 && system)
    {
      CIntPoint size;
      // The command fills in the desktop size for the message. The 60 in the text is the rate that
      // was asked for, not the one read above.
      system->Command(kCommandGetDesktopSize, &size);
      char text[256];
      snprintf(text, sizeof(text), "Failed to set Exclusive Fullscreen to %ix%i @ %iHz", size.x, size.y, 60);
      system->ShowMessage(text);
    }
    quit = 1;
    return result;
  }
  // The windowed mode needs no change, so the border and the cursor stay as they are.
  if (videoMode == kVideoModeWindowed)
    return 0;
  if (videoMode == kVideoModeExclusive && services.ApplyExclusiveMode() == 0)
    return 0;
  // Reached when exclusive mode was asked for and refused. The assertion records it, and the code
  // carries on into the borderless setup, so the game still starts.
  if (videoMode == kVideoModeExclusive)
    ReportAssert("source/Kestrune_Render", __LINE__);
  if (system)
  {
    system->Command(kCommandSetBorderless, nullptr);
    system->SetCursorVisible(false);
  }
  return 0;
}

// Silences the world by distance instead of stopping sounds: away puts the listener far back on
// the z axis, and playing sounds keep running. Render passes true on the frames that show a splash
// or a job's progress and false once a level is drawn, so the next level frame brings the sound
// back.
void PlaceSoundListener(const CSound_Wwise* sound, bool away)
{
  if (!SoundOn(sound))
    return;
  AkSoundPosition position;
  // The two vectors after the position are the listener's front, along +z, and its top, along +y.
  // Wwise needs them at right angles to each other.
  position.Set(AkVector{0.0f, 0.0f, away ? kListenerAwayZ : 0.0f}, AkVector{0.0f, 0.0f, 1.0f},
               AkVector{0.0f, 1.0f, 0.0f});
  AK::SoundEngine::SetPosition(kListenerObject, position);
}

// Predicts where the ball will be after the given seconds: a twin body with the same motion and
// shapes is created, stepped alone, read and destroyed within this call. On false, out is left
// unwritten, so the caller must test the result before using it.
bool StepProbeBall(b2World* world, b2Body* ball, float seconds, b2Vec2& out)
{
  // Box2D forbids creating and destroying bodies while the world is locked, that is, inside a step
  // or its callbacks. A body from another world is turned away too, since the twin must meet the
  // same surroundings as the ball.
  if (!world || !ball || ball->GetWorld() != world || world->IsLocked())
    return false;
  b2BodyDef def;
  // Position, speeds, damping and gravity scale decide the path, so a body property left out here
  // would make the prediction drift from the real ball.
  def.type = ball->GetType();
  def.position = ball->GetPosition();
  def.angle = ball->GetAngle();
  def.linearVelocity = ball->GetLinearVelocity();
  def.angularVelocity = ball->GetAngularVelocity();
  def.linearDamping = ball->GetLinearDamping();
  def.angularDamping = ball->GetAngularDamping();
  def.gravityScale = ball->GetGravityScale();
  def.allowSleep = ball->IsSleepingAllowed();
  def.fixedRotation = ball->IsFixedRotation();
  def.bullet = ball->IsBullet();
  def.enabled = ball->IsEnabled();
  // Set regardless of the real ball's state, so that a sleeping ball still gets a twin that can
  // move.
  def.awake = true;
  def.userData = ball->GetUserData();
  b2Body* copy = world->CreateBody(&def);

  // The real ball joins the copy's group -1 so that the two never collide;
  // its own groups come back afterwards. Only the group: the probe's pass
  // reports the real ball's contacts to the level, whose objects may set its
  // category and mask (a rail letting it go), and those must stay. A ball has
  // a few fixtures: their groups are kept on the stack.
  constexpr int kKeptOnStack = 16;
  // The first 16 groups go into the array and later ones into the vector, which allocates nothing
  // until a 17th fixture turns up. Fixture 16, counted from 0, is thus found at moreGroups[0].
  int16_t keptGroups[kKeptOnStack];
  std::vector<int16_t> moreGroups;
  int fixtures = 0;
  for (b2Fixture* fixture = ball->GetFixtureList(); fixture; fixture = fixture->GetNext(), ++fixtures)
  {
    b2Filter filter = fixture->GetFilterData();
    if (fixtures < kKeptOnStack)
      keptGroups[fixtures] = filter.groupIndex;
    else
      moreGroups.push_back(filter.groupIndex);
    filter.groupIndex = -1;
    fixture->SetFilterData(filter);
    b2FixtureDef fixtureDef;
    // Box2D clones the shape in CreateFixture, so handing over the real ball's shape does not tie
    // the two bodies together. The densities give the twin its mass.
    fixtureDef.shape = fixture->GetShape();
    fixtureDef.friction = fixture->GetFriction();
    fixtureDef.restitution = fixture->GetRestitution();
    fixtureDef.density = fixture->GetDensity();
    fixtureDef.isSensor = fixture->IsSensor();
    fixtureDef.userData = fixture->GetUserData();
    fixtureDef.filter = filter;
    copy->CreateFixture(&fixtureDef);
  }
  // Cleared on the body after the definition copied it, so code that looks up an owner through the
  // body finds none for the twin. The twin's fixtures keep the user data of the originals.
  copy->GetUserData().pointer = 0;
  // Replaces the filter copied from the ball on each of the twin's fixtures. The group stays at
  // -1, the value shared with the real ball, because a differing group would bring the category
  // and mask tests back into play between the two.
  b2Filter probe;
  probe.categoryBits = kProbeBallCategory;
  probe.maskBits = kProbeBallMask;
  probe.groupIndex = -1;
  for (b2Fixture* fixture = copy->GetFixtureList(); fixture; fixture = fixture->GetNext())
    fixture->SetFilterData(probe);

  CGameState& state = GetGameState();
  // The game state points to the twin just for the length of the step, so contact code can tell it
  // from the real ball. The earlier value is put back before the body is destroyed, which keeps
  // this call from leaving a pointer to freed memory.
  b2Body* previousProbe = state.m_pProbeBall;
  state.m_pProbeBall = copy;
  StepBodyAlone(world, copy, seconds);
  // Has to be read before DestroyBody, which ends the twin's life.
  out = copy->GetPosition();
  state.m_pProbeBall = previousProbe;
  world->DestroyBody(copy);

  // Walks the list in the same order as the saving loop, so index pairs each fixture with its own
  // group. The filter is read afresh and just its group replaced, which preserves changes made
  // during the step. The bound on index keeps the lookup within the saved entries.
  int index = 0;
  for (b2Fixture* fixture = ball->GetFixtureList(); fixture && index < fixtures; fixture = fixture->GetNext(), ++index)
  {
    b2Filter filter = fixture->GetFilterData();
    filter.groupIndex = index < kKeptOnStack ? keptGroups[index] : moreGroups[static_cast<size_t>(index - kKeptOnStack)];
    fixture->SetFilterData(filter);
  }
  return true;
}

// Shifts a view on the current level to suit another one: the difference of the two map offsets,
// scaled by the zoom, is added. With view.x 100, zoom 0.5 and offsets 0 and 2000 the result is 100
// + 2000 * 0.5 = 1100. For the current level itself the view comes back unchanged.
CVector3 GetLevelSoundView(const CVector3& view, const CLevel& current, const CLevel& other)
{
  const CIntPair base = GetLevelMapOffset(&current);
  const CIntPair centre = GetLevelMapOffset(&other);
  return CVector3{view.x + static_cast<float>(centre.x - base.x) * view.z,
                  view.y + static_cast<float>(centre.y - base.y) * view.z, view.z};
}

// Lists the short names of the options that are on, in a fixed order. Trilinear, a texture quality
// of 2 and the HUD give "tri, tq2, hud"; with nothing on the text is empty.
std::string FormatRenderOptions(bool trilinear, int32_t textureQuality, bool deferredCompression, bool colourGrading,
                                bool hud, bool grass, bool grassPhysics, bool shrubbery, bool caustics, bool effects,
                                bool extrusion, bool animations, bool graybox, bool punchthrough, bool texturePacker)
{
  std::string text;
  // The separator goes in front of a name and just when something stands before it, so there is no
  // comma at either end.
  auto add = [&text](bool on, const std::string& name) {
    if (!on)
      return;
    if (!text.empty())
      text += ", ";
    text += name;
  };
  add(trilinear, "tri");
  // The name is built even for quality 0, but add then drops it, so "tq0" does not show up.
  add(textureQuality != 0, "tq" + std::to_string(textureQuality));
  add(deferredCompression, "tcd");
  add(colourGrading, "clg");
  add(hud, "hud");
  add(grass, "grs");
  add(grassPhysics, "grp");
  add(shrubbery, "shr");
  add(caustics, "cau");
  add(effects, "fxs");
  add(extrusion, "xtr");
  add(animations, "anm");
  add(graybox, "gbs");
  add(punchthrough, "ptb");
  add(texturePacker, "tct");
  return text;
}

// 3600 ticks make a minute. 7325 ticks give 7325 / 3600 = 2 minutes and 122 % 60 = 2 seconds,
// shown as "2:02". Minutes are not carried into hours: 216000 ticks read "60:00".
std::string FormatPlayTime(int32_t ticks)
{
  char text[64];
  snprintf(text, sizeof(text), "%i:%.2i", ticks / 3600, (ticks / 60) % 60);
  return text;
}

// Picks one text by priority: capture first, then recording, playback, paused loading and slow
// loading. secondLine tells Render to draw at y 30 instead of 10, which keeps the loading messages
// below the loading counts. It is also true when the text is empty, so the caller tests the text.
std::string FormatStatusText(int32_t captureState, const std::string& captureName, bool recording, bool playing,
                             const std::string& recordingName, bool loadingPaused, const char* pendingLevel,
                             bool slowLoading, bool& secondLine)
{
  secondLine = false;
  if (captureState == 1)
    return "Capturing " + captureName + "...";
  if (captureState == 2)
    return "Capturing Audio...";
  if (recording)
    return "Recording " + recordingName + "...";
  if (playing)
    return "Playing " + recordingName + "...";
  secondLine = true;
  // pendingLevel may be null; the message then goes without a name.
  if (loadingPaused)
    return pendingLevel ? std::string("Loading paused: ") + pendingLevel : std::string("Loading paused");
  if (slowLoading)
    return "Simulating slow loading times";
  return std::string();
}

// Levels are shown as finished out of known, so 12 resources with 3 still queued read "9/12". The
// shift by 20 turns bytes into whole megabytes and rounds down: 5.5 MB shows as 5. The casts match
// the %lli format on each platform.
std::string FormatLoadingInfo(const CLoadingCounts& counts)
{
  char text[256];
  snprintf(text, sizeof(text), "Levels: %i/%i   Sounds: %i/%i   Mem: %lli + %lli MB",
           counts.m_iLevelResources - counts.m_iQueued, counts.m_iLevelResources, counts.m_iActiveSoundObjects,
           counts.m_iRegisteredSoundObjects, static_cast<long long>(counts.m_iImageBytes >> 20),
           static_cast<long long>(counts.m_iByteBufferBytes >> 20));
  return text;
}

// Runs in three stages: settle the frame's state and leave early when there is no level to show,
// draw world and interface in layers where a later call covers an earlier one, then capture and
// move the picture to the screen. The early returns place the listener themselves, except the
// suspended one and a failed display mode. Reordering calls changes what covers what and what ends
// up in a capture.
void CKestrune::Render(std::vector<CImageD3D*>& scratch, int)
{
  CFrameServices& services = GetFrameServices();
  CKestruneConfig& config = m_Config;
  CGameState& state = GetGameState();

  if (config.m_bSuspended)
    return;
  // Sleeps before the frame timer starts, so the artificial delay lies outside the span between
  // StartFrameTimer and EndFrameTimer.
  if (!config.m_bPaused && m_iDeveloperFrameDelayMs != 0)
    Sys_SleepMs(m_iDeveloperFrameDelayMs);
  services.StartFrameTimer();

  // The counter alone cannot mark the first pass: it stands still while the front end blocks, so
  // several passes may see kFirstFrame. The flag is raised before the attempt, so the display mode
  // is settled once, whatever the outcome.
  if (m_iFrameCounter.load() == kFirstFrame && !m_bDisplayModeSettled)
  {
    m_bDisplayModeSettled = true;
    if (SettleDisplayMode(services, config.m_iVideoMode, m_iQuit) != 0)
      return;
  }

  if (!services.IsFrontendBlocking())
    ++m_iFrameCounter;
  // The objects, the HUD and the sound handler stamp and compare their
  // frames through the services.
  g_GameServices.m_iFrameNumber = m_iFrameCounter;

  // The camera, culling and the listener measure the view in render pixels.
  const CIntPoint viewSize = services.GetRenderSize();
  // An unusable size leaves the previous display size in place, so later users of these fields do
  // not get a zero from here.
  if (viewSize.x > 0 && viewSize.y > 0)
  {
    g_GameServices.m_iDisplayWidth = viewSize.x;
    g_GameServices.m_iDisplayHeight = viewSize.y;
  }

  m_ScreenComposite.ReleaseFrameRefs();
  // The settings file keeps the composite's settings in the config; copied
  // each frame, so a changed setting shows from the next frame on.
  CScreenComposite& composite = GetScreenComposite();
  composite.m_iBloomQuality = config.m_iVideoBloom;
  composite.m_bColorGrading = config.m_bVideoColorGrading;
  composite.m_bVignette = config.m_bVideoVignette;
  composite.m_bPunchThroughEnabled = config.m_bEditorPunchthrough;

  // While the editor's worker has a job, the level is left alone altogether: a cleared target, a
  // silent listener and the progress display make up the whole frame.
  if (services.IsEditorJobRunning())
  {
    ClearRenderTarget(0);
    PlaceSoundListener(m_pSound, true);
    services.DrawJobProgress(scratch);
    return;
  }

  // The shared pointer keeps the level alive until the pass ends, even if the streaming below
  // switches the current level. A level that is not marked current is treated like none and shows
  // the splash.
  std::shared_ptr<CLevel> level = services.GetCurrentLevel();
  if (!level || level->m_iActivityState != kLevelCurrent)
  {
    services.DrawBootSplash(scratch);
    PlaceSoundListener(m_pSound, true);
    services.DrawOverlay(scratch, -1.0f);
    return;
  }

  const bool editor = config.m_bEditorEnabled;
  const bool paused = config.m_bPaused;
  if (editor && services.IsEditSelectionStale())
    services.EditRefreshSelection();

  const bool mapOpen = services.IsMapOpen();
  const int32_t fade = state.GetScreenFadeValue();
  const bool fullFade = fade == kFixedOne;
  const std::shared_ptr<CLevel> pending = services.GetPendingLevel();
  const bool pendingLoaded = pending && pending->GetLoadState() == kResourceLoaded;
  // Must come before the blend is read, so that the telescope flag belongs to this frame.
  services.UpdateTelescopeView();
  const bool telescope = services.GetTelescopeViewBlend() > 0.0f;
  const bool frontendBlocking = services.IsFrontendBlocking();

  // Game time moves when nothing holds it. A pending level that has loaded lets it run, one still
  // loading stops it. m_bWaitingForLevels still has the previous pass's value here, because it is
  // worked out further down once the view is known.
  if (!paused && (!pending || pendingLoaded) && !mapOpen && !fullFade && !m_bWaitingForLevels && !frontendBlocking)
    state.AdvanceGameTime(telescope && services.IsTelescopeBlending());

  // Stands outside the pause test, so the editor's zoom keeps easing towards its target while the
  // game is paused.
  if (editor)
    ApproachValue(state.m_Camera.m_fEditorZoom, state.m_Camera.m_fEditorZoomTarget, 0.2f);

  CVector3 view;
  // Unlike the time above, the camera also rests while a loaded level waits to be activated. The
  // other branch takes over the camera's existing view without evaluating it again, and no
  // streaming is started.
  if (!pending && !paused && !m_bWaitingForLevels)
  {
    services.EvaluateCamera(view);
    services.UpdateLevelStreaming();
  }
  else
  {
    services.GetCameraView(view);
  }

  const CIntPoint renderSize = services.GetRenderSize();
  const float width = static_cast<float>(renderSize.x);
  const float height = static_cast<float>(renderSize.y);
  // Added after the view is settled and before the visible levels are gathered, so culling sees
  // the same shaken view as the drawing.
  if (!paused && !fullFade && !mapOpen)
    state.m_Camera.ApplyShake(view, state.m_iTickCounter, width);

  // The list is rebuilt from this frame's view. If a level in sight is not loaded and one of the
  // two conditions below asks for it, the flag set here holds time and camera in the next pass and
  // brings up the busy icon in this one.
  m_lVisibleLevels.Clear();
  const bool allLoaded = services.GatherVisibleLevels(*level, view, renderSize, m_lVisibleLevels);
  m_bWaitingForLevels = (config.m_bDebugForceLoadLevelsOnScreen || services.IsBallOnBeeline()) && !allLoaded;

  // The handler's flag lasts for a single reading, so it is carried over into m_bLoadScreen. That
  // keeps the splash up over as many frames as the visible levels need, and the first frame with
  // everything loaded goes on to draw normally.
  if (services.TakeLevelLoadFrame())
    m_bLoadScreen = true;
  if (m_bLoadScreen)
  {
    if (!allLoaded)
    {
      services.DrawBootSplash(scratch);
      PlaceSoundListener(m_pSound, true);
      services.DrawOverlay(scratch, -1.0f);
      return;
    }
    m_bLoadScreen = false;
  }

  // Each emplace below ends the running pass before it starts the next, so the sections do not
  // overlap. The last one ends when Render returns and the optional is destroyed.
  std::optional<CProfilePass> pass(std::in_place, "prepare");
  services.PrepareDraw(*level, scratch);
  PlaceSoundListener(m_pSound, false);

  CImageD3D* frameTarget = nullptr;
  if (CImageD3D* current = GetCurrentRenderTarget())
  {
    // When the render size differs from the back buffer, say 1280x720 on 1920x1080, the frame is
    // drawn into a pooled target and DrawToScreen brings it over at the end. With equal sizes, or
    // when no target is to be had, frameTarget stays null and the drawing goes straight to the
    // current target.
    if (current->m_iWidth != renderSize.x || current->m_iHeight != renderSize.y)
    {
      frameTarget = services.AcquireFrameTarget(renderSize);
      if (frameTarget)
        PushRenderTarget(frameTarget);
    }
  }
  else
  {
    ReportAssert("source/Kestrune_Render", __LINE__);
  }

  int32_t flags = kRenderFlagsGame;
  int32_t mode = 0;
  if (editor)
  {
    flags = services.GetEditorRenderFlags();
    mode = services.GetEditorRenderMode();
  }
  // The scene pass draws only the layers the editor's view shows.
  GetFrameHostState().m_iEditorLayerMask = editor ? services.GetEditorLayerMask() : -1;
  // Both flags are added after the editor's choice, so they apply to its custom view as well.
  if (mapOpen)
    flags |= kRenderFlagMapOpen;
  if (telescope)
    flags |= kRenderFlagTelescope;

  int32_t coverStart = 0;
  pass.emplace("world");
  // coverStart is filled in by the call, which is why it stands first in the condition. The world
  // keeps drawing for the first kCoverFrames frames of a cover and the plain red rectangle
  // replaces it after that.
  if (services.IsCoverUp(coverStart) && m_iFrameCounter.load() - coverStart >= kCoverFrames)
    DrawFullQuad(scratch, width, height, kRed);
  else
    services.ComposeFrame(scratch, *level, view, flags, mode, m_lVisibleLevels);

  pass.emplace("hud and ui");
  // Needs a mode bit other than 8: mode 8 leaves 0 and draws nothing, mode 9 leaves 1 and draws.
  // Outside the editor the mode is 0, so this display belongs to the editor.
  if ((mode & ~8) != 0 && config.m_bDebugShowLoadingInfo)
    services.DrawLoadingInfo(scratch, view);

  // A view without a zoom (no camera yet) gives the sound nothing to scale.
  if (view.z > 0.0f)
  {
    // The factor is 1/640, so a height of 1280 at zoom 2 gives 1.0, and zooming in lowers the
    // value. Wwise takes AK_INVALID_GAME_OBJECT as global scope, so the parameter reaches the
    // sounds of all objects that have no value of their own.
    const float soundZoom = height * 0.0015625f / view.z;
    if (SoundOn(m_pSound) && AK::SoundEngine::SetRTPCValue(kSoundZoomParameter, soundZoom, AK_INVALID_GAME_OBJECT, 0,
                                                           AkCurveInterpolation_Linear) != AK_Success)
      ReportAssert("source/Kestrune_Render", __LINE__);
    // Stored even when sound is off, so the level's handler has the current value either way.
    level->m_SoundHandler.SetCachedRTPC(kSoundZoomParameter, soundZoom, nullptr);
  }

  for (const std::shared_ptr<CLevel>& visible : m_lVisibleLevels.m_lLevels)
  {
    if (visible)
      visible->m_SoundHandler.Update(GetLevelSoundView(view, *level, *visible), renderSize);
  }

  // Wwise queues its calls until audio is rendered. Running it after the handlers' updates gets
  // this frame's changes processed before the debug view is drawn.
  if (editor && (flags & kRenderFlagSoundDebug))
  {
    if (SoundOn(m_pSound))
    {
      AK::SoundEngine::RenderAudio();
      ++m_pSound->m_iAudioFrames;
    }
    services.DrawSoundDebug(scratch, *level, view);
  }

  // Skipped right after a flipper contact. A null ball, or one without a body, has nothing to
  // predict from.
  CObject* ball = level->m_pMainBall;
  if (ball && ball->m_pBody && !FlipperTouchedBall(ball, state.m_iTickCounter))
  {
    b2Vec2 probe;
    // The order of the tests matters: the prediction runs with or without the editor, because its
    // contacts reach the level's objects, and the flags decide just whether the disc is drawn.
    // Moving them in front would change the game outside the editor. The position is used after a
    // true result alone, as it is unset otherwise.
    if (StepProbeBall(level->m_pWorld.get(), ball->m_pBody, state.m_SlowMotion.m_fCurrentScale * kTickSeconds, probe) &&
        editor && (flags & kRenderFlagProbeBall))
      DrawDisc(scratch,
               CVector2{probe.x * kPixelsPerMetreF * view.z - view.x, probe.y * kPixelsPerMetreF * view.z - view.y},
               3.0f, CDrawParams(DrawMode_Alpha, kRed));
  }

  const bool hud = config.m_bVideoHudEnabled;
  if (!services.IsDialogOpen())
  {
    if (IsMapLevel(*level))
    {
      services.RenderMap(scratch);
    }
    else
    {
      services.DrawHudTitleText(scratch);
      const CCutsceneRecord& cutscene = state.m_Cutscene;
      // The HUD stays up without a cutscene level, and also during the delay of a request that has
      // no previous level. Requested at tick 1000 with a delay of 60, it is drawn up to tick 1059
      // and gone from 1060.
      if (!cutscene.m_spLevel ||
          (!cutscene.m_spPreviousLevel && state.m_iTickCounter - cutscene.m_iRequestTick < cutscene.m_iDelay))
      {
        services.DrawBallDrag(scratch);
        // The setting hides the counters, the item notice and the save display. The health bar,
        // notifications, timer and saving indicator are drawn regardless of it.
        if (hud)
        {
          services.DrawHudCounters(scratch);
          services.DrawItemNotice(scratch);
          services.DrawSaveHud(scratch);
        }
        services.DrawHudPopup(scratch);
        services.DrawHudNotifications(scratch);
        services.DrawHudTimer(scratch);
        services.DrawSavingIndicator(scratch);
      }
      if (hud && !mapOpen)
        services.DrawUsePrompt(scratch, view);
    }
  }

  // Comes after the HUD, so a fade covers both world and HUD, while the map and the interface
  // screens drawn below stay visible over it.
  services.DrawScreenFade(scratch, renderSize);
  services.DrawMapProgress(scratch, view);
  if (mapOpen)
    services.RenderMap(scratch);

  // Ends the timed span before the interface, so screens, overlays and the final copy are not
  // counted in it.
  services.EndFrameTimer();
  services.DrawUiRoot(scratch);

  // The texture quality in the list is the mip skip, and effects are passed as a constant true, so
  // "fxs" stands in the overlay's text whatever the settings are.
  if (services.IsPerformanceOverlayOn())
    services.DrawPerformanceOverlay(
      scratch, FormatRenderOptions(config.m_bVideoTrilinearFiltering, GetTextureMipSkip(),
                                   config.m_bDeferTextureCompression, config.m_bVideoColorGrading, hud,
                                   config.m_bVideoGrass, config.m_bVideoGrassPhysics, config.m_bVideoShrubbery,
                                   config.m_bVideoCaustics, true, config.m_bVideoExtrude, g_GameServices.m_bVideoAnimObject,
                                   config.m_bEditorGrayboxRendering, config.m_bEditorPunchthrough,
                                   config.m_bTexturePacker));

  if (hud)
    services.DrawButtonPrompts(scratch);

  // The editor's tools, or its plain control tree, show when no screen, dialog, modal, waiting
  // script or full fade has the picture. A single one of these is enough to hide them.
  const int32_t uiState = services.GetUiRootState();
  if (uiState == 0 && services.GetUiScreenCount() == 0 && !services.IsScriptWaitingForButton() && !fullFade &&
      !services.IsModalOpen() && !services.IsDialogOpen())
  {
    if (editor)
    {
      CProfilePass editing("editor");
      services.EditRender(scratch, view);
    }
    else
      services.DrawEditorControls(scratch);
  }
  // The editor's question over every screen, the pause menu's too.
  if (editor)
    services.EditRenderDialog(scratch);

  // m_bWaitingForLevels now has this frame's value, so the busy icon appears in the very frame
  // that finds a level missing.
  if ((pending && !pendingLoaded) || m_bWaitingForLevels ||
      (state.m_Hero.m_iState == kHeroTelescopeState && uiState != 2))
    services.DrawOverlay(scratch, -1.0f);
  services.DrawVideos(scratch);

  const int32_t captureState = m_pSystem ? m_pSystem->Command(kCommandGetCaptureState, nullptr) : 0;
  // The setting counts from 1, with 0 for off, so a value of 1 selects graph mode 0. A running
  // capture suppresses the graph, which is drawn before the capture command and would otherwise be
  // in the picture.
  if (config.m_iDebugFramerate > 0 && captureState == 0 && !paused && g_GameServices.m_iGameMode != kGameModeDemo)
    services.DrawFrameRateGraph(scratch, config.m_iDebugFramerate - 1);

  // Everything after the capture stays out of videos and screenshots.
  if (m_pSystem)
    m_pSystem->Command(kCommandCaptureFrame, nullptr);
  // Cleared after the capture command has had its chance to see it, so a request lasts for one
  // drawn frame.
  config.m_bScreenshotRequested = false;

  // Without the menu font the play time, status and loading counts are all left out, and the rest
  // of the pass goes on.
  CFontBase* font = services.GetMenusFont();
  if (font)
  {
    if (config.m_bTimerEnabled)
      font->DrawLines(scratch, FormatPlayTime(GetPlayTime(state)).c_str(), CVector2{width - 40.0f, 10.0f}, kWhite);
    bool secondLine = false;
    const std::string status =
      FormatStatusText(captureState, config.m_sCaptureName, services.IsRecordingInput(), services.IsPlayingInput(),
                       services.GetRecordingName(), services.IsLoadingPaused(),
                       pending ? pending->m_sName.c_str() : nullptr, services.IsSlowLoadingSimulated(), secondLine);
    if (!status.empty())
      font->DrawText(scratch, status.c_str(), CVector2{10.0f, secondLine ? 30.0f : 10.0f}, kStatusColour, 0.0f, 1.0f);
    if (config.m_bDebugShowLoadingInfo)
      font->DrawText(scratch, FormatLoadingInfo(services.GetLoadingCounts()).c_str(), CVector2{10.0f, 10.0f}, kWhite,
                     0.0f, 1.0f);
  }

  services.UpdateDemoTimers(&scratch);
  pass.emplace("to screen");
  // Does nothing for a null frameTarget, since the picture is then already where it belongs.
  services.DrawToScreen(scratch, frameTarget);
  if (paused)
    services.DrawVersionInfo(scratch);
}

// The default callees ---------------------------------------------------------------

void CFrameServices::JoinSaveThread() { GetGameState().m_SaveState.Join(); }
void CFrameServices::ResetSaveState(const char* levelName) { GetGameState().m_SaveState.Reset(levelName); }
void CFrameServices::RestoreSaveState(bool loadLevel) { GetGameState().m_SaveState.Restore(loadLevel); }

// The UI root's callees.
void CFrameServices::CloseScreens() { GetKestruneUI().CloseScreens(); }
// The localised UI text (group 0); the key itself before the tables load.
std::string CFrameServices::GetUiText(const char* key)
{
  // A null key gives an empty text. Without the application object the lookup counts as empty, and
  // an empty lookup gives back the key, so a missing translation stays readable on screen.
  if (!key)
    return "";
  const char* text = g_pKestrune ? g_pKestrune->m_Localization.GetText(0, key) : "";
  return text[0] ? text : key;
}
void CFrameServices::SetPendingMessage(const std::string& text) { m_sPendingMessage = text; }
// Swapping empties the member, so a message is handed out once and a second call gets an empty
// string. There is one slot: SetPendingMessage overwrites a message that has not been taken yet.
std::string CFrameServices::TakePendingMessage()
{
  std::string text;
  text.swap(m_sPendingMessage);
  return text;
}
void CFrameServices::ShowMessage(const std::string& text) { GetFrontend().ShowSplashText(text); }
// The services can be called before the application object exists. Methods that read from it test
// the pointer first and then answer with false, null or a neutral value, or do nothing.
bool CFrameServices::IsFrontendBlocking() { return g_pKestrune && g_pKestrune->IsFrontendBlocking(); }
bool CFrameServices::HasVideo() { return GetFrontend().IsVideoLoaded(); }
bool CFrameServices::IsVideoFinished() { return GetFrontend().IsVideoFinished(); }
void CFrameServices::CloseVideo() { GetFrontend().StopVideo(); }
void CFrameServices::ClosePauseMenu() { GetPauseMenu().Close(); }
// The press-start countdown ended: the main menu proper.
void CFrameServices::OpenMainMenu(int32_t)
{
  CKestrune_PauseMenu& menu = GetPauseMenu();
  menu.m_bPressStartPending = false;
  menu.OpenMainMenu(menu.m_pOwnerScript);
}
bool CFrameServices::IsModalOpen() { return GetKestruneUI().GetModal() != nullptr; }
int32_t CFrameServices::GetUiRootState() { return GetKestruneUI().m_iState; }
// The menu screens on show; the root's standing children (map, inventory) are no screens.
int32_t CFrameServices::GetUiScreenCount() { return GetKestruneUI().m_iPauseMenuItems; }
bool CFrameServices::IsDialogOpen() { return GetKestruneUI().m_iState == CKestrune_UI::UiState_Dialog; }
bool CFrameServices::IsScriptWaitingForButton() { return GetKestruneUI().m_pWaitingScript != nullptr; }
void CFrameServices::UpdateMap() { GetKestruneMap().Update(); }
bool CFrameServices::IsMapOpen() { return GetKestruneMap().IsOpen(); }
// The map screen draws no picture of its own: its overlays and its zoom
// prompt come every frame from DrawMapProgress.
void CFrameServices::RenderMap(std::vector<CImageD3D*>&) {}
// Every frame: while the map shows, its overlays and zoom prompt; while it
// is closed, the ball's path into the reveal grid.
void CFrameServices::DrawMapProgress(std::vector<CImageD3D*>& scratch, const CVector3&)
{
  CKestrune_Map& map = GetKestruneMap();
  map.Draw(scratch);
  map.DrawZoomPrompt(scratch);
}
// The front end's cover: its flag and the frame it went up.
bool CFrameServices::IsCoverUp(int32_t& startFrame)
{
  // The start frame is written even when the cover is down, so the caller has to go by the
  // returned flag.
  const CFrontend& frontend = GetFrontend();
  startFrame = frontend.m_iCoverStart;
  return frontend.m_bCover;
}
void CFrameServices::DrawBootSplash(std::vector<CImageD3D*>& scratch) { GetFrontend().DrawBootSplash(scratch); }
// The front end's overlay layer: the busy icon of a load, in full colour
// for the alpha -1.
void CFrameServices::DrawOverlay(std::vector<CImageD3D*>& scratch, float alpha)
{
  const CImageD3D* target = GetCurrentRenderTarget();
  if (!target)
    return;
  // A negative alpha stands for full white. Otherwise the alpha fills the top byte over white: 0.5
  // gives 127.5, rounded to 128, and so 0x80FFFFFF. The clamp keeps 2.0 at 255 instead of letting
  // it overflow the byte.
  const Color32 colour =
    alpha < 0.0f ? kWhite : static_cast<Color32>(std::clamp(RoundHalfAway(alpha * 255.0f), 0, 255)) << 24 | 0x00FFFFFFu;
  GetFrontend().DrawBusyIcon(scratch, colour, g_pKestrune ? g_pKestrune->m_iFrameCounter.load() : 0, target->m_iWidth,
                             target->m_iHeight);
}
// The credits, the video and the splash panel of the front end.
void CFrameServices::DrawVideos(std::vector<CImageD3D*>& scratch) { GetFrontend().DrawOverlays(scratch); }
// The HUD's layers, on the target they draw into.
namespace
{
// Prefers the target that is being drawn into, which may be the frame target or the back buffer.
// The fallback goes through GetFrameServices, so an installed replacement is respected.
CIntPoint HudScreenSize()
{
  if (const CImageD3D* target = GetCurrentRenderTarget())
    return CIntPoint{target->m_iWidth, target->m_iHeight};
  return GetFrameServices().GetRenderSize();
}

// Clock of the banner, the fruit counter and the saving indicator. It runs on with drawn frames
// while game time is held, whereas the health bar, quest notification and timer are handed the
// tick counter and stand still with it.
int32_t AppFrame() { return g_pKestrune ? g_pKestrune->m_iFrameCounter.load() : 0; }

// The large face of the language (its own, or the areas face) while it has
// one, else the body font.
CHudFonts HudFonts()
{
  // The pointers are borrowed from the application and the localisation, so the result is meant
  // for one draw call and not for keeping. A face object without a loaded face is passed over,
  // which leaves the bitmap font to do the work.
  CHudFonts fonts;
  if (!g_pKestrune)
    return fonts;
  fonts.m_pBitmap = g_pKestrune->m_Frontend.m_upBodyFont.get();
  const CLocalization& localization = g_pKestrune->m_Localization;
  CFontTTRes* face = localization.m_bOwnFont ? localization.m_spDialogFont.get() : localization.m_spAreasFont.get();
  if (face && face->m_pFace)
    fonts.m_pTrueType = face;
  return fonts;
}
} // namespace

void CFrameServices::DrawHudTitleText(std::vector<CImageD3D*>& scratch)
{
  // Render calls this without looking at the HUD setting, so the test is made here. A paused game
  // hides the title as well.
  if (!g_pKestrune || !g_pKestrune->m_Config.m_bVideoHudEnabled || g_pKestrune->m_Config.m_bPaused)
    return;
  const CIntPoint size = HudScreenSize();
  GetHud().m_Banner.Draw(scratch, AppFrame(), HudFonts(), size.x, size.y);
}
void CFrameServices::DrawBallDrag(std::vector<CImageD3D*>& scratch) { GetPauseMenu().DrawTeleportAim(scratch); }
void CFrameServices::DrawHudCounters(std::vector<CImageD3D*>& scratch)
{
  const CIntPoint size = HudScreenSize();
  GetHud().DrawFruitCounter(scratch, AppFrame(), size.x, size.y);
}
void CFrameServices::DrawItemNotice(std::vector<CImageD3D*>& scratch) { GetItemList().DrawNotice(scratch); }
void CFrameServices::DrawSaveHud(std::vector<CImageD3D*>&) {}
void CFrameServices::DrawHudPopup(std::vector<CImageD3D*>& scratch)
{
  const CIntPoint size = HudScreenSize();
  GetHud().m_HealthBar.Draw(scratch, GetGameState().m_iTickCounter, size.x, size.y);
}
void CFrameServices::DrawHudNotifications(std::vector<CImageD3D*>& scratch)
{
  const CIntPoint size = HudScreenSize();
  GetHud().DrawQuestNotification(scratch, GetQuestProgress().m_Notification, GetGameState().m_iTickCounter, HudFonts(),
                                 size.x, size.y);
}
void CFrameServices::DrawHudTimer(std::vector<CImageD3D*>& scratch)
{
  const CIntPoint size = HudScreenSize();
  GetHud().m_Timer.Draw(scratch, GetGameState().m_iTickCounter, HudFonts(),
                        g_pKestrune ? g_pKestrune->m_Frontend.m_upBodyFont.get() : nullptr, size.x, size.y);
}
void CFrameServices::DrawSavingIndicator(std::vector<CImageD3D*>& scratch)
{
  if (!g_pKestrune)
    return;
  const CIntPoint size = HudScreenSize();
  GetHud().m_Saving.Draw(scratch, AppFrame(), g_pKestrune->m_Config.m_iSavingIndicatorFrame, HudFonts(),
                         g_pKestrune->m_Localization.GetText(kTextUi, "ui_saving"), size.x, size.y);
}
void CFrameServices::DrawUiRoot(std::vector<CImageD3D*>& scratch)
{
  // The load test's progress is drawn second and so lies over the interface.
  GetKestruneUI().Render(scratch);
  GetPauseMenu().DrawLoadTestProgress(scratch, GetMenusFont());
}
void CFrameServices::DrawButtonPrompts(std::vector<CImageD3D*>& scratch)
{
  GetButtonPrompts().Draw(scratch, g_pKestrune ? g_pKestrune->m_Frontend.m_upBodyFont.get() : nullptr);
}
void CFrameServices::DrawVersionInfo(std::vector<CImageD3D*>& scratch)
{
  const CIntPoint size = GetRenderSize();
  CKestrune_PauseMenu::DrawVersionInfo(scratch, GetMenusFont(), size.x, size.y);
}
float CFrameServices::GetTelescopeViewBlend() { return GetKestruneUI().m_fCoverAmount; }
bool CFrameServices::IsTelescopeBlending()
{
  // No active telescope, or an object of another type, means no blending. The comparison is exact:
  // the view counts as settled at precisely 1.0. Render combines this with a blend above 0, so a
  // closed telescope does not report a transition.
  const auto* telescope = dynamic_cast<const CObject_Special_Telescope*>(GetKestruneUI().m_pActiveTelescope);
  return telescope && telescope->GetViewBlend() != 1.0f;
}
void CFrameServices::UpdateTelescopeView() { GetKestruneUI().UpdateTelescopeView(GetGameState().m_iTickCounter); }
CFontBase* CFrameServices::GetMenusFont() { return g_pKestrune ? g_pKestrune->m_Frontend.m_upMenusFont.get() : nullptr; }

bool CFrameServices::IsBallDragActive() { return GetPauseMenu().m_bBallHeld; }
void CFrameServices::UpdateDemoTimers(std::vector<CImageD3D*>* scratch)
{
  if (g_pKestrune)
    g_pKestrune->UpdateDemoTimers(scratch);
}

bool CFrameServices::IsEditorJobRunning() { return g_pKestrune && g_pKestrune->IsEditorJobRunning(); }
void CFrameServices::EditUpdate()
{
  if (g_pKestrune)
    g_pKestrune->m_Edit.Update();
}
bool CFrameServices::IsEditSelectionStale() { return g_pKestrune && g_pKestrune->m_Edit.m_bRestartPending; }
void CFrameServices::EditRefreshSelection()
{
  if (g_pKestrune)
    g_pKestrune->m_Edit.RefreshSelection();
}
void CFrameServices::EditRender(std::vector<CImageD3D*>& scratch, const CVector3& view)
{
  if (g_pKestrune)
    g_pKestrune->m_Edit.Render(scratch, view);
}
void CFrameServices::EditRenderDialog(std::vector<CImageD3D*>& scratch)
{
  if (g_pKestrune)
    g_pKestrune->m_Edit.RenderDialog(scratch);
}
// Without the editor its control tree (the picker menu) draws as plain UI.
void CFrameServices::DrawEditorControls(std::vector<CImageD3D*>& scratch)
{
  // Naming the base class bypasses the editor's own Render, which a plain call would reach, and
  // draws just the control tree.
  if (g_pKestrune)
    g_pKestrune->m_Edit.CUIControl::Render(scratch);
}
void CFrameServices::DrawJobProgress(std::vector<CImageD3D*>& scratch)
{
  if (g_pKestrune)
    g_pKestrune->m_Edit.m_Worker.RenderProgress(scratch);
}
// The editor's view filter; before its start-up sets one, the game's flags.
int32_t CFrameServices::GetEditorRenderFlags()
{
  if (!g_pKestrune || g_pKestrune->m_Edit.m_uViewFilter == 0)
    return kRenderFlagsGame;
  return static_cast<int32_t>(g_pKestrune->m_Edit.m_uViewFilter);
}
int32_t CFrameServices::GetEditorRenderMode() { return g_pKestrune ? g_pKestrune->m_Edit.m_iViewMode : 0; }
int32_t CFrameServices::GetEditorLayerMask()
{
  // -1 has every bit set and so shows all layers. Render uses the same value when the editor is
  // off.
  return g_pKestrune ? static_cast<int32_t>(g_pKestrune->m_Edit.m_uLayerMask) : -1;
}
bool CFrameServices::IsLoadingPaused() { return g_iEditorPauseControl.load() == kEditorHold; }
bool CFrameServices::IsSlowLoadingSimulated() { return IsSlowLoadingSimulation(); }

void CFrameServices::StepInputPlayback()
{
  if (g_pKestrune)
    g_pKestrune->StepInputPlayback();
}
// One state field serves both questions: -1 is recording and 0 or above is playing, so the two
// cannot be true together. Values below -1 are neither.
bool CFrameServices::IsRecordingInput() { return g_pKestrune && g_pKestrune->m_InputRecording.m_iState == -1; }
bool CFrameServices::IsPlayingInput() { return g_pKestrune && g_pKestrune->m_InputRecording.m_iState >= 0; }
std::string CFrameServices::GetRecordingName()
{
  return g_pKestrune ? g_pKestrune->m_InputRecording.m_sName : std::string();
}

void CFrameServices::StartFrameTimer()
{
  if (g_pKestrune)
    g_pKestrune->m_FrameTimer.BeginFrame();
}
void CFrameServices::EndFrameTimer()
{
  if (g_pKestrune)
    g_pKestrune->m_FrameTimer.EndFrame();
}
bool CFrameServices::IsPerformanceOverlayOn() { return g_GameServices.m_bDebugPerformance; }

void CFrameServices::DrawPerformanceOverlay(std::vector<CImageD3D*>& scratch, const std::string& options)
{
  CFontBase* font = GetMenusFont();
  if (!g_pKestrune || !font)
    return;
  CFrameTimer& timer = g_pKestrune->m_FrameTimer;
  // Copied through "%s" so that the text is not read as a format. A list longer than the buffer is
  // cut off and still terminated.
  snprintf(timer.m_szFeatures, sizeof(timer.m_szFeatures), "%s", options.c_str());
  const CImageD3D* screen = GetCurrentRenderTarget();
  // The frame's render images are the application's pooled targets.
  const int64_t renderBytes = std::min<int64_t>(g_pKestrune->m_RenderTargetPool.GetByteSize(), INT32_MAX);
  timer.DrawStatistics(scratch, *font, GetRenderSize(), static_cast<int32_t>(renderBytes),
                       screen ? screen->m_iHeight : GetRenderSize().y);
}

void CFrameServices::DrawFrameRateGraph(std::vector<CImageD3D*>& scratch, int32_t mode)
{
  if (g_pKestrune)
    g_pKestrune->m_FrameTimer.DrawGraph(scratch, mode, static_cast<float>(GetRenderSize().y), GetMenusFont());
}

std::shared_ptr<CLevel> CFrameServices::GetCurrentLevel() { return GetGameState().m_spCurrentLevel; }
std::shared_ptr<CLevel> CFrameServices::GetPendingLevel() { return GetLevelHandler().m_spPendingLevel; }

void CFrameServices::InitLoadedLevels(CLevel* excluded)
{
  if (g_pKestrune)
    g_pKestrune->m_ResourceHandler.InitLoadedLevels(excluded);
}
void CFrameServices::ActivateLevel() { GetLevelHandler().ActivateLevel(); }
void CFrameServices::DropFailedPendingLevel() { GetLevelHandler().DropFailedPendingLevel(); }
void CFrameServices::UpdateLevelStreaming() { GetLevelHandler().UpdateLevelStreaming(); }
bool CFrameServices::TakeLevelLoadFrame()
{
  // Reading clears the flag, so a second caller in the same frame would find it down. Render
  // stores the result in m_bLoadScreen for that reason.
  CLevelHandler& handler = GetLevelHandler();
  const bool raised = handler.m_bLevelLoadFrame;
  handler.m_bLevelLoadFrame = false;
  return raised;
}

void CFrameServices::DrawLoadingInfo(std::vector<CImageD3D*>& scratch, const CVector3& view)
{
  std::shared_ptr<CLevel> level = GetCurrentLevel();
  const CImageD3D* target = GetCurrentRenderTarget();
  if (!level || !target)
    return;
  // Builds a context of its own for the current level, because the scene's drawing is already
  // finished when this is called.
  CDrawContext context;
  SetupDrawContext(level.get(), context, &scratch, &level->m_Scene, view, target->m_iWidth, target->m_iHeight, 0, 0);
  GetLevelHandler().DrawLoadingInfo(context, view.x, view.y, view.z);
}

// The leading :: picks the free function. Without it the member of the same name would hide it.
// DrawScreenFade below relies on the same form.
bool CFrameServices::GatherVisibleLevels(CLevel& current, const CVector3& view, const CIntPoint& size,
                                         CVisibleLevels& out)
{
  ::GatherVisibleLevels(current, view, false, size, out);
  return out.m_bAllLoaded;
}

void CFrameServices::PrepareDraw(CLevel& level, std::vector<CImageD3D*>& scratch)
{
  // Asks the camera for its view instead of taking the one Render has worked out, so the two need
  // not be identical.
  CVector3 view;
  GetGameState().m_Camera.GetView(view, true);
  const CIntPoint size = GetRenderSize();
  level.PrepareDraw(scratch, view, size.x, size.y);
  if (CObject_Ball* ball = dynamic_cast<CObject_Ball*>(level.m_pMainBall))
  {
    // The lock is released at the end of this block and covers the ball's preparation alone, not
    // the level's. A main ball of another type is passed over.
    RenderLock lock;
    ball->PrepareDeferredBall(scratch);
  }
}

CLoadingCounts CFrameServices::GetLoadingCounts()
{
  CLoadingCounts counts;
  // The services hold this pointer under another type, and the cast checks nothing, so it must
  // really point to a CResourceHandler. Without a handler or a sound object the matching counts
  // keep their initial values.
  if (CResourceHandler* handler = reinterpret_cast<CResourceHandler*>(g_GameServices.m_pResourceHandler))
  {
    counts.m_iLevelResources = handler->GetResourceCount(3);
    counts.m_iQueued = handler->GetQueuedCount();
  }
  if (CSound_Wwise* sound = g_pKestrune ? g_pKestrune->m_pSound : nullptr)
  {
    // The number of active objects is the length of the sound system's debug list, so the list is
    // built in full for each call.
    std::vector<CSoundDebugObject> active;
    sound->DebugListObjects(active);
    counts.m_iActiveSoundObjects = static_cast<int32_t>(active.size());
    counts.m_iRegisteredSoundObjects = sound->m_iRegisteredObjects;
  }
  counts.m_iImageBytes = g_Renderer.m_iTextureBytes;
  counts.m_iByteBufferBytes = ByteArrayLiveBytes();
  return counts;
}

void CFrameServices::StepGame() { GetGameState().Step(); }
bool CFrameServices::IsCameraTransitionHolding() { return GetGameState().m_Camera.IsHoldingForTransition(); }
void CFrameServices::EvaluateCamera(CVector3& view) { GetGameState().m_Camera.Evaluate(view); }
void CFrameServices::GetCameraView(CVector3& view) { GetGameState().m_Camera.GetView(view, true); }
bool CFrameServices::IsBallOnBeeline() { return g_pKestrune && g_pKestrune->m_bMusicOverride; }

void CFrameServices::DrawUsePrompt(std::vector<CImageD3D*>& scratch, const CVector3& view)
{
  CGameState& state = GetGameState();
  // Slot 0 of the chosen family is the use button.
  state.m_UseFocus.DrawPrompt(scratch, view, state.GetMainBall(), GetRenderResources().m_aspGlyphs[0].get());
}

void CFrameServices::DrawScreenFade(std::vector<CImageD3D*>& scratch, const CIntPoint& size)
{
  const CGameState& state = GetGameState();
  ::DrawScreenFade(state.m_ScreenFade, scratch, state.m_iTickCounter, static_cast<float>(size.x),
                   static_cast<float>(size.y));
}

void CFrameServices::DrawSoundDebug(std::vector<CImageD3D*>& scratch, CLevel& level, const CVector3& view)
{
  CFontBase* font = GetMenusFont();
  if (!font)
    return;
  CSoundDebugInput input;
  input.m_iDisplayWidth = GetRenderSize().x;
  input.m_iDisplayHeight = GetRenderSize().y;
  input.m_iRegisteredObjects = g_pKestrune && g_pKestrune->m_pSound ? g_pKestrune->m_pSound->m_iRegisteredObjects : 0;
  // Points into the configuration's string, so the input is good for this call and must not be
  // kept beyond it.
  input.m_pMusic = g_pKestrune ? g_pKestrune->m_Config.m_sCurrentMusic.c_str() : "";
  if (g_pKestrune)
    DrawSoundHandlerDebug(scratch, *font, level.m_SoundHandler, view, input, g_pKestrune->m_SoundBankInfo);
}

// Without the application object this reports 2, which SettleDisplayMode treats as a failed switch
// and answers with its message about the desktop size.
int CFrameServices::ApplyExclusiveMode() { return g_pKestrune ? g_pKestrune->m_FullscreenHandler.ApplyExclusiveMode() : 2; }

CIntPoint CFrameServices::GetRenderSize()
{
  if (g_pKestrune)
  {
    // Both sides must be positive, so a half-set size falls through to the target's. With no
    // target either, the result is 0x0, which Render recognises and does not store as the display
    // size.
    const CIntPoint size = g_pKestrune->m_FullscreenHandler.m_RenderSize;
    if (size.x > 0 && size.y > 0)
      return size;
  }
  // Before the render size is set the world draws at the target's size.
  const CImageD3D* target = GetCurrentRenderTarget();
  return target ? CIntPoint{target->m_iWidth, target->m_iHeight} : CIntPoint{0, 0};
}

CImageD3D* CFrameServices::AcquireFrameTarget(const CIntPoint& size)
{
  if (!g_pKestrune)
    return nullptr;
  return g_pKestrune->m_RenderTargetPool.Acquire(size.x, size.y, kCompositeTargetName, kCompositeTargetFlags);
}

void CFrameServices::DrawToScreen(std::vector<CImageD3D*>& scratch, CImageD3D* frameTarget)
{
  // A null target means that the frame was drawn in place.
  if (!frameTarget)
    return;
  // The composite is shared, so its pool and frame target are set right before it draws and do not
  // depend on what an earlier call left there.
  CScreenComposite& composite = GetScreenComposite();
  composite.m_pPool = g_pKestrune ? &g_pKestrune->m_RenderTargetPool : nullptr;
  composite.m_pFrameTarget = frameTarget;
  composite.DrawToScreen(scratch);
}

void CFrameServices::ComposeFrame(std::vector<CImageD3D*>& scratch, CLevel& level, const CVector3& view, int32_t flags,
                                  int32_t mode, const CVisibleLevels& visible)
{
  CScreenComposite& composite = GetScreenComposite();
  if (g_pKestrune)
    composite.m_pPool = &g_pKestrune->m_RenderTargetPool;
  // The frame object lives for this call alone and holds pointers to the caller's data. The
  // visible levels must be added before Composite, which has no later chance to pick them up.
  CCompositeFrame frame(&scratch, &composite, &level, view, static_cast<uint32_t>(flags), mode);
  frame.AddLevelsOnScreen(visible);
  frame.Composite();
}
