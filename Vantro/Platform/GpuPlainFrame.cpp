// Benchmark support only; see GpuPlainFrame.h.

#include "Vantro/Platform/GpuPlainFrame.h"

#include <time.h>

#include <cmath>
#include <map>
#include <vector>

#include "Vantro/Platform/GlWindow.h"
#include "Vantro/Platform/GpuGl.h"

namespace
{
double Seconds(clockid_t clock)
{
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
double WallSeconds() { return Seconds(CLOCK_MONOTONIC); }
// Every thread of the process: the software driver's rasterizers too.
double CpuSeconds() { return Seconds(CLOCK_PROCESS_CPUTIME_ID); }

const char* const kVertexSource = R"(#version 330
layout(location = 0) in vec2 position;
out vec2 vary_coordinate;
void main()
{
  gl_Position = vec4(position, 0.0, 1.0);
  vary_coordinate = position * 0.5 + 0.5;
}
)";

const char* const kPixelSource = R"(#version 330
uniform vec4 tint;
uniform sampler2D picture;
in vec2 vary_coordinate;
out vec4 result;
void main() { result = texture(picture, vary_coordinate) * tint; }
)";

} // namespace

// Recorder ---------------------------------------------------------------------

CGpuFrameRecorder::CGpuFrameRecorder() = default;

CGpuFrameRecorder::~CGpuFrameRecorder()
{
  Stop();
  if (m_uQuery && GpuIsThreadAttached())
    glDeleteQueries(1, &m_uQuery);
}

void CGpuFrameRecorder::Start(CGpuContext& context)
{
  m_pContext = &context;
  context.m_pRecorder = this;
  if (!m_uQuery)
    glGenQueries(1, &m_uQuery);
}

void CGpuFrameRecorder::Stop()
{
  if (m_pContext && m_pContext->m_pRecorder == this)
    m_pContext->m_pRecorder = nullptr;
  m_pContext = nullptr;
}

void CGpuFrameRecorder::BeginFrame()
{
  m_bInFrame = true;
  m_bMatching = true;
  m_iCursor = -1;
  m_lFrame.clear();
  glFinish();
  m_fWallAt = WallSeconds();
  m_fCpuAt = CpuSeconds();
}

void CGpuFrameRecorder::ClosePass()
{
  if (m_iCursor < 0)
    return;
  if (m_bQueryOpen)
    glEndQuery(GL_SAMPLES_PASSED);
  glFinish();
  const double wall = WallSeconds(), cpu = CpuSeconds();
  CGpuFramePass& pass = m_lFrame[static_cast<size_t>(m_iCursor)];
  if (m_bQueryOpen)
  {
    GLuint64 samples = 0;
    glGetQueryObjectui64v(m_uQuery, GL_QUERY_RESULT, &samples);
    pass.m_uSamples += samples;
  }
  m_bQueryOpen = false;
  pass.m_fWallSeconds += wall - m_fWallAt;
  pass.m_fCpuSeconds += cpu - m_fCpuAt;
  m_fWallAt = wall;
  m_fCpuAt = cpu;
}

void CGpuFrameRecorder::Into(const CGpuTexture2D& target, bool clear)
{
  if (!m_bInFrame)
    return;
  const uint32_t name = target.IsBackBuffer() ? 0 : target.m_uName;
  if (m_iCursor < 0 || m_lFrame[static_cast<size_t>(m_iCursor)].m_uTexture != name ||
      m_lFrame[static_cast<size_t>(m_iCursor)].m_bWindow != target.IsBackBuffer())
  {
    if (m_iCursor < 0)
    {
      m_fLeadWallSeconds += WallSeconds() - m_fWallAt;
      m_fLeadCpuSeconds += CpuSeconds() - m_fCpuAt;
      m_fWallAt = WallSeconds();
      m_fCpuAt = CpuSeconds();
    }
    ClosePass();
    CGpuFramePass pass;
    pass.m_sTarget = target.GetDebugName();
    pass.m_uTexture = name;
    pass.m_bWindow = target.IsBackBuffer();
    pass.m_iWidth = static_cast<int32_t>(target.GetDesc().m_uWidth);
    pass.m_iHeight = static_cast<int32_t>(target.GetDesc().m_uHeight);
    m_lFrame.push_back(pass);
    ++m_iCursor;
    glBeginQuery(GL_SAMPLES_PASSED, m_uQuery);
    m_bQueryOpen = true;
  }
  CGpuFramePass& pass = m_lFrame[static_cast<size_t>(m_iCursor)];
  ++(clear ? pass.m_iClears : pass.m_iDraws);
}

void CGpuFrameRecorder::Sampled(const CGpuTexture2D& texture)
{
  if (!m_bInFrame || m_iCursor < 0 || !(texture.GetDesc().m_uBindFlags & GpuBind_RenderTarget))
    return;
  CGpuFramePass& pass = m_lFrame[static_cast<size_t>(m_iCursor)];
  if (pass.m_iSource >= 0 || pass.m_uTexture == texture.m_uName)
    return;
  for (int32_t earlier = m_iCursor - 1; earlier >= 0; --earlier)
  {
    if (!m_lFrame[static_cast<size_t>(earlier)].m_bWindow && m_lFrame[static_cast<size_t>(earlier)].m_uTexture == texture.m_uName)
    {
      pass.m_iSource = earlier;
      return;
    }
  }
}

void CGpuFrameRecorder::EndFrame()
{
  if (!m_bInFrame)
    return;
  ClosePass();
  m_bInFrame = false;
  if (m_bFirst)
  {
    m_lPasses = m_lFrame;
    m_bFirst = false;
    ++m_iFrames;
    return;
  }
  bool same = m_lFrame.size() == m_lPasses.size();
  for (size_t i = 0; same && i < m_lFrame.size(); ++i)
    same = m_lFrame[i].m_uTexture == m_lPasses[i].m_uTexture && m_lFrame[i].m_bWindow == m_lPasses[i].m_bWindow &&
           m_lFrame[i].m_iClears == m_lPasses[i].m_iClears;
  if (!same)
  {
    ++m_iOtherFrames;
    return;
  }
  for (size_t i = 0; i < m_lFrame.size(); ++i)
  {
    m_lPasses[i].m_iDraws += m_lFrame[i].m_iDraws;
    m_lPasses[i].m_uSamples += m_lFrame[i].m_uSamples;
    m_lPasses[i].m_fWallSeconds += m_lFrame[i].m_fWallSeconds;
    m_lPasses[i].m_fCpuSeconds += m_lFrame[i].m_fCpuSeconds;
  }
  ++m_iFrames;
}

// Plain frame -------------------------------------------------------------------

CGpuPlainFrame::CGpuPlainFrame() = default;

CGpuPlainFrame::~CGpuPlainFrame()
{
  if (!GpuIsThreadAttached())
    return;
  glDeleteProgram(m_uProgram);
  glDeleteVertexArrays(1, &m_uVertexArray);
  glDeleteBuffers(1, &m_uBuffer);
  glDeleteTextures(1, &m_uPicture);
  glDeleteSamplers(1, &m_uSampler);
  glDeleteFramebuffers(static_cast<GLsizei>(m_lOwnFramebuffers.size()), m_lOwnFramebuffers.data());
  glDeleteTextures(static_cast<GLsizei>(m_lOwnTextures.size()), m_lOwnTextures.data());
  GlBindings().Invalidate();
}

bool CGpuPlainFrame::Init(const std::vector<CGpuFramePass>& passes, int32_t frames)
{
  if (!GlCheckThread("CGpuPlainFrame::Init") || frames <= 0)
    return false;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &m_iSavedVertexArray);
  m_lPasses = passes;
  GLuint vertex = GlCompileStage(GL_VERTEX_SHADER, kVertexSource), pixel = GlCompileStage(GL_FRAGMENT_SHADER, kPixelSource);
  m_uProgram = glCreateProgram();
  glAttachShader(m_uProgram, vertex);
  glAttachShader(m_uProgram, pixel);
  glLinkProgram(m_uProgram);
  glDeleteShader(vertex);
  glDeleteShader(pixel);
  GLint ok = 0;
  glGetProgramiv(m_uProgram, GL_LINK_STATUS, &ok);
  if (!ok)
    return false;
  m_iTintLocation = glGetUniformLocation(m_uProgram, "tint");
  glUseProgram(m_uProgram);
  glUniform1i(glGetUniformLocation(m_uProgram, "picture"), 0);

  const float corners[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
  glGenVertexArrays(1, &m_uVertexArray);
  glBindVertexArray(m_uVertexArray);
  glGenBuffers(1, &m_uBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, m_uBuffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);

  // A 256 x 256 picture for the passes that sample no earlier target.
  std::vector<uint32_t> texels(256 * 256);
  for (uint32_t i = 0; i < texels.size(); ++i)
    texels[i] = 0x80000000u | ((i * 2654435761u) & 0x00FFFFFFu);
  glActiveTexture(GL_TEXTURE0);
  glGenTextures(1, &m_uPicture);
  glBindTexture(GL_TEXTURE_2D, m_uPicture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
  glGenSamplers(1, &m_uSampler);
  glSamplerParameteri(m_uSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glSamplerParameteri(m_uSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(m_uSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(m_uSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

  // One target of its own for each of the game's, at its size.
  std::map<uint32_t, size_t> own;
  for (const CGpuFramePass& pass : m_lPasses)
  {
    const double area = static_cast<double>(pass.m_iWidth) * pass.m_iHeight;
    const double filled = area > 0.0 ? static_cast<double>(pass.m_uSamples) / frames / area : 0.0;
    m_lFills.push_back(filled);
    if (pass.m_bWindow)
    {
      m_lTextures.push_back(0);
      m_lFramebuffers.push_back(0);
      continue;
    }
    auto found = own.find(pass.m_uTexture);
    if (found == own.end())
    {
      GLuint texture = 0, framebuffer = 0;
      glGenTextures(1, &texture);
      glBindTexture(GL_TEXTURE_2D, texture);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, pass.m_iWidth, pass.m_iHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
      glGenFramebuffers(1, &framebuffer);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
      glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
      if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return false;
      found = own.emplace(pass.m_uTexture, m_lOwnTextures.size()).first;
      m_lOwnTextures.push_back(texture);
      m_lOwnFramebuffers.push_back(framebuffer);
    }
    m_lTextures.push_back(m_lOwnTextures[found->second]);
    m_lFramebuffers.push_back(m_lOwnFramebuffers[found->second]);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  m_lWallSeconds.assign(m_lPasses.size(), 0.0);
  m_lCpuSeconds.assign(m_lPasses.size(), 0.0);
  return GlTakeError() == GL_NO_ERROR;
}

void CGpuPlainFrame::Draw(bool timed)
{
  glBindVertexArray(m_uVertexArray);
  glUseProgram(m_uProgram);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glActiveTexture(GL_TEXTURE0);
  glBindSampler(0, m_uSampler);
  double wallAt = 0.0, cpuAt = 0.0;
  if (timed)
  {
    glFinish();
    wallAt = WallSeconds();
    cpuAt = CpuSeconds();
  }
  for (size_t i = 0; i < m_lPasses.size(); ++i)
  {
    const CGpuFramePass& pass = m_lPasses[i];
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_lFramebuffers[i]);
    glViewport(0, 0, pass.m_iWidth, pass.m_iHeight);
    for (int32_t clear = 0; clear < pass.m_iClears; ++clear)
    {
      glClearColor(0.0f, 0.0f, 0.0f, clear == 0 ? 1.0f : 0.0f);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    // Whole quads, then the rows left over: as many pixels as the game's pass.
    const double fill = m_lFills[i];
    const int32_t quads = static_cast<int32_t>(fill);
    const int32_t rows = static_cast<int32_t>(std::lround((fill - quads) * pass.m_iHeight));
    if (quads > 0 || rows > 0)
    {
      const bool sampled = pass.m_iSource >= 0 && m_lTextures[static_cast<size_t>(pass.m_iSource)] != m_lTextures[i];
      glBindTexture(GL_TEXTURE_2D, sampled ? m_lTextures[static_cast<size_t>(pass.m_iSource)] : m_uPicture);
      for (int32_t quad = 0; quad <= quads; ++quad)
      {
        if (quad == quads)
        {
          if (rows <= 0)
            break;
          glEnable(GL_SCISSOR_TEST);
          glScissor(0, 0, pass.m_iWidth, rows);
        }
        glUniform4f(m_iTintLocation, 1.0f, 1.0f, 1.0f, quad == 0 ? 1.0f : 0.5f);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      }
      glDisable(GL_SCISSOR_TEST);
    }
    if (pass.m_bWindow && (i + 1 == m_lPasses.size()))
      Sys_GlSwapWindow();
    if (timed)
    {
      glFinish();
      const double wall = WallSeconds(), cpu = CpuSeconds();
      m_lWallSeconds[i] += wall - wallAt;
      m_lCpuSeconds[i] += cpu - cpuAt;
      wallAt = wall;
      cpuAt = cpu;
    }
  }
  // A frame whose last pass is not into the window is still shown.
  if (m_lPasses.empty() || !m_lPasses.back().m_bWindow)
    Sys_GlSwapWindow();
  glBindTexture(GL_TEXTURE_2D, 0);
}

void CGpuPlainFrame::End(CGpuContext& context)
{
  glBindVertexArray(static_cast<GLuint>(m_iSavedVertexArray));
  glBindSampler(0, 0);
  glDisable(GL_BLEND);
  GlBindings().Invalidate();
  context.ClearState();
}
