// Image primitives: the vertices each one writes, the tiles of the slice
// layouts, and a panel drawn through the renderer and read back.

#include <cmath>
#include <cstring>
#include <vector>

#include "GpuTestUtil.h"
#include "Vantro/RenderImages.h"

namespace
{
// A batch over a buffer of the test's own, with room for one quad.
struct CQuadBuffer
{
  // Members are built in declaration order, so the scratch list exists before the batch takes it.
  // The bytes are cleared in the body, after the batch has been given their address. The 4 is the
  // room in vertices, one quad.
  CQuadBuffer() : m_Batch(m_lScratch, m_aBytes, 4) { std::memset(m_aBytes, 0, sizeof(m_aBytes)); }
  // The same bytes can be read in either vertex format. The caller has to pick the one the builder
  // wrote, as nothing in the buffer records it.
  const CVertex_VT* VT() const { return reinterpret_cast<const CVertex_VT*>(m_aBytes); }
  const CVertex_VTT* VTT() const { return reinterpret_cast<const CVertex_VTT*>(m_aBytes); }
  // Counts bytes, not vertices, from how far the builder moved the batch's cursor. A refused build
  // leaves it at 0.
  int Written() const { return static_cast<int>(m_Batch.m_pCursor - m_aBytes); }

  // Must stay declared before m_Batch, whose constructor takes it.
  std::vector<CImageD3D*> m_lScratch;
  // Sized for the format with the second coordinate pair, so a quad of either format fits. The
  // alignment lets the bytes be read through the casts above.
  alignas(16) uint8_t m_aBytes[4 * sizeof(CVertex_VTT)];
  CVertexBatch m_Batch;
};

// One expected vertex. The four of a quad follow the image's own corners: top left, top right,
// bottom left, bottom right. Mirroring or turning changes x and y but leaves u and v with their
// corner.
struct CCorner
{
  float x, y, u, v;
};

// Compares position and texture coordinates with a tolerance, but z exactly. The byte count is
// asserted first so that a short write fails there instead of comparing cleared vertices; the
// assertion leaves this function, not the calling test.
void ExpectQuad(const CQuadBuffer& buffer, const CCorner (&expected)[4])
{
  ASSERT_EQ(buffer.Written(), 4 * static_cast<int>(sizeof(CVertex_VT)));
  for (int i = 0; i < 4; ++i)
  {
    SCOPED_TRACE(testing::Message() << "corner " << i);
    const CVertex_VT& vertex = buffer.VT()[i];
    EXPECT_NEAR(vertex.x, expected[i].x, 1e-4f);
    EXPECT_NEAR(vertex.y, expected[i].y, 1e-4f);
    EXPECT_EQ(vertex.z, 0.0f);
    EXPECT_NEAR(vertex.u, expected[i].u, 1e-6f);
    EXPECT_NEAR(vertex.v, expected[i].v, 1e-6f);
  }
}

// A 100 x 50 image in the corner of a 128 x 64 texture, so its far edge lies at 100/128 = 50/64 =
// 0.78125 and not at 1. A builder that forgot the padding would fail on these numbers.
const CImageExtent kPadded = {100, 50, 128, 64};

// The cell cases work on a 4 x 2 sheet of 64 x 32, so a cell is 16 x 16. Index 9 wraps past the 8
// cells to 1: u runs 16/64 to 32/64, and scale (1, 2) about (10, 10) gives x 2 to 18 and y -6 to
// 26. Index -1 does not wrap but gives column -1, u from -0.25 to 0. In the 66 x 33 sheet the cell
// size 16.5 is cut to 16, so cell 5 starts at pixel (16, 16).
TEST(RenderImages, QuadsOfTheWholeImageAndOfCells)
{
  struct CCase
  {
    const char* m_pName;
    CImageExtent m_Image;
    // A plain function pointer, which the lambdas convert to because they capture nothing.
    // Builders without a result are wrapped to return true, so the loop can check each case alike.
    bool (*m_pfnBuild)(CVertexBatch& batch, const CImageExtent& image);
    CCorner m_aCorners[4];
  };
  const float u = 0.78125f, v = 0.78125f;
  // The centre (200, 100) with half sizes 50 and 25 gives x 150 to 250 and y 75 to 125; a scale of
  // -1 swaps the two x values. Fitting 200 x 100 to a width of 50 scales by 0.25, so the height is
  // 25 and y runs from -12.5 to 12.5. The source rectangle is divided by the texture's size, not
  // the image's: 32/128 = 0.25 and 48/64 = 0.75.
  const CCase cases[] = {
      {"whole image, padded texture", kPadded,
       [](CVertexBatch& b, const CImageExtent& i) { BuildImage(b, i, {200, 100}, {1, 1}, 0); return true; },
       {{150, 75, 0, 0}, {250, 75, u, 0}, {150, 125, 0, v}, {250, 125, u, v}}},
      {"mirrored left to right", kPadded,
       [](CVertexBatch& b, const CImageExtent& i) { BuildImage(b, i, {200, 100}, {-1, 1}, 0); return true; },
       {{250, 75, 0, 0}, {150, 75, u, 0}, {250, 125, 0, v}, {150, 125, u, v}}},
      {"a quarter turn clockwise", kPadded,
       [](CVertexBatch& b, const CImageExtent& i) { BuildImage(b, i, {0, 0}, {1, 1}, static_cast<float>(M_PI / 2)); return true; },
       {{25, -50, 0, 0}, {25, 50, u, 0}, {-25, -50, 0, v}, {-25, 50, u, v}}},
      {"fit width keeps the aspect", {200, 100, 256, 128},
       [](CVertexBatch& b, const CImageExtent& i) { return BuildImageScaled(b, i, {0, 0}, 50, 0); },
       {{-25, -12.5f, 0, 0}, {25, -12.5f, 0.78125f, 0}, {-25, 12.5f, 0, 0.78125f}, {25, 12.5f, 0.78125f, 0.78125f}}},
      {"margin of 5% beyond each edge", kPadded,
       [](CVertexBatch& b, const CImageExtent& i) { BuildImageWithMargin(b, i, {0, 0}, {2, 1}); return true; },
       {{-110, -27.5f, -0.05f * u, -0.05f * v},
        {110, -27.5f, 1.05f * u, -0.05f * v},
        {-110, 27.5f, -0.05f * u, 1.05f * v},
        {110, 27.5f, 1.05f * u, 1.05f * v}}},
      {"the margin's quad turned a quarter clockwise", kPadded,
       [](CVertexBatch& b, const CImageExtent& i) {
         // Scale (2, 1) makes the quad 200 x 50, and 5% beyond each edge adds 10 and 2.5, so the
         // half sizes are 110 and 27.5. With y pointing down, a clockwise quarter turn takes (x,
         // y) to (-y, x): the top left (-110, -27.5) lands on (27.5, -110).
         BuildImageWithMargin(b, i, {0, 0}, {2, 1}, static_cast<float>(M_PI / 2));
         return true;
       },
       {{27.5f, -110, -0.05f * u, -0.05f * v},
        {27.5f, 110, 1.05f * u, -0.05f * v},
        {-27.5f, -110, -0.05f * u, 1.05f * v},
        {-27.5f, 110, 1.05f * u, 1.05f * v}}},
      {"cell 9 of a 4 x 2 sheet is column 1 of row 0", {64, 32, 64, 64},
       [](CVertexBatch& b, const CImageExtent& i) { return BuildImageCell(b, i, {10, 10}, {1, 2}, 9, 4, 2); },
       {{2, -6, 0.25f, 0}, {18, -6, 0.5f, 0}, {2, 26, 0.25f, 0.25f}, {18, 26, 0.5f, 0.25f}}},
      {"cell -1 lies left of the sheet", {64, 32, 64, 64},
       [](CVertexBatch& b, const CImageExtent& i) { return BuildImageCell(b, i, {0, 0}, {1, 1}, -1, 4, 2); },
       {{-8, -8, -0.25f, 0}, {8, -8, 0, 0}, {-8, 8, -0.25f, 0.25f}, {8, 8, 0, 0.25f}}},
      {"cells are whole pixels", {66, 33, 128, 64},
       [](CVertexBatch& b, const CImageExtent& i) { return BuildImageCell(b, i, {0, 0}, {1, 1}, 5, 4, 2); },
       {{-8, -8, 16.0f / 128, 16.0f / 64}, {8, -8, 32.0f / 128, 16.0f / 64}, {-8, 8, 16.0f / 128, 32.0f / 64},
        {8, 8, 32.0f / 128, 32.0f / 64}}},
      {"standing on the pivot", kPadded,
       [](CVertexBatch& b, const CImageExtent& i) { BuildImagePivotBottom(b, i, {300, 200}, {1, 1}, 0); return true; },
       {{250, 150, 0, 0}, {350, 150, u, 0}, {250, 200, 0, v}, {350, 200, u, v}}},
      {"the top swings, the base stays", kPadded,
       [](CVertexBatch& b, const CImageExtent& i) {
         // Unturned, the quad stands on the origin with its top corners at (-50, -50) and (50,
         // -50). The turn takes these to (50, -50) and (50, 50), while the base keeps y = 0 and x
         // from -50 to 50, so the image is sheared and not rotated.
         BuildImagePivotBottom(b, i, {0, 0}, {1, 1}, static_cast<float>(M_PI / 2));
         return true;
       },
       {{50, -50, 0, 0}, {50, 50, u, 0}, {-50, 0, 0, v}, {50, 0, u, v}}},
      {"a source rectangle in texture pixels", kPadded,
       [](CVertexBatch& b, const CImageExtent& i) { BuildImageRect(b, i, {1, 2, 11, 22}, {32, 16, 64, 48}); return true; },
       {{1, 2, 0.25f, 0.25f}, {11, 2, 0.5f, 0.25f}, {1, 22, 0.25f, 0.75f}, {11, 22, 0.5f, 0.75f}}},
      {"along a segment, u across and v along", kPadded,
       [](CVertexBatch& b, const CImageExtent& i) { return BuildImageLine(b, i, {0, 0}, {10, 0}, 2); },
       {{0, 1, 0, 0}, {0, -1, u, 0}, {10, 1, 0, v}, {10, -1, u, v}}},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    // A new buffer for each case, so the cursor starts at 0 and no vertices of an earlier case can
    // pass for this one's.
    CQuadBuffer buffer;
    EXPECT_TRUE(c.m_pfnBuild(buffer.m_Batch, c.m_Image));
    ExpectQuad(buffer, c.m_aCorners);
  }
}

TEST(RenderImages, DualRectangleCarriesTheSecondCoordinates)
{
  CQuadBuffer buffer;
  BuildImageRectDualUV(buffer.m_Batch, kPadded, {0, 0, 8, 4}, {0, 0, 64, 32}, {0.1f, 0.2f, 0.9f, 0.7f});
  // The cursor must have moved by the larger vertex size; four vertices of the single-coordinate
  // format would give a smaller count.
  ASSERT_EQ(buffer.Written(), 4 * static_cast<int>(sizeof(CVertex_VTT)));
  const float expected[4][6] = {{0, 0, 0.5f, 0, 0.1f, 0.2f}, {8, 0, 0.5f * 1, 0, 0.9f, 0.2f}, {0, 4, 0, 0.5f, 0.1f, 0.7f},
                                {8, 4, 0.5f, 0.5f, 0.9f, 0.7f}};
  for (int i = 0; i < 4; ++i)
  {
    const CVertex_VTT& vertex = buffer.VTT()[i];
    EXPECT_EQ(vertex.x, expected[i][0]) << i;
    EXPECT_EQ(vertex.y, expected[i][1]) << i;
    // Bit 0 of the index selects the right column and bit 1 the bottom row. The source 64 x 32 in
    // a 128 x 64 texture ends at 0.5 both ways, while s and t are the last rectangle passed
    // through undivided.
    EXPECT_FLOAT_EQ(vertex.u, (i & 1) ? 0.5f : 0.0f) << i;
    EXPECT_FLOAT_EQ(vertex.v, (i & 2) ? 0.5f : 0.0f) << i;
    EXPECT_FLOAT_EQ(vertex.s, expected[i][4]) << i;
    EXPECT_FLOAT_EQ(vertex.t, expected[i][5]) << i;
  }
}

// Geometry that has no meaning is refused and writes nothing.
TEST(RenderImages, DegenerateInputsWriteNothing)
{
  // One buffer per refusal, so a stray write can be traced to its call.
  CQuadBuffer line, grid, rows, width;
  // Equal end points leave the line without a direction to build a normal from.
  EXPECT_FALSE(BuildImageLine(line.m_Batch, kPadded, {3, 4}, {3, 4}, 2));
  // A sheet of 0 columns, and below one of 0 rows, has no cell size: the image would be divided by
  // zero.
  EXPECT_FALSE(BuildImageCell(grid.m_Batch, kPadded, {0, 0}, {1, 1}, 3, 0, 2));
  EXPECT_FALSE(BuildImageCell(rows.m_Batch, kPadded, {0, 0}, {1, 1}, 3, 4, 0));
  // Fitting to a width divides by the image's width, which is 0 here.
  EXPECT_FALSE(BuildImageScaled(width.m_Batch, {0, 10, 16, 16}, {0, 0}, 50, 0));
  for (const CQuadBuffer* buffer : {&line, &grid, &rows, &width})
    EXPECT_EQ(buffer->Written(), 0);
  // What counts is the texture's size, by which texture coordinates are divided. A width of 0 is
  // refused, while an empty image in a 1 x 1 texture passes.
  EXPECT_FALSE(IsDrawableExtent({4, 4, 0, 4}));
  EXPECT_TRUE(IsDrawableExtent({0, 0, 1, 1}));
}

// The callback handed to the planners. The context pointer must be a std::vector<CSliceTile>,
// since the cast cannot check it; tiles are appended in the order they are planned, which the
// tests rely on.
void CollectTile(void* context, const CSliceTile& tile) { static_cast<std::vector<CSliceTile>*>(context)->push_back(tile); }

struct CTileRow
{
  CRectF m_Destination;
  CRectF m_Source;
};

// Compares tile by tile, so order counts as well as content. In a failure message 0 stands for the
// destination rectangle and 1 for the source.
void ExpectTiles(const std::vector<CSliceTile>& tiles, const std::vector<CTileRow>& expected)
{
  ASSERT_EQ(tiles.size(), expected.size());
  for (size_t i = 0; i < tiles.size(); ++i)
  {
    SCOPED_TRACE(testing::Message() << "tile " << i);
    const CRectF* got[2] = {&tiles[i].m_Destination, &tiles[i].m_Source};
    const CRectF* want[2] = {&expected[i].m_Destination, &expected[i].m_Source};
    for (int r = 0; r < 2; ++r)
    {
      EXPECT_FLOAT_EQ(got[r]->left, want[r]->left) << r;
      EXPECT_FLOAT_EQ(got[r]->top, want[r]->top) << r;
      EXPECT_FLOAT_EQ(got[r]->right, want[r]->right) << r;
      EXPECT_FLOAT_EQ(got[r]->bottom, want[r]->bottom) << r;
    }
  }
}

// A 96-pixel image (cells of 32) over 200 x 100: four full top and bottom
// tiles and one 8 wide, one full side tile and one 4 high, then the corners.
TEST(RenderImages, NineSliceTilesEdgesWithoutStretching)
{
  // With borders of 32 the inner width is 136 = 4 * 32 + 8 and the inner height 36 = 32 + 4, which
  // leaves a partial tile in both directions.
  const CRectF rect = {10, 20, 210, 120};
  std::vector<CSliceTile> tiles;
  ASSERT_TRUE(PlanNineSlice(rect, 1.0f, 96, CollectTile, &tiles));
  std::vector<CTileRow> expected;
  // Top and bottom tiles come in pairs, at x = 42, 74, 106 and 138. The remainder begins at 170.
  for (float x = 42; x < 170; x += 32)
  {
    expected.push_back({{x, 20, x + 32, 52}, {32, 0, 64, 32}});
    expected.push_back({{x, 88, x + 32, 120}, {32, 64, 64, 96}});
  }
  // The last tile is cropped, not squeezed: 8 pixels wide on screen, it takes source columns 32 to
  // 40. The sides do the same with their 4 rows, 32 to 36.
  expected.push_back({{170, 20, 178, 52}, {32, 0, 40, 32}});
  expected.push_back({{170, 88, 178, 120}, {32, 64, 40, 96}});
  expected.push_back({{10, 52, 42, 84}, {0, 32, 32, 64}});
  expected.push_back({{178, 52, 210, 84}, {64, 32, 96, 64}});
  expected.push_back({{10, 84, 42, 88}, {0, 32, 32, 36}});
  expected.push_back({{178, 84, 210, 88}, {64, 32, 96, 36}});
  // The corners come after the edges, in the order top left, top right, bottom left, bottom right.
  expected.push_back({{10, 20, 42, 52}, {0, 0, 32, 32}});
  expected.push_back({{178, 20, 210, 52}, {64, 0, 96, 32}});
  expected.push_back({{10, 88, 42, 120}, {0, 64, 32, 96}});
  expected.push_back({{178, 88, 210, 120}, {64, 64, 96, 96}});
  ExpectTiles(tiles, expected);

  CRectF centre;
  // The centre is not among the planned tiles; it is asked for separately and equals the rectangle
  // less one border on each side.
  ASSERT_TRUE(NineSliceCentre(rect, 1.0f, 96, centre));
  EXPECT_EQ(centre.left, 42);
  EXPECT_EQ(centre.top, 52);
  EXPECT_EQ(centre.right, 178);
  EXPECT_EQ(centre.bottom, 88);
}

TEST(RenderImages, NineSliceAtHalfScaleAndBelowTwoBorders)
{
  // Scale 0.5: borders of 16, a last top tile 8 wide shows 16 source pixels.
  std::vector<CSliceTile> half;
  ASSERT_TRUE(PlanNineSlice({0, 0, 56, 48}, 0.5f, 96, CollectTile, &half));
  // The inner width 56 - 32 = 24 holds one tile of 16 and one of 8. The inner height 16 is exactly
  // one tile, so each side has a single entry and no empty remainder.
  ASSERT_EQ(half.size(), 2u * 2 + 2 * 1 + 4);
  ExpectTiles({half[2], half[3]}, {{{32, 0, 40, 16}, {32, 0, 48, 32}}, {{32, 32, 40, 48}, {32, 64, 48, 96}}});

  // 40 high with borders of 32: the sides' last tiles are 24 high upward and
  // the bottom corners sit one border down, their cells shifted by the overlap.
  std::vector<CSliceTile> low;
  ASSERT_TRUE(PlanNineSlice({0, 0, 96, 40}, 1.0f, 96, CollectTile, &low));
  // Indices 0 and 1 are the top and bottom tiles, 2 and 3 the sides, 4 and 5 the top corners, 6
  // and 7 the bottom ones. The height left between the borders is 40 - 64 = -24, which is why the
  // sides run from 32 up to 8.
  ASSERT_EQ(low.size(), 2u * 1 + 2 * 1 + 4);
  ExpectTiles({low[2], low[3], low[6], low[7]}, {{{0, 32, 32, 8}, {0, 32, 32, 8}},
                                                 {{64, 32, 96, 8}, {64, 32, 96, 8}},
                                                 {{0, 32, 32, 64}, {0, 88, 32, 120}},
                                                 {{64, 32, 96, 64}, {64, 88, 96, 120}}});

  // Without a border the edges could never be tiled.
  std::vector<CSliceTile> none;
  CRectF centre;
  // A scale of 0 makes the border 0, and a 2-pixel image leaves less than one pixel for each of
  // three cells. NaN needs its own case because it compares false with any number, so a plain test
  // for "not above zero" must be written to catch it.
  EXPECT_FALSE(PlanNineSlice({0, 0, 50, 50}, 0.0f, 96, CollectTile, &none));
  EXPECT_FALSE(PlanNineSlice({0, 0, 50, 50}, 1.0f, 2, CollectTile, &none));
  EXPECT_FALSE(NineSliceCentre({0, 0, 50, 50}, std::nanf(""), 96, centre));
  EXPECT_TRUE(none.empty());
}

TEST(RenderImages, ThreeSliceBarTilesTheMiddleBetweenSquareCaps)
{
  // 300 x 30 with a 90 x 30 image: seven middle tiles, a last one 30 wide.
  std::vector<CSliceTile> bar;
  ASSERT_TRUE(PlanThreeSliceBar({0, 0, 300, 30}, 90, 30, CollectTile, &bar));
  std::vector<CTileRow> expected;
  // Seven tiles from x = 30 to 240. The middle is 240 wide, a whole multiple of 30, yet the final
  // tile is kept apart from this run and comes out at full width, not at 0.
  for (float x = 30; x < 240; x += 30)
    expected.push_back({{x, 0, x + 30, 30}, {30, 0, 60, 30}});
  expected.push_back({{240, 0, 270, 30}, {30, 0, 60, 30}});
  expected.push_back({{0, 0, 30, 30}, {0, 0, 30, 30}});
  expected.push_back({{270, 0, 300, 30}, {60, 0, 90, 30}});
  ExpectTiles(bar, expected);

  // A last tile shorter than a cap shows as many source pixels as it is wide.
  std::vector<CSliceTile> odd;
  // The caps are squares of the bar's height, 20 x 20, which leaves 35 in the middle: one full
  // tile of 20 and a last one of 15. The full tile shrinks all 30 source columns into 20, the last
  // shows columns 30 to 45.
  ASSERT_TRUE(PlanThreeSliceBar({0, 0, 75, 20}, 90, 30, CollectTile, &odd));
  ExpectTiles(odd, {{{20, 0, 40, 20}, {30, 0, 60, 30}},
                    {{40, 0, 55, 20}, {30, 0, 45, 30}},
                    {{0, 0, 20, 20}, {0, 0, 30, 30}},
                    {{55, 0, 75, 20}, {60, 0, 90, 30}}});

  std::vector<CSliceTile> exact;
  // Two caps of 30 fill the 60 pixels, so the middle is empty and yields no tile.
  ASSERT_TRUE(PlanThreeSliceBar({0, 0, 60, 30}, 90, 30, CollectTile, &exact));
  EXPECT_EQ(exact.size(), 2u); // only the caps

  std::vector<CSliceTile> shortBar;
  // At 40 wide there is no room for two caps of 30, so the whole image is stretched over the bar
  // as a single tile.
  ASSERT_TRUE(PlanThreeSliceBar({5, 5, 45, 35}, 90, 30, CollectTile, &shortBar));
  ExpectTiles(shortBar, {{{5, 5, 45, 35}, {0, 0, 90, 30}}});

  std::vector<CSliceTile> flat;
  EXPECT_FALSE(PlanThreeSliceBar({0, 10, 100, 10}, 90, 30, CollectTile, &flat));
  EXPECT_TRUE(flat.empty());
}

// A 9 x 9 panel image whose texels carry their own position, drawn 1:1 as a
// 14 x 11 panel: every pixel shows the texel the tiling puts there and the
// centre shows the fill colour.
TEST(RenderImages, NineSliceDrawsTiledEdgesCornersAndFill)
{
  ASSERT_TRUE(TestRendererUp());
  // The panel covers x 2 to 16 and y 1 to 12 of a 20 x 14 target, so a black margin remains on
  // each side to catch drawing outside it.
  constexpr int kCell = 3, kSize = 3 * kCell, kW = 14, kH = 11, kX = 2, kY = 1;
  constexpr uint32_t kBlack = 0xFF000000, kFill = 0xFF123456;
  // Red encodes the column and green the row. The largest value is 8 * 25 + 10 = 210, so neither
  // overflows its byte, and no texel equals the fill or the black background.
  auto texel = [](int x, int y) { return 0xFF000000u | (x * 25u + 10u) << 16 | (y * 25u + 10u) << 8 | 0x77u; };
  CImageD3D picture;
  picture.Create(kSize, kSize, ImageFormat_BGRA, 0);
  for (int y = 0; y < kSize; ++y)
  {
    // Rows are stepped by the texture's width, which may be larger than the image's.
    for (int x = 0; x < kSize; ++x)
      reinterpret_cast<uint32_t*>(picture.m_Pixels.Data())[y * picture.m_iTextureWidth + x] = texel(x, y);
  }
  // Taken before the target is declared, so the target is destroyed while the lock is still held.
  RenderLock lock;
  CImageD3D target;
  MakeTarget(target, 20, 14);
  PushRenderTarget(&target);
  ClearRenderTarget(kBlack);
  std::vector<CImageD3D*> scratch;
  // Read after the clear, so the difference counts what the panel itself draws.
  int drawsBefore = g_Renderer.m_Stats.m_iDraws;
  DrawNineSlice(scratch, {kX, kY, kX + kW, kY + kH}, 1.0f, CDrawParams(DrawMode_Copy, 0xFFFFFFFF, &picture), kFill);
  // The fill, top and bottom: 2 full and 1 last each, sides 1 + 1 each, 4 corners.
  EXPECT_EQ(g_Renderer.m_Stats.m_iDraws - drawsBefore, 1 + 6 + 4 + 4);
  PopRenderTarget();

  // Maps a panel coordinate to the image coordinate expected there. The first 3 pixels map
  // directly and the last 3 to cells 6 to 8, so d = 12 of 14 gives 7. Between them the middle cell
  // repeats: d = 7 gives 3 + 4 % 3 = 4, returned as -5.
  auto sourceOf = [](int d, int size) {
    if (d < kCell)
      return d;
    if (d >= size - kCell)
      return 2 * kCell + d - (size - kCell);
    return -1 - (kCell + (d - kCell) % kCell); // inside: negative marks the middle cell
  };
  std::vector<uint32_t> pixels = ReadPixels(target);
  int wrong = 0;
  for (int y = 0; y < 14; ++y)
  {
    for (int x = 0; x < 20; ++x)
    {
      uint32_t expected = kBlack;
      if (x >= kX && x < kX + kW && y >= kY && y < kY + kH)
      {
        int sx = sourceOf(x - kX, kW), sy = sourceOf(y - kY, kH);
        // Negative in both directions means the centre, which has the fill colour. Negative in one
        // means an edge, and -1 - s recovers the coordinate: -5 becomes 4 again.
        expected = sx < 0 && sy < 0 ? kFill : texel(sx < 0 ? -1 - sx : sx, sy < 0 ? -1 - sy : sy);
      }
      // The counter is raised for each wrong pixel but a message is printed for the first eight,
      // which keeps a broken draw from flooding the log.
      if (pixels[y * 20 + x] != expected && wrong++ < 8)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << pixels[y * 20 + x] << ", expected " << expected;
    }
  }
  EXPECT_EQ(wrong, 0);
}
// An image draw without an image in slot 0, or with geometry that cannot be
// built, is reported and draws nothing; a sound one draws once.
TEST(RenderImages, DrawsWithoutAnImageOrGeometryAreRefused)
{
  ASSERT_TRUE(TestRendererUp());
  CImageD3D picture;
  picture.Create(4, 4, ImageFormat_BGRA, 0);
  picture.Fill(0xFF00FF00);
  RenderLock lock;
  CImageD3D target;
  MakeTarget(target, 8, 8);
  PushRenderTarget(&target);
  ClearRenderTarget(0xFF000000);
  std::vector<CImageD3D*> scratch;
  const CDrawParams noImage(DrawMode_Copy, 0xFFFFFFFF);
  const CDrawParams image(DrawMode_Copy, 0xFFFFFFFF, &picture);
  int drawsBefore = g_Renderer.m_Stats.m_iDraws;
  // Reports are printed to standard output, so it is captured around the refused calls.
  testing::internal::CaptureStdout();
  // In order: two draws without an image, a slice scale of 0, a bar of height 0, a sheet of 0
  // columns and a line of length 0.
  DrawImage(scratch, {4, 4}, noImage, {1, 1}, 0);
  DrawNineSlice(scratch, {0, 0, 8, 8}, 1.0f, noImage, 0xFFFFFFFF);
  DrawNineSlice(scratch, {0, 0, 8, 8}, 0.0f, image, 0xFFFFFFFF);
  DrawThreeSliceBar(scratch, {0, 4, 8, 4}, image);
  DrawImageCell(scratch, {4, 4}, image, {1, 1}, 0, 0, 1);
  DrawImageLine(scratch, {2, 2}, {2, 2}, 3, image);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_Renderer.m_Stats.m_iDraws, drawsBefore);
  // Shows that at least one of the six was reported; it does not count the reports.
  EXPECT_NE(out.find("Vantro/RenderImages"), std::string::npos) << out;
  // The same list and image as before, so the refusals left nothing behind that blocks a later
  // draw. The 4 x 4 image about (4, 4) covers pixels 2 to 5 both ways.
  DrawImage(scratch, {4, 4}, image, {1, 1}, 0);
  EXPECT_EQ(g_Renderer.m_Stats.m_iDraws, drawsBefore + 1);
  PopRenderTarget();
  std::vector<uint32_t> pixels = ReadPixels(target);
  ExpectRect(pixels, 8, 2, 2, 6, 6, 0xFF00FF00, 0xFF000000);
}

// A line without an image is drawn as a plain band of its colour, reported
// nowhere (the editor's selection and clip marks); with an image it is the
// image stretched along the segment.
TEST(RenderImages, ALineWithoutAnImageIsAPlainBandOfItsColour)
{
  ASSERT_TRUE(TestRendererUp());
  RenderLock lock;
  CImageD3D target;
  MakeTarget(target, 8, 8);
  PushRenderTarget(&target);
  ClearRenderTarget(0xFF000000);
  std::vector<CImageD3D*> scratch;
  testing::internal::CaptureStdout();
  // Width 2 about y = 4 covers rows 3 and 4 over the full 8 columns.
  DrawImageLine(scratch, {0, 4}, {8, 4}, 2, CDrawParams(DrawMode_Copy, 0xFF2040C0));
  const std::string out = testing::internal::GetCapturedStdout();
  PopRenderTarget();
  EXPECT_EQ(out.find("Vantro/RenderImages"), std::string::npos) << out;
  ExpectRect(ReadPixels(target), 8, 0, 3, 8, 5, 0xFF2040C0, 0xFF000000);
}
} // namespace
