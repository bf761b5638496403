#pragma once
// Shader programs: the built-in sources, compiling with the shared header,
// the ".cso" caches, the console exports and the custom shader pairs.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Vantro/Renders/D3D/RendererD3D.h"

constexpr int kBuiltInPixelPrograms = 8;
// The version word at the start of every ".cso".
constexpr uint32_t kShaderCacheVersion = 8;

struct CBuiltInShader
{
  const char* m_pName;
  const char* m_pSource;
};

// Put in front of every program's source.
extern const char* const kShaderHeader;
const CBuiltInShader& BuiltInVertexShader(int format);
const CBuiltInShader& BuiltInPixelShader(int index);

// "processed/" + the path after "data/" + ".cso".
std::string ShaderCachePath(const std::string& path);

// Compile header + source, write the cache; a compile error is fatal. False
// (and nothing made) when the device refuses the program.
bool CompileVertexShader(CVertexProgram& out, VertexFormat format, const std::string& path, const std::string& source);
bool CompilePixelShader(std::shared_ptr<CGpuPixelShader>& out, const std::string& path, const std::string& source);
// From a current cache, else from path + ".fx"; false when neither gives one.
bool LoadVertexShader(CVertexProgram& out, VertexFormat format, const std::string& path);
bool LoadPixelShader(std::shared_ptr<CGpuPixelShader>& out, const std::string& path);
// The console exports; only with the shader build mode on and their compilers present.
void ExportPlatformShaders(const std::string& path, const std::string& source, bool vertex);
// Compiles the programs of the files (paths without ".fx", true for a
// vertex program) side by side on the cache build's pool, when there is one
// and the build mode compiles every program; the next compile of the same
// source for the same stage then takes the program made here. A source that
// does not compile is left to that compile to report.
void CompileShaderFilesAhead(const std::vector<std::pair<std::string, bool>>& files);
// Under the render lock. The draw mode (10 and up), or -1 when a program is missing.
int RegisterCustomDrawMode(const char* vertexName, const char* pixelName, uint32_t flags);
