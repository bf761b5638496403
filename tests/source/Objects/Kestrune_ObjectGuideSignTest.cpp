// Guide signs and popups on fixture levels: a sign sways with its periods,
// glows while it is the use focus and fires "onpress" when used; one that
// is not usable has no body; the editor board's points and pole; a popup
// shows its bubble 140 pixels above itself and can never be used; a hidden
// popup ignores the ball; the art kinds' label, warning and hidden tint;
// the pictures our tool draws load and are drawn swaying.
#include "Objects/Kestrune_ObjectGuideSign.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../ToolArtTestUtil.h"
#include "../../Vantro/TestLog.h"
#include "../../Vantro/TestTemp.h"
#include "../CompositeTestUtil.h"
#include "../HeroTestUtil.h"
#include "BallTestFixture.h"
#include "Kestrune.h"
#include "Kestrune_Config.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// The level texts embed this id as an impulse target, so it must differ from the ids of the signs
// and popups placed beside it, which run from 1 to 4.
constexpr int32_t kRecorderId = 90;
// The game clock is fixed point with 32 fraction bits, so one tick is 2^32 units and half a tick
// is still a whole number of them.
constexpr int64_t kTick = int64_t(1) << 32;

// Stands at the receiving end of an impulse and keeps what arrives in order. The origins are plain
// pointers that own nothing, so compare them only while the level still holds its objects.
class CInputRecorder : public CObject
{
public:
  bool HandleInput(const char* input, uint64_t, uint64_t, CObject* origin, bool) override
  {
    // A std::string must not be built from a null pointer, so a null input is kept as an empty
    // one.
    m_lInputs.push_back(input ? input : "");
    m_lOrigins.push_back(origin);
    return true;
  }
  std::vector<std::string> m_lInputs;
  std::vector<CObject*> m_lOrigins;
};

// A fixture level without gravity: the ball stays where it is put.
class GuideSignTest : public BallTestBase
{
protected:
  // The base comes first because it builds the fixture that the later lines adjust. The focus is
  // part of the game state and not of the level, so it is cleared here as well as in TearDown.
  void SetUp() override
  {
    BallTestBase::SetUp();
    g_GameServices.m_fDebugGravity = 0.0f;
    GetGameState().m_UseFocus.Reset();
    GiveHeroActions(GetGameState().m_Hero);
  }
  void TearDown() override
  {
    CGameState& state = GetGameState();
    // The focus holds plain pointers to level objects, so it is emptied before the level and the
    // hero are let go; the base is torn down last.
    state.m_UseFocus.Reset();
    state.m_spCurrentLevel.reset();
    state.RenewHero();
    BallTestBase::TearDown();
  }

  // A fatal failure in here only leaves this function and the calling test runs on, which is why
  // the tests assert on Sign() or Popup() before using the result.
  void LoadLevel(const std::string& objects)
  {
    ASSERT_NO_FATAL_FAILURE(LoadObjects("guide_signs", objects));
    auto recorder = std::make_shared<CInputRecorder>();
    recorder->m_iKind = 50;
    recorder->m_iId = kRecorderId;
    recorder->m_pLevel = &m_Level;
    // The level shares ownership of the recorder. m_pRecorder is a plain pointer beside it and
    // dangles once the level's objects are cleared.
    m_Level.m_lObjects.push_back(recorder);
    m_pRecorder = recorder.get();
  }

  // An object of another type under this id gives null through the dynamic_cast, as in Popup(), so
  // one assertion checks both the id and the type.
  CObject_Guide_Sign* Sign(int32_t id) { return dynamic_cast<CObject_Guide_Sign*>(m_Level.FindById(id, false)); }
  CObject_Guide_Sign_Popup* Popup(int32_t id)
  {
    return dynamic_cast<CObject_Guide_Sign_Popup*>(m_Level.FindById(id, false));
  }

  // The clock moves before the level ticks, so objects see the new time within their own tick.
  void Step(int ticks = 1)
  {
    for (int i = 0; i < ticks; ++i)
    {
      GetGameState().AdvanceGameTime(false);
      m_Level.Tick();
    }
  }

  // Puts the ball at x pixels on the line y = 0 and runs one tick. The tick is part of the move:
  // Box2D starts and ends contacts while it steps, so a focus change shows only after it.
  void MoveBall(CObject_Ball* ball, float x)
  {
    ball->m_pBody->SetTransform(b2Vec2(x * kMetresPerPixel, 0.0f), 0.0f);
    // Without gravity nothing would stop a ball that still had speed, and it would drift off the
    // spot the test chose.
    ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
    // Box2D leaves sleeping bodies out of the step, so a resting ball has to be woken for its new
    // place to count.
    ball->m_pBody->SetAwake(true);
    Step();
  }

  static CUseFocus& Focus() { return GetGameState().m_UseFocus; }

  CInputRecorder* m_pRecorder = nullptr;
};

// "extra" is pasted in just before the closing brace, so it has to start with its own comma.
// Objects are joined by the caller with "," and have no comma of their own.
std::string SignAt(const char* type, int32_t id, int32_t x, const std::string& extra = "")
{
  return std::string("{\"type\":\"") + type + "\",\"id\":" + std::to_string(id) + ",\"pos\":\"" + std::to_string(x) +
         ",0\",\"size\":\"200,200\"" + extra + "}";
}
} // namespace

TEST_F(GuideSignTest, TheKeysReadWithTheirDefaultsAndTheOldTypeNameIsASign)
{
  // The old type name is read in the editor.
  rapidjson::Document old;
  const std::string oldText = SignAt("edit_sign", 5, 0);
  ASSERT_TRUE(JsonParseText(old, oldText.data(), oldText.size()));
  const std::shared_ptr<CObject> oldSign = CreateObjectFromJson(old, nullptr, true);
  ASSERT_TRUE(oldSign);
  EXPECT_EQ(oldSign->m_iKind, kKindGuideSign);

  // Object 1 gives none of the optional keys and object 2 sets them, so one load shows both the
  // defaults and the values read.
  LoadLevel(SignAt("guide_sign", 1, 0) + "," +
            SignAt("guide_sign", 2, 1000,
                   ",\"msg\":\"Go|on\",\"style\":\"left_and_right\",\"no_pole\":1,\"usable\":1,"
                   "\"draworder\":\"fgd\",\"stroke_color\":\"ff102030\"") +
            "," + SignAt("guide_sign_popup", 3, 2000, ",\"text\":\"sign_1\""));
  CObject_Guide_Sign* plain = Sign(1);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->m_iKind, kKindGuideSign);
  EXPECT_EQ(plain->m_sMessage, "sign");
  EXPECT_EQ(plain->m_iStyle, GuideSignStyle_Normal);
  EXPECT_FALSE(plain->m_bUsable);
  EXPECT_EQ(plain->m_iDrawOrder, 5);
  // The draw order fills the bits from 16 up and 0x80FF the low ones: 5 gives 327680 + 33023 =
  // 360703. A higher draw order therefore outweighs any difference in the low 16 bits.
  EXPECT_EQ(plain->GetLayerKey(), (5 << 16) + 0x80FF);
  EXPECT_EQ(plain->m_iUseIcon, kGuideSignUseIcon);
  EXPECT_TRUE(plain->m_Gfx.m_bTransparentEdges);

  CObject_Guide_Sign* sign = Sign(2);
  ASSERT_TRUE(sign);
  EXPECT_EQ(sign->m_iStyle, GuideSignStyle_LeftAndRight);
  EXPECT_TRUE(sign->m_bNoPole);
  EXPECT_TRUE(sign->m_bUsable);
  // The name "fgd" is turned into the number 29 while the level is read.
  EXPECT_EQ(sign->m_iDrawOrder, 29);
  EXPECT_EQ(sign->GetLayerKey(), (29 << 16) + 0x80FF);
  EXPECT_EQ(sign->GetMessageLines(), "Go\non");
  // In memory this is a, backslash, n, b, bar, c, backslash. The backslash with n and the bar each
  // become a line break; the last backslash has no n after it and is kept.
  sign->m_sMessage = "a\\nb|c\\";
  EXPECT_EQ(sign->GetMessageLines(), "a\nb\nc\\") << "a lone backslash stays";
  char label[256];
  sign->m_sMessage = "Go|on";
  EXPECT_NE(std::string(sign->GetEditLabel(label)).find("Go|on"), std::string::npos) << label;

  CObject_Guide_Sign_Popup* popup = Popup(3);
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->m_sText, "sign_1");
  EXPECT_EQ(popup->m_Gfx.m_sImage, kGuidePopupDefaultArt);
  EXPECT_TRUE(popup->m_Gfx.m_bTransparentEdges);
  EXPECT_EQ(popup->GetLayerKey(), (5 << 16) + 0x80FF);

  // The inputs and outputs the kinds list.
  std::vector<std::string> inputs, outputs;
  // The lists are searched and not compared whole, so further names in them do not fail the test.
  sign->ListInputs(inputs);
  sign->ListOutputs(outputs);
  for (const char* name : {"show", "hide"})
    EXPECT_NE(std::find(inputs.begin(), inputs.end(), name), inputs.end()) << name;
  for (const char* name : {"onpress", "onrelease"})
    EXPECT_NE(std::find(outputs.begin(), outputs.end(), name), outputs.end()) << name;
}

// The sway is read straight from the clock and the id, so this test sets m_iGameClock by hand and
// runs no level ticks.
TEST_F(GuideSignTest, ASignSwaysOver136TicksStretchesOver200AndTwoIdsSwayOutOfPhase)
{
  LoadLevel(SignAt("guide_sign", 1, 0) + "," + SignAt("guide_sign", 2, 1000));
  CObject_Guide_Sign* first = Sign(1);
  CObject_Guide_Sign* second = Sign(2);
  ASSERT_TRUE(first && second);
  CGameState& state = GetGameState();
  // Each start value lies outside the range the sway can reach, so the first sample replaces all
  // four.
  float minAngle = 1.0f, maxAngle = -1.0f, minStretch = 2.0f, maxStretch = 0.0f;
  int differing = 0;
  // Half-tick steps over 225 ticks: more than both periods.
  for (int step = 0; step < 450; ++step)
  {
    const CGuideSway now = first->GetSway();
    minAngle = std::min(minAngle, now.m_fAngle);
    maxAngle = std::max(maxAngle, now.m_fAngle);
    minStretch = std::min(minStretch, now.m_fStretch);
    maxStretch = std::max(maxStretch, now.m_fStretch);
    // The threshold is an eighth of the full swing of 0.04. Two sines of equal period and swing
    // but different phase still cross twice a period, so some samples fall below it and the test
    // asks for 350 of the 450.
    differing += std::fabs(now.m_fAngle - second->GetSway().m_fAngle) > 0.005f ? 1 : 0;
    // Both jumps and the half-tick step start from this saved value, so the jumps of 136 and 200
    // ticks do not add up from one round to the next.
    const int64_t clock = state.m_iGameClock;
    state.m_iGameClock = clock + 136 * kTick;
    EXPECT_NEAR(first->GetSway().m_fAngle, now.m_fAngle, 1e-4f) << "sway period, step " << step;
    state.m_iGameClock = clock + 200 * kTick;
    EXPECT_NEAR(first->GetSway().m_fStretch, now.m_fStretch, 1e-4f) << "stretch period, step " << step;
    state.m_iGameClock = clock + kTick / 2;
  }
  EXPECT_NEAR(maxAngle, 0.04f, 1e-3f);
  EXPECT_NEAR(minAngle, -0.04f, 1e-3f);
  // Together the two limits describe a stretch that swings by 0.03 around 0.985, so the sign is
  // squeezed more than it is drawn out.
  EXPECT_NEAR(maxStretch, 1.015f, 1e-3f);
  EXPECT_NEAR(minStretch, 0.955f, 1e-3f);
  EXPECT_GT(differing, 350) << "the id offsets the phase";
  // The phase at an exact tick: id 1 is 104729 ticks ahead, 104729 mod 136 = 9.
  state.m_iGameClock = 0;
  // 0.04619989 is 2 pi / 136, the angle per tick. Nine ticks make about 0.416 radians, whose sine
  // is 0.404, so the sign leans by about 0.0162.
  EXPECT_NEAR(first->GetSway().m_fAngle, 0.04f * std::sin(9.0f * 0.04619989f), 1e-5f);
}

TEST_F(GuideSignTest, AUsableSignGlowsAsTheFocusWithPromptEightAndItsUseFiresOnpress)
{
  // An impulse reads as output, input, target id: when "onpress" fires, object 90 is sent
  // "pressed".
  LoadLevel(SignAt("guide_sign", 1, 0,
                   ",\"usable\":1,\"impulse0\":\"onpress,pressed," + std::to_string(kRecorderId) + "\""));
  CObject_Guide_Sign* sign = Sign(1);
  ASSERT_TRUE(sign);
  ASSERT_TRUE(sign->m_pBody) << "a usable sign has the trigger's body";
  // The ball starts well outside the sign, so the check for no focus has a meaning and the move to
  // 0 is a real entry.
  CObject_Ball* ball = AddBall(m_Level, CVector2{600.0f, 0.0f});
  Step();
  EXPECT_EQ(Focus().m_pFocus, nullptr);
  MoveBall(ball, 0.0f);
  ASSERT_EQ(Focus().m_pFocus, sign);
  EXPECT_EQ(Focus().m_iKind, kGuideSignUseIcon);
  Step(10);
  EXPECT_NE(Focus().GetHighlightColour(sign), 0u) << "the glow of the focus";

  // The use is called directly, without going through the controls. The recorder then shows that
  // the ball, and not the sign, is passed on as the origin.
  sign->OnUsePress();
  EXPECT_EQ(m_pRecorder->m_lInputs, (std::vector<std::string>{"pressed"}));
  EXPECT_EQ(m_pRecorder->m_lOrigins, (std::vector<CObject*>{ball}));
  sign->OnUseRelease();
  EXPECT_EQ(m_pRecorder->m_lInputs.size(), 1u) << "onrelease is never fired";

  // "hide" takes the focus and the prompt away; "show" brings the sign back.
  ASSERT_TRUE(sign->CallInput("hide", 0, 0, nullptr, true));
  // No tick lies between the input and this check: hiding drops the focus at once and does not
  // wait for the ball to leave.
  EXPECT_EQ(Focus().m_pFocus, nullptr);
  EXPECT_TRUE(sign->IsDisabled());
  EXPECT_EQ(sign->m_iDisabled, 1);
  // The ball still stands on the sign, so it is taken out and brought back. That gives a fresh
  // entry, which a hidden sign must ignore and a shown one must answer.
  MoveBall(ball, 600.0f);
  MoveBall(ball, 0.0f);
  EXPECT_EQ(Focus().m_pFocus, nullptr) << "a hidden sign is not usable";
  ASSERT_TRUE(sign->CallInput("show", 0, 0, nullptr, true));
  EXPECT_FALSE(sign->IsDisabled());
  EXPECT_EQ(sign->m_iDisabled, 0);
  MoveBall(ball, 600.0f);
  MoveBall(ball, 0.0f);
  EXPECT_EQ(Focus().m_pFocus, sign);
}

TEST_F(GuideSignTest, ASignThatIsNotUsableHasNoBodyAndTheBallPassesWithoutAPrompt)
{
  LoadLevel(SignAt("guide_sign", 1, 0));
  CObject_Guide_Sign* sign = Sign(1);
  ASSERT_TRUE(sign);
  EXPECT_EQ(sign->m_pBody, nullptr);
  CObject_Ball* ball = AddBall(m_Level, CVector2{600.0f, 0.0f});
  Step();
  // The ball goes from one side across the middle and out on the other, with the focus checked at
  // every stop.
  for (float x : {300.0f, 100.0f, 0.0f, -100.0f, -300.0f})
  {
    MoveBall(ball, x);
    EXPECT_EQ(Focus().m_pFocus, nullptr) << x;
  }
  // A colour of 0 means no glow at all.
  EXPECT_EQ(Focus().GetHighlightColour(sign), 0u);
}

TEST_F(GuideSignTest, APopupShowsItsBubbleAboveItselfButIsNeverUsableAndAHiddenOneIgnoresTheBall)
{
  // The popups stand 1000 pixels apart, so a ball at 500 touches neither and serves as the resting
  // place between moves.
  LoadLevel(SignAt("guide_sign_popup", 1, 0, ",\"text\":\"sign_1\"") + "," +
            SignAt("guide_sign_popup", 2, 1000, ",\"text\":\"sign_1\",\"hidden\":1"));
  CObject_Guide_Sign_Popup* popup = Popup(1);
  CObject_Guide_Sign_Popup* hidden = Popup(2);
  ASSERT_TRUE(popup && hidden);
  ASSERT_TRUE(popup->m_pBody);
  EXPECT_FALSE(popup->IsDisabled());
  EXPECT_TRUE(hidden->IsDisabled()) << "hidden art tints in the editor";
  EXPECT_EQ(popup->GetBubbleAnchor().x, 0.0f);
  // The y axis points down, so 140 pixels above the popup at y = 0 is -140.
  EXPECT_EQ(popup->GetBubbleAnchor().y, -140.0f);

  CObject_Ball* ball = AddBall(m_Level, CVector2{500.0f, 0.0f});
  Step();
  MoveBall(ball, 0.0f);
  // The popup does become the focus although it cannot be used, because the focus is what brings
  // up its prompt, the bubble.
  ASSERT_EQ(Focus().m_pFocus, popup);
  EXPECT_EQ(Focus().m_iKind, kGuidePopupPromptKind);
  EXPECT_EQ(Focus().m_iSideRule, UseSide_Never);
  EXPECT_EQ(Focus().m_iFadeOutTicks, kGuidePopupFadeTicks);
  EXPECT_EQ(Focus().m_pPrompt, popup) << "its prompt is the bubble";
  EXPECT_FALSE(Focus().CanUse()) << "the side rule never lets it be used";
  // The bubble fades in over 15 ticks.
  Step(7);
  // The top byte of the colour is its alpha. Seven ticks after the ball's arrival it must be part
  // way, and eight more complete the 15 and reach 255.
  const uint32_t half = Focus().GetHighlightColour(popup) >> 24;
  EXPECT_GT(half, 0u);
  EXPECT_LT(half, 255u);
  Step(8);
  EXPECT_EQ(Focus().GetHighlightColour(popup) >> 24, 255u);
  MoveBall(ball, 500.0f);
  EXPECT_EQ(Focus().m_pFocus, nullptr) << "the ball leaving ends it";

  MoveBall(ball, 1000.0f);
  EXPECT_EQ(Focus().m_pFocus, nullptr) << "a hidden popup does not react";
  ASSERT_TRUE(hidden->CallInput("show", 0, 0, nullptr, true));
  // "show" came while the ball was already on the popup, so it has to leave and enter again before
  // the focus is expected.
  MoveBall(ball, 500.0f);
  MoveBall(ball, 1000.0f);
  EXPECT_EQ(Focus().m_pFocus, hidden);
  ASSERT_TRUE(hidden->CallInput("hide", 0, 0, nullptr, true));
  EXPECT_TRUE(hidden->IsDisabled());
  EXPECT_EQ(hidden->m_iDisabled, 1);
}

// Needs no level: GetBoard() works from the position, half size, style, pole flag and angle set
// here. The box runs from -20 to 220 in x and from -10 to 110 in y.
TEST(GuideSignBoardTest, TheBoardsPointsAndPoleFollowTheStyle)
{
  InitObjectDefs(false);
  CObject_Guide_Sign sign;
  sign.m_iKind = kKindGuideSign;
  sign.m_iX = 100;
  sign.m_iY = 50;
  sign.m_HalfSize = CIntPair{120, 60};

  // Both points reach the box's sides; the text gains half the board height.
  sign.m_iStyle = GuideSignStyle_LeftAndRight;
  sign.m_bNoPole = true;
  CGuideSignBoard b = sign.GetBoard();
  EXPECT_FALSE(b.m_bPole);
  EXPECT_FLOAT_EQ(b.m_fHeight, 120.0f);
  // Sides are numbered so that 1 is the right and 3 the left one; the same index picks the tip in
  // m_aTips.
  EXPECT_TRUE(b.m_abPointed[1] && b.m_abPointed[3]);
  EXPECT_FALSE(b.m_abPointed[0] || b.m_abPointed[2]);
  EXPECT_FLOAT_EQ(b.m_aTips[1].x, 220.0f);
  EXPECT_FLOAT_EQ(b.m_aTips[1].y, 50.0f);
  EXPECT_FLOAT_EQ(b.m_aTips[3].x, -20.0f);
  // A point takes half the board's height from its side: 120 / 2 = 60 puts the corners at 40 and
  // 160 and leaves a width of 120. The text may use 120 + 60 less a margin of 16, so 164.
  EXPECT_FLOAT_EQ(b.m_aCorners[0].x, -20.0f + 60.0f);
  EXPECT_FLOAT_EQ(b.m_aCorners[1].x, 220.0f - 60.0f);
  EXPECT_FLOAT_EQ(b.m_fWidth, 120.0f);
  EXPECT_FLOAT_EQ(b.m_fTextWidth, 120.0f + 60.0f - 16.0f);
  EXPECT_FLOAT_EQ(b.m_fTextHeight, 120.0f - 16.0f);
  // With a point on each side the shifts cancel and the text stays centred on the position.
  EXPECT_FLOAT_EQ(b.m_Centre.x, 100.0f);
  EXPECT_FLOAT_EQ(b.m_Centre.y, 50.0f);

  // With the pole the board is the top two thirds; "right" points right
  // and moves the centre left by a sixth of the board's height.
  sign.m_iStyle = GuideSignStyle_Right;
  sign.m_bNoPole = false;
  b = sign.GetBoard();
  // Two thirds of the 120 pixel box is 80, so the board runs from y = -10 to 70 with its centre at
  // 30, and the pole takes the rest down to 110.
  EXPECT_FLOAT_EQ(b.m_fHeight, 80.0f);
  EXPECT_FLOAT_EQ(b.m_aCorners[2].y, 50.0f + 60.0f / 3.0f);
  EXPECT_FLOAT_EQ(b.m_Centre.y, 50.0f - 20.0f);
  // 80 / 6 is about 13.33, so the centre moves from 100 to about 86.67.
  EXPECT_FLOAT_EQ(b.m_Centre.x, 100.0f - 80.0f / 6.0f);
  EXPECT_TRUE(b.m_abPointed[1]);
  EXPECT_FALSE(b.m_abPointed[3]);
  EXPECT_FLOAT_EQ(b.m_aTips[1].x, 220.0f);
  EXPECT_FLOAT_EQ(b.m_aCorners[0].x, -20.0f) << "the left side stays";
  ASSERT_TRUE(b.m_bPole);
  EXPECT_FLOAT_EQ(b.m_aPole[1].y, 110.0f) << "the pole reaches the box's bottom";
  EXPECT_FLOAT_EQ(b.m_aPole[0].x, b.m_aPole[1].x);

  // Turned a quarter: the right tip goes below the position.
  sign.m_iAngle = 1570796;
  b = sign.GetBoard();
  EXPECT_NEAR(b.m_aTips[1].x, 100.0f + 20.0f, 1e-3f) << "the board's middle, a third above the centre, turns right";
  EXPECT_NEAR(b.m_aTips[1].y, 50.0f + 120.0f, 1e-3f);
}

TEST(GuideArtKindsTest, TheLabelIsTheArtsLastNamePartTheWarningMeansNoContentAndHiddenIsDisabled)
{
  InitObjectDefs(false);
  std::shared_ptr<CObject> object = CreateObjectById(113, nullptr);
  auto* art = dynamic_cast<CObject_Gfx*>(object.get());
  ASSERT_TRUE(art);
  art->m_iId = 7;
  // Two buffers are needed because both labels are alive in one comparison. With a shared one the
  // text would be compared with itself.
  char expected[256];
  char label[256];
  // Covers a path, where the part after the last slash counts, a name without a slash, which is
  // taken whole, and an empty image, where the label is formatted with a null name.
  const struct
  {
    const char* m_pImage;
    const char* m_pText;
  } cases[] = {{"levels/meadow/tree_big", "tree_big"}, {"rock", "rock"}, {"", nullptr}};
  for (const auto& c : cases)
  {
    art->m_Gfx.m_sImage = c.m_pImage;
    EXPECT_STREQ(art->GetEditLabel(label), art->FormatEditLabel(expected, c.m_pText)) << c.m_pImage;
  }
  EXPECT_TRUE(art->HasEditWarning()) << "nothing loaded";
  // The resource now exists but holds no picture, so the warning has to look at the content and
  // not just at the pointer.
  art->m_Gfx.m_spImage = std::make_shared<CImagePackedRes>();
  EXPECT_TRUE(art->HasEditWarning()) << "loaded without an image";
  EXPECT_FALSE(art->IsDisabled());
  art->m_uRuntimeFlags |= kObjectFlagHidden;
  EXPECT_TRUE(art->IsDisabled());
}

namespace
{
// A font of the system, read from this fixed path; its bytes serve as both game fonts.
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kPromptWidth = 640;
constexpr int kPromptHeight = 480;

// The bubble drawn by the real prompt path, with a dialog font and text.
class GuidePopupPromptTest : public testing::Test
{
protected:
  // The files are written before the game is created and its language set, so the fonts and texts
  // are in place when they are wanted. Checks that may stop the test wait for SetUp, since ASSERT
  // macros cannot be used in a constructor.
  GuidePopupPromptTest()
  {
    const std::string face = CTestTempDir::ReadFile(kDejaVuSans);
    for (const char* font : {"dialog", "areas"})
      CTestWorkingDir::Put(std::string("data/font/") + font + ".font", face);
    CTestWorkingDir::Put("data/text/ui_en.strings", "");
    CTestWorkingDir::Put("data/text/quests_en.strings", "");
    // One line of a strings file is the key, a semicolon and the text.
    CTestWorkingDir::Put("data/text/dialog_en.strings", "sign_1;Mind the gap\n");
    m_System.m_Sound.m_bSoundOff = 1;
    m_upGame = std::make_unique<CKestrune>(&m_System);
    m_upGame->SetLanguage("en");
  }
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    InitObjectDefs(false);
    RenderLock lock;
    m_Target.Create(kPromptWidth, kPromptHeight, ImageFormat_BGRA, ImageFlag_RenderTarget);
    // The slot is looked up by name, so the test does not depend on the table's order. If the name
    // is absent the index stays -1 and the assertion below stops the test.
    for (int i = 0; i < kRenderImageCount; ++i)
    {
      if (std::string(kRenderImageRows[i].m_pName) == kSignBubbleImageName)
        m_iBubbleSlot = i;
    }
    ASSERT_GE(m_iBubbleSlot, 0);
    // A plain opaque picture takes the place of the bubble art. It has to be opaque, as the test
    // finds the bubble by its alpha.
    GetRenderResources().m_aspImages[m_iBubbleSlot] = MakeFlatImage(128, 48, 0xFF3070B0u);
  }
  void TearDown() override
  {
    RenderLock lock;
    // TearDown also runs when SetUp has failed, and then the slot may still be -1, which must not
    // be used as an index. The image is taken out because the render resources are not owned by
    // this fixture.
    if (m_iBubbleSlot >= 0)
      GetRenderResources().m_aspImages[m_iBubbleSlot].reset();
    m_Popup.ReleaseUsePrompt();
    m_Target.Release();
    ReleaseScratchImages(m_lScratch);
  }

  // Members are destroyed in reverse order, so the working directory outlasts all the others, and
  // the system outlasts the game that was given a pointer to it.
  CTestWorkingDir m_Dir;
  CSystem_Win32 m_System;
  std::unique_ptr<CKestrune> m_upGame;
  CImageD3D m_Target;
  std::vector<CImageD3D*> m_lScratch;
  CObject_Guide_Sign_Popup m_Popup;
  int m_iBubbleSlot = -1;
};
} // namespace

TEST_F(GuidePopupPromptTest, TheBubbleStands140PixelsAboveThePopupAndAnEmptyKeyIsReported)
{
  m_Popup.m_iKind = kKindGuideSignPopup;
  m_Popup.m_iX = 320;
  m_Popup.m_iY = 400;
  m_Popup.m_HalfSize = CIntPair{100, 100};
  m_Popup.m_sText = "sign_1";
  RenderLock lock;
  PushRenderTarget(&m_Target);
  // The target is cleared to fully transparent, so every pixel with some alpha afterwards was
  // drawn by the prompt.
  m_Target.Clear(0);
  m_Popup.DrawUsePrompt(m_lScratch, CVector3{0, 0, 1}, 1.0f);
  PopRenderTarget();
  const std::vector<uint32_t> pixels = ReadPixels(m_Target);
  // The bounds start inside out. If nothing is drawn, right stays at -1 and the later check that
  // right is not below left fails.
  int left = kPromptWidth, right = -1, top = kPromptHeight, bottom = -1;
  for (int y = 0; y < kPromptHeight; ++y)
    for (int x = 0; x < kPromptWidth; ++x)
      if (pixels[static_cast<size_t>(y * kPromptWidth + x)] >> 24)
      {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  ASSERT_TRUE(m_Popup.m_Text.HasImage());
  ASSERT_GE(right, left);
  // The 1 is added because a pixel covers a whole unit: columns 256 to 383 reach from 256 to 384,
  // and their middle is 320.
  EXPECT_NEAR((left + right + 1) * 0.5f, 320.0f, 1.5f);
  EXPECT_NEAR((top + bottom + 1) * 0.5f, 400.0f - 140.0f, 1.5f);
  m_Popup.ReleaseUsePrompt();
  EXPECT_FALSE(m_Popup.m_Text.HasImage());

  // The log is emptied first, so that a match can only come from the draw with the empty key.
  LogTailClear();
  m_Popup.m_sText.clear();
  PushRenderTarget(&m_Target);
  m_Popup.DrawUsePrompt(m_lScratch, CVector3{0, 0, 1}, 1.0f);
  PopRenderTarget();
  EXPECT_NE(LogTail().find("Vantro/Str"), std::string::npos) << LogTail();
}

// The pictures our tool draws load as the kinds' art, and the sign is drawn
// from them swaying about its foot.
TEST_F(GuideSignTest, TheArtOurToolDrawsLoadsAndTheSignIsDrawnSwayingFromIt)
{
  ASSERT_TRUE(TestRendererUp());
  // The tool has to run before LoadLevel, which expects the pictures it draws.
  CToolArtScope art("make_sign_art");
  ASSERT_TRUE(art.Run());
  // All four objects share one spot, which does no harm because the test draws the first sign by
  // itself and not the level. The popup names no picture, so it falls back to its default marker.
  LoadLevel("{\"type\":\"guide_sign\",\"id\":1,\"pos\":\"0,0\",\"size\":\"100,100\",\"gfx\":{\"image\":"
            "\"objects/guide_sign/signpost\"}},"
            "{\"type\":\"guide_sign\",\"id\":2,\"pos\":\"0,0\",\"gfx\":{\"image\":\"objects/guide_sign/"
            "signpost_stone\"}},"
            "{\"type\":\"guide_sign_popup\",\"id\":3,\"pos\":\"0,0\"},"
            "{\"type\":\"gfx\",\"id\":4,\"pos\":\"0,0\",\"gfx\":{\"image\":\"objects/guide_sign/signpost\"}}");
  for (int32_t id : {1, 2})
    EXPECT_TRUE(GuideArtHasContent(Sign(id)->m_Gfx)) << id;
  EXPECT_TRUE(GuideArtHasContent(Popup(3)->m_Gfx)) << "the popup's default marker";
  EXPECT_FALSE(m_Level.FindById(4, false)->HasEditWarning()) << "art with content";
  char label[256], expected[256];
  EXPECT_STREQ(m_Level.FindById(4, false)->GetEditLabel(label), m_Level.FindById(4, false)->FormatEditLabel(expected, "signpost"));

  constexpr int kSize = 128;
  CImageD3D target;
  std::vector<CImageD3D*> scratch;
  {
    RenderLock lock;
    MakeTarget(target, kSize, kSize);
  }
  CObject_Guide_Sign* sign = Sign(1);
  CDrawContext context;
  context.m_plScratchImages = &scratch;
  context.m_uCategoryMask = 0xFFFFFFFFu & ~kDrawMaskIntoImage;
  // The view is 128 units wide, the same as the target, with the world's origin in its middle. The
  // shift by 64 in render() moves that origin to the middle of the picture.
  context.m_ViewRect = CFloatRect{-64.0f, -64.0f, 64.0f, 64.0f};
  // Draws the sign at the current game clock and returns the pixels. The world matrix and the
  // render target are both put back, so that it can be called again for another phase.
  auto render = [&]() {
    RenderLock lock;
    PushRenderTarget(&target);
    ClearRenderTarget(0xFF000000u);
    g_Renderer.m_WorldStack.Push();
    TranslateTransform(g_Renderer.m_WorldStack, 64.0f, 64.0f, 0.0f);
    EXPECT_TRUE(sign->IsVisible(context));
    sign->Draw(context);
    g_Renderer.m_WorldStack.Pop();
    PopRenderTarget();
    return ReadPixels(target);
  };
  auto lit = [](const std::vector<uint32_t>& pixels) {
    int count = 0;
    // The background is opaque black, so alpha says nothing here; a pixel counts as lit when its
    // colour is not black.
    for (uint32_t p : pixels)
      count += (p & 0x00FFFFFFu) != 0 ? 1 : 0;
    return count;
  };
  CGameState& state = GetGameState();
  // At a phase of no sway and another of the largest sway the picture differs.
  state.m_iGameClock = (136 - 9) * kTick;
  const std::vector<uint32_t> upright = render();
  // A fifth of the 16384 pixels is 3276, a loose lower bound that an empty or nearly empty picture
  // misses.
  EXPECT_GT(lit(upright), kSize * kSize / 5) << "the board and the post";
  state.m_iGameClock = (136 - 9 + 34) * kTick;
  const std::vector<uint32_t> leaning = render();
  EXPECT_NE(upright, leaning) << "the sign sways";
  EXPECT_GT(lit(leaning), kSize * kSize / 5);

  // The objects are let go while the tool's art scope is still alive. After this the sign and
  // recorder pointers must not be used.
  m_Level.ResetRuntime();
  m_Level.ClearObjects();
}
