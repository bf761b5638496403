// Strip buffers, the strip record and strip drawing on the real renderer.
// The strip builder call (RenderStripStripify.cpp) is left out here: only
// the corner merging in front of it is tested.

#include "Vantro/Extras/RenderStrip.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "../GpuTestUtil.h"
#include "Vantro/Arrays.h"

namespace
{
class RenderStrip : public testing::Test
{
protected:
  // A failed ASSERT in SetUp makes gtest skip the test body, so the tests of this fixture use
  // g_Renderer without checking it again.
  void SetUp() override { ASSERT_TRUE(TestRendererUp()); }
};

// Compares bits, not values: 0.0f and -0.0f count as different, and a NaN equals the same NaN.
// This suits checks that data came back untouched.
bool SameVertex(const CVertex_VT& a, const CVertex_VT& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// A record in the stream layout: kind, n, m, indices, vertices.
CByteArray MakeRecord(int32_t kind, int32_t n, int32_t m, const std::vector<uint16_t>& indices,
                      const std::vector<CVertex_VT>& vertices)
{
  CByteStream stream;
  stream.Write(kind);
  // The counts go in as passed and are not taken from the vectors, so a test can claim 0x7FFFFFFF
  // indices over a payload of four.
  stream.Write(n);
  stream.Write(m);
  // data() of an empty vector may be null, so an empty list writes nothing at all.
  if (!indices.empty())
    stream.Write(indices.data(), static_cast<int>(indices.size() * 2));
  if (!vertices.empty())
    stream.Write(vertices.data(), static_cast<int>(vertices.size() * sizeof(CVertex_VT)));
  CByteArray bytes;
  // After the writes the cursor equals the bytes written. With four indices and three vertices
  // that is 12 + 8 + 60 = 80.
  bytes.Resize(stream.Cursor());
  std::memcpy(bytes.Data(), stream.Data(), static_cast<size_t>(stream.Cursor()));
  return bytes;
}

// The last vertex has a z of 0.5, and u and v reach 1 in different vertices, so a scaling of u, of
// v or of z by mistake shows up separately.
const std::vector<CVertex_VT> kThreeVertices = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0.5f, 0, 1}};
// The highest index is 2, so the list needs at least three vertices; the record test pairs it with
// two to get a refusal. Four indices against three vertices also keeps swapped counts from passing
// unnoticed.
const std::vector<uint16_t> kFourIndices = {0, 1, 2, 2};
} // namespace

TEST_F(RenderStrip, QuadHasFourCornersInStripOrder)
{
  CRenderStrip_VT strip;
  strip.BuildQuad(0, 0, 10, 20, 0, 0, 1, 1);
  EXPECT_EQ(strip.m_VertexBuffer.m_iCount, 4);
  EXPECT_EQ(strip.m_IndexBuffer.m_iCount, 4);
  // The order is top left, top right, bottom left, bottom right. Drawn as a triangle strip, 0 1 2
  // and 1 2 3 then cover the whole rectangle.
  const CVertex_VT expected[4] = {{0, 0, 0, 0, 0}, {10, 0, 0, 1, 0}, {0, 20, 0, 0, 1}, {10, 20, 0, 1, 1}};
  std::vector<CVertex_VT> vertices = strip.ReadBackVertices();
  ASSERT_EQ(vertices.size(), 4u);
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(SameVertex(vertices[i], expected[i])) << "vertex " << i;
  EXPECT_EQ(strip.ReadBackIndices(), (std::vector<uint16_t>{0, 1, 2, 3}));

  // Building again replaces the content.
  strip.BuildQuad(1, 1, 2, 2, 0, 0, 1, 1);
  // Vertex 3 is the far corner, so its x comes from the second rectangle's right edge. The count
  // below stays at 4 and does not grow to 8.
  EXPECT_EQ(strip.ReadBackVertices()[3].x, 2.0f);
  EXPECT_EQ(strip.m_VertexBuffer.m_iCount, 4);
}

TEST(RenderStripMesh, CornersMergeOnlyWithEarlierTriangles)
{
  struct CCase
  {
    const char* m_sName;
    std::vector<CVertex_VT> m_lCorners;
    size_t m_iVertices;
    std::vector<uint16_t> m_lIndices;
  };
  // In "shared edge", corners 3 and 5 equal vertices 1 and 2 of the first triangle, and corner 4
  // is new and becomes vertex 3, giving 0 1 2 1 3 2. In "own corners stay apart", corners 0 and 1
  // are equal but belong to one triangle, so both are kept. A NaN is unequal to itself, so corner
  // 3 of the last case gets a new vertex although its bits match corner 0.
  const CCase cases[] = {
      {"shared edge", {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {1, 0, 0, 1, 0}, {1, 1, 0, 1, 1}, {0, 1, 0, 0, 1}}, 4,
       {0, 1, 2, 1, 3, 2}},
      {"own corners stay apart", {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {1, 1, 0, 1, 1}}, 3, {0, 1, 2}},
      {"uv differs", {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {0, 0, 0, 0.5f, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}}, 4,
       {0, 1, 2, 3, 1, 2}},
      {"z differs", {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {0, 0, 1, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}}, 4,
       {0, 1, 2, 3, 1, 2}},
      {"nan never merges", {{NAN, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {NAN, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}},
       4, {0, 1, 2, 3, 1, 2}},
  };
  for (const CCase& c : cases)
  {
    std::vector<CVertex_VT> vertices;
    std::vector<uint16_t> indices;
    // The corner list has no indices of its own: every three entries are one triangle, hence the
    // division by 3. The null stands for no second coordinates.
    EXPECT_TRUE(CollectMeshVertices(c.m_lCorners.data(), static_cast<int>(c.m_lCorners.size() / 3), nullptr, vertices, indices));
    EXPECT_EQ(vertices.size(), c.m_iVertices) << c.m_sName;
    EXPECT_EQ(indices, c.m_lIndices) << c.m_sName;
  }
}

TEST(RenderStripMesh, SecondCoordinatesAndColoursComeFromTheirSources)
{
  const CVertex_VT corners[6] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {1, 0, 0, 1, 0}, {1, 1, 0, 1, 1}, {0, 1, 0, 0, 1}};
  // Corner 3 matches corner 1 in s, t; corner 5 does not match corner 2.
  const float st[12] = {0, 0, 5, 6, 7, 8, 5, 6, 9, 9, 1, 2};
  std::vector<CVertex_VTT> vtt;
  std::vector<uint16_t> indices;
  ASSERT_TRUE(CollectMeshVertices(corners, 2, st, vtt, indices));
  // st holds two floats per corner. Corner 3 has 5, 6 like corner 1 and merges with it. Corner 5
  // has 1, 2 where corner 2 has 7, 8, so it becomes vertex 4 although position and u, v agree.
  EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 1, 3, 4}));
  ASSERT_EQ(vtt.size(), 5u);
  EXPECT_EQ(vtt[4].s, 1.0f);
  EXPECT_EQ(vtt[4].t, 2.0f);

  std::vector<CVertex_VTCC> vtcc;
  // Without the st list, corner 5 merges with corner 2 again, which leaves four vertices. Vertex 3
  // is corner 4, and with no colour source both of its colours come out with all bits set.
  ASSERT_TRUE(CollectMeshVertices(corners, 2, nullptr, vtcc, indices));
  ASSERT_EQ(vtcc.size(), 4u);
  EXPECT_EQ(vtcc[3].colour, 0xFFFFFFFFu);
  EXPECT_EQ(vtcc[3].colour2, 0xFFFFFFFFu);
  EXPECT_EQ(vtcc[3].u, 1.0f);
}

TEST(RenderStripMesh, MoreVerticesThanIndicesReachStopAtTheLastWholeTriangle)
{
  // 21,846 triangles of distinct corners need 65,538 vertices.
  const int triangles = 21846;
  std::vector<CVertex_VT> corners(static_cast<size_t>(triangles) * 3);
  // Floats hold whole numbers exactly up to 2^24, so every corner gets an x of its own and nothing
  // merges.
  for (size_t i = 0; i < corners.size(); ++i)
    corners[i] = {static_cast<float>(i), 0, 0, 0, 0};
  std::vector<CVertex_VT> vertices;
  std::vector<uint16_t> indices;
  // The result is false, yet the output keeps what was collected so far. 21,845 whole triangles
  // make 65,535 vertices with indices 0 to 65,534; the next triangle would need indices up to
  // 65,537, which 16 bits cannot hold, so none of its corners go in.
  EXPECT_FALSE(CollectMeshVertices(corners.data(), triangles, nullptr, vertices, indices));
  EXPECT_EQ(vertices.size(), 65535u);
  EXPECT_EQ(indices.size(), 65535u);
  EXPECT_EQ(indices.back(), 65534);
}

TEST_F(RenderStrip, WriteThenReadReproducesTheLists)
{
  CRenderStrip_VT source;
  source.CreateVertices(kThreeVertices.data(), 3);
  source.CreateIndices(kFourIndices.data(), 4);
  CByteStream out;
  ASSERT_TRUE(source.Write(out, 7));
  // Three int32 header fields, 2 bytes per index and 20 per vertex: 12 + 8 + 60 = 80. A change of
  // this sum is a change of the stored format.
  ASSERT_EQ(out.Cursor(), 12 + 2 * 4 + 20 * 3);

  CByteStream in(out.Data(), out.Cursor());
  CRenderStrip_VT copy;
  ASSERT_TRUE(copy.Read(in, 7));
  // Read has to consume exactly what Write produced, or whatever follows the record in a stream
  // would be read from the wrong place.
  EXPECT_EQ(in.Remaining(), 0);
  EXPECT_EQ(copy.ReadBackIndices(), kFourIndices);
  std::vector<CVertex_VT> vertices = copy.ReadBackVertices();
  ASSERT_EQ(vertices.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_TRUE(SameVertex(vertices[i], kThreeVertices[i]));

  CByteArray scaledRecord = MakeRecord(2, 4, 3, kFourIndices, kThreeVertices);
  CByteStream scaledIn(scaledRecord.Data(), scaledRecord.Size());
  CRenderStrip_VT scaled;
  // ReadScaled is given no kind to compare. The two factors go to u and v: vertex 1 has u 1 * 0.5
  // = 0.5, vertex 2 has v 1 * 4 = 4, and its z stays 0.5.
  ASSERT_TRUE(scaled.ReadScaled(scaledIn, 0.5f, 4.0f));
  vertices = scaled.ReadBackVertices();
  ASSERT_EQ(vertices.size(), 3u);
  EXPECT_EQ(vertices[1].u, 0.5f);
  EXPECT_EQ(vertices[2].v, 4.0f);
  EXPECT_EQ(vertices[2].z, 0.5f);
}

// Bad records never read past the stream; what was made before stays.
TEST_F(RenderStrip, RecordsAreCheckedAgainstTheStreamSize)
{
  struct CCase
  {
    const char* m_sName;
    int32_t m_iKind, m_iN, m_iM;
    std::vector<uint16_t> m_lIndices;
    std::vector<CVertex_VT> m_lVertices;
    int m_iCut; // bytes taken off the end
    bool m_bResult;
    int32_t m_iIndexCount, m_iVertexCount;
    int m_iCursor; // -1: at the end
  };
  // The cursor tells how far Read got: 0 when the 12 header bytes are not all there, 12 when the
  // header is refused or the indices do not fit, 20 once four indices were taken. Indices are
  // checked against the vertex count before their buffer is made, so "index past the vertices"
  // leaves no buffer. "vertices cut" has valid indices and keeps them, then finds 59 of the 60
  // vertex bytes.
  const CCase cases[] = {
      {"empty record", 2, 0, 0, {}, {}, 0, true, 0, 0, -1},
      {"header cut", 2, 0, 0, {}, {}, 1, false, 0, 0, 0},
      {"other kind", 3, 4, 3, kFourIndices, kThreeVertices, 0, false, 0, 0, 12},
      {"indices cut", 2, 4, 3, kFourIndices, {}, 1, false, 0, 0, 12},
      {"vertices cut", 2, 4, 3, kFourIndices, kThreeVertices, 1, false, 4, 0, 20},
      {"huge index count", 2, 0x7FFFFFFF, 0, kFourIndices, {}, 0, false, 0, 0, 12},
      {"huge vertex count", 2, 0, 0x40000000, {}, kThreeVertices, 0, false, 0, 0, 12},
      {"negative counts", 2, -5, -1, {}, {}, 0, false, 0, 0, 12},
      {"negative vertex count", 2, 0, -1, {}, {}, 0, false, 0, 0, 12},
      {"index past the vertices", 2, 4, 2, kFourIndices, {kThreeVertices[0], kThreeVertices[1]}, 0, false, 0, 0, 20},
      {"indices without vertices", 2, 4, 0, kFourIndices, {}, 0, false, 0, 0, 20},
  };
  for (const CCase& c : cases)
  {
    CByteArray record = MakeRecord(c.m_iKind, c.m_iN, c.m_iM, c.m_lIndices, c.m_lVertices);
    int size = record.Size() - c.m_iCut;
    // Copied to an exactly sized heap block so the sanitizer sees any overread.
    std::vector<uint8_t> exact(record.Data(), record.Data() + size);
    CByteStream stream(exact.data(), size);
    CRenderStrip_VT strip;
    EXPECT_EQ(strip.Read(stream, 2), c.m_bResult) << c.m_sName;
    EXPECT_EQ(strip.m_IndexBuffer.m_iCount, c.m_iIndexCount) << c.m_sName;
    EXPECT_EQ(strip.m_VertexBuffer.m_iCount, c.m_iVertexCount) << c.m_sName;
    // A strip without vertices has a null buffer rather than a buffer of size zero, and this also
    // holds for the empty record that reads successfully.
    EXPECT_EQ(strip.m_VertexBuffer.m_spBuffer == nullptr, c.m_iVertexCount == 0) << c.m_sName;
    EXPECT_EQ(stream.Cursor(), c.m_iCursor < 0 ? size : c.m_iCursor) << c.m_sName;
  }
}

TEST_F(RenderStrip, DrawMapsTheSourceRectangleOntoTheDestination)
{
  struct CCase
  {
    CStripRect m_Destination, m_Source;
    int m_iX0, m_iY0, m_iX1, m_iY1;
  };
  // A point goes to destination origin + (point - source origin) * destination size / source size.
  // The quad spans 2,1 to 6,5. Scaled by 2 it becomes 4,2 to 12,10, and the target's height of 8
  // cuts the bottom edge to 8. In the last case the scale is 1 and the offset 8,1, which gives
  // 10,2 to 14,6.
  const CCase cases[] = {
      {{0, 0, 16, 8}, {0, 0, 16, 8}, 2, 1, 6, 5},   // S = D: the strip's own coordinates
      {{0, 0, 16, 8}, {0, 0, 8, 4}, 4, 2, 12, 8},   // scaled by 2
      {{10, 2, 14, 6}, {2, 1, 6, 5}, 10, 2, 14, 6}, // moved
  };
  CImageD3D texture;
  texture.Create(4, 4, ImageFormat_BGRA, ImageFlag_KeepPixelsAfterUpload);
  // With one colour throughout, texture filtering cannot alter the result, so the pixels depend on
  // coverage alone.
  texture.Fill(0xFF00FF00);
  texture.Upload();
  CRenderStrip_VT strip;
  // Built once for all cases: the mapping belongs to the draw, and the vertices in the buffer stay
  // as they are.
  strip.BuildQuad(2, 1, 6, 5, 0, 0, 1, 1);
  std::vector<CImageD3D*> scratch;
  for (const CCase& c : cases)
  {
    CImageD3D target;
    MakeTarget(target, 16, 8);
    {
      RenderLock lock;
      PushRenderTarget(&target);
      ClearRenderTarget(0xFF000000);
      int32_t worldDepth = g_Renderer.m_WorldStack.Count();
      DrawRenderStrip_VT(&texture, scratch, c.m_Destination, c.m_Source, CDrawParams(DrawMode_Copy, 0xFFFFFFFF), strip);
      // Whatever the draw pushes on the world stack it must pop, or later draws would inherit the
      // strip's mapping.
      EXPECT_EQ(g_Renderer.m_WorldStack.Count(), worldDepth);
      // A ring draw after the strip must rebind the ring.
      DrawRect(0, 7, 1, 8, 0, 0xFFFF0000);
      PopRenderTarget();
    }
    std::vector<uint32_t> pixels = ReadPixels(target);
    // The ring's pixel at 0,7 lies outside the expected rectangle of all three cases. After its
    // check it is set back to the background, so ExpectRect can test the full target.
    EXPECT_EQ(pixels[7 * 16 + 0], 0xFFFF0000u);
    pixels[7 * 16 + 0] = 0xFF000000;
    ExpectRect(pixels, 16, c.m_iX0, c.m_iY0, c.m_iX1, c.m_iY1, 0xFF00FF00, 0xFF000000);
  }
}

// The strip's buffers have their cache entries: drawing the same strip again
// binds nothing, another strip or a ring draw in between rebinds only what
// they replaced, and a rebuilt strip (new buffers) is bound again.
TEST_F(RenderStrip, AnUnchangedStripDrawBindsNothing)
{
  CImageD3D texture;
  texture.Create(4, 4, ImageFormat_BGRA, ImageFlag_KeepPixelsAfterUpload);
  texture.Fill(0xFF00FF00);
  texture.Upload();
  CRenderStrip_VT a, b;
  a.BuildQuad(0, 0, 4, 4, 0, 0, 1, 1);
  b.BuildQuad(4, 4, 8, 8, 0, 0, 1, 1);
  std::vector<CImageD3D*> scratch;
  CImageD3D target;
  MakeTarget(target, 8, 8);
  RenderLock lock;
  PushRenderTarget(&target);
  ClearRenderTarget(0xFF000000);
  const CDrawParams params(DrawMode_Copy, 0xFFFFFFFF);
  auto draw = [&](const CRenderStrip_VT& strip) { DrawRenderStrip_VT(&texture, scratch, {0, 0, 8, 8}, {0, 0, 8, 8}, params, strip); };
  struct CBinds
  {
    int m_iVertex, m_iIndex;
  };
  // Returns the difference of the counters around one step, so binds made by earlier steps do not
  // count.
  auto binds = [&](auto step) {
    CRenderStats before = g_Renderer.m_Stats;
    step();
    return CBinds{g_Renderer.m_Stats.m_iVertexBufferChanges - before.m_iVertexBufferChanges,
                  g_Renderer.m_Stats.m_iIndexBufferChanges - before.m_iIndexBufferChanges};
  };
  // This draw is not measured, since what was bound before it is unknown. It puts the buffers of a
  // in place for the comparison that follows.
  draw(a);
  CGpuContext& context = *g_Renderer.m_spContext;
  uint64_t calls = context.GetBindingCallCount();
  CBinds again = binds([&] { draw(a); });
  EXPECT_EQ(again.m_iVertex, 0);
  EXPECT_EQ(again.m_iIndex, 0);
  // Only the matrix upload of the strip's fresh transform ids.
  EXPECT_EQ(context.GetBindingCallCount(), calls + 1);
  CBinds other = binds([&] { draw(b); });
  EXPECT_EQ(other.m_iVertex, 1);
  EXPECT_EQ(other.m_iIndex, 1);
  DrawRect(0, 7, 1, 8, 0, 0xFFFF0000); // the ring takes slot 0, not the indices
  CBinds afterRing = binds([&] { draw(b); });
  EXPECT_EQ(afterRing.m_iVertex, 1);
  EXPECT_EQ(afterRing.m_iIndex, 0);
  b.BuildQuad(4, 0, 8, 4, 0, 0, 1, 1);
  CBinds rebuilt = binds([&] { draw(b); });
  EXPECT_EQ(rebuilt.m_iVertex, 1);
  EXPECT_EQ(rebuilt.m_iIndex, 1);
  PopRenderTarget();
  std::vector<uint32_t> pixels = ReadPixels(target);
  // The ring's pixel lies in the bottom left quarter, the one quarter no strip covers. It is
  // checked, then blackened so the loop below needs no exception.
  EXPECT_EQ(pixels[7 * 8 + 0], 0xFFFF0000u);
  pixels[7 * 8 + 0] = 0xFF000000;
  // a at the top left, b first at the bottom right, rebuilt at the top right.
  for (int y = 0; y < 8; ++y)
  {
    for (int x = 0; x < 8; ++x)
    {
      // For example 5,1 is green from the rebuilt b and 5,5 from the first b, while 1,5 stays
      // black.
      bool green = y < 4 || x >= 4;
      EXPECT_EQ(pixels[y * 8 + x], green ? 0xFF00FF00u : 0xFF000000u) << x << "," << y;
    }
  }
}

// A strip rebuilt on a thread other than the drawing one lets its old
// buffers go only once the drawing thread has given up the render lock:
// the context's bindings of them are the drawing thread's.
TEST_F(RenderStrip, ARebuildOnAnotherThreadWaitsForTheDrawingThread)
{
  CImageD3D texture;
  texture.Create(4, 4, ImageFormat_BGRA, ImageFlag_KeepPixelsAfterUpload);
  texture.Fill(0xFF00FF00);
  texture.Upload();
  CRenderStrip_VT strip;
  strip.BuildQuad(0, 0, 4, 4, 0, 0, 1, 1);
  std::vector<CImageD3D*> scratch;
  CImageD3D target;
  MakeTarget(target, 8, 8);

  // Locked by hand and not with RenderLock, because the lock has to be released in the middle of
  // the test, before the join.
  g_Renderer.LockRender();
  PushRenderTarget(&target);
  ClearRenderTarget(0xFF000000);
  DrawRenderStrip_VT(&texture, scratch, {0, 0, 8, 8}, {0, 0, 8, 8}, CDrawParams(DrawMode_Copy, 0xFFFFFFFF), strip);
  // Weak pointers watch the old buffers without keeping them alive, so expired() tells when the
  // last owner let go.
  const std::weak_ptr<CGpuBuffer> oldVertices = strip.m_VertexBuffer.m_spBuffer;
  const std::weak_ptr<CGpuBuffer> oldIndices = strip.m_IndexBuffer.m_spBuffer;
  std::atomic<bool> started{false};
  std::thread builder([&] {
    started = true;
    strip.BuildQuad(4, 4, 8, 8, 0, 0, 1, 1);
  });
  while (!started)
    std::this_thread::yield();
  // Gives the builder time to reach the point where it must wait. If it is slower than this, the
  // checks still pass, so a busy machine cannot make the test fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // These are EXPECTs because a fatal ASSERT would return with the thread still joinable, and the
  // std::thread destructor would then end the program.
  EXPECT_FALSE(oldVertices.expired()) << "the vertex buffer went while the drawing thread held the lock";
  EXPECT_FALSE(oldIndices.expired()) << "the index buffer went while the drawing thread held the lock";
  PopRenderTarget();
  // Must come before the join: the builder waits for this lock, so joining first would hang both
  // threads.
  g_Renderer.UnlockRender();
  builder.join();
  // After the join neither the strip nor the context's bindings may still hold the old buffers.
  EXPECT_TRUE(oldVertices.expired());
  EXPECT_TRUE(oldIndices.expired());
  const std::vector<CVertex_VT> vertices = strip.ReadBackVertices();
  ASSERT_EQ(vertices.size(), 4u);
  EXPECT_EQ(vertices[0].x, 4.0f);
}

TEST_F(RenderStrip, EmptyStripDrawsNothingAndChangesNoState)
{
  CImageD3D target;
  MakeTarget(target, 8, 8);
  CRenderStrip_VT strip;
  std::vector<CImageD3D*> scratch;
  RenderLock lock;
  PushRenderTarget(&target);
  // Cleared by hand after the target was pushed, so the flag can be set at the end only if the
  // draw set it.
  target.m_uFlags &= ~static_cast<uint32_t>(ImageFlag_GpuNewer);
  int32_t worldDepth = g_Renderer.m_WorldStack.Count();
  // The depth alone would not show a top entry that had been replaced, so its id is compared too.
  int32_t worldId = g_Renderer.m_WorldStack.Top().m_iId;
  CRenderStats before = g_Renderer.m_Stats;
  // The picture is null and the strip has no buffers, so the draw has to return before it uses
  // either.
  DrawRenderStrip_VT(nullptr, scratch, {0, 0, 8, 8}, {0, 0, 8, 8}, CDrawParams(), strip);
  EXPECT_EQ(g_Renderer.m_WorldStack.Count(), worldDepth);
  EXPECT_EQ(g_Renderer.m_WorldStack.Top().m_iId, worldId);
  EXPECT_EQ(std::memcmp(&before, &g_Renderer.m_Stats, sizeof(before)), 0);
  EXPECT_FALSE(target.m_uFlags & ImageFlag_GpuNewer);
  PopRenderTarget();
}

// A quad strip that magnifies its mipmapped picture at every pixel samples
// level 0 alone and lands the pixels the ring's quad with the filtering over
// the levels lands (kept there by a minified quad beside it, off the
// target); drawn smaller, the strip keeps the levels too.
TEST_F(RenderStrip, AQuadStripThatMagnifiesSamplesLevelZeroWithTheSamePixels)
{
  RenderLock lock;
  CImageD3D picture;
  MakeLevelPatternPicture(picture, 777);
  CRenderStrip_VT strip;
  strip.BuildQuad(0, 0, 16, 16, 0, 0, 0.5f, 0.5f);
  std::vector<CImageD3D*> scratch;
  // Returns the pixels and hands out the sampler through the reference. The sampler is read right
  // after the draw, before anything else can bind another one.
  auto drawStrip = [&](const CStripRect& destination, int& sampler) {
    CImageD3D target;
    MakeTarget(target, 40, 40);
    PushRenderTarget(&target);
    ClearRenderTarget(0xFF000000);
    DrawRenderStrip_VT(&picture, scratch, destination, CStripRect{0, 0, 16, 16}, CDrawParams(DrawMode_Copy, 0xFFFFFFFF), strip);
    sampler = g_Renderer.m_aiBoundSamplers[0];
    PopRenderTarget();
    return ReadPixels(target);
  };
  int magnified = -1, smaller = -1;
  // The quad's 16 texels cover 32 pixels here, a magnification of 2. In the next call they cover
  // 10 pixels, which is 1.6 texels per pixel.
  const std::vector<uint32_t> pixels = drawStrip(CStripRect{4, 4, 36, 36}, magnified);
  drawStrip(CStripRect{4, 4, 14, 14}, smaller);
  EXPECT_GE(magnified, 6) << "level 0 alone";
  EXPECT_LT(smaller, 6) << "16 texels on 10 pixels keep the levels";

  CImageD3D target;
  MakeTarget(target, 40, 40);
  PushRenderTarget(&target);
  ClearRenderTarget(0xFF000000);
  // Room for eight vertices, four for each of the two quads.
  CVertexBatch batch(scratch, AllocVertices(8 * static_cast<int>(sizeof(CVertex_VT)), VertexFormat_VT), 8);
  batch.AddRotatedRectQuad_VT(CRectF{4, 4, 36, 36}, CRectF{0.0f, 0.0f, 0.5f, 0.5f}, 0.0f);
  // The batch is flushed with one sampler for both quads. This one squeezes the whole picture into
  // 2 pixels, so the filtering over the levels has to stay on for the first quad as well.
  batch.AddRotatedRectQuad_VT(CRectF{1000, 1000, 1002, 1002}, CRectF{0.0f, 0.0f, 1.0f, 1.0f}, 0.0f);
  FlushQuads_VT(batch, CDrawParams(DrawMode_Copy, 0xFFFFFFFF, &picture));
  // Makes sure the reference really was drawn with the levels; otherwise the comparison would set
  // level 0 against itself.
  EXPECT_LT(g_Renderer.m_aiBoundSamplers[0], 6);
  PopRenderTarget();
  const std::vector<uint32_t> filtered = ReadPixels(target);
  // Two blank targets would also be equal, so one pixel inside the quad must differ from the clear
  // colour.
  EXPECT_NE(pixels[10 * 40 + 10], 0xFF000000u) << "the picture shows";
  int differing = 0;
  for (size_t i = 0; i < pixels.size(); ++i)
    differing += pixels[i] != filtered[i];
  EXPECT_EQ(differing, 0);
}
