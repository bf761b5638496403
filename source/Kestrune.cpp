#include "Kestrune.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "Kestrune_Fingerprint.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/UserDirs.h"
#include "Vantro/System.h"
#include "Vantro/_Win32/File_Posix.h"

CKestrune* g_pKestrune = nullptr;

CKestrune::CKestrune(CSystemBase* system) : CApp(system) { g_pKestrune = this; }

CKestrune::~CKestrune()
{
  if (g_pKestrune == this)
    g_pKestrune = nullptr;
}

void CKestrune::ShowError(const char* format, ...)
{
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  LogPrintF("Warning: %s", true, text);
}

bool CommandLineEndsWith(const char* commandLine, const char* option)
{
  size_t lineLength = commandLine ? strlen(commandLine) : 0;
  size_t optionLength = strlen(option);
  return lineLength >= optionLength && strcmp(commandLine + lineLength - optionLength, option) == 0;
}

void CKestrune::Init()
{
  // Staged: the rest of the start-up comes with the application object.
  InitObjectDefs(false);
  m_uObjectKindFingerprint = ComputeObjectKindFingerprint();
}

void CKestrune::SetUpSaveRoot()
{
  // "APPDATA" here is the XDG data folder. Without one the saves stay in the
  // working folder rather than at the file-system root.
  std::string appData = Sys_AppDataPath();
  if (appData.empty())
  {
    LogPrintF("No per-user folder (XDG_DATA_HOME and HOME unset): saves stay in saves/", true);
    return;
  }
  std::string root = appData + "/" + kSaveFolderName;
  if (FileSetSaveRoot(root.c_str()))
    FileCreateDirectories("saves/");
}

void CKestrune::SetUpCacheBuild()
{
  m_pSystem->Command(kCommandSetLogFile, const_cast<char*>("log.txt"));
  m_pSystem->m_bBatch = 1;
}

void CKestrune::ParseCommandLine(const char* commandLine, bool secondPass)
{
  if (!m_pSystem)
    return;
  if (!secondPass)
  {
    m_pSystem->Command(kCommandSetTitle, const_cast<char*>(kWindowTitle));
    SetUpSaveRoot();
  }
  // Only the last thing on the line counts; the first match acts.
  if (CommandLineEndsWith(commandLine, "-build_xboxone_chunk_xml"))
  {
    m_pSystem->Command(kCommandWriteChunkList, nullptr);
    m_iQuit = 1;
  }
  else if (CommandLineEndsWith(commandLine, "-build_cache") || CommandLineEndsWith(commandLine, "-build_cache_minimal") ||
           CommandLineEndsWith(commandLine, "-build_cache_demo"))
  {
    SetUpCacheBuild();
  }
}
