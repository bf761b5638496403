/*
 * Plays the ball polisher and telescope specials through small levels written as JSON text. The
 * tests share one path: load a level, put a ball on the object, run frames until it holds the use
 * focus, call OnUsePress, then check the recorded inputs, the hero, the interface and the camera.
 * The game state, the interface and the button prompts are global, so the fixture resets them
 * before and after a test. Tests that read pixels first need the test renderer and, for the
 * telescope's view, the display size.
 */
#include "Objects/Kestrune_ObjectPolisher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../HeroTestUtil.h"
#include "../ToolArtTestUtil.h"
#include "SpecialsTestFixture.h"
#include "Kestrune_Bo.h"
#include "Kestrune_Camera.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Render.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/RenderShapes.h"
#include "tools/lib/ScopeSamples.h"

namespace
{
// Opaque, because the view test compares the whole pixel value, alpha included.
constexpr Color32 kRed = 0xFFFF0000u;

// A rectangle of level pixels in one colour.
class CFill : public CScene2DObject
{
public:
  CFill(const CRectF& rect, Color32 colour) : m_Rect(rect), m_uColour(colour) {}
  // No culling, so the fill is drawn wherever the view looks.
  bool IsVisible(const CSceneView&) override { return true; }
  void Draw(const CSceneView& view) override { FillRect(*view.m_plScratchImages, m_Rect, CDrawParams(DrawMode_Copy, m_uColour)); }
  CRectF m_Rect;
  Color32 m_uColour;
};

// The telescope's states and transitions, 20 frames each, without keys.
std::shared_ptr<CAnimObject2DRef> MakeTelescopeAnim()
{
  auto anim = std::make_shared<CAnimObject2DRef>();
  anim->CResourceBase::m_sName = "objects/telescope/telescope_anim";
  // Nothing is read from disk, so the state is set by hand to make the animation count as loaded.
  anim->m_iLoadState = kResourceLoaded;
  for (const char* name : {"hold_idle", "hold_nearby", "hold_active", "idle_to_nearby", "nearby_to_idle",
                           "nearby_to_active", "active_to_nearby"})
  {
    CAnimAction action;
    action.m_sName = name;
    action.m_iLength = 20;
    // The position in this list is the index that queue entries store: 0 is hold_idle, 1
    // hold_nearby, 2 hold_active.
    anim->m_lActions.push_back(action);
  }
  return anim;
}

// Turns the queue's hold entry into its action's name, so tests need not know indexes: an entry
// with m_iAnim 1 gives "hold_nearby". The result is empty when there is no usable animation, no
// hold or an index outside the list.
std::string HoldName(const CKestrune_AnimObject& anim)
{
  const CAnimQueueEntry* hold = anim.m_Queue.GetHold();
  // The negative test must come before the cast, which would turn -1 into a huge index.
  if (!anim.IsUsable() || !hold || hold->m_iAnim < 0 ||
      static_cast<size_t>(hold->m_iAnim) >= anim.m_spAnim->m_lActions.size())
    return std::string();
  return anim.m_spAnim->m_lActions[static_cast<size_t>(hold->m_iAnim)].m_sName;
}

class PolisherTest : public SpecialsTestBase
{
protected:
  void SetUp() override
  {
    SetUpSpecials({kTelescopeSoundNearby, kTelescopeSoundLeave, kTelescopeSoundStartView,
                   kTelescopeSoundStartViewAmbience, kTelescopeSoundEndView, kTelescopeSoundEndViewAmbience});
    // A ball placed at rest has to stay on the object through dozens of frames.
    g_GameServices.m_fDebugGravity = 0.0f;
    GiveHeroActions(GetGameState().m_Hero);
    // The interface outlives a test, so a view or state left by an earlier one would change what a
    // press does here.
    GetKestruneUI().DropTelescopeView();
    GetKestruneUI().m_iState = CKestrune_UI::UiState_None;
    ClearButtonPrompts();
  }
  void TearDown() override
  {
    CKestrune_UI& ui = GetKestruneUI();
    ui.DropTelescopeView();
    ui.m_iState = CKestrune_UI::UiState_None;
    ClearButtonPrompts();
    GetGameState().RenewHero();
    SpecialsTestBase::TearDown();
  }

  // A telescope (id 1) at the origin on the level's world map, showing the
  // camera_bound 5 around the origin on "onpress" and setting bound 6 on
  // "onrelease"; both reach the recorder too.
  CObject_Special_Telescope* LoadTelescope(const std::string& extra = "")
  {
    EXPECT_TRUE(PutOnWorldMap());
    LoadLevel(kWorldMapInfo +
              ",{\"type\":\"special_telescope\",\"id\":1,\"pos\":\"0,0\",\"impulse0\":\"onpress,set,5\","
              "\"impulse1\":\"onpress,done,99\",\"impulse2\":\"onrelease,set,6\",\"impulse3\":\"onrelease,full,99\"" +
              extra +
              "},{\"type\":\"camera_bound\",\"id\":5,\"pos\":\"0,0\",\"size\":\"400,200\",\"auto_set\":0},"
              "{\"type\":\"camera_bound\",\"id\":6,\"pos\":\"0,0\",\"size\":\"300,150\",\"auto_set\":0}");
    auto* telescope = Find<CObject_Special_Telescope>(1);
    if (!telescope)
      return nullptr;
    telescope->m_Anim.m_spAnim = MakeTelescopeAnim();
    // Queue entries hold indexes into the previous animation's actions, so they are dropped before
    // a hold is chosen by name from the new list.
    telescope->m_Anim.m_Queue.Clear();
    telescope->m_Anim.SetHoldByName("hold_idle", GetGameState().m_iGameClock, telescope, false, 10);
    return telescope;
  }

  // The prompt of the action run as the application runs it; false without one.
  static bool PressPrompt(int32_t action)
  {
    CSystemButtonBar& bar = GetButtonPrompts();
    for (int32_t i = 0; i < bar.m_iCount; ++i)
    {
      // A prompt without a callback is passed over, and the search goes on.
      if (bar.m_aButtons[i].m_iAction == action && bar.m_aButtons[i].m_pfnCallback)
      {
        // Return straight after the call: the callback may change the bar being walked, as the
        // back prompt does when it empties it.
        bar.m_aButtons[i].m_pfnCallback(bar.m_aButtons[i].m_pObject, 0);
        return true;
      }
    }
    return false;
  }

  // Frames of the game step, the interface's telescope view after each.
  static void ViewFrames(int frames)
  {
    for (int i = 0; i < frames; ++i)
    {
      // The step runs first, so the view is updated with the tick counter and camera of the frame
      // just finished.
      Frame();
      GetKestruneUI().UpdateTelescopeView(GetGameState().m_iTickCounter);
    }
  }
};
} // namespace

// ---------------------------------------------------------------------------
// Ball polisher

TEST_F(PolisherTest, ThePolisherFiresOnpressThenOnreleaseWhileHoldingTheBall)
{
  // The size and angle are there to be ignored. The onrelease impulse is listed first on purpose,
  // so the recorded order shows the order of the events and not that of the list.
  LoadLevel("{\"type\":\"special_ball_polisher\",\"id\":1,\"pos\":\"0,0\",\"size\":\"300,300\",\"angle\":500000,"
            "\"impulse0\":\"onrelease,full,99\",\"impulse1\":\"onpress,done,99\"}");
  auto* polisher = Find<CObject_Special_BallPolisher>(1);
  ASSERT_TRUE(polisher && polisher->m_pBody);
  EXPECT_EQ(polisher->m_HalfSize.x, kPolisherHalfWidth) << "the box is fixed";
  EXPECT_EQ(polisher->m_HalfSize.y, kPolisherHalfHeight);
  EXPECT_EQ(polisher->m_iAngle, 0);
  // The body stands on the position, raised by its half height.
  EXPECT_NEAR(polisher->m_pBody->GetWorldCenter().y * kPixelsPerMetre, -32.0f, 0.01f);
  // A mask of 0x0001 accepts contacts just with fixtures whose category has the lowest bit.
  EXPECT_EQ(polisher->m_pBody->GetFixtureList()->GetFilterData().maskBits, 0x0001);

  AddBall(m_Level, CVector2{0.0f, -32.0f});
  Frame(2);
  ASSERT_EQ(GetGameState().m_UseFocus.m_pFocus, polisher) << "the ball in it gives the prompt";
  CKestrune_Bo& hero = GetGameState().m_Hero;
  hero.m_iState = CKestrune_Bo::State_Inside;
  // With the actions cleared, a jump-out found below must come from the press.
  hero.ClearActions();
  polisher->OnUsePress();
  // No frame runs between the press and this check, so both events fire within the one call.
  EXPECT_EQ(m_Recorder->m_lInputs, (SpecialsInputs{"done", "full"})) << "onpress, then onrelease";
  EXPECT_TRUE(hero.IsPlaying(CKestrune_Bo::Action_JumpOut));
  EXPECT_EQ(GetGameState().m_UseFocus.m_pFocus, polisher) << "the ball still lies in it";

  // Solid for the step, but the ball rolls through it.
  CObject_Ball* ball = static_cast<CObject_Ball*>(m_Level.m_pMainBall);
  // Starting at -200 and ending beyond 150, the ball covers more than 350 pixels and passes the
  // polisher at 0. A body that stopped it would keep it on the left.
  PlaceBall(ball, CVector2{-200.0f, -32.0f}, CVector2{600.0f, 0.0f});
  Frame(40);
  EXPECT_GT(ball->m_pBody->GetPosition().x * kPixelsPerMetre, 150.0f);
}

// ---------------------------------------------------------------------------
// Telescope

TEST_F(PolisherTest, TheTelescopesViewRendersTheBoundsLevelFadesInShowsItsPromptsAndEndsOnBack)
{
  ASSERT_TRUE(TestRendererUp());
  // Set before the view starts, since the view image is read back below with the display width as
  // its row length.
  g_GameServices.m_iDisplayWidth = kTestDisplayWidth;
  g_GameServices.m_iDisplayHeight = kTestDisplayHeight;
  CObject_Special_Telescope* telescope = LoadTelescope();
  ASSERT_TRUE(telescope && m_Level.m_pMapArea);
  EXPECT_EQ(telescope->m_HalfSize.x, kTelescopeHalfWidth);
  CFloatRect target;
  ASSERT_TRUE(telescope->GetTargetRect(target));
  // The bound's size counts from its centre to its edges: 400,200 at the origin gives -400 to 400
  // across and -200 to 200 down, with y growing downwards.
  EXPECT_EQ(target.left, -400.0f);
  EXPECT_EQ(target.bottom, 200.0f);
  // The fill covers exactly the bound's rectangle, so a pixel showing the bound's level is red.
  m_Level.m_Scene.Add(std::make_shared<CFill>(CRectF{-400.0f, -200.0f, 400.0f, 200.0f}, kRed), 10 << 16);

  AddBall(m_Level, CVector2{0.0f, 0.0f});
  Frame(2);
  ASSERT_EQ(GetGameState().m_UseFocus.m_pFocus, telescope);
  EXPECT_EQ(HoldName(telescope->m_Anim), "hold_nearby");
  EXPECT_TRUE(telescope->m_uNear);

  CKestrune_UI& ui = GetKestruneUI();
  CKestrune_Bo& hero = GetGameState().m_Hero;
  telescope->OnUsePress();
  EXPECT_EQ(hero.m_iState, kHeroStateTelescope);
  EXPECT_EQ(hero.m_iSteerTarget, 45) << "the hero steps to the eyepiece";
  EXPECT_EQ(HoldName(telescope->m_Anim), "hold_active");
  // The onrelease input must still be missing here; it belongs to the end of the view.
  EXPECT_EQ(m_Recorder->m_lInputs, SpecialsInputs{"done"});
  EXPECT_EQ(ui.m_iState, CKestrune_UI::UiState_Telescope);
  EXPECT_EQ(ui.m_pActiveTelescope, telescope);
  EXPECT_EQ(GetGameState().m_UseFocus.m_pFocus, nullptr);
  ASSERT_FALSE(GetGameState().m_Camera.m_lStack.empty());
  // Bound 5 comes from the impulse "onpress,set,5", so the top of the camera stack shows that the
  // impulse was delivered.
  EXPECT_EQ(GetGameState().m_Camera.m_lStack.back().m_pObject, Find<CObject>(5));
  EXPECT_TRUE(GetGameState().m_Camera.m_lStack.back().m_bNoMapReveal);

  // Its two prompts: use and back.
  const CSystemButtonBar& bar = GetButtonPrompts();
  // An assert, because the lines below index both entries.
  ASSERT_EQ(bar.m_iCount, 2);
  EXPECT_EQ(bar.m_aButtons[0].m_iAction, 0);
  EXPECT_EQ(bar.m_aButtons[1].m_iAction, 1);
  EXPECT_EQ(bar.m_aButtons[1].m_iPlacement, 2);

  // The bound's level in the view image.
  ASSERT_TRUE(ui.m_spTelescopeImage && ui.m_spTelescopeImage->IsCreated());
  const std::vector<uint32_t> pixels = ReadPixels(*ui.m_spTelescopeImage);
  // The pixel at x 32, y 16, a little inside the top left corner.
  EXPECT_EQ(pixels[static_cast<size_t>(16 * kTestDisplayWidth + 32)], kRed);

  // Fading in with the camera, then over to the live view once it is there.
  EXPECT_EQ(telescope->GetViewBlend(), 0.0f);
  ViewFrames(15);
  // Half way after 15 frames, which at an even pace means 30 for the whole blend. The 25 frames
  // that follow go past that and leave time for the cover to fade too.
  EXPECT_NEAR(telescope->GetViewBlend(), 0.5f, 0.01f);
  EXPECT_EQ(ui.m_fCoverAmount, 1.0f) << "the picture shows";
  ViewFrames(25);
  EXPECT_EQ(telescope->GetViewBlend(), 1.0f);
  EXPECT_EQ(ui.m_fCoverAmount, 0.0f) << "faded over to the live view";
  EXPECT_EQ(ui.m_pActiveTelescope, telescope) << "still in the telescope mode";

  // Back ends the view: the hero walks again.
  ASSERT_TRUE(PressPrompt(1));
  // The state, prompts and hero change within the callback, while the view itself lasts until the
  // camera has moved on.
  EXPECT_EQ(ui.m_iState, CKestrune_UI::UiState_None);
  EXPECT_EQ(GetButtonPrompts().m_iCount, 0);
  EXPECT_EQ(hero.m_iState, CKestrune_Bo::State_Walk);
  EXPECT_EQ(m_Recorder->m_lInputs, (SpecialsInputs{"done", "full"}));
  EXPECT_EQ(HoldName(telescope->m_Anim), "hold_nearby");

  // The camera leaves for bound 6: the view goes with its target.
  ViewFrames(kTelescopeRefocusFrames + 2);
  EXPECT_EQ(ui.m_pActiveTelescope, nullptr);
  EXPECT_EQ(ui.m_spTelescopeImage, nullptr) << "the view's render target goes with the view";
  EXPECT_EQ(GetGameState().m_UseFocus.m_pFocus, telescope) << "the ball still touching gets the focus back";
}

TEST_F(PolisherTest, UsingTheTelescopeWhileTheOldViewStillShowsRetriesEachTick)
{
  ASSERT_TRUE(TestRendererUp());
  g_GameServices.m_iDisplayWidth = kTestDisplayWidth;
  g_GameServices.m_iDisplayHeight = kTestDisplayHeight;
  CObject_Special_Telescope* telescope = LoadTelescope();
  ASSERT_TRUE(telescope);
  AddBall(m_Level, CVector2{0.0f, 0.0f});
  Frame(2);
  CKestrune_UI& ui = GetKestruneUI();
  // An earlier view still on screen.
  ui.m_spTelescopeImage = std::make_shared<CImageD3D>();
  // The image's size does not matter here, as its pixels are not read.
  MakeTarget(*ui.m_spTelescopeImage, 8, 8);
  ui.m_fCoverAmount = 0.5f;
  telescope->OnUsePress();
  EXPECT_TRUE(m_Recorder->m_lInputs.empty()) << "no onpress while the old view shows";
  // Plain frames, not ViewFrames: updating the view could change the cover amount set by hand.
  Frame(3);
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
  ui.m_fCoverAmount = 0.0f;
  // OnUsePress is not called again. The first press stays pending and goes through now that the
  // cover is at zero, and it fires onpress once despite the earlier tries.
  Frame(2);
  EXPECT_EQ(m_Recorder->m_lInputs, SpecialsInputs{"done"}) << "started once the old view was gone";
  EXPECT_EQ(ui.m_iState, CKestrune_UI::UiState_Telescope);
}

TEST_F(PolisherTest, LeavingTheTelescopesLevelDuringTheViewEndsItAndGivesTheHeroBack)
{
  CObject_Special_Telescope* telescope = LoadTelescope();
  ASSERT_TRUE(telescope);
  AddBall(m_Level, CVector2{0.0f, 0.0f});
  Frame(2);
  telescope->OnUsePress();
  CKestrune_UI& ui = GetKestruneUI();
  ASSERT_EQ(ui.m_pActiveTelescope, telescope);
  ASSERT_EQ(GetGameState().m_Hero.m_iState, kHeroStateTelescope);
  // The level goes while its telescope is still the active one, so the interface has to let go of
  // it without a back press.
  m_Level.Leave();
  EXPECT_EQ(ui.m_pActiveTelescope, nullptr);
  EXPECT_EQ(ui.m_iState, CKestrune_UI::UiState_None);
  EXPECT_EQ(GetButtonPrompts().m_iCount, 0);
  // Checks just that the telescope state is over, leaving open which state the hero returns to.
  EXPECT_NE(GetGameState().m_Hero.m_iState, kHeroStateTelescope);
}

TEST_F(PolisherTest, AFlippedTelescopePlacesTheHeroOnItsLeftFacingIt)
{
  CObject_Special_Telescope* telescope = LoadTelescope(",\"flipped\":1,\"size\":\"300,300\"");
  ASSERT_TRUE(telescope);
  EXPECT_EQ(telescope->m_HalfSize.x, kTelescopeHalfWidth) << "the box is fixed";
  EXPECT_EQ(telescope->m_HalfSize.y, kTelescopeHalfHeight);
  AddBall(m_Level, CVector2{0.0f, 0.0f});
  Frame(2);
  telescope->OnUsePress();
  // The mirror of the 45 used by an unflipped telescope. From the left side, the hero must face
  // right to look at it.
  EXPECT_EQ(GetGameState().m_Hero.m_iSteerTarget, -45);
  EXPECT_TRUE(GetGameState().m_Hero.m_bFacingRight);
}

TEST_F(PolisherTest, ATelescopeWithoutABoundViewsNothingAndItsBlendStaysZero)
{
  EXPECT_TRUE(PutOnWorldMap());
  // The impulse names 99, which is no camera_bound in this level, so there is no rectangle to
  // view.
  LoadLevel(kWorldMapInfo + ",{\"type\":\"special_telescope\",\"id\":1,\"pos\":\"0,0\",\"impulse0\":\"onpress,set,99\"}");
  auto* telescope = Find<CObject_Special_Telescope>(1);
  ASSERT_TRUE(telescope);
  CFloatRect target;
  EXPECT_FALSE(telescope->GetTargetRect(target));
  EXPECT_EQ(target.right, 0.0f);
  AddBall(m_Level, CVector2{0.0f, 0.0f});
  Frame(2);
  telescope->OnUsePress();
  EXPECT_EQ(telescope->GetViewBlend(), 0.0f);
  EXPECT_EQ(GetKestruneUI().m_iState, CKestrune_UI::UiState_Telescope) << "ready at once";
}

// The sample telescope as our tool draws it, through the kind's own
// drawing: it stands on its use box, either way round, its feet on the
// box's floor.
TEST_F(PolisherTest, TheSampleTelescopeStandsOnItsUseBox)
{
  ASSERT_TRUE(TestRendererUp());
  CToolArtScope art("make_anime");
  ASSERT_TRUE(WriteScopeSamples((std::filesystem::path(art.m_Dir.Path()) / "data").string()));
  // The handler must be in place before the level loads, because the telescope has to have a
  // usable animation right after loading.
  g_GameServices.m_pResourceHandler = &art.m_Handler;
  for (const int flipped : {0, 1})
  {
    SCOPED_TRACE(flipped);
    LoadLevel("{\"type\":\"special_telescope\",\"id\":1,\"pos\":\"0,0\",\"flipped\":" + std::to_string(flipped) + "}");
    auto* telescope = Find<CObject_Special_Telescope>(1);
    ASSERT_TRUE(telescope && telescope->m_Anim.IsUsable());
    constexpr int kSize = 512;
    std::vector<CImageD3D*> scratch;
    std::vector<uint32_t> shown;
    {
      // The block keeps the lock and the target alive until the pixels have been copied out; the
      // measuring below needs neither.
      RenderLock lock;
      CImageD3D target;
      MakeTarget(target, kSize, kSize);
      PushRenderTarget(&target);
      // A black ground, so that any pixel with colour in it counts as drawn.
      DrawRect(0.0f, 0.0f, static_cast<float>(kSize), static_cast<float>(kSize), 0.5f, 0xFF000000u);
      CDrawContext context;
      // The view starts at -256,-256 at a scale of one, which puts the level's origin at pixel
      // 256,256.
      SetupDrawContext(&m_Level, context, &scratch, &m_Level.m_Scene, CVector3{-kSize / 2.0f, -kSize / 2.0f, 1.0f}, kSize,
                       kSize, 0xFFFFu, 0);
      g_Renderer.m_ViewStack.PushEntry(context.m_ViewTransform, NextTransformId());
      telescope->Draw(context);
      g_Renderer.m_ViewStack.Pop();
      PopRenderTarget();
      shown = ReadPixels(target);
    }
    // The drawn pixels' extent in level pixels.
    int left = kSize, right = -1, bottom = -1;
    // Subtracting half the image size undoes the view's offset: pixel 300,270 is level position
    // 44,14. Alpha is masked off because the ground is opaque too.
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if ((shown[static_cast<size_t>(y * kSize + x)] & 0xFFFFFFu) != 0)
        {
          left = std::min(left, x - kSize / 2);
          right = std::max(right, x - kSize / 2);
          bottom = std::max(bottom, y - kSize / 2);
        }
    // With nothing drawn, left stays 512 and right stays -1, so the test stops here.
    ASSERT_GE(right, left) << "nothing drawn";
    const int half = telescope->m_HalfSize.x;
    EXPECT_GT(left, -half - 40) << left << ".." << right;
    EXPECT_LT(right, half + 40) << left << ".." << right;
    // The sum is twice the distance of the drawing's centre from the box's: -50 to 70 gives 20, a
    // centre 10 to the right. The limit thus allows an offset of up to a quarter of the box's
    // width.
    EXPECT_LT(std::abs(left + right), half) << "centred on the box: " << left << ".." << right;
    // With y growing downwards and the box centred on the origin, the lowest drawn row should be
    // near the half height, give or take 8 pixels.
    EXPECT_NEAR(bottom, telescope->m_HalfSize.y, 8) << "feet on the box's floor";
  }
}
