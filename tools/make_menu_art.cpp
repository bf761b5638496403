// Writes the tree menus' pictures and the game menus' TrueType font under
// <root>/data/:
//   ui/menu_arrow, edit/dialog_arrow       a rounded chevron pointing right
//                                          (white with a soft shade, tinted
//                                          when drawn), 24 x 32 and 16 x 20;
//   ui/menu_check, edit/dialog_check       a brushed tick with a thick
//                                          stroke end, 32 x 32 and 20 x 20;
//   ui/menu_keycap, edit/keyboard_shortcut a key cap seen from above: a pale
//                                          top face with a bevel over a
//                                          darker skirt, 40 x 36 and 26 x 24;
//   ui/icons/mute                          a loudspeaker struck through in red,
//                                          48 x 48;
//   ui/icons/mute_rumble                   a pad with its rumble waves struck
//                                          through in red, 48 x 48;
//   ui/icons/volume_box                    one cell of a volume gauge: a
//                                          bevelled glass box, 32 x 32;
//   font/menu.font                         the menus' face, copied from the
//                                          Debian face named on the command
//                                          line (fonts-comfortaa by default).
//
//   make_menu_art [root] [face]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/lib/PictureShading.h"
#include "tools/lib/PictureWriter.h"

namespace
{
namespace fs = std::filesystem;

constexpr const char* kDefaultFace = "/usr/share/fonts/truetype/comfortaa/Comfortaa-Bold.ttf";

// Coverage of a shape from its signed distance, antialiased over a pixel.
float Cover(float d) { return 1.0f - Smooth(-0.75f, 0.75f, d); }

// Distance from the point to the segment a-b.
float Segment(float x, float y, float ax, float ay, float bx, float by)
{
  const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  const float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  return std::hypot(px - t * dx, py - t * dy);
}

// White shapes that the menu tints: the body white, a soft grey shade below
// and right of it so that a light tint still reads on a light panel.
CColour Tintable(float body, float shade)
{
  const float a = std::max(Cover(body), 0.35f * Cover(shade));
  if (a <= 0.0f)
    return CColour{};
  const float lit = Cover(body) / a;
  const float grey = 0.55f + 0.45f * lit;
  return CColour{grey, grey, grey, a};
}

CColour Chevron(float x, float y, float w, float h)
{
  const float stroke = w * 0.17f;
  auto shape = [&](float px, float py) {
    return std::min(Segment(px, py, w * 0.30f, h * 0.18f, w * 0.70f, h * 0.5f),
                    Segment(px, py, w * 0.70f, h * 0.5f, w * 0.30f, h * 0.82f)) -
           stroke;
  };
  return Tintable(shape(x, y), shape(x - 1.5f, y - 1.5f) - 0.5f);
}

CColour Tick(float x, float y, float w, float h)
{
  auto shape = [&](float px, float py) {
    // The short stroke thinner than the long one, as a brush would leave it.
    const float shortStroke = Segment(px, py, w * 0.18f, h * 0.52f, w * 0.40f, h * 0.76f) - w * 0.085f;
    const float longStroke = Segment(px, py, w * 0.40f, h * 0.76f, w * 0.84f, h * 0.20f) - w * 0.11f;
    return std::min(shortStroke, longStroke);
  };
  return Tintable(shape(x, y), shape(x - 1.5f, y - 1.5f) - 0.5f);
}

CColour KeyCap(float x, float y, float w, float h)
{
  const float radius = w * 0.2f;
  const float skirt = RoundedBox(x, y, w * 0.5f, h * 0.5f, w * 0.46f, h * 0.44f, radius);
  if (Cover(skirt) <= 0.0f)
    return CColour{};
  const CColour rim{0.24f, 0.27f, 0.33f, 1.0f};
  const CColour side{0.52f, 0.56f, 0.64f, 1.0f};
  const CColour face{0.93f, 0.94f, 0.97f, 1.0f};
  // The top face sits towards the top, leaving more skirt below.
  const float top = RoundedBox(x, y, w * 0.5f, h * 0.44f, w * 0.34f, h * 0.30f, radius * 0.7f);
  CColour c = Mix(rim, side, Smooth(-2.5f, -1.0f, skirt));
  // The skirt darkens towards the bottom.
  c = Scale(c, 1.05f - 0.25f * (y / h));
  const float lit = 1.0f - 0.10f * (y / h) - 0.05f * (x / w);
  c = Mix(c, Scale(face, lit), Cover(top));
  // A thin highlight along the face's upper edge.
  const float edge = std::fabs(top + 1.0f);
  c = Mix(c, CColour{1.0f, 1.0f, 1.0f, 1.0f}, (1.0f - Smooth(0.0f, 1.2f, edge)) * Smooth(h * 0.5f, h * 0.2f, y) * 0.7f);
  c.a = Cover(skirt);
  return Clamp(c);
}

// The red stroke that strikes an icon through, over a dark rim so that it
// reads on the light body.
CColour StrikeThrough(CColour under, float x, float y, float w, float h)
{
  const float d = Segment(x, y, w * 0.16f, h * 0.84f, w * 0.84f, h * 0.16f);
  const float rim = Cover(d - w * 0.085f);
  const float stroke = Cover(d - w * 0.055f);
  CColour c = Mix(under, CColour{0.18f, 0.05f, 0.05f, 1.0f}, rim);
  c.a = std::max(under.a, rim);
  const CColour red = Mix(CColour{0.93f, 0.26f, 0.22f, 1.0f}, CColour{0.72f, 0.12f, 0.10f, 1.0f}, y / h);
  c = Mix(c, red, stroke);
  c.a = std::max(c.a, stroke);
  return Clamp(c);
}

CColour Speaker(float x, float y, float w, float h)
{
  auto shape = [&](float px, float py) {
    const float box = RoundedBox(px, py, w * 0.26f, h * 0.5f, w * 0.09f, h * 0.13f, w * 0.03f);
    // The cone widens to the right between two slanted edges.
    const float t = std::clamp((px - w * 0.30f) / (w * 0.26f), 0.0f, 1.0f);
    const float half = h * (0.13f + 0.22f * t);
    const float cone = std::max({w * 0.30f - px, px - w * 0.56f, std::fabs(py - h * 0.5f) - half});
    // Two sound waves.
    const float r = std::hypot(px - w * 0.50f, py - h * 0.5f);
    const float right = px > w * 0.60f ? 0.0f : 1e6f;
    const float wave1 = std::fabs(r - w * 0.20f) - w * 0.035f + right;
    const float wave2 = std::fabs(r - w * 0.34f) - w * 0.035f + right;
    const float waves = std::max(std::min(wave1, wave2), std::fabs(py - h * 0.5f) - h * 0.26f);
    return std::min({box, cone, waves});
  };
  return StrikeThrough(Tintable(shape(x, y), shape(x - 1.5f, y - 1.5f) - 0.5f), x, y, w, h);
}

CColour RumblePad(float x, float y, float w, float h)
{
  auto shape = [&](float px, float py) {
    const float body = RoundedBox(px, py, w * 0.5f, h * 0.52f, w * 0.30f, h * 0.14f, h * 0.10f);
    const float leftGrip = std::hypot(px - w * 0.27f, py - h * 0.66f) - w * 0.12f;
    const float rightGrip = std::hypot(px - w * 0.73f, py - h * 0.66f) - w * 0.12f;
    // The buttons are holes in the body.
    const float dpad = std::min(RoundedBox(px, py, w * 0.31f, h * 0.52f, w * 0.07f, h * 0.022f, 1.0f),
                                RoundedBox(px, py, w * 0.31f, h * 0.52f, w * 0.022f, h * 0.07f, 1.0f));
    const float buttons = std::min(std::hypot(px - w * 0.66f, py - h * 0.49f), std::hypot(px - w * 0.72f, py - h * 0.56f)) -
                          w * 0.035f;
    const float pad = std::max(std::min({body, leftGrip, rightGrip}), -std::min(dpad, buttons));
    // Rumble lines above the pad.
    const float lines = std::min({Segment(px, py, w * 0.30f, h * 0.22f, w * 0.36f, h * 0.30f),
                                  Segment(px, py, w * 0.50f, h * 0.16f, w * 0.50f, h * 0.28f),
                                  Segment(px, py, w * 0.70f, h * 0.22f, w * 0.64f, h * 0.30f)}) -
                        w * 0.03f;
    return std::min(pad, lines);
  };
  return StrikeThrough(Tintable(shape(x, y), shape(x - 1.5f, y - 1.5f) - 0.5f), x, y, w, h);
}

CColour VolumeBox(float x, float y, float w, float h)
{
  const float outer = RoundedBox(x, y, w * 0.5f, h * 0.5f, w * 0.44f, h * 0.44f, w * 0.16f);
  if (Cover(outer) <= 0.0f)
    return CColour{};
  const float inner = RoundedBox(x, y, w * 0.5f, h * 0.5f, w * 0.34f, h * 0.34f, w * 0.10f);
  const CColour rim = Mix(CColour{0.86f, 0.90f, 0.96f, 1.0f}, CColour{0.40f, 0.46f, 0.58f, 1.0f}, y / h);
  const CColour glass = Mix(CColour{0.98f, 0.99f, 1.0f, 0.55f}, CColour{0.70f, 0.78f, 0.90f, 0.35f}, y / h);
  CColour c = Mix(rim, glass, Cover(inner));
  // A glint across the glass's upper left.
  const float glint = Segment(x, y, w * 0.28f, h * 0.36f, w * 0.46f, h * 0.24f) - w * 0.03f;
  c = Mix(c, CColour{1.0f, 1.0f, 1.0f, 0.9f}, Cover(glint) * Cover(inner));
  c.a *= Cover(outer);
  return Clamp(c);
}

bool CopyFace(const char* tool, const fs::path& root, const fs::path& face)
{
  std::ifstream in(face, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.good() && !in.eof())
    return false;
  if (bytes.empty())
  {
    fprintf(stderr, "%s: cannot read the menu face %s (tools/setup.sh installs it)\n", tool, face.c_str());
    return false;
  }
  return WriteToolFile(tool, root / "data" / "font" / "menu.font", bytes.data(), bytes.size());
}
} // namespace

int main(int argc, char** argv)
{
  const char* tool = "make_menu_art";
  const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::current_path();
  const fs::path face = argc > 2 ? fs::path(argv[2]) : fs::path(kDefaultFace);
  const struct
  {
    const char* m_pName;
    int m_iWidth, m_iHeight;
    CColour (*m_pShade)(float, float, float, float);
  } pictures[] = {{"ui/menu_arrow", 24, 32, &Chevron},
                  {"edit/dialog_arrow", 16, 20, &Chevron},
                  {"ui/menu_check", 32, 32, &Tick},
                  {"edit/dialog_check", 20, 20, &Tick},
                  {"ui/menu_keycap", 40, 36, &KeyCap},
                  {"edit/keyboard_shortcut", 26, 24, &KeyCap},
                  {"ui/icons/mute", 48, 48, &Speaker},
                  {"ui/icons/mute_rumble", 48, 48, &RumblePad},
                  {"ui/icons/volume_box", 32, 32, &VolumeBox}};
  bool ok = CopyFace(tool, root, face);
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
  printf("%s: 9 pictures and the menu font under %s/data\n", tool, root.string().c_str());
  return 0;
}
