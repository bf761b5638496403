/*
 * Checks how AnimeStudioParser turns project JSON into bone layers, layers, bones, action keys and
 * marker sets. Tests build a text with the package helpers, often damage one spot of it with
 * Replace, then parse a whole project, a single layer or bone, or a zip package. They pin down
 * three kinds of outcome: a value of the wrong kind reads as zero or false, a broken structure
 * makes the parser return false, and mainline key errors or a missing action list raise a fatal
 * error, seen here as CFatalErrorUnwind. Where messages matter, or would clutter the log, stdout
 * is captured around the call.
 */
#include "../../TestLog.h"
#include "Vantro/Extras/2DAnim/AnimeStudioParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Vantro/JsonNode.h"
#include "Vantro/Log.h"
#include "tests/Vantro/Extras/2DAnim/AnimePackageTestUtil.h"
#include "tests/Vantro/TestTemp.h"

namespace
{
// A fatal error is not caught here, so it unwinds to the calling test, which can expect it.
bool ParseText(CAnimeProject& project, const std::string& text)
{
  return AnimeStudioParser::ParseProject(project, text.data(), text.size());
}

std::string ProjectWith(const CAnimeTestBoneLayer& boneLayer) { return AnimeTestProject({boneLayer.Json()}); }

// Replaces the first occurrence; the test fails when the text is missing.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
  size_t at = text.find(from);
  // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and so
  // cannot be used in a function that returns a string.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

CAnimeTestKeys Keys(const std::string& action, std::vector<int> frames, std::vector<std::string> values)
{
  return {action, std::move(frames), std::move(values)};
}
} // namespace

// Reads one rich document with an image layer, a switch inside a group, and two bones. Most
// numbers differ from each other and from the defaults, so a swapped or skipped member shows up.
TEST(AnimeStudioParser, ReadsBonesLayersActionsAndMarkers)
{
  CAnimeTestLayer arm;
  arm.m_sName = "Arm*.png";
  arm.m_sImagePath = "C:/art/data/hero/Arm.png";
  arm.m_iParentBone = 1;
  arm.m_fWidth = 32.5;
  arm.m_fHeight = 12;
  arm.m_sTranslation = AnimeTestChannel(AnimeTestXyz(3, 4, 5), {Keys("Walk Left", {0, 10}, {AnimeTestXyz(1, 2, 3), AnimeTestXyz(4, 5, 6)})});
  arm.m_sScale = AnimeTestChannel(AnimeTestXyz(2, 3, 4));
  arm.m_sRotationZ = AnimeTestChannel("0.25");
  // Has three keys where the translation has two under the same action, which shows that each of
  // these channels keeps its own list inside the shared "Walk Left" record.
  arm.m_sVisibility = AnimeTestChannel("false", {Keys("Walk Left", {0, 10, 20}, {"true", "false", "true"})});
  CAnimeTestLayer headA, headB;
  headA.m_sName = "head_a";
  headB.m_sName = "head_b";
  CAnimeTestLayer heads;
  heads.m_sType = "SwitchLayer";
  heads.m_sName = "Heads";
  // The switch names carry decoration such as ".png" and "*" that must go, so that they end up
  // equal to the cleaned names of the children.
  heads.m_sSwitchKeys = AnimeTestChannel("\"head_a.png\"", {Keys("Idle", {0, 4}, {"\"head_b\"", "\"*head_a\""})});
  heads.m_lChildren = {headA, headB};
  CAnimeTestLayer body;
  body.m_sType = "GroupLayer";
  body.m_sName = "Body";
  body.m_sTranslation = AnimeTestChannel(AnimeTestXyz(100, 50));
  body.m_lChildren = {heads};

  CAnimeTestBone root;
  root.m_sName = "Root";
  root.m_fOffsetX = 1.5;
  root.m_fOffsetY = -2;
  root.m_sPosition = AnimeTestChannel("{\"x\":10,\"y\":20}");
  root.m_sAngle = AnimeTestChannel("0.5", {Keys("Walk Left", {0, 8}, {"0.5", "1.5"})});
  CAnimeTestBone hand;
  hand.m_sName = "Hand";
  hand.m_iParent = 0;
  hand.m_fLength = 12;
  hand.m_fStrength = 0.75;
  hand.m_sScale = AnimeTestChannel("2", {Keys("Idle", {0, 3}, {"1", "4"})});
  hand.m_sLock = AnimeTestChannel("true", {Keys("Idle", {0, 3}, {"false", "true"})});

  CAnimeTestBoneLayer boneLayer;
  boneLayer.m_sName = "Skeleton";
  boneLayer.m_lActions = {"Idle", "Walk Left"};
  boneLayer.m_lLayers = {arm, body};
  boneLayer.m_lBones = {root, hand};
  boneLayer.m_lMarkers = {{"Walk Left", {0, 5, 12}, {"start", "step", "end"}}};

  CAnimeProject project;
  ASSERT_TRUE(ParseText(project, AnimeTestProject({boneLayer.Json()}, 800, 600)));
  EXPECT_EQ(project.m_iWidth, 800);
  EXPECT_EQ(project.m_iHeight, 600);
  ASSERT_EQ(project.m_lBoneLayers.size(), 1u);
  const CAnimeBoneLayer& b = project.m_lBoneLayers[0];
  EXPECT_EQ(b.m_sName, "Skeleton");
  EXPECT_EQ(b.m_lActionNames, (std::vector<std::string>{"Idle", "Walk Left"}));

  ASSERT_EQ(b.m_lLayers.size(), 2u);
  const CAnimeLayer& a = b.m_lLayers[0];
  EXPECT_EQ(a.m_sName, "Arm");
  EXPECT_EQ(a.m_sType, "ImageLayer");
  // Only the name is cleaned. The image path keeps its ".png" and its folders.
  EXPECT_EQ(a.m_sImagePath, "C:/art/data/hero/Arm.png");
  EXPECT_EQ(a.m_iParentBone, 1);
  // The layer's own flag and the visibility channel are separate values: this one is true while
  // the rest key below is false.
  EXPECT_TRUE(a.m_bVisible);
  EXPECT_FLOAT_EQ(a.m_fWidth, 32.5f);
  EXPECT_FLOAT_EQ(a.m_fHeight, 12.0f);
  EXPECT_FLOAT_EQ(a.m_RestKey.m_fTranslationX, 3.0f);
  EXPECT_FLOAT_EQ(a.m_RestKey.m_fTranslationY, 4.0f);
  EXPECT_FLOAT_EQ(a.m_RestKey.m_fTranslationZ, 5.0f);
  EXPECT_FLOAT_EQ(a.m_RestKey.m_fScaleX, 2.0f);
  EXPECT_FLOAT_EQ(a.m_RestKey.m_fScaleZ, 4.0f);
  EXPECT_FLOAT_EQ(a.m_RestKey.m_fRotationZ, 0.25f);
  EXPECT_FALSE(a.m_RestKey.m_bVisible);
  // Translation and visibility both name "Walk Left", yet they share one record instead of adding
  // two.
  ASSERT_EQ(a.m_lActionKeys.size(), 1u);
  const CAnimeLayerActionKeys& walk = a.m_lActionKeys[0];
  EXPECT_EQ(walk.m_sAction, "Walk Left");
  ASSERT_EQ(walk.m_lTranslation.size(), 2u);
  EXPECT_EQ(walk.m_lTranslation[1].m_iFrame, 10);
  EXPECT_FLOAT_EQ(walk.m_lTranslation[1].m_fTranslationX, 4.0f);
  EXPECT_FLOAT_EQ(walk.m_lTranslation[1].m_fTranslationZ, 6.0f);
  // Components other than the channel's keep a new key's values.
  EXPECT_FLOAT_EQ(walk.m_lTranslation[1].m_fScaleX, 1.0f);
  ASSERT_EQ(walk.m_lVisibility.size(), 3u);
  EXPECT_EQ(walk.m_lVisibility[2].m_iFrame, 20);
  EXPECT_TRUE(walk.m_lVisibility[0].m_bVisible);
  EXPECT_FALSE(walk.m_lVisibility[1].m_bVisible);
  // A channel that does not mention the action leaves its list in the record empty.
  EXPECT_TRUE(walk.m_lScale.empty());
  EXPECT_TRUE(walk.m_lSwitch.empty());

  const CAnimeLayer& group = b.m_lLayers[1];
  EXPECT_EQ(group.m_sType, "GroupLayer");
  // The group's own offset of 100 stays on the group; its child is stored as a nested layer and
  // not flattened into the bone layer's list.
  EXPECT_FLOAT_EQ(group.m_RestKey.m_fTranslationX, 100.0f);
  ASSERT_EQ(group.m_lChildren.size(), 1u);
  const CAnimeLayer& sw = group.m_lChildren[0];
  EXPECT_EQ(sw.m_sType, "SwitchLayer");
  // Cleaned from "head_a.png", so it matches the first child's name.
  EXPECT_EQ(sw.m_RestKey.m_sSwitchName, "head_a");
  ASSERT_EQ(sw.m_lChildren.size(), 2u);
  EXPECT_EQ(sw.m_lChildren[1].m_sName, "head_b");
  ASSERT_EQ(sw.m_lActionKeys.size(), 1u);
  ASSERT_EQ(sw.m_lActionKeys[0].m_lSwitch.size(), 2u);
  EXPECT_EQ(sw.m_lActionKeys[0].m_lSwitch[0].m_sSwitchName, "head_b");
  EXPECT_EQ(sw.m_lActionKeys[0].m_lSwitch[1].m_sSwitchName, "head_a");
  EXPECT_EQ(sw.m_lActionKeys[0].m_lSwitch[1].m_iFrame, 4);

  ASSERT_EQ(b.m_lBones.size(), 2u);
  const CAnimeBone& r = b.m_lBones[0];
  EXPECT_EQ(r.m_sName, "Root");
  EXPECT_EQ(r.m_iParent, -1);
  EXPECT_FLOAT_EQ(r.m_fOffsetX, 1.5f);
  EXPECT_FLOAT_EQ(r.m_fOffsetY, -2.0f);
  EXPECT_FLOAT_EQ(r.m_RestKey.m_fX, 10.0f);
  EXPECT_FLOAT_EQ(r.m_RestKey.m_fY, 20.0f);
  EXPECT_FLOAT_EQ(r.m_RestKey.m_fAngle, 0.5f);
  EXPECT_FLOAT_EQ(r.m_RestKey.m_fScale, 1.0f);
  // Both bones start with no records, so "Root" has just its "Walk Left" record and "Hand" just
  // its "Idle" one, however many actions the bone layer lists.
  ASSERT_EQ(r.m_lActionKeys.size(), 1u);
  ASSERT_EQ(r.m_lActionKeys[0].m_lAngle.size(), 2u);
  EXPECT_EQ(r.m_lActionKeys[0].m_lAngle[1].m_iFrame, 8);
  EXPECT_FLOAT_EQ(r.m_lActionKeys[0].m_lAngle[1].m_fAngle, 1.5f);
  EXPECT_FLOAT_EQ(r.m_lActionKeys[0].m_lAngle[1].m_fScale, 1.0f);
  const CAnimeBone& h = b.m_lBones[1];
  EXPECT_EQ(h.m_iParent, 0);
  EXPECT_FLOAT_EQ(h.m_fLength, 12.0f);
  EXPECT_FLOAT_EQ(h.m_fStrength, 0.75f);
  EXPECT_FLOAT_EQ(h.m_RestKey.m_fScale, 2.0f);
  EXPECT_TRUE(h.m_RestKey.m_bLock);
  ASSERT_EQ(h.m_lActionKeys.size(), 1u);
  EXPECT_FLOAT_EQ(h.m_lActionKeys[0].m_lScale[1].m_fScale, 4.0f);
  EXPECT_FALSE(h.m_lActionKeys[0].m_lLock[0].m_bLock);
  EXPECT_TRUE(h.m_lActionKeys[0].m_lLock[1].m_bLock);

  ASSERT_EQ(b.m_lMarkerSets.size(), 1u);
  EXPECT_EQ(b.m_lMarkerSets[0].m_sAction, "Walk Left");
  ASSERT_EQ(b.m_lMarkerSets[0].m_lMarkers.size(), 3u);
  // Frames and names pair up by position: the third frame, 12, goes with the third name, "end".
  EXPECT_EQ(b.m_lMarkerSets[0].m_lMarkers[2].m_iFrame, 12);
  EXPECT_EQ(b.m_lMarkerSets[0].m_lMarkers[2].m_sName, "end");
}

// Cleaning removes ".png" wherever it stands and as often as it occurs, so "a.pngb" becomes "ab"
// and "a.png.png" becomes "a". It is case sensitive, so "Arm.PNG" stays whole. Spaces just inside
// removed quotes go as well, and a name made of nothing but quotes and asterisks ends up empty
// without failing the layer.
TEST(AnimeStudioParser, LayerNamesLoseQuotesAsterisksAndPng)
{
  struct
  {
    // Pasted between JSON quotes as it stands, so a quote in the name appears here as an escaped
    // backslash plus an escaped quote.
    const char* m_pszJsonName;
    const char* m_pszExpected;
  } const cases[] = {
    {"Arm*.png", "Arm"}, {"\\\" Leg \\\"", "Leg"}, {"a.png.png", "a"}, {"*eye*", "eye"}, {"a.pngb", "ab"}, {"\\\"**\\\"", ""},
    {"Arm.PNG", "Arm.PNG"},
  };
  for (const auto& c : cases)
  {
    std::string text = CAnimeTestLayer().Json();
    text = Replace(text, "\"name\":\"layer\"", std::string("\"name\":\"") + c.m_pszJsonName + "\"");
    rapidjson::Document document;
    ASSERT_TRUE(JsonParseText(document, text.data(), text.size())) << text;
    CAnimeLayer layer;
    ASSERT_TRUE(AnimeStudioParser::ParseLayer(layer, document));
    EXPECT_EQ(layer.m_sName, c.m_pszExpected) << c.m_pszJsonName;
  }
}

TEST(AnimeStudioParser, ReadsEachMemberKindAsItsTableSays)
{
  struct
  {
    const char* m_pszJson;
    float m_fNumber;
    int32_t m_iInt;
    bool m_bBool;
  } const cases[] = {
    {"1.5", 1.5f, 0, false},
    {"2", 2.0f, 2, false},
    {"-3", -3.0f, -3, false},
    {"2147483647", 2147483647.0f, 2147483647, false},
    {"-2147483648", -2147483648.0f, INT32_MIN, false},
    {"2147483648", 2147483648.0f, 0, false},
    {"-2147483649", -2147483649.0f, 0, false},
    {"5000000000", 5e9f, 0, false},
    {"3.0", 3.0f, 0, false},
    {"1e2", 100.0f, 0, false},
    {"1e300", INFINITY, 0, false},
    {"-1e300", -INFINITY, 0, false},
    {"\"7\"", 0.0f, 0, false},
    {"true", 0.0f, 0, true},
    {"1", 1.0f, 1, false},
    {"null", 0.0f, 0, false},
    {"[1]", 0.0f, 0, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pszJson);
    std::string value = c.m_pszJson;
    // One value into a layer's number, int and bool members, and a bone's.
    std::string layerText = CAnimeTestLayer().Json();
    layerText = Replace(layerText, "\"width\":16", "\"width\":" + value);
    layerText = Replace(layerText, "\"parent_bone\":0", "\"parent_bone\":" + value);
    layerText = Replace(layerText, "\"visible\":true", "\"visible\":" + value);
    CAnimeTestBone bone;
    // The value becomes the single mainline entry, so even null or [1] leaves exactly one entry
    // and passes the mainline check.
    bone.m_sLock = AnimeTestChannel(value);
    std::string boneText = Replace(bone.Json(), "\"parent\":-1", "\"parent\":" + value);
    // Hits the offset, which is written before the position channel with the same x and y text.
    boneText = Replace(boneText, "\"x\":0,\"y\":0}", "\"x\":" + value + ",\"y\":0}");
    rapidjson::Document layerDocument, boneDocument;
    ASSERT_TRUE(JsonParseText(layerDocument, layerText.data(), layerText.size()));
    ASSERT_TRUE(JsonParseText(boneDocument, boneText.data(), boneText.size()));
    CAnimeLayer layer;
    CAnimeBone parsed;
    ASSERT_TRUE(AnimeStudioParser::ParseLayer(layer, layerDocument));
    ASSERT_TRUE(AnimeStudioParser::ParseBone(parsed, boneDocument));
    // Exact comparison also covers the infinite rows. For 2147483647 both sides round to the same
    // nearest float.
    EXPECT_EQ(layer.m_fWidth, c.m_fNumber);
    EXPECT_EQ(parsed.m_fOffsetX, c.m_fNumber);
    EXPECT_EQ(layer.m_iParentBone, c.m_iInt);
    EXPECT_EQ(parsed.m_iParent, c.m_iInt);
    EXPECT_EQ(layer.m_bVisible, c.m_bBool);
    EXPECT_EQ(parsed.m_RestKey.m_bLock, c.m_bBool);
  }
}

// Records are matched by exact text, so "Walk", "walk" and "Walk " with a trailing space stay
// apart, while channels that use the same name meet in one record.
TEST(AnimeStudioParser, FindsActionRecordsByTheExactName)
{
  CAnimeTestLayer layer;
  layer.m_sTranslation = AnimeTestChannel(AnimeTestXyz(0, 0), {Keys("Walk", {0, 1}, {AnimeTestXyz(1, 0), AnimeTestXyz(2, 0)}),
                                                               Keys("walk", {0}, {AnimeTestXyz(3, 0)})});
  layer.m_sScale = AnimeTestChannel(AnimeTestXyz(1, 1), {Keys("Walk ", {0}, {AnimeTestXyz(4, 4)}), Keys("Walk", {0}, {AnimeTestXyz(5, 5)})});
  // A later action of the same name in one channel replaces the keys.
  layer.m_sVisibility =
    AnimeTestChannel("true", {Keys("walk", {0, 1, 2}, {"true", "true", "true"}), Keys("walk", {7}, {"false"})});
  // "name" missing: the empty name.
  layer.m_sRotationX = Replace(AnimeTestChannel("0", {Keys("", {2}, {"0.5"})}), "\"name\":\"\",", "");
  // The three rotations share one list, sized by the last of them.
  layer.m_sRotationY = AnimeTestChannel("0", {Keys("Walk", {0, 5}, {"1", "2"})});
  // Replaces the frames 0 and 5 left by rotation_y with 1, 6 and 9, and grows the shared list from
  // two keys to three, while the y values already stored stay in place.
  layer.m_sRotationZ = AnimeTestChannel("0", {Keys("Walk", {1, 6, 9}, {"3", "4", "5"})});
  std::string text = layer.Json();
  rapidjson::Document document;
  ASSERT_TRUE(JsonParseText(document, text.data(), text.size()));
  CAnimeLayer parsed;
  ASSERT_TRUE(AnimeStudioParser::ParseLayer(parsed, document));

  std::vector<std::string> names;
  for (const CAnimeLayerActionKeys& record : parsed.m_lActionKeys)
    names.push_back(record.m_sAction);
  // Records stand in the order in which their names first turn up: translation brings "Walk" and
  // "walk", scale adds "Walk ", and rotation_x adds the empty name. Later channels only reuse
  // them.
  EXPECT_EQ(names, (std::vector<std::string>{"Walk", "walk", "Walk ", ""}));
  const CAnimeLayerActionKeys& walk = parsed.m_lActionKeys[0];
  ASSERT_EQ(walk.m_lTranslation.size(), 2u);
  ASSERT_EQ(walk.m_lScale.size(), 1u);
  // Comes from the second scale action. The first, with 4, belongs to "Walk " and must not leak in
  // here.
  EXPECT_FLOAT_EQ(walk.m_lScale[0].m_fScaleX, 5.0f);
  ASSERT_EQ(walk.m_lRotation.size(), 3u);
  EXPECT_EQ(walk.m_lRotation[0].m_iFrame, 1);
  // The y value of 1 was given for frame 0 but now sits on a key at frame 1, since keys are shared
  // by index and not by frame.
  EXPECT_FLOAT_EQ(walk.m_lRotation[0].m_fRotationY, 1.0f);
  EXPECT_FLOAT_EQ(walk.m_lRotation[0].m_fRotationZ, 3.0f);
  // rotation_y had only two values, so the third key keeps the default 0 for y.
  EXPECT_FLOAT_EQ(walk.m_lRotation[2].m_fRotationY, 0.0f);
  EXPECT_FLOAT_EQ(walk.m_lRotation[2].m_fRotationZ, 5.0f);
  // The second "walk" action has one key, so the three keys of the first are gone rather than
  // added to.
  ASSERT_EQ(parsed.m_lActionKeys[1].m_lVisibility.size(), 1u);
  EXPECT_EQ(parsed.m_lActionKeys[1].m_lVisibility[0].m_iFrame, 7);
  EXPECT_FALSE(parsed.m_lActionKeys[1].m_lVisibility[0].m_bVisible);
  ASSERT_EQ(parsed.m_lActionKeys[3].m_lRotation.size(), 1u);
  EXPECT_FLOAT_EQ(parsed.m_lActionKeys[3].m_lRotation[0].m_fRotationX, 0.5f);
}

// Marker sets follow the same replace rule as action keys but are more lenient: a missing marker
// name reads as an empty one, where a channel with too few values is refused.
TEST(AnimeStudioParser, MarkerSetsAreFoundByNameAndShortNameListsReadEmpty)
{
  CAnimeTestBoneLayer boneLayer;
  boneLayer.m_lMarkers = {{"Walk Left", {0, 5, 12}, {"start", "step"}}, {"Idle", {1}, {"x"}}, {"Walk Left", {0, 9}, {"a", "b"}}};
  CAnimeProject project;
  ASSERT_TRUE(ParseText(project, ProjectWith(boneLayer)));
  const std::vector<CAnimeMarkerSet>& sets = project.m_lBoneLayers[0].m_lMarkerSets;
  // Three marker records give two sets. The second "Walk Left" takes over the first one's place,
  // so the order stays "Walk Left", "Idle".
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].m_sAction, "Walk Left");
  // Just the later record's two markers remain; frame 12 from the replaced record must not
  // survive.
  ASSERT_EQ(sets[0].m_lMarkers.size(), 2u);
  EXPECT_EQ(sets[0].m_lMarkers[1].m_iFrame, 9);
  EXPECT_EQ(sets[0].m_lMarkers[1].m_sName, "b");
  EXPECT_EQ(sets[1].m_sAction, "Idle");

  boneLayer.m_lMarkers = {{"Walk Left", {0, 5, 12}, {"start", "step"}}};
  ASSERT_TRUE(ParseText(project, ProjectWith(boneLayer)));
  const CAnimeMarkerSet& set = project.m_lBoneLayers[0].m_lMarkerSets[0];
  ASSERT_EQ(set.m_lMarkers.size(), 3u);
  EXPECT_EQ(set.m_lMarkers[1].m_sName, "step");
  // The frame without a name keeps its marker, so the number of markers follows the frames.
  EXPECT_EQ(set.m_lMarkers[2].m_iFrame, 12);
  EXPECT_EQ(set.m_lMarkers[2].m_sName, "");

  // Without an "actions" array the bone layer has no marker sets.
  std::string text = Replace(ProjectWith(boneLayer), "\"timeline_markers\":{\"actions\"", "\"timeline_markers\":{\"other\"");
  // Only the array inside may be absent. When the "timeline_markers" object itself is missing, the
  // project is refused, as the structural test shows.
  ASSERT_TRUE(ParseText(project, text));
  EXPECT_TRUE(project.m_lBoneLayers[0].m_lMarkerSets.empty());
}

TEST(AnimeStudioParser, KeepsEveryBoneLayerAndIgnoresOtherTopLevelLayers)
{
  CAnimeTestBoneLayer first, second;
  first.m_sName = "First";
  second.m_sName = "Second";
  CAnimeProject project;
  ASSERT_TRUE(ParseText(project, AnimeTestProject({"{\"type\":\"ImageLayer\"}", first.Json(), "{\"type\":\"boneLayer\",\"x\":1}",
                                                   "{}", second.Json()})));
  // Of the five top-level layers just the two typed exactly "BoneLayer" are kept. The lower-case
  // "boneLayer", the image layer and the empty object lack nearly every member, so this also shows
  // that skipped layers are not checked for them.
  ASSERT_EQ(project.m_lBoneLayers.size(), 2u);
  EXPECT_EQ(project.m_lBoneLayers[0].m_sName, "First");
  EXPECT_EQ(project.m_lBoneLayers[1].m_sName, "Second");
  // A record parsed before starts over.
  ASSERT_TRUE(ParseText(project, AnimeTestProject({first.Json()})));
  EXPECT_EQ(project.m_lBoneLayers.size(), 1u);
}

// Each case after the first is a valid text with one structural edit, and the parser must answer
// false instead of filling in defaults.
TEST(AnimeStudioParser, RefusesStructuralProblems)
{
  const std::string good = ProjectWith(CAnimeTestBoneLayer());
  CAnimeTestLayer group;
  group.m_sType = "GroupLayer";
  group.m_lChildren = {CAnimeTestLayer()};
  CAnimeTestBoneLayer withGroup;
  withGroup.m_lLayers = {group};
  const std::string grouped = ProjectWith(withGroup);
  CAnimeTestLayer switchLayer;
  switchLayer.m_sType = "SwitchLayer";
  CAnimeTestBoneLayer withSwitch;
  withSwitch.m_lLayers = {switchLayer};
  const std::string switched = ProjectWith(withSwitch);
  struct
  {
    const char* m_pszName;
    // Replace changes only the first match, so the search texts carry enough neighbours to hit the
    // right spot. A bare "val":[0] lands on the layer's rotation_x, because translation and scale
    // hold objects. The "layers" of the bone layer is told from the top-level one by the closing
    // bracket before it.
    std::string m_sText;
  } const cases[] = {
    {"not JSON", "{\"project_data\":"},
    {"document an array", "[]"},
    {"project_data missing", Replace(good, "\"project_data\"", "\"project\"")},
    {"project_data an array", Replace(good, "\"project_data\":{\"width\":640,\"height\":480}", "\"project_data\":[]")},
    {"layers missing", Replace(good, "\"layers\":[{\"type\":\"BoneLayer\"", "\"layer\":[{\"type\":\"BoneLayer\"")},
    {"top-level layer not an object", AnimeTestProject({"1"})},
    {"bone layer layers missing", Replace(good, "],\"layers\":[{", "],\"layerz\":[{")},
    {"skeleton missing", Replace(good, "\"skeleton\"", "\"skeletons\"")},
    {"bones not an array", Replace(good, "\"skeleton\":{\"bones\":[", "\"skeleton\":{\"bones\":{},\"x\":[")},
    {"timeline_markers missing", Replace(good, "\"timeline_markers\"", "\"markers\"")},
    {"marker pose without when", Replace(good, "\"timeline_markers\":{\"actions\":[]", "\"timeline_markers\":{\"actions\":[{\"name\":\"a\",\"pose\":{\"val\":[]}}]")},
    {"marker pose missing", Replace(good, "\"timeline_markers\":{\"actions\":[]", "\"timeline_markers\":{\"actions\":[{\"name\":\"a\"}]")},
    {"transforms missing", Replace(good, "\"transforms\"", "\"transform\"")},
    {"a rotation channel missing", Replace(good, "\"rotation_y\"", "\"rotation_w\"")},
    {"layer_effects missing", Replace(good, "\"layer_effects\"", "\"effects\"")},
    {"visibility not an object", Replace(good, "\"layer_effects\":{\"visibility\":", "\"layer_effects\":{\"visibility\":3,\"x\":")},
    {"channel without when", Replace(good, "{\"when\":[0],\"val\":[{\"x\":0,\"y\":0,\"z\":0}]", "{\"val\":[{\"x\":0,\"y\":0,\"z\":0}]")},
    {"mainline with two values", Replace(good, "\"val\":[0]", "\"val\":[0,1]")},
    {"mainline without values", Replace(good, "\"val\":[0]", "\"val\":[]")},
    {"action element not an object", Replace(good, "\"val\":[0],\"actions\":[]", "\"val\":[0],\"actions\":[3]")},
    {"action pose not an object", Replace(good, "\"val\":[0],\"actions\":[]", "\"val\":[0],\"actions\":[{\"pose\":[]}]")},
    {"action pose val missing", Replace(good, "\"val\":[0],\"actions\":[]", "\"val\":[0],\"actions\":[{\"pose\":{\"when\":[]}}]")},
    {"group without layers", Replace(grouped, "\"layers\":[{\"type\":\"ImageLayer\"", "\"layerz\":[{\"type\":\"ImageLayer\"")},
    {"group child failing", Replace(grouped, "\"type\":\"ImageLayer\",\"name\":\"layer\",\"image_path\":\"\",\"parent_bone\":0,\"visible\":true,\"width\":16,\"height\":8,\"transforms\"", "\"type\":\"ImageLayer\",\"name\":\"layer\",\"transformz\"")},
    {"switch without switch_keys", Replace(switched, "\"switch_keys\"", "\"switch\"")},
    {"switch_keys a string", Replace(switched, "\"switch_keys\":{\"when\":[0],\"val\":[\"\"],\"actions\":[]}", "\"switch_keys\":\"a\"")},
  };
  CAnimeProject project;
  // The three unedited texts must parse, or the refusals below would prove nothing about the
  // edits.
  ASSERT_TRUE(ParseText(project, good));
  ASSERT_TRUE(ParseText(project, grouped));
  ASSERT_TRUE(ParseText(project, switched));
  for (const auto& c : cases)
  {
    // Refused for its own reason, not for a broken text.
    rapidjson::Document document;
    testing::internal::CaptureStdout();
    // Comparing addresses singles out the first row, the one text that is not valid JSON. Keep
    // that row first, and give new rows texts that are valid JSON.
    EXPECT_EQ(JsonParseText(document, c.m_sText.data(), c.m_sText.size()), &c != &cases[0]) << c.m_pszName;
    EXPECT_FALSE(ParseText(project, c.m_sText)) << c.m_pszName;
    // Ends the capture and drops its text. gtest allows one stdout capture at a time, so the
    // checks in between are EXPECTs, which cannot leave the loop body with the capture still open.
    testing::internal::GetCapturedStdout();
  }
}

// These problems do not return false but raise a fatal error. The mainline needs exactly one
// frame: both [0,5] and [] trigger the message about keys.
TEST(AnimeStudioParser, KeysOnTheMainlineAndMissingActionsAreFatal)
{
  CAnimeTestBoneLayer noActions;
  // An object in place of the action list counts as having no actions. The search text includes
  // "Idle", which in this project occurs only in the bone layer's list.
  std::string noActionsText = Replace(ProjectWith(noActions), "\"actions\":[{\"name\":\"Idle\"}]", "\"actions\":{}");
  CAnimeTestBoneLayer layerKeys;
  // The asterisk shows that the message quotes the cleaned name, 'Arm'.
  layerKeys.m_lLayers[0].m_sName = "Arm*";
  layerKeys.m_lLayers[0].m_sScale = Replace(AnimeTestChannel(AnimeTestXyz(1, 1)), "\"when\":[0]", "\"when\":[0,5]");
  CAnimeTestBoneLayer boneKeys;
  boneKeys.m_lBones[0].m_sName = "hip";
  boneKeys.m_lBones[0].m_sAngle = Replace(AnimeTestChannel("0"), "\"when\":[0]", "\"when\":[]");
  struct
  {
    std::string m_sText;
    const char* m_pszMessage;
  } const cases[] = {
    {noActionsText, "Anime files does not contain any actions\n"},
    {ProjectWith(layerKeys), "Found keys on Mainline on layer 'Arm'\n"},
    {ProjectWith(boneKeys), "Found keys on Mainline on layer 'hip'\n"},
  };
  for (const auto& c : cases)
  {
    CAnimeProject project;
    testing::internal::CaptureStdout();
    // The fatal error arrives as an exception, so the test can go on to read the output.
    EXPECT_THROW(ParseText(project, c.m_sText), CFatalErrorUnwind);
    std::string out = testing::internal::GetCapturedStdout();
    // Once as a log line, once as the fatal error's own.
    EXPECT_EQ(CountOccurrences(out, c.m_pszMessage), 2) << out;
  }
}

TEST(AnimeStudioParser, RefusesActionKeysWithFewerValuesThanFrames)
{
  CAnimeTestBoneLayer layerShort;
  layerShort.m_lLayers[0].m_sName = "Arm";
  // Three frames against two values. The message must give both counts, the channel, the owner and
  // the action, and must appear once.
  layerShort.m_lLayers[0].m_sRotationZ = AnimeTestChannel("0", {Keys("Walk", {0, 10, 20}, {"1", "2"})});
  CAnimeProject project;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ParseText(project, ProjectWith(layerShort)));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountOccurrences(out, "Channel 'rotation_z' of layer 'Arm' has 3 keys but only 2 values on action 'Walk'"), 1) << out;

  // A bone stops at the refused channel: its record gets no keys and the
  // channels after it stay unread.
  CAnimeTestBone bone;
  bone.m_sName = "hip";
  bone.m_sPosition = AnimeTestChannel("{\"x\":1,\"y\":2}", {Keys("Walk", {0, 4}, {"{\"x\":1,\"y\":2}"})});
  bone.m_sAngle = AnimeTestChannel("0.5");
  std::string text = bone.Json();
  rapidjson::Document document;
  ASSERT_TRUE(JsonParseText(document, text.data(), text.size()));
  CAnimeBone parsed;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(AnimeStudioParser::ParseBone(parsed, document));
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountOccurrences(out, "Channel 'anim_pos' of bone 'hip' has 2 keys but only 1 values on action 'Walk'"), 1) << out;
  // The rest value of a channel is read before its actions, so x is 1 even though the channel was
  // then refused. The angle stays 0 although the text says 0.5.
  EXPECT_FLOAT_EQ(parsed.m_RestKey.m_fX, 1.0f);
  EXPECT_FLOAT_EQ(parsed.m_RestKey.m_fAngle, 0.0f);
  EXPECT_TRUE(parsed.m_lActionKeys.empty());
  // More values than frames are fine: the extra ones are unused.
  bone.m_sPosition = AnimeTestChannel("{\"x\":1,\"y\":2}", {Keys("Walk", {0}, {"{\"x\":1,\"y\":2}", "{\"x\":3}"})});
  text = bone.Json();
  ASSERT_TRUE(JsonParseText(document, text.data(), text.size()));
  EXPECT_TRUE(AnimeStudioParser::ParseBone(parsed, document));
  ASSERT_EQ(parsed.m_lActionKeys.size(), 1u);
  // One frame with two values makes one key, so the frames set the length of the list.
  EXPECT_EQ(parsed.m_lActionKeys[0].m_lPosition.size(), 1u);
}

// Runs every package through both the file and the memory entry point, which must agree. The entry
// name must match in full: another case, a folder in front or a longer name that merely starts the
// same way does not count, while its position among the entries does not matter.
TEST(AnimeStudioParser, LoadsTheProjectEntryOfAPackage)
{
  CTestTempDir dir;
  CAnimeTestBoneLayer boneLayer;
  boneLayer.m_sName = "Packaged";
  const std::string json = ProjectWith(boneLayer);
  const std::vector<CZipTestEntry> images = {{"images/arm.png", "png bytes", true}, {"notes.txt", "hello", false}};
  struct
  {
    const char* m_pszName;
    std::vector<CZipTestEntry> m_lEntries;
    bool m_bLoads;
  } const cases[] = {
    {"after other entries", {images[0], images[1], {"Project.animeproj", json, false}}, true},
    {"first and stored", {{"Project.animeproj", json, true}, images[0]}, true},
    {"missing", images, false},
    {"other case", {images[0], {"project.animeproj", json, false}}, false},
    {"in a folder", {{"x/Project.animeproj", json, false}}, false},
    {"cut name", {{"Project.animeproj" + std::string(300, 'x'), json, false}}, false},
    {"not JSON", {{"Project.animeproj", "{\"project_data\":", false}}, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pszName);
    std::string path = dir.Path("package.anime");
    ASSERT_TRUE(WriteZipFile(path, c.m_lEntries));
    testing::internal::CaptureStdout();
    CAnimeProject fromFile, fromMemory;
    bool loaded = AnimeStudioParser::LoadPackage(fromFile, path.c_str());
    std::string bytes = CTestTempDir::ReadFile(path);
    // A copy of exactly the file's size, without the terminating null that a string keeps after
    // its bytes.
    std::vector<uint8_t> exact(bytes.begin(), bytes.end());
    bool loadedFromMemory = AnimeStudioParser::LoadPackageFromMemory(fromMemory, exact.data(), exact.size());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(loaded, c.m_bLoads);
    EXPECT_EQ(loadedFromMemory, c.m_bLoads);
    // For refused packages nothing is said about what the project record holds.
    if (c.m_bLoads)
    {
      ASSERT_EQ(fromFile.m_lBoneLayers.size(), 1u);
      EXPECT_EQ(fromFile.m_lBoneLayers[0].m_sName, "Packaged");
      ASSERT_EQ(fromMemory.m_lBoneLayers.size(), 1u);
      // The default bone layer has one layer, so the content came through and not just the name.
      EXPECT_EQ(fromMemory.m_lBoneLayers[0].m_lLayers.size(), 1u);
    }
  }
  CAnimeProject project;
  EXPECT_FALSE(AnimeStudioParser::LoadPackage(project, dir.Path("missing.anime").c_str()));

  // A project entry whose bytes fail the checksum is refused.
  std::string path = dir.Path("crc.anime");
  // Stored uncompressed, so that the JSON can be found as plain text in the archive bytes below.
  ASSERT_TRUE(WriteZipFile(path, {{"Project.animeproj", json, true}}));
  std::string bytes = CTestTempDir::ReadFile(path);
  size_t at = bytes.find("\"Packaged\"");
  ASSERT_NE(at, std::string::npos);
  // Skips the quote and turns 'P' into 'p'. Length and JSON syntax stay intact, so the checksum is
  // the only thing left to refuse the entry.
  bytes[at + 1] = 'p';
  std::vector<uint8_t> corrupt(bytes.begin(), bytes.end());
  EXPECT_FALSE(AnimeStudioParser::LoadPackageFromMemory(project, corrupt.data(), corrupt.size()));
}
