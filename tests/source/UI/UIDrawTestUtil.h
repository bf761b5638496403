#pragma once
// The UI tests that load pictures and fonts: a working folder holding the
// picker's pictures as make_ui_art paints them, read in the source-data
// mode by the real renderer, and a TrueType font on Debian's DejaVu face.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "Vantro/Extras/FontTT.h"
#include "tools/lib/ColorPickerArt.h"

namespace UITest
{
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// False when the face is not installed.
inline bool OpenTestFont(CFontTT& font, int pixelSize)
{
  std::ifstream in(kDejaVuSans, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty())
    return false;
  CByteArray data;
  data.Allocate(static_cast<int>(bytes.size()));
  memcpy(data.Data(), bytes.data(), bytes.size());
  if (!font.OpenFace(std::move(data)))
    return false;
  font.SetSize(pixelSize);
  return true;
}

// A working folder with data/edit/colorpicker_* and the renderer in the
// source-data mode; the previous mode comes back afterwards.
class CUIArtFolder
{
public:
  CUIArtFolder() : m_bSourceData(g_Renderer.m_bSourceDataMode)
  {
    m_bRenderer = TestRendererUp();
    m_bArt = WriteColorPickerArt("ui test", std::filesystem::current_path());
    g_Renderer.m_bSourceDataMode = true;
  }
  ~CUIArtFolder() { g_Renderer.m_bSourceDataMode = m_bSourceData; }
  bool Ready() const { return m_bRenderer && m_bArt; }

private:
  CTestWorkingDir m_Dir;
  bool m_bSourceData;
  bool m_bRenderer = false;
  bool m_bArt = false;
};
} // namespace UITest
