/*
 * Checks the 4x4 and 3x3 matrix functions and SegmentParameter against results worked out by hand.
 * The matrices act on row vectors: the translation sits in the last row, and in a product the left
 * matrix acts first. Many cases use quarter turns, because swapping the order of two steps then
 * gives a clearly different point. Comparisons mostly allow a small tolerance, since sines and
 * cosines of a rounded pi are not exact.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Vantro/Matrix.h"

namespace
{
constexpr float kPi = 3.14159265358979f;
constexpr float kTolerance = 1e-5f;

// Taking the array by reference to its full size lets callers pass a braced list and makes the
// compiler reject one with too many rows or columns.
void ExpectMatrixNear(const CMatrix4& actual, const float (&expected)[4][4])
{
  for (int row = 0; row < 4; ++row)
  {
    for (int column = 0; column < 4; ++column)
      EXPECT_NEAR(actual.m_af[row][column], expected[row][column], kTolerance) << "row " << row << " column " << column;
  }
}

void ExpectPointNear(const CVector3& actual, const CVector3& expected)
{
  EXPECT_NEAR(actual.x, expected.x, kTolerance);
  EXPECT_NEAR(actual.y, expected.y, kTolerance);
  EXPECT_NEAR(actual.z, expected.z, kTolerance);
}

CMatrix4 RotatedZ(float angle) { return Matrix4RotateAxis(CMatrix4::Identity(), angle, {0.0f, 0.0f, 1.0f}); }
} // namespace

TEST(Matrix4, TranslateAddsAlongTheMatrixOwnAxes)
{
  CMatrix4 m = CMatrix4::Identity();
  Matrix4Translate(m, {3.0f, 4.0f, 5.0f});
  ExpectMatrixNear(m, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {3, 4, 5, 1}});

  // After a quarter turn x runs along the turned axis: the last row moves by (-4, 3, 5).
  CMatrix4 turned = RotatedZ(kPi / 2);
  // Matrix4Translate changes its argument in place, so a copy is moved and the original stays for
  // the comparison below. The turned x axis is (0, 1, 0) and the turned y axis (-1, 0, 0), so 3
  // and 4 steps along them give (-4, 3).
  CMatrix4 moved = turned;
  Matrix4Translate(moved, {3.0f, 4.0f, 5.0f});
  ExpectPointNear({moved.m_af[3][0], moved.m_af[3][1], moved.m_af[3][2]}, {-4.0f, 3.0f, 5.0f});
  EXPECT_FLOAT_EQ(moved.m_af[0][0], turned.m_af[0][0]);
}

TEST(Matrix4, ScaleLeavesTheTranslationRow)
{
  CMatrix4 m = CMatrix4::Identity();
  Matrix4Translate(m, {7.0f, -2.0f, 1.0f});
  // Unlike Matrix4Translate, this returns a new matrix. The factors multiply the first three rows,
  // so 7, -2, 1 stay unscaled.
  CMatrix4 scaled = Matrix4Scale(m, {2.0f, 3.0f, 4.0f});
  ExpectMatrixNear(scaled, {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {7, -2, 1, 1}});
}

TEST(Matrix4, RotationTurnsClockwiseOnScreenAndActsFirst)
{
  // The x axis turns onto screen-down (y grows downward).
  ExpectPointNear(Matrix4TransformPoint(RotatedZ(kPi / 2), {1.0f, 0.0f, 0.0f}), {0.0f, 1.0f, 0.0f});
  // Rotation put in front of a translation turns about the origin first, then moves.
  CMatrix4 moved = CMatrix4::Identity();
  Matrix4Translate(moved, {10.0f, 0.0f, 0.0f});
  CMatrix4 both = Matrix4RotateAxis(moved, kPi / 2, {0.0f, 0.0f, 2.0f}); // the axis is normalised
  // (1, 0, 0) turns to (0, 1, 0) and then moves to (10, 1, 0). Moving first would give (11, 0, 0)
  // and, after the turn, (0, 11, 0).
  ExpectPointNear(Matrix4TransformPoint(both, {1.0f, 0.0f, 0.0f}), {10.0f, 1.0f, 0.0f});
  // About x: y goes to z.
  CMatrix4 aboutX = Matrix4RotateAxis(CMatrix4::Identity(), kPi / 2, {1.0f, 0.0f, 0.0f});
  ExpectPointNear(Matrix4TransformPoint(aboutX, {0.0f, 1.0f, 0.0f}), {0.0f, 0.0f, 1.0f});
}

TEST(Matrix4, ZeroAxisLeavesTheMatrixAndIsReported)
{
  CMatrix4 m = CMatrix4::Identity();
  Matrix4Translate(m, {1.0f, 2.0f, 3.0f});
  testing::internal::CaptureStdout();
  // An axis of length zero cannot be normalised, so the input comes back unchanged, compared
  // exactly, and the report names the source file.
  CMatrix4 out = Matrix4RotateAxis(m, 1.0f, {0.0f, 0.0f, 0.0f});
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(out == m);
  EXPECT_NE(log.find("Vantro/Matrix.cpp"), std::string::npos);
}

TEST(Matrix4, MultiplyAppliesTheLeftMatrixFirst)
{
  CMatrix4 move = CMatrix4::Identity();
  Matrix4Translate(move, {5.0f, 0.0f, 0.0f});
  CMatrix4 turn = RotatedZ(kPi / 2);
  // The origin moves to (5, 0, 0) and is then turned to (0, 5, 0). In the other order the turn
  // leaves the origin where it is, and the move alone counts.
  ExpectPointNear(Matrix4TransformPoint(Matrix4Multiply(move, turn), {0.0f, 0.0f, 0.0f}), {0.0f, 5.0f, 0.0f});
  ExpectPointNear(Matrix4TransformPoint(Matrix4Multiply(turn, move), {0.0f, 0.0f, 0.0f}), {5.0f, 0.0f, 0.0f});
  CMatrix4 t = Matrix4Transpose(move);
  EXPECT_FLOAT_EQ(t.m_af[0][3], 5.0f);
  EXPECT_FLOAT_EQ(t.m_af[3][0], 0.0f);
}

TEST(Matrix4, LookAtFromTheCameraIsTheIdentityPushedBack)
{
  // The camera looks along +z, so the world origin lies 4 in front of it, which is the 4 in the
  // last row.
  CMatrix4 view = MatrixLookAt({0.0f, 0.0f, -4.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
  ExpectMatrixNear(view, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 4, 1}});
  // Looking along +x from the origin: +x becomes depth, +z goes left.
  CMatrix4 side = MatrixLookAt({0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
  ExpectPointNear(Matrix4TransformPoint(side, {2.0f, 0.0f, 0.0f}), {0.0f, 0.0f, 2.0f});
  ExpectPointNear(Matrix4TransformPoint(side, {0.0f, 0.0f, 1.0f}), {-1.0f, 0.0f, 0.0f});
}

TEST(Matrix3, PlacementRotatesThenMoves)
{
  struct CCase
  {
    CPosAngle m_Placement;
    CVector2 m_Point;
    CVector2 m_Expected;
  };
  // Each placement is x, y and an angle in radians. In the second case (1, 0) turns to (0, 1), and
  // adding (10, 20) gives (10, 21).
  const CCase cases[] = {
      {{10, 20, 0}, {1, 0}, {11, 20}},
      {{10, 20, kPi / 2}, {1, 0}, {10, 21}},
      {{0, 0, kPi}, {1, 2}, {-1, -2}},
  };
  for (const CCase& c : cases)
  {
    CVector2 out = Matrix3TransformPoint(Matrix3FromPosAngle(c.m_Placement), c.m_Point);
    EXPECT_NEAR(out.x, c.m_Expected.x, kTolerance);
    EXPECT_NEAR(out.y, c.m_Expected.y, kTolerance);
  }
}

TEST(Matrix3, RotateAndMultiplyComposeInOrder)
{
  CMatrix3 placed = Matrix3FromPosAngle({3, 4, 0.3f});
  CMatrix3 rotated = Matrix3Rotate(placed, 0.5f);
  // Matrix3Rotate equals a product with the rotation on the left, so it acts before the placement.
  // The position 3, 4 therefore stays and the angles add up: 0.3 + 0.5 = 0.8.
  CMatrix3 composed = Matrix3Multiply(Matrix3FromPosAngle({0, 0, 0.5f}), placed);
  for (int row = 0; row < 3; ++row)
  {
    for (int column = 0; column < 3; ++column)
      EXPECT_NEAR(rotated.m_af[row][column], composed.m_af[row][column], kTolerance);
  }
  CVector2 out = Matrix3TransformPoint(rotated, {1, 0});
  CVector2 expected = Matrix3TransformPoint(Matrix3FromPosAngle({3, 4, 0.8f}), {1, 0});
  EXPECT_NEAR(out.x, expected.x, kTolerance);
  EXPECT_NEAR(out.y, expected.y, kTolerance);
}

TEST(Matrix3, InverseUndoesThePlacement)
{
  for (float angle : {0.0f, 0.7f, -2.5f, kPi})
  {
    CMatrix3 m = Matrix3Multiply(Matrix3FromPosAngle({10, 20, angle}), CMatrix3::Identity());
    // Doubling one row makes the determinant 2, so an inverse that merely transposed the rotation
    // part would fail here.
    m.m_af[0][0] *= 2.0f; // a scaled bone as well
    m.m_af[0][1] *= 2.0f;
    CMatrix3 product = Matrix3Multiply(Matrix3Inverse(m), m);
    for (int row = 0; row < 3; ++row)
    {
      for (int column = 0; column < 3; ++column)
        EXPECT_NEAR(product.m_af[row][column], row == column ? 1.0f : 0.0f, kTolerance) << angle;
    }
  }
  CMatrix3 collapsed = Matrix3FromPosAngle({1, 2, 0});
  // A zero row makes the determinant 0 and no inverse exists; the result then has ones on its
  // diagonal.
  collapsed.m_af[0][0] = collapsed.m_af[0][1] = 0.0f;
  CMatrix3 inverse = Matrix3Inverse(collapsed);
  for (int i = 0; i < 3; ++i)
    EXPECT_FLOAT_EQ(inverse.m_af[i][i], 1.0f);
}

TEST(Geometry, SegmentParameterClampsToTheSegment)
{
  struct CCase
  {
    CVector3 m_P, m_A, m_B;
    float m_fExpected;
  };
  // The expected value is the projection onto the segment as a fraction of its length: 5 * 10 /
  // 100 = 0.5 in the first row and 3 * 4 / 16 = 0.75 in the last. The second row gives 1.2 before
  // clamping. With a = b the divisor would be 0, and the answer is 0.
  const CCase cases[] = {
      {{5, 1, 0}, {0, 0, 0}, {10, 0, 0}, 0.5f},
      {{12, 3, 0}, {0, 0, 0}, {10, 0, 0}, 1.0f}, // beyond b
      {{-2, 3, 0}, {0, 0, 0}, {10, 0, 0}, 0.0f}, // before a
      {{4, 4, 4}, {1, 1, 1}, {1, 1, 1}, 0.0f},   // a = b
      {{0, 0, 3}, {0, 0, 0}, {0, 0, 4}, 0.75f},
  };
  for (const CCase& c : cases)
    EXPECT_FLOAT_EQ(SegmentParameter(c.m_P, c.m_A, c.m_B), c.m_fExpected);
}
