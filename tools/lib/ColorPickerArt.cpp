#include "tools/lib/ColorPickerArt.h"

#include <algorithm>
#include <cmath>

#include "UI/UI_ColorPicker.h"
#include "tools/lib/PictureShading.h"
#include "tools/lib/PictureWriter.h"

namespace
{
float Cover(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }

float Length(float x, float y) { return std::sqrt(x * x + y * y); }

float SegmentDistance(float x, float y, float ax, float ay, float bx, float by)
{
  const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  const float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  return Length(px - dx * t, py - dy * t);
}

// a over b, straight alpha.
CColour Over(CColour a, CColour b)
{
  const float outA = a.a + b.a * (1.0f - a.a);
  if (outA <= 0.0f)
    return CColour{};
  auto mix = [&](float ca, float cb) { return (ca * a.a + cb * b.a * (1.0f - a.a)) / outA; };
  return CColour{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), outA};
}

CColour FromWord(uint32_t c)
{
  return CColour{static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                 static_cast<float>(c & 0xFF) / 255.0f, 1.0f};
}

// The hue ring: each pixel takes the hue of its direction, shaded like a
// rounded band lit from the top left, with a thin dark rim on both edges.
CColour Ring(float x, float y)
{
  const float size = static_cast<float>(kColorPickerRingSize);
  const float cx = size * 0.5f, cy = size * 0.5f;
  const float dx = x - cx, dy = y - cy;
  const float d = Length(dx, dy);
  const float inner = 0.37f * size, outer = 0.48f * size;
  // A soft drop shadow below the band.
  const float shadowD = Length(dx - 1.5f, dy - 2.5f);
  const float shadowBand = std::max(inner - shadowD, shadowD - outer);
  CColour out{0.0f, 0.0f, 0.0f, 0.35f * std::clamp(1.0f - shadowBand / 4.0f, 0.0f, 1.0f)};
  const float band = std::max(inner - d, d - outer);
  const float coverage = Cover(band);
  if (coverage <= 0.0f)
    return out;
  const float hue = VectorToAngle(-dx, dy) * 57.295776f;
  CColour c = FromWord(CUI_ColorPicker::PureHue(std::min(hue, 359.999f)));
  // Across the band: -1 at the inner edge, 1 at the outer one.
  const float across = std::clamp((d - (inner + outer) * 0.5f) / ((outer - inner) * 0.5f), -1.0f, 1.0f);
  const float bulge = std::sqrt(std::max(0.0f, 1.0f - across * across));
  // Light from the top left falls on the outer half there and the inner half opposite.
  const float lightDir = d > 0.0f ? (-dx - dy) / (d * 1.41421356f) : 0.0f;
  const float lit = 0.5f * bulge + 0.25f * lightDir * across;
  c = lit >= 0.0f ? Mix(c, CColour{1.0f, 1.0f, 1.0f, 1.0f}, std::clamp(lit - 0.35f, 0.0f, 1.0f) * 0.45f)
                  : Mix(c, CColour{0.0f, 0.0f, 0.0f, 1.0f}, std::clamp(-lit, 0.0f, 1.0f) * 0.5f);
  c = Mix(c, CColour{0.0f, 0.0f, 0.0f, 1.0f}, (1.0f - bulge) * 0.35f);
  // Rims.
  const float rim = Cover(std::fabs(band + 0.75f) - 0.75f);
  c = Mix(c, CColour{0.12f, 0.12f, 0.14f, 1.0f}, rim * 0.8f);
  c.a = coverage;
  return Over(c, out);
}

// A white ring with a dark edge inside and out, hollow in the middle.
CColour Handle(float x, float y)
{
  const float size = static_cast<float>(kColorPickerHandleSize);
  const float c = size * 0.5f;
  const float d = Length(x - c, y - c);
  const float shadow = Length(x - c - 0.8f, y - c - 1.2f);
  CColour out{0.0f, 0.0f, 0.0f, 0.45f * Cover(std::fabs(shadow - 7.5f) - 3.5f)};
  const float dark = Cover(std::fabs(d - 7.5f) - 3.2f);
  out = Over(CColour{0.08f, 0.08f, 0.1f, dark}, out);
  const float white = Cover(std::fabs(d - 7.5f) - 1.6f);
  const float shine = std::clamp(1.0f - (y - (c - 8.0f)) / 16.0f, 0.0f, 1.0f);
  out = Over(CColour{0.82f + 0.18f * shine, 0.84f + 0.16f * shine, 0.88f + 0.12f * shine, white}, out);
  return out;
}

// A glass pipette lying from the lower left (its tip) to a rubber bulb at
// the upper right, a drop of colour at the tip.
CColour Eyedropper(float x, float y)
{
  const float tipX = 5.0f, tipY = 27.0f, neckX = 19.0f, neckY = 13.0f, bulbX = 24.5f, bulbY = 7.5f;
  CColour out{};
  // Shadow.
  const float shadowD = SegmentDistance(x - 1.0f, y - 1.5f, tipX, tipY, bulbX, bulbY) - 3.0f;
  out.a = 0.3f * Cover(shadowD);
  // Glass tube, narrowing to the tip.
  const float along = std::clamp(((x - tipX) * (neckX - tipX) + (y - tipY) * (neckY - tipY)) /
                                   ((neckX - tipX) * (neckX - tipX) + (neckY - tipY) * (neckY - tipY)),
                                 0.0f, 1.0f);
  const float tubeD = SegmentDistance(x, y, tipX, tipY, neckX, neckY) - (1.0f + 2.0f * along);
  const float across = (x - tipX) * 0.7071f + (y - tipY) * 0.7071f; // across the tube's axis
  const float glassShine = std::clamp(0.5f + across * 0.25f, 0.0f, 1.0f);
  CColour glass{0.70f + 0.25f * glassShine, 0.82f + 0.15f * glassShine, 0.92f + 0.08f * glassShine, 0.9f};
  // Coloured liquid in the lower part of the tube.
  if (along < 0.55f)
    glass = Mix(glass, CColour{0.85f, 0.18f, 0.22f, 1.0f}, 0.75f);
  out = Over(CColour{0.15f, 0.2f, 0.3f, Cover(tubeD - 0.9f)}, out);
  out = Over(CColour{glass.r, glass.g, glass.b, Cover(tubeD) * glass.a}, out);
  // Collar and bulb.
  const float collarD = SegmentDistance(x, y, neckX - 1.0f, neckY + 1.0f, neckX + 2.0f, neckY - 2.0f) - 3.6f;
  out = Over(CColour{0.25f, 0.26f, 0.3f, Cover(collarD)}, out);
  const float bulbD = Length(x - bulbX, y - bulbY) - 5.0f;
  const float bulbLight = std::clamp(1.0f - Length(x - bulbX + 2.0f, y - bulbY + 2.0f) / 6.0f, 0.0f, 1.0f);
  out = Over(CColour{0.1f, 0.1f, 0.12f, Cover(bulbD - 0.9f)}, out);
  out = Over(CColour{0.35f + 0.45f * bulbLight, 0.36f + 0.3f * bulbLight, 0.4f + 0.3f * bulbLight, Cover(bulbD)}, out);
  // The drop at the tip.
  const float dropD = Length(x - (tipX - 1.5f), y - (tipY + 2.0f)) - 1.6f;
  out = Over(CColour{0.9f, 0.2f, 0.25f, Cover(dropD)}, out);
  return out;
}
} // namespace

bool WriteColorPickerArt(const char* tool, const std::filesystem::path& root)
{
  bool ok = WritePicture(tool, root, "edit/colorpicker_circle", kColorPickerRingSize, kColorPickerRingSize, Ring);
  ok = WritePicture(tool, root, "edit/colorpicker_handle", kColorPickerHandleSize, kColorPickerHandleSize, Handle) && ok;
  ok = WritePicture(tool, root, "edit/colorpicker_eyedropper", kColorPickerEyedropperSize, kColorPickerEyedropperSize,
                    Eyedropper) &&
       ok;
  return ok;
}
