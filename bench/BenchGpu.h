#pragma once
// What the drawing benchmarks share: waiting until the GPU has done what
// was sent, so a timed pass counts the drawing and not only its sending.
#include <memory>

#include "Vantro/Platform/Gpu.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

inline void WaitForGpu()
{
  // Made once: the passes that are counted must not make it.
  static std::shared_ptr<CGpuQuery> s_spQuery;
  if (!s_spQuery)
    g_Renderer.m_spDevice->CreateQuery(GpuQuery_Event, s_spQuery);
  CGpuQuery* query = s_spQuery.get();
  g_Renderer.m_spContext->End(query);
  bool done = false;
  while (GpuSucceeded(g_Renderer.m_spContext->GetData(query, &done, 0)) && !done)
  {
  }
}
