// The inventory board, painted pixel by pixel: a walnut frame around two
// stitched leather panels with a round recess for every slot, brass studs
// at the corners; and the screen's four small pictures.
#include "tools/lib/InventoryArt.h"

#include <algorithm>
#include <cmath>

#include "tools/lib/AnimeArt.h"
#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureShading.h"

namespace
{
constexpr float kPi = 3.14159265f;
constexpr float kUnitPixels = 512.0f;
constexpr float kBoardWidth = 1.0f;
constexpr float kBoardHeight = 0.86f;
// Columns 0-2 (scroll area) and 3-4 (fixed slots); rows top to bottom.
constexpr float kColumnX[5] = {-0.292f, -0.152f, -0.012f, 0.17f, 0.31f};
constexpr float kRowDown[5] = {-0.21f, -0.07f, 0.07f, 0.21f, 0.33f};
constexpr float kRecessRadius = 0.058f;
// Where the board waits below the screen before it appears.
constexpr float kHiddenY = -1.1f;

const CColour kWood{0.36f, 0.21f, 0.11f, 1.0f};
const CColour kWoodLight{0.58f, 0.38f, 0.20f, 1.0f};
const CColour kLeather{0.45f, 0.18f, 0.12f, 1.0f};
const CColour kLeatherDark{0.22f, 0.08f, 0.05f, 1.0f};
const CColour kStitch{0.93f, 0.83f, 0.62f, 1.0f};
const CColour kBrass{0.78f, 0.60f, 0.25f, 1.0f};
const CColour kBrassLight{1.0f, 0.92f, 0.62f, 1.0f};
const CColour kEdge{0.07f, 0.04f, 0.02f, 1.0f};

CColour WithAlpha(CColour c, float a)
{
  c.a = std::clamp(a, 0.0f, 1.0f);
  return c;
}

// The two leather panels, distances in units (negative inside).
float ScrollPanel(float ux, float uy) { return RoundedBox(ux, uy, -0.152f, 0.0f, 0.215f, 0.29f, 0.03f); }
float FixedPanel(float ux, float uy) { return RoundedBox(ux, uy, 0.24f, 0.0f, 0.145f, 0.29f, 0.03f); }

CColour Board(float x, float y, float w, float h)
{
  const float ux = (x - w * 0.5f) / kUnitPixels;
  const float uy = (y - h * 0.5f) / kUnitPixels;
  const float px = 1.0f / kUnitPixels;
  const float outer = RoundedBox(ux, uy, 0.0f, 0.0f, kBoardWidth * 0.5f - 0.01f, kBoardHeight * 0.5f - 0.01f, 0.06f);
  if (outer > px)
    return CColour{};
  // The walnut frame: grain along x, lit from the top left, a dark rim.
  const float grain = FractalNoise(x * 0.25f, y * 2.5f, 18.0f, 41u, 7u);
  CColour c = Mix(kWood, kWoodLight, 0.2f + 0.6f * grain);
  c = Scale(c, 1.05f - 0.25f * (uy / kBoardHeight + 0.5f));
  c = Mix(c, kEdge, 1.0f - Smooth(0.0f, 0.012f, -outer));

  const float panel = std::min(ScrollPanel(ux, uy), FixedPanel(ux, uy));
  if (panel < px)
  {
    // Leather with its pores, a shadow cast by the frame along the top.
    const float pores = FractalNoise(x, y, 3.0f, 77u, 5u);
    CColour leather = Mix(kLeatherDark, kLeather, 0.65f + 0.35f * pores);
    leather = Scale(leather, 0.75f + 0.25f * Smooth(0.0f, 0.04f, -panel));
    // The stitching, 0.018 inside the panel's edge.
    const float along = std::fmod(std::fabs(ux * 0.8f + uy * 1.3f) * 90.0f, 1.0f);
    if (std::fabs(panel + 0.018f) < 0.0035f && along < 0.6f)
      leather = Mix(leather, kStitch, 0.85f);
    // A slot's recess: darker, shaded on its upper rim.
    for (int row = 0; row < 4; ++row)
      for (int column = 0; column < 5; ++column)
      {
        const float dx = ux - kColumnX[column], dy = uy - kRowDown[row];
        const float d = std::hypot(dx, dy) - kRecessRadius;
        if (d < 0.006f)
        {
          const float inner = Smooth(0.006f, -0.01f, d);
          CColour recess = Scale(leather, 0.55f + 0.2f * (dy / kRecessRadius));
          recess = Mix(recess, kEdge, 0.4f * (1.0f - Smooth(0.0f, 0.02f, -d)) * (dy < 0.0f ? 1.0f : 0.3f));
          leather = Mix(leather, recess, inner);
        }
      }
    c = Mix(c, leather, Smooth(px, -px, panel));
    // The frame's bevel around the panels.
    c = Mix(c, kEdge, 0.5f * (1.0f - Smooth(0.0f, 0.008f, std::fabs(panel))));
  }
  // Brass studs at the corners.
  for (const float sx : {-1.0f, 1.0f})
    for (const float sy : {-1.0f, 1.0f})
    {
      const float cx = sx * (kBoardWidth * 0.5f - 0.035f), cy = sy * (kBoardHeight * 0.5f - 0.035f);
      const float d = std::hypot(ux - cx, uy - cy) - 0.016f;
      if (d < px)
      {
        const float light = std::clamp(0.7f - ((ux - cx) + (uy - cy)) / 0.03f, 0.0f, 1.0f);
        c = Mix(c, Mix(kBrass, kBrassLight, light), Smooth(px, -px, d));
      }
    }
  return Clamp(WithAlpha(c, 0.5f - outer / px));
}

const std::vector<CArtLayer> kLayers = {
    {"board", kBoardWidth, kBoardHeight, 0.0f, 0.0f, 0, Board, {}},
};

// A soft golden ring with a glow inside.
CColour Selected(float x, float y)
{
  const float r = std::hypot(x - 64.0f, y - 64.0f) / 64.0f;
  const float ring = std::exp(-std::pow((r - 0.78f) / 0.07f, 2.0f));
  const float glow = std::clamp(1.0f - r, 0.0f, 1.0f) * 0.35f;
  const float a = std::clamp(ring + glow, 0.0f, 1.0f) * (r < 1.0f ? 1.0f : 0.0f);
  return WithAlpha(Mix(CColour{1.0f, 0.78f, 0.3f, 1.0f}, CColour{1.0f, 0.97f, 0.82f, 1.0f}, ring), a);
}

// A brass arrowhead pointing up, with a dark rim.
CColour Arrow(float x, float y)
{
  const float w = 64.0f, h = 48.0f;
  // Distance to the triangle (apex at the top centre).
  const float nx = std::fabs(x - w * 0.5f) / (w * 0.44f);
  const float ny = (y - h * 0.08f) / (h * 0.84f);
  const float inside = std::max(nx - ny, ny - 1.0f) * 20.0f;
  if (inside > 1.0f)
    return CColour{};
  const float light = std::clamp(0.8f - ny * 0.6f - (x - w * 0.5f) / w, 0.0f, 1.0f);
  CColour c = Mix(Scale(kBrass, 0.6f), kBrassLight, light);
  c = Mix(c, kEdge, 1.0f - Smooth(0.0f, 2.5f, -inside));
  return Clamp(WithAlpha(c, 0.5f - inside));
}

// A round leather badge with a stitched rim.
CColour Counter(float x, float y)
{
  const float r = std::hypot(x - 32.0f, y - 32.0f);
  const float d = r - 29.0f;
  if (d > 1.0f)
    return CColour{};
  const float pores = ValueNoise(x, y, 2.5f, 13u);
  CColour c = Mix(CColour{0.9f, 0.84f, 0.72f, 1.0f}, CColour{0.98f, 0.94f, 0.85f, 1.0f}, pores);
  c = Scale(c, 1.0f - 0.2f * (y / 64.0f));
  const float angle = std::atan2(y - 32.0f, x - 32.0f);
  if (std::fabs(d + 4.5f) < 1.0f && std::sin(angle * 18.0f) > 0.0f)
    c = Mix(c, CColour{0.55f, 0.42f, 0.35f, 1.0f}, 0.9f);
  c = Mix(c, CColour{0.4f, 0.28f, 0.2f, 1.0f}, 1.0f - Smooth(0.0f, 2.0f, -d));
  return Clamp(WithAlpha(c, 0.5f - d));
}

// A soft dark ellipse.
CColour ItemShadow(float x, float y)
{
  const float d = std::hypot((x - 64.0f) / 62.0f, (y - 24.0f) / 22.0f);
  const float a = 0.6f * std::pow(std::clamp(1.0f - d, 0.0f, 1.0f), 1.5f);
  return CColour{0.05f, 0.03f, 0.02f, a};
}
} // namespace

void InventorySlotCentre(int slot, float& x, float& y)
{
  const int s = std::clamp(slot, 0, kInventorySlotCount - 1);
  x = kColumnX[s % 5];
  y = -kRowDown[s / 5];
}

std::vector<std::string> InventoryActionNames() { return {"appear", "disappear", "hold_active", "hold_inactive"}; }

CAnimeProject MakeInventoryProject()
{
  std::vector<CAnimeBone> bones = {Bone("board", -1, BoneKey(0, 0.0f, 0.0f, 0.0f), 0.3f)};
  for (int slot = 0; slot < kInventorySlotCount; ++slot)
  {
    float x = 0.0f, y = 0.0f;
    InventorySlotCentre(slot, x, y);
    const std::string name = "item_" + std::to_string(slot + 1);
    bones.push_back(Bone(name.c_str(), 0, BoneKey(0, x, y, 0.0f), 0.05f));
  }
  const CAnimeBoneKey rest = bones[0].m_RestKey;
  std::vector<CAnimeBoneActionKeys>& board = bones[0].m_lActionKeys;
  // It rises from below the screen, overshoots a little and settles; it
  // drops back the same way; the open board breathes a little.
  board.push_back(BoneActionKeys("appear", rest, {},
                                 {BoneKey(1, 0.0f, kHiddenY, 0.0f), BoneKey(10, 0.0f, 0.03f, 0.0f),
                                  BoneKey(15, 0.0f, 0.0f, 0.0f)},
                                 {BoneKey(1, 0.0f, 0.0f, 0.0f, 0.85f), BoneKey(15, 0.0f, 0.0f, 0.0f, 1.0f)}));
  board.push_back(BoneActionKeys("disappear", rest, {},
                                 {BoneKey(1, 0.0f, 0.0f, 0.0f), BoneKey(4, 0.0f, 0.03f, 0.0f),
                                  BoneKey(12, 0.0f, kHiddenY, 0.0f)}));
  board.push_back(BoneActionKeys("hold_active", rest,
                                 {BoneKey(1, 0.0f, 0.0f, 0.0f), BoneKey(60, 0.0f, 0.0f, 0.006f * kPi),
                                  BoneKey(120, 0.0f, 0.0f, 0.0f)}));
  board.push_back(BoneActionKeys("hold_inactive", rest, {}, {BoneKey(1, 0.0f, kHiddenY, 0.0f)}));
  return ArtProject(kInventoryBoardPackage, InventoryActionNames(), bones, kLayers);
}

bool WriteInventoryArt(const char* tool, const std::filesystem::path& root, int& pictures)
{
  bool ok = WriteArtPackage(tool, root, kInventoryBoardPackage, kLayers, kUnitPixels, MakeInventoryProject(), pictures);
  struct Picture
  {
    const char* m_pName;
    int m_iWidth, m_iHeight;
    CColour (*m_pfnShade)(float, float);
  };
  const Picture images[] = {{"ingameui/inventory/selected", 128, 128, Selected},
                            {"ingameui/inventory/arrow", 64, 48, Arrow},
                            {"ingameui/inventory/counter", 64, 64, Counter},
                            {"ingameui/inventory/item_shadow", 128, 48, ItemShadow}};
  for (const Picture& image : images)
  {
    ok = WritePicture(tool, root, image.m_pName, image.m_iWidth, image.m_iHeight, image.m_pfnShade) && ok;
    ++pictures;
  }
  return ok;
}
