/*
 * Checks the two sound object kinds, area and point, by loading small JSON levels and driving the
 * objects directly. Starts and stops go through CallInput, and the result is read back from the
 * object's playing id, the shared handler's emitter list and the events posted on an emitter.
 * Other tests cover volume falloff, reverb sends on a ball, saving to an effect file, and the rows
 * and inputs offered to an editor. The fixture sets up the sound side before each test, since
 * later lookups compare numeric event ids.
 */
#include "Objects/Kestrune_ObjectSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "../../Vantro/TestCwd.h"
#include "../../Vantro/TestLog.h"
#include "SpecialsTestFixture.h"
#include "FxSystem.h"
#include "Kestrune_LevelKinds.h"
#include "Objects/Kestrune_ObjectDef.h"

namespace
{
const char kWind[] = "Play_Ambience_Wind";
const char kStream[] = "Play_Ambience_Stream";

// Wwise hashes the name to its numeric event id. Posted events come back as numbers, so
// expectations have to be converted the same way.
uint32_t Id(const char* name) { return AK::SoundEngine::GetIDFromString(name); }

class SoundKindsTest : public SpecialsTestBase
{
protected:
  void SetUp() override
  {
    SetUpSpecials({Id(kWind), Id(kStream)});
    // This lives in a global that outlasts a single test, so it is set again before each one.
    g_GameServices.m_fDebugGravity = 0.0f;
  }

  // The shared emitter's game object that plays the id, -1 when none does.
  AkGameObjectID EmitterOf(uint32_t playingId)
  {
    // The playing id links an object to its emitter. It must be read while the object still holds
    // it, because a stop resets it to kSoundNoPlayingId.
    for (const CKestrune_SoundHandler::CEmitter& emitter : m_Level.m_SoundHandler.m_lEmitters)
      if (emitter.m_uPlayingId == playingId)
        return static_cast<AkGameObjectID>(static_cast<int64_t>(emitter.m_iId));
    // The id type is unsigned, so -1 wraps to its largest value.
    return static_cast<AkGameObjectID>(-1);
  }

  // The extra text is pasted straight after the size field, so it must be empty or begin with a
  // comma. The result can be null, which is why callers assert it first.
  CObject_Sound_Area* LoadArea(const std::string& extra)
  {
    LoadLevel("{\"type\":\"sound_area\",\"id\":1,\"pos\":\"0,0\",\"size\":\"100,50\"" + extra + "}");
    return Find<CObject_Sound_Area>(1);
  }
};
} // namespace

TEST_F(SoundKindsTest, AnAreasVolumeIsOneInsideHalfAtHalfTheRangeAndZeroBeyond)
{
  CObject_Sound_Area* area = LoadArea(",\"range\":200");
  ASSERT_TRUE(area);
  EXPECT_EQ(area->m_iRange, 200);
  const struct
  {
    // Size holds half extents, so the box spans -100 to 100 by -50 to 50. Volume is 1 minus the
    // distance to the box over the range. At (160,130) the gaps are 60 and 80, a distance of 100,
    // and 1 - 100/200 gives 0.5; a per-axis falloff would fail this corner case.
    CVector2 m_At;
    float m_fVolume;
  } cases[] = {{{0.0f, 0.0f}, 1.0f},      {{99.0f, 49.0f}, 1.0f},    {{200.0f, 0.0f}, 0.5f},
               {{0.0f, -150.0f}, 0.5f},   {{160.0f, 130.0f}, 0.5f},  {{300.0f, 0.0f}, 0.0f},
               {{-900.0f, 20.0f}, 0.0f},  {{150.0f, 0.0f}, 0.75f}};
  for (const auto& c : cases)
    EXPECT_NEAR(area->GetVolumeAt(c.m_At), c.m_fVolume, 1e-5f) << c.m_At.x << "," << c.m_At.y;

  // Inside the box the distance is 0, so a plain distance over range would be 0/0, which is NaN.
  area->m_iRange = 0;
  EXPECT_EQ(area->GetVolumeAt(CVector2{0.0f, 0.0f}), 0.0f) << "a range of 0 silences the inside too";
  EXPECT_FALSE(std::isnan(area->GetVolumeAt(CVector2{0.0f, 0.0f})));
}

TEST_F(SoundKindsTest, ARotatedAreaMeasuresVolumeUnrotatedButPlacesItsEmitterOnTheTurnedBox)
{
  // A quarter turn: the box stands 50 wide and 100 tall.
  CObject_Sound_Area* area = LoadArea(",\"range\":200,\"angle\":1570796");
  // The angle is in millionths of a radian: 1570796 is about pi/2. At (0,100) the unrotated box
  // ends at y 50, leaving a gap of 50 and a volume of 0.75; measured against the turned box the
  // point would lie on its edge and give 1.
  ASSERT_TRUE(area);
  EXPECT_NEAR(area->GetVolumeAt(CVector2{0.0f, 100.0f}), 0.75f, 1e-5f) << "measured against the 100 x 50 box";
  CVector2 emitter;
  // The emitter goes to the point of the turned box nearest the given position, so a listener at y
  // 300 is pulled back to y 100.
  area->GetPosition(emitter, CVector2{0.0f, 300.0f});
  EXPECT_NEAR(emitter.x, 0.0f, 0.01f);
  EXPECT_NEAR(emitter.y, 100.0f, 0.01f) << "the turned box reaches 100 down";
  area->GetPosition(emitter, CVector2{300.0f, 0.0f});
  EXPECT_NEAR(emitter.x, 50.0f, 0.01f);
}

TEST_F(SoundKindsTest, AnAreasReverbSendAndIndoorReachTheBallsSoundObject)
{
  LoadLevel("{\"type\":\"sound_area\",\"id\":1,\"pos\":\"0,0\",\"size\":\"300,200\",\"reverb_type\":\"room_stone_small\","
            "\"indoor\":1,\"range\":100},"
            "{\"type\":\"sound_area\",\"id\":2,\"pos\":\"2000,0\",\"size\":\"100,100\",\"reverb_type\":\"room_wood_medium\"}");
  auto* room = Find<CObject_Sound_Area>(1);
  ASSERT_TRUE(room);
  EXPECT_EQ(room->m_iReverbType, 3);
  EXPECT_TRUE(room->m_bIndoor);
  ASSERT_EQ(m_Level.m_lSoundAreas.size(), 2u);
  CObject_Ball* ball = AddBall(m_Level, CVector2{50.0f, 0.0f});
  // Called by hand, so the sends are computed for the ball's present position without running a
  // frame.
  m_Level.m_SoundHandler.UpdateAuxSends(ball);
  const AkGameObjectID id = SoundObject(ball);
  AkAuxSendValue sends[4];
  // Goes in as the capacity of the array and comes back as the number of sends written. Four are
  // expected because buses at zero are reported too.
  AkUInt32 count = 4;
  ASSERT_EQ(AK::SoundEngine::Query::GetGameObjectAuxSendValues(id, sends, count), AK_Success);
  ASSERT_EQ(count, 4u);
  // Inside the stone room, far from the wooden one; over both areas.
  const float expected[4] = {0.0f, 0.0f, 0.5f, 0.0f};
  for (int t = 0; t < 4; ++t)
    EXPECT_FLOAT_EQ(sends[t].fControlValue, expected[t]) << "bus " << t;
  EXPECT_EQ(sends[2].auxBusID, kSoundAuxRoomStoneSmall);
  EXPECT_FLOAT_EQ(Parameter(kSoundParameterIndoor, id), 0.5f);
}

TEST_F(SoundKindsTest, StartAndStopPostAndStopTheSharedEvent)
{
  CObject_Sound_Area* area = LoadArea(std::string(",\"sound\":\"") + kStream + "\",\"started\":0");
  ASSERT_TRUE(area);
  EXPECT_EQ(area->m_uPlayingId, kSoundNoPlayingId) << "waits for start";
  EXPECT_TRUE(area->IsDisabled());
  EXPECT_TRUE(m_Level.m_SoundHandler.m_lEmitters.empty());

  ASSERT_TRUE(area->CallInput("start", 0, 0, nullptr, true));
  ASSERT_NE(area->m_uPlayingId, kSoundNoPlayingId);
  EXPECT_FALSE(area->IsDisabled());
  const uint32_t first = area->m_uPlayingId;
  // Looked up before the stop, which clears the playing id and would leave nothing to search by.
  const AkGameObjectID emitter = EmitterOf(first);
  EXPECT_EQ(Posted(emitter), std::vector<uint32_t>{Id(kStream)});
  area->CallInput("start", 0, 0, nullptr, true);
  EXPECT_EQ(area->m_uPlayingId, first) << "an area ignores start while it plays";
  EXPECT_EQ(m_Level.m_SoundHandler.m_lEmitters.size(), 1u);

  ASSERT_TRUE(area->CallInput("stop", 0, 0, nullptr, true));
  EXPECT_EQ(area->m_uPlayingId, kSoundNoPlayingId);
  EXPECT_TRUE(area->IsDisabled());
  EXPECT_TRUE(Posted(emitter).empty()) << "stopped at once";
}

TEST_F(SoundKindsTest, APointStartsWithItsLevelAndAStartWhilePlayingKeepsOnlyTheNewId)
{
  // Three points cover the starting states: one that plays on load, one held back by started 0,
  // and one with no sound name.
  LoadLevel(std::string("{\"type\":\"sound_point\",\"id\":1,\"pos\":\"10,20\",\"sound\":\"") + kWind + "\"}," +
            "{\"type\":\"sound_point\",\"id\":2,\"pos\":\"0,0\",\"sound\":\"" + kWind + "\",\"started\":0}," +
            "{\"type\":\"sound_point\",\"id\":3,\"pos\":\"0,0\"}");
  auto* started = Find<CObject_Sound_Point>(1);
  auto* waiting = Find<CObject_Sound_Point>(2);
  auto* silent = Find<CObject_Sound_Point>(3);
  ASSERT_TRUE(started && waiting && silent);
  ASSERT_NE(started->m_uPlayingId, kSoundNoPlayingId);
  EXPECT_EQ(Posted(EmitterOf(started->m_uPlayingId)), std::vector<uint32_t>{Id(kWind)});
  EXPECT_EQ(waiting->m_uPlayingId, kSoundNoPlayingId);

  // A later frame: a new emitter, the first sound keeps playing.
  const uint32_t first = started->m_uPlayingId;
  // The frame number is advanced by hand so that the second start falls in a different frame from
  // the first.
  ++g_GameServices.m_iFrameNumber;
  started->CallInput("start", 0, 0, nullptr, true);
  EXPECT_NE(started->m_uPlayingId, first);
  EXPECT_EQ(Posted(EmitterOf(first)), std::vector<uint32_t>{Id(kWind)}) << "not stopped";

  // Without a name a start only clears the disabled flag.
  silent->Disable();
  silent->CallInput("start", 0, 0, nullptr, true);
  EXPECT_FALSE(silent->IsDisabled());
  EXPECT_EQ(silent->m_uPlayingId, kSoundNoPlayingId);

  // A stop before the level's activation keeps the point silent.
  waiting->CallInput("stop", 0, 0, nullptr, true);
  // Activation is invoked directly, as the point's chance to start after the stop.
  waiting->OnLevelActivate();
  EXPECT_EQ(waiting->m_uPlayingId, kSoundNoPlayingId);
}

TEST_F(SoundKindsTest, AnAreaStartedWithoutASoundPostsNothingAndReportsOnce)
{
  // Cleared before loading, so the count below covers only what this level and its two starts
  // write.
  LogTailClear();
  CObject_Sound_Area* area = LoadArea("");
  ASSERT_TRUE(area);
  area->CallInput("start", 0, 0, nullptr, true);
  area->CallInput("start", 0, 0, nullptr, true);
  EXPECT_TRUE(m_Level.m_SoundHandler.m_lEmitters.empty());
  EXPECT_EQ(area->m_uPlayingId, kSoundNoPlayingId);
  const std::string log = LogTail();
  const std::string report = "Sound area 1 has no sound to start";
  const size_t at = log.find(report);
  ASSERT_NE(at, std::string::npos) << log;
  // Searching from one past the first match finds a second report if there is one.
  EXPECT_EQ(log.find(report, at + 1), std::string::npos) << "once: " << log;
}

TEST_F(SoundKindsTest, ASavedEffectLevelWritesItsSoundPointAndTheEffectReadsIt)
{
  // Declared before the save, which writes to a relative path, and kept alive until the file has
  // been read back.
  CTestWorkingDir cwd;
  CLevel_Fx level;
  level.m_sName = "breeze";
  std::shared_ptr<CObject> point = CreateObjectById(ObjectKind_SoundPoint, &level);
  ASSERT_TRUE(dynamic_cast<CObject_Sound_Point*>(point.get()));
  point->m_iId = 1;
  static_cast<CObject_Sound_Point*>(point.get())->m_sSound = kWind;
  std::shared_ptr<CObject> circle = CreateObjectById(2, &level);
  circle->m_iId = 2;
  // The circle comes first, so finding the sound point at index 0 shows that the circle was
  // skipped and left no empty entry.
  level.m_lObjects = {circle, point};
  level.m_iMaxX = 800;
  level.m_iMaxY = 800;
  ASSERT_TRUE(level.Save(false));
  const std::string text = CTestWorkingDir::Get("data/fx/breeze/fx.json");
  rapidjson::Document document;
  ASSERT_TRUE(JsonParseText(document, text.data(), text.size())) << text;
  ASSERT_TRUE(document.IsArray());
  ASSERT_EQ(document.Size(), 1u) << "the circle writes nothing: " << text;
  EXPECT_STREQ(document[0]["type"].GetString(), "sound_point");
  EXPECT_STREQ(document[0]["sound"].GetString(), kWind);
  CFxSystem fx;
  // The effect reads the very text that was saved, so writer and reader must agree on the key
  // names.
  ASSERT_TRUE(fx.ReadJson(text.data(), text.size()));
  EXPECT_EQ(fx.m_sSoundEvent, kWind);
}

TEST_F(SoundKindsTest, APointsStartedRowShowsOnlyInAPlainLevel)
{
  const struct
  {
    // Each fragment ends with a comma because it is put in front of the objects that follow. The
    // combined "default+fx" case shows that including default is not enough: another type beside
    // it hides the row.
    const char* m_pszLevelInfo; // null: the level has none
    bool m_bShown;
  } cases[] = {{nullptr, true},
               {R"({"type":"levelinfo","id":9},)", true},
               {R"({"type":"levelinfo","id":9,"leveltype":"default"},)", true},
               {R"({"type":"levelinfo","id":9,"leveltype":"fx"},)", false},
               {R"({"type":"levelinfo","id":9,"leveltype":"map"},)", false},
               {R"({"type":"levelinfo","id":9,"leveltype":"default+fx"},)", false}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pszLevelInfo ? c.m_pszLevelInfo : "no level info");
    LoadLevel(std::string(c.m_pszLevelInfo ? c.m_pszLevelInfo : "") +
              "{\"type\":\"sound_point\",\"id\":1,\"sound\":\"" + kWind + "\"},"
              "{\"type\":\"sound_area\",\"id\":2,\"size\":\"40,40\",\"sound\":\"" + kStream + "\"}");
    for (int32_t id : {1, 2})
    {
      CObject* object = m_Level.FindById(id, true);
      ASSERT_TRUE(object);
      CSerializer s;
      // The mode is set before Serialize so that the call fills m_lProperties with rows.
      s.m_iMode = CSerializer::Mode_PropertyList;
      s.m_pTargetObject = object;
      object->Serialize(s);
      const CPropertyEntry* started = nullptr;
      const CPropertyEntry* sound = nullptr;
      for (const CPropertyEntry& row : s.m_lProperties)
      {
        // The pointers refer into the serializer's own list, so they hold only while s lives and
        // its list is unchanged.
        started = row.m_sKey == "started" ? &row : started;
        sound = row.m_sKey == "sound" ? &row : sound;
      }
      ASSERT_TRUE(started && sound) << id;
      EXPECT_NE(sound->m_iFlags & 1, 0) << id;
      // The area lives in plain levels only and always offers the row; a
      // hidden row carries flag 0x2000.
      EXPECT_EQ((started->m_iFlags & 0x2000) == 0, c.m_bShown || id == 2) << id;
    }
  }
}

TEST_F(SoundKindsTest, TheKindsNameThemselvesAfterTheirSoundAndTakeStartAndStop)
{
  CObject_Sound_Area* area = LoadArea(std::string(",\"sound\":\"") + kStream + "\"");
  ASSERT_TRUE(area);
  char label[256];
  EXPECT_NE(std::string(area->GetEditLabel(label)).find(kStream), std::string::npos);
  // The cast gives both list elements one type, which a braced list in a range-for needs.
  for (int32_t kind : {static_cast<int32_t>(ObjectKind_SoundArea), ObjectKind_SoundPoint})
  {
    std::vector<std::string> inputs;
    // The object is created without a level and dies at the end of this statement; the names
    // remain because they are held as strings in the vector.
    CreateObjectById(kind, nullptr)->ListInputs(inputs);
    EXPECT_NE(std::find(inputs.begin(), inputs.end(), "start"), inputs.end()) << kind;
    EXPECT_NE(std::find(inputs.begin(), inputs.end(), "stop"), inputs.end()) << kind;
  }
}
