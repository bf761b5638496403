// Reads arbitrary bytes as the binary cache and as the JSON of the rail
// kinds: the entrance (with its old keys), the rail node, the rail link, the
// switch and the flipper rail. Checks that nothing reads past the stream,
// that what is written back reads to the same bytes again, and that the
// JSON text settles after a pass. Whatever JSON was read then takes the
// place of its kind in a small rail level (an entrance, a node, a switch
// with a flipper rail and a dead end behind it) that is set up, entered and
// ticked with one ball dropped into the mouth and one handed to the first
// link, the flipper buttons going down now and then and the kinds' inputs
// sent: nothing may crash, and a ball no rail holds is never left on a rail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <box2d/box2d.h>
#include <rapidjson/document.h>

#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectRail.h"
#include "Vantro/Extras/2DTools/Box2DBody.h"
#include "Vantro/JsonNode.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
// The fuzzed object replaces the object of its kind with this id.
struct CSlot
{
  int32_t m_iKind;
  int32_t m_iId;
};
constexpr CSlot kSlots[] = {{7, 1}, {8, 10}, {9, 21}, {10, 11}, {35, 12}};

struct CTemplateObject
{
  int32_t m_iId;
  const char* m_pJson;
};
constexpr CTemplateObject kLevel[] = {
    {2, "{\"type\":\"circle\",\"id\":2,\"pos\":\"-100,0\",\"radius\":24}"},
    {3, "{\"type\":\"circle\",\"id\":3,\"pos\":\"100,0\",\"radius\":24}"},
    {4, "{\"type\":\"link\",\"id\":4,\"node_l\":2,\"node_r\":5}"},
    {5, "{\"type\":\"circle\",\"id\":5,\"pos\":\"-400,0\",\"radius\":24}"},
    {1, "{\"type\":\"link_rail\",\"id\":1,\"node_l\":2,\"node_r\":3,\"first_node\":10,\"max_finish_speed\":600}"},
    {10, "{\"type\":\"rail_node\",\"id\":10,\"pos\":\"0,300\"}"},
    {11, "{\"type\":\"rail_switch\",\"id\":11,\"pos\":\"0,800\"}"},
    {12, "{\"type\":\"rail_flipper\",\"id\":12,\"pos\":\"500,1100\",\"both_buttons\":1}"},
    {13, "{\"type\":\"rail_node\",\"id\":13,\"pos\":\"-500,1100\"}"},
    {14, "{\"type\":\"rail_node\",\"id\":14,\"pos\":\"900,1300\"}"},
    {20, "{\"type\":\"rail_link\",\"id\":20,\"node_l\":10,\"node_r\":11,\"straight\":1}"},
    {21, "{\"type\":\"rail_link\",\"id\":21,\"node_l\":11,\"node_r\":12}"},
    {22, "{\"type\":\"rail_link\",\"id\":22,\"node_l\":11,\"node_r\":13}"},
    {23, "{\"type\":\"rail_link\",\"id\":23,\"node_l\":12,\"node_r\":14}"},
};

CObject_Ball* AddBall(CLevel& level, const CVector2& at, const CVector2& velocity)
{
  std::shared_ptr<CObject> made = CreateObjectById(ObjectKind_Ball, &level);
  auto* ball = static_cast<CObject_Ball*>(made.get());
  level.AddRuntimeObject(made, true);
  ball->m_iStyle = BallStyle_Normal;
  ball->CreateBody(at, 0.0f);
  if (ball->m_pBody)
    ball->m_pBody->SetLinearVelocity(b2Vec2(velocity.x * kMetresPerPixel, velocity.y * kMetresPerPixel));
  return ball;
}

// A ball is held by a rail kind of the level or by nothing, and off the
// rail when nothing holds it.
void CheckBall(const CLevel& level, const CObject_Ball& ball)
{
  if (!ball.m_pHolder)
  {
    if (ball.m_bOnRail)
      abort();
    return;
  }
  const int32_t kind = ball.m_pHolder->m_iKind;
  if (kind != 7 && kind != 9)
    abort();
  bool found = false;
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
    found |= object.get() == ball.m_pHolder;
  if (!found)
    abort();
}

void RideLevel(CObject& fuzzed, int32_t id)
{
  // The fuzzed object as it writes itself, under the template's type and id.
  rapidjson::Document written;
  const std::string text = ObjectJsonText(fuzzed);
  if (!JsonParseText(written, text.data(), text.size()) || !written.IsObject())
    abort();
  rapidjson::Document::AllocatorType& allocator = written.GetAllocator();
  written.RemoveMember("type");
  written.RemoveMember("id");
  written.AddMember("type", rapidjson::Value(fuzzed.GetDef().m_pTypeName, allocator), allocator);
  written.AddMember("id", id, allocator);
  std::string list = "[";
  for (const CTemplateObject& object : kLevel)
  {
    if (list.size() > 1)
      list += ",";
    list += object.m_iId == id ? JsonToString(written) : std::string(object.m_pJson);
  }
  list += "]";
  rapidjson::Document objects;
  if (!JsonParseText(objects, list.data(), list.size()) || !objects.IsArray())
    abort();

  CGameState& state = GetGameState();
  state.m_Flippers = CFlipperInput();
  {
    CLevel level;
    level.m_sName = "rails";
    if (!level.CreateObjects(objects))
      abort();
    level.ComputeBounds();
    level.ResetRuntime();
    level.SetUp();
    level.Start();
    level.Activate();
    level.Enter();
    CObject_Ball* dropped = AddBall(level, CVector2{0.0f, -150.0f}, CVector2{0.0f, 900.0f});
    CObject_Ball* handed = AddBall(level, CVector2{0.0f, 300.0f}, CVector2{0.0f, 1400.0f});
    if (auto* link = dynamic_cast<CObject_RailLink*>(level.FindById(20, true)); link && handed->m_pBody)
    {
      handed->m_Rail = CBallRailRecord{2000, 1000, 300, 20};
      handed->Capture();
      link->TakeBall(*handed);
    }
    const char* const inputs[][2] = {{"1", "close"}, {"1", "open"}, {"11", "cycle"}, {"11", "set1"},
                                     {"12", "disable"}, {"12", "enable"}, {"1", "disable"}, {"11", "set-3"}};
    for (int tick = 0; tick < 120; ++tick)
    {
      state.AdvanceGameTime(false);
      const bool down = tick % 9 == 0;
      const bool held = tick % 9 < 3;
      state.m_Flippers.m_bLeftHeld = held && tick % 2 == 0;
      state.m_Flippers.m_bRightHeld = held;
      if (down)
      {
        state.m_Flippers.m_iLeftPressTick = state.m_iTickCounter;
        state.m_Flippers.m_iRightPressTick = state.m_iTickCounter;
      }
      if (tick % 15 == 7)
      {
        const auto& input = inputs[(tick / 15) % 8];
        if (CObject* target = level.FindById(std::atoi(input[0]), true))
          target->CallInput(input[1], 0, 0, nullptr, true);
      }
      level.Tick();
      CheckBall(level, *dropped);
      CheckBall(level, *handed);
    }
    level.ResetRuntime();
    level.ClearObjects();
  }
  state.m_Flippers = CFlipperInput();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  InitObjectDefs(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 16)
    return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (const CSlot& slot : kSlots)
  {
    CheckObjectBinary(input, slot.m_iKind);
    if (std::shared_ptr<CObject> object = CheckObjectJson(input, slot.m_iKind))
      RideLevel(*object, slot.m_iId);
  }
  return 0;
}
