// Writes the sample pictures that the game's shared drawing state loads at
// start-up under <root>/data/, drawn here from simple shapes: fruit, spinner
// and lamp discs, bubble rings, light streaks, the vignette,
// dialog and HUD tiles, the edge height ramp, and the controller and key
// glyphs of every glyph family. The bumpers' pictures are make_level_art's.
//
//   make_render_art [root]     (root defaults to the working folder)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/lib/PictureWriter.h"

namespace
{
namespace fs = std::filesystem;

enum EShape
{
  kDisc,     // a lit ball
  kRing,     // a soft ring
  kGlow,     // a soft round glow
  kTile,     // a rounded box with a rim
  kStreaks,  // soft horizontal lines
  kVignette, // clear middle, dark edges
  kRamp,     // grey from black (left) to white (right)
  kButton,   // a round pad button
  kKey,      // a key cap
  kStick,    // a stick seen from above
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
constexpr CColour kEmber{0.9f, 0.35f, 0.1f, 1.0f};
constexpr CColour kMana{0.3f, 0.6f, 0.95f, 1.0f};

const CPicture kPictures[] = {
    {"pickups/fruit4", 32, 32, kDisc, kRed},
    {"pickups/fruit1", 32, 32, kDisc, kOrange},
    {"pickups/fruit2", 32, 32, kDisc, kYellow},
    {"pickups/fruit3", 32, 32, kDisc, kGreen},
    {"pickups/fruit_medium", 48, 48, kDisc, kOrange},
    {"pickups/fruit_large", 64, 64, kDisc, kRed},
    {"pickups/fruit_from_powerup_1", 32, 32, kDisc, kViolet},
    {"pickups/fruit_from_powerup_2", 32, 32, kDisc, kBlue},
    {"objects/spinner_fruit", 64, 64, kDisc, kOrange},
    {"objects/spinner_fruit_socket", 64, 64, kRing, kDark},
    {"objects/spinner_mana", 64, 64, kDisc, kMana},
    {"objects/spinner_mana_socket", 64, 64, kRing, kDark},
    {"objects/spinner_ember", 64, 64, kDisc, kEmber},
    {"objects/spinner_ember_socket", 64, 64, kRing, kDark},
    {"objects/spinner_disabled", 64, 64, kDisc, kGrey},
    {"objects/spinner_disabled_socket", 64, 64, kRing, kDark},
    {"pickups/kickback", 32, 32, kDisc, kBlue},
    {"items/collectible", 32, 32, kDisc, kViolet},
    {"fx/streaks_1", 128, 32, kStreaks, kPale},
    {"fx/streaks_2", 128, 32, kStreaks, kYellow},
    {"pickups/shadowtest", 64, 32, kGlow, kDark},
    {"fx/vignette", 256, 144, kVignette, kDark},
    {"pickups/bubble", 64, 64, kRing, kMana},
    {"pickups/fruit_from_powerup_bubble", 64, 64, kRing, kViolet},
    {"objects/lamps/rollover_2_on", 32, 32, kGlow, kYellow},
    {"objects/lamps/rollover_2_off", 32, 32, kDisc, kDark},
    {"objects/lamps/rollover_3_on", 32, 32, kGlow, kGreen},
    {"objects/lamps/rollover_3_off", 32, 32, kDisc, kDark},
    {"objects/lamps/rollover_1_on", 32, 32, kGlow, kRed},
    {"objects/lamps/rollover_1_off", 32, 32, kDisc, kDark},
    {"objects/lamps/cycle_lamp_2_on", 32, 32, kGlow, kOrange},
    {"objects/lamps/cycle_lamp_2_off", 32, 32, kDisc, kDark},
    {"objects/lamps/cycle_lamp_3_on", 32, 32, kGlow, kBlue},
    {"objects/lamps/cycle_lamp_3_off", 32, 32, kDisc, kDark},
    {"objects/lamps/cycle_lamp_1_on", 32, 32, kGlow, kViolet},
    {"objects/lamps/cycle_lamp_1_off", 32, 32, kDisc, kDark},
    {"pickups/skvader_egg_1", 32, 40, kDisc, kPale},
    {"pickups/skvader_egg_2", 32, 40, kDisc, kYellow},
    {"ingameui/general/fruit_counter", 32, 32, kDisc, kOrange},
    {"ingameui/general/map_icon", 32, 32, kTile, kGreen},
    {"ingameui/general/inventory_icon", 32, 32, kTile, kOrange},
    {"ingameui/general/inventory_alert", 16, 16, kDisc, kRed},
    {"ingameui/general/timer_icon", 32, 32, kRing, kPale},
    {"ingameui/general/sign_text_bg", 128, 48, kTile, kPale},
    {"ui/dialog_bkg", 256, 96, kTile, kPale},
    {"ui/dialog_nametag", 96, 24, kTile, kBlue},
    {"ui/dialog_bkg_choice", 256, 32, kTile, kGrey},
    {"heightmaps/edge_50", 50, 4, kRamp, kPale},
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
    const float v = std::clamp(x / (w - 1.0f), 0.0f, 1.0f);
    return CColour{v, v, v, 1.0f};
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
  }
  return CColour{};
}
} // namespace

int main(int argc, char** argv)
{
  const fs::path root = argc > 1 ? argv[1] : ".";
  int written = 0;
  for (const CPicture& picture : kPictures)
  {
    if (!WritePicture("make_render_art", root, picture.m_pName, picture.m_iWidth, picture.m_iHeight,
                      [&](float x, float y) { return Shade(picture, x, y); }))
      return 1;
    ++written;
  }
  printf("make_render_art: %d pictures under %s/data\n", written, root.string().c_str());
  return 0;
}
