// Programs of the GPU layer: stages compiled from the layer's program bytes,
// pairs linked on first use, and input layouts matched to vertex inputs.

#include <atomic>
#include <cstring>
#include <strings.h>

#include "Vantro/Log.h"
#include "Vantro/Platform/GpuGl.h"

namespace
{
// Turns program bytes into GL shaders, input layouts and linked programs. Creating a shader
// decodes the bytes, compiles the GLSL and keeps the decoded names beside the GL name, because
// linking needs them later. An input layout is matched against the same decoded data without
// touching GL. GlLinkProgram joins a vertex and a pixel shader, then uses their block and sampler
// lists to assign binding points and texture units. This counter gives each new shader a number
// that stays distinct even when GL hands out a freed name again.
std::atomic<uint64_t> s_uNextSerial{1};

// Empty when GL has nothing to say; the object must be a program or a shader as the flag states.
std::string InfoLog(GLuint object, bool program)
{
  GLint length = 0;
  if (program)
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  else
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  // The reported length counts the terminating null, so 1 means an empty log.
  if (length <= 1)
    return std::string();
  std::string text(static_cast<size_t>(length), '\0');
  if (program)
    glGetProgramInfoLog(object, length, nullptr, text.data());
  else
    glGetShaderInfoLog(object, length, nullptr, text.data());
  // Cuts the text at the first null, dropping the terminator from the string's size.
  text.resize(strlen(text.c_str()));
  return text;
}

} // namespace

// Shared body of the two shader creators. The result is emptied first and set only on success. A
// wrong thread gives kGpuFail; bytes that do not decode, belong to the other stage or fail to
// compile give kGpuInvalidArg.
template <typename TShader>
GpuResult CGpuDevice::CreateShaderOf(const void* bytes, size_t size, GpuStage stage, std::shared_ptr<TShader>& shader)
{
  shader.reset();
  if (!GlCheckThread("CreateShader"))
    return kGpuFail;
  std::unique_ptr<CGpuProgramInfo> info(new CGpuProgramInfo());
  if (!GpuDecodeProgram(bytes, size, *info) || info->m_eStage != stage)
    return kGpuInvalidArg;
  GLuint name = glCreateShader(stage == GpuStage_Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
  const char* text = info->m_sGlsl.c_str();
  // With an explicit length GL reads exactly the decoded text rather than looking for a
  // terminator.
  GLint length = static_cast<GLint>(info->m_sGlsl.size());
  glShaderSource(name, 1, &text, &length);
  glCompileShader(name);
  GLint compiled = GL_FALSE;
  glGetShaderiv(name, GL_COMPILE_STATUS, &compiled);
  if (!compiled)
  {
    LogPrintF("GLSL compile failed:\n%s", true, InfoLog(name, false).c_str());
    glDeleteShader(name);
    return kGpuInvalidArg;
  }
  std::shared_ptr<TShader> made(new TShader());
  made->m_uName = name;
  made->m_uSerial = s_uNextSerial++;
  // IsVertex reads the stage from here, so the decoded info has to live as long as the shader.
  made->m_pInfo = std::move(info);
  shader = made;
  return kGpuOk;
}

namespace
{
// Formats an input element may have; CreateInputLayout refuses the others.
bool IsAttributeFormat(GpuFormat format)
{
  switch (format)
  {
  case GpuFormat_B8G8R8A8:
  case GpuFormat_R8G8B8A8:
  case GpuFormat_R32Uint:
  case GpuFormat_R32G32Float:
  case GpuFormat_R32G32B32Float:
  case GpuFormat_R32G32B32A32Float:
    return true;
  default:
    return false;
  }
}
} // namespace

// The generation goes along with the name, so the release can tell which GL context the name came
// from.
CGpuShader::~CGpuShader() { GlReleaseName(GlName_Shader, m_uName, m_uGeneration); }

bool CGpuShader::IsVertex() const { return m_pInfo && m_pInfo->m_eStage == GpuStage_Vertex; }

// Linked programs are owned by the pixel shader of the pair and are released with it; entries
// without a program are skipped.
CGpuPixelShader::~CGpuPixelShader()
{
  for (CLinked& linked : m_lLinked)
  {
    if (linked.m_pProgram)
      GlReleaseName(GlName_Program, linked.m_pProgram->m_uProgram, m_uGeneration);
  }
}

GpuResult CGpuDevice::CreateVertexShader(const void* bytes, size_t size, std::shared_ptr<CGpuVertexShader>& shader)
{
  return CreateShaderOf(bytes, size, GpuStage_Vertex, shader);
}

GpuResult CGpuDevice::CreatePixelShader(const void* bytes, size_t size, std::shared_ptr<CGpuPixelShader>& shader)
{
  return CreateShaderOf(bytes, size, GpuStage_Pixel, shader);
}

// Builds a table of vertex attributes from the elements and the vertex program they will feed. It
// makes no GL call and does not check the thread. The bytes must be a vertex program, with 1 to 16
// elements.
GpuResult CGpuDevice::CreateInputLayout(const CGpuInputElementDesc* elements, uint32_t count, const void* vertexBytes,
                                        size_t size, std::shared_ptr<CGpuInputLayout>& layout)
{
  layout.reset();
  CGpuProgramInfo info;
  if (!elements || count == 0 || count > 16 || !GpuDecodeProgram(vertexBytes, size, info) || info.m_eStage != GpuStage_Vertex)
    return kGpuInvalidArg;
  std::shared_ptr<CGpuInputLayout> made(new CGpuInputLayout());
  for (uint32_t i = 0; i < count; ++i)
  {
    const CGpuInputElementDesc& element = elements[i];
    // Only vertex data from input slot 0 is accepted, advancing per vertex and not per instance.
    if (!element.m_pSemanticName || !IsAttributeFormat(element.m_eFormat) || element.m_uInputSlot != 0 || element.m_uPerInstance)
      return kGpuInvalidArg;
    // Stands when the program lists no inputs; otherwise the semantic decides, whatever the
    // element's position.
    uint32_t location = i;
    if (!info.m_lInputs.empty())
    {
      bool found = false;
      for (const CGpuProgramInput& input : info.m_lInputs)
      {
        // Semantic names ignore case, as in Direct3D, but the index must agree. An element
        // texcoord 1 matches an input TEXCOORD 1 at location 3 and feeds location 3.
        if (input.m_uSemanticIndex == element.m_uSemanticIndex && strcasecmp(input.m_sSemantic.c_str(), element.m_pSemanticName) == 0)
        {
          location = input.m_uLocation;
          found = true;
          break;
        }
      }
      // As in Direct3D, an element the program does not read is left unused.
      if (!found)
        continue;
    }
    made->m_lAttributes.push_back({location, element.m_eFormat, element.m_uInputSlot, element.m_uAlignedByteOffset});
  }
  // Every input the program reads must come from some element.
  for (const CGpuProgramInput& input : info.m_lInputs)
  {
    bool fed = false;
    for (const CGpuInputLayout::CAttribute& attribute : made->m_lAttributes)
      fed = fed || attribute.m_uLocation == input.m_uLocation;
    if (!fed)
    {
      LogPrintF("Input layout: nothing feeds the vertex program's input %s%u", true, input.m_sSemantic.c_str(), input.m_uSemanticIndex);
      return kGpuInvalidArg;
    }
  }
  layout = made;
  return kGpuOk;
}

// Returns a program the caller owns, or null when the link fails. The names are used only in log
// messages. On success the new program is left current.
CGpuLinkedProgram* GlLinkProgram(const CGpuShader& vertex, const CGpuProgramInfo& vertexInfo, const CGpuShader& pixel,
                                 const CGpuProgramInfo& pixelInfo, const std::string& names)
{
  GLuint program = glCreateProgram();
  glAttachShader(program, vertex.m_uName);
  glAttachShader(program, pixel.m_uName);
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked)
  {
    LogPrintF("GLSL link of %s failed:\n%s", true, names.c_str(), InfoLog(program, true).c_str());
    glDeleteProgram(program);
    return nullptr;
  }
  // Once linked, the program no longer needs its shaders; detaching lets GL free them when they
  // are deleted.
  glDetachShader(program, vertex.m_uName);
  glDetachShader(program, pixel.m_uName);

  // A block both stages declare reads the vertex stage's slot: the renderer
  // binds the same buffer to both.
  const CGpuProgramInfo* stages[2] = {&vertexInfo, &pixelInfo};
  for (uint32_t stage = 0; stage < 2; ++stage)
  {
    for (const CGpuProgramBlock& block : stages[stage]->m_lBlocks)
    {
      if (stage == 1)
      {
        // Blocks are matched by name alone. If both stages list one, at slot 0 for vertex and slot
        // 2 for pixel, it keeps the binding of vertex slot 0.
        bool shared = false;
        for (const CGpuProgramBlock& other : vertexInfo.m_lBlocks)
          shared = shared || other.m_sName == block.m_sName;
        if (shared)
          continue;
      }
      GLuint index = glGetUniformBlockIndex(program, block.m_sName.c_str());
      // The linker may drop a block no stage uses, which leaves no index to bind.
      if (index != GL_INVALID_INDEX)
        glUniformBlockBinding(program, index, GlBlockBinding(stage, block.m_uSlot));
    }
  }

  std::unique_ptr<CGpuLinkedProgram> made(new CGpuLinkedProgram());
  made->m_uProgram = program;
  // A plain text search, so any mention in the vertex source counts.
  made->m_bClipDistances = vertexInfo.m_sGlsl.find("gl_ClipDistance") != std::string::npos;
  // glUniform1i acts on the current program; the cached binding is updated with it so that the two
  // agree.
  glUseProgram(program);
  GlBindings().m_uProgram = program;
  for (uint32_t stage = 0; stage < 2; ++stage)
  {
    for (const CGpuProgramSampler& sampler : stages[stage]->m_lSamplers)
    {
      GLint location = glGetUniformLocation(program, sampler.m_sName.c_str());
      if (location < 0)
        continue; // optimised away
      // Reaching the limit is logged, and the program is still returned with the units assigned so
      // far.
      if (made->m_lUnits.size() >= kGlDrawUnits)
      {
        LogPrintF("%s samples more than %u textures", true, names.c_str(), kGlDrawUnits);
        break;
      }
      // Units run on across both stages, and dropped samplers take none. One vertex sampler and
      // two pixel samplers, the first of those optimised away, get units 0 and 1. Entry k of
      // m_lUnits records the stage and slots that feed unit k.
      glUniform1i(location, static_cast<GLint>(made->m_lUnits.size()));
      made->m_lUnits.push_back(
          {static_cast<uint8_t>(stage), static_cast<uint8_t>(sampler.m_uTextureSlot), static_cast<uint8_t>(sampler.m_uSamplerSlot)});
    }
  }
  return made.release();
}
