// Reads arbitrary bytes as a processed animation file. An object that reads
// writes bytes that read back and write the same bytes again, and it can be
// posed and bounded without faults.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Vantro/Arrays.h"
#include "Vantro/Extras/2DAnim/AnimObject2D.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  // An owned copy of exactly the input, so that a read past it is caught.
  CByteArray bytes;
  bytes.Allocate(static_cast<int>(size));
  if (size)
    memcpy(bytes.Data(), data, size);
  CByteStream stream(std::move(bytes));

  CAnimObject2D object;
  if (!object.ReadAnm(stream))
    return 0;
  if (object.m_lBones.size() > static_cast<size_t>(kAnimMaxBones) || object.m_lLayers.size() > static_cast<size_t>(kAnimMaxLayers))
    abort();

  CByteStream written;
  if (!object.WriteAnm(written))
    abort();
  CAnimObject2D again;
  CByteStream input(written.Data(), written.Cursor());
  if (!again.ReadAnm(input) || input.Remaining() != 0)
    abort();
  CByteStream rewritten;
  if (!again.WriteAnm(rewritten) || rewritten.Cursor() != written.Cursor() ||
      memcmp(rewritten.Data(), written.Data(), static_cast<size_t>(written.Cursor())) != 0)
    abort();

  // Every action at a few times, blended over the first; then the bounds.
  auto pose = std::make_unique<CAnimPose>();
  const int64_t times[] = {0, -3 * kAnimTickOne, 7 * kAnimTickOne + kAnimTickOne / 3, int64_t(1) << 62};
  size_t actions = object.m_lActions.size() < 8 ? object.m_lActions.size() : 8;
  for (size_t a = 0; a < actions; ++a)
  {
    for (int64_t time : times)
    {
      object.EvaluateAction(0, true, time, *pose);
      object.BlendAction(static_cast<int>(a), (time & 1) != 0, time, *pose, 0.5f);
      object.ComputeBoneMatrices(*pose);
      object.TransformBone(*pose, 0, CMatrix3::Identity());
      float x, y, angle;
      object.GetBoneTransformAt(static_cast<int>(object.m_lBones.size()) - 1, static_cast<int>(a), false, time, 1.0f, x, y, angle);
    }
  }
  object.ComputeBindPose();
  object.ComputeRestBounds();
  object.ComputeAnimBounds();
  return 0;
}
