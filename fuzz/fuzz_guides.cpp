// Reads arbitrary bytes as the binary cache and as the JSON of the group,
// the guide arrow, the secret circle, the fill and the region. Checks that
// nothing reads past the stream, that what is written back reads to the
// same bytes again, that the JSON text settles after a pass, and that what
// was read never crashes: each built in a level, sent its inputs, asked
// whether it is visible and drawn; a fill flooded on an image the input
// paints; the input as a light-bar colour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <box2d/box2d.h>

#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGroup.h"
#include "Objects/Kestrune_ObjectGuides.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
const int32_t kKinds[] = {ObjectKind_Group, 97, 98, 99, 100};

void CheckInLevel(const std::shared_ptr<CObject>& object)
{
  CLevel level;
  level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
  object->m_pLevel = &level;
  object->m_iId = 7;
  object->m_iX %= 100000;
  object->m_iY %= 100000;
  level.m_lObjects.push_back(object);
  // A member naming the object, so that a group has one and a circle's
  // group may be this one.
  if (CGroupable* groupable = object->GetGroupable())
    groupable->m_iGroupId = groupable->m_iGroupId > 0 ? 7 : groupable->m_iGroupId;
  object->Reset();
  object->Create();
  for (const char* input : {"show", "hide", "blink", "hide", "show", "enter"})
    object->CallInput(input, 0, 0, nullptr, true);
  CObject* members[kGroupShuffleMax];
  const int count = CGroupable::GetShuffledMembers(*object, members);
  if (count < 1 || count > kGroupShuffleMax)
    abort();
  CDrawContext context;
  context.m_ViewRect = CFloatRect{-1000.0f, -1000.0f, 1000.0f, 1000.0f};
  for (int32_t mode : {0, 2, 4})
  {
    context.m_iViewMode = mode;
    if (object->IsVisible(context))
      object->Draw(context);
  }
  char label[256];
  object->GetEditLabel(label);
  if (object->m_pBody)
  {
    level.m_pWorld->DestroyBody(object->m_pBody);
    object->m_pBody = nullptr;
  }
  level.m_lObjects.clear();
  object->m_pLevel = nullptr;
}

// The input's bytes as a picture's alpha, flooded from its first pixel.
void CheckFill(const std::string& input)
{
  const int w = 1 + static_cast<int>(input.size() % 61);
  const int h = 1 + static_cast<int>(input.size() / 61 % 37);
  CImageBase source, mask;
  source.Create(w, h, ImageFormat_BGRA, 0);
  mask.Create(w, h, ImageFormat_BGRA, 0);
  mask.Fill(0);
  uint32_t* pixels = reinterpret_cast<uint32_t*>(source.m_Pixels.Data());
  for (int i = 0; i < w * h; ++i)
  {
    const uint8_t byte = input.empty() ? 0 : static_cast<uint8_t>(input[static_cast<size_t>(i) % input.size()]);
    pixels[(i / w) * source.m_iTextureWidth + i % w] = (byte & 1) ? 0xFF000000u : 0x00000000u;
  }
  CFloodFillWork work;
  work.m_pSource = &source;
  work.m_pMask = &mask;
  FloodFill(work, 0, 0, kGuideFillValue);
  if (work.m_uMostPending > static_cast<size_t>(w) * h + 1)
    abort();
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
  for (const int32_t kind : kKinds)
  {
    CheckObjectBinary(input, kind);
    if (std::shared_ptr<CObject> object = CheckObjectJson(input, kind))
      CheckInLevel(object);
  }
  CheckFill(input);
  if (ParseHexColor(input.c_str()) > 0xFFFFFFu)
    abort();
  return 0;
}
