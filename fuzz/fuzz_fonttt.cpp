// Opens arbitrary bytes as a TrueType face and, when FreeType takes it,
// measures, lays out and draws text with it into memory images at a few
// sizes. A refused face must leave a font that draws nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Vantro/Arrays.h"
#include "Vantro/Extras/FontTT.h"
#include "Vantro/Log.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

namespace
{
constexpr const char* kText = "Ag jW \xE2\x82\xAC\xD0\x96 B\nA-B/AB \xE6\x97\xA5\xC3(";

void Exercise(CFontTT& font, int size)
{
  font.SetSize(size);
  const int length = static_cast<int>(strlen(kText));
  CImageBase image;
  image.Create(128, 64, ImageFormat_8Bit, 0);
  font.DrawRunToImage(kText, length, {3.0f, 2.0f}, image, 0xFFFFFFFF, DrawMode_Alpha, 0, 1.0f);
  const char16_t units[] = {u'A', 0, u'B', 0x4E00, 0xFFFF, u' '};
  font.DrawRunWToImage(units, 6, {-5.0f, 40.0f}, image, 0xFFFFFFFF, DrawMode_Copy, 0, 0.5f);
  font.DrawWrapped(kText, {64.0f, 0.0f}, image, 0xFFFFFFFF, 0, 0, nullptr, 0, 0.0f, 1);
  int word = 0;
  font.MeasureWord(kText, word, 1.5f, "en");
  if (word < 1 || word > length)
    abort();
  for (char16_t code : {u'A', u'B', u'\0', u'\x4E00'})
    font.HasGlyph(code);
  CImageD3D text;
  const CIntPoint limit{256, 96};
  font.RenderTextToImage(kText, length, text, 0, 0, 1, &limit);
  if (!text.IsCreated() || text.m_iWidth > 256 || text.m_iHeight > 96)
    abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  CByteArray bytes;
  if (size)
  {
    bytes.Allocate(static_cast<int>(size));
    memcpy(bytes.Data(), data, size);
  }
  CFontTT font;
  const bool opened = font.OpenFace(std::move(bytes));
  if (!opened && (font.m_pFace || font.m_pLibrary))
    abort();
  // A face that refuses a size is a fatal error of the font, which unwinds.
  try
  {
    for (int pixels : {1, 13, 40})
      Exercise(font, pixels);
  }
  catch (const CFatalErrorUnwind&)
  {
  }
  if (!opened && font.GetCharAdvance(u'A', 1.0f) != 0.0f)
    abort();
  font.ReleaseFace();
  return 0;
}
