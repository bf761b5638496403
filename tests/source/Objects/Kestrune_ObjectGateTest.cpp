// The ember gate on fixture levels: its sides, three embers opening it with
// their outputs and sound, "close", a gate opened outside the current level,
// the lamps' targets (past the eighth lamp too), the flash and its keys.
#include "Objects/Kestrune_ObjectGate.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FxSystem.h"
#include "Kestrune_GameState.h"
#include "Kestrune_RenderResources.h"
#include "LinkLevelFixture.h"
#include "ObjectAllRowsFixture.h"
#include "Objects/Kestrune_ObjectDef.h"

namespace
{
using Inputs = std::vector<std::string>;

std::string Compact(const std::string& text)
{
  std::string out;
  for (const char c : text)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
      out += c;
  return out;
}

const char kGateOutputs[] = ",\"impulse0\":\"on1,on1,99\",\"impulse1\":\"on2,on2,99\",\"impulse2\":\"onfull,onfull,99\"";

class GateTest : public LinkLevelTest
{
protected:
  void SetUp() override
  {
    LinkLevelTest::SetUp();
    LoadSilentBank("gate", 9, {kGateOpenSound, kGateCloseSound});
  }

  void LoadGate(const std::string& extra)
  {
    LoadLevel(LinkBetween("link_gate", 100, extra), {"on1", "on2", "onfull"});
    m_pGate = dynamic_cast<CObject_Link_Gate*>(m_pLink);
    ASSERT_TRUE(m_pGate);
  }

  // True when a ball from above (side one) or below went through in 40 ticks.
  bool Crosses(bool fromAbove)
  {
    const float y = fromAbove ? -100.0f : 100.0f;
    CObject_Ball* ball = m_pBall;
    Launch(ball, CVector2{0.0f, y}, CVector2{0.0f, -y * 6.0f});
    m_pBall = ball;
    Step(40);
    const float end = Position(m_pBall).y;
    return fromAbove ? end > 60.0f : end < -60.0f;
  }

  // An ember sent by the recorder, and the 30 ticks of its flight.
  void SendEmber()
  {
    ASSERT_TRUE(m_pGate->CallInput("send_ember", 0, 0, m_Recorder.get(), false));
    Step(30);
  }

  std::vector<uint32_t> GateSounds()
  {
    return Posted(SoundObject(m_pGate));
  }

  void ExpectMask(uint16_t mask)
  {
    ASSERT_TRUE(m_pGate->m_pBody);
    for (const b2Fixture* f = m_pGate->m_pBody->GetFixtureList(); f; f = f->GetNext())
    {
      EXPECT_EQ(f->GetFilterData().categoryBits, kGateCategoryBits);
      EXPECT_EQ(f->GetFilterData().maskBits, mask);
    }
  }

  CObject_Link_Gate* m_pGate = nullptr;
  CObject_Ball* m_pBall = nullptr;
};

TEST_F(GateTest, AClosedGateBlocksItsFrontSideOrBothAndAnOpenOneNothing)
{
  struct CCase
  {
    const char* m_pExtra;
    bool m_bPassFromAbove;
    bool m_bPassFromBelow;
  } const cases[] = {
    {"", false, true},
    {",\"flipped\":1", true, false},
    {",\"dual_sided\":1", false, false},
    {",\"open\":1", true, true},
    {",\"open\":1,\"dual_sided\":1", true, true},
  };
  for (const CCase& c : cases)
  {
    LoadGate(c.m_pExtra);
    m_pBall = nullptr;
    EXPECT_EQ(Crosses(true), c.m_bPassFromAbove) << c.m_pExtra << " from above";
    EXPECT_EQ(Crosses(false), c.m_bPassFromBelow) << c.m_pExtra << " from below";
  }
}

TEST_F(GateTest, ThreeEmbersLightThreeLampsAndOpenTheGateWhichCloseShutsAgain)
{
  LoadGate(std::string(",\"max_ember\":3") + kGateOutputs);
  ExpectMask(kGateMaskBits);
  int entries = 0;
  for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
    entries += entry.m_spObject.get() == m_pGate && entry.m_uKey == ((kGateDrawOrder << 16) | 0x80FF) ? 1 : 0;
  EXPECT_EQ(entries, 1) << "in the scene at draw order 22";
  // With no lamp art the lamps sit 32 px apart, centred on the link.
  const float expectedX[] = {-32.0f, 0.0f, 32.0f};
  ClearPosted();
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_EQ(m_pGate->NextLampIndex(), i);
    const CVector2 target = m_pGate->GetEmberTargetPos();
    EXPECT_NEAR(target.x, expectedX[i], 0.01f);
    EXPECT_NEAR(target.y, 0.0f, 0.01f);
    EXPECT_TRUE(m_pGate->CanReceiveEmber(0, 0, nullptr));
    EXPECT_FALSE(m_pGate->IsOpen());
    SendEmber();
  }
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"on1", "on2", "onfull"}));
  ASSERT_TRUE(m_pGate->IsOpen());
  EXPECT_EQ(m_pGate->m_iEmbersReceived, 0);
  EXPECT_GT(m_pGate->m_iOpened, 1);
  EXPECT_LE(m_pGate->m_iOpened, GetGameState().m_iTickCounter);
  EXPECT_EQ(GateSounds(), (std::vector<uint32_t>{kGateOpenSound}));
  EXPECT_FALSE(m_pGate->CanReceiveEmber(0, 0, nullptr)) << "an open gate takes no embers";
  EXPECT_TRUE(m_pGate->IsDisabled());
  EXPECT_TRUE(m_pGate->IgnoresBodyContact());
  EXPECT_TRUE(Crosses(true));

  ClearPosted();
  ASSERT_TRUE(m_pGate->CallInput("close", 0, 0, nullptr, false));
  EXPECT_FALSE(m_pGate->IsOpen());
  EXPECT_EQ(GateSounds(), (std::vector<uint32_t>{kGateCloseSound}));
  // The mend: closing keeps the mask the gate was made with.
  ExpectMask(kGateMaskBits);
  m_pBall = nullptr;
  EXPECT_FALSE(Crosses(true));
  // A second close does nothing.
  ClearPosted();
  m_pGate->CallInput("close", 0, 0, nullptr, false);
  EXPECT_TRUE(GateSounds().empty());
}

// Opening releases the ball resting on the gate and destroys the gate's
// contacts: the ball falls through at once.
TEST_F(GateTest, ABallRestingOnTheGateFallsThroughWhenItOpens)
{
  LoadGate(",\"max_ember\":1");
  m_Level.m_pWorld->SetGravity(b2Vec2(0.0f, 11.0f));
  CObject_Ball* ball = nullptr;
  Launch(ball, CVector2{0.0f, -56.0f}, CVector2{0.0f, 0.0f});
  Step(30);
  ASSERT_TRUE(Touching(ball->m_pBody, m_pGate->m_pBody));
  const float resting = Position(ball).y;
  SendEmber();
  EXPECT_NEAR(Position(ball).y, resting, 1.0f) << "held until the ember lands";
  ASSERT_TRUE(m_pGate->IsOpen());
  Step(30);
  EXPECT_GT(Position(ball).y, 60.0f) << "through the open gate";
}

// Opening and closing put one effect per started 100 pixels along the gate,
// spaced evenly between the node centres, midway across it; each ember's
// landing its own effect at the lamp.
TEST_F(GateTest, OpeningAndClosingSpreadTheirEffectsAlongTheGate)
{
  for (const char* name : {"_general/gate_open", "_general/gate_close"})
    for (int i = 0; i < kRenderFxCount; ++i)
      if (std::strcmp(kRenderFxNames[i], name) == 0)
      {
        GetRenderResources().m_aspFx[i] = std::make_shared<CFxSystem>();
        GetRenderResources().m_aspFx[i]->m_lEmitters.push_back(CreateFxEmitter(kFxEmitPoint));
        GetRenderResources().m_aspFx[i]->m_sName = name;
      }
  LoadGate(",\"max_ember\":1");
  auto effectsAt = [&](uint32_t key) {
    std::vector<CVector2> points;
    for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
      if (entry.m_uKey == key && entry.m_spObject.get() != m_pGate)
        if (auto* fx = dynamic_cast<CSceneObject_FxSystemInstance*>(entry.m_spObject.get()))
          points.push_back(fx->m_Position);
    return points;
  };
  SendEmber();
  ASSERT_TRUE(m_pGate->IsOpen());
  const std::vector<CVector2> embers = effectsAt(kGateEmberLayerKey);
  ASSERT_EQ(embers.size(), 1u);
  EXPECT_NEAR(embers[0].x, 0.0f, 0.01f);
  // 200 pixels between the nodes: two effects, a third of the way each.
  const std::vector<CVector2> opening = effectsAt(kGateFxLayerKey);
  ASSERT_EQ(opening.size(), 2u);
  EXPECT_NEAR(opening[0].x, -100.0f + 200.0f / 3.0f, 0.5f);
  EXPECT_NEAR(opening[1].x, -100.0f + 400.0f / 3.0f, 0.5f);
  EXPECT_NEAR(opening[0].y, 0.0f, 0.5f);
  m_pGate->CallInput("close", 0, 0, nullptr, false);
  EXPECT_EQ(effectsAt(kGateFxLayerKey).size(), 4u);
  // A hidden gate opens and closes without them.
  LoadGate(",\"max_ember\":1,\"hidden\":1");
  ClearPosted();
  SendEmber();
  ASSERT_TRUE(m_pGate->IsOpen());
  EXPECT_TRUE(effectsAt(kGateFxLayerKey).empty());
  EXPECT_TRUE(GateSounds().empty());
}

TEST_F(GateTest, WithoutOpenOnFullTheLastEmberFiresOnfullButTheGateStaysClosedAndFull)
{
  LoadGate(std::string(",\"max_ember\":2,\"open_on_full\":0") + kGateOutputs);
  SendEmber();
  SendEmber();
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"on1", "onfull"}));
  EXPECT_FALSE(m_pGate->IsOpen());
  EXPECT_EQ(m_pGate->m_iEmbersReceived, 2);
  EXPECT_FALSE(m_pGate->CanReceiveEmber(0, 0, nullptr));
  SendEmber();
  EXPECT_EQ(m_Recorder->m_lInputs.size(), 2u) << "a full gate refuses further embers";
  // "open" still opens it; its embers start again from none.
  m_pGate->CallInput("open", 0, 0, nullptr, false);
  EXPECT_TRUE(m_pGate->IsOpen());
  EXPECT_EQ(m_pGate->m_iEmbersReceived, 0);
}

TEST_F(GateTest, OpenOnAGateOfALevelThatIsNotCurrentOpensItSilently)
{
  LoadGate("");
  ClearPosted();
  m_Level.m_iActivityState = 7;
  m_pGate->CallInput("open", 0, 0, nullptr, false);
  m_Level.m_iActivityState = kLevelCurrent;
  EXPECT_EQ(m_pGate->m_iOpened, 1);
  EXPECT_TRUE(GateSounds().empty());
  // A gate that starts open makes no sound either.
  LoadGate(",\"open\":1");
  EXPECT_TRUE(m_pGate->IsOpen());
  EXPECT_TRUE(GateSounds().empty());
}

TEST_F(GateTest, LampTargetsUseTheLampArtAndPastTheEighthLampThePlaceOnTheLink)
{
  LoadGate(",\"max_ember\":12");
  for (int i = 0; i < kGateLamps; ++i)
    m_pGate->m_aLampGfx[i].m_Area = CFloatRect{100.0f * i, -200.0f, 100.0f * i + 20.0f, -180.0f};
  for (int received = 0; received < 12; ++received)
  {
    m_pGate->m_iEmbersReceived = received;
    const CVector2 target = m_pGate->GetEmberTargetPos();
    ASSERT_EQ(m_pGate->NextLampIndex(), received);
    if (received < kGateLamps)
    {
      EXPECT_NEAR(target.x, 100.0f * received + 10.0f, 0.01f) << received;
      EXPECT_NEAR(target.y, -190.0f, 0.01f);
    }
    else
    {
      // The mend: no ninth lamp is read; the lamp's place on the link.
      EXPECT_NEAR(target.x, 32.0f * (static_cast<float>(received) - 5.5f), 0.01f) << received;
      EXPECT_NEAR(target.y, 0.0f, 0.01f);
    }
  }
  // Four lamps for eight embers: two embers a lamp; flipped runs backwards.
  LoadGate(",\"max_ember\":8,\"lamps\":4,\"flipped\":1");
  const int lamps[] = {0, 0, 1, 1, 2, 2, 3, 3};
  for (int received = 0; received < 8; ++received)
  {
    m_pGate->m_iEmbersReceived = received;
    EXPECT_EQ(m_pGate->NextLampIndex(), lamps[received]);
    EXPECT_NEAR(m_pGate->GetEmberTargetPos().x, -32.0f * (static_cast<float>(lamps[received]) - 1.5f), 0.01f);
  }
  // A lamp art without an area falls back to the link.
  LoadGate(",\"max_ember\":2");
  m_pGate->m_aLampGfx[1].m_Area = CFloatRect{0.0f, 0.0f, 0.0f, 10.0f};
  m_pGate->m_iEmbersReceived = 1;
  EXPECT_NEAR(m_pGate->GetEmberTargetPos().x, 16.0f, 0.01f);
}

TEST_F(GateTest, TheGateListsOneOutputPerEmberBeforeTheLast)
{
  LoadGate(",\"max_ember\":3");
  std::vector<std::string> outputs;
  m_pGate->ListOutputs(outputs);
  EXPECT_EQ(outputs, (Inputs{"onfull", "on1", "on2"}));
  std::vector<std::string> inputs;
  m_pGate->ListInputs(inputs);
  for (const char* name : {"send_ember", "open", "close"})
    EXPECT_NE(std::find(inputs.begin(), inputs.end(), name), inputs.end()) << name;
}

TEST(GateFlash, RisesToFullAtTwentyTwoTicksAndIsGoneAtFortyFive)
{
  EXPECT_EQ(GateFlashAlpha(0), 0);
  EXPECT_EQ(GateFlashAlpha(1), 22);
  EXPECT_EQ(GateFlashAlpha(22), 255);
  EXPECT_EQ(GateFlashAlpha(44), 22);
  EXPECT_EQ(GateFlashAlpha(45), 0);
  EXPECT_EQ(GateFlashAlpha(-1), 0);
  for (int age = 0; age < 22; ++age)
    EXPECT_LT(GateFlashAlpha(age), GateFlashAlpha(age + 1));
}

TEST(GateKeys, RoundTripInJsonAndBinaryAndReadTheOldManaKey)
{
  InitObjectDefs(false);
  const char json[] = "{\"type\":\"gate\",\"id\":1,\"node_l\":2,\"node_r\":3,\"open\":1,\"hidden\":1,"
                      "\"flipped\":1,\"dual_sided\":1,\"open_on_full\":0,\"max_mana\":5,\"lamps\":4,"
                      "\"lamp_style\":\"red_small\",\"add_on_lamps\":1,"
                      "\"gfx_lamp_3\":{\"image\":\"objects/gate/gate_lamp_red\",\"area\":\"1,2,3,4\"}}";
  rapidjson::Document document;
  ASSERT_TRUE(JsonParseText(document, json, std::strlen(json)));
  std::shared_ptr<CObject> object = CreateObjectFromJson(document, nullptr, true);
  ASSERT_TRUE(object);
  auto& gate = dynamic_cast<CObject_Link_Gate&>(*object);
  EXPECT_TRUE(gate.m_bOpenAtStart);
  EXPECT_EQ(gate.m_iInitialHidden, 1);
  EXPECT_EQ(gate.m_iFlipped, 1);
  EXPECT_TRUE(gate.m_bDualSided);
  EXPECT_FALSE(gate.m_bOpenOnFull);
  EXPECT_EQ(gate.m_iMaxEmber, 5);
  EXPECT_EQ(gate.m_iLamps, 4);
  EXPECT_EQ(gate.m_iLampStyle, 5);
  EXPECT_TRUE(gate.m_bAddOnLamps);
  EXPECT_EQ(gate.m_aLampGfx[3].m_sImage, "objects/gate/gate_lamp_red");
  const std::string text = ObjectJsonText(gate);
  EXPECT_NE(Compact(text).find("\"max_ember\":5"), std::string::npos) << text;
  EXPECT_EQ(text.find("max_mana"), std::string::npos) << text;
  std::shared_ptr<CObject> copy = CreateObjectById(73, nullptr);
  ASSERT_TRUE(ReadObjectJsonText(*copy, text));
  EXPECT_EQ(ObjectJsonText(*copy), text);
  const CByteStream bytes = WriteObjectBinary(gate);
  std::shared_ptr<CObject> binary = CreateObjectById(73, nullptr);
  ReadObjectBinary(*binary, bytes.Data(), static_cast<int>(bytes.Cursor()));
  EXPECT_EQ(ObjectJsonText(*binary), text);
  // An embers count below one from a file still fills at one.
  gate.m_iMaxEmber = 0;
  EXPECT_EQ(gate.EmbersNeeded(), 1);
  EXPECT_TRUE(gate.CanReceiveEmber(0, 0, nullptr));
}
} // namespace
