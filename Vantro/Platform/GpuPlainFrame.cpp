// Benchmark support only; see GpuPlainFrame.h.

#include "Vantro/Platform/GpuPlainFrame.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "Vantro/Platform/GlWindow.h"
#include "Vantro/Platform/GpuGl.h"

namespace
{
// Whole seconds and nanoseconds in one number: 12 s and 500000000 ns give 12.5. The callers use
// only differences between two readings of the same clock.
double Seconds(clockid_t clock)
{
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
double WallSeconds() { return Seconds(CLOCK_MONOTONIC); }
// Every thread of the process: the software driver's rasterizers too.
double CpuSeconds() { return Seconds(CLOCK_PROCESS_CPUTIME_ID); }

// Passes positions through and maps -1..1 to picture coordinates 0..1, so the corner (-1, 1)
// samples at (0, 1).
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

// Stop comes first so that the context keeps no pointer to a dead recorder. The queries need GL,
// so they are deleted only on an attached thread.
CGpuFrameRecorder::~CGpuFrameRecorder()
{
  Stop();
  if (!m_lQueries.empty() && GpuIsThreadAttached())
    glDeleteQueries(static_cast<GLsizei>(m_lQueries.size()), m_lQueries.data());
}

// The two hold plain pointers to each other, and Stop writes through this one, so the context must
// still be alive when Stop or the destructor runs.
void CGpuFrameRecorder::Start(CGpuContext& context)
{
  m_pContext = &context;
  context.m_pRecorder = this;
}

void CGpuFrameRecorder::Stop()
{
  // Another recorder may have been started on the same context since; its pointer is left alone.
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
  // Waits for work queued before the frame, so that its time is not charged to the frame.
  glFinish();
  m_fWallAt = WallSeconds();
  m_fCpuAt = CpuSeconds();
}

// Ends the last query, waits for the GPU, reads the clocks, then hands each pending draw's samples
// to its source. The next pass is timed from these same readings, so no time between two passes is
// lost.
void CGpuFrameRecorder::ClosePass()
{
  // Nothing is open yet at the first Into of a frame, or at the end of a frame that drew nothing.
  if (m_iCursor < 0)
    return;
  if (m_bQueryOpen)
    glEndQuery(GL_SAMPLES_PASSED);
  glFinish();
  const double wall = WallSeconds(), cpu = CpuSeconds();
  CGpuFramePass& pass = m_lFrame[static_cast<size_t>(m_iCursor)];
  for (const CPendingDraw& draw : m_lPending)
  {
    GLuint64 samples = 0;
    glGetQueryObjectui64v(draw.m_uQuery, GL_QUERY_RESULT, &samples);
    pass.m_uSamples += samples;
    // A draw that sampled nothing counts under no picture.
    int32_t source = draw.m_iSource;
    if (source < 0)
    {
      // Sampled was never called for this draw, so its draw is counted here; the other draws were
      // counted there.
      source = SourceOf(pass, 0, 0, -1);
      ++pass.m_lSources[static_cast<size_t>(source)].m_iDraws;
    }
    pass.m_lSources[static_cast<size_t>(source)].m_uSamples += samples;
  }
  // All results have been read by now, so the next pass can use the same query objects again.
  m_lPending.clear();
  m_bQueryOpen = false;
  pass.m_fWallSeconds += wall - m_fWallAt;
  pass.m_fCpuSeconds += cpu - m_fCpuAt;
  m_fWallAt = wall;
  m_fCpuAt = cpu;
}

// Opens a new pass whenever the target changes, then counts the clear or draw. Draws into A, A, B,
// A make three passes, the first and last both into A.
void CGpuFrameRecorder::Into(const CGpuTexture2D& target, bool clear)
{
  if (!m_bInFrame)
    return;
  const uint32_t name = target.IsBackBuffer() ? 0 : target.m_uName;
  if (m_iCursor < 0 || m_lFrame[static_cast<size_t>(m_iCursor)].m_uTexture != name ||
      m_lFrame[static_cast<size_t>(m_iCursor)].m_bWindow != target.IsBackBuffer())
  {
    // The time since BeginFrame belongs to no pass. It goes to the lead figures, and the clocks
    // start again for the first pass.
    if (m_iCursor < 0)
    {
      m_fLeadWallSeconds += WallSeconds() - m_fWallAt;
      m_fLeadCpuSeconds += CpuSeconds() - m_fCpuAt;
      m_fWallAt = WallSeconds();
      m_fCpuAt = CpuSeconds();
    }
    // Must run before the push and the cursor's step, as it writes its figures to the pass the
    // cursor still points at.
    ClosePass();
    CGpuFramePass pass;
    pass.m_sTarget = target.GetDebugName();
    pass.m_uTexture = name;
    pass.m_bWindow = target.IsBackBuffer();
    pass.m_iWidth = static_cast<int32_t>(target.GetDesc().m_uWidth);
    pass.m_iHeight = static_cast<int32_t>(target.GetDesc().m_uHeight);
    m_lFrame.push_back(pass);
    ++m_iCursor;
  }
  CGpuFramePass& pass = m_lFrame[static_cast<size_t>(m_iCursor)];
  ++(clear ? pass.m_iClears : pass.m_iDraws);
  if (clear)
    return;
  // Each draw its own query: its samples go to the picture it samples.
  if (m_bQueryOpen)
    glEndQuery(GL_SAMPLES_PASSED);
  // The pool grows to the most draws a single pass has had. With two draws pending the next one
  // takes m_lQueries[2], which is made only if the pool holds just two.
  if (m_lPending.size() == m_lQueries.size())
  {
    GLuint query = 0;
    glGenQueries(1, &query);
    m_lQueries.push_back(query);
  }
  CPendingDraw draw;
  draw.m_uQuery = m_lQueries[m_lPending.size()];
  m_lPending.push_back(draw);
  // GL allows one open samples query at a time, hence the end of the previous one above. This one
  // stays open until the next draw or ClosePass.
  glBeginQuery(GL_SAMPLES_PASSED, draw.m_uQuery);
  m_bQueryOpen = true;
}

// Texture, sampler and earlier pass together make the key, so one texture sampled with two
// samplers gives two sources. An index is returned because a later push_back may move the
// elements.
int32_t CGpuFrameRecorder::SourceOf(CGpuFramePass& pass, uint32_t texture, uint32_t sampler, int32_t earlier)
{
  for (size_t i = 0; i < pass.m_lSources.size(); ++i)
  {
    const CGpuFrameSource& source = pass.m_lSources[i];
    if (source.m_uTexture == texture && source.m_uSampler == sampler && source.m_iPass == earlier)
      return static_cast<int32_t>(i);
  }
  CGpuFrameSource source;
  source.m_uTexture = texture;
  source.m_uSampler = sampler;
  source.m_iPass = earlier;
  pass.m_lSources.push_back(source);
  return static_cast<int32_t>(pass.m_lSources.size() - 1);
}

// Belongs to the newest pending draw, so the draw's Into must come first.
void CGpuFrameRecorder::Sampled(const CGpuTexture2D& texture, uint32_t sampler)
{
  if (!m_bInFrame || m_iCursor < 0 || m_lPending.empty())
    return;
  CGpuFramePass& pass = m_lFrame[static_cast<size_t>(m_iCursor)];
  CPendingDraw& draw = m_lPending.back();
  int32_t drawn = -1;
  // Only a texture that can be a render target is looked for among the earlier passes, and never
  // when it is the pass's own target.
  if ((texture.GetDesc().m_uBindFlags & GpuBind_RenderTarget) && pass.m_uTexture != texture.m_uName)
  {
    // Searches backwards so that the latest writer wins: a texture drawn in passes 0 and 2 and
    // sampled in pass 4 gives 2.
    for (int32_t earlier = m_iCursor - 1; earlier >= 0 && drawn < 0; --earlier)
    {
      if (!m_lFrame[static_cast<size_t>(earlier)].m_bWindow && m_lFrame[static_cast<size_t>(earlier)].m_uTexture == texture.m_uName)
        drawn = earlier;
    }
    if (pass.m_iSource < 0)
      pass.m_iSource = drawn;
  }
  // The first picture a draw samples stands for the draw.
  if (draw.m_iSource < 0)
  {
    draw.m_iSource = SourceOf(pass, texture.m_uName, sampler, drawn);
    ++pass.m_lSources[static_cast<size_t>(draw.m_iSource)].m_iDraws;
  }
}

void CGpuFrameRecorder::EndFrame()
{
  if (!m_bInFrame)
    return;
  ClosePass();
  m_bInFrame = false;
  // The first frame is copied whole as the pattern for the later ones, and its own figures count
  // as one frame.
  if (m_bFirst)
  {
    m_lPasses = m_lFrame;
    m_bFirst = false;
    ++m_iFrames;
    return;
  }
  // Targets, their order and the clears must agree; draws and samples may differ. A frame that
  // does not match is counted apart and adds nothing to the passes.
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
    for (const CGpuFrameSource& source : m_lFrame[i].m_lSources)
    {
      // A picture the pattern lacks is added here with zero figures, then summed like the others.
      CGpuFrameSource& into = m_lPasses[i].m_lSources[static_cast<size_t>(
          SourceOf(m_lPasses[i], source.m_uTexture, source.m_uSampler, source.m_iPass))];
      into.m_uSamples += source.m_uSamples;
      into.m_iDraws += source.m_iDraws;
    }
    // Draws, samples and times become totals over the frames. Clears are not added: they are equal
    // in matching frames and stay a number per frame.
    m_lPasses[i].m_iDraws += m_lFrame[i].m_iDraws;
    m_lPasses[i].m_uSamples += m_lFrame[i].m_uSamples;
    m_lPasses[i].m_fWallSeconds += m_lFrame[i].m_fWallSeconds;
    m_lPasses[i].m_fCpuSeconds += m_lFrame[i].m_fCpuSeconds;
  }
  ++m_iFrames;
}

// The targets, sizes, clears and sources stay, and m_bFirst stays false, so the next frame is
// matched against the old pattern and not taken as a new one.
void CGpuFrameRecorder::ClearFigures()
{
  for (CGpuFramePass& pass : m_lPasses)
  {
    pass.m_iDraws = 0;
    pass.m_uSamples = 0;
    pass.m_fWallSeconds = pass.m_fCpuSeconds = 0.0;
    for (CGpuFrameSource& source : pass.m_lSources)
    {
      source.m_uSamples = 0;
      source.m_iDraws = 0;
    }
  }
  m_iFrames = m_iOtherFrames = 0;
  m_fLeadWallSeconds = m_fLeadCpuSeconds = 0.0;
}

// Plain frame -------------------------------------------------------------------

CGpuPlainFrame::CGpuPlainFrame() = default;

// GL ignores the name 0 in these deletes, so this also works when Init was not called or stopped
// early.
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
  // The layer's cached bindings may still name objects that were just deleted.
  GlBindings().Invalidate();
}

// The recorded figures are sums, so frames must be the number of frames they were summed over.
// Call it once per object, since it appends to the per-pass lists.
bool CGpuPlainFrame::Init(const std::vector<CGpuFramePass>& passes, int32_t frames)
{
  if (!GlCheckThread("CGpuPlainFrame::Init") || frames <= 0)
    return false;
  // Read before our own vertex array is bound; End puts it back.
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &m_iSavedVertexArray);
  m_lPasses = passes;
  GLuint vertex = GlCompileStage(GL_VERTEX_SHADER, kVertexSource), pixel = GlCompileStage(GL_FRAGMENT_SHADER, kPixelSource);
  m_uProgram = glCreateProgram();
  glAttachShader(m_uProgram, vertex);
  glAttachShader(m_uProgram, pixel);
  glLinkProgram(m_uProgram);
  // GL keeps an attached shader until its program is deleted, so the program still works.
  glDeleteShader(vertex);
  glDeleteShader(pixel);
  GLint ok = 0;
  glGetProgramiv(m_uProgram, GL_LINK_STATUS, &ok);
  if (!ok)
    return false;
  m_iTintLocation = glGetUniformLocation(m_uProgram, "tint");
  // glUniform writes to the program in use, so this must come before the sampler is set to texture
  // unit 0.
  glUseProgram(m_uProgram);
  glUniform1i(glGetUniformLocation(m_uProgram, "picture"), 0);

  // In strip order: bottom left, bottom right, top left, top right, two triangles that cover the
  // target.
  const float corners[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
  glGenVertexArrays(1, &m_uVertexArray);
  glBindVertexArray(m_uVertexArray);
  glGenBuffers(1, &m_uBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, m_uBuffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  // The vertex array remembers the buffer bound now, so Draw need bind only the vertex array.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);

  // A 256 x 256 picture for the passes that sample no earlier target.
  std::vector<uint32_t> texels(256 * 256);
  // The top byte is alpha, about one half; the rest is scattered colour from a product that wraps
  // at 32 bits. Texel 1 is 0x803779B1.
  for (uint32_t i = 0; i < texels.size(); ++i)
    texels[i] = 0x80000000u | ((i * 2654435761u) & 0x00FFFFFFu);
  glActiveTexture(GL_TEXTURE0);
  glGenTextures(1, &m_uPicture);
  glBindTexture(GL_TEXTURE_2D, m_uPicture);
  // A recorded sampler may filter with mipmaps; with the top level set to 0 this single level is
  // still a complete texture.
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
    // Samples per frame in units of the target's area: 51840000 samples over 10 frames at 1920 x
    // 1080 give 2.5. A target without area gives 0.
    const double filled = area > 0.0 ? static_cast<double>(pass.m_uSamples) / frames / area : 0.0;
    m_lFills.push_back(filled);
    if (pass.m_bWindow)
    {
      // The window gets entries too, which keeps both lists indexed by pass; framebuffer 0 is the
      // window's.
      m_lTextures.push_back(0);
      m_lFramebuffers.push_back(0);
      continue;
    }
    // Passes into the same game texture share one target, so passes into A, B, A make two
    // textures.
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
      // The size before the push is the index the new texture will have; both lists grow together,
      // so it serves the framebuffer too.
      found = own.emplace(pass.m_uTexture, m_lOwnTextures.size()).first;
      m_lOwnTextures.push_back(texture);
      m_lOwnFramebuffers.push_back(framebuffer);
    }
    m_lTextures.push_back(m_lOwnTextures[found->second]);
    m_lFramebuffers.push_back(m_lOwnFramebuffers[found->second]);
  }
  glBindTexture(GL_TEXTURE_2D, 0);

  // Per pass, the quads of each picture its draws sampled.
  for (size_t i = 0; i < m_lPasses.size(); ++i)
  {
    const CGpuFramePass& pass = m_lPasses[i];
    std::vector<CGpuFrameSource> sources = pass.m_lSources;
    // A pass with no sources gets one made of its totals, so each pass has at least one group.
    if (sources.empty())
    {
      CGpuFrameSource all;
      all.m_uSamples = pass.m_uSamples;
      all.m_iPass = pass.m_iSource;
      all.m_iDraws = pass.m_iDraws;
      sources.push_back(all);
    }
    std::vector<CGroup>& groups = m_lGroups.emplace_back();
    const double area = static_cast<double>(pass.m_iWidth) * pass.m_iHeight;
    // The rows each picture's rounding left, carried to the next: the pass
    // still draws its pixels to the row however many pictures it has.
    double carried = 0.0;
    for (const CGpuFrameSource& source : sources)
    {
      CGroup group;
      group.m_uTexture = m_uPicture;
      group.m_uSampler = m_uSampler;
      // An earlier pass's picture becomes our own copy of that target, unless this pass draws into
      // the same copy: sampling the texture being drawn into is undefined. Otherwise the game's
      // texture is used if it still exists, and failing that our picture.
      if (source.m_iPass >= 0 && static_cast<size_t>(source.m_iPass) < i &&
          m_lTextures[static_cast<size_t>(source.m_iPass)] != m_lTextures[i])
        group.m_uTexture = m_lTextures[static_cast<size_t>(source.m_iPass)];
      else if (source.m_iPass < 0 && source.m_uTexture != 0 && source.m_uTexture != pass.m_uTexture &&
               glIsTexture(source.m_uTexture))
      {
        group.m_uTexture = source.m_uTexture;
        group.m_bGames = true;
      }
      if (source.m_uSampler != 0 && glIsSampler(source.m_uSampler))
        group.m_uSampler = source.m_uSampler;
      const double fill = area > 0.0 ? static_cast<double>(source.m_uSamples) / frames / area : 0.0;
      group.m_iQuads = static_cast<int32_t>(fill);
      // A fill of 2.25 at height 1080 gives 2 quads and 270 rows. With the carry, three pictures
      // of 0.4 rows each get 0, 1 and 0 rows, where rounding each alone would draw none.
      const double rows = (fill - group.m_iQuads) * pass.m_iHeight + carried;
      group.m_iRows = std::max(0, static_cast<int32_t>(std::lround(rows)));
      carried = rows - group.m_iRows;
      // The average per frame, 25 draws over 10 frames giving 3. At least 1, because Draw divides
      // by it.
      group.m_iDraws = std::max(1, static_cast<int32_t>(std::lround(static_cast<double>(source.m_iDraws) / frames)));
      // A picture of no whole row still has its draws as the game's.
      groups.push_back(group);
    }
  }
  m_lWallSeconds.assign(m_lPasses.size(), 0.0);
  m_lCpuSeconds.assign(m_lPasses.size(), 0.0);
  m_lDrawsWallSeconds.assign(m_lPasses.size(), 0.0);
  m_lDrawsCpuSeconds.assign(m_lPasses.size(), 0.0);
  return GlTakeError() == GL_NO_ERROR;
}

// The loop runs once more than quads; the last turn is the band, cut by the scissor. Two quads and
// 540 rows make three draw calls.
void CGpuPlainFrame::DrawRows(const CGpuFramePass& pass, int32_t quads, int32_t rows, int32_t top, bool call, bool& first)
{
  // call: one draw call even of no rows, as a game's draw of a few pixels is.
  for (int32_t quad = 0; quad <= quads; ++quad)
  {
    if (quad == quads)
    {
      // With call set and no whole quad, a band of no rows is still drawn: the scissor has no
      // height, so the call is made but fills no pixel.
      if (rows <= 0 && !(call && quads == 0))
        break;
      glEnable(GL_SCISSOR_TEST);
      // A band that would run over the top edge is moved down to keep its pixel count: 100 rows at
      // 1030 in a height of 1080 start at 980.
      glScissor(0, std::clamp(top, 0, std::max(0, pass.m_iHeight - rows)), pass.m_iWidth, std::max(rows, 0));
    }
    // Only the first draw of a pass has full tint alpha; the caller's flag carries over from group
    // to group.
    glUniform4f(m_iTintLocation, 1.0f, 1.0f, 1.0f, first ? 1.0f : 0.5f);
    first = false;
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    ++m_iDrawCalls;
  }
  // Clears obey the scissor too, so the next pass must not inherit it.
  glDisable(GL_SCISSOR_TEST);
}

// Needs a successful Init. Sets the GL state it uses and does not put it back; that is left to
// End.
void CGpuPlainFrame::Draw(bool timed, bool asGamesDraws)
{
  glBindVertexArray(m_uVertexArray);
  glUseProgram(m_uProgram);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_BLEND);
  // Alpha has its own factors so that it builds up as coverage: 0.5 drawn over 0.5 gives 0.75.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glActiveTexture(GL_TEXTURE0);
  glBindSampler(0, m_uSampler);
  m_iDrawCalls = 0;
  std::vector<double>& wallSeconds = asGamesDraws ? m_lDrawsWallSeconds : m_lWallSeconds;
  std::vector<double>& cpuSeconds = asGamesDraws ? m_lDrawsCpuSeconds : m_lCpuSeconds;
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
    // Per picture, whole quads, then the rows left over: as many pixels
    // as the game's draws of that picture.
    bool first = true;
    for (const CGroup& group : m_lGroups[i])
    {
      if (!asGamesDraws && group.m_iQuads <= 0 && group.m_iRows <= 0)
        continue;
      // A picture the game let go since is drawn as ours.
      const bool games = group.m_bGames && glIsTexture(group.m_uTexture);
      glBindTexture(GL_TEXTURE_2D, group.m_bGames && !games ? m_uPicture : group.m_uTexture);
      // The game may have deleted its sampler since Init, so the name is checked again at each
      // draw.
      glBindSampler(0, group.m_uSampler == m_uSampler || glIsSampler(group.m_uSampler) ? group.m_uSampler : m_uSampler);
      if (!asGamesDraws)
      {
        DrawRows(pass, group.m_iQuads, group.m_iRows, 0, false, first);
        continue;
      }
      // The same rows cut in as many bands as the game drew, spread over
      // the target as sprites are.
      const int64_t total = static_cast<int64_t>(group.m_iQuads) * pass.m_iHeight + group.m_iRows;
      int64_t done = 0;
      for (int32_t draw = 0; draw < group.m_iDraws; ++draw)
      {
        // Cutting at running totals loses no row: 1000 rows in 3 draws end at 333, 666 and 1000.
        // The product is taken in 64 bits as it can outgrow 32.
        const int64_t end = total * (draw + 1) / group.m_iDraws;
        const auto rows = static_cast<int32_t>(end - done);
        const int32_t height = std::max(pass.m_iHeight, 1);
        // Each band starts where the last one ended, wrapped at the target's height. 2500 rows at
        // height 1080 are 2 quads and 340 rows.
        DrawRows(pass, rows / height, rows % height, static_cast<int32_t>(done % height), true, first);
        done = end;
      }
    }
    // Swapped before the clocks are read, so a timed frame charges the swap to its last pass.
    if (pass.m_bWindow && (i + 1 == m_lPasses.size()))
      Sys_GlSwapWindow();
    if (timed)
    {
      glFinish();
      const double wall = WallSeconds(), cpu = CpuSeconds();
      wallSeconds[i] += wall - wallAt;
      cpuSeconds[i] += cpu - cpuAt;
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
  // A sampler object left on the unit would override the parameters of any texture bound there
  // later.
  glBindSampler(0, 0);
  glDisable(GL_BLEND);
  GlBindings().Invalidate();
  context.ClearState();
}
