/*
 * Builds and combines row-vector transforms, inverts the 3 x 3 ones, applies them to points and
 * finds where a point falls along a segment. Functions that return a matrix leave their arguments
 * alone; Matrix4Translate writes into its own. The modifying operations combine only the rows
 * their elementary transform touches, which saves a full product. The vector helpers at the top
 * serve the axis rotation, the view matrix and the segment search.
 */
#include "Vantro/Matrix.h"

#include <cmath>

#include "Vantro/Log.h"

namespace
{
CVector3 Subtract(const CVector3& a, const CVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

float Dot(const CVector3& a, const CVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

CVector3 Cross(const CVector3& a, const CVector3& b)
{
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

CVector3 Normalise(const CVector3& v)
{
  float length = std::sqrt(Dot(v, v));
  // A zero vector has no direction and comes back as it is, which avoids a division by zero.
  // Callers that need a unit vector must rule this case out themselves.
  if (length == 0.0f)
    return v;
  return {v.x / length, v.y / length, v.z / length};
}
} // namespace

CMatrix4 CMatrix4::Identity()
{
  CMatrix4 m;
  for (int i = 0; i < 4; ++i)
    m.m_af[i][i] = 1.0f;
  return m;
}

bool CMatrix4::operator==(const CMatrix4& other) const
{
  for (int row = 0; row < 4; ++row)
  {
    for (int column = 0; column < 4; ++column)
    {
      // Exact comparison without a tolerance: matrices reached by different arithmetic may differ
      // in the last bit, and one holding a NaN is unequal even to itself.
      if (m_af[row][column] != other.m_af[row][column])
        return false;
    }
  }
  return true;
}

CMatrix3 CMatrix3::Identity()
{
  CMatrix3 m;
  for (int i = 0; i < 3; ++i)
    m.m_af[i][i] = 1.0f;
  return m;
}

void Matrix4Translate(CMatrix4& matrix, const CVector3& offset)
{
  // Rows 0 to 2 are only read and row 3 only written, so no temporary is needed. The offset is
  // measured in the matrix's own axes: if row 0 is (2, 0, 0, 0), an x offset of 5 adds 10.
  for (int column = 0; column < 4; ++column)
    matrix.m_af[3][column] += offset.x * matrix.m_af[0][column] + offset.y * matrix.m_af[1][column] + offset.z * matrix.m_af[2][column];
}

CMatrix4 Matrix4Scale(const CMatrix4& matrix, const CVector3& scale)
{
  CMatrix4 out = matrix;
  const float factors[3] = {scale.x, scale.y, scale.z};
  for (int row = 0; row < 3; ++row)
  {
    for (int column = 0; column < 4; ++column)
      out.m_af[row][column] *= factors[row];
  }
  return out;
}

CMatrix4 Matrix4RotateAxis(const CMatrix4& matrix, float angle, const CVector3& axis)
{
  // Tested before normalising, because a zero axis would reduce the table below to cos(angle) on
  // the diagonal, a scale instead of a rotation.
  if (Dot(axis, axis) == 0.0f)
  {
    VASSERT(false);
    return matrix;
  }
  CVector3 n = Normalise(axis);
  float c = std::cos(angle), s = std::sin(angle), k = 1.0f - c;
  // For the axis (0, 0, 1) and a quarter turn, c = 0, s = 1 and k = 1 give the rows (0, 1, 0),
  // (-1, 0, 0), (0, 0, 1): x turns towards y.
  const float r[3][3] = {
      {k * n.x * n.x + c, k * n.x * n.y + s * n.z, k * n.x * n.z - s * n.y},
      {k * n.x * n.y - s * n.z, k * n.y * n.y + c, k * n.y * n.z + s * n.x},
      {k * n.x * n.z + s * n.y, k * n.y * n.z - s * n.x, k * n.z * n.z + c},
  };
  // The copy keeps row 3. The loop reads from matrix, not out, since each new row needs all three
  // old ones.
  CMatrix4 out = matrix;
  for (int row = 0; row < 3; ++row)
  {
    for (int column = 0; column < 4; ++column)
      out.m_af[row][column] =
          r[row][0] * matrix.m_af[0][column] + r[row][1] * matrix.m_af[1][column] + r[row][2] * matrix.m_af[2][column];
  }
  return out;
}

CMatrix4 Matrix4Multiply(const CMatrix4& a, const CMatrix4& b)
{
  CMatrix4 out;
  for (int row = 0; row < 4; ++row)
  {
    for (int column = 0; column < 4; ++column)
    {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k)
        sum += a.m_af[row][k] * b.m_af[k][column];
      out.m_af[row][column] = sum;
    }
  }
  return out;
}

CMatrix4 Matrix4Transpose(const CMatrix4& matrix)
{
  CMatrix4 out;
  for (int row = 0; row < 4; ++row)
  {
    for (int column = 0; column < 4; ++column)
      out.m_af[row][column] = matrix.m_af[column][row];
  }
  return out;
}

CMatrix4 MatrixLookAt(const CVector3& eye, const CVector3& target, const CVector3& up)
{
  CVector3 zAxis = Normalise(Subtract(target, eye));
  // The operand order sets the handedness: up (0, 1, 0) and z (0, 0, 1) give x (1, 0, 0). An up
  // vector parallel to the view direction makes this product zero, and the y axis with it.
  CVector3 xAxis = Normalise(Cross(up, zAxis));
  CVector3 yAxis = Cross(zAxis, xAxis);
  CMatrix4 out;
  const CVector3 axes[3] = {xAxis, yAxis, zAxis};
  for (int column = 0; column < 3; ++column)
  {
    // The axes go into columns, the transpose and so the inverse of the camera's rotation; the
    // last row then brings the eye to the origin. With the eye at (0, 0, -5) looking at the
    // origin, that row's z is 5, so the origin lands 5 in front.
    out.m_af[0][column] = axes[column].x;
    out.m_af[1][column] = axes[column].y;
    out.m_af[2][column] = axes[column].z;
    out.m_af[3][column] = -Dot(axes[column], eye);
  }
  out.m_af[3][3] = 1.0f;
  return out;
}

CVector3 Matrix4TransformPoint(const CMatrix4& matrix, const CVector3& point)
{
  const float (&m)[4][4] = matrix.m_af;
  return {point.x * m[0][0] + point.y * m[1][0] + point.z * m[2][0] + m[3][0],
          point.x * m[0][1] + point.y * m[1][1] + point.z * m[2][1] + m[3][1],
          point.x * m[0][2] + point.y * m[1][2] + point.z * m[2][2] + m[3][2]};
}

CMatrix3 Matrix3FromPosAngle(const CPosAngle& placement)
{
  float c = std::cos(placement.angle), s = std::sin(placement.angle);
  CMatrix3 out;
  out.m_af[0][0] = c;
  out.m_af[0][1] = s;
  out.m_af[1][0] = -s;
  out.m_af[1][1] = c;
  out.m_af[2][0] = placement.x;
  out.m_af[2][1] = placement.y;
  out.m_af[2][2] = 1.0f;
  return out;
}

CMatrix3 Matrix3Rotate(const CMatrix3& matrix, float angle)
{
  float c = std::cos(angle), s = std::sin(angle);
  CMatrix3 out = matrix;
  for (int column = 0; column < 3; ++column)
  {
    // Both new rows need both old ones, so they are read from the untouched argument; row 2, the
    // translation, stays as copied.
    out.m_af[0][column] = c * matrix.m_af[0][column] + s * matrix.m_af[1][column];
    out.m_af[1][column] = c * matrix.m_af[1][column] - s * matrix.m_af[0][column];
  }
  return out;
}

CMatrix3 Matrix3Multiply(const CMatrix3& a, const CMatrix3& b)
{
  CMatrix3 out;
  for (int row = 0; row < 3; ++row)
  {
    for (int column = 0; column < 3; ++column)
    {
      float sum = 0.0f;
      for (int k = 0; k < 3; ++k)
        sum += a.m_af[row][k] * b.m_af[k][column];
      out.m_af[row][column] = sum;
    }
  }
  return out;
}

CMatrix3 Matrix3Inverse(const CMatrix3& matrix)
{
  const float (&m)[3][3] = matrix.m_af;
  // Cofactors of the first column give the determinant.
  float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  float c10 = m[0][2] * m[2][1] - m[0][1] * m[2][2];
  float c20 = m[0][1] * m[1][2] - m[0][2] * m[1][1];
  float determinant = m[0][0] * c00 + m[1][0] * c10 + m[2][0] * c20;
  // Only an exact zero counts as singular; a tiny determinant still divides and gives very large
  // entries.
  if (determinant == 0.0f)
    return CMatrix3::Identity();
  float f = 1.0f / determinant;
  CMatrix3 out;
  out.m_af[0][0] = c00 * f;
  out.m_af[0][1] = c10 * f;
  out.m_af[0][2] = c20 * f;
  out.m_af[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * f;
  out.m_af[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * f;
  out.m_af[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * f;
  out.m_af[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * f;
  out.m_af[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * f;
  out.m_af[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * f;
  return out;
}

CVector2 Matrix3TransformPoint(const CMatrix3& matrix, const CVector2& point)
{
  const float (&m)[3][3] = matrix.m_af;
  return {point.x * m[0][0] + point.y * m[1][0] + m[2][0], point.x * m[0][1] + point.y * m[1][1] + m[2][1]};
}

float SegmentParameter(const CVector3& p, const CVector3& a, const CVector3& b)
{
  CVector3 d = Subtract(b, a);
  float n = Dot(Subtract(p, a), d);
  // This also catches a segment of no length, where d and n are both zero, so the division below
  // has a positive divisor. For a = (0, 0, 0), b = (4, 0, 0) and p = (1, 3, 0), n is 4, the
  // squared length 16 and the result 0.25.
  if (n <= 0.0f)
    return 0.0f;
  float length = Dot(d, d);
  if (n >= length)
    return 1.0f;
  return n / length;
}
