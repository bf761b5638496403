#include "Kestrune.h"

#include "Vantro/Log.h"

CKestrune* g_pKestrune = nullptr;

CKestrune::CKestrune(CSystemBase* system) : CApp(system) { g_pKestrune = this; }

CKestrune::~CKestrune()
{
  if (g_pKestrune == this)
    g_pKestrune = nullptr;
}

void CKestrune::ParseCommandLine(const char* commandLine, bool secondPass)
{
  if (!secondPass)
    LogPrintF("Kestrune: command line \"%s\"", true, commandLine);
}
