// Writes the sample fonts under <root>/data/: the TrueType faces the game
// opens ("font/dialog.font", "font/areas.font", "font/ru.font"), copied from
// Debian's DejaVu faces, and the bitmap glyph sheets it loads, rendered here
// from those faces:
//   font_body, font_menus, edit/font_bold, edit/font_buttons  8-bit, every
//       character of the Windows-1252 glyph order;
//   font/font_fruit, font/font_wallet  BGRA outlined digits "0123456789/".
// A sheet's row 0 marks each cell's columns; one unmarked column follows
// every cell. Row 1 is empty and the glyphs' line starts at row 2.
//
//   make_fonts [root] [faces folder]   (defaults: . and the DejaVu folder)
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Vantro/Arrays.h"
#include "Vantro/Extras/FontTT.h"
#include "Vantro/Font1252.h"
#include "Vantro/ImageIO.h"
#include "Vantro/Str.h"

namespace
{
namespace fs = std::filesystem;

constexpr const char* kDefaultFaces = "/usr/share/fonts/truetype/dejavu";

struct CFaceCopy
{
  const char* m_szFace;
  const char* m_szName; // under data/font/
};
const CFaceCopy kFaceCopies[] = {
    {"DejaVuSans.ttf", "dialog.font"},
    {"DejaVuSans-Bold.ttf", "areas.font"},
    {"DejaVuSans.ttf", "ru.font"}, // DejaVu covers Cyrillic; it has no CJK face for ko, ja and zh
};

struct CSheetSpec
{
  const char* m_szPath; // under data/, without ".png"
  const char* m_szFace;
  int m_iPixelSize;
  bool m_bDigits;
  int m_iOutline;          // digit sheets: outline radius in pixels
  Color32 m_uFill, m_uEdge; // digit sheets
};
const CSheetSpec kSheets[] = {
    {"font_body", "DejaVuSans.ttf", 20, false, 0, 0, 0},
    {"font_menus", "DejaVuSans-Bold.ttf", 16, false, 0, 0, 0},
    // The credits' headings: at its scale of 1 it stands above the body
    // font's lines at theirs (1.25 times 20 pixels).
    {"font_heading", "DejaVuSans-Bold.ttf", 32, false, 0, 0, 0},
    {"edit/font_bold", "DejaVuSans-Bold.ttf", 14, false, 0, 0, 0},
    {"edit/font_buttons", "DejaVuSansCondensed.ttf", 12, false, 0, 0, 0},
    // The HUD's fruit counter draws these at half its scale, its count about
    // 120 pixels high at 1080 lines, 10 pixels closer than their cells.
    {"font/font_fruit", "DejaVuSans-Bold.ttf", 96, true, 7, 0xFFF6C23A, 0xFF3B1F08},
    {"font/font_wallet", "DejaVuSans-Bold.ttf", 46, true, 4, 0xFFFFF4DC, 0xFF2A1A0C},
};

std::vector<uint8_t> ReadFile(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFile(const fs::path& path, const uint8_t* bytes, size_t size)
{
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  if (!out)
  {
    fprintf(stderr, "make_fonts: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

bool OpenFont(CFontTT& font, const fs::path& face, int pixelSize)
{
  std::vector<uint8_t> bytes = ReadFile(face);
  CByteArray data;
  if (!bytes.empty())
  {
    data.Allocate(static_cast<int>(bytes.size()));
    memcpy(data.Data(), bytes.data(), bytes.size());
  }
  if (!font.OpenFace(std::move(data)))
  {
    fprintf(stderr, "make_fonts: FreeType cannot open %s\n", face.c_str());
    return false;
  }
  font.SetSize(pixelSize);
  return true;
}

// The character of a glyph index (a Windows-1252 byte), and its UTF-8 text.
char16_t CodeOf(uint8_t index)
{
  return index < 0x80 ? static_cast<char16_t>(index) : kWindows1252High[index - 0x80];
}

std::string CharacterOf(uint8_t index)
{
  char16_t code[2] = {CodeOf(index), 0};
  return Utf16ToUtf8String(code);
}

uint8_t& Byte(CImageBase& image, int x, int y, int channel = 0)
{
  const int bytes = image.m_uFormat == ImageFormat_BGRA ? 4 : 1;
  return image.m_Pixels.Data()[(static_cast<size_t>(y) * image.m_iTextureWidth + x) * bytes + channel];
}

// The glyph's coverage in a cell image of its own, so that ink beyond the
// cell is cut off instead of reaching the neighbours.
void RenderCell(CFontTT& font, const std::string& text, CImageBase& cell, int width, int height, int x, int y)
{
  cell.Create(width, height, ImageFormat_8Bit, 0);
  cell.Fill(0);
  font.DrawRunToImage(text.c_str(), static_cast<int>(text.size()), {static_cast<float>(x), static_cast<float>(y)}, cell,
                      0xFFFFFFFF, DrawMode_Alpha, 0, 1.0f);
}

// The largest coverage within the radius: the outline around the glyph.
std::vector<uint8_t> Dilate(CImageBase& cell, int radius)
{
  std::vector<uint8_t> out(static_cast<size_t>(cell.m_iWidth) * cell.m_iHeight, 0);
  for (int y = 0; y < cell.m_iHeight; ++y)
  {
    for (int x = 0; x < cell.m_iWidth; ++x)
    {
      uint8_t best = 0;
      for (int dy = -radius; dy <= radius; ++dy)
      {
        for (int dx = -radius; dx <= radius; ++dx)
        {
          int sx = x + dx, sy = y + dy;
          if (dx * dx + dy * dy > radius * radius || sx < 0 || sy < 0 || sx >= cell.m_iWidth || sy >= cell.m_iHeight)
            continue;
          best = std::max(best, Byte(cell, sx, sy));
        }
      }
      out[static_cast<size_t>(y) * cell.m_iWidth + x] = best;
    }
  }
  return out;
}

uint8_t Mix(Color32 a, Color32 b, int shift, int weight)
{
  int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
  return static_cast<uint8_t>((ca * weight + cb * (255 - weight)) / 255);
}

bool MakeSheet(const CSheetSpec& spec, const fs::path& faces, const fs::path& root)
{
  CFontTT font;
  if (!OpenFont(font, faces / spec.m_szFace, spec.m_iPixelSize))
    return false;
  const std::string order = spec.m_bDigits ? CFont1252::DigitOrder : CFont1252::GlyphOrder.data();
  const int outline = spec.m_iOutline;
  const int height = font.m_iLineHeight + 2 + 2 * outline;

  // Cells: the advance, plus the outline on both sides; never empty, or
  // every later character would take the wrong cell.
  std::vector<int> widths;
  int sheetWidth = 0;
  for (char c : order)
  {
    const uint8_t index = static_cast<uint8_t>(c);
    const int advance = static_cast<int>(font.GetCharAdvance(CodeOf(index), 1.0f));
    widths.push_back(std::max(1, advance + 2 * outline));
    sheetWidth += widths.back() + 1;
  }

  CImageBase sheet;
  sheet.Create(sheetWidth, height, spec.m_bDigits ? ImageFormat_BGRA : ImageFormat_8Bit, 0);
  sheet.Fill(0);
  int x0 = 0;
  for (size_t i = 0; i < order.size(); ++i)
  {
    const int width = widths[i];
    CImageBase cell;
    RenderCell(font, CharacterOf(static_cast<uint8_t>(order[i])), cell, width + 1, height, outline, 2 + outline);
    std::vector<uint8_t> edge = spec.m_bDigits ? Dilate(cell, outline) : std::vector<uint8_t>();
    for (int y = 2; y < height; ++y)
    {
      for (int x = 0; x <= width; ++x)
      {
        const uint8_t coverage = Byte(cell, x, y);
        if (!spec.m_bDigits)
        {
          Byte(sheet, x0 + x, y) = coverage;
          continue;
        }
        // The fill over its outline, straight alpha.
        Byte(sheet, x0 + x, y, 0) = Mix(spec.m_uFill, spec.m_uEdge, 0, coverage);
        Byte(sheet, x0 + x, y, 1) = Mix(spec.m_uFill, spec.m_uEdge, 8, coverage);
        Byte(sheet, x0 + x, y, 2) = Mix(spec.m_uFill, spec.m_uEdge, 16, coverage);
        Byte(sheet, x0 + x, y, 3) = edge[static_cast<size_t>(y) * cell.m_iWidth + x];
      }
    }
    for (int x = x0; x < x0 + width; ++x)
    {
      for (int channel = 0; channel < (spec.m_bDigits ? 4 : 1); ++channel)
        Byte(sheet, x, 0, channel) = 255;
    }
    x0 += width + 1;
  }

  CByteArray png;
  if (!EncodePng(sheet, png, true))
  {
    fprintf(stderr, "make_fonts: cannot encode %s\n", spec.m_szPath);
    return false;
  }
  return WriteFile(root / "data" / (std::string(spec.m_szPath) + ".png"), png.Data(), static_cast<size_t>(png.Size()));
}
} // namespace

int main(int argc, char** argv)
{
  const fs::path root = argc > 1 ? argv[1] : ".";
  const fs::path faces = argc > 2 ? argv[2] : kDefaultFaces;
  int written = 0;
  for (const CFaceCopy& copy : kFaceCopies)
  {
    std::vector<uint8_t> bytes = ReadFile(faces / copy.m_szFace);
    if (bytes.empty())
    {
      fprintf(stderr, "make_fonts: cannot read %s\n", (faces / copy.m_szFace).c_str());
      return 1;
    }
    if (!WriteFile(root / "data/font" / copy.m_szName, bytes.data(), bytes.size()))
      return 1;
    ++written;
  }
  for (const CSheetSpec& spec : kSheets)
  {
    if (!MakeSheet(spec, faces, root))
      return 1;
    ++written;
  }
  printf("make_fonts: %d fonts in %s\n", written, (root / "data").c_str());
  return 0;
}
