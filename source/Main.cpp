// The program's entry point.

#include <string>

#include "Kestrune.h"
#include "Vantro/Platform/ShaderCompiler.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
CApp* MakeKestrune(CSystemBase* system) { return new CKestrune(system); }
} // namespace

int main(int argc, char** argv)
{
  // Before any thread starts: the shader compiles fork from this copy.
  Sys_StartShaderCompilerServer();
  // The design reads one raw command line without the program name.
  std::string commandLine;
  for (int i = 1; i < argc; ++i)
  {
    if (i > 1)
      commandLine += ' ';
    commandLine += argv[i];
  }
  return WinMain(MakeKestrune, commandLine.c_str());
}
