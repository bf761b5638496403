// The tunnel and the shortcut on fixture levels: a ball from the far side
// passes braked, one from the mouth side rests in the mouth, takes the use
// focus and is pushed through on use; a shortcut knocked over opens, keeps
// "open" through a reload and lies fallen; the package's layers follow
// their visibility keys; the props' tint rule; effect liveness.
#include "Objects/Kestrune_ObjectTunnel.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../ToolArtTestUtil.h"
#include "FxSystem.h"
#include "Kestrune_Bo.h"
#include "Kestrune_Config.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_SaveState.h"
#include "Kestrune_Serializer.h"
#include "LinkLevelFixture.h"
#include "Objects/Kestrune_ObjectPropTint.h"
#include "Vantro/Extras/2DAnim/AnimObject2D.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Resource.h"

namespace
{
using Inputs = std::vector<std::string>;

const char kTunnelOutputs[] =
  ",\"impulse0\":\"onpeek,onpeek,99\",\"impulse1\":\"onuse,onuse,99\",\"impulse2\":\"onexit,onexit,99\"";

float Speed(const CVector2& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

class TunnelTest : public LinkLevelTest
{
protected:
  void SetUp() override
  {
    LinkLevelTest::SetUp();
    LoadSilentBank("tunnel", 9, {kTunnelPeekSound, kTunnelUseSound, kShortcutSoundImpact});
    GetGameState().m_SaveState.ClearLevelStates();
  }

  void TearDown() override
  {
    GetGameState().m_SaveState.ClearLevelStates();
    LinkLevelTest::TearDown();
  }

  void LoadTunnel(const std::string& extra)
  {
    LoadLevel("{\"type\":\"special_tunnel\",\"id\":1,\"pos\":\"0,0\"" + extra + kTunnelOutputs + "}",
              {"onpeek", "onuse", "onexit"});
    m_pTunnel = dynamic_cast<CObject_Special_Tunnel*>(m_pLink);
    ASSERT_TRUE(m_pTunnel);
    ASSERT_TRUE(m_pTunnel->m_pBody);
    ASSERT_TRUE(m_pTunnel->m_pMouth);
  }

  void LoadShortcut(int32_t angle)
  {
    LoadLevel("{\"type\":\"special_shortcut\",\"id\":1,\"pos\":\"0,0\",\"angle\":" + std::to_string(angle) + "}");
    FindShortcut();
  }

  void FindShortcut()
  {
    m_pShortcut = dynamic_cast<CObject_Special_Shortcut*>(m_Level.FindById(1, true));
    ASSERT_TRUE(m_pShortcut);
    ASSERT_TRUE(m_pShortcut->m_pBody);
  }

  std::vector<uint32_t> TunnelSounds()
  {
    return Posted(SoundObject(m_pTunnel));
  }

  // The shortcut seen in a frame: where it tells that its bar fell.
  void DrawShortcut()
  {
    CDrawContext context;
    m_pShortcut->Draw(context);
  }

  CObject_Special_Tunnel* m_pTunnel = nullptr;
  CObject_Special_Shortcut* m_pShortcut = nullptr;
  CObject_Ball* m_pBall = nullptr;
};

TEST_F(TunnelTest, TheWallAndMouthAreBuiltOnTheMouthSideWithTheirFiltersAndTwoSceneEntries)
{
  for (const bool flipped : {false, true})
  {
    SCOPED_TRACE(flipped ? "flipped" : "unflipped");
    LoadTunnel(flipped ? ",\"flipped\":1" : "");
    const b2Fixture* wall = m_pTunnel->m_pBody->GetFixtureList();
    const b2Fixture* mouth = m_pTunnel->m_pMouth->GetFixtureList();
    EXPECT_EQ(wall->GetFilterData().categoryBits, kTunnelWallCategoryBits);
    EXPECT_EQ(wall->GetFilterData().maskBits, kTunnelWallMaskBits);
    EXPECT_EQ(mouth->GetFilterData().categoryBits, kTunnelMouthCategoryBits);
    EXPECT_EQ(mouth->GetFilterData().maskBits, kTunnelMouthMaskBits);
    EXPECT_EQ(GetBodyObject(m_pTunnel->m_pMouth), m_pTunnel);
    const b2AABB box = mouth->GetAABB(0);
    EXPECT_NEAR(box.lowerBound.x * kPixelsPerMetre, flipped ? 12.0f : -36.0f, 1.0f);
    EXPECT_NEAR(box.upperBound.x * kPixelsPerMetre, flipped ? 36.0f : -12.0f, 1.0f);
    EXPECT_EQ(m_pTunnel->m_spGlowFx->m_sName, flipped ? "_general/tunnel_glow_flipped" : "_general/tunnel_glow");
    std::vector<uint32_t> keys;
    for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
      if (entry.m_spObject.get() == m_pTunnel)
        keys.push_back(entry.m_uKey);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<uint32_t>{0x680FF, kTunnelFrontLayerKey}));
    // Editing fixes up properties and leaves both entries where they are.
    m_pTunnel->OnEdited();
    int entries = 0;
    for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
      entries += entry.m_spObject.get() == m_pTunnel ? 1 : 0;
    EXPECT_EQ(entries, 2);
  }
}

// 900 px/s from the far side: in at 400 px/s, then 2 % less every frame
// until below the square root of 1000, when the tunnel lets go.
TEST_F(TunnelTest, ABallFromTheFarSidePassesAtTheBrakedSpeedAndIsLetGoWhenSlow)
{
  for (const bool flipped : {false, true})
  {
    SCOPED_TRACE(flipped ? "flipped" : "unflipped");
    LoadTunnel(flipped ? ",\"flipped\":1" : "");
    const float side = flipped ? -1.0f : 1.0f;
    m_pBall = nullptr;
    Launch(m_pBall, CVector2{side * 120.0f, 0.0f}, CVector2{-side * 900.0f, 0.0f});
    float before = Speed(Velocity(m_pBall));
    bool held = false;
    int ticks = 0;
    // Until the ball is clear of the wall on the other side.
    while (side * Position(m_pBall).x > -60.0f && ticks < 120)
    {
      Step();
      ++ticks;
      held = held || m_pBall->m_pHolder == m_pTunnel;
    }
    ASSERT_LT(ticks, 120) << "the ball went through the wall";
    EXPECT_TRUE(held);
    const float out = Speed(Velocity(m_pBall));
    // 400 px/s on entry, 2 % less a frame since (and the ball's own damping).
    EXPECT_LE(out, 400.0f * std::pow(0.98f, static_cast<float>(ticks - 3)) + 1.0f) << "braked from 400 px/s";
    EXPECT_GT(out, 400.0f * std::pow(0.975f, static_cast<float>(ticks)));
    EXPECT_LT(side * Velocity(m_pBall).x, 0.0f) << "still going the same way";
    // Then 2 % a frame while held.
    ASSERT_EQ(m_pBall->m_pHolder, m_pTunnel);
    before = out;
    Step();
    const float ratio = Speed(Velocity(m_pBall)) / before;
    EXPECT_LE(ratio, 0.9801f);
    EXPECT_GT(ratio, 0.975f);
    int frames = 0;
    while (m_pBall->m_pHolder == m_pTunnel && frames < 400)
    {
      before = Speed(Velocity(m_pBall));
      Step();
      ++frames;
    }
    EXPECT_EQ(m_pBall->m_pHolder, nullptr) << "let go once slow";
    EXPECT_EQ(m_pBall->m_iCaptureTick, 0);
    EXPECT_LT(Speed(Velocity(m_pBall)), kTunnelHoldEndSpeed);
    EXPECT_GT(before, kTunnelHoldEndSpeed * 0.98f) << "not let go earlier";
    // Let go, it is no longer braked by the tunnel.
    before = Speed(Velocity(m_pBall));
    Step();
    EXPECT_GT(Speed(Velocity(m_pBall)) / before, 0.99f);
    // Clear of the wall but still in the mouth it took the focus for a
    // moment (the wall's end of contact), and gave it up leaving the mouth.
    EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"onexit"}));
  }
}

// While the hero walks the far side lets the ball through unbraked and
// unheld, and the mouth brakes a ball heading in by 0.4 a step.
TEST_F(TunnelTest, WhileTheHeroWalksAFarSideBallPassesUnbrakedAndTheMouthBrakesHarder)
{
  LoadTunnel("");
  GetHero().m_iState = CKestrune_Bo::State_Walk;
  GetHero().m_iClimbHoldOff = 0;
  m_pBall = nullptr;
  Launch(m_pBall, CVector2{120.0f, 0.0f}, CVector2{-900.0f, 0.0f});
  bool held = false;
  for (int i = 0; i < 16; ++i)
  {
    Step();
    held = held || m_pBall->m_pHolder != nullptr;
  }
  EXPECT_FALSE(held);
  EXPECT_LT(Position(m_pBall).x, -60.0f) << "through";
  EXPECT_GT(Speed(Velocity(m_pBall)), 800.0f) << "not limited to 400 px/s";

  // Towards the wall inside the mouth: 0.4 of the horizontal speed a step.
  Launch(m_pBall, CVector2{-60.0f, 0.0f}, CVector2{300.0f, 0.0f});
  Step();
  const float first = Velocity(m_pBall).x;
  Step();
  EXPECT_NEAR(Velocity(m_pBall).x / first, 0.4f, 0.02f);
  GetHero().m_iState = CKestrune_Bo::State_Inside;
}

// The mouth side: the ball rests in the mouth with the prompt; use pushes it
// through the wall to the far side.
TEST_F(TunnelTest, ABallInTheMouthTakesTheFocusAndUseJumpsTheHeroAndPushesItThrough)
{
  // The effect definitions the object plays, in a folder of their own.
  CTestWorkingDir fxDir;
  CTestWorkingDir::Put("data/fx/_general/tunnel_glow/fx.json", R"([{"type": "fx_emit_point"}])");
  CTestWorkingDir::Put("data/fx/_general/tunnel_glow_flipped/fx.json", R"([{"type": "fx_emit_point"}])");
  for (const bool flipped : {false, true})
  {
    SCOPED_TRACE(flipped ? "flipped" : "unflipped");
    LoadTunnel(flipped ? ",\"flipped\":1" : "");
    const float side = flipped ? 1.0f : -1.0f; // the mouth's side
    ClearPosted();
    m_pBall = nullptr;
    Launch(m_pBall, CVector2{side * 120.0f, 0.0f}, CVector2{-side * 300.0f, 0.0f});
    Step(60);
    EXPECT_GT(side * Position(m_pBall).x, 12.0f + 29.0f) << "the wall stays solid from the mouth side";
    EXPECT_EQ(GetGameState().m_UseFocus.m_pFocus, m_pTunnel);
    EXPECT_EQ(GetGameState().m_UseFocus.m_iKind, kTunnelUseIcon);
    EXPECT_EQ(GetGameState().m_UseFocus.m_iSideRule, flipped ? UseSide_Left : UseSide_Right);
    EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"onpeek"}));
    EXPECT_EQ(TunnelSounds(), (std::vector<uint32_t>{kTunnelPeekSound}));
    EXPECT_TRUE(m_pTunnel->m_Glow.IsLive(GetGameState().m_iTickCounter));

    ClearPosted();
    m_pTunnel->OnUsePress();
    EXPECT_EQ(GetGameState().m_UseFocus.m_pFocus, nullptr);
    EXPECT_FALSE(m_pTunnel->m_Glow.IsLive(GetGameState().m_iTickCounter)) << "the glow stops";
    EXPECT_EQ(m_pTunnel->m_iLastUseFrame, GetGameState().GetGameClockFrames());
    EXPECT_GE(GetHero().m_iClimbHoldOff, GetGameState().GetGameClockFrames() + kTunnelHangFrames);
    EXPECT_EQ(TunnelSounds(), (std::vector<uint32_t>{kTunnelUseSound}));
    EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"onpeek", "onuse"}));
    EXPECT_GT(-side * Velocity(m_pBall).x, 100.0f) << "pushed towards the wall";
    // A second press does nothing without the focus.
    m_pTunnel->OnUsePress();
    EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"onpeek", "onuse"}));
    Step(30);
    EXPECT_GT(-side * Position(m_pBall).x, 12.0f + 29.0f) << "through to the far side";
    EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"onpeek", "onuse"})) << "onexit only while focused";
  }
}

TEST_F(TunnelTest, TheFocusLeavesWithTheBallAndFiresOnexit)
{
  LoadTunnel("");
  m_pBall = nullptr;
  Launch(m_pBall, CVector2{-120.0f, 0.0f}, CVector2{300.0f, 0.0f});
  Step(60);
  ASSERT_EQ(GetGameState().m_UseFocus.m_pFocus, m_pTunnel);
  // Pulled back out of the mouth.
  Launch(m_pBall, Position(m_pBall), CVector2{-600.0f, 0.0f});
  Step(30);
  EXPECT_EQ(GetGameState().m_UseFocus.m_pFocus, nullptr);
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"onpeek", "onexit"}));
  EXPECT_FALSE(m_pTunnel->m_Glow.IsLive(GetGameState().m_iTickCounter));
}

TEST_F(TunnelTest, APackageLayerTakesItsLastKeyBeforeTheFrame)
{
  CAnimObject2D package;
  package.m_lLayers.resize(3);
  package.m_lLayers[2].m_uVisible = 0;
  package.m_lActions.resize(1);
  CAnimAction& action = package.m_lActions[0];
  action.m_iLength = 40;
  action.m_lLayerVisible.resize(2);
  CAnimKeyByte on, off;
  on.m_iFrame = 10;
  on.m_uValue = 1;
  off.m_iFrame = 20;
  off.m_uValue = 0;
  action.m_lLayerVisible[0] = {on, off};
  const struct
  {
    int m_iLayer;
    int32_t m_iFrame;
    bool m_bVisible;
  } cases[] = {
    {0, 0, true},   // the first key's value at frame 0
    {0, 5, true},   // no key before: the layer's own visibility
    {0, 10, true},  // strictly before: still none
    {0, 11, true},
    {0, 20, true},
    {0, 21, false},
    {1, 7, true},   // no keys of its own
    {2, 7, false},  // its own visibility
    {3, 0, false},  // no such layer
  };
  for (const auto& c : cases)
    EXPECT_EQ(CObject_Special_Tunnel::IsPackageLayerVisible(package, c.m_iLayer, c.m_iFrame), c.m_bVisible)
      << c.m_iLayer << " at " << c.m_iFrame;
  action.m_lLayerVisible[0][0].m_uValue = 0;
  EXPECT_FALSE(CObject_Special_Tunnel::IsPackageLayerVisible(package, 0, 0));
  EXPECT_TRUE(CObject_Special_Tunnel::IsPackageLayerVisible(package, 0, 5));
}

TEST_F(TunnelTest, TheStopAndHingeSitOnTheOpeningSide)
{
  const struct
  {
    int32_t m_iAngle;
    float m_fHingeX;
    float m_fStop;
  } cases[] = {
    {0, 16.0f, 1.0f / 12.0f},
    {3141000, 16.0f, 3.141f + 1.0f / 12.0f},  // just below pi
    {3142000, -16.0f, 3.142f - 1.0f / 12.0f}, // just above
    {4712389, -16.0f, 4.712389f - 1.0f / 12.0f},
  };
  for (const auto& c : cases)
  {
    LoadShortcut(c.m_iAngle);
    EXPECT_NEAR(m_pShortcut->GetHinge().x, c.m_fHingeX, 1e-4f) << c.m_iAngle;
    EXPECT_NEAR(m_pShortcut->GetStopAngle(), c.m_fStop, 1e-4f) << c.m_iAngle;
    ASSERT_TRUE(m_pShortcut->m_apBases[0] && m_pShortcut->m_apBases[1] && m_pShortcut->m_pRope);
    EXPECT_FALSE(m_pShortcut->m_pRope->GetCollideConnected());
    const int16_t group = CollisionGroupOfId(1);
    for (const b2Fixture* f = m_pShortcut->m_pBody->GetFixtureList(); f; f = f->GetNext())
    {
      EXPECT_EQ(f->GetFilterData().categoryBits, 0x0200);
      EXPECT_EQ(f->GetFilterData().groupIndex, group);
    }
    for (b2Body* base : m_pShortcut->m_apBases)
      for (const b2Fixture* f = base->GetFixtureList(); f; f = f->GetNext())
      {
        EXPECT_EQ(f->GetFilterData().maskBits, 0);
        EXPECT_EQ(f->GetFilterData().groupIndex, group);
      }
    EXPECT_FALSE(m_pShortcut->m_pBody->IsSleepingAllowed());
  }
}

// Knocked over by the ball it opens; the saved "open" rebuilds it fallen
// and it never turns back.
TEST_F(TunnelTest, AShortcutOpensWhenHitAndStaysOpenAfterAReload)
{
  const int32_t right = 1570796; // opens to the right
  LoadShortcut(right);
  m_Level.m_pWorld->SetGravity(b2Vec2(0.0f, 11.0f));
  DrawShortcut();
  EXPECT_FALSE(m_pShortcut->IsOpen());
  // Standing, unhit: still closed after a while.
  Step(30);
  DrawShortcut();
  EXPECT_FALSE(m_pShortcut->IsOpen());
  EXPECT_NEAR(m_pShortcut->m_pBody->GetAngle(), 0.0f, 0.05f);

  m_pBall = nullptr;
  Launch(m_pBall, CVector2{-60.0f, -150.0f}, CVector2{900.0f, 0.0f});
  Step(90);
  DrawShortcut();
  ASSERT_TRUE(m_pShortcut->IsOpen());
  const float fallen = m_pShortcut->m_pBody->GetAngle();
  EXPECT_GT(fallen, 1.0f) << "lying over to the right";
  EXPECT_LT(fallen, m_pShortcut->GetStopAngle() + 0.1f) << "held by the stop";

  // The state as the save writes it, stored for the level.
  rapidjson::Document document;
  document.SetObject();
  rapidjson::Value state(rapidjson::kObjectType);
  CSerializer serializer;
  serializer.m_iMode = CSerializer::Mode_WriteJson;
  serializer.m_pTargetObject = m_pShortcut;
  serializer.m_pJsonValue = &state;
  serializer.m_pJsonAllocator = &document.GetAllocator();
  m_pShortcut->SerializeSaveState(serializer);
  ASSERT_TRUE(state.HasMember("open"));
  EXPECT_EQ(state["open"].GetInt(), 1);
  GetGameState().m_SaveState.SetLevelStateText("links", "{\"1\":" + JsonToString(state) + "}");

  m_Level.Reload();
  FindShortcut();
  EXPECT_TRUE(m_pShortcut->IsOpen());
  EXPECT_NEAR(m_pShortcut->m_pBody->GetAngle(), m_pShortcut->GetStopAngle() - 0.14f, 1e-3f) << "built fallen";
  const CVector2 hinge = m_pShortcut->GetHinge();
  const b2Vec2 centre = m_pShortcut->m_pBody->GetPosition();
  EXPECT_NEAR(std::hypot(centre.x * kPixelsPerMetre - hinge.x, centre.y * kPixelsPerMetre - hinge.y),
              std::hypot(16.0f, 96.0f), 0.5f) << "turned about the hinge";
  Step(60);
  DrawShortcut();
  EXPECT_TRUE(m_pShortcut->IsOpen());
  EXPECT_GT(m_pShortcut->m_pBody->GetAngle(), 1.0f) << "still lying open";

  // A bad byte in a save reads as open, and no state as closed.
  GetGameState().m_SaveState.SetLevelStateText("links", "{\"1\":{\"open\":7}}");
  m_Level.Reload();
  FindShortcut();
  EXPECT_EQ(m_pShortcut->m_uOpen, 1);
  GetGameState().m_SaveState.ClearLevelStates();
  m_Level.Reload();
  FindShortcut();
  EXPECT_FALSE(m_pShortcut->IsOpen());
  EXPECT_NEAR(m_pShortcut->m_pBody->GetAngle(), 0.0f, 1e-4f);
}

// A ball from the other side cannot turn the bar past the base.
TEST_F(TunnelTest, AShortcutHitFromTheWrongSideStaysClosed)
{
  LoadShortcut(1570796);
  m_Level.m_pWorld->SetGravity(b2Vec2(0.0f, 11.0f));
  m_pBall = nullptr;
  Launch(m_pBall, CVector2{60.0f, -150.0f}, CVector2{-900.0f, 0.0f});
  Step(90);
  DrawShortcut();
  EXPECT_FALSE(m_pShortcut->IsOpen());
  EXPECT_LT(std::fabs(m_pShortcut->m_pBody->GetAngle()), 0.5f);
}

// The bar strikes only what its mask names, so the link it meets is given a
// category inside that mask. Box2D puts a circle after a polygon, so the
// listener tells the bar's top second and the bar sounds: on the link's
// material, and only for a blow above the threshold (a gentle one, of
// about 40, posts nothing).
TEST_F(TunnelTest, AFallingBarSoundsItsImpactOnTheLinkItStrikesAndAGentleTouchStaysSilent)
{
  constexpr uint16_t kStruckCategory = 0x0800;
  static_assert((kTunnelWallMaskBits & kStruckCategory) != 0);
  const struct
  {
    const char* m_pName;
    const char* m_pLeft;
    const char* m_pRight;
    bool m_bKnocked; // by the ball
    float m_fSpin;   // rad/s about the hinge
    bool m_bSounds;
  } cases[] = {
    // Under the arc the bar's top falls along.
    {"knocked onto a link", "190,-20", "320,-20", true, 0.0f, true},
    // A link just above the box's end and right of its top, which the top
    // meets when the bar is tipped.
    {"tipped hard against a link", "20,-216", "140,-216", false, 2.0f, true},
    {"tipped gently against a link", "20,-216", "140,-216", false, 0.8f, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    LoadLevel("{\"type\":\"special_shortcut\",\"id\":1,\"pos\":\"0,0\",\"angle\":1570796},"
              "{\"type\":\"circle\",\"id\":2,\"pos\":\"" + std::string(c.m_pLeft) + "\",\"radius\":20},"
              "{\"type\":\"circle\",\"id\":3,\"pos\":\"" + std::string(c.m_pRight) + "\",\"radius\":20},"
              "{\"type\":\"link\",\"id\":4,\"node_l\":2,\"node_r\":3,\"straight\":1,\"material\":\"wood\"}");
    FindShortcut();
    CObject* link = m_Level.FindById(4, true);
    ASSERT_TRUE(link && link->m_pBody);
    for (b2Fixture* fixture = link->m_pBody->GetFixtureList(); fixture; fixture = fixture->GetNext())
    {
      b2Filter filter = fixture->GetFilterData();
      filter.categoryBits = kStruckCategory;
      filter.maskBits = 0xFFFF;
      fixture->SetFilterData(filter);
    }
    m_Level.m_pWorld->SetGravity(b2Vec2(0.0f, 11.0f));
    ClearPosted();
    m_pBall = nullptr;
    if (c.m_bKnocked)
      Launch(m_pBall, CVector2{-60.0f, -150.0f}, CVector2{900.0f, 0.0f});
    if (c.m_fSpin != 0.0f)
    {
      // Turning about the hinge, so that the bases do not stop it at once.
      b2Body* bar = m_pShortcut->m_pBody;
      const CVector2 hinge = m_pShortcut->GetHinge();
      const b2Vec2 r = bar->GetWorldCenter() - b2Vec2(hinge.x * kMetresPerPixel, hinge.y * kMetresPerPixel);
      bar->SetLinearVelocity(b2Vec2(-c.m_fSpin * r.y, c.m_fSpin * r.x));
      bar->SetAngularVelocity(c.m_fSpin);
    }
    Step(90);
    EXPECT_EQ(m_pShortcut->m_SurfaceSound.m_iMaterial, SurfaceMaterial_Wood) << "told of the link, on its material";
    const std::vector<uint32_t> posted = Posted(SoundObject(m_pShortcut));
    EXPECT_EQ(std::count(posted.begin(), posted.end(), kShortcutSoundImpact) > 0, c.m_bSounds);
    if (c.m_bSounds)
    {
      EXPECT_GT(m_pShortcut->m_SurfaceSound.m_fLastImpactStrength, kShortcutImpactThreshold);
    }
  }
}

// The package and bars our tool draws: the package loads with its four
// layers and its looping action, the back pass draws the burrow before the
// ball, the prompt's layers show only with the focus, and every style's bar
// loads.
TEST_F(TunnelTest, TheArtOurToolDrawsLoadsAndTheTwoPassesDrawTheirLayers)
{
  ASSERT_TRUE(TestRendererUp());
  CToolArtScope art("make_tunnel_art");
  ASSERT_TRUE(art.Run());
  LoadTunnel("");
  ASSERT_TRUE(m_pTunnel->m_spPackage);
  const CAnimObject2D& package = *m_pTunnel->m_spPackage;
  ASSERT_EQ(package.m_lLayers.size(), 4u);
  ASSERT_EQ(package.m_lActions.size(), 1u);
  EXPECT_EQ(package.m_lActions[0].m_iLength, 48);
  for (const CAnimLayer& layer : package.m_lLayers)
    EXPECT_TRUE(layer.m_spImage) << layer.m_sName;
  // The glow goes dark for a while in each loop; the arch never does.
  int glowFrames = 0;
  for (int32_t frame = 0; frame < 48; ++frame)
  {
    EXPECT_TRUE(CObject_Special_Tunnel::IsPackageLayerVisible(package, 0, frame));
    glowFrames += CObject_Special_Tunnel::IsPackageLayerVisible(package, 1, frame) ? 1 : 0;
  }
  EXPECT_GT(glowFrames, 24);
  EXPECT_LT(glowFrames, 48);

  // Drawn into a 128 x 128 target around the art's centre (x - 30, y).
  constexpr int kSize = 128;
  CImageD3D target;
  std::vector<CImageD3D*> scratch;
  {
    RenderLock lock;
    MakeTarget(target, kSize, kSize);
  }
  CDrawContext context;
  context.m_plScratchImages = &scratch;
  context.m_uCategoryMask = 0xFFFFFFFFu;
  context.m_ViewRect = CFloatRect{-94.0f, -64.0f, 34.0f, 64.0f};
  auto render = [&](int32_t layer) {
    RenderLock lock;
    PushRenderTarget(&target);
    ClearRenderTarget(0xFF000000u);
    g_Renderer.m_WorldStack.Push();
    TranslateTransform(g_Renderer.m_WorldStack, 94.0f, 64.0f, 0.0f);
    // Flat depth, as in the composition's flat-depth frames: the front
    // pass's depth would put it behind this bare target's camera.
    ScaleTransform(g_Renderer.m_WorldStack, 1.0f, 1.0f, 0.0f);
    context.m_iCurrentLayer = layer;
    EXPECT_TRUE(m_pTunnel->IsVisible(context));
    m_pTunnel->Draw(context);
    g_Renderer.m_WorldStack.Pop();
    PopRenderTarget();
    return ReadPixels(target);
  };
  auto lit = [&](const std::vector<uint32_t>& pixels) {
    int count = 0;
    for (uint32_t p : pixels)
      count += (p & 0x00FFFFFFu) != 0 ? 1 : 0;
    return count;
  };
  const int back = lit(render(kTunnelBackLayer));
  const int front = lit(render(kTunnelFrontLayer));
  EXPECT_GT(back, kSize * kSize / 4) << "the arch and its burrow";
  EXPECT_GT(front, 0) << "the keystone and the root";
  EXPECT_LT(front, back);
  EXPECT_EQ(lit(render(5)), 0) << "no other layer draws it";
  // With the focus the glow and the arrow join (at a frame where both show).
  GetGameState().m_UseFocus.Set(m_pTunnel, kTunnelUseIcon, kTunnelFocusFadeIn, kTunnelFocusFadeOut, UseSide_Right);
  while (!(CObject_Special_Tunnel::IsPackageLayerVisible(package, 1, (GetGameState().GetGameClockFrames() / 2) % 48) &&
           CObject_Special_Tunnel::IsPackageLayerVisible(package, 3, (GetGameState().GetGameClockFrames() / 2) % 48)))
    Step();
  std::vector<uint32_t> before = render(kTunnelBackLayer);
  GetGameState().m_UseFocus.Clear(m_pTunnel);
  std::vector<uint32_t> unfocused = render(kTunnelBackLayer);
  EXPECT_NE(before, unfocused) << "the glow fills the burrow";
  GetGameState().m_UseFocus.Set(m_pTunnel, kTunnelUseIcon, kTunnelFocusFadeIn, kTunnelFocusFadeOut, UseSide_Right);
  GetGameState().m_bControlsLocked = true;
  EXPECT_EQ(render(kTunnelBackLayer), unfocused) << "not while a script holds the controls";
  GetGameState().m_bControlsLocked = false;
  EXPECT_GT(lit(render(kTunnelFrontLayer)), front) << "the arrow";
  m_pTunnel->m_bHideInArtMode = true;
  EXPECT_EQ(lit(render(kTunnelBackLayer)), 0) << "hidden in art mode";
  GetGameState().m_UseFocus.Clear(m_pTunnel);

  for (const char* style : {"default", "snow", "caves"})
  {
    LoadLevel(std::string("{\"type\":\"special_shortcut\",\"id\":1,\"style\":\"") + style + "\"}");
    FindShortcut();
    ASSERT_TRUE(m_pShortcut->m_spBarImage) << style;
    EXPECT_TRUE(m_pShortcut->m_spBarImage->IsCreated()) << style;
  }
  m_Level.ResetRuntime();
  m_Level.ClearObjects();
}

TEST(PropTintTest, TheEditColourPicksTheStroke)
{
  const Color32 own = 0xFF112233u;
  const struct
  {
    const char* m_pName;
    bool m_bEditor;
    bool m_bHidden;
    Color32 m_uEditColour;
    Color32 m_uTint;
    Color32 m_uStroke;
  } cases[] = {
    {"in play: white without stroke", false, false, kPropTintSelected, kPropTintWhite, 0},
    {"hidden", true, true, kPropTintSelected, kPropTintHidden, 0},
    {"focused", true, false, kPropTintFocused, kPropTintWhite, kPropStrokeFocused},
    {"selected", true, false, kPropTintSelected, kPropTintWhite, kPropStrokeSelected},
    {"another edit colour", true, false, 0xFF00FF00u, kPropTintWhite, 0xFF00FF00u},
    {"plain white: the own stroke colour", true, false, kPropTintWhite, kPropTintWhite, own},
  };
  for (const auto& c : cases)
  {
    const CPropTint tint = PropTintOf(c.m_bEditor, c.m_bHidden, c.m_uEditColour, own);
    EXPECT_EQ(tint.m_uTint, c.m_uTint) << c.m_pName;
    EXPECT_EQ(tint.m_uStroke, c.m_uStroke) << c.m_pName;
  }
  // An object in play draws in the alpha mode, white; so does one without
  // the "plus_stroke" pair loaded.
  CObject_Special_Tunnel tunnel;
  CDrawContext context;
  g_GameServices.m_bEditorEnabled = false;
  CDrawParams params = GetPropTintParams(tunnel, context, own);
  EXPECT_EQ(params.m_eMode, DrawMode_Alpha);
  EXPECT_EQ(params.m_uColour, kPropTintWhite);
  g_GameServices.m_bEditorEnabled = true;
  tunnel.m_uRuntimeFlags = kObjectFlagHidden;
  params = GetPropTintParams(tunnel, context, own);
  EXPECT_EQ(params.m_eMode, DrawMode_Alpha);
  EXPECT_EQ(params.m_uColour, kPropTintHidden);
  g_GameServices.m_bEditorEnabled = false;
}

TEST(FxLivenessTest, AnInstanceIsLiveWhileStartedAndWithinItsDurationOrEndless)
{
  // A oneshot of 30-frame particles has finished 30 frames after its start;
  // a continuous emitter without an emission duration never finishes.
  CFxSystem timed;
  timed.m_lEmitters.push_back(CreateFxEmitter(kFxEmitPoint));
  timed.m_lEmitters[0]->m_iEmitType = CFx_EmitBase::kOneshot;
  timed.m_lEmitters[0]->m_iParticleDuration = 30;
  CFxSystem endless;
  endless.m_lEmitters.push_back(CreateFxEmitter(kFxEmitPoint));
  CFxSystem none;
  CFxInstance instance;
  EXPECT_FALSE(instance.IsLive(100)) << "unbound";
  instance.Init(&none, 1, nullptr);
  instance.Start(100, nullptr, false);
  EXPECT_FALSE(instance.IsLive(100)) << "no emitters";
  instance.Init(&timed, 1, nullptr);
  EXPECT_FALSE(instance.IsLive(100)) << "not started";
  instance.Start(100, nullptr, false);
  EXPECT_TRUE(instance.IsLive(100));
  EXPECT_TRUE(instance.IsLive(129));
  EXPECT_FALSE(instance.IsLive(130)) << "its duration passed";
  instance.Start(200, nullptr, false);
  EXPECT_TRUE(instance.IsLive(210)) << "restarted";
  instance.Stop();
  EXPECT_FALSE(instance.IsLive(210)) << "stopping without particles";
  instance.Init(&endless, 1, nullptr);
  instance.Start(100, nullptr, false);
  EXPECT_TRUE(instance.IsLive(100000));
  instance.Stop();
  EXPECT_FALSE(instance.IsLive(101)) << "a stopped endless effect ends";
  instance.Start(102, nullptr, false);
  EXPECT_TRUE(instance.IsLive(103)) << "a restart clears the stop";
}
} // namespace
