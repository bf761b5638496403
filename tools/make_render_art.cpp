// Writes the sample pictures that the game's shared drawing state loads at
// start-up under <root>/data/, drawn here from simple shapes: fruit discs, bubble rings, light streaks, the vignette, dialog and HUD
// tiles, the edge height ramp, the controller and key glyphs of every glyph
// family, and the table's lamps: round roll-over inserts and diamond cycle
// lamps in brass bezels, lit and dark, with the lamp wheel's plate. The
// bumpers' pictures are make_level_art's, the spinners' make_specials_art's.
//
//   make_render_art [root] [face]  (root defaults to the working folder; face,
//                                  the caps' label font, to Debian's DejaVu Sans Bold)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Vantro/Extras/FontTT.h"
#include "Vantro/Arrays.h"
#include "Vantro/Image.h"
#include "tools/lib/PictureWriter.h"

namespace
{
namespace fs = std::filesystem;

enum EShape
{
  kDisc,     // a lit ball
  kRing,     // a soft ring
  kFruit,    // a glossy berry with a leaf on top
  kBubble,   // a soap bubble: clear middle, tinted rim, window glints
  kGlow,     // a soft round glow
  kTile,     // a rounded box with a rim
  kStreaks,  // soft horizontal lines
  kVignette, // clear middle, dark edges
  kRamp,     // white, opaque at the top (a level's edge) fading to clear at the bottom
  kButton,   // a round pad button
  kKey,      // a key cap
  kStick,    // a stick seen from above
  kLampOn,   // a round glass insert in a brass bezel, lit from within
  kLampOff,  // the same insert dark
  kCycleOn,  // a diamond gem insert in a round bezel, lit
  kCycleOff, // the same gem dark
  kWheel,    // the lamp wheel's plate with four sockets on the diagonals
};

struct CPicture
{
  const char* m_pName;
  int m_iWidth;
  int m_iHeight;
  EShape m_eShape;
  CColour m_Colour;
};

constexpr CColour kRed{0.85f, 0.2f, 0.2f, 1.0f};
constexpr CColour kOrange{0.95f, 0.55f, 0.15f, 1.0f};
constexpr CColour kYellow{0.95f, 0.85f, 0.25f, 1.0f};
constexpr CColour kGreen{0.3f, 0.75f, 0.3f, 1.0f};
constexpr CColour kBlue{0.25f, 0.45f, 0.9f, 1.0f};
constexpr CColour kViolet{0.6f, 0.35f, 0.8f, 1.0f};
constexpr CColour kGrey{0.55f, 0.55f, 0.58f, 1.0f};
constexpr CColour kDark{0.2f, 0.2f, 0.22f, 1.0f};
constexpr CColour kPale{0.88f, 0.88f, 0.82f, 1.0f};
constexpr CColour kMana{0.3f, 0.6f, 0.95f, 1.0f};
constexpr CColour kLampBlue{0.25f, 0.6f, 1.0f, 1.0f};
constexpr CColour kLampYellow{1.0f, 0.78f, 0.2f, 1.0f};
constexpr CColour kLampRed{1.0f, 0.28f, 0.22f, 1.0f};
constexpr CColour kBrass{0.78f, 0.6f, 0.3f, 1.0f};

const CPicture kPictures[] = {
    {"pickups/fruit4", 32, 32, kFruit, kRed},
    {"pickups/fruit1", 32, 32, kFruit, kOrange},
    {"pickups/fruit2", 32, 32, kFruit, kYellow},
    {"pickups/fruit3", 32, 32, kFruit, kGreen},
    {"pickups/fruit_medium", 48, 48, kFruit, kOrange},
    {"pickups/fruit_large", 64, 64, kFruit, kRed},
    {"pickups/fruit_from_powerup_1", 32, 32, kFruit, kViolet},
    {"pickups/fruit_from_powerup_2", 32, 32, kFruit, kBlue},
    {"pickups/kickback", 32, 32, kDisc, kBlue},
    {"items/collectible", 32, 32, kDisc, kViolet},
    {"fx/streaks_1", 128, 32, kStreaks, kPale},
    {"fx/streaks_2", 128, 32, kStreaks, kYellow},
    {"pickups/shadowtest", 64, 32, kGlow, kDark},
    {"fx/vignette", 256, 144, kVignette, kDark},
    {"pickups/bubble", 64, 64, kBubble, kMana},
    {"pickups/fruit_from_powerup_bubble", 64, 64, kBubble, kViolet},
    // The lamp styles' colours: "2" blue, "3" yellow, "1" red.
    {"objects/lamps/rollover_2_on", 64, 64, kLampOn, kLampBlue},
    {"objects/lamps/rollover_2_off", 64, 64, kLampOff, kLampBlue},
    {"objects/lamps/rollover_3_on", 64, 64, kLampOn, kLampYellow},
    {"objects/lamps/rollover_3_off", 64, 64, kLampOff, kLampYellow},
    {"objects/lamps/rollover_1_on", 64, 64, kLampOn, kLampRed},
    {"objects/lamps/rollover_1_off", 64, 64, kLampOff, kLampRed},
    {"objects/lamps/cycle_lamp_2_on", 64, 64, kCycleOn, kLampBlue},
    {"objects/lamps/cycle_lamp_2_off", 64, 64, kCycleOff, kLampBlue},
    {"objects/lamps/cycle_lamp_3_on", 64, 64, kCycleOn, kLampYellow},
    {"objects/lamps/cycle_lamp_3_off", 64, 64, kCycleOff, kLampYellow},
    {"objects/lamps/cycle_lamp_1_on", 64, 64, kCycleOn, kLampRed},
    {"objects/lamps/cycle_lamp_1_off", 64, 64, kCycleOff, kLampRed},
    {"objects/lamps/lampwheel", 256, 256, kWheel, kBrass},
    {"pickups/skvader_egg_1", 32, 40, kDisc, kPale},
    {"pickups/skvader_egg_2", 32, 40, kDisc, kYellow},
    {"ingameui/general/fruit_counter", 32, 32, kDisc, kOrange},
    {"ingameui/general/map_icon", 32, 32, kTile, kGreen},
    {"ingameui/general/inventory_icon", 32, 32, kTile, kOrange},
    {"ingameui/general/inventory_alert", 16, 16, kDisc, kRed},
    {"ingameui/general/timer_icon", 32, 32, kRing, kPale},
    {"ingameui/general/sign_text_bg", 128, 48, kTile, kPale},
    {"heightmaps/edge_50", 4, 64, kRamp, kPale},
    {"ingameui/xbox/xbox_a", 32, 32, kButton, kGreen},
    {"ingameui/xbox/xbox_b", 32, 32, kButton, kRed},
    {"ingameui/xbox/xbox_y", 32, 32, kButton, kYellow},
    {"ingameui/xbox/xbox_x", 32, 32, kButton, kBlue},
    {"ingameui/xbox/xbox_lt", 40, 32, kKey, kDark},
    {"ingameui/xbox/xbox_rt", 40, 32, kKey, kDark},
    {"ingameui/ps4/ps4_x", 32, 32, kButton, kBlue},
    {"ingameui/ps4/ps4_o", 32, 32, kButton, kRed},
    {"ingameui/ps4/ps4_tri", 32, 32, kButton, kGreen},
    {"ingameui/ps4/ps4_square", 32, 32, kButton, kViolet},
    {"ingameui/ps4/ps4_l2", 40, 32, kKey, kDark},
    {"ingameui/ps4/ps4_r2", 40, 32, kKey, kDark},
    {"ingameui/switch/switch_a", 32, 32, kButton, kGrey},
    {"ingameui/switch/switch_b", 32, 32, kButton, kGrey},
    {"ingameui/switch/switch_x", 32, 32, kButton, kGrey},
    {"ingameui/switch/switch_y", 32, 32, kButton, kGrey},
    {"ingameui/switch/switch_zl", 40, 32, kKey, kDark},
    {"ingameui/switch/switch_zr", 40, 32, kKey, kDark},
    {"ingameui/general/stick_l", 32, 32, kStick, kDark},
    {"ingameui/general/stick_r", 32, 32, kStick, kGrey},
    {"ingameui/pc/pc_enter", 48, 32, kKey, kPale},
    {"ingameui/pc/pc_esc", 32, 32, kKey, kPale},
    {"ingameui/pc/pc_tab", 40, 32, kKey, kPale},
    {"ingameui/pc/pc_space", 96, 32, kKey, kPale},
    {"ingameui/pc/pc_shift_l", 56, 32, kKey, kPale},
    {"ingameui/pc/pc_shift_r", 56, 32, kKey, kPale},
    {"ingameui/pc/pc_l", 32, 32, kKey, kPale},
    {"ingameui/pc/pc_r", 32, 32, kKey, kPale},
};

float Cover(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }
float Smooth01(float t)
{
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

CColour Scaled(CColour c, float k, float a)
{
  return CColour{std::min(c.r * k, 1.0f), std::min(c.g * k, 1.0f), std::min(c.b * k, 1.0f), std::clamp(a, 0.0f, 1.0f)};
}

float RoundedBox(float x, float y, float w, float h, float inset, float corner)
{
  const float dx = std::fabs(x - w * 0.5f) - (w * 0.5f - inset - corner);
  const float dy = std::fabs(y - h * 0.5f) - (h * 0.5f - inset - corner);
  return std::sqrt(std::max(dx, 0.0f) * std::max(dx, 0.0f) + std::max(dy, 0.0f) * std::max(dy, 0.0f)) +
         std::min(std::max(dx, dy), 0.0f) - corner;
}

CColour Over(const CColour& top, const CColour& bottom)
{
  const float a = top.a + bottom.a * (1.0f - top.a);
  if (a <= 0.0f)
    return CColour{};
  const float k = bottom.a * (1.0f - top.a);
  return CColour{(top.r * top.a + bottom.r * k) / a, (top.g * top.a + bottom.g * k) / a,
                 (top.b * top.a + bottom.b * k) / a, a};
}

CColour Lerp(const CColour& a, const CColour& b, float t)
{
  t = std::clamp(t, 0.0f, 1.0f);
  return CColour{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// A brass ring between the radii (unit distances), lit from the upper left.
CColour Bezel(float ux, float uy, float d, float inner, float outer)
{
  const float across = std::clamp((d - inner) / (outer - inner), 0.0f, 1.0f);
  const float light = 0.55f + 0.45f * std::clamp(-(ux + uy) / std::max(d, 0.001f) * 0.7071f, -1.0f, 1.0f);
  const float bevel = 0.75f + 0.35f * std::sin(across * 3.14159265f);
  const CColour brass = Scaled(kBrass, light * bevel, 1.0f);
  return Scaled(brass, 1.0f, Cover((d - outer) * 32.0f) * Cover((inner - d) * 32.0f));
}

// A lamp's glass: the lens shape's signed distance (negative inside, unit
// scale), lit or dark, in the colour.
CColour Insert(const CColour& colour, bool lit, float ux, float uy, float lens)
{
  const float d = std::sqrt(ux * ux + uy * uy);
  CColour out{};
  const float inside = Cover(lens * 32.0f);
  if (inside > 0.0f)
  {
    const float depth = std::clamp(-lens / 0.5f, 0.0f, 1.0f);
    CColour glass;
    if (lit)
    {
      // White-hot at the middle, the colour toward the rim.
      const CColour rim = Scaled(colour, 0.85f, 1.0f);
      const CColour core = Lerp(colour, CColour{1.0f, 1.0f, 0.95f, 1.0f}, 0.75f);
      glass = Lerp(rim, core, std::pow(depth, 1.6f));
    }
    else
    {
      const CColour deep = Scaled(Lerp(colour, CColour{0.1f, 0.1f, 0.12f, 1.0f}, 0.72f), 1.0f, 1.0f);
      glass = Scaled(deep, 0.7f + 0.3f * depth, 1.0f);
    }
    // Facet rings and the glint of the glass.
    glass = Scaled(glass, 0.92f + 0.08f * std::cos(d * 40.0f), 1.0f);
    const float gx = ux + 0.22f, gy = uy + 0.26f;
    const float glint = std::exp(-(gx * gx + gy * gy) / 0.012f) * (lit ? 0.9f : 0.6f);
    glass = Lerp(glass, CColour{1.0f, 1.0f, 1.0f, 1.0f}, glint);
    glass.a = inside;
    out = glass;
  }
  return out;
}

CColour Wheel(float x, float y, float w)
{
  const float c = w * 0.5f;
  const float ux = (x - c) / c, uy = (y - c) / c;
  const float d = std::sqrt(ux * ux + uy * uy);
  if (d > 1.0f)
    return CColour{};
  // A dark teal plate with a brass rim and engraved rings.
  const float light = 0.8f + 0.25f * std::clamp(-(ux + uy) * 0.7f, -1.0f, 1.0f);
  CColour plate = Scaled(CColour{0.12f, 0.28f, 0.3f, 1.0f}, light, 1.0f);
  const float ring = std::fabs(d - 0.45f);
  plate = Lerp(plate, kBrass, Cover((ring - 0.012f) * 128.0f) * 0.8f);
  // Spokes along the diagonals, where the lamps sit.
  const float spoke = std::min(std::fabs(ux - uy), std::fabs(ux + uy)) * 0.7071f;
  plate = Lerp(plate, Scaled(kBrass, 0.7f, 1.0f), Cover((spoke - 0.03f) * 128.0f) * 0.6f * (d > 0.15f ? 1.0f : 0.0f));
  // Sockets 36 / 102 of the width from the middle.
  const float socket = 0.7059f;
  for (const float sx : {-1.0f, 1.0f})
    for (const float sy : {-1.0f, 1.0f})
    {
      const float dx = ux - sx * socket * 0.7071f, dy = uy - sy * socket * 0.7071f;
      const float sd = std::sqrt(dx * dx + dy * dy);
      plate = Lerp(plate, CColour{0.04f, 0.05f, 0.06f, 1.0f}, Cover((sd - 0.21f) * 128.0f));
      plate = Lerp(plate, kBrass, Cover((std::fabs(sd - 0.22f) - 0.02f) * 128.0f));
    }
  // The hub.
  plate = Lerp(plate, Scaled(kBrass, 1.1f - 0.4f * (ux + uy), 1.0f), Cover((d - 0.12f) * 128.0f));
  // The brass rim.
  const CColour rim = Scaled(kBrass, 0.6f + 0.5f * std::clamp(-(ux + uy) / std::max(d, 0.001f) * 0.7071f, -1.0f, 1.0f), 1.0f);
  plate = Lerp(plate, rim, Smooth01((d - 0.9f) / 0.03f));
  plate.a = Cover((d - 1.0f) * 128.0f);
  return plate;
}

CColour Shade(const CPicture& p, float x, float y)
{
  const float w = static_cast<float>(p.m_iWidth), h = static_cast<float>(p.m_iHeight);
  const float cx = w * 0.5f, cy = h * 0.5f;
  const float r = std::min(w, h) * 0.5f - 1.0f;
  // Elliptic distance for the round shapes, so taller pictures give eggs.
  const float ex = (x - cx) / (w * 0.5f - 1.0f), ey = (y - cy) / (h * 0.5f - 1.0f);
  const float e = std::sqrt(ex * ex + ey * ey);
  switch (p.m_eShape)
  {
  case kDisc:
  {
    const float light = 1.15f - 0.45f * std::clamp(ex + ey + 0.4f, 0.0f, 1.5f);
    return Scaled(p.m_Colour, light, Cover((e - 1.0f) * r));
  }
  case kRing:
    return Scaled(p.m_Colour, 1.0f, Cover((std::fabs(e - 0.8f) - 0.12f) * r));
  case kFruit:
  {
    // The berry sits low; a leaf leans out of its top.
    const float bx = ex, by = (ey - 0.12f) / 0.88f;
    const float b = std::sqrt(bx * bx + by * by);
    const float light = 1.2f - 0.55f * std::clamp(bx * 0.6f + by * 0.8f + 0.3f, 0.0f, 1.5f);
    CColour berry = Scaled(p.m_Colour, light, Cover((b - 1.0f) * r));
    const float gx = bx + 0.38f, gy = by + 0.45f;
    const float glint = std::clamp(1.0f - std::sqrt(gx * gx * 2.2f + gy * gy * 4.0f) / 0.5f, 0.0f, 1.0f);
    berry = Lerp(berry, CColour{1.0f, 1.0f, 1.0f, berry.a}, glint * glint * 0.85f);
    const float lx = (ex - 0.22f) * 1.6f, ly = (ey + 0.78f) * 3.2f;
    const float leaf = std::sqrt(lx * lx + ly * ly);
    const CColour green = Scaled(CColour{0.25f, 0.6f, 0.22f, 1.0f}, 1.1f - 0.4f * ly, Cover((leaf - 0.5f) * r * 0.4f));
    return Over(green, berry);
  }
  case kBubble:
  {
    // Clear in the middle, the film thickening to a tinted rim.
    const float film = std::pow(std::clamp(e, 0.0f, 1.0f), 3.0f);
    const float edge = Cover((e - 0.97f) * r);
    CColour bubble = Scaled(Lerp(CColour{1.0f, 1.0f, 1.0f, 1.0f}, p.m_Colour, 0.35f + 0.4f * film), 1.1f,
                            (0.12f + 0.6f * film) * edge);
    const float rim = Cover((std::fabs(e - 0.93f) - 0.025f) * r);
    bubble = Over(Scaled(p.m_Colour, 1.3f, rim * 0.55f), bubble);
    // A window glint top left and a small one bottom right.
    const float wx = ex + 0.42f, wy = ey + 0.42f;
    const float window = std::clamp(1.0f - std::sqrt(wx * wx * 3.0f + wy * wy * 5.0f) / 0.42f, 0.0f, 1.0f);
    const float sx = ex - 0.5f, sy = ey - 0.5f;
    const float spot = std::clamp(1.0f - std::sqrt(sx * sx + sy * sy) / 0.12f, 0.0f, 1.0f);
    return Over(CColour{1.0f, 1.0f, 1.0f, std::min(window * 1.6f, 0.9f) * edge + spot * 0.7f * edge}, bubble);
  }
  case kGlow:
    return Scaled(p.m_Colour, 1.2f, std::pow(std::clamp(1.0f - e, 0.0f, 1.0f), 1.5f));
  case kTile:
  {
    const float d = RoundedBox(x, y, w, h, 1.0f, std::min(6.0f, h * 0.25f));
    const float rim = d > -2.0f ? 0.7f : 1.0f;
    return Scaled(p.m_Colour, rim, Cover(d) * 0.9f);
  }
  case kStreaks:
  {
    const float band = 0.5f + 0.5f * std::cos(y / h * 6.2831853f * 3.0f);
    const float fade = std::sin(std::clamp(x / w, 0.0f, 1.0f) * 3.14159265f);
    return Scaled(p.m_Colour, 1.0f, band * band * fade * 0.8f);
  }
  case kVignette:
    return Scaled(p.m_Colour, 0.3f, std::clamp((e - 0.6f) / 0.8f, 0.0f, 1.0f));
  case kRamp:
  {
    const float t = 1.0f - std::clamp(y / h, 0.0f, 1.0f);
    return CColour{1.0f, 1.0f, 1.0f, t * t * (3.0f - 2.0f * t)};
  }
  case kButton:
  {
    const float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
    const float mark = Cover(std::fabs(d - r * 0.45f) - 1.2f);
    const CColour body = Scaled(p.m_Colour, d > r - 2.5f ? 0.65f : 1.0f, Cover(d - r));
    return CColour{body.r + (1.0f - body.r) * mark, body.g + (1.0f - body.g) * mark, body.b + (1.0f - body.b) * mark,
                   body.a};
  }
  case kKey:
  {
    const float d = RoundedBox(x, y, w, h, 1.0f, 5.0f);
    const float top = RoundedBox(x, y - 1.5f, w, h, 5.0f, 3.0f);
    return Scaled(p.m_Colour, top < 0.0f ? 1.0f : 0.7f, Cover(d));
  }
  case kStick:
  {
    const float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
    const float cap = Cover(d - r * 0.55f);
    return Scaled(p.m_Colour, 1.0f + 0.8f * cap, std::max(Cover(d - r) * 0.8f, cap));
  }
  case kLampOn:
  case kLampOff:
  case kCycleOn:
  case kCycleOff:
  {
    const float ux = (x - cx) / (w * 0.5f), uy = (y - cy) / (h * 0.5f);
    const float d = std::sqrt(ux * ux + uy * uy);
    const bool lit = p.m_eShape == kLampOn || p.m_eShape == kCycleOn;
    const bool gem = p.m_eShape == kCycleOn || p.m_eShape == kCycleOff;
    // The lens: a disc, or a diamond pointing up and down.
    const float lens = gem ? (std::fabs(ux) * 1.25f + std::fabs(uy)) * 0.7071f - 0.42f : d - 0.6f;
    // A lit lamp glows past its bezel; a dark one sits in a soft shadow.
    const CColour under = lit ? Scaled(p.m_Colour, 1.2f, std::pow(std::clamp(1.0f - d, 0.0f, 1.0f), 2.0f) * 0.6f)
                              : CColour{0.0f, 0.0f, 0.0f, std::clamp(1.0f - d, 0.0f, 1.0f) * 0.35f};
    const CColour socket{0.05f, 0.05f, 0.06f, Cover((d - 0.62f) * 32.0f)};
    const CColour bezel = Bezel(ux, uy, d, 0.6f, 0.76f);
    return Over(Insert(p.m_Colour, lit, ux, uy, lens), Over(bezel, Over(socket, under)));
  }
  case kWheel:
    return Wheel(x, y, w);
  }
  return CColour{};
}
} // namespace

// What a prompt glyph shows on its cap: the button's letter or symbol, the
// key's name.
const char* LabelOf(const std::string& name)
{
  static const std::pair<const char*, const char*> kLabels[] = {
      {"xbox/xbox_a", "A"},          {"xbox/xbox_b", "B"},          {"xbox/xbox_y", "Y"},
      {"xbox/xbox_x", "X"},          {"xbox/xbox_lt", "LT"},        {"xbox/xbox_rt", "RT"},
      {"ps4/ps4_x", "\xC3\x97"},       {"ps4/ps4_o", "\xE2\x97\x8B"}, {"ps4/ps4_tri", "\xE2\x96\xB3"},
      {"ps4/ps4_square", "\xE2\x96\xA1"}, {"ps4/ps4_l2", "L2"},         {"ps4/ps4_r2", "R2"},
      {"switch/switch_a", "A"},      {"switch/switch_b", "B"},      {"switch/switch_x", "X"},
      {"switch/switch_y", "Y"},      {"switch/switch_zl", "ZL"},    {"switch/switch_zr", "ZR"},
      {"general/stick_l", "L"},      {"general/stick_r", "R"},      {"pc/pc_enter", "Enter"},
      {"pc/pc_esc", "Esc"},          {"pc/pc_tab", "Tab"},          {"pc/pc_space", "Space"},
      {"pc/pc_shift_l", "Shift"},    {"pc/pc_shift_r", "Shift"},    {"pc/pc_l", "L"},
      {"pc/pc_r", "R"}};
  for (const auto& [suffix, label] : kLabels)
    if (name == std::string("ingameui/") + suffix)
      return label;
  return nullptr;
}

// The label's coverage, centred on a picture of the given size: one byte a
// pixel, empty when the face is missing.
std::vector<uint8_t> RenderLabel(CFontTT* font, const char* label, int width, int height)
{
  std::vector<uint8_t> out(static_cast<size_t>(width) * height, 0);
  if (!font || !label)
    return out;
  // Scratch three times the size, so the run never reaches its edge.
  const int sw = width * 3, sh = height * 3;
  for (int pixels = height * 9 / 16; pixels >= 6; --pixels)
  {
    font->SetSize(pixels);
    CImageBase scratch;
    scratch.Create(sw, sh, ImageFormat_8Bit, 0);
    scratch.Fill(0);
    font->DrawRunToImage(label, static_cast<int>(strlen(label)), {static_cast<float>(width), static_cast<float>(height)},
                         scratch, 0xFFFFFFFF, DrawMode_Alpha, 0, 1.0f);
    int x0 = sw, y0 = sh, x1 = -1, y1 = -1;
    for (int y = 0; y < sh; ++y)
      for (int x = 0; x < sw; ++x)
        if (scratch.m_Pixels.Data()[static_cast<size_t>(y) * scratch.m_iTextureWidth + x] != 0)
        {
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x1 < 0)
      return out;
    // Room for the cap's rim on either side.
    if (x1 - x0 + 1 > width - 12 && pixels > 6)
      continue;
    const int dx = (width - (x1 - x0 + 1)) / 2 - x0, dy = (height - (y1 - y0 + 1)) / 2 - y0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
      {
        const int ox = x + dx, oy = y + dy;
        if (ox >= 0 && oy >= 0 && ox < width && oy < height)
          out[static_cast<size_t>(oy) * width + ox] = scratch.m_Pixels.Data()[static_cast<size_t>(y) * scratch.m_iTextureWidth + x];
      }
    return out;
  }
  return out;
}

int main(int argc, char** argv)
{
  const fs::path root = argc > 1 ? argv[1] : ".";
  // The caps' labels in Debian's DejaVu Sans Bold (fonts-dejavu-core).
  const fs::path face = argc > 2 ? argv[2] : "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  CFontTT font;
  bool haveFont = false;
  {
    std::ifstream in(face, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CByteArray data;
    if (!bytes.empty())
    {
      data.Allocate(static_cast<int>(bytes.size()));
      memcpy(data.Data(), bytes.data(), bytes.size());
      haveFont = font.OpenFace(std::move(data));
    }
    if (!haveFont)
      fprintf(stderr, "make_render_art: no face at %s: the prompt glyphs get no labels\n", face.c_str());
  }
  int written = 0;
  for (const CPicture& picture : kPictures)
  {
    const char* label = LabelOf(picture.m_pName);
    const std::vector<uint8_t> ink =
      RenderLabel(haveFont ? &font : nullptr, label, picture.m_iWidth, picture.m_iHeight);
    // Dark ink on pale caps, white on the coloured and dark ones.
    const bool pale = picture.m_Colour.r + picture.m_Colour.g + picture.m_Colour.b > 2.4f;
    const CColour inkColour = pale ? CColour{0.16f, 0.15f, 0.14f, 1.0f} : CColour{1.0f, 1.0f, 1.0f, 1.0f};
    if (!WritePicture("make_render_art", root, picture.m_pName, picture.m_iWidth, picture.m_iHeight,
                      [&](float x, float y) {
                        CColour c = Shade(picture, x, y);
                        if (!label)
                          return c;
                        const int px = std::clamp(static_cast<int>(x), 0, picture.m_iWidth - 1);
                        const int py = std::clamp(static_cast<int>(y), 0, picture.m_iHeight - 1);
                        const float k = ink[static_cast<size_t>(py) * picture.m_iWidth + px] / 255.0f * (c.a > 0.0f ? 1.0f : 0.0f);
                        return CColour{c.r + (inkColour.r - c.r) * k, c.g + (inkColour.g - c.g) * k,
                                       c.b + (inkColour.b - c.b) * k, c.a};
                      }))
      return 1;
    ++written;
  }
  printf("make_render_art: %d pictures under %s/data\n", written, root.string().c_str());
  return 0;
}
