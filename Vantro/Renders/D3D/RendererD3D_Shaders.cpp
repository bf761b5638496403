/*
 * Turns shader sources into device programs and keeps the compiled bytes in a disk cache. A load
 * tries the cache first, then compiles the .fx source, creates the device object, writes the cache
 * and stamps it with the source's time so that the next run accepts it. In build mode 2 caches are
 * ignored, and a worker pool may compile sources beforehand into a shared, locked map that the
 * later one-by-one compiles draw from. Outside build mode 0, sources also go to external compilers
 * for other platforms. Built-in programs and custom draw modes both end up in the renderer's
 * lists, which must be sized before the built-ins are loaded.
 */
#include "Vantro/Renders/D3D/RendererD3D_Shaders.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "Vantro/Arrays.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/FileTimes.h"
#include "Vantro/Platform/Files.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/Platform/ShaderCompiler.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Resource.h"
#include "Vantro/WorkerPool.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// Maps the Direct3D shading language onto the console's under its compiler's macro.
const char* const kConsoleCompatibilityHeader = R"(#ifdef __PSSL__
#define cbuffer ConstantBuffer
#define Texture2D Texture2D
#define SamplerState SamplerState
#define SV_POSITION S_POSITION
#define SV_Target S_TARGET_OUTPUT
#define SV_ClipDistance S_CLIP_DISTANCE
#define POSITION S_POSITION
#define GetDimensions GetDimensionsFast
#endif
)";

// The Sys_ time calls and the spawned compilers get this mapped path, whereas the File functions
// are given the engine's own path.
std::string RealPath(const std::string& path)
{
  char mapped[256];
  FileMapPath(mapped, path.c_str());
  return mapped;
}

// Keeps the trailing slash: "processed/shaders/a.cso" gives "processed/shaders/". A path without a
// slash gives an empty string.
std::string FolderOf(const std::string& path)
{
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// "data/shaders/a" becomes "shaders/a", so output folders mirror the tree under "data/". Other
// paths pass through whole.
std::string AfterData(const std::string& path) { return path.compare(0, 5, "data/") == 0 ? path.substr(5) : path; }

// Windows-style "%NAME%" expansion; an unset name stays as written.
std::string ExpandEnvironment(const char* text)
{
  std::string out;
  for (const char* p = text; *p; ++p)
  {
    // A percent sign with no partner further on is copied as an ordinary character.
    const char* end = *p == '%' ? strchr(p + 1, '%') : nullptr;
    if (!end)
    {
      out += *p;
      continue;
    }
    std::string name(p + 1, end);
    const char* value = getenv(name.c_str());
    out += value ? std::string(value) : "%" + name + "%";
    // Moves to the closing percent sign, and the loop's increment then steps past it. The inserted
    // value is therefore not expanded again.
    p = end;
  }
  return out;
}

// Builds into a local and assigns it only when both shader and layout exist, so a failure leaves
// the caller's program as it was.
bool MakeVertexProgram(const uint8_t* bytes, size_t size, VertexFormat format, const std::string& name, CVertexProgram& out)
{
  CGpuDevice* device = g_Renderer.m_spDevice.get();
  if (!device)
    return false;
  CVertexProgram made;
  uint32_t count = 0;
  const CGpuInputElementDesc* elements = VertexFormatInputLayout(format, count);
  // The layout is created from the same bytes because Direct3D validates its elements against the
  // shader's input signature.
  if (!GpuSucceeded(device->CreateVertexShader(bytes, size, made.m_spShader)) ||
      !GpuSucceeded(device->CreateInputLayout(elements, count, bytes, size, made.m_spLayout)))
    return false;
  made.m_spShader->SetDebugName(name.c_str());
  made.m_spLayout->SetDebugName(("Layout: " + std::to_string(static_cast<int>(format))).c_str());
  out = made;
  return true;
}

// As with the vertex version, the output changes only on success.
bool MakePixelProgram(const uint8_t* bytes, size_t size, const std::string& name, std::shared_ptr<CGpuPixelShader>& out)
{
  CGpuDevice* device = g_Renderer.m_spDevice.get();
  std::shared_ptr<CGpuPixelShader> made;
  if (!device || !GpuSucceeded(device->CreatePixelShader(bytes, size, made)))
    return false;
  made->SetDebugName(name.c_str());
  out = made;
  return true;
}

std::string NameOf(const std::string& path)
{
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The programs compiled ahead side by side, by stage and source. Kept after
// a take: the build mode reads no cache, so a source that several pairs
// share would be compiled again, one at a time, for each pair after the
// first.
std::mutex s_AheadLock;
// The key leaves out kShaderHeader, which is the same for each compile. Pool workers insert
// entries, so access goes through s_AheadLock.
std::map<std::pair<int, std::string>, std::vector<uint8_t>> s_Ahead;

bool TakeCompiledAhead(const std::string& source, GpuStage stage, std::vector<uint8_t>& bytes)
{
  std::lock_guard<std::mutex> lock(s_AheadLock);
  auto found = s_Ahead.find({static_cast<int>(stage), source});
  if (found == s_Ahead.end())
    return false;
  bytes = found->second;
  return true;
}

// Compiles header + source; writes the cache. Empty bytes when the compile failed (after its fatal error).
std::vector<uint8_t> CompileAndCache(const std::string& path, const std::string& source, GpuStage stage)
{
  std::vector<uint8_t> bytes;
  std::string errors;
  // Only successful compiles are stored ahead. A source that failed there is compiled again below,
  // and that is where its error gets reported.
  if (TakeCompiledAhead(source, stage, bytes))
    return bytes;
  if (!Sys_CompileShader(std::string(kShaderHeader) + source, stage, stage == GpuStage_Pixel, bytes, errors))
  {
    std::string message = "Error compiling shader '" + path + "'";
    if (!errors.empty())
      message += "\n" + errors;
    LogLine(message.c_str());
    VFATAL("%s", message.c_str());
    // Callers recognise failure by empty bytes, so any partial output is discarded.
    bytes.clear();
  }
  return bytes;
}

// The file holds the version in four bytes, lowest first, followed by the program. A failed write
// is only logged: the device object already exists, and the next run simply compiles again.
void WriteCache(const std::string& path, const std::vector<uint8_t>& bytes)
{
  std::string cache = ShaderCachePath(path);
  FileCreateDirectories(FolderOf(cache).c_str());
  std::vector<uint8_t> file(4 + bytes.size());
  for (int i = 0; i < 4; ++i)
    file[i] = static_cast<uint8_t>(kShaderCacheVersion >> (8 * i));
  memcpy(file.data() + 4, bytes.data(), bytes.size());
  if (FileWriteAll(cache.c_str(), file.data(), static_cast<int>(file.size())))
  {
    LogPrintF("Processed: %s", true, cache.c_str());
    return;
  }
  LogPrintF("Could not write %s", true, path.c_str());
  BreakIfDebugging();
}

// The program bytes of a current cache, or false.
bool ReadCurrentCache(const std::string& path, CByteArray& bytes)
{
  // Build mode 2 rejects each cache, which forces a compile from source.
  if (g_Renderer.m_iShaderBuildMode == 2)
    return false;
  std::string cache = ShaderCachePath(path);
  int64_t source = GetFileModifiedTime((path + ".fx").c_str());
  // Asks for equal times, not a newer cache, so putting back an older source also triggers a
  // compile. A source time of 0 skips the comparison, and the cache is then judged by its version
  // alone.
  if (source != 0 && GetFileModifiedTime(cache.c_str()) != source)
    return false;
  // At least the four version bytes must be present before they are read.
  if (!FileReadAll(cache.c_str(), bytes) || bytes.Size() <= 3)
    return false;
  const uint8_t* data = bytes.Data();
  // The top byte is made unsigned before the shift, since a value of 128 or more would reach the
  // sign bit of an int.
  uint32_t version = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
  return version == kShaderCacheVersion;
}

// After compiling from path + ".fx": the cache carries the source's time.
void StampAndExport(const std::string& path, const std::string& source, bool vertex)
{
  // Must run after the cache is written, because writing gives the file a new time.
  // ReadCurrentCache accepts the file only when both times are equal.
  int64_t time = GetFileModifiedTime((path + ".fx").c_str());
  if (time != 0)
    Sys_SetModifiedTime(RealPath(ShaderCachePath(path)).c_str(), time);
  ExportPlatformShaders(path, source, vertex);
}

// Describes one external compiler: where its output goes, how to find it and how its command line
// is laid out.
struct CExport
{
  const char* m_pRoot;
  const char* m_pExtension;
  const char* m_pCompiler;
  const char* m_pScratch;
  // The source file comes before the profile arguments, not after them.
  bool m_bFileFirst;
  // Ends with a null pointer, which stops the loop that copies the arguments.
  const char* m_pVertexArguments[3];
  const char* m_pPixelArguments[3];
};

// Each export writes its own scratch file, so the two never share one.
const CExport kExports[2] = {
    {"processed_ps4/", ".sb", "%SCE_ORBIS_SDK_DIR%/host_tools/bin/orbis-wave-psslc.exe", "temp/shader_ps4.fx", false,
     {"-profile", "sce_vs_vs_orbis", nullptr}, {"-profile", "sce_ps_orbis", nullptr}},
    {"processed_gl/", ".glsl", "%NINTENDO_SDK_ROOT%/Tools/Graphics/GraphicsTools/HlslCrossCompiler.exe", "temp/shader_gl.fx", true,
     {"--shader-model", "vs_5_0", nullptr}, {"--shader-model", "ps_5_0", nullptr}},
};
} // namespace

// "data/shaders/a" maps to "processed/shaders/a.cso".
std::string ShaderCachePath(const std::string& path) { return "processed/" + AfterData(path) + ".cso"; }

// The cache is written only after the device has accepted the program, so rejected bytes are not
// stored.
bool CompileVertexShader(CVertexProgram& out, VertexFormat format, const std::string& path, const std::string& source)
{
  std::vector<uint8_t> bytes = CompileAndCache(path, source, GpuStage_Vertex);
  if (bytes.empty() || !MakeVertexProgram(bytes.data(), bytes.size(), format, NameOf(path), out))
    return false;
  WriteCache(path, bytes);
  return true;
}

bool CompilePixelShader(std::shared_ptr<CGpuPixelShader>& out, const std::string& path, const std::string& source)
{
  std::vector<uint8_t> bytes = CompileAndCache(path, source, GpuStage_Pixel);
  if (bytes.empty() || !MakePixelProgram(bytes.data(), bytes.size(), NameOf(path), out))
    return false;
  WriteCache(path, bytes);
  return true;
}

// A cache that is stale, or that the device refuses, falls through to the .fx source. Without a
// readable source the load fails. The program starts after the four version bytes, hence the + 4
// and - 4.
bool LoadVertexShader(CVertexProgram& out, VertexFormat format, const std::string& path)
{
  CByteArray cache;
  if (ReadCurrentCache(path, cache) && MakeVertexProgram(cache.Data() + 4, cache.Size() - 4, format, NameOf(path), out))
    return true;
  std::string source;
  if (!FileReadText((path + ".fx").c_str(), source) || !CompileVertexShader(out, format, path, source))
    return false;
  StampAndExport(path, source, true);
  return true;
}

bool LoadPixelShader(std::shared_ptr<CGpuPixelShader>& out, const std::string& path)
{
  CByteArray cache;
  if (ReadCurrentCache(path, cache) && MakePixelProgram(cache.Data() + 4, cache.Size() - 4, NameOf(path), out))
    return true;
  std::string source;
  if (!FileReadText((path + ".fx").c_str(), source) || !CompilePixelShader(out, path, source))
    return false;
  StampAndExport(path, source, false);
  return true;
}

// Does nothing in build mode 0. Otherwise each target is handled separately, and one that cannot
// be exported is skipped without affecting the other or the caller.
void ExportPlatformShaders(const std::string& path, const std::string& source, bool vertex)
{
  if (g_Renderer.m_iShaderBuildMode == 0)
    return;
  int64_t time = GetFileModifiedTime((path + ".fx").c_str());
  FileCreateDirectories("temp/");
  for (const CExport& target : kExports)
  {
    std::string output = target.m_pRoot + AfterData(path) + target.m_pExtension;
    int64_t outputTime = GetFileModifiedTime(output.c_str());
    // An output is current when its time equals the source's. Built-in programs may have no .fx
    // file, which gives time 0, and then any existing output is enough.
    if (outputTime != 0 && (outputTime == time || time == 0))
      continue;
    std::string compiler = ExpandEnvironment(target.m_pCompiler);
    CSysFileInfo info;
    // A machine without this compiler skips the target. An unset variable leaves its percent signs
    // in the path, which then normally names no file.
    if (!Sys_Stat(compiler.c_str(), info) || info.m_bDirectory)
      continue;
    FileCreateDirectories((std::string(target.m_pRoot) + "shaders/basic/").c_str());
    FileCreateDirectories(FolderOf(output).c_str());
    // The compatibility macros come first so that they already apply to the declarations in
    // kShaderHeader.
    std::string text = std::string(kConsoleCompatibilityHeader) + kShaderHeader + source;
    if (!FileWriteAll(target.m_pScratch, text.data(), static_cast<int>(text.size())))
      continue;
    std::vector<std::string> argv = {compiler};
    for (const char* const* argument = vertex ? target.m_pVertexArguments : target.m_pPixelArguments; *argument; ++argument)
      argv.push_back(*argument);
    // The file goes in at position 1 because position 0 is the compiler itself. This gives
    // "compiler file --shader-model vs_5_0 -o output", against "compiler -profile sce_vs_vs_orbis
    // file -o output".
    if (target.m_bFileFirst)
      argv.insert(argv.begin() + 1, RealPath(target.m_pScratch));
    else
      argv.push_back(RealPath(target.m_pScratch));
    argv.push_back("-o");
    argv.push_back(RealPath(output));
    Sys_SpawnProcess(argv, true, true);
    // The compiler must be done with the scratch file by now, and the next shader reuses the same
    // name.
    FileRemove(target.m_pScratch);
    // Copies the source's time to the output, which is what the test at the top of the loop
    // compares on the next run.
    if (time != 0)
      Sys_SetModifiedTime(RealPath(output).c_str(), time);
  }
}

namespace
{
// Sources (and whether each is a vertex program) compiled side by side for
// the compiles of CompileAndCache that follow.
void CompileAhead(const std::vector<std::pair<std::string, bool>>& sources)
{
  CWorkerPool* pool = GetBuildPool();
  if (!pool || g_Renderer.m_iShaderBuildMode != 2)
    return;
  // The sources are captured by reference and must stay alive and unchanged until the loop has
  // finished.
  pool->ParallelFor(static_cast<int>(sources.size()), [&sources](int i) {
    const std::string& source = sources[static_cast<size_t>(i)].first;
    const GpuStage stage = sources[static_cast<size_t>(i)].second ? GpuStage_Vertex : GpuStage_Pixel;
    std::vector<uint8_t> bytes;
    std::string errors;
    if (!Sys_CompileShader(std::string(kShaderHeader) + source, stage, stage == GpuStage_Pixel, bytes, errors))
      return;
    // Taken only after the compile, so that workers wait for each other just for the insertion.
    std::lock_guard<std::mutex> lock(s_AheadLock);
    s_Ahead[{static_cast<int>(stage), source}] = std::move(bytes);
  });
}
} // namespace

// Each path is given without ".fx", and the flag is true for a vertex program. Unreadable files
// are left out here; the later load deals with them.
void CompileShaderFilesAhead(const std::vector<std::pair<std::string, bool>>& files)
{
  if (!GetBuildPool() || g_Renderer.m_iShaderBuildMode != 2)
    return;
  std::vector<std::pair<std::string, bool>> sources;
  for (const auto& [path, vertex] : files)
  {
    std::string source;
    // Drops a repeated pair of source and stage, which would otherwise be compiled by two workers
    // for the same map entry.
    if (FileReadText((path + ".fx").c_str(), source) &&
        std::find(sources.begin(), sources.end(), std::make_pair(source, vertex)) == sources.end())
      sources.emplace_back(std::move(source), vertex);
  }
  CompileAhead(sources);
}

// Flags pack the vertex format in bits 0 to 7, the second argument of PixelProgramFor in bits 8 to
// 15 and the draw mode in bits 16 to 23. 0x020103 means format 3, argument 1, mode 2. Failure
// returns -1 before anything is added to the renderer's list.
int RegisterCustomDrawMode(const char* vertexName, const char* pixelName, uint32_t flags)
{
  CRendererD3D& renderer = g_Renderer;
  CustomDrawModeRecord record;
  record.m_uFlags = flags;
  VertexFormat format = static_cast<VertexFormat>(flags & 0xFF);
  if (format >= VertexFormat_Count)
  {
    VASSERT(false);
    return -1;
  }
  if (pixelName && pixelName[0])
  {
    if (!LoadPixelShader(record.m_spPixelProgram, std::string("data/shaders/") + pixelName))
    {
      LogPrintF("Could not compile %s", true, pixelName);
      VFATAL("Could not compile %s", pixelName);
      return -1;
    }
    record.m_spPixelProgram->SetDebugName(pixelName);
  }
  else
  {
    int mode = static_cast<int>((flags >> 16) & 0xFF);
    // Without a pixel shader of its own, the mode borrows a built-in program. Modes beyond the
    // built-in ones use Alpha's choice, and a program number out of range leaves the pointer null.
    int program = PixelProgramFor(mode < kBuiltInDrawModes ? mode : DrawMode_Alpha, static_cast<int>((flags >> 8) & 0xFF));
    if (program >= 0 && program < static_cast<int>(renderer.m_lPixelPrograms.size()))
      record.m_spPixelProgram = renderer.m_lPixelPrograms[program];
  }
  // Without a vertex name the record keeps a null vertex program and a null layout.
  if (vertexName && vertexName[0])
  {
    CVertexProgram vertex;
    if (!LoadVertexShader(vertex, format, std::string("data/shaders/") + vertexName))
    {
      LogPrintF("Could not compile %s", true, vertexName);
      VFATAL("Could not compile %s", vertexName);
      return -1;
    }
    vertex.m_spShader->SetDebugName(vertexName);
    record.m_spVertexProgram = vertex.m_spShader;
    record.m_spLayout = vertex.m_spLayout;
  }
  renderer.m_lCustomDrawModes.push_back(record);
  // The size already counts the new record, so the first custom mode is 9 + 1 = 10, just after the
  // blend table's last index, 9.
  return 9 + static_cast<int>(renderer.m_lCustomDrawModes.size());
}

// Needs the lists sized by CreatePipelineObjects. It returns false at the first program that can
// be neither loaded nor compiled, leaving earlier slots filled.
bool CRendererD3D::LoadBuiltInPrograms()
{
  if (GetBuildPool() && m_iShaderBuildMode == 2)
  {
    // These are the same strings that the loops below pass to the compile functions, so the
    // lookups by source match.
    std::vector<std::pair<std::string, bool>> sources;
    for (int format = 0; format < VertexFormat_Count; ++format)
      sources.emplace_back(BuiltInVertexShader(format).m_pSource, true);
    for (int index = 0; index < kBuiltInPixelPrograms; ++index)
      sources.emplace_back(BuiltInPixelShader(index).m_pSource, false);
    CompileAhead(sources);
  }
  for (int format = 0; format < VertexFormat_Count; ++format)
  {
    const CBuiltInShader& shader = BuiltInVertexShader(format);
    std::string path = std::string("data/shaders/basic/") + shader.m_pName;
    // Exports from the built-in text here, since loading exports only when it compiles an .fx
    // file.
    ExportPlatformShaders(path, shader.m_pSource, true);
    CVertexProgram& program = m_lVertexPrograms[format];
    VertexFormat vertexFormat = static_cast<VertexFormat>(format);
    // With no cache file the built-in source is compiled directly, even if an .fx file exists.
    // With a stale one, the .fx file is tried first and the built-in source is the fallback.
    bool loaded = FileOpensForReading(ShaderCachePath(path).c_str()) && LoadVertexShader(program, vertexFormat, path);
    if (!loaded)
      CompileVertexShader(program, vertexFormat, path, shader.m_pSource);
    // Tests the program itself, which covers both the load and the compile path.
    if (!program.m_spShader)
    {
      LogLine("Could not load vertex shader");
      VFATAL("Could not load vertex shader");
      return false;
    }
  }
  for (int index = 0; index < kBuiltInPixelPrograms; ++index)
  {
    const CBuiltInShader& shader = BuiltInPixelShader(index);
    std::string path = std::string("data/shaders/basic/") + shader.m_pName;
    ExportPlatformShaders(path, shader.m_pSource, false);
    // Loads straight into the slot. A failed attempt leaves it unchanged, so a slot still null
    // after both attempts means failure.
    bool loaded = FileOpensForReading(ShaderCachePath(path).c_str()) && LoadPixelShader(m_lPixelPrograms[index], path);
    if (!loaded)
      CompilePixelShader(m_lPixelPrograms[index], path, shader.m_pSource);
    if (!m_lPixelPrograms[index])
    {
      LogLine("Could not load pixel shader");
      VFATAL("Could not load pixel shader");
      return false;
    }
  }
  return true;
}
