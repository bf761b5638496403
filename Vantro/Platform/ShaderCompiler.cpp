#include "Vantro/Platform/ShaderCompiler.h"

// The library is built with HLSL; its header hides the HLSL switches otherwise.
#ifndef ENABLE_HLSL
#define ENABLE_HLSL 1
#endif

// glslang is built without RTTI, so UBSan's vptr check cannot see its types.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wignored-attributes"
#pragma clang attribute push(__attribute__((no_sanitize("vptr"))), apply_to = function)
#endif
#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::once_flag s_InitOnce;

// The name of a combined sampler: its texture's, or texture_sampler when the
// texture is read through more than one sampler.
struct CCombined
{
  spvc_variable_id m_uId;
  std::string m_sName;
  uint32_t m_uTextureSlot;
  uint32_t m_uSamplerSlot;
};

// "TEXCOORD1" is semantic TEXCOORD, index 1.
void SplitSemantic(const std::string& text, CGpuProgramInput& input)
{
  size_t digits = text.size();
  while (digits > 0 && isdigit(static_cast<unsigned char>(text[digits - 1])))
    --digits;
  input.m_sSemantic = text.substr(0, digits);
  input.m_uSemanticIndex = digits < text.size() ? static_cast<uint32_t>(atoi(text.c_str() + digits)) : 0;
}

constexpr EShMessages kMessages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl);

// The source set into the shader, parsed with the entry point named.
bool Parse(glslang::TShader& shader, EShLanguage language, const std::string& source, const char* entryPoint)
{
  const char* text = source.c_str();
  int length = static_cast<int>(source.size());
  shader.setStringsWithLengths(&text, &length, 1);
  shader.setEntryPoint(entryPoint);
  shader.setSourceEntryPoint(entryPoint);
  shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  // Keeps the vertex inputs' semantics in the SPIR-V for reflection.
  shader.setEnvTargetHlslFunctionality1();
  // No includes: the program text is the shared header and the source.
  glslang::TShader::ForbidIncluder includer;
  return shader.parse(GetDefaultResources(), 100, false, kMessages, includer);
}

// Finds a parameter without a name in the function "main".
class CUnnamedMainParameter : public glslang::TIntermTraverser
{
public:
  bool visitAggregate(glslang::TVisit, glslang::TIntermAggregate* node) override
  {
    if (node->getOp() != glslang::EOpFunction || node->getName().compare(0, 5, "main(") != 0)
      return true;
    for (TIntermNode* child : node->getSequence())
    {
      glslang::TIntermAggregate* parameters = child ? child->getAsAggregate() : nullptr;
      if (!parameters || parameters->getOp() != glslang::EOpParameters)
        continue;
      for (TIntermNode* parameter : parameters->getSequence())
      {
        glslang::TIntermSymbol* symbol = parameter ? parameter->getAsSymbolNode() : nullptr;
        m_bFound = m_bFound || (symbol && symbol->getName().empty());
      }
    }
    return false;
  }
  bool m_bFound = false;
};

// glslang's HLSL reader follows the name of an entry point's parameter that
// has none into null, as soon as it reads the function's head: the source
// is read first as if "main" were an ordinary function. A source that does
// not read so is refused with that reading's errors, one with such a
// parameter with its own error.
bool ReadsAsOrdinaryFunctions(EShLanguage language, const std::string& source, std::string& errors)
{
  glslang::TShader probe(language);
  if (!Parse(probe, language, source, "no entry point"))
  {
    errors = probe.getInfoLog();
    return false;
  }
  CUnnamedMainParameter finder;
  if (probe.getIntermediate() && probe.getIntermediate()->getTreeRoot())
    probe.getIntermediate()->getTreeRoot()->traverse(&finder);
  if (finder.m_bFound)
    errors = "ERROR: every parameter of the entry point \"main\" needs a name";
  return !finder.m_bFound;
}

bool CompileToSpirv(const std::string& source, GpuStage stage, bool warningsAsErrors, std::vector<uint32_t>& spirv,
                    std::string& errors)
{
  EShLanguage language = stage == GpuStage_Vertex ? EShLangVertex : EShLangFragment;
  if (!ReadsAsOrdinaryFunctions(language, source, errors))
    return false;
  glslang::TShader shader(language);
  const EShMessages messages = kMessages;
  if (!Parse(shader, language, source, "main"))
  {
    errors = shader.getInfoLog();
    return false;
  }
  std::string log = shader.getInfoLog();
  if (warningsAsErrors && log.find("WARNING") != std::string::npos)
  {
    errors = log;
    return false;
  }
  glslang::TProgram program;
  program.addShader(&shader);
  // A missing entry point is only a link warning to glslang; it is an error here.
  if (!program.link(messages) || strstr(program.getInfoLog(), "Entry point not found"))
  {
    errors = program.getInfoLog();
    return false;
  }
  glslang::SpvOptions options;
  options.disableOptimizer = false;
  options.validate = false;
  spv::SpvBuildLogger logger;
  glslang::GlslangToSpv(*program.getIntermediate(language), spirv, &logger, &options);
  if (spirv.empty())
  {
    errors = logger.getAllMessages();
    return false;
  }
  return true;
}

class CCross
{
public:
  ~CCross()
  {
    if (m_Context)
      spvc_context_destroy(m_Context);
  }
  bool Translate(const std::vector<uint32_t>& spirv, GpuStage stage, CGpuProgramInfo& info, std::string& errors);

private:
  bool Fail(std::string& errors)
  {
    errors = m_Context ? spvc_context_get_last_error_string(m_Context) : "SPIRV-Cross could not start";
    return false;
  }
  spvc_context m_Context = nullptr;
};

bool CCross::Translate(const std::vector<uint32_t>& spirv, GpuStage stage, CGpuProgramInfo& info, std::string& errors)
{
  spvc_parsed_ir ir = nullptr;
  spvc_compiler compiler = nullptr;
  spvc_compiler_options options = nullptr;
  if (spvc_context_create(&m_Context) != SPVC_SUCCESS)
    return Fail(errors);
  if (spvc_context_parse_spirv(m_Context, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
      spvc_context_create_compiler(m_Context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) != SPVC_SUCCESS ||
      spvc_compiler_create_compiler_options(compiler, &options) != SPVC_SUCCESS)
    return Fail(errors);
  spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
  spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
  spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_FALSE);
  if (spvc_compiler_install_compiler_options(compiler, options) != SPVC_SUCCESS)
    return Fail(errors);

  spvc_resources resources = nullptr;
  if (spvc_compiler_create_shader_resources(compiler, &resources) != SPVC_SUCCESS)
    return Fail(errors);
  const spvc_reflected_resource* list = nullptr;
  size_t count = 0;

  spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
  for (size_t i = 0; i < count; ++i)
  {
    // GL finds a block by its type name.
    uint32_t slot = spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationBinding);
    if (slot >= kGpuConstantBufferSlots)
    {
      errors = std::string("constant buffer ") + list[i].name + " is outside slots 0-7";
      return false;
    }
    info.m_lBlocks.push_back({spvc_compiler_get_name(compiler, list[i].base_type_id), slot});
  }

  // Vertex outputs and pixel inputs meet by name in GL 3.3: name them by location.
  spvc_resource_type varyings = stage == GpuStage_Vertex ? SPVC_RESOURCE_TYPE_STAGE_OUTPUT : SPVC_RESOURCE_TYPE_STAGE_INPUT;
  spvc_resources_get_resource_list_for_type(resources, varyings, &list, &count);
  for (size_t i = 0; i < count; ++i)
  {
    uint32_t location = spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationLocation);
    spvc_compiler_set_name(compiler, list[i].id, ("vary_loc" + std::to_string(location)).c_str());
  }
  if (stage == GpuStage_Vertex)
  {
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &count);
    for (size_t i = 0; i < count; ++i)
    {
      const char* semantic = spvc_compiler_get_decoration_string(compiler, list[i].id, SpvDecorationUserSemantic);
      if (!semantic || !semantic[0])
      {
        // Without semantics input k is element k of the layout.
        info.m_lInputs.clear();
        break;
      }
      CGpuProgramInput input;
      SplitSemantic(semantic, input);
      for (char& c : input.m_sSemantic)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      input.m_uLocation = spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationLocation);
      info.m_lInputs.push_back(input);
    }
  }

  // Size queries (GetDimensions) need a sampler to combine with in GLSL.
  spvc_variable_id dummy = 0;
  if (spvc_compiler_build_dummy_sampler_for_combined_images(compiler, &dummy) != SPVC_SUCCESS)
    return Fail(errors);
  if (spvc_compiler_build_combined_image_samplers(compiler) != SPVC_SUCCESS)
    return Fail(errors);
  const spvc_combined_image_sampler* combined = nullptr;
  size_t combinedCount = 0;
  spvc_compiler_get_combined_image_samplers(compiler, &combined, &combinedCount);
  std::vector<CCombined> samplers;
  for (size_t i = 0; i < combinedCount; ++i)
  {
    CCombined made;
    made.m_uId = combined[i].combined_id;
    made.m_sName = spvc_compiler_get_name(compiler, combined[i].image_id);
    made.m_uTextureSlot = spvc_compiler_get_decoration(compiler, combined[i].image_id, SpvDecorationBinding);
    made.m_uSamplerSlot =
        combined[i].sampler_id == dummy ? 0 : spvc_compiler_get_decoration(compiler, combined[i].sampler_id, SpvDecorationBinding);
    for (size_t j = 0; j < combinedCount; ++j)
    {
      // The first pairing keeps the texture's own name.
      if (j != i && combined[j].image_id == combined[i].image_id && j < i)
      {
        made.m_sName += "_" + std::to_string(i);
        break;
      }
    }
    if (made.m_uTextureSlot >= kGpuTextureSlots || made.m_uSamplerSlot >= kGpuSamplerSlots)
    {
      errors = "texture " + made.m_sName + " is outside slots 0-7";
      return false;
    }
    samplers.push_back(made);
  }
  for (const CCombined& made : samplers)
  {
    spvc_compiler_set_name(compiler, made.m_uId, made.m_sName.c_str());
    info.m_lSamplers.push_back({made.m_sName, made.m_uTextureSlot, made.m_uSamplerSlot});
  }

  const char* glsl = nullptr;
  if (spvc_compiler_compile(compiler, &glsl) != SPVC_SUCCESS || !glsl)
    return Fail(errors);
  info.m_eStage = stage;
  info.m_sGlsl = glsl;
  return true;
}
} // namespace

namespace
{
bool CompileHere(const std::string& source, GpuStage stage, bool warningsAsErrors, std::vector<uint8_t>& bytes,
                 std::string& errors)
{
  std::vector<uint32_t> spirv;
  if (!CompileToSpirv(source, stage, warningsAsErrors, spirv, errors))
    return false;
  CGpuProgramInfo info;
  CCross cross;
  if (!cross.Translate(spirv, stage, info, errors))
    return false;
  bytes = GpuEncodeProgram(info);
  return true;
}

// One fork at a time, and no other thread inside the compiler libraries
// when the process forks.
std::mutex s_CompileLock;

// AddressSanitizer's allocator (of the clang here) is not made safe for a
// fork: a lock another thread holds at that moment stays held in the copy.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kForkNeedsOneThread = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kForkNeedsOneThread = true;
#else
constexpr bool kForkNeedsOneThread = false;
#endif
#else
constexpr bool kForkNeedsOneThread = false;
#endif

bool IsOnlyThread()
{
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks)
    return false;
  int count = 0;
  while (dirent* entry = readdir(tasks))
    count += entry->d_name[0] != '.';
  closedir(tasks);
  return count == 1;
}
constexpr int kCompileSeconds = 20;
constexpr size_t kMostAnswerBytes = 64u << 20;

bool WriteAll(int fd, const void* data, size_t length)
{
  const char* at = static_cast<const char*>(data);
  while (length > 0)
  {
    ssize_t put = write(fd, at, length);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return false;
    at += put;
    length -= static_cast<size_t>(put);
  }
  return true;
}

void PutU32(std::string& out, uint32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); }

// The child's answer: ok byte, bytes, errors (each a uint32 length first).
bool ReadAnswer(const std::string& answer, std::vector<uint8_t>& bytes, std::string& errors, bool& ok)
{
  uint32_t lengths[2];
  if (answer.size() < 9)
    return false;
  memcpy(lengths, answer.data() + 1, 8);
  if (answer.size() != 9 + static_cast<size_t>(lengths[0]) + lengths[1])
    return false;
  ok = answer[0] == 1;
  bytes.assign(answer.begin() + 9, answer.begin() + 9 + lengths[0]);
  errors.assign(answer, 9 + lengths[0], lengths[1]);
  return true;
}

// The answer's bytes as ReadAnswer reads them.
std::string MakeAnswer(bool ok, const std::vector<uint8_t>& made, const std::string& text)
{
  std::string answer(1, ok ? 1 : 0);
  PutU32(answer, static_cast<uint32_t>(made.size()));
  PutU32(answer, static_cast<uint32_t>(text.size()));
  answer.append(reinterpret_cast<const char*>(made.data()), made.size());
  answer += text;
  return answer;
}

// Everything the pipe gives until its writers are gone (at most
// kMostAnswerBytes); false when nothing came for that many seconds.
bool ReadPipe(int fd, int seconds, std::string& answer)
{
  char buffer[65536];
  for (;;)
  {
    pollfd wait = {fd, POLLIN, 0};
    const int ready = poll(&wait, 1, seconds * 1000);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      return false;
    const ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0 || answer.size() + static_cast<size_t>(got) > kMostAnswerBytes)
      return true;
    answer.append(buffer, static_cast<size_t>(got));
  }
}

// Runs the compile in a child of this process and waits for it at most
// kCompileSeconds: the child's answer, or the error naming why there is none.
bool CompileInChild(const std::string& source, GpuStage stage, bool warningsAsErrors, std::vector<uint8_t>& bytes,
                    std::string& errors, std::unique_lock<std::mutex>* forkLock)
{
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
  {
    errors = "ERROR: no pipe for the shader compiler";
    return false;
  }
  const pid_t child = fork();
  if (child == 0)
  {
    // A crash of the copy ends it at once: no crash report of the game's,
    // no handler that could wait on a lock another thread held at the fork.
    for (int deadly : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
      signal(deadly, SIG_DFL);
    close(fds[0]);
    std::vector<uint8_t> made;
    std::string text;
    const std::string answer = MakeAnswer(CompileHere(source, stage, warningsAsErrors, made, text), made, text);
    _exit(WriteAll(fds[1], answer.data(), answer.size()) ? 0 : 1);
  }
  // The write end is closed before another copy can be made, so that no
  // other copy holds it open and this answer ends when its copy ends.
  close(fds[1]);
  if (forkLock)
    forkLock->unlock();
  if (child < 0)
  {
    close(fds[0]);
    errors = "ERROR: the shader compiler could not start";
    return false;
  }
  std::string answer;
  const bool timedOut = !ReadPipe(fds[0], kCompileSeconds, answer);
  if (timedOut)
    kill(child, SIGKILL);
  close(fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR)
  {
  }
  bool ok = false;
  if (timedOut)
    errors = "ERROR: the shader compiler ran longer than " + std::to_string(kCompileSeconds) + " s on this source";
  else if (WIFSIGNALED(status))
    errors = "ERROR: the shader compiler stopped on this source (signal " + std::to_string(WTERMSIG(status)) + ")";
  else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !ReadAnswer(answer, bytes, errors, ok))
    errors = "ERROR: the shader compiler gave no answer for this source";
  if (!ok)
    bytes.clear();
  return ok;
}

// The compile server: a copy of the process made while it is small and has
// one thread. A fork copies the whole process's page tables, one fork at a
// time, so the grown game (its GL driver loaded) spent milliseconds on
// each; the server's forks are cheap and run side by side. The game sends
// it a request (stage, warnings flag, a memory file with the source and the
// write end of a pipe); the server forks a copy that compiles in a child of
// its own exactly as above and writes the outcome to the pipe.
int s_iServerSocket = -1;
pid_t s_iServerPid = -1;
std::mutex s_ServerLock;
std::atomic<int> s_iServerAnswers{0};

struct CRequest
{
  uint8_t m_uStage = 0;
  uint8_t m_uWarningsAsErrors = 0;
};

// A request with room for its two descriptors, as sendmsg and recvmsg take it.
struct CRequestMessage
{
  CRequest m_Request;
  iovec m_Part = {};
  alignas(cmsghdr) char m_aControl[CMSG_SPACE(2 * sizeof(int))] = {};
  msghdr m_Message = {};

  CRequestMessage()
  {
    m_Part = {&m_Request, sizeof(m_Request)};
    m_Message.msg_iov = &m_Part;
    m_Message.msg_iovlen = 1;
    m_Message.msg_control = m_aControl;
    m_Message.msg_controllen = sizeof(m_aControl);
  }
  CRequestMessage(const CRequestMessage&) = delete;
  CRequestMessage& operator=(const CRequestMessage&) = delete;
};

bool SendRequest(int socket, const CRequest& request, int sourceFd, int answerFd)
{
  CRequestMessage sent;
  sent.m_Request = request;
  msghdr& message = sent.m_Message;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(2 * sizeof(int));
  const int fds[2] = {sourceFd, answerFd};
  memcpy(CMSG_DATA(header), fds, sizeof(fds));
  for (;;)
  {
    const ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR)
      continue;
    return sent == static_cast<ssize_t>(sizeof(request));
  }
}

// The whole source from the memory file.
bool ReadSource(int fd, std::string& source)
{
  struct stat info = {};
  if (fstat(fd, &info) != 0 || info.st_size < 0)
    return false;
  source.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < source.size())
  {
    const ssize_t got = pread(fd, source.data() + done, source.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// One request in a copy of the server: the outcome (ok byte, then the
// program and the errors, each a uint32 length first) goes to the pipe.
[[noreturn]] void ServeRequest(const CRequest& request, int sourceFd, int answerFd)
{
  std::string source;
  std::vector<uint8_t> made;
  std::string text;
  bool ok = false;
  if (!ReadSource(sourceFd, source))
    text = "ERROR: the shader compiler could not read this source";
  else
    ok = CompileInChild(source, static_cast<GpuStage>(request.m_uStage), request.m_uWarningsAsErrors != 0, made, text,
                        nullptr);
  close(sourceFd);
  const std::string answer = MakeAnswer(ok, made, text);
  _exit(WriteAll(answerFd, answer.data(), answer.size()) ? 0 : 1);
}

[[noreturn]] void ServerMain(int socket)
{
  // Ends with the game: its end of the socket closes, or it dies.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (int deadly : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
    signal(deadly, SIG_DFL);
  glslang::InitializeProcess();
  // The compiler library builds its tables of built-in names at its first
  // compile of each stage: made here once, every copy starts with them.
  {
    std::vector<uint8_t> bytes;
    std::string errors;
    CompileHere("float4 main(float4 p : POSITION) : SV_POSITION { return p; }", GpuStage_Vertex, false, bytes, errors);
    CompileHere("float4 main(float4 p : SV_POSITION) : SV_Target { return p; }", GpuStage_Pixel, false, bytes, errors);
  }
  for (;;)
  {
    CRequestMessage received;
    const CRequest& request = received.m_Request;
    msghdr& message = received.m_Message;
    // Copies are waited for (so that their CPU time is the game's too).
    while (waitpid(-1, nullptr, WNOHANG) > 0)
    {
    }
    const ssize_t got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
    {
      while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR)
      {
      }
      _exit(0);
    }
    int fds[2] = {-1, -1};
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
        header->cmsg_len == CMSG_LEN(2 * sizeof(int)))
      memcpy(fds, CMSG_DATA(header), sizeof(fds));
    if (got == static_cast<ssize_t>(sizeof(request)) && fds[0] >= 0 && fds[1] >= 0 && fork() == 0)
    {
      close(socket);
      ServeRequest(request, fds[0], fds[1]);
    }
    for (int fd : fds)
      if (fd >= 0)
        close(fd);
  }
}

// The compile through the server; false with handled unset when there is
// no server to ask (the caller compiles as without one).
bool CompileThroughServer(const std::string& source, GpuStage stage, bool warningsAsErrors, std::vector<uint8_t>& bytes,
                          std::string& errors, bool& handled)
{
  handled = false;
  std::unique_lock<std::mutex> lock(s_ServerLock);
  if (s_iServerSocket < 0)
    return false;
  const int sourceFd = memfd_create("shader_source", MFD_CLOEXEC);
  if (sourceFd < 0)
    return false;
  int fds[2] = {-1, -1};
  const bool written = WriteAll(sourceFd, source.data(), source.size());
  if (!written || pipe2(fds, O_CLOEXEC) != 0)
  {
    close(sourceFd);
    return false;
  }
  CRequest request;
  request.m_uStage = static_cast<uint8_t>(stage);
  request.m_uWarningsAsErrors = warningsAsErrors ? 1 : 0;
  const bool sent = SendRequest(s_iServerSocket, request, sourceFd, fds[1]);
  close(sourceFd);
  close(fds[1]);
  if (!sent)
  {
    // A server that is gone stays gone: the compiles fork from here.
    close(fds[0]);
    close(s_iServerSocket);
    s_iServerSocket = -1;
    return false;
  }
  lock.unlock();
  handled = true;
  // The server's copy waits for its compile at most kCompileSeconds; this
  // side waits a little longer for the copy.
  std::string answer;
  const bool late = !ReadPipe(fds[0], kCompileSeconds + 10, answer);
  close(fds[0]);
  ++s_iServerAnswers;
  bool ok = false;
  if (late)
    errors = "ERROR: the shader compiler ran longer than " + std::to_string(kCompileSeconds) + " s on this source";
  else if (!ReadAnswer(answer, bytes, errors, ok))
    errors = "ERROR: the shader compiler gave no answer for this source";
  if (!ok)
    bytes.clear();
  return ok;
}
} // namespace

bool Sys_StartShaderCompilerServer()
{
  std::lock_guard<std::mutex> lock(s_ServerLock);
  if (s_iServerSocket >= 0)
    return true;
  if (!IsOnlyThread())
    return false;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
    return false;
  const pid_t server = fork();
  if (server == 0)
  {
    close(ends[0]);
    ServerMain(ends[1]);
  }
  close(ends[1]);
  if (server < 0)
  {
    close(ends[0]);
    return false;
  }
  s_iServerSocket = ends[0];
  s_iServerPid = server;
  static bool s_bStopAtExit = false;
  if (!s_bStopAtExit)
    s_bStopAtExit = atexit(Sys_StopShaderCompilerServer) == 0;
  return true;
}

void Sys_StopShaderCompilerServer()
{
  std::lock_guard<std::mutex> lock(s_ServerLock);
  if (s_iServerSocket >= 0)
    close(s_iServerSocket);
  s_iServerSocket = -1;
  // The server ends once its copies have.
  if (s_iServerPid > 0)
    while (waitpid(s_iServerPid, nullptr, 0) < 0 && errno == EINTR)
    {
    }
  s_iServerPid = -1;
}

bool Sys_ShaderCompilerServerRunning()
{
  std::lock_guard<std::mutex> lock(s_ServerLock);
  return s_iServerSocket >= 0;
}

int Sys_ShaderCompilerServerAnswers() { return s_iServerAnswers.load(); }

// The compiler libraries crash on some malformed sources (a shader file is
// data a stranger may write): each compile runs in a forked copy of the
// process (of the compile server when there is one), which hands back the
// program or the errors; a copy that dies or runs too long is an error
// naming what happened.
bool Sys_CompileShader(const std::string& source, GpuStage stage, bool warningsAsErrors, std::vector<uint8_t>& bytes,
                       std::string& errors)
{
  bytes.clear();
  errors.clear();
  bool handled = false;
  const bool ok = CompileThroughServer(source, stage, warningsAsErrors, bytes, errors, handled);
  if (handled)
    return ok;
  std::call_once(s_InitOnce, [] { glslang::InitializeProcess(); });
  // Held only until the copy exists: several copies may compile at once.
  std::unique_lock<std::mutex> lock(s_CompileLock);
  // A sanitized build with other threads compiles here, unprotected.
  if (kForkNeedsOneThread && !IsOnlyThread())
    return CompileHere(source, stage, warningsAsErrors, bytes, errors);
  return CompileInChild(source, stage, warningsAsErrors, bytes, errors, &lock);
}

#if defined(__clang__)
#pragma clang attribute pop
#pragma clang diagnostic pop
#endif
