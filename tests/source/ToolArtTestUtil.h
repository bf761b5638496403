#pragma once
// Runs one of our art tools (built beside the tests) into a fresh working
// folder and loads what it drew through a game resource handler, with the
// renderer's packing and deferred compression off so the pictures load as
// drawn. Everything it changes is put back when the scope ends, also when
// an assertion leaves the test early.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../Vantro/TestCwd.h"
#include "Kestrune_Config.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_ResourceHandler.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Resource.h"

class CToolArtScope
{
public:
  explicit CToolArtScope(const char* tool, bool fingerprintChecks = true)
      : m_sTool(std::string(VANTRO_TOOLS_DIR) + "/" + tool), m_bChecks(AreFingerprintChecksOn()),
        m_bPacker(g_Renderer.m_bTexturePacker), m_bDefer(g_Renderer.m_bDeferTextureCompression)
  {
    if (fingerprintChecks)
      SetFingerprintChecks(true);
    g_Renderer.m_bTexturePacker = false;
    g_Renderer.m_bDeferTextureCompression = false;
  }
  ~CToolArtScope()
  {
    if (g_GameServices.m_pResourceHandler == &m_Handler)
      g_GameServices.m_pResourceHandler = nullptr;
    SetFingerprintChecks(m_bChecks);
    g_Renderer.m_bTexturePacker = m_bPacker;
    g_Renderer.m_bDeferTextureCompression = m_bDefer;
  }
  CToolArtScope(const CToolArtScope&) = delete;
  CToolArtScope& operator=(const CToolArtScope&) = delete;

  // Draws the art into the folder and makes the handler the game's.
  testing::AssertionResult Run()
  {
    if (!std::filesystem::exists(m_sTool))
      return testing::AssertionFailure() << m_sTool << ": the tool is built beside the tests";
    if (const int code = Sys_SpawnProcess({m_sTool, m_Dir.Path()}, true, true); code != 0)
      return testing::AssertionFailure() << m_sTool << " exited with " << code;
    g_GameServices.m_pResourceHandler = &m_Handler;
    return testing::AssertionSuccess();
  }

  // Declared in this order so the handler lets go of its files before the
  // folder is removed.
  CTestWorkingDir m_Dir;
  CKestrune_ResourceHandler m_Handler;

private:
  std::string m_sTool;
  bool m_bChecks;
  bool m_bPacker;
  bool m_bDefer;
};
