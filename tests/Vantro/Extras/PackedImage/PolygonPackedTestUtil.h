#pragma once
// Helpers of the packed-image tests: pictures made of opaque rectangles,
// the loading settings put back after each test, and stand-in packer tools.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../TestLog.h"
#include "../../GpuTestUtil.h"
#include "../../TestCwd.h"
#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"
#include "Vantro/ImageIO.h"
#include "Vantro/Platform/FileTimes.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Resource.h"

struct CTestRect
{
  int m_iLeft;
  int m_iTop;
  int m_iRight;
  int m_iBottom;
  Color32 m_uColour;
};

// A transparent BGRA picture with the rectangles filled in.
inline void MakePicture(CImageBase& image, int width, int height, const std::vector<CTestRect>& rects, uint32_t flags = 0)
{
  image.Create(width, height, ImageFormat_BGRA, flags);
  memset(image.m_Pixels.Data(), 0, static_cast<size_t>(image.m_Pixels.Size()));
  for (const CTestRect& r : rects)
  {
    for (int y = r.m_iTop; y < r.m_iBottom; ++y)
    {
      for (int x = r.m_iLeft; x < r.m_iRight; ++x)
        memcpy(image.m_Pixels.Data() + (static_cast<size_t>(y) * image.m_iTextureWidth + x) * 4, &r.m_uColour, 4);
    }
  }
}

inline bool SavePicture(const CImageBase& image, const std::string& path)
{
  std::filesystem::path p(path);
  if (p.has_parent_path())
    std::filesystem::create_directories(p.parent_path());
  return SavePng(image, path.c_str(), true);
}

inline void SetFileTime(const std::string& path, int64_t seconds)
{
  ASSERT_TRUE(Sys_SetModifiedTime(path.c_str(), seconds)) << path;
}

// The settings the packed images read, put back afterwards.
struct CPackedSettings
{
  CPackedSettings()
      : m_bFingerprints(AreFingerprintChecksOn()), m_bDefer(g_Renderer.m_bDeferTextureCompression),
        m_bPacker(g_Renderer.m_bTexturePacker), m_iMipSkip(GetTextureMipSkip()), m_sPackerPath(GetTexturePackerPath())
  {
  }
  ~CPackedSettings()
  {
    SetFingerprintChecks(m_bFingerprints);
    g_Renderer.m_bDeferTextureCompression = m_bDefer;
    g_Renderer.m_bTexturePacker = m_bPacker;
    SetTextureMipSkip(m_iMipSkip);
    SetTexturePackerPath(m_sPackerPath.c_str());
  }
  bool m_bFingerprints;
  bool m_bDefer;
  bool m_bPacker;
  int m_iMipSkip;
  std::string m_sPackerPath;
};

// A stand-in tool: a shell script that records its argument vector, one per line
// with a blank line after each run, in "calls.txt" beside it, copies
// "<folder>/pass1.json" or "pass2.json" and "sheet.png" to where it was
// asked to write (listing the second pass's folder in "listing.txt" first),
// and exits with the code in "<folder>/exit1" or "exit2"
// (0 without the file).
inline std::string WriteFakePacker(const std::string& folder)
{
  std::filesystem::create_directories(folder);
  const std::string script = folder + "/packer.sh";
  std::ofstream(script) << "#!/bin/sh\n"
                           "dir='" << folder << "'\n"
                           "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$dir/calls.txt\"\n"
                           "echo >> \"$dir/calls.txt\"\n"
                           "data=\"$4\"\n"
                           "out=$(dirname \"$data\")\n"
                           "case \"$data\" in\n"
                           "  *pass1.json) pass=1 ;;\n"
                           "  *) pass=2 ;;\n"
                           "esac\n"
                           "[ \"$pass\" = 2 ] && ls \"$out\" > \"$dir/listing.txt\"\n"
                           "[ -f \"$dir/pass$pass.json\" ] && cp \"$dir/pass$pass.json\" \"$data\"\n"
                           "[ -f \"$dir/sheet.png\" ] && cp \"$dir/sheet.png\" \"$out/pass$pass.png\"\n"
                           "code=0\n"
                           "[ -f \"$dir/exit$pass\" ] && code=$(cat \"$dir/exit$pass\")\n"
                           "exit $code\n";
  chmod(script.c_str(), 0755);
  return script;
}

// A packer in front of another (tool) that holds each first pass, up to
// 10 s, until count first passes are in it at the same time; each that met
// the others adds a line "met" to folder/met.txt.
inline std::string WriteMeetingPacker(const std::string& folder, const std::string& tool, int count)
{
  std::filesystem::create_directories(folder);
  const std::string script = folder + "/meet.sh";
  std::ofstream(script) << "#!/bin/sh\n"
                           "dir='" << folder << "'\n"
                           "case \"$4\" in *pass1.json)\n"
                           "  touch \"$dir/in.$$\"; n=0\n"
                           "  while [ $(ls \"$dir\" | grep -c '^in[.]') -lt " << count << " ] && [ $n -lt 200 ]; do\n"
                           "    sleep 0.05; n=$((n+1))\n"
                           "  done\n"
                           "  [ $n -lt 200 ] && echo met >> \"$dir/met.txt\" ;;\n"
                           "esac\n"
                           "exec '" << tool << "' \"$@\"\n";
  chmod(script.c_str(), 0755);
  return script;
}

inline void WriteText(const std::string& path, const std::string& text)
{
  std::filesystem::path p(path);
  if (p.has_parent_path())
    std::filesystem::create_directories(p.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The packed image drawn over a transparent target of its full size: the
// source picture as the strip puts it back together.
inline std::vector<uint32_t> DrawPacked(CImage_PolygonPacked& image, int width, int height)
{
  CImageD3D target;
  MakeTarget(target, width, height);
  std::vector<CImageD3D*> scratch;
  {
    RenderLock lock;
    PushRenderTarget(&target);
    ClearRenderTarget(0);
    const CStripRect whole = {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
    DrawRenderStrip_VT(&image, scratch, whole, whole, CDrawParams(DrawMode_Copy, 0xFFFFFFFF), image.m_Strip);
    PopRenderTarget();
  }
  return ReadPixels(target);
}

// The visible pixels of a picture in memory, row by row.
inline std::vector<uint32_t> PicturePixels(const CImageBase& image)
{
  std::vector<uint32_t> pixels;
  for (int y = 0; y < image.m_iHeight; ++y)
  {
    for (int x = 0; x < image.m_iWidth; ++x)
      pixels.push_back(image.GetPixel(x, y));
  }
  return pixels;
}

inline int CountDifferences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
  if (a.size() != b.size())
    return -1;
  int wrong = 0;
  for (size_t i = 0; i < a.size(); ++i)
    wrong += a[i] != b[i];
  return wrong;
}
