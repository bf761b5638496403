// The vertex stream: ring reservations, the one-time large-batch message and
// the quad emitters (drawing itself is in Renders/D3D/RendererDrawTest.cpp).

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/VertexBatch.h"

namespace
{
constexpr float kPi = 3.14159265358979f;

// Each search resumes one character after the last hit, so overlapping matches count as well: "aa"
// is found twice in "aaa".
size_t Count(const std::string& text, const std::string& what)
{
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}
} // namespace

TEST(VertexRing, ReservationsStartOnAWholeVertexAndWrapWhenFull)
{
  struct CCase
  {
    int m_iEnd, m_iBytes, m_iStride;
    bool m_bWraps;
    int m_iStart, m_iNewEnd;
  };
  // The expected start is the old end raised to a multiple of the stride, and the new end is that
  // start plus the bytes: 130 with stride 16 gives 144, then 144 + 16 = 160. A range may touch the
  // end of the ring but not cross it; otherwise it starts again at 0.
  const CCase cases[] = {
      {100, 20, 20, false, 100, 120},   // VT, already a multiple
      {120, 12, 12, false, 120, 132},   // V
      {130, 16, 16, false, 144, 160},   // VC, raised
      {0, 28, 28, false, 0, 28},
      {kDynamicVertexBytes - 16, 16, 16, false, kDynamicVertexBytes - 16, kDynamicVertexBytes}, // ends exactly at the end
      {kDynamicVertexBytes - 16, 17, 16, true, 0, 17},                                          // one byte more wraps
      {kDynamicVertexBytes - 5, 24, 24, true, 0, 24},
  };
  for (const CCase& c : cases)
  {
    // -1 is no multiple of any stride here, so a start that was never filled in fails the checks
    // below.
    int start = -1, end = -1;
    EXPECT_EQ(ReserveVertexRange(c.m_iEnd, c.m_iBytes, c.m_iStride, kDynamicVertexBytes, start, end), c.m_bWraps) << c.m_iEnd;
    EXPECT_EQ(start, c.m_iStart) << c.m_iEnd;
    EXPECT_EQ(end, c.m_iNewEnd) << c.m_iEnd;
    // Only a whole multiple of the stride can be named by a vertex index: byte 144 with stride 16
    // is vertex 9.
    EXPECT_EQ(start % c.m_iStride, 0);
  }
  // Bytes per vertex in the order of the format enum, so a format added or moved there needs the
  // same change here.
  const int strides[VertexFormat_Count] = {12, 16, 20, 24, 28, 32, 28};
  for (int format = 0; format < VertexFormat_Count; ++format)
    EXPECT_EQ(VertexFormatStride(format), strides[format]);
  // The count itself is one past the last format and yields 0 instead of a stride.
  EXPECT_EQ(VertexFormatStride(VertexFormat_Count), 0);
}

TEST(VertexRing, TheLargeBatchMessageComesOnceAndTheReservationIsServed)
{
  CRendererD3D& renderer = g_Renderer;
  RenderLock lock;
  // The flag lives in the global renderer, so it is saved, cleared to make the message possible
  // again, and put back for later tests.
  uint8_t warned = renderer.m_bLargeAllocWarned;
  renderer.m_bLargeAllocWarned = 0;
  testing::internal::CaptureStdout();
  // One byte below 64k, exactly 64k, and above. The log is counted over all three, so the test
  // proves one message in total, not which size raised it.
  for (int bytes : {65535, 65536, 70000})
  {
    void* memory = AllocVertices(bytes, VertexFormat_V);
    ASSERT_NE(memory, nullptr);
    static_cast<uint8_t*>(memory)[bytes - 1] = 1; // the whole reservation is writable
    renderer.EndVertexWrite();
  }
  std::string log = testing::internal::GetCapturedStdout();
  renderer.m_bLargeAllocWarned = warned;
  EXPECT_EQ(Count(log, "Requested vertex buffer larger than 64k. This will crash the PS4."), 1u) << log;
}

TEST(VertexRing, ReservationsBeyondTheRingAreRefusedButWritable)
{
  RenderLock lock;
  uint8_t warned = g_Renderer.m_bLargeAllocWarned;
  // Marks the large-batch message as already given, so that the captured text shows the refusal
  // and not that message.
  g_Renderer.m_bLargeAllocWarned = 1;
  testing::internal::CaptureStdout();
  // One 12-byte vertex more than the whole ring, so wrapping to the start cannot make it fit.
  uint8_t* memory = static_cast<uint8_t*>(AllocVertices(kDynamicVertexBytes + 12, VertexFormat_V));
  std::string log = testing::internal::GetCapturedStdout();
  // Restored before the assertion, which would leave the test at once on failure.
  g_Renderer.m_bLargeAllocWarned = warned;
  ASSERT_NE(memory, nullptr);
  memory[kDynamicVertexBytes + 11] = 1;
  EXPECT_NE(log.find("RendererD3D_Draw.cpp"), std::string::npos);
  EXPECT_FALSE(g_Renderer.EndVertexWrite()); // nothing reached the GPU, so nothing is drawn
}

TEST(QuadEmitters, AxisAlignedQuadsListTheirCornersInStripOrder)
{
  std::vector<CImageD3D*> scratch;
  CVertex_VT vt[4];
  // The batch writes straight into the local array, so the vertices can be read back without the
  // ring or a lock.
  CVertexBatch batch(scratch, vt);
  // Centre, half size, far texture corner and angle: x runs over 10 - 5 to 10 + 5 and y over 20 -
  // 2 to 20 + 2.
  batch.AddRotatedQuad_VT({10, 20}, {5, 2}, {1.0f, 0.5f}, 0.0f);
  // The cursor moves on by four vertices of 20 bytes.
  EXPECT_EQ(batch.m_pCursor, reinterpret_cast<uint8_t*>(vt) + 80);
  const float corners[4][2] = {{5, 18}, {15, 18}, {5, 22}, {15, 22}};
  const float uvs[4][2] = {{0, 0}, {1, 0}, {0, 0.5f}, {1, 0.5f}};
  for (int i = 0; i < 4; ++i)
  {
    EXPECT_FLOAT_EQ(vt[i].x, corners[i][0]);
    EXPECT_FLOAT_EQ(vt[i].y, corners[i][1]);
    EXPECT_FLOAT_EQ(vt[i].z, 0.0f);
    EXPECT_FLOAT_EQ(vt[i].u, uvs[i][0]);
    EXPECT_FLOAT_EQ(vt[i].v, uvs[i][1]);
  }

  CVertex_VTC vtc[8];
  CVertexBatch colours(scratch, vtc);
  colours.AddRotatedQuad_VTC({0, 0}, {1, 1}, 0x11223344, {2, 3}, 0.0f);
  // The second quad follows the first in the same array, from vertex 4. Its rectangle is read as
  // left, top, right, bottom, so vertex 5 has u = 0.75 and vertex 6 has v = 1.
  colours.AddRotatedRectQuad_VTC({4, 4}, {2, 1}, 0x55667788, {0.25f, 0.5f, 0.75f, 1.0f}, 0.0f);
  EXPECT_EQ(colours.m_pCursor, reinterpret_cast<uint8_t*>(vtc) + 192);
  for (int i = 0; i < 4; ++i)
  {
    EXPECT_EQ(vtc[i].colour, 0x11223344u);
    EXPECT_EQ(vtc[4 + i].colour, 0x55667788u);
  }
  EXPECT_FLOAT_EQ(vtc[3].u, 2.0f);
  EXPECT_FLOAT_EQ(vtc[3].v, 3.0f);
  EXPECT_FLOAT_EQ(vtc[4].x, 2.0f);
  EXPECT_FLOAT_EQ(vtc[4].y, 3.0f);
  EXPECT_FLOAT_EQ(vtc[5].u, 0.75f);
  EXPECT_FLOAT_EQ(vtc[6].v, 1.0f);
}

TEST(QuadEmitters, RotatedQuadsTurnClockwiseAboutTheirCentre)
{
  std::vector<CImageD3D*> scratch;
  const float angle = kPi / 2;
  CVertex_VT vt[4];
  CVertexBatch batch(scratch, vt);
  batch.AddRotatedRectQuad_VT({0, 0, 4, 2}, {0.1f, 0.2f, 0.3f, 0.4f}, angle);
  // c = (2, 1), half size (2, 1); R(x, y) = (-y, x) for a quarter turn.
  const float corners[4][2] = {{3, -1}, {3, 3}, {1, -1}, {1, 3}};
  // The texture coordinates stay with their corners and do not turn with the quad.
  const float uvs[4][2] = {{0.1f, 0.2f}, {0.3f, 0.2f}, {0.1f, 0.4f}, {0.3f, 0.4f}};
  for (int i = 0; i < 4; ++i)
  {
    // A tolerance is needed because the cosine of a float quarter turn is not exactly 0.
    EXPECT_NEAR(vt[i].x, corners[i][0], 1e-5f) << i;
    EXPECT_NEAR(vt[i].y, corners[i][1], 1e-5f) << i;
    EXPECT_FLOAT_EQ(vt[i].u, uvs[i][0]);
    EXPECT_FLOAT_EQ(vt[i].v, uvs[i][1]);
  }

  CVertex_VTTC vttc[4];
  CVertexBatch twoSets(scratch, vttc);
  // The same rectangle given as centre and half size, so the corners above apply again. The two
  // texture rectangles differ, so swapped sets would show in vertices 1 and 2.
  twoSets.AddRotatedQuad_VTTC({2, 1}, {2, 1}, 0xFFFFFFFF, {0, 0, 1, 1}, {0.5f, 0.5f, 0.75f, 1.0f}, angle);
  EXPECT_EQ(twoSets.m_pCursor, reinterpret_cast<uint8_t*>(vttc) + 128);
  for (int i = 0; i < 4; ++i)
  {
    EXPECT_NEAR(vttc[i].x, corners[i][0], 1e-5f);
    EXPECT_NEAR(vttc[i].y, corners[i][1], 1e-5f);
  }
  EXPECT_FLOAT_EQ(vttc[1].u, 1.0f);
  EXPECT_FLOAT_EQ(vttc[1].s, 0.75f);
  EXPECT_FLOAT_EQ(vttc[2].t, 1.0f);
}

TEST(QuadEmitters, SecondCoordinatesTurnAboutTheMiddleOfTheirExtent)
{
  std::vector<CImageD3D*> scratch;
  CVertex_VTT vtt[4];
  CVertexBatch batch(scratch, vtt);
  batch.AddQuadRotatedUV2_VTT({10, 10}, {2, 3}, {1, 1}, {4, 2}, 0.0f);
  EXPECT_EQ(batch.m_pCursor, reinterpret_cast<uint8_t*>(vtt) + 112);
  // Half the diagonal of the 4 by 2 extent, about 2.236. It is used for both axes around the
  // middle (2, 1), so the first vertex gets about (4.236, 3.236).
  const float r = 0.5f * std::sqrt(20.0f);
  // Unlike the other emitters, this one starts at the corner with the larger x and y, and steps
  // through y before x.
  const float expected[4][6] = {
      {12, 13, 1, 1, 2 + r, 1 + r},
      {12, 7, 1, 0, 2 + r, 1 - r},
      {8, 13, 0, 1, 2 - r, 1 + r},
      {8, 7, 0, 0, 2 - r, 1 - r},
  };
  for (int i = 0; i < 4; ++i)
  {
    const float actual[6] = {vtt[i].x, vtt[i].y, vtt[i].u, vtt[i].v, vtt[i].s, vtt[i].t};
    for (int k = 0; k < 6; ++k)
      EXPECT_NEAR(actual[k], expected[i][k], 1e-5f) << i << "/" << k;
  }
  // A quarter turn moves only the second set: (r, r) turns to (-r, r).
  batch = CVertexBatch(scratch, vtt);
  batch.AddQuadRotatedUV2_VTT({10, 10}, {2, 3}, {1, 1}, {4, 2}, kPi / 2);
  EXPECT_FLOAT_EQ(vtt[0].x, 12.0f);
  EXPECT_NEAR(vtt[0].s, 2 - r, 1e-5f);
  EXPECT_NEAR(vtt[0].t, 1 + r, 1e-5f);
}
