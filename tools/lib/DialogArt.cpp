#include "tools/lib/DialogArt.h"

#include <algorithm>
#include <cmath>

#include "tools/lib/PictureShading.h"
#include "tools/lib/PictureWriter.h"

namespace
{
// How far inside a rounded rectangle the point lies (negative outside).
float InsideRoundedRect(float x, float y, float width, float height, float radius)
{
  const float qx = std::fabs(x - width * 0.5f) - (width * 0.5f - radius);
  const float qy = std::fabs(y - height * 0.5f) - (height * 0.5f - radius);
  const float outside = std::sqrt(std::max(qx, 0.0f) * std::max(qx, 0.0f) + std::max(qy, 0.0f) * std::max(qy, 0.0f));
  return radius - (outside + std::min(std::max(qx, qy), 0.0f));
}

// A white panel (the drawing tints it) with a soft rim of a darker tone, a
// thin light line inside the rim and rounded corners; the middle cell is
// plain white, as the panel's fill is.
CColour Panel(float x, float y, float size, float radius, float rim)
{
  const float d = InsideRoundedRect(x, y, size, size, radius);
  const float alpha = Smooth(0.0f, 1.5f, d);
  if (alpha <= 0.0f)
    return CColour{1.0f, 1.0f, 1.0f, 0.0f};
  CColour c = FromRgb(0xFFFFFF);
  c = Mix(c, FromRgb(0x8C8478), 1.0f - Smooth(rim * 0.6f, rim, d));
  c = Mix(c, FromRgb(0xFFFDF6), (1.0f - Smooth(0.0f, 1.2f, std::fabs(d - rim - 2.0f))) * 0.8f);
  c.a = alpha;
  return c;
}

CColour DialogBox(float x, float y) { return Panel(x, y, kDialogBoxSize, 34.0f, 7.0f); }
CColour ChoicePanel(float x, float y) { return Panel(x, y, kDialogChoiceSize, 18.0f, 4.0f); }

// A cream plate with a brown border and round ends, lit from the top.
CColour NameTag(float x, float y)
{
  const float h = static_cast<float>(kDialogNameTagHeight);
  const float d = InsideRoundedRect(x, y, kDialogNameTagWidth, h, h * 0.5f - 2.0f);
  const float alpha = Smooth(0.0f, 1.5f, d);
  CColour c = Mix(FromRgb(0xFBF1DA), FromRgb(0xE9D3A6), y / h);
  c = Mix(c, FromRgb(0x7A4A1E), 1.0f - Smooth(3.0f, 5.0f, d));
  c.a = alpha;
  return c;
}
} // namespace

bool WriteDialogArt(const char* tool, const std::filesystem::path& root)
{
  return WritePicture(tool, root, "ui/dialog_bkg", kDialogBoxSize, kDialogBoxSize, DialogBox) &&
         WritePicture(tool, root, "ui/dialog_bkg_choice", kDialogChoiceSize, kDialogChoiceSize, ChoicePanel) &&
         WritePicture(tool, root, "ui/dialog_nametag", kDialogNameTagWidth, kDialogNameTagHeight, NameTag);
}
