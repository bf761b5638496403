/*
 * Checks how CImageBase draws into pixels held in memory: the blend rule for pairs of formats and
 * modes, the rounding and clipping of rectangles, and the helpers for outlines and centred
 * drawing. The tests write known bytes into small images, draw, and compare the exact result, so a
 * change in the rounding of a blend fails here. Blit is held to the bounds of the whole texture,
 * which can be larger than the image, while BlitClipped is held to the visible size. Refused calls
 * are recognised by the assertion lines they print to stdout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Vantro/Image.h"

namespace
{
using Bytes = std::vector<uint8_t>;

// Lies outside the format numbers 0 to 5 that the table uses, so it cannot be taken for a format.
constexpr int kNoSource = -1;

int BytesPerPixel(const CImageBase& image)
{
  // The lookup result is used unchecked, so the image must have been created with a known format.
  return GetImageFormatInfo(image.m_uFormat)->m_iBytes;
}

uint8_t* Texel(CImageBase& image, int x, int y)
{
  // Rows are a texture width apart, not an image width: in a 5 x 3 image of one byte per pixel
  // with an 8 x 4 texture, texel (0, 1) is byte 8. Nothing checks the bounds, so the image must
  // hold pixels and x and y must lie inside the texture.
  return image.m_Pixels.Data() + (static_cast<size_t>(y) * image.m_iTextureWidth + x) * BytesPerPixel(image);
}

void SetTexel(CImageBase& image, int x, int y, const Bytes& bytes)
{
  // The length comes from the vector, not from the format. A vector longer than one texel would
  // run on into the next.
  memcpy(Texel(image, x, y), bytes.data(), bytes.size());
}

Bytes GetTexel(CImageBase& image, int x, int y)
{
  uint8_t* texel = Texel(image, x, y);
  // This is a copy, so a later draw does not change it. Comparing it with an expected vector also
  // compares the number of bytes per pixel.
  return Bytes(texel, texel + BytesPerPixel(image));
}

// Stdout of the call, to count assertion lines of a source file.
template <typename F>
int CountAsserts(const char* file, F&& call)
{
  // The call has to return normally, because the capture is ended after it. Captures cannot be
  // nested, so the call must not start one itself.
  testing::internal::CaptureStdout();
  call();
  std::string out = testing::internal::GetCapturedStdout();
  int count = 0;
  // Counts how often the file name occurs, which equals the number of assertions as long as each
  // prints it once. Callers include the colon after the name to match the place where a line
  // number follows.
  for (size_t at = out.find(file); at != std::string::npos; at = out.find(file, at + 1))
    ++count;
  return count;
}

// One row of the table: the bytes of a target texel, what is drawn over it, and the bytes that
// must result. Rows are written by position, so a new field has to go at the end or into every
// row. Each byte list must be as long as one texel of its format.
struct CBlitCase
{
  // Also becomes the test's name, so it must stay unique after its punctuation has been replaced
  // by underscores.
  const char* m_szName;
  int m_iTargetFormat;
  Bytes m_Target;
  int m_iSourceFormat; // kNoSource: a fill with the colour
  // Flags select another rule for the same bytes: grey-alpha {100, 128} drawn with Alpha over
  // {200, 100} gives a grey of 199 with 0x400 and 151 without.
  uint32_t m_uSourceFlags;
  Bytes m_Source;
  DrawMode m_eMode;
  // Written as 0xAARRGGBB, the reverse of the byte order in memory: the fill with 0x11223344
  // leaves 0x44, 0x33, 0x22, 0x11.
  Color32 m_uColour;
  // Holds the rule's own rounding, not the ideal value: 255 tinted by 0x80 becomes 127, not 128.
  // Sums stop at 255, as 200 + 100 does in the 8-bit Add row, while Alpha on the same bytes
  // screens them: 200 + 100 - 200 * 100 / 255 is about 221.6, stored as 222.
  Bytes m_Expected;
};

// Pixels in memory order: BGRA is B, G, R, A; grey-alpha is grey, alpha.
const CBlitCase kBlitCases[] = {
  // 8-bit targets.
  {"8bit fill takes alpha", 1, {9}, kNoSource, 0, {}, DrawMode_Add, 0x7F123456, {0x7F}},
  {"8bit from BGRA takes red", 1, {9}, 0, 0, {10, 20, 30, 40}, DrawMode_Alpha, 0xFFFFFFFF, {30}},
  {"8bit from 24-bit takes red", 1, {9}, 4, 0, {10, 20, 30}, DrawMode_Multiply, 0xFFFFFFFF, {30}},
  {"8bit from grey-alpha copy", 1, {9}, 2, 0, {200, 0}, DrawMode_Copy, 0xFFFFFFFF, {200}},
  {"8bit from grey-alpha opaque", 1, {100}, 2, 0, {200, 255}, DrawMode_Alpha, 0xFFFFFFFF, {200}},
  {"8bit from grey-alpha transparent", 1, {100}, 2, 0, {200, 0}, DrawMode_Alpha, 0xFFFFFFFF, {100}},
  {"8bit from grey-alpha half", 1, {100}, 2, 0, {200, 128}, DrawMode_Alpha, 0xFFFFFFFF, {150}},
  {"8bit from grey-alpha other mode", 1, {100}, 2, 0, {200, 128}, DrawMode_Inverse, 0xFFFFFFFF, {100}},
  {"8bit Add saturates", 1, {200}, 1, 0, {100}, DrawMode_Add, 0xFFFFFFFF, {255}},
  {"8bit Alpha screens", 1, {200}, 1, 0, {100}, DrawMode_Alpha, 0xFFFFFFFF, {222}},
  {"8bit other modes copy", 1, {200}, 1, 0, {100}, DrawMode_Stroke, 0xFFFFFFFF, {100}},
  {"8bit from 16:16 draws nothing", 1, {9}, 3, 0, {1, 2, 3, 4}, DrawMode_Copy, 0xFFFFFFFF, {9}},

  // Grey-alpha 8:8 targets.
  {"grey-alpha fill copy", 2, {1, 2}, kNoSource, 0, {}, DrawMode_Copy, 0x80C01020, {0xC0, 0x80}},
  {"grey-alpha fill alpha", 2, {100, 50}, kNoSource, 0, {}, DrawMode_Alpha, 0x80C00000, {145, 152}},
  {"grey-alpha fill other mode", 2, {100, 50}, kNoSource, 0, {}, DrawMode_Add, 0x80C00000, {100, 50}},
  {"grey-alpha from BGRA copy", 2, {1, 2}, 0, 0, {10, 20, 30, 40}, DrawMode_Copy, 0xFFFFFFFF, {20, 40}},
  {"grey-alpha from BGRA alpha", 2, {1, 2}, 0, 0, {10, 20, 30, 40}, DrawMode_Alpha, 0xFFFFFFFF, {1, 2}},
  {"grey-alpha copy", 2, {1, 2}, 2, 0, {100, 128}, DrawMode_Copy, 0xFFFFFFFF, {100, 128}},
  {"grey-alpha premultiplied", 2, {200, 100}, 2, 0x400, {100, 128}, DrawMode_Alpha, 0xFFFFFFFF, {199, 177}},
  {"grey-alpha straight", 2, {200, 100}, 2, 0, {100, 128}, DrawMode_Alpha, 0xFFFFFFFF, {151, 177}},
  {"grey-alpha modes above Alpha", 2, {200, 100}, 2, 0x400, {100, 128}, DrawMode_Multiply, 0xFFFFFFFF, {151, 177}},
  {"grey-alpha from 8bit colours", 2, {0, 0}, 1, 0, {128}, DrawMode_Copy, 0x00FF0000, {128, 128}},

  // 24-bit targets.
  {"24-bit fill copy", 4, {1, 2, 3}, kNoSource, 0, {}, DrawMode_Copy, 0x00302010, {0x10, 0x20, 0x30}},
  {"24-bit fill alpha", 4, {1, 2, 3}, kNoSource, 0, {}, DrawMode_Alpha, 0xFF302010, {1, 2, 3}},
  {"24-bit from 24-bit", 4, {1, 2, 3}, 4, 0, {7, 8, 9}, DrawMode_Erase, 0xFFFFFFFF, {7, 8, 9}},
  {"24-bit from 8bit copy", 4, {1, 2, 3}, 1, 0, {77}, DrawMode_Copy, 0xFFFFFFFF, {77, 77, 77}},
  {"24-bit from 8bit translucent colour", 4, {0, 0, 0}, 1, 0, {255}, DrawMode_Alpha, 0x80FF0000, {0, 0, 126}},
  {"24-bit from 8bit zero", 4, {1, 2, 3}, 1, 0, {0}, DrawMode_Alpha, 0xFFFF0000, {1, 2, 3}},
  {"24-bit from 8bit full", 4, {1, 2, 3}, 1, 0, {255}, DrawMode_Alpha, 0xFF102030, {0x30, 0x20, 0x10}},
  {"24-bit from 8bit blend", 4, {100, 100, 100}, 1, 0, {128}, DrawMode_Alpha, 0xFF00FF00, {50, 177, 50}},
  {"24-bit from 8bit inverse", 4, {0, 0, 0}, 1, 0, {255}, DrawMode_Inverse, 0xFFFFFFFF, {253, 253, 253}},
  {"24-bit from 8bit multiply", 4, {1, 2, 99}, 1, 0, {128}, DrawMode_Multiply, 0xFFFFFFFF, {50, 50, 50}},
  {"24-bit from grey-alpha copy", 4, {1, 2, 3}, 2, 0, {200, 0}, DrawMode_Copy, 0xFFFFFFFF, {200, 200, 200}},
  {"24-bit from grey-alpha alpha", 4, {0, 0, 0}, 2, 0, {200, 128}, DrawMode_Alpha, 0xFFFFFFFF, {100, 100, 100}},
  {"24-bit from BGRA drops alpha", 4, {1, 2, 3}, 0, 0, {10, 20, 30, 0}, DrawMode_Add, 0xFFFFFFFF, {10, 20, 30}},
  {"24-bit from BGRA premultiplied", 4, {200, 200, 200}, 0, 0x400, {50, 50, 50, 128}, DrawMode_Alpha, 0xFFFFFFFF,
   {149, 149, 149}},
  {"24-bit from BGRA skips transparent", 4, {1, 2, 3}, 0, 0, {50, 50, 50, 0}, DrawMode_Alpha, 0xFFFFFFFF, {1, 2, 3}},
  {"24-bit from BGRA saturates", 4, {200, 200, 200}, 0, 0, {200, 200, 200, 128}, DrawMode_Alpha, 0xFFFFFFFF,
   {255, 255, 255}},

  // BGRA targets.
  {"BGRA fill copy", 0, {1, 2, 3, 4}, kNoSource, 0, {}, DrawMode_Copy, 0x11223344, {0x44, 0x33, 0x22, 0x11}},
  {"BGRA fill alpha", 0, {0, 0, 0, 255}, kNoSource, 0, {}, DrawMode_Alpha, 0x80FFFFFF, {127, 127, 127, 255}},
  {"BGRA fill multiply", 0, {128, 128, 128, 128}, kNoSource, 0, {}, DrawMode_Multiply, 0x80FF4000, {0, 32, 128, 64}},
  {"BGRA fill Add saturates", 0, {0xF0, 0xF0, 0xF0, 0xF0}, kNoSource, 0, {}, DrawMode_Add, 0x10101010, {255, 255, 255, 255}},
  {"BGRA fill inverse", 0, {1, 2, 3, 4}, kNoSource, 0, {}, DrawMode_Inverse, 0xFFFFFFFF, {1, 2, 3, 4}},
  {"BGRA from 24-bit translucent", 0, {0, 0, 0, 255}, 4, 0, {255, 255, 255}, DrawMode_Alpha, 0x80000000,
   {128, 128, 128, 128}},
  {"BGRA from 24-bit opaque", 0, {9, 9, 9, 9}, 4, 0, {1, 2, 3}, DrawMode_Copy, 0x80000000, {1, 2, 3, 255}},
  {"BGRA copy", 0, {9, 9, 9, 9}, 0, 0, {1, 2, 3, 4}, DrawMode_Copy, 0xFFFFFFFF, {1, 2, 3, 4}},
  {"BGRA copy tinted", 0, {9, 9, 9, 9}, 0, 0, {255, 255, 255, 255}, DrawMode_Copy, 0x80808080, {127, 127, 127, 127}},
  {"BGRA premultiplied", 0, {128, 128, 128, 255}, 0, 0x400, {64, 64, 64, 128}, DrawMode_Alpha, 0x00000000,
   {127, 127, 127, 255}},
  {"BGRA straight", 0, {255, 0, 0, 255}, 0, 0, {0, 0, 255, 128}, DrawMode_Alpha, 0xFFFFFFFF, {127, 0, 127, 254}},
  {"BGRA straight skips transparent", 0, {1, 2, 3, 4}, 0, 0, {0, 0, 255, 0}, DrawMode_Alpha, 0xFFFFFFFF, {1, 2, 3, 4}},
  {"BGRA straight tinted", 0, {0, 0, 0, 255}, 0, 0, {0, 0, 255, 255}, DrawMode_Alpha, 0x80FFFFFF, {0, 0, 126, 255}},
  {"BGRA from BGRA other mode", 0, {1, 2, 3, 4}, 0, 0, {9, 9, 9, 9}, DrawMode_Add, 0xFFFFFFFF, {1, 2, 3, 4}},
  {"BGRA from grey-alpha copy", 0, {1, 2, 3, 4}, 2, 0, {77, 200}, DrawMode_Copy, 0xFFFFFFFF, {77, 77, 77, 200}},
  {"BGRA from grey-alpha", 0, {0, 0, 0, 0}, 2, 0, {200, 255}, DrawMode_Alpha, 0xFFFFFFFF, {199, 199, 199, 255}},
  {"BGRA from grey-alpha tinted", 0, {0, 0, 0, 0}, 2, 0, {200, 255}, DrawMode_Alpha, 0xFF808080, {99, 99, 99, 255}},
  {"BGRA from grey-alpha transparent", 0, {1, 2, 3, 4}, 2, 0, {200, 0}, DrawMode_Alpha, 0xFFFFFFFF, {1, 2, 3, 4}},
  {"BGRA from grey-alpha premultiplied", 0, {128, 128, 128, 255}, 2, 0x400, {64, 128}, DrawMode_Alpha, 0xFFFFFFFF,
   {127, 127, 127, 255}},
  {"BGRA from 8bit coverage", 0, {1, 2, 3, 4}, 1, 0, {77}, DrawMode_Copy, 0xFFFFFFFF, {255, 255, 255, 77}},
  {"BGRA from 8bit grey flag", 0, {1, 2, 3, 4}, 1, 0x800, {77}, DrawMode_Copy, 0xFFFFFFFF, {77, 77, 77, 255}},
  {"BGRA from 8bit zero", 0, {1, 2, 3, 4}, 1, 0, {0}, DrawMode_Alpha, 0xFFFF0000, {1, 2, 3, 4}},
  {"BGRA from 8bit full", 0, {1, 2, 3, 4}, 1, 0, {255}, DrawMode_Alpha, 0xFF102030, {0x30, 0x20, 0x10, 255}},
  {"BGRA from 8bit blend", 0, {255, 0, 0, 0}, 1, 0, {128}, DrawMode_Alpha, 0xFFFF0000, {127, 0, 127, 127}},
  {"BGRA from 8bit translucent colour", 0, {0, 0, 0, 0}, 1, 0, {255}, DrawMode_Alpha, 0x80FF0000, {0, 0, 126, 255}},
  {"BGRA from 8bit inverse", 0, {0, 0, 0, 0}, 1, 0, {255}, DrawMode_Inverse, 0xFFFFFFFF, {253, 253, 253, 255}},
  {"BGRA from 8bit multiply", 0, {99, 99, 99, 128}, 1, 0, {128}, DrawMode_Multiply, 0xFFFFFFFF, {50, 50, 50, 128}},
  {"BGRA from 8bit other mode", 0, {1, 2, 3, 4}, 1, 0, {128}, DrawMode_Add, 0xFFFFFFFF, {1, 2, 3, 4}},
  {"BGRA from 16:16 draws nothing", 0, {1, 2, 3, 4}, 3, 0, {9, 9, 9, 9}, DrawMode_Copy, 0xFFFFFFFF, {1, 2, 3, 4}},

  // Targets without pixel rules.
  {"16:16 target draws nothing", 3, {1, 2, 3, 4}, kNoSource, 0, {}, DrawMode_Copy, 0xFFFFFFFF, {1, 2, 3, 4}},
  {"table target draws nothing", 5, {1}, 1, 0, {9}, DrawMode_Copy, 0xFFFFFFFF, {1}},
};

// Empty because it serves just to hand each test its row; every row runs as a test of its own, so
// one failure does not hide the others.
class ImageBlitRule : public testing::TestWithParam<CBlitCase>
{
};

TEST_P(ImageBlitRule, DrawsOnePixel)
{
  const CBlitCase& row = GetParam();
  CImageBase target;
  // Two pixels wide although one is drawn: the second holds the same bytes and shows whether the
  // draw wrote past its rectangle.
  target.Create(2, 1, row.m_iTargetFormat, 0);
  SetTexel(target, 0, 0, row.m_Target);
  SetTexel(target, 1, 0, row.m_Target);
  CImageBase source;
  // For a fill the source stays uncreated, and Blit gets a null pointer instead.
  if (row.m_iSourceFormat != kNoSource)
  {
    source.Create(1, 1, row.m_iSourceFormat, row.m_uSourceFlags);
    SetTexel(source, 0, 0, row.m_Source);
  }
  // Cleared after the set-up, so that the flag found at the end can come from Blit alone.
  target.m_uFlags &= ~static_cast<uint32_t>(ImageFlag_Dirty);

  target.Blit(row.m_iSourceFormat == kNoSource ? nullptr : &source, {0, 0}, {0, 0}, {1, 1}, row.m_eMode, row.m_uColour,
              1.0f);

  EXPECT_EQ(GetTexel(target, 0, 0), row.m_Expected);
  EXPECT_EQ(GetTexel(target, 1, 0), row.m_Target) << "the pixel beside the rectangle changed";
  // Expected for every row, including those that leave the pixel as it was, such as a 16:16
  // target.
  EXPECT_TRUE(target.m_uFlags & ImageFlag_Dirty);
}

INSTANTIATE_TEST_SUITE_P(Rules, ImageBlitRule, testing::ValuesIn(kBlitCases),
                         [](const testing::TestParamInfo<CBlitCase>& info) {
                           std::string name;
                           // GoogleTest accepts letters, digits and underscores in these names, so
                           // "8bit from 16:16 draws nothing" becomes
                           // 8bit_from_16_16_draws_nothing. The cast matters because isalnum is
                           // undefined for negative char values.
                           for (const char* c = info.param.m_szName; *c; ++c)
                             name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// An 8-pixel BGRA row whose pixel i holds i + 1 in every byte.
void MakeCountingRow(CImageBase& image)
{
  // Counting from 1 keeps 0 free to mean that nothing landed, which is why the targets are filled
  // with 0 before drawing.
  image.Create(8, 1, ImageFormat_BGRA, 0);
  for (int i = 0; i < 8; ++i)
    SetTexel(image, i, 0, Bytes(4, static_cast<uint8_t>(i + 1)));
}

// Which source pixel landed on each target pixel (0: none).
std::vector<int> Landed(CImageBase& target)
{
  std::vector<int> landed;
  // Runs over the texture width, not the visible width, so a pixel written beyond the image's
  // right edge shows too. One byte of the first row is enough, as the counting pixels repeat their
  // number in all four.
  for (int i = 0; i < target.m_iTextureWidth; ++i)
    landed.push_back(GetTexel(target, i, 0)[0]);
  return landed;
}

TEST(ImageBlit, PositionsTruncateAfterAThousandth)
{
  struct
  {
    float m_fX;
    float m_fSourceX;
    std::vector<int> m_Expected;
  } rows[] = {
    {2.9995f, 0.0f, {0, 0, 0, 1, 2, 0, 0, 0}},
    // The fraction left behind moves the source back: 1 - 0.998 + 0.001 -> 0.
    {2.998f, 1.0f, {0, 0, 1, 2, 0, 0, 0, 0}},
    {2.0f, 1.0f, {0, 0, 2, 3, 0, 0, 0, 0}},
    {0.0f, 6.9995f, {8, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& row : rows)
  {
    CImageBase source;
    MakeCountingRow(source);
    CImageBase target;
    target.Create(8, 1, ImageFormat_BGRA, 0);
    target.Fill(0);
    target.Blit(&source, {row.m_fX, 0}, {row.m_fSourceX, 0}, {2, 1}, DrawMode_Copy, 0xFFFFFFFF, 1.0f);
    EXPECT_EQ(Landed(target), row.m_Expected) << "x " << row.m_fX << " source x " << row.m_fSourceX;
  }
}

TEST(ImageBlit, NeverTouchesTexelsOutsideEitherTexture)
{
  // A 5 x 3 image has an 8 x 4 texture: rectangles reaching past it, also to
  // the left and above, change only the texels inside.
  struct
  {
    CVector2 m_Position;
    CVector2 m_Size;
    // The number of texels that must change out of the 32. From (6, 3) just columns 6 and 7 of the
    // last row remain, so 2. The 1e30 rows lie outside the range of int, where converting a float
    // is undefined, so they must be dealt with before any such conversion.
    int m_iChanged;
  } rows[] = {
    {{-2, -2}, {100, 100}, 32},
    // -2 + 0.001 truncates toward zero to column -1; the row above keeps its end.
    {{-2, 0}, {4, 1}, 3},
    {{6, 3}, {10, 10}, 2},
    {{8, 0}, {1, 1}, 0},
    {{0, 4}, {1, 1}, 0},
    {{0, 0}, {0, 5}, 0},
    {{1e30f, 0}, {1e30f, 1}, 0},
    {{-1e30f, -1e30f}, {1e30f, 1e30f}, 0},
  };
  for (const auto& row : rows)
  {
    CImageBase target;
    target.Create(5, 3, ImageFormat_8Bit, 0);
    target.Fill(0);
    // An 8-bit target takes the colour's alpha in a fill, so this colour writes the 0xFF bytes
    // that are counted below.
    target.Blit(nullptr, row.m_Position, {}, row.m_Size, DrawMode_Copy, 0xFF000000, 1.0f);
    int changed = 0;
    for (int i = 0; i < target.m_Pixels.Size(); ++i)
      changed += target.m_Pixels.Data()[i] == 0xFF;
    EXPECT_EQ(changed, row.m_iChanged) << row.m_Position.x << ", " << row.m_Position.y;
  }

  // A source read past its texture is cut off the same way.
  CImageBase source;
  MakeCountingRow(source);
  CImageBase target;
  target.Create(8, 1, ImageFormat_BGRA, 0);
  target.Fill(0);
  // Starting at column 5, three source texels are left for a width of 8. The remaining target
  // pixels keep their old value instead of being cleared.
  target.Blit(&source, {0, 0}, {5, 0}, {8, 1}, DrawMode_Copy, 0xFFFFFFFF, 1.0f);
  EXPECT_EQ(Landed(target), (std::vector<int>{6, 7, 8, 0, 0, 0, 0, 0}));
}

TEST(ImageBlit, StoreWithoutLevel0IsRefused)
{
  CImageBase withoutPixels;
  // A render target created without ImageFlag_KeepPixels has no pixels in memory. The ASSERT below
  // stops the test if that ever changes, since the refusals could not be checked then.
  withoutPixels.Create(4, 4, ImageFormat_BGRA, ImageFlag_RenderTarget);
  ASSERT_FALSE(withoutPixels.HasPixels());
  EXPECT_EQ(CountAsserts("Vantro/Image.cpp:",
                         [&] { withoutPixels.Blit(nullptr, {0, 0}, {}, {4, 4}, DrawMode_Copy, 0xFFFFFFFF, 1.0f); }),
            1);

  // The same refusal when the source is the image without pixels: one assertion, and the target
  // keeps its colour.
  CImageBase target;
  target.Create(4, 4, ImageFormat_BGRA, 0);
  target.Fill(0x01020304);
  EXPECT_EQ(CountAsserts("Vantro/Image.cpp:",
                         [&] { target.Blit(&withoutPixels, {0, 0}, {}, {4, 4}, DrawMode_Copy, 0xFFFFFFFF, 1.0f); }),
            1);
  EXPECT_EQ(target.GetPixel(0, 0), 0x01020304u);

  // A NaN compares false with everything, so ordinary range checks can let it through. Here the
  // assertion comes from ImageDraw.cpp, not from Image.cpp as for the missing pixels.
  CImageBase nan;
  nan.Create(4, 4, ImageFormat_BGRA, 0);
  EXPECT_EQ(CountAsserts("Vantro/ImageDraw.cpp:",
                         [&] { nan.Blit(nullptr, {std::nanf(""), 0}, {}, {4, 4}, DrawMode_Copy, 0xFFFFFFFF, 1.0f); }),
            1);
}

TEST(ImageBlit, NeverDirtyImagesStayClean)
{
  CImageBase image;
  // The flag must hold in two places: Create must not mark the new image dirty, and neither may a
  // Blit that really changes pixels.
  image.Create(4, 4, ImageFormat_BGRA, ImageFlag_NeverDirty);
  EXPECT_FALSE(image.m_uFlags & ImageFlag_Dirty);
  image.Blit(nullptr, {0, 0}, {}, {4, 4}, DrawMode_Copy, 0xFFFFFFFF, 1.0f);
  EXPECT_FALSE(image.m_uFlags & ImageFlag_Dirty);
}

TEST(ImageBlit, WideRowsGiveTheBytesOfThePixelRule)
{
  // Whole rows may be drawn several pixels per step; drawing the same
  // rectangle pixel by pixel must give the same bytes.
  struct
  {
    const char* m_szName;
    int m_iSourceFormat;
    uint32_t m_uSourceFlags;
    Color32 m_uColour;
  } rows[] = {
    {"straight alpha", ImageFormat_BGRA, 0, 0xFFFFFFFF},
    {"premultiplied alpha", ImageFormat_BGRA, ImageFlag_Premultiplied, 0xFFFFFFFF},
    {"coverage in an opaque colour", ImageFormat_8Bit, 0, 0xFF3080C0},
    {"coverage in a translucent colour", ImageFormat_8Bit, 0, 0x803080C0},
    {"tinted straight alpha", ImageFormat_BGRA, 0, 0xC0FF8040},
  };
  // The fixed seed gives the same bytes in every run, so a failure can be repeated.
  std::mt19937 random(12345);
  // Mostly any byte, often the ends, which several rules treat apart.
  auto nextByte = [&random]() -> uint8_t {
    uint32_t r = random();
    // The two low bits choose: 0 and 255 each come up about a quarter of the time, and the other
    // half takes bits 8 to 15, which are independent of the choice.
    return (r & 3) == 0 ? 0 : (r & 3) == 1 ? 255 : static_cast<uint8_t>(r >> 8);
  };
  for (const auto& row : rows)
  {
    CImageBase source;
    // With 35 pixels drawn per row, steps of 4, 8 or 16 all leave 3 over, so the code for the end
    // of a row is compared as well.
    source.Create(37, 3, row.m_iSourceFormat, row.m_uSourceFlags);
    CImageBase wide;
    wide.Create(37, 3, ImageFormat_BGRA, 0);
    for (int i = 0; i < source.m_Pixels.Size(); ++i)
      source.m_Pixels.Data()[i] = nextByte();
    for (int i = 0; i < wide.m_Pixels.Size(); ++i)
      wide.m_Pixels.Data()[i] = nextByte();
    CImageBase single;
    // Has to come after the random fill: both targets must start from the same bytes, or the
    // comparison would mean nothing.
    single.CopyFrom(wide);

    // The target starts at column 1 and the source at column 2, so the two rows are offset
    // differently from their starts.
    wide.Blit(&source, {1, 0}, {2, 0}, {35, 3}, DrawMode_Alpha, row.m_uColour, 1.0f);
    // Draws the same 35 x 3 rectangle as 105 separate blits. At a width of 1 there is no neighbour
    // to combine a pixel with, so these follow the plain rule.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 35; ++x)
        single.Blit(&source, {1.0f + x, static_cast<float>(y)}, {2.0f + x, static_cast<float>(y)}, {1, 1}, DrawMode_Alpha,
                    row.m_uColour, 1.0f);
    ASSERT_EQ(wide.m_Pixels.Size(), single.m_Pixels.Size());
    // Compares the whole store, so columns outside the rectangle must have stayed equal too.
    EXPECT_EQ(memcmp(wide.m_Pixels.Data(), single.m_Pixels.Data(), static_cast<size_t>(wide.m_Pixels.Size())), 0)
      << row.m_szName;
  }
}

TEST(ImageBlit, ClippedToBothVisibleSizes)
{
  struct
  {
    const char* m_szName;
    CVector2 m_Position;
    // What is cut off on one side moves the other along: a target x of -3 starts the source at
    // pixel 4, and a source x of -2 moves the target from column 1 to column 3.
    CVector2 m_SourcePosition;
    CVector2 m_Size;
    // Cuts are converted between target and source pixels: 4 target pixels lost at scale 2 are 2
    // source pixels, so pixel 3 is the first to land.
    float m_fScale;
    // The return value tells whether anything was left after clipping. At x = -10 a width of 10
    // ends exactly at the edge, so nothing is.
    bool m_bDrew;
    // The last entry stays 0 in every row: column 7 belongs to the texture but not to the 7
    // visible columns. In the right edge row just columns 5 and 6 are drawn, where Blit alone
    // would go on into column 7.
    std::vector<int> m_Expected;
  } rows[] = {
    {"left edge", {-3, 0}, {0, 0}, {10, 1}, 1.0f, true, {4, 5, 6, 7, 8, 0, 0, 0}},
    {"right edge", {5, 0}, {0, 0}, {10, 1}, 1.0f, true, {0, 0, 0, 0, 0, 1, 2, 0}},
    {"right of the visible width", {7, 0}, {0, 0}, {1, 1}, 1.0f, false, {0, 0, 0, 0, 0, 0, 0, 0}},
    {"below the visible height", {0, 2}, {0, 0}, {1, 1}, 1.0f, false, {0, 0, 0, 0, 0, 0, 0, 0}},
    {"negative source", {1, 0}, {-2, 0}, {4, 1}, 1.0f, true, {0, 0, 0, 1, 2, 0, 0, 0}},
    {"source width", {0, 0}, {6, 0}, {5, 1}, 1.0f, true, {7, 8, 0, 0, 0, 0, 0, 0}},
    {"past the source", {0, 0}, {8, 0}, {5, 1}, 1.0f, false, {0, 0, 0, 0, 0, 0, 0, 0}},
    {"nothing left", {-10, 0}, {0, 0}, {10, 1}, 1.0f, false, {0, 0, 0, 0, 0, 0, 0, 0}},
    {"scale 2 at the left", {-4, 0}, {0, 0}, {6, 1}, 2.0f, true, {3, 4, 5, 0, 0, 0, 0, 0}},
  };
  for (const auto& row : rows)
  {
    CImageBase source;
    MakeCountingRow(source);
    CImageBase target;
    // Visible 7 x 2 inside an 8 x 4 texture.
    target.Create(7, 2, ImageFormat_BGRA, 0);
    target.Fill(0);
    bool drew = CImageBase::BlitClipped(target, &source, row.m_Position, row.m_SourcePosition, row.m_Size, DrawMode_Copy,
                                        0xFFFFFFFF, row.m_fScale);
    EXPECT_EQ(drew, row.m_bDrew) << row.m_szName;
    EXPECT_EQ(Landed(target), row.m_Expected) << row.m_szName;
  }
}

// Which texels of a 6 x 6 BGRA image a drawing set (1) or left (0).
std::string Picture(CImageBase& image)
{
  std::string picture;
  for (int y = 0; y < image.m_iTextureHeight; ++y)
  {
    // Walks the whole 8 x 8 texture, so the strings also show columns and rows 6 and 7, which an
    // outline must leave alone.
    for (int x = 0; x < image.m_iTextureWidth; ++x)
      picture += image.GetPixel(x, y) ? '1' : '0';
    picture += '/';
  }
  return picture;
}

TEST(ImageBlit, RectOutlineDrawsFourStrips)
{
  struct
  {
    CVector2 m_Position;
    CVector2 m_Size;
    // True as soon as one strip drew something. At (-1, -1) with size 3 x 3 the left and top
    // strips fall outside, and the right and bottom ones still leave three pixels around (1, 1).
    bool m_bDrew;
    const char* m_szPicture;
  } rows[] = {
    {{1, 1}, {4, 3}, true, "00000000/01111000/01001000/01111000/00000000/00000000/00000000/00000000/"},
    // Left and right strip on the same pixel; top and bottom are -1 wide.
    {{2, 2}, {1, 1}, true, "00000000/00000000/00100000/00000000/00000000/00000000/00000000/00000000/"},
    {{-1, -1}, {3, 3}, true, "01000000/11000000/00000000/00000000/00000000/00000000/00000000/00000000/"},
    {{6, 0}, {2, 2}, false, "00000000/00000000/00000000/00000000/00000000/00000000/00000000/00000000/"},
  };
  for (const auto& row : rows)
  {
    CImageBase image;
    image.Create(6, 6, ImageFormat_BGRA, 0);
    image.Fill(0);
    EXPECT_EQ(CImageBase::DrawRectOutline(image, row.m_Position, row.m_Size, 0xFFFFFFFF), row.m_bDrew);
    EXPECT_EQ(Picture(image), row.m_szPicture);
  }
}

// Stands in for an image that can be drawn: it keeps the arguments of the last Draw call, so a
// helper that ends in Draw can be checked without a renderer.
class CDrawRecorder : public CImageBase
{
public:
  void Draw(std::vector<CImageD3D*>&, const CVector2& position, const CVector2& sourcePosition, const CVector2& sourceSize,
            DrawMode mode, Color32 colour, const CVector2& scale) override
  {
    m_Position = position;
    m_SourcePosition = sourcePosition;
    m_SourceSize = sourceSize;
    m_eMode = mode;
    m_uColour = colour;
    m_Scale = scale;
  }

  CVector2 m_Position;
  // Starts at a value the test does not expect, so finding 0 there proves that Draw was called and
  // passed it.
  CVector2 m_SourcePosition = {-1, -1};
  CVector2 m_SourceSize;
  DrawMode m_eMode = DrawMode_Copy;
  Color32 m_uColour = 0;
  CVector2 m_Scale;
};

// The position is the centre minus half the scaled size. Unscaled, the halves of 5 x 3 are cut to
// 2 and 1, giving (8, 9). At scale 2 they are 2.5 * 2 and 1.5 * 2, giving (5, 7). The last row
// scales y alone, yet x becomes 10 - 2.5 = 7.5, so whole halves apply just when both scales are 1.
TEST(ImageBlit, DrawCenteredPutsTheCentreOnThePosition)
{
  struct
  {
    CVector2 m_Scale;
    CVector2 m_Expected;
  } rows[] = {
    {{1, 1}, {8, 9}}, // integer halves of 5 x 3
    {{2, 2}, {5, 7}},
    {{1, 0.5f}, {7.5f, 9.25f}},
  };
  for (const auto& row : rows)
  {
    CDrawRecorder image;
    image.Create(5, 3, ImageFormat_BGRA, 0);
    std::vector<CImageD3D*> scratch;
    CImageBase::DrawCentered(image, scratch, {10, 10}, DrawMode_Add, 0x12345678, row.m_Scale);
    EXPECT_FLOAT_EQ(image.m_Position.x, row.m_Expected.x);
    EXPECT_FLOAT_EQ(image.m_Position.y, row.m_Expected.y);
    EXPECT_FLOAT_EQ(image.m_SourcePosition.x, 0.0f);
    // The visible 5 x 3 is passed on, not the size of the larger texture.
    EXPECT_FLOAT_EQ(image.m_SourceSize.x, 5.0f);
    EXPECT_FLOAT_EQ(image.m_SourceSize.y, 3.0f);
    EXPECT_EQ(image.m_eMode, DrawMode_Add);
    EXPECT_EQ(image.m_uColour, 0x12345678u);
    EXPECT_FLOAT_EQ(image.m_Scale.y, row.m_Scale.y);
  }
}

TEST(ImageBlit, MemoryImageCannotBeDrawn)
{
  CImageBase image;
  image.Create(5, 3, ImageFormat_BGRA, 0);
  std::vector<CImageD3D*> scratch;
  // DrawCentered calls the virtual Draw, and the version in CImageBase itself reports an assertion
  // from the header. It must do so once and leave the scratch list empty.
  EXPECT_EQ(CountAsserts("Vantro/Image.h:",
                         [&] { CImageBase::DrawCentered(image, scratch, {10, 10}, DrawMode_Alpha, 0xFFFFFFFF, {1, 1}); }),
            1);
  EXPECT_TRUE(scratch.empty());
}
} // namespace
