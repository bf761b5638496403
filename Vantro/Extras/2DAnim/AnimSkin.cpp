// Skin data of skinned layers: the bones and weights of every mesh vertex,
// computed once where an object is built, and the per-pose affines that
// place the vertices.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Vantro/Extras/2DAnim/AnimSkinShaders.h"
#include "Vantro/Extras/2DAnim/AnimSkinStrip.h"
#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"
#include "Vantro/Extras/TriangleMesh.h"
#include "Vantro/Log.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Utils.h"

namespace
{
// Equals 1/255, so the weight byte 255 unpacks to about 1 and the byte 51 to about 0.2.
constexpr float kByteToUnit = 0.003921569f;

// Pairs a weight with its bone's index, so the index survives sorting by weight.
struct CBoneWeight
{
  int m_iBone = 0;
  float m_fWeight = 0.0f;
};

// Turns a weight into its byte share of the kept sum, where scale is 1 over that sum. With a
// weight of 1 and a sum of 4, 1 * 255 * 0.25 = 63.75 rounds to 64.
uint32_t WeightByte(float weight, float scale)
{
  float q = std::round(weight * 255.0f * scale);
  // Written as a negated comparison so that NaN, which fails every comparison, also ends as 0
  // along with zero and negative values.
  if (!(q > 0.0f))
    return 0;
  // The limit is applied before the cast because converting a float that does not fit the integer
  // type is undefined.
  return q >= 255.0f ? 255u : static_cast<uint32_t>(q);
}

// Row-vector product: elements 0 and 1 are the image of the u axis, 2 and 3 that of the v axis, 4
// and 5 the translation.
CVector2 MapAffine(const float (&affine)[6], float u, float v)
{
  return {u * affine[0] + v * affine[2] + affine[4], u * affine[1] + v * affine[3] + affine[5]};
}
} // namespace

bool LayerImageSizes(const CImage_PolygonPacked* image, float& loadedWidth, float& loadedHeight, float& fullWidth,
                     float& fullHeight)
{
  // A null image leaves the four outputs untouched, so callers set them beforehand. In the other
  // failing case they are written, but may hold zeros that must not be divided by.
  if (!image)
    return false;
  // A picture made in memory has no current size of its own: it is loaded whole.
  int width = image->m_iCurrentWidth > 0 ? image->m_iCurrentWidth : image->m_iFullSizeWidth;
  int height = image->m_iCurrentHeight > 0 ? image->m_iCurrentHeight : image->m_iFullSizeHeight;
  loadedWidth = static_cast<float>(width);
  loadedHeight = static_cast<float>(height);
  fullWidth = static_cast<float>(image->m_iFullSizeWidth);
  fullHeight = static_cast<float>(image->m_iFullSizeHeight);
  return width > 0 && height > 0 && image->m_iFullSizeWidth > 0 && image->m_iFullSizeHeight > 0;
}

// Sorts the bones by weight, keeps the four heaviest and packs them. Weights {1, 3} on layer 2
// make bone 1 the base; bone 0 gets 64 of 255, so the words are 0x00010000 and 0x00024000.
void MakeSkinWords(const float* weights, int boneCount, int layer, Color32& bones, Color32& weightWord)
{
  // Entries past boneCount stay at bone 0 with weight 0, so four pairs can be read even when the
  // object has fewer than four bones.
  CBoneWeight pairs[kAnimMaxBones];
  int count = std::clamp(boneCount, 0, kAnimMaxBones);
  for (int b = 0; b < count; ++b)
  {
    pairs[b].m_iBone = b;
    // A weight that is not a number would break the ordering.
    pairs[b].m_fWeight = std::isnan(weights[b]) ? 0.0f : weights[b];
  }
  // The stable sort keeps equal weights in bone order, so the result does not depend on the sort's
  // implementation.
  std::stable_sort(pairs, pairs + kAnimMaxBones, [](const CBoneWeight& a, const CBoneWeight& b) { return a.m_fWeight > b.m_fWeight; });
  float sum = pairs[0].m_fWeight + pairs[1].m_fWeight + pairs[2].m_fWeight + pairs[3].m_fWeight;
  // With no positive weight the scale is 0, the three bytes become 0 and the vertex follows its
  // base bone alone.
  float scale = sum > 0.0f ? 1.0f / sum : 0.0f;
  uint32_t bone[4] = {static_cast<uint32_t>(pairs[0].m_iBone), 0, 0, 0};
  uint32_t q[4] = {};
  for (int k = 1; k < 4; ++k)
  {
    q[k] = WeightByte(pairs[k].m_fWeight, scale);
    bone[k] = q[k] ? static_cast<uint32_t>(pairs[k].m_iBone) : 0u;
  }
  bones = (bone[3] << 24) | (bone[0] << 16) | (bone[1] << 8) | bone[2];
  // The layer index has one byte here, which exactly covers the range 0 to kAnimMaxLayers - 1.
  weightWord = (q[3] << 24) | ((static_cast<uint32_t>(layer) & 0xFF) << 16) | (q[1] << 8) | q[2];
}

// Needs the affines that ComputeSkinMatrices leaves in the pose. The vertex first goes through its
// layer's affine, and that one point is then placed by all four bones and blended.
CVector2 SkinVertexPosition(const CAnimPose& pose, const CVertex_VTCC& vertex, float su, float sv)
{
  const uint32_t bones = vertex.colour, weights = vertex.colour2;
  const float(&layer)[6] = pose.m_aafLayerAffines[(weights >> 16) & 0xFF];
  CVector2 q = MapAffine(layer, vertex.x * su, vertex.y * sv);
  // A bone byte can reach 255 while the table has 64 rows, so the index is clamped. The layer byte
  // needs no clamp, as its table has 256 rows.
  auto place = [&](uint32_t bone) { return MapAffine(pose.m_aafBoneSkinAffines[std::min<uint32_t>(bone & 0xFF, kAnimMaxBones - 1)], q.x, q.y); };
  CVector2 p = place(bones >> 16);
  const uint32_t blend[3][2] = {{bones >> 8, weights >> 8}, {bones, weights}, {bones >> 24, weights >> 24}};
  // The blends run one after another on the same point, so their order matters. If the base gives
  // x = 10 and bone 1 gives x = 20 with byte 51, the first step yields about 12, and the next bone
  // pulls from there.
  for (const uint32_t(&b)[2] : blend)
  {
    CVector2 other = place(b[0]);
    float w = static_cast<float>(b[1] & 0xFF) * kByteToUnit;
    p.x += (other.x - p.x) * w;
    p.y += (other.y - p.y) * w;
  }
  return p;
}

// Fills the pose's layer and bone affines from its layer states and bone matrices, which must be
// up to date beforehand. The object matrix enters through the bone affines alone, so it is applied
// once per vertex. With upload set, the same data also goes to the shader's buffer.
void CAnimObject2D::ComputeSkinMatrices(CAnimPose& pose, const CMatrix3& object, bool upload) const
{
  int layerCount = std::min(static_cast<int>(m_lLayers.size()), kAnimMaxLayers);
  // The shader takes image positions as stored (full resolution); the CPU
  // path scales them to the loaded size first. The uploaded affines take
  // that factor in.
  float fold[kAnimMaxLayers][2];
  for (int i = 0; i < layerCount; ++i)
  {
    const CAnimLayer& layer = m_lLayers[static_cast<size_t>(i)];
    const CAnimLayerState& state = pose.m_aLayerStates[i];
    CMatrix3 local = Matrix3FromPosAngle(layer.m_Rest);
    const float(&m)[3][3] = local.m_af;
    float sx = state.m_fScaleX, sy = state.m_fScaleY, w = layer.m_fWidth, h = layer.m_fHeight;
    float loadedWidth = 0, loadedHeight = 0, fullWidth = 0, fullHeight = 0;
    bool sized = LayerImageSizes(layer.m_spImage.get(), loadedWidth, loadedHeight, fullWidth, fullHeight);
    // A layer without a sized image has nothing to map.
    float o = sized ? sx * w / loadedWidth : 0.0f;
    float n = sized ? sy * h / loadedHeight : 0.0f;
    float(&affine)[6] = pose.m_aafLayerAffines[i];
    affine[0] = m[0][0] * o;
    affine[1] = m[0][1] * o;
    affine[2] = m[1][0] * n;
    affine[3] = m[1][1] * n;
    // The translation moves the picture's centre onto the layer's rest position. For an unrotated
    // layer at the origin, 200 wide, with scale 1 and a picture loaded at 100 pixels, o is 2 and
    // this is -100, so pixels 0 to 100 map to -100 to 100.
    affine[4] = -m[1][0] * sy * h / 2 - m[0][0] * sx * w / 2 + m[2][0];
    affine[5] = -m[1][1] * sy * h / 2 - m[0][1] * sx * w / 2 + m[2][1];
    fold[i][0] = sized ? loadedWidth / fullWidth : 1.0f;
    fold[i][1] = sized ? loadedHeight / fullHeight : 1.0f;
  }
  int boneCount = std::min(static_cast<int>(m_lBones.size()), kAnimMaxBones);
  for (int b = 0; b < boneCount; ++b)
  {
    // Read from left to right: a rest point goes into the bone's own space, out again with the
    // bone's current pose, then through the object's matrix.
    CMatrix3 s = Matrix3Multiply(Matrix3Multiply(m_lBones[static_cast<size_t>(b)].m_InverseRest, pose.m_aBoneMatrices[b]), object);
    float(&affine)[6] = pose.m_aafBoneSkinAffines[b];
    affine[0] = s.m_af[0][0];
    affine[1] = s.m_af[0][1];
    affine[2] = s.m_af[1][0];
    affine[3] = s.m_af[1][1];
    affine[4] = s.m_af[2][0];
    affine[5] = s.m_af[2][1];
  }
  if (!upload)
    return;
  float block[kAnimMaxLayers + kAnimMaxBones][6];
  static_assert(sizeof(block) == kAnimSkinConstantBytes, "the block is the shader's constant buffer");
  // One copy takes both arrays, which relies on their being adjacent as AnimPose.h asserts. The
  // factors go into the copy because the pose's own affines must stay in loaded-size units for
  // SkinVertexPosition.
  memcpy(block, pose.m_aafLayerAffines, sizeof(block));
  for (int i = 0; i < layerCount; ++i)
  {
    // Only the linear part is scaled, as the translation does not depend on the image position. A
    // picture of 400 pixels loaded at 100 gives a factor of 0.25.
    block[i][0] *= fold[i][0];
    block[i][1] *= fold[i][0];
    block[i][2] *= fold[i][1];
    block[i][3] *= fold[i][1];
  }
  AnimSkinShaders().Upload(block);
}

// Binds the skinned layers to the skeleton in its rest pose. The bones' rest matrices give
// segments, each mesh vertex is weighted by its distance to them, and the result is stored in the
// colour words of the layer's strip.
void CAnimObject2D::ComputeSkinWeights(float maxEdgeLength)
{
  CAnimPose pose;
  int boneCount = std::min(static_cast<int>(m_lBones.size()), kAnimMaxBones);
  for (int b = 0; b < boneCount; ++b)
    pose.m_aBoneStates[b] = m_lBones[static_cast<size_t>(b)].m_Rest;
  int layerCount = std::min(static_cast<int>(m_lLayers.size()), kAnimMaxLayers);
  for (int i = 0; i < layerCount; ++i)
  {
    const CAnimLayer& layer = m_lLayers[static_cast<size_t>(i)];
    pose.m_aLayerStates[i] = {layer.m_fScaleX, layer.m_fScaleY, layer.m_uVisible};
  }
  ComputeBoneMatrices(pose);

  // Each bone's segment runs from its origin along its axis over its length.
  float segments[kAnimMaxBones][4];
  for (int b = 0; b < boneCount; ++b)
  {
    const CMatrix3& m = pose.m_aBoneMatrices[b];
    // Only the direction of the axis is taken from the matrix; the segment's length comes from the
    // bone itself. An angle of 0 points towards negative y.
    float theta = AngleOfVector(-m.m_af[1][0], -m.m_af[1][1]);
    float length = m_lBones[static_cast<size_t>(b)].m_fLength;
    segments[b][0] = m.m_af[2][0];
    segments[b][1] = m.m_af[2][1];
    segments[b][2] = m.m_af[2][0] + length * std::sin(theta);
    segments[b][3] = m.m_af[2][1] - length * std::cos(theta);
  }

  for (int i = 0; i < layerCount; ++i)
  {
    CAnimLayer& layer = m_lLayers[static_cast<size_t>(i)];
    if (layer.m_iParentBone != kAnimSkinned)
      continue;
    if (m_lBones.empty())
    {
      // Without bones there is nothing to blend over, so the layer becomes an unattached one.
      layer.m_iParentBone = kAnimNoBone;
      continue;
    }
    // Skin data is built only where the sources are.
    if (!g_Renderer.m_bSourceDataMode)
    {
      FatalAssert("Vantro/Extras/2DAnim/AnimObject2D", 1728);
      return;
    }
    CImage_PolygonPacked* image = layer.m_spImage.get();
    if (!image || image->m_Strip.m_VertexBuffer.m_iCount <= 0 || image->m_Strip.m_IndexBuffer.m_iCount <= 0)
      continue;
    float loadedWidth = 0, loadedHeight = 0, fullWidth = 0, fullHeight = 0;
    bool sized = LayerImageSizes(image, loadedWidth, loadedHeight, fullWidth, fullHeight);

    CTriangleMesh mesh;
    mesh.Build(image->m_Strip);
    mesh.SplitLongEdges(maxEdgeLength);
    if (!layer.m_spSkinStrip)
      layer.m_spSkinStrip = MakeAnimSkinStrip();
    CAnimSkinStrip& strip = *layer.m_spSkinStrip;
    strip.BuildFromMeshVTCC(mesh.Corners(), mesh.TriangleCount());
    // The weights are computed on the vertices the strip ended up with. The loop below changes
    // just their colour words, so count and order still fit the strip's indices.
    std::vector<CVertex_VTCC> vertices = ReadBackSkinVertices(strip);

    CMatrix3 local = Matrix3FromPosAngle(layer.m_Rest);
    float sums[kAnimMaxBones] = {};
    float weights[kAnimMaxBones] = {};
    for (CVertex_VTCC& vertex : vertices)
    {
      // Strip positions are pixels of the full-size picture.
      float fx = sized ? vertex.x / fullWidth : 0.0f;
      float fy = sized ? vertex.y / fullHeight : 0.0f;
      // Moves the vertex to where the rest pose shows it, in the same space as the segments. At x
      // = 150 of a 200 pixel picture fx is 0.75, which on a layer 100 wide with scale 1 lies 25
      // right of the centre.
      CVector2 rest = Matrix3TransformPoint(local, {(fx - 0.5f) * layer.m_fWidth * layer.m_fScaleX,
                                                    (fy - 0.5f) * layer.m_fHeight * layer.m_fScaleY});
      for (int b = 0; b < boneCount; ++b)
      {
        const CAnimBone& bone = m_lBones[static_cast<size_t>(b)];
        // Distance is measured in units of the bone's strength and the weight falls off steeply. A
        // bone of length 10 weighs 10 on its segment, about 4.4 at a tenth of its strength and
        // about 0.004 at its full strength.
        float d = std::sqrt(SegmentDistanceSq(segments[b], rest.x, rest.y)) / bone.m_fStrength;
        float r = 50.0f * d * d + 1.0f;
        float w = bone.m_fLength / (r * r);
        // A single NaN would otherwise spoil the bone's sum for the whole layer.
        weights[b] = std::isnan(w) ? 0.0f : w;
        sums[b] += weights[b];
      }
      MakeSkinWords(weights, boneCount, i, vertex.colour, vertex.colour2);
    }
    strip.CreateVertices(vertices.data(), static_cast<int>(vertices.size()));

    // The skin root is the bone with the largest total weight over the layer's vertices. The
    // strict comparison gives a tie to the lower index, and when all sums are zero the previous
    // root stays.
    int root = -1;
    for (int b = 0; b < boneCount; ++b)
    {
      if (sums[b] > 0.0f && (root < 0 || sums[b] > sums[root]))
        root = b;
    }
    if (root >= 0)
      layer.m_iSkinRoot = root;
  }
}
