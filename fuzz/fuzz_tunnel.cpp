// Reads arbitrary bytes as the binary cache and as the JSON of the tunnel
// and the shortcut, and as the shortcut's saved state. Checks that nothing
// reads past the stream, that what is written back reads to the same bytes
// again, that the JSON text settles after a pass, and that whatever was
// read never crashes: a tunnel built and hit by a ball from both sides and
// used, a shortcut built closed and from its saved state, stepped, drawn
// and torn down without leaving a body behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <box2d/box2d.h>
#include <rapidjson/document.h>

#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectTunnel.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
void CheckTunnel(CObject_Special_Tunnel& tunnel)
{
  CLevel level;
  level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
  level.m_pWorld->SetContactListener(&level);
  tunnel.m_pLevel = &level;
  tunnel.m_iX = tunnel.m_iX % 100000;
  tunnel.m_iY = tunnel.m_iY % 100000;
  tunnel.Create();
  // Bodies outside the world's range are Box2D's to refuse; only the mouth
  // and the wall are the tunnel's.
  if (BodyCount(*level.m_pWorld) > 2)
    abort();
  CDrawContext context;
  for (int layer : {kTunnelBackLayer, kTunnelFrontLayer})
  {
    context.m_iCurrentLayer = layer;
    tunnel.Draw(context);
  }
  tunnel.OnUsePress();
  tunnel.UpdateCapturedBall();
  tunnel.OnEdited();
  if (tunnel.m_pBody)
  {
    level.m_pWorld->DestroyBody(tunnel.m_pBody);
    tunnel.m_pBody = nullptr;
  }
  tunnel.OnDestroy();
  if (tunnel.m_pMouth || BodyCount(*level.m_pWorld) != 0)
    abort();
  tunnel.m_pLevel = nullptr;
}

void CheckShortcut(CObject_Special_Shortcut& shortcut, const std::string& input)
{
  // The input as a saved state too, read by the game's own parser.
  rapidjson::Document state;
  if (JsonParseText(state, input.data(), input.size()))
  {
    ReadObjectSaveState(shortcut, state);
    if (shortcut.m_uOpen > 1)
      abort();
  }
  CLevel level;
  level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 11.0f));
  shortcut.m_pLevel = &level;
  shortcut.m_iX = shortcut.m_iX % 100000;
  shortcut.m_iY = shortcut.m_iY % 100000;
  for (int build = 0; build < 2; ++build)
  {
    shortcut.Create();
    if (BodyCount(*level.m_pWorld) > 3 + build)
      abort();
    for (int tick = 0; tick < 4; ++tick)
      level.m_pWorld->Step(1.0f / 60.0f, 6, 2);
    CDrawContext context;
    shortcut.Draw(context);
    if (shortcut.m_uOpen > 1)
      abort();
    shortcut.m_uOpen = 1;
    if (shortcut.m_pBody)
    {
      level.m_pWorld->DestroyBody(shortcut.m_pBody);
      shortcut.m_pBody = nullptr;
    }
  }
  shortcut.OnDestroy();
  if (shortcut.m_apBases[0] || shortcut.m_apBases[1] || shortcut.m_pRope || BodyCount(*level.m_pWorld) != 0)
    abort();
  shortcut.m_pLevel = nullptr;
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
  for (const int32_t kind : {kKindSpecialTunnel, kKindSpecialShortcut})
  {
    CheckObjectBinary(input, kind);
    std::shared_ptr<CObject> object = CheckObjectJson(input, kind);
    if (!object)
      continue;
    if (kind == kKindSpecialTunnel)
      CheckTunnel(static_cast<CObject_Special_Tunnel&>(*object));
    else
      CheckShortcut(static_cast<CObject_Special_Shortcut&>(*object), input);
  }
  return 0;
}
