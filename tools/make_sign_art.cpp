// Writes the guide signs' pictures under <root>/data/:
//   ingameui/general/sign_arrow_up   the popup's marker, 128 x 160: a small
//                                    plank on a stake with a cream arrow
//                                    painted on it pointing up.
//   objects/guide_sign/signpost      a weathered wooden sign, 256 x 320: a
//                                    board of two planks with nail heads and
//                                    an arrow-cut right end on a post with a
//                                    grass tuft at its foot.
//   objects/guide_sign/signpost_stone a carved standing stone with a moss cap
//                                    and a glowing rune groove, 192 x 320.
//   objects/guide_sign/signpost_table the wooden sign pointing left, a cream
//                                    pinball over a flipper painted on its
//                                    board, 256 x 320.
//
//   make_sign_art [root]     (root defaults to the working folder)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureShading.h"
#include "tools/lib/PictureWriter.h"

namespace
{
namespace fs = std::filesystem;

// Coverage of a shape from its signed distance, antialiased over a pixel.
float Cover(float d) { return 1.0f - Smooth(-0.75f, 0.75f, d); }
// Over: the top colour laid on the bottom one.
CColour Over(const CColour& bottom, const CColour& top)
{
  const float a = top.a + bottom.a * (1.0f - top.a);
  if (a <= 0.0f)
    return CColour{};
  const auto channel = [&](float t, float b) { return (t * top.a + b * bottom.a * (1.0f - top.a)) / a; };
  return CColour{channel(top.r, bottom.r), channel(top.g, bottom.g), channel(top.b, bottom.b), a};
}

const CColour kWood{0.58f, 0.39f, 0.22f, 1.0f};
const CColour kWoodDark{0.30f, 0.18f, 0.09f, 1.0f};
const CColour kCream{0.96f, 0.90f, 0.74f, 1.0f};
const CColour kIron{0.22f, 0.22f, 0.25f, 1.0f};
const CColour kGrass{0.36f, 0.60f, 0.22f, 1.0f};
const CColour kStone{0.55f, 0.54f, 0.52f, 1.0f};
const CColour kMoss{0.32f, 0.52f, 0.22f, 1.0f};
const CColour kRune{0.45f, 0.85f, 1.0f, 1.0f};

// Wood grain running along x, lit from the upper left.
CColour Wood(float x, float y, float w, float h, uint32_t seed)
{
  const float grain = std::sin((y + ValueNoise(x, y, 24.0f, seed) * 14.0f) * 0.55f) * 0.5f + 0.5f;
  const float knots = Smooth(0.78f, 0.92f, ValueNoise(x, y, 18.0f, seed + 1));
  CColour c = Scale(kWood, 0.85f + 0.2f * grain + 0.1f * ValueNoise(x, y, 3.0f, seed + 2));
  c = Mix(c, kWoodDark, knots * 0.7f);
  return Scale(c, 1.0f + 0.18f * (0.5f - x / w) + 0.15f * (0.5f - y / h));
}

// The popup marker: a plank with an up arrow on a short stake.
CColour ArrowUp(float x, float y, float w, float h)
{
  CColour c{};
  // The stake.
  const float stake = RoundedBox(x, y, w * 0.5f, h * 0.80f, 7.0f, h * 0.20f, 3.0f);
  if (Cover(stake) > 0.0f)
  {
    CColour s = Scale(Wood(y, x, h, w, 7u), 0.75f);
    s.a = Cover(stake);
    c = Over(c, s);
  }
  // The plank with a dark rim.
  const float plank = RoundedBox(x, y, w * 0.5f, h * 0.38f, w * 0.44f, h * 0.33f, 12.0f);
  if (Cover(plank) > 0.0f)
  {
    CColour p = Wood(x, y, w, h, 3u);
    p = Mix(p, kWoodDark, Smooth(-6.0f, 0.0f, plank) * 0.8f);
    // The painted arrow: a triangle head over a shaft.
    const float cx = w * 0.5f;
    const float top = h * 0.14f, headBase = h * 0.38f, shaftEnd = h * 0.62f;
    const float headHalf = (y - top) / (headBase - top) * w * 0.26f;
    const bool head = y >= top && y <= headBase && std::fabs(x - cx) <= headHalf;
    const bool shaft = y > headBase - 1.0f && y <= shaftEnd && std::fabs(x - cx) <= w * 0.09f;
    if (head || shaft)
    {
      // The paint is worn where the grain shows through.
      const float wear = Smooth(0.70f, 0.85f, ValueNoise(x, y, 5.0f, 9u));
      p = Mix(p, kCream, 0.92f - wear * 0.5f);
    }
    p.a = Cover(plank);
    c = Over(c, p);
  }
  return Clamp(c);
}

// The wooden sign: a two-plank board on a post pointing right, or left with
// a pinball emblem; the light comes from the upper left either way.
CColour Signpost(float x, float y, float w, float h, bool table)
{
  const float lx = x; // where the light is reckoned
  if (table)
    x = w - x;
  CColour c{};
  // The post, behind the board.
  const float post = RoundedBox(x, y, w * 0.42f, h * 0.62f, 11.0f, h * 0.37f, 4.0f);
  if (Cover(post) > 0.0f)
  {
    CColour p = Scale(Wood(y, x, h, w, 21u), 0.8f);
    p = Mix(p, kWoodDark, Smooth(-5.0f, 0.0f, post) * 0.6f);
    p.a = Cover(post);
    c = Over(c, p);
  }
  // The board: a box whose right end is cut to a point.
  const float left = w * 0.06f, right = w * 0.80f, top = h * 0.10f, bottom = h * 0.48f;
  const float mid = (top + bottom) * 0.5f, half = (bottom - top) * 0.5f;
  const float tip = w * 0.96f;
  float board = std::max({left - x, y - bottom, top - y});
  // The point: beyond right, the half height shrinks to zero at the tip.
  const float reach = x > right ? half * (1.0f - (x - right) / (tip - right)) : half;
  board = std::max(board, std::fabs(y - mid) - reach);
  if (Cover(board) > 0.0f)
  {
    CColour b = Wood(x, y, w, h, 5u + (y > mid ? 1u : 0u));
    // The joint between the two planks and a dark rim.
    b = Mix(b, kWoodDark, (1.0f - Smooth(0.0f, 2.5f, std::fabs(y - mid))) * 0.8f);
    b = Mix(b, kWoodDark, Smooth(-7.0f, 0.0f, board) * 0.7f);
    // Nail heads on the post.
    for (const float ny : {mid - half * 0.5f, mid + half * 0.5f})
    {
      const float d = std::hypot(x - w * 0.42f, y - ny) - 5.0f;
      if (d < 1.0f)
        b = Mix(b, Scale(kIron, 1.0f + 0.6f * (ny - y) / 5.0f), Cover(d));
    }
    if (table)
    {
      // A cream ball over a flipper, the paint worn where the grain shows.
      const float ex = w * 0.50f, ball = std::hypot(x - ex, y - (mid - half * 0.30f)) - half * 0.30f;
      const float t = std::clamp((x - (ex - w * 0.16f)) / (w * 0.32f), 0.0f, 1.0f);
      const float fy = mid + half * 0.42f - t * half * 0.22f;
      const float flipper = std::max(std::fabs(y - fy) - half * (0.16f - 0.08f * t),
                                     std::max(ex - w * 0.16f - x, x - ex - w * 0.16f));
      const float paint = Cover(std::min(ball, flipper));
      const float wear = Smooth(0.72f, 0.86f, ValueNoise(lx, y, 5.0f, 19u));
      b = Mix(b, kCream, paint * (0.92f - wear * 0.5f));
    }
    b = Scale(b, 1.0f + 0.18f * (x - lx) / w);
    b.a = Cover(board);
    c = Over(c, b);
  }
  // A grass tuft at the foot of the post.
  const float foot = h - y;
  if (foot < h * 0.12f)
  {
    const float blades = std::sin(x * 0.45f + ValueNoise(x, 0.0f, 6.0f, 31u) * 4.0f) * 0.5f + 0.5f;
    const float height = h * 0.05f + blades * h * 0.07f * Smooth(w * 0.05f, w * 0.35f, x) * Smooth(w * 0.85f, w * 0.55f, x);
    const float cover = Cover(foot - height);
    if (cover > 0.0f)
    {
      CColour g = Scale(kGrass, 0.7f + 0.5f * foot / (h * 0.12f));
      g.a = cover;
      c = Over(c, g);
    }
  }
  return Clamp(c);
}

// The standing stone with a glowing rune.
CColour StoneSign(float x, float y, float w, float h)
{
  const float cx = w * 0.5f;
  // Narrowing towards a rounded top.
  const float halfWidth = w * (0.40f - 0.06f * (1.0f - y / h));
  const float top = h * 0.06f;
  float d = std::max(std::fabs(x - cx) - halfWidth, top - y + (x - cx) * (x - cx) / (w * 1.2f));
  d = std::max(d, y - h + 2.0f);
  if (Cover(d) <= 0.0f)
    return CColour{};
  const float grain = ValueNoise(x, y, 9.0f, 41u) * 0.3f + ValueNoise(x, y, 3.0f, 42u) * 0.12f;
  CColour c = Scale(kStone, 0.72f + grain);
  c = Scale(c, 1.0f + 0.3f * (cx - x) / w);
  c = Mix(c, Scale(kStone, 0.35f), Smooth(-8.0f, 0.0f, d) * 0.6f);
  // The rune: a vertical stroke with two branches, glowing at its core.
  const float ry = y - h * 0.45f;
  float rune = std::fabs(x - cx) + std::max(std::fabs(ry) - h * 0.18f, 0.0f);
  for (const float side : {-1.0f, 1.0f})
  {
    // Branches from the stroke up and out.
    const float t = std::clamp((ry + h * 0.02f) / (-h * 0.14f), 0.0f, 1.0f);
    const float bx = cx + side * t * w * 0.18f, by = h * 0.43f - t * h * 0.14f;
    rune = std::min(rune, std::hypot(x - bx, y - by));
  }
  const float groove = 1.0f - Smooth(2.0f, 5.0f, rune);
  const float glow = 1.0f - Smooth(0.0f, 16.0f, rune);
  c = Mix(c, Scale(kRune, 0.4f), glow * 0.35f);
  c = Mix(c, kRune, groove);
  // Moss on the cap.
  const float moss = Smooth(h * 0.22f, h * 0.08f, y) * Smooth(0.45f, 0.6f, ValueNoise(x, y, 7.0f, 43u));
  c = Mix(c, kMoss, moss);
  c.a = Cover(d);
  return Clamp(c);
}
CColour PointingRight(float x, float y, float w, float h) { return Signpost(x, y, w, h, false); }
CColour PointingToTheTable(float x, float y, float w, float h) { return Signpost(x, y, w, h, true); }
} // namespace

int main(int argc, char** argv)
{
  const char* tool = "make_sign_art";
  const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::current_path();
  const struct
  {
    const char* m_pName;
    int m_iWidth, m_iHeight;
    CColour (*m_pShade)(float, float, float, float);
  } pictures[] = {{"ingameui/general/sign_arrow_up", 128, 160, &ArrowUp},
                  {"objects/guide_sign/signpost", 256, 320, &PointingRight},
                  {"objects/guide_sign/signpost_table", 256, 320, &PointingToTheTable},
                  {"objects/guide_sign/signpost_stone", 192, 320, &StoneSign}};
  bool ok = true;
  for (const auto& picture : pictures)
  {
    const float w = static_cast<float>(picture.m_iWidth), h = static_cast<float>(picture.m_iHeight);
    const auto shade = picture.m_pShade;
    ok = WritePicture(tool, root, picture.m_pName, picture.m_iWidth, picture.m_iHeight,
                      [shade, w, h](float x, float y) { return shade(x, y, w, h); }) &&
         ok;
  }
  if (!ok)
    return 1;
  printf("make_sign_art: 4 pictures under %s/data\n", root.string().c_str());
  return 0;
}
