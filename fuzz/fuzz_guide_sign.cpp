// Reads arbitrary bytes as the binary cache and as the JSON of the guide
// sign and its popup. Checks that nothing reads past the stream, that what
// is written back reads to the same bytes again, that the JSON text settles
// after a pass, and that whatever was read never crashes: each built in a
// world, its board laid out, its message split, shown, hidden, touched by
// nothing, drawn and torn down without a body left behind.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <box2d/box2d.h>

#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGuideSign.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
void Build(CObject_Box& object, CLevel& level)
{
  level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
  level.m_pWorld->SetContactListener(&level);
  object.m_pLevel = &level;
  object.m_iX = object.m_iX % 100000;
  object.m_iY = object.m_iY % 100000;
  object.m_HalfSize.x = object.m_HalfSize.x % 100000;
  object.m_HalfSize.y = object.m_HalfSize.y % 100000;
  object.Create();
}

void TearDown(CObject& object, CLevel& level)
{
  GetGameState().m_UseFocus.Reset();
  if (object.m_pBody)
  {
    level.m_pWorld->DestroyBody(object.m_pBody);
    object.m_pBody = nullptr;
  }
  object.OnDestroy();
  if (BodyCount(*level.m_pWorld) != 0)
    abort();
  object.m_pLevel = nullptr;
}

void CheckSign(CObject_Guide_Sign& sign)
{
  CLevel level;
  Build(sign, level);
  // Only a usable sign has the trigger's body.
  if (BodyCount(*level.m_pWorld) > (sign.m_bUsable ? 1 : 0))
    abort();
  if (sign.m_iStyle < GuideSignStyle_Normal || sign.m_iStyle > GuideSignStyle_Debug)
    abort();
  const CGuideSignBoard board = sign.GetBoard();
  for (const CVector2& corner : board.m_aCorners)
    if (!std::isfinite(corner.x) || !std::isfinite(corner.y))
      abort();
  if (sign.GetMessageLines().size() > sign.m_sMessage.size())
    abort();
  const CGuideSway sway = sign.GetSway();
  if (std::fabs(sway.m_fAngle) > 0.0401f || std::fabs(sway.m_fStretch - 0.985f) > 0.0301f)
    abort();
  char label[256];
  sign.GetEditLabel(label);
  CDrawContext context;
  sign.Draw(context);
  sign.CallInput("hide", 0, 0, nullptr, true);
  if (!sign.IsDisabled())
    abort();
  sign.BeginContact(nullptr, nullptr);
  sign.CallInput("show", 0, 0, nullptr, true);
  sign.EndContact(nullptr, nullptr);
  TearDown(sign, level);
}

void CheckPopup(CObject_Guide_Sign_Popup& popup)
{
  CLevel level;
  Build(popup, level);
  if (BodyCount(*level.m_pWorld) > 1)
    abort();
  popup.BeginContact(nullptr, nullptr);
  popup.EndContact(nullptr, nullptr);
  popup.CallInput("hide", 0, 0, nullptr, true);
  popup.CallInput("show", 0, 0, nullptr, true);
  CDrawContext context;
  popup.Draw(context);
  popup.ReleaseUsePrompt();
  TearDown(popup, level);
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
  for (const int32_t kind : {kKindGuideSign, kKindGuideSignPopup})
  {
    CheckObjectBinary(input, kind);
    std::shared_ptr<CObject> object = CheckObjectJson(input, kind);
    if (!object)
      continue;
    if (kind == kKindGuideSign)
      CheckSign(static_cast<CObject_Guide_Sign&>(*object));
    else
      CheckPopup(static_cast<CObject_Guide_Sign_Popup&>(*object));
  }
  return 0;
}
