// Writes the ember gate's pictures under <root>/data/:
//   objects/gate/gate                a 512 x 128 slate beam seen from above,
//                                    lit from the upper left: bevelled edges,
//                                    a worn stone grain, iron bands with
//                                    rivets and a row of blue rune diamonds
//                                    glowing in their sockets.
//   objects/gate/gate_upright        the same beam stood on end (128 x 512),
//                                    for a gate that runs up and down, as
//                                    art items are never turned.
//   objects/gate/gate_table          the pinball table's gate: the beam
//                                    painted at the gate's slant (352 x 296
//                                    over its level rectangle), brass-banded
//                                    and still lit from the upper left.
//   objects/gate/gate_lamp_<colour>      a 64 x 64 lamp: a faceted glass gem
//                                        lit from within in a brass ring, for
//                                        blue, yellow and red.
//   objects/gate/gate_lamp_<colour>_off  the same lamp dark and unlit.
//   edit/gate                        the editor's 256 x 64 band: blue and
//                                    pale diagonal stripes fading across.
//
//   make_gate_art [root]     (root defaults to the working folder)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureShading.h"
#include "tools/lib/PictureWriter.h"

namespace
{
namespace fs = std::filesystem;

constexpr int kGateWidth = 512;
constexpr int kGateHeight = 128;
constexpr int kLampSize = 64;
constexpr int kEditWidth = 256;
constexpr int kEditHeight = 64;
constexpr int kRunes = 7;

CColour AddLight(const CColour& c, const CColour& light, float amount)
{
  return CColour{c.r + light.r * amount, c.g + light.g * amount, c.b + light.b * amount, c.a};
}

const CColour kSlate{0.30f, 0.33f, 0.38f, 1.0f};
const CColour kSlateDark{0.16f, 0.18f, 0.22f, 1.0f};
const CColour kIron{0.20f, 0.20f, 0.22f, 1.0f};
const CColour kRuneGlow{0.35f, 0.75f, 1.0f, 1.0f};
const CColour kBrass{0.80f, 0.62f, 0.30f, 1.0f};

// How one beam is painted: its length in the frame (the frame is always
// kGateHeight across), its runes, and its light, shadow and bands in the
// frame's own axes, so a beam painted at an angle is still lit from the
// upper left of the screen.
struct CBeamLook
{
  float m_fWidth;
  int m_iRunes;
  float m_fLightX, m_fLightY;   // towards the light
  float m_fShadowX, m_fShadowY; // where the shadow falls
  float m_fSheen;               // the rounded top's brightest line, from the middle
  float m_fGlintX, m_fGlintY;   // a rivet's glint, from its centre
  CColour m_Band, m_BandShine;
};

const CBeamLook kFlatBeam{static_cast<float>(kGateWidth), kRunes, -0.5f, -0.85f, 0.0f, 6.0f, -12.0f, -1.5f, -1.5f,
                          kIron, CColour{0.6f, 0.6f, 0.65f, 0.0f}};

CColour Beam(float x, float y, const CBeamLook& look)
{
  const float width = look.m_fWidth;
  const float cy = kGateHeight * 0.5f;
  const float edge = RoundedBox(x, y, width * 0.5f, cy, width * 0.5f - 6.0f, 40.0f, 14.0f);
  const float coverage = 1.0f - Smooth(-1.0f, 1.0f, edge);
  // A soft shadow below the beam.
  const float shadowEdge =
    RoundedBox(x - look.m_fShadowX, y - look.m_fShadowY, width * 0.5f, cy, width * 0.5f - 6.0f, 40.0f, 14.0f);
  const float shadow = (1.0f - Smooth(-4.0f, 10.0f, shadowEdge)) * 0.45f;
  if (coverage <= 0.0f)
    return CColour{0.0f, 0.0f, 0.0f, shadow};

  // Stone: layered grain along the beam, with pits.
  const float grain = ValueNoise(x * 0.25f, y, 6.0f, 11u) * 0.6f + ValueNoise(x, y, 3.0f, 12u) * 0.4f;
  CColour c = Mix(kSlateDark, kSlate, 0.45f + 0.55f * grain);
  if (ValueNoise(x, y, 2.0f, 13u) > 0.86f)
    c = Scale(c, 0.75f);
  // The bevel: lit on the faces towards the light.
  const float inside = -edge;
  const float bevel = 1.0f - Smooth(0.0f, 9.0f, inside);
  const float nx = (x < width * 0.5f ? -1.0f : 1.0f) * (std::fabs(x - width * 0.5f) > width * 0.5f - 30.0f);
  const float ny = y < cy ? -1.0f : 1.0f;
  const float light = (nx * look.m_fLightX + ny * look.m_fLightY) * bevel;
  c = AddLight(c, CColour{1.0f, 1.0f, 1.0f, 0.0f}, 0.22f * light);
  // Rounded across: brightest along the line nearest the light.
  c = Scale(c, 0.85f + 0.3f * std::exp(-std::pow((y - (cy + look.m_fSheen)) / 26.0f, 2.0f)));

  // Bands near both ends and in the middle, with rivets.
  for (const float bandX : {48.0f, width * 0.5f, width - 48.0f})
  {
    const float d = std::fabs(x - bandX);
    if (d < 9.0f)
    {
      const float round = std::cos(d / 9.0f * 1.5707964f);
      c = Mix(c, AddLight(look.m_Band, look.m_BandShine, 0.5f * round), 0.92f);
      for (const float rivetY : {cy - 28.0f, cy + 28.0f})
      {
        const float r = std::hypot(x - bandX, y - rivetY);
        if (r < 4.0f)
        {
          const float glint = std::hypot(x - bandX - look.m_fGlintX, y - rivetY - look.m_fGlintY);
          c = AddLight(Scale(look.m_Band, 0.8f), CColour{1.0f, 0.95f, 0.85f, 0.0f},
                       0.7f * std::max(0.0f, 1.0f - glint / 3.0f));
        }
      }
    }
  }

  // Rune diamonds between the bands: a dark socket with a glowing core.
  const float spacing = (width - 140.0f) / static_cast<float>(look.m_iRunes - 1);
  for (int i = 0; i < look.m_iRunes; ++i)
  {
    const float rx = 70.0f + spacing * static_cast<float>(i);
    if (std::fabs(rx - width * 0.5f) < 12.0f)
      continue;
    const float diamond = std::fabs(x - rx) + std::fabs(y - cy) * 1.3f;
    if (diamond < 20.0f)
      c = Mix(c, kSlateDark, 0.7f * (1.0f - Smooth(16.0f, 20.0f, diamond)));
    const float glow = std::exp(-diamond * diamond / 90.0f);
    const float flicker = 0.8f + 0.2f * ValueNoise(rx, y, 4.0f, 14u + static_cast<uint32_t>(i));
    c = AddLight(c, kRuneGlow, 0.9f * glow * flicker);
    if (diamond < 9.0f)
      c = Mix(c, CColour{0.85f, 0.97f, 1.0f, 1.0f}, 0.6f * (1.0f - diamond / 9.0f));
  }
  c.a = coverage;
  // Where the shadow shows through the soft edge.
  c.a = std::max(c.a, shadow);
  return Clamp(c);
}

CColour Gate(float x, float y) { return Beam(x, y, kFlatBeam); }

// Mirrored across the diagonal, so the light still comes from the upper left.
CColour UprightGate(float x, float y) { return Gate(y, x); }

// The pinball table's gate runs diagonally between its nodes (radius 20),
// so its beam is painted at that angle: 2 picture pixels a level pixel,
// the beam's ends on the nodes' centres and as thick as the nodes, over the
// level rectangle kTableGateArea (the level's "gfx" area for gate 32).
constexpr float kTableNodeL[2] = {300.0f, -300.0f}, kTableNodeR[2] = {430.0f, -210.0f};
constexpr float kTableGateArea[4] = {277.0f, -329.0f, 176.0f, 148.0f}; // left, top, width, height
constexpr float kTableGateScale = 2.0f;
constexpr int kTableGateWidth = static_cast<int>(kTableGateArea[2] * kTableGateScale);
constexpr int kTableGateHeight = static_cast<int>(kTableGateArea[3] * kTableGateScale);

struct CTableGate
{
  float m_fCos = 1.0f, m_fSin = 0.0f;
  CBeamLook m_Look = kFlatBeam;
};

// A screen direction in the beam's axes: along it, then across it downwards.
void ToBeam(const CTableGate& gate, float x, float y, float& along, float& across)
{
  along = x * gate.m_fCos + y * gate.m_fSin;
  across = -x * gate.m_fSin + y * gate.m_fCos;
}

CTableGate MakeTableGate()
{
  CTableGate gate;
  const float dx = kTableNodeR[0] - kTableNodeL[0], dy = kTableNodeR[1] - kTableNodeL[1];
  const float length = std::hypot(dx, dy);
  gate.m_fCos = dx / length;
  gate.m_fSin = dy / length;
  CBeamLook& look = gate.m_Look;
  look.m_fWidth = length * kTableGateScale + 12.0f;
  look.m_iRunes = 4;
  // The flat beam's light, shadow and glints, turned into the beam's axes;
  // the shadow falls as the table's walls' does (5, 7 level pixels).
  ToBeam(gate, kFlatBeam.m_fLightX, kFlatBeam.m_fLightY, look.m_fLightX, look.m_fLightY);
  ToBeam(gate, 5.0f * kTableGateScale, 7.0f * kTableGateScale, look.m_fShadowX, look.m_fShadowY);
  ToBeam(gate, kFlatBeam.m_fGlintX, kFlatBeam.m_fGlintY, look.m_fGlintX, look.m_fGlintY);
  look.m_fSheen = kFlatBeam.m_fSheen * -look.m_fLightY / -kFlatBeam.m_fLightY;
  // Brass bands, as the table's pins and rail ties.
  look.m_Band = Scale(kBrass, 0.7f);
  look.m_BandShine = CColour{0.7f, 0.6f, 0.4f, 0.0f};
  return gate;
}

CColour TableGate(const CTableGate& gate, float x, float y)
{
  const float mx = 0.5f * (kTableNodeL[0] + kTableNodeR[0]), my = 0.5f * (kTableNodeL[1] + kTableNodeR[1]);
  const float lx = kTableGateArea[0] + x / kTableGateScale - mx, ly = kTableGateArea[1] + y / kTableGateScale - my;
  float along = 0.0f, across = 0.0f;
  ToBeam(gate, lx, ly, along, across);
  return Beam(gate.m_Look.m_fWidth * 0.5f + along * kTableGateScale, kGateHeight * 0.5f + across * kTableGateScale,
              gate.m_Look);
}

CColour Lamp(float x, float y, const CColour& gem, bool lit)
{
  const float cx = kLampSize * 0.5f, cy = kLampSize * 0.5f;
  const float r = std::hypot(x - cx, y - cy);
  const float outer = 28.0f, ring = 20.0f;
  const float coverage = 1.0f - Smooth(outer - 1.0f, outer + 1.0f, r);
  if (coverage <= 0.0f)
  {
    // A lit lamp spills a halo past its ring.
    const float halo = lit ? 0.35f * std::exp(-(r - outer) * (r - outer) / 8.0f) : 0.0f;
    return CColour{gem.r, gem.g, gem.b, halo};
  }
  CColour c;
  if (r > ring)
  {
    // Brass ring, rounded and lit from the upper left.
    const float t = (r - ring) / (outer - ring);
    const float round = std::sin(t * 3.1415927f);
    const float side = -((x - cx) + (y - cy)) / (r + 0.001f);
    c = Scale(kBrass, 0.55f + 0.35f * round + 0.25f * side * round);
    c = AddLight(c, CColour{1.0f, 0.95f, 0.8f, 0.0f}, 0.4f * std::pow(std::max(0.0f, round * side), 3.0f));
    c = Scale(c, 0.9f + 0.1f * ValueNoise(x, y, 2.0f, 21u));
  }
  else
  {
    // Faceted gem: eight facets by angle, each a little differently lit.
    const float angle = std::atan2(y - cy, x - cx);
    const int facet = static_cast<int>(std::floor((angle + 3.1415927f) / (3.1415927f / 4.0f))) & 7;
    const float facetLight = 0.75f + 0.25f * std::cos(static_cast<float>(facet) * 0.785398f + 2.356f);
    const float depth = 1.0f - r / ring;
    const CColour base = lit ? gem : Scale(gem, 0.25f);
    c = Scale(base, (0.55f + 0.45f * depth) * facetLight);
    if (lit)
      c = AddLight(c, CColour{1.0f, 1.0f, 1.0f, 0.0f}, 0.65f * std::pow(depth, 3.0f));
    // A highlight on the upper left.
    const float spot = std::hypot(x - (cx - 6.0f), y - (cy - 7.0f));
    c = AddLight(c, CColour{1.0f, 1.0f, 1.0f, 0.0f}, (lit ? 0.7f : 0.35f) * std::exp(-spot * spot / 10.0f));
    // A dark seat where the gem meets the ring.
    c = Scale(c, 1.0f - 0.5f * Smooth(ring - 3.0f, ring, r));
  }
  c.a = coverage;
  return Clamp(c);
}

CColour EditBand(float x, float y)
{
  const float stripe = std::fmod(x + y + 1000.0f, 32.0f) < 16.0f ? 1.0f : 0.0f;
  const CColour blue{0.25f, 0.55f, 0.95f, 1.0f};
  const CColour pale{0.85f, 0.92f, 1.0f, 1.0f};
  CColour c = Mix(blue, pale, stripe);
  // Strongest at the wall (v 0), fading out across the band.
  c.a = 0.95f - 0.7f * (y / static_cast<float>(kEditHeight));
  return Clamp(c);
}
} // namespace

int main(int argc, char** argv)
{
  const fs::path root = argc > 1 ? argv[1] : ".";
  const char* const tool = "make_gate_art";
  bool ok = WritePicture(tool, root, "objects/gate/gate", kGateWidth, kGateHeight, Gate);
  ok = ok && WritePicture(tool, root, "objects/gate/gate_upright", kGateHeight, kGateWidth, UprightGate);
  const CTableGate table = MakeTableGate();
  ok = ok && WritePicture(tool, root, "objects/gate/gate_table", kTableGateWidth, kTableGateHeight,
                          [&table](float x, float y) { return TableGate(table, x, y); });
  int written = 3;
  struct CLampColour
  {
    const char* m_pName;
    CColour m_Gem;
  };
  const CLampColour colours[] = {{"blue", CColour{0.25f, 0.6f, 1.0f, 1.0f}},
                                 {"yellow", CColour{1.0f, 0.82f, 0.25f, 1.0f}},
                                 {"red", CColour{1.0f, 0.28f, 0.22f, 1.0f}}};
  for (const CLampColour& colour : colours)
  {
    for (const bool lit : {true, false})
    {
      const std::string name = std::string("objects/gate/gate_lamp_") + colour.m_pName + (lit ? "" : "_off");
      const CColour gem = colour.m_Gem;
      ok = ok && WritePicture(tool, root, name, kLampSize, kLampSize,
                              [gem, lit](float x, float y) { return Lamp(x, y, gem, lit); });
      ++written;
    }
  }
  ok = ok && WritePicture(tool, root, "edit/gate", kEditWidth, kEditHeight, EditBand);
  ++written;
  if (!ok)
    return 1;
  printf("make_gate_art: %d pictures under %s/data\n", written, root.string().c_str());
  return 0;
}
