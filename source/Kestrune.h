#pragma once
// The game's application. Only what the frame drives so far: the game's
// subsystems fill in the operations as they arrive.

#include "Vantro/App.h"

class CKestrune : public CApp
{
public:
  explicit CKestrune(CSystemBase* system);
  ~CKestrune() override;

  void ParseCommandLine(const char* commandLine, bool secondPass) override;
  // Describes every object kind and computes the object-kind fingerprint.
  void Init() override;

  // The report of a content problem: a warning line in the log. The editor's
  // message box joins it when the editor arrives.
  static void ShowError(const char* format, ...) __attribute__((format(printf, 1, 2)));

  // Of every object kind and its property rows; 0 until Init.
  uint32_t m_uObjectKindFingerprint = 0;

private:
  // The per-user folder becomes the save root and is created.
  void SetUpSaveRoot();
  // The cache builds run unattended and log to "log.txt".
  void SetUpCacheBuild();
};

extern CKestrune* g_pKestrune;

// The per-user folder below "APPDATA".
constexpr const char kSaveFolderName[] = "Hollowbeck/Marrowpine/";
constexpr const char kWindowTitle[] = "Marrowpine";

// Whether the command line ends with exactly the option (no trailing blank).
bool CommandLineEndsWith(const char* commandLine, const char* option);
