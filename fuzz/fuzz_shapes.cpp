// Reads arbitrary bytes as the binary cache and as the JSON of the shape
// kinds (circle, box, line), of the trigger kinds and of a kind holding
// course corrections. Checks that nothing reads past the stream, that what
// is written back reads to the same bytes again, and that the JSON text
// settles after a pass.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "Objects/Kestrune_CourseCorrection.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/Arrays.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
constexpr int32_t kCircleKind = 2;
constexpr int32_t kBoxKind = 92;
constexpr int32_t kLineKind = 21;
// The trigger kinds beside the line, whose keys and old keys it reads too.
constexpr int32_t kTriggerKinds[] = {20, 24, 25, 26, 27, 28, 29, 30};

class CObject_Corrected : public CObject
{
public:
  CObject_Corrected() { m_iKind = ObjectKind_Group; }
  void Serialize(CSerializer& s) override
  {
    CObject::Serialize(s);
    m_Correction.Serialize(s);
    m_Side.SerializeSide(s, "2");
  }
  CCourseCorrection m_Correction;
  CCourseCorrection m_Side;
};

// Angles settle into one turn and floats into their text on the first pass.
template <typename Make>
void Check(const std::string& input, Make make)
{
  CheckBinaryOf(input, make);
  CheckJsonOf(input, make);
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
  Check(input, [] { return CreateObjectById(kCircleKind, nullptr); });
  Check(input, [] { return CreateObjectById(kBoxKind, nullptr); });
  Check(input, [] { return CreateObjectById(kLineKind, nullptr); });
  for (int32_t kind : kTriggerKinds)
    Check(input, [kind] { return CreateObjectById(kind, nullptr); });
  Check(input, [] { return std::shared_ptr<CObject>(std::make_shared<CObject_Corrected>()); });
  return 0;
}
