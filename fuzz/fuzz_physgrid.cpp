// Reads arbitrary bytes as the binary cache and as the JSON of the physics
// grid art kind (gfx_phys_grid), alone and as a level's object list, then
// sizes its grid, steps it and pushes it with speeds taken from the input:
// any grid size, attachment, parallax or spring setting keeps the grid
// finite and within its reach, never a crash, an overflow or a NaN.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfxPhysGrid.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
float FloatAt(const std::string& input, size_t at)
{
  float value = 0.0f;
  if (input.size() >= at + sizeof(value))
    memcpy(&value, input.data() + at, sizeof(value));
  return value;
}

void AskGrid(CObject& object, const std::string& input)
{
  const int32_t key = object.GetLayerKey();
  if (key < 0 || (key >> 16) > 32)
    abort();
  char label[256];
  object.GetEditLabel(label);
  object.SnapEditSize(CIntPair{123, 45}, 16);
  object.SnapEditPosition(CIntPoint{-7, 9}, 16);
  auto* grid = dynamic_cast<CObject_Gfx_Phys_Grid*>(&object);
  if (!grid)
    return;
  if (grid->m_lPoints.size() < static_cast<size_t>(grid->SimAcross()) * static_cast<size_t>(grid->SimDown()))
    abort();
  for (int step = 0; step < 24; ++step)
  {
    const CVector2 point = grid->RestPosition(step % std::max(grid->SimAcross(), 1), 0);
    grid->PushGrid(point, CVector2{FloatAt(input, 4 * step), FloatAt(input, 4 * step + 2)}, FloatAt(input, step));
    grid->StepGrid(step * 977 - 5000);
  }
  for (const CPhysGridPoint& p : grid->m_lPoints)
  {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.vx) || !std::isfinite(p.vy))
      abort();
    if (std::fabs(p.x) > kPhysGridMaxDisplacement || std::fabs(p.y) > kPhysGridMaxDisplacement)
      abort();
  }
  CPhysGridConstants block;
  grid->FillConstants(block);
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
  CheckObjectBinary(input, ObjectKind_GfxPhysGrid);
  if (std::shared_ptr<CObject> object = CheckObjectJson(input, ObjectKind_GfxPhysGrid))
  {
    object->Reset();
    object->Create();
    AskGrid(*object, input);
  }
  CLevel level;
  level.m_sName = "fuzz_physgrid";
  if (SetUpLevelFromJson(level, input, 64))
  {
    for (const std::shared_ptr<CObject>& object : level.m_lObjects)
      AskGrid(*object, input);
  }
  level.ResetRuntime();
  return 0;
}
