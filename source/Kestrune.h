#pragma once
// The game's application. Only what the frame drives so far: the game's
// subsystems fill in the operations as they arrive.

#include "Kestrune_Config.h"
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

  // The settings file (Kestrune_Config.cpp): read once before the window
  // exists, written whenever a setting changes.
  void EnsureConfigLoaded() override;
  // Reads the file, finds the data folders (or ends the program), applies
  // the volumes and the language.
  void LoadConfig();
  // With showSaving the HUD's saving indicator starts.
  void SaveConfig(bool showSaving);
  // Empty, or the platform's own language, follows the platform.
  void SetLanguage(const char* language);
  // The settings values and the application's mode and status fields.
  CKestruneConfig m_Config;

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
