// Benchmark support only; see GpuRawQuads.h.

#include "Vantro/Platform/GpuRawQuads.h"

#include <memory>
#include <vector>

#include "Vantro/Log.h"
#include "Vantro/Platform/GpuGl.h"

namespace
{
// Draws streams of coloured, optionally textured quads straight through OpenGL. Init builds two
// programs, a vertex stream and a fixed index buffer. Begin then sets target, blending and
// program, Map hands out space in the stream, Draw submits what was written there, and End
// restores the vertex array and invalidates the layer's cached bindings. Map and Draw rely on the
// buffer and program Begin left bound, and Draw reads the start offset of the last Map, so the two
// must alternate.
constexpr uint32_t kStreamBytes = 4194304;
// Upper bound on the quads of one Map and Draw pair, because the index buffer covers no more. At
// 96 bytes a quad, the stream itself would hold 43690.
constexpr uint32_t kMaxQuads = 32768;

// Positions are in pixels with the origin at the top left. With a width of 800, scale.x is 0.0025,
// so x = 400 lands at 0.0, the middle, while y = 0 lands at 1.0, the top edge. The incoming z is
// ignored.
const char* const kVertexSource = R"(#version 330
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 colour;
layout(location = 2) in vec2 coordinate;
uniform vec2 scale;
out vec4 vary_colour;
out vec2 vary_coordinate;
void main()
{
  gl_Position = vec4(position.x * scale.x - 1.0, 1.0 - position.y * scale.y, 0.0, 1.0);
  vary_colour = colour;
  vary_coordinate = coordinate;
}
)";

// Indexed by m_iTextured: the first has no sampler, the second multiplies by the texture.
const char* const kPixelSources[2] = {R"(#version 330
uniform vec4 tint;
in vec4 vary_colour;
in vec2 vary_coordinate;
out vec4 result;
void main() { result = vary_colour * tint; }
)",
                                      R"(#version 330
uniform vec4 tint;
uniform sampler2D picture;
in vec4 vary_colour;
in vec2 vary_coordinate;
out vec4 result;
void main() { result = texture(picture, vary_coordinate) * vary_colour * tint; }
)"};

} // namespace

// Returns 0 when the source does not compile, after deleting the shader; otherwise the caller owns
// the name.
GLuint GlCompileStage(GLenum stage, const char* source)
{
  GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok)
  {
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

CGpuRawQuads::CGpuRawQuads() = default;

CGpuRawQuads::~CGpuRawQuads()
{
  // GL calls need the attached thread, so without it no GL name is released here.
  if (!GpuIsThreadAttached())
    return;
  // GL ignores zero names in these deletes, so an object whose Init stopped early can be destroyed
  // too.
  for (GLuint program : m_uProgram)
    glDeleteProgram(program);
  glDeleteVertexArrays(1, &m_uVertexArray);
  if (m_pFences)
  {
    // The pending fences sit in a circular queue, so the walk starts at the head and wraps at
    // kQueue.
    for (uint32_t i = 0; i < m_pFences->m_uCount; ++i)
      glDeleteSync(m_pFences->m_aQueue[(m_pFences->m_uHead + i) % CGpuRingFences::kQueue].m_pSync);
  }
  glDeleteBuffers(1, &m_uVertexBuffer);
  glDeleteBuffers(1, &m_uIndexBuffer);
  glDeleteSamplers(1, &m_uSampler);
  // Deleting a bound object resets its binding in GL, so the layer's record can no longer be
  // relied on.
  GlBindings().Invalidate();
}

bool CGpuRawQuads::Init(CGpuContext& context)
{
  if (!GlCheckThread("CGpuRawQuads::Init"))
    return false;
  GLint saved = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &saved);
  // One vertex shader serves both programs; it is deleted after the loop or when a link fails.
  GLuint vertex = GlCompileStage(GL_VERTEX_SHADER, kVertexSource);
  for (int textured = 0; textured < 2; ++textured)
  {
    GLuint pixel = GlCompileStage(GL_FRAGMENT_SHADER, kPixelSources[textured]);
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, pixel);
    glLinkProgram(program);
    // A shader still attached is only marked for deletion and lives as long as the program needs
    // it.
    glDeleteShader(pixel);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok)
    {
      glDeleteProgram(program);
      glDeleteShader(vertex);
      return false;
    }
    m_uProgram[textured] = program;
    m_aiColourLocation[textured] = glGetUniformLocation(program, "tint");
    m_aiScaleLocation[textured] = glGetUniformLocation(program, "scale");
    glUseProgram(program);
    // The untextured program has no such uniform; the location is then -1, which GL ignores.
    glUniform1i(glGetUniformLocation(program, "picture"), 0);
  }
  glDeleteShader(vertex);

  glGenVertexArrays(1, &m_uVertexArray);
  glBindVertexArray(m_uVertexArray);
  glGenBuffers(1, &m_uVertexBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, m_uVertexBuffer);
  // The stream is kept as the engine keeps its vertex ring: mapped for good
  // where the driver allows it, else mapped for each draw.
  if (GlUsePersistentMapping())
  {
    // The storage must be created with the same write, persistent and coherent bits that the
    // mapping asks for.
    const GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    glBufferStorage(GL_ARRAY_BUFFER, kStreamBytes, nullptr, access | GL_DYNAMIC_STORAGE_BIT);
    m_pPersistent = static_cast<uint8_t*>(glMapBufferRange(GL_ARRAY_BUFFER, 0, kStreamBytes, access));
    if (!m_pPersistent)
      return false;
    m_pFences = std::make_unique<CGpuRingFences>(kStreamBytes);
  }
  else
    glBufferData(GL_ARRAY_BUFFER, kStreamBytes, nullptr, GL_STREAM_DRAW);
  const GLsizei stride = sizeof(CGpuRawQuadVertex);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
  glEnableVertexAttribArray(1);
  // A colour 0xAARRGGBB lies in little-endian memory as B, G, R, A. GL_BGRA swaps it into shader
  // order and requires normalised unsigned bytes. Offset 12 follows the three position floats.
  glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<const void*>(12));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(16));
  // Quads as one strip joined by degenerate triangles, as the engine's.
  std::vector<uint32_t> indices = {0, 1, 2, 3, 3};
  for (uint32_t k = 1; k < kMaxQuads; ++k)
  {
    // Six indices a quad keep the strip's parity, so each quad winds the same way. Two quads read
    // 0 1 2 3 3 4 4 5 6 7.
    for (uint32_t index : {4 * k, 4 * k, 4 * k + 1, 4 * k + 2, 4 * k + 3, 4 * k + 3})
      indices.push_back(index);
  }
  glGenBuffers(1, &m_uIndexBuffer);
  // The element buffer binding belongs to the vertex array, so Begin gets it back by binding the
  // array alone.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_uIndexBuffer);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
  glGenSamplers(1, &m_uSampler);
  glSamplerParameteri(m_uSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glSamplerParameteri(m_uSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(m_uSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(m_uSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  bool ok = glGetError() == GL_NO_ERROR;
  // End restores this array, and Begin has not run yet to record it.
  m_iSavedVertexArray = saved;
  End(context);
  return ok;
}

void CGpuRawQuads::Begin(CGpuRenderTargetView* target, int width, int height, CGpuShaderResourceView* texture)
{
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &m_iSavedVertexArray);
  m_iTextured = texture ? 1 : 0;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target ? target->m_uFramebuffer : 0);
  glViewport(0, 0, width, height);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  // Alpha adds up as coverage instead of being weighted by itself: 0.5 over 0.5 gives 0.5 + 0.5 *
  // 0.5 = 0.75.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glBlendEquation(GL_FUNC_ADD);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // The vertex shader writes no clip distances, and an enabled plane would clip against undefined
  // values.
  for (GLenum k = 0; k < 4; ++k)
    glDisable(GL_CLIP_DISTANCE0 + k);
  GLuint program = m_uProgram[m_iTextured];
  glUseProgram(program);
  glUniform2f(m_aiScaleLocation[m_iTextured], 2.0f / static_cast<float>(width), 2.0f / static_cast<float>(height));
  glUniform4f(m_aiColourLocation[m_iTextured], 1.0f, 1.0f, 1.0f, 1.0f);
  // Must match the white tint just uploaded, since Draw skips the upload when the colour is
  // unchanged.
  m_uColour = 0xFFFFFFFF;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture ? texture->GetTexture()->m_uName : 0);
  glBindSampler(0, m_uSampler);
  glBindVertexArray(m_uVertexArray);
  // Unlike the element buffer, this binding is not part of the vertex array, and Map and Draw work
  // through it.
  glBindBuffer(GL_ARRAY_BUFFER, m_uVertexBuffer);
}

// Needs between 1 and kMaxQuads quads. Two calls for 100 quads each take 9600 bytes: the second
// starts at 9600, which Draw turns into base vertex 400.
CGpuRawQuadVertex* CGpuRawQuads::Map(int quads)
{
  uint32_t bytes = static_cast<uint32_t>(quads) * 4 * sizeof(CGpuRawQuadVertex);
  // A new lap when the quads do not fit behind the last ones, as in the engine's ring.
  const bool lap = m_uOffset + bytes > kStreamBytes;
  if (lap)
    m_uOffset = 0;
  m_uStart = m_uOffset;
  m_uOffset += bytes;
  if (m_pPersistent)
  {
    // A lasting coherent mapping gets no synchronisation from the driver, so the fences must hear
    // of the range before it is written.
    m_pFences->BeforeWrite(m_uStart, bytes, lap);
    return reinterpret_cast<CGpuRawQuadVertex*>(m_pPersistent + m_uStart);
  }
  // Orphaning on a lap means no draw still reading the old storage is waited for.
  if (lap)
    glBufferData(GL_ARRAY_BUFFER, kStreamBytes, nullptr, GL_STREAM_DRAW);
  // Unsynchronised is enough because ranges within a lap do not overlap.
  return static_cast<CGpuRawQuadVertex*>(
      glMapBufferRange(GL_ARRAY_BUFFER, m_uStart, bytes, GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT));
}

void CGpuRawQuads::Draw(int quads, uint32_t colour)
{
  // GL refuses to draw from a buffer that is mapped without the persistent bit.
  if (!m_pPersistent)
    glUnmapBuffer(GL_ARRAY_BUFFER);
  if (colour != m_uColour)
  {
    // The colour is 0xAARRGGBB: 0x80FF0000 becomes red 1.0, green and blue 0.0, alpha about 0.502.
    glUniform4f(m_aiColourLocation[m_iTextured], static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                static_cast<float>((colour >> 8) & 0xFF) / 255.0f, static_cast<float>(colour & 0xFF) / 255.0f,
                static_cast<float>(colour >> 24) / 255.0f);
    m_uColour = colour;
  }
  // The first quad has five indices and later ones six, 6 * quads - 1 together; the last one only
  // repeats a corner, so it is dropped. One quad draws 4 indices, two draw 10.
  glDrawElementsBaseVertex(GL_TRIANGLE_STRIP, 6 * quads - 2, GL_UNSIGNED_INT, nullptr,
                           static_cast<GLint>(m_uStart / sizeof(CGpuRawQuadVertex)));
}

void CGpuRawQuads::End(CGpuContext& context)
{
  glBindVertexArray(static_cast<GLuint>(m_iSavedVertexArray));
  glBindSampler(0, 0);
  // The calls since Begin went past the layer's record, so it must be forgotten before the context
  // sets state again.
  GlBindings().Invalidate();
  context.ClearState();
}
