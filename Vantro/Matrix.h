#pragma once
// 4 x 4 drawing transforms and 3 x 3 bone transforms, both for row vectors
// (v' = v x M, translation in the last row). Every modifying operation puts
// its elementary transform in front (T x M), so it acts first, in the
// matrix's own frame.

struct CVector2
{
  float x = 0.0f;
  float y = 0.0f;
};

struct CVector3
{
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// A 2D placement: position and angle (radians, clockwise on screen).
struct CPosAngle
{
  float x = 0.0f;
  float y = 0.0f;
  float angle = 0.0f;
};

struct CMatrix4
{
  float m_af[4][4] = {};

  static CMatrix4 Identity();
  bool operator==(const CMatrix4& other) const;
};

struct CMatrix3
{
  float m_af[3][3] = {};

  static CMatrix3 Identity();
};

// In place: the last row becomes x * row 0 + y * row 1 + z * row 2 + row 3.
void Matrix4Translate(CMatrix4& matrix, const CVector3& offset);
// Rows 0, 1 and 2 multiplied by x, y and z; row 3 kept.
CMatrix4 Matrix4Scale(const CMatrix4& matrix, const CVector3& scale);
// R x M for the rotation about the axis (normalised first). A zero axis has
// no rotation: the matrix comes back unchanged, with an assertion.
CMatrix4 Matrix4RotateAxis(const CMatrix4& matrix, float angle, const CVector3& axis);
// A x B: applies a first, then b.
CMatrix4 Matrix4Multiply(const CMatrix4& a, const CMatrix4& b);
CMatrix4 Matrix4Transpose(const CMatrix4& matrix);
// Left-handed view matrix looking from eye to target.
CMatrix4 MatrixLookAt(const CVector3& eye, const CVector3& target, const CVector3& up);
// (x, y, z, 1) x M, the w component dropped (affine use).
CVector3 Matrix4TransformPoint(const CMatrix4& matrix, const CVector3& point);

// Rows (cos a, sin a, 0), (-sin a, cos a, 0), (x, y, 1): rotate, then move.
CMatrix3 Matrix3FromPosAngle(const CPosAngle& placement);
// R x M for the rotation by the angle.
CMatrix3 Matrix3Rotate(const CMatrix3& matrix, float angle);
// A x B: applies a first, then b.
CMatrix3 Matrix3Multiply(const CMatrix3& a, const CMatrix3& b);
// The adjugate over the determinant. A singular matrix (a bone scaled to
// nothing) has no inverse and gives the identity.
CMatrix3 Matrix3Inverse(const CMatrix3& matrix);
// (x, y, 1) x M.
CVector2 Matrix3TransformPoint(const CMatrix3& matrix, const CVector2& point);

// The parameter t in [0, 1] of the point of segment a-b nearest to p.
float SegmentParameter(const CVector3& p, const CVector3& a, const CVector3& b);
