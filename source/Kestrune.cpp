#include "Kestrune.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Kestrune_Bo.h"
#include "Kestrune_Fingerprint.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_MapReveal.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelBase.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_Randomizer.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "ScreenComposite.h"
#include "UI/Kestrune_PauseMenu.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/BackgroundWrites.h"
#include "Vantro/Extras/2DAnim/AnimSkinShaders.h"
#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Log.h"
#include "Vantro/Display.h"
#include "Vantro/Platform/CrashReport.h"
#include "Vantro/Platform/Files.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/Platform/UserDirs.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Resource.h"
#include "Vantro/Str.h"
#include "Vantro/StringTable.h"
#include "Vantro/System.h"
#include "Vantro/Utils.h"
#include "Vantro/WorkerPool.h"
#include "Vantro/_Win32/File_Posix.h"
#include "Vantro/_Win32/System_Win32.h"

CKestrune* g_pKestrune = nullptr;

CKestrune_UI& GetKestruneUI()
{
  if (g_pKestrune)
    return g_pKestrune->m_UI;
  static CKestrune_UI s_DetachedUI;
  return s_DetachedUI;
}

CKestrune_HUD& GetHud()
{
  if (g_pKestrune)
    return g_pKestrune->m_Hud;
  static CKestrune_HUD s_DetachedHud;
  return s_DetachedHud;
}

CSystemButtonBar& GetButtonPrompts()
{
  if (g_pKestrune)
    return g_pKestrune->m_ButtonBar;
  static CSystemButtonBar s_DetachedPrompts;
  return s_DetachedPrompts;
}
float g_afNoiseTable[kNoiseTableSize];

namespace
{
constexpr int32_t kFirstFrame = 10000;
constexpr const char kStartScreenLevel[] = "_start_screen";
constexpr const char kCacheBuildLevel[] = "intro_landing";
constexpr const char kCacheBuildLog[] = "log.txt";
constexpr const char kLootTablesName[] = "text/loottables";
constexpr const char kF7Option[] = "-f7_held";
constexpr const char kF7Question[] = "Reset the config and delete all save-games?";
constexpr const char kRandomizerOption[] = "-randomizer_output ";
// A batch names at most this many seeds without a placement.
constexpr int64_t kRandomizerReportedFailures = 20;
constexpr const char kRandomizerMap[] = "_main_map";
constexpr uint32_t kStartUpSoundEvent = 0xADA99E4Du;
constexpr int kNoAutoDetectedQuality = 0;

// Loaded in this order; the first that fails stops the loading.
const char* const kSoundBanks[] = {
  "data/sounds/windows/init",    "data/sounds/windows/main",      "data/sounds/windows/backgrounds",
  "data/sounds/windows/music",   "data/sounds/windows/physics",   "data/sounds/windows/cutscenes",
  "data/sounds/windows/voice",   "data/sounds/windows/day1patch",
};

struct CSoundObject
{
  AkGameObjectID m_uId;
  const char* m_pName;
};
// The game objects that the game's own sounds play on.
const CSoundObject kSoundObjects[] = {{0, "listener"}, {1, "global"}, {2, "main_ball"}, {3, "bo"}};
constexpr AkGameObjectID kGlobalSoundObject = 1;

// Remote profiling: discovery on its usual port, the others chosen by the system.
constexpr AkUInt16 kRemoteDiscoveryPort = 24024;
constexpr const char kRemoteNetworkName[] = "Quillfern";

const char* const kDifficultyNames[] = {"legacy", "normal", "hard", "veryhard"};

bool SoundOn(const CSound_Wwise* sound) { return sound && !sound->m_bSoundOff; }

int32_t LootInt(const rapidjson::Value& table, const char* key)
{
  if (!table.IsObject())
    return 0;
  rapidjson::Value::ConstMemberIterator it = table.FindMember(key);
  return it != table.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : 0;
}

std::string LootText(const rapidjson::Value& table, const char* key)
{
  if (!table.IsObject())
    return std::string();
  rapidjson::Value::ConstMemberIterator it = table.FindMember(key);
  if (it == table.MemberEnd() || !it->value.IsString())
    return std::string();
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

int32_t DifficultyIndex(const std::string& text)
{
  if (text.empty())
    return 0;
  for (int32_t i = 0; i < 4; ++i)
  {
    if (strcasecmp(text.c_str(), kDifficultyNames[i]) == 0 && strlen(kDifficultyNames[i]) == text.size())
      return i;
  }
  return 1;
}
} // namespace

void ReadLootTables(const rapidjson::Value& root, std::vector<CLootTable>& out)
{
  out.clear();
  if (!root.IsObject())
    return;
  out.resize(root.MemberCount());
  size_t index = 0;
  for (rapidjson::Value::ConstMemberIterator it = root.MemberBegin(); it != root.MemberEnd(); ++it, ++index)
  {
    CLootTable& table = out[index];
    const rapidjson::Value& value = it->value;
    table.m_sName.assign(it->name.GetString(), it->name.GetStringLength());
    table.m_sDeprecateTo = LootText(value, "depricate_to");
    table.m_iFruit = LootInt(value, "fruit");
    table.m_iFruitMedium = LootInt(value, "fruit_medium");
    table.m_iFruitBig = LootInt(value, "fruit_big");
    table.m_iKickback = LootInt(value, "kickback");
    table.m_iPowerUp = LootInt(value, "powerup");
    const int64_t milliseconds = LootInt(value, "duration");
    table.m_iDuration = static_cast<int32_t>((milliseconds * 60 + 500) / 1000);
  }
}

void FillNoiseTable(float (&table)[kNoiseTableSize])
{
  uint64_t state = 165355166u;
  for (float& value : table)
  {
    state = state * 48271u % 2147483647u;
    value = static_cast<float>(state) * (1.0f / 2147483648.0f);
  }
}

std::vector<CRandomizerRange> ParseRandomizerRanges(const std::string& text)
{
  std::vector<CRandomizerRange> ranges;
  int offset = 0;
  while (offset < static_cast<int>(text.size()))
  {
    const std::string field = StrSplitAtChar(text, ',', offset);
    const size_t colon = field.find(':');
    const std::string difficulty = colon == std::string::npos ? field : field.substr(0, colon);
    const std::string numbers = colon == std::string::npos ? std::string() : field.substr(colon + 1);
    int inner = 0;
    const std::string from = numbers.empty() ? std::string() : StrSplitAtChar(numbers, '-', inner);
    const std::string to = inner < static_cast<int>(numbers.size()) ? numbers.substr(static_cast<size_t>(inner)) : "";
    CRandomizerRange range;
    range.m_iFrom = StrToInt(from);
    range.m_iTo = StrToInt(to);
    if (range.m_iTo == 0)
      range.m_iTo = range.m_iFrom;
    range.m_iDifficulty = DifficultyIndex(difficulty);
    ranges.push_back(range);
  }
  return ranges;
}

int64_t CountRandomizerSeeds(const std::vector<CRandomizerRange>& ranges)
{
  int64_t count = 0;
  for (const CRandomizerRange& range : ranges)
  {
    if (range.m_iTo >= range.m_iFrom)
      count += static_cast<int64_t>(range.m_iTo) - range.m_iFrom + 1;
  }
  return count;
}

std::string CheckExecutableAge(const char* baseName, int64_t mainTime, int64_t betaTime)
{
  const std::string name = baseName ? baseName : "";
  if (name == "Kestrune" && betaTime > mainTime + 60)
    return "You started Kestrune.exe, but Kestrune_beta.exe is a newer version.\n\nMake sure you are using the correct one.";
  if (name == "Kestrune_beta" && mainTime > betaTime + 60)
    return "You started Kestrune_beta.exe, but Kestrune.exe is a newer version.\n\nMake sure you are using the correct one.";
  return std::string();
}

CIntPoint GetStartWindowSize(const CIntPoint& monitor) { return WindowedDefaultSize(monitor); }

bool CommandLineEndsWith(const char* commandLine, const char* option)
{
  size_t lineLength = commandLine ? strlen(commandLine) : 0;
  size_t optionLength = strlen(option);
  return lineLength >= optionLength && strcmp(commandLine + lineLength - optionLength, option) == 0;
}

CKestrune::CKestrune(CSystemBase* system)
  : CApp(system), m_FullscreenHandler(m_pDisplay, &m_RenderTargetPool), m_SlowdownBreak(this, 0)
{
  m_Edit.m_Worker.m_pRenderTargetPool = &m_RenderTargetPool;
  // The world core reaches these parts through the game services: it never
  // includes the application.
  g_GameServices.m_pSound = m_pSound;
  g_GameServices.m_pResourceHandler = &m_ResourceHandler;
  g_GameServices.m_pEdit = &m_Edit;
  g_GameServices.m_pEditDrawable = &m_Edit;
  g_GameServices.m_iGameMode = kGameModeDefault;
  g_pKestrune = this;
}

CKestrune::~CKestrune()
{
  if (g_pKestrune == this)
    g_pKestrune = nullptr;
  m_iQuit = 1;

  // The screens close before what they point at goes.
  m_UI.CloseScreens();

  // Nothing may still load into the members that go below, nor run a job
  // on them.
  m_lPrefetchedLevels.clear();
  m_ResourceHandler.Join();
  m_Edit.m_Worker.Join();
  WaitForBackgroundWrites();

  m_Edit.m_pLevel = nullptr;
  m_Edit.m_Selection = CEditSelection();
  m_Edit.m_SecondSelection = CEditSelection();
  m_Edit.m_LineImage.Release();
  m_Edit.m_HandleImage.Release();
  m_Edit.m_SelectedHandleImage.Release();
  for (CImageD3D& image : m_Edit.m_HandleOverlayImages)
    image.Release();

  m_Localization = CLocalization();

  CGameState& game = GetGameState();
  game.ReleaseReferences();
  // The hero's drawing keeps more than his set-up made (the extra
  // animation, the impact picture): a fresh record lets go of all of it
  // before the renderer goes.
  game.RenewHero();
  // The game state is the application's member: its save state's image
  // goes with it, before the renderer.
  game.m_SaveState.m_MapReveal.Release();
  game.m_SaveState.m_FogImage.Release();
  game.m_SaveState.m_Items.ReleaseImages();
  game.m_SaveState.m_Quests.m_Notification.Clear();
  for (CActiveQuest& quest : game.m_SaveState.m_Quests.m_lActive)
    quest.m_spMarker.reset();
  ReleaseFogBrushes();
  g_GameServices.m_pCurrentLevel = nullptr;

  GetLevelHandler() = CLevelHandler();
  m_ButtonBar.Clear();
  m_ButtonBar.m_lGlyphs.clear();
  m_UI.Reset();

  m_SlowdownBreak.m_bStop = true;
  m_SlowdownBreak.Join();

  m_pDefaultFont = nullptr;
  m_pDialogFont = nullptr;
  m_Edit.m_Worker.m_pFont = nullptr;
  if (g_GameServices.m_pFrontEndFont == m_Frontend.m_upBodyFont.get())
    g_GameServices.m_pFrontEndFont = nullptr;
  m_Frontend = CFrontend();
  m_Hud = CKestrune_HUD();

  m_ScreenComposite.ReleaseFrameRefs();
  GetRenderResources() = CKestrune_RenderResources();
  // It pointed into the render resources' effects, which are gone now.
  g_GameServices.m_pEmberFx = nullptr;

  m_ResourceHandler.Clear();

  // The kinds are described once per run, so only their GPU images go: no
  // texture outlives the renderer.
  for (int32_t kind = 0; kind < kObjectKindCount; ++kind)
  {
    CObjectDef& def = GetObjectDef(kind);
    def.m_EditIcon.Release();
    def.m_SecondImage.Release();
  }

  if (g_GameServices.m_pResourceHandler == &m_ResourceHandler)
    g_GameServices.m_pResourceHandler = nullptr;
  if (g_GameServices.m_pEdit == &m_Edit)
    g_GameServices.m_pEdit = nullptr;
  if (g_GameServices.m_pEditDrawable == static_cast<CScene2DObject*>(&m_Edit))
    g_GameServices.m_pEditDrawable = nullptr;
  if (g_GameServices.m_pSound == m_pSound)
    g_GameServices.m_pSound = nullptr;
}

void CKestrune::ShowError(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  ShowErrorV(format, args);
  va_end(args);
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

void CKestrune::FailBatchJob(const char* message)
{
  LogPrintF("%s", true, message);
  if (!m_pSystem)
    return;
  // Unattended: the report goes to the log, not to a dialog, and the
  // program ends with a failure.
  m_pSystem->m_bBatch = 1;
  m_pSystem->SetExitErrorIfEmpty(message);
}

void CKestrune::SetUpCacheBuild()
{
  if (m_pSystem)
  {
    // The second pass keeps the log the first began: a fresh one would lose
    // what the start-up reported.
    if (m_pSystem->GetLogPath() != kCacheBuildLog)
      m_pSystem->Command(kCommandSetLogFile, const_cast<char*>(kCacheBuildLog));
    m_pSystem->m_bBatch = 1;
  }
  m_bCacheBuild = true;
  // A one-core build does its image work on one core too.
  SetImageWorkThreads(GetBuildThreadCount());
  SetBuildThreads(GetBuildThreadCount());
  m_Config.m_bTexturePacker = true;
  m_Config.m_bEditorEnabled = true;
  ApplyConfigToGame(m_Config);
  ApplyEngineSwitches();
}

void CKestrune::RunCacheBuild(const char* job, bool twice)
{
  // Each thing the build could not do, once, however many rounds met it.
  std::vector<std::string> failures;
  auto note = [&failures](const std::string& failure) {
    if (std::find(failures.begin(), failures.end(), failure) == failures.end())
      failures.push_back(failure);
  };
  // The command line builds without "editor_enabled" in the settings too,
  // where the editor's start-up leaves the table empty.
  CEdit_Worker& worker = m_Edit.m_Worker;
  worker.InitJobs();
  for (int pass = 0; pass < (twice ? 2 : 1); ++pass)
  {
    g_GameServices.m_iGameMode = pass == 0 ? kGameModeDemo : kGameModeDefault;
    GetLevelHandler().LoadLevel(kCacheBuildLevel, true, true);
    const CLevel* start = GetGameState().m_spCurrentLevel.get();
    if (!start || start->m_sName != kCacheBuildLevel || start->GetLoadState() != kResourceLoaded)
    {
      std::string failure = std::string("Level '") + kCacheBuildLevel + "' did not load";
      if (start && start->m_sName == kCacheBuildLevel && !start->m_sLoadError.empty())
        failure += ": " + start->m_sLoadError;
      note(failure);
    }
    if (worker.StartJob(job))
    {
      worker.Join();
      WaitForBackgroundWrites();
      for (const std::string& failure : worker.m_lFailures)
        note(failure);
    }
    m_lPrefetchedLevels.clear();
  }
  // A build that left caches unbuilt must not pass for a finished one: the
  // program ends with the report and exit code 1.
  if (!failures.empty())
  {
    std::string report = std::string("Cache build \"") + job + "\" failed:";
    for (const std::string& failure : failures)
      report += "\n  " + failure;
    LogPrintF("%s", true, report.c_str());
    if (m_pSystem)
      m_pSystem->SetExitErrorIfEmpty(report);
  }
  m_iQuit = 1;
}

void CKestrune::ParseCommandLine(const char* commandLine, bool secondPass)
{
  if (!secondPass)
  {
    if (m_pSystem)
      m_pSystem->Command(kCommandSetTitle, const_cast<char*>(kWindowTitle));
    SetUpSaveRoot();
    if (CommandLineEndsWith(commandLine, kF7Option))
    {
      // OK resets and ends; Cancel ends at once. Both want a fresh start.
      if (m_pSystem && m_pSystem->AskQuestion(kF7Question))
        ResetConfigAndSaves(m_pSystem);
      Sys_ExitNow(1);
    }
    m_sCommandLine = commandLine ? commandLine : "";
    LoadConfig();
  }
  if (commandLine)
  {
    // Only the last thing on the line counts; the first match acts.
    if (CommandLineEndsWith(commandLine, "-build_xboxone_chunk_xml"))
    {
      if (m_pSystem && m_pSystem->Command(kCommandWriteChunkList, nullptr) != 0)
        FailBatchJob("Could not write the chunk list");
      m_iQuit = 1;
    }
    else if (CommandLineEndsWith(commandLine, "-build_cache"))
    {
      SetUpCacheBuild();
      if (secondPass)
        RunCacheBuild("build_cache", true);
    }
    else if (CommandLineEndsWith(commandLine, "-build_cache_minimal"))
    {
      g_GameServices.m_iGameMode = kGameModeDemo;
      SetUpCacheBuild();
      if (secondPass)
        m_iQuit = 1;
    }
    else if (CommandLineEndsWith(commandLine, "-build_cache_demo"))
    {
      SetUpCacheBuild();
      if (secondPass)
        RunCacheBuild("build_cache_demo", false);
    }
  }
  // Before the window: the renderer builds its programs with the device.
  if (!secondPass)
    ApplyEngineSwitches();
}

void CKestrune::ApplyEngineSwitches()
{
  // Source data and fingerprint checks go together: without the source tree
  // every processed file counts as current.
  const bool sources = g_GameServices.m_bDataSources;
  SetFingerprintChecks(sources);
  g_Renderer.m_bSourceDataMode = sources;
  g_Renderer.m_bDeferTextureCompression = m_Config.m_bDeferTextureCompression;
  g_Renderer.m_bTexturePacker = m_Config.m_bTexturePacker;
  g_Renderer.m_iShaderBuildMode = m_bCacheBuild ? 2 : 0;
  // The device takes its frame latency when it is made, after this.
  g_Renderer.m_iMaxFrameLatency = m_Config.m_iVideoMaxFrameLatency;
  ApplyConfigToRenderer(m_Config);
  // -1 leaves the quality to the graphics auto-detection of Init.
  SetTextureMipSkip(m_Config.m_iVideoTextureQuality < 0 ? kNoAutoDetectedQuality : m_Config.m_iVideoTextureQuality);
  SetGpuSkinning(m_Config.m_bVideoGpuSkinning);
  // The packing tool ships beside the program; elsewhere the build's own stays.
  const std::string folder = PathFolderOf(GetExecutablePath());
  if (!folder.empty())
  {
    const std::string packer = folder + "/texture_packer";
    CSysFileInfo info;
    if (Sys_Stat(packer.c_str(), info))
      SetTexturePackerPath(packer.c_str());
  }
}

void CKestrune::SetupVideoMode()
{
  CIntPoint requested{m_Config.m_VideoResolution.x, m_Config.m_VideoResolution.y};
  if (requested.x == -1 && requested.y == -1)
    requested = CIntPoint{1920, 1080};
  CIntPoint monitor{1920, 1080};
  if (CSystem_Win32* system = dynamic_cast<CSystem_Win32*>(m_pSystem))
    monitor = system->GetMonitorSize();
  else if (m_pSystem)
    monitor = m_pSystem->GetDesktopSize();
  // Every mode but the window turns borderless over the whole monitor at
  // the first frame: the window opens at that size rather than growing to
  // it after the splash.
  const CIntPoint window = m_Config.m_iVideoMode == kVideoModeWindowed ? GetStartWindowSize(monitor) : monitor;
  if (m_pDisplay)
  {
    const CImageD3D& surface = m_pDisplay->m_aImages[0];
    if (m_pDisplay->m_iDisplayCount < 1 || surface.m_iWidth != window.x || surface.m_iHeight != window.y)
      m_pDisplay->AddDisplay(0, window.x, window.y, 0, 0);
  }
  m_FullscreenHandler.ClampRenderSize(requested);
}

void CKestrune::RenderStartupFrame(std::vector<CImageD3D*>& scratchImages) { m_Frontend.DrawBootSplash(scratchImages); }

void CKestrune::OnResize(int, const CIntPoint& size)
{
  const CIntPoint old = m_FullscreenHandler.m_RenderSize;
  m_FullscreenHandler.SetRenderSize(size);
  const CIntPoint now = m_FullscreenHandler.m_RenderSize;
  GetGameState().m_Camera.RescaleOnResize(CIntPair{old.x, old.y}, CIntPair{now.x, now.y});
  GetPauseMenu().OnResize();
  // The UI root and the editor's toolbar lay themselves out from the
  // target's size each frame; the pick image is drawn again at the new size.
  if (m_Config.m_bEditorEnabled)
    m_Edit.m_bPickRefresh = true;
}

void CKestrune::CheckExecutable()
{
  char base[256];
  PathBaseName(GetExecutablePath().c_str(), base);
  if (strcmp(base, "Kestrune") != 0 && strcmp(base, "Kestrune_beta") != 0)
    return;
  const std::string report =
    CheckExecutableAge(base, GetFileModifiedTime("Kestrune.exe"), GetFileModifiedTime("Kestrune_beta.exe"));
  if (!report.empty())
    ShowError("%s", report.c_str());
}

void CKestrune::OpenRemoteConnection()
{
  if (!m_Config.m_bSoundRemoteConnection || !SoundOn(m_pSound))
    return;
  AkCommSettings settings;
  AK::Comm::GetDefaultInitSettings(settings);
  settings.ports.uDiscoveryBroadcast = kRemoteDiscoveryPort;
  settings.ports.uCommand = 0;
  settings.ports.uNotification = 0;
  snprintf(settings.szAppNetworkName, sizeof(settings.szAppNetworkName), "%s", kRemoteNetworkName);
  if (AK::Comm::Init(settings) == AK_Success)
    m_Config.m_bSoundRemoteConnected = true;
  else
    ShowError("Wwise: Failed to init remote connection");
}

void CKestrune::LoadSoundBanks()
{
  CStopwatch watch;
  watch.Start();
  if (SoundOn(m_pSound))
  {
    for (const char* bank : kSoundBanks)
    {
      AkBankID id = AK_INVALID_UNIQUE_ID;
      if (AK::SoundEngine::LoadBank(bank, g_DefaultPoolId, id) != AK_Success)
      {
        LogPrintF("Could not load soundbank", true);
        ReportAssert(__FILE__, __LINE__);
        break;
      }
    }
  }
  const int64_t milliseconds = watch.ElapsedMs();
  if (milliseconds >= 0)
    LogPrintF("%s: %i ms", true, "Load banks", static_cast<int>(milliseconds));
}

void CKestrune::RegisterSoundObjects()
{
  for (const CSoundObject& object : kSoundObjects)
  {
    if (!SoundOn(m_pSound))
      continue;
    if (AK::SoundEngine::RegisterGameObj(object.m_uId, object.m_pName) == AK_Success)
      ++m_pSound->m_iRegisteredObjects;
    else
      ReportAssert(__FILE__, __LINE__);
  }
}

void CKestrune::LoadLootTables()
{
  std::shared_ptr<CJsonDoc> document =
    std::dynamic_pointer_cast<CJsonDoc>(m_ResourceHandler.Find(kKindJson, kLootTablesName, 0, true));
  if (!document)
  {
    document = std::make_shared<CJsonDoc>();
    m_ResourceHandler.RegisterResource(document.get(), kKindJson, kLootTablesName, 0, true);
  }
  std::vector<CLootTable>& tables = GetLootTables();
  tables.clear();
  if (document->GetLoadState() == kResourceLoaded)
    ReadLootTables(document->m_Document, tables);
  if (tables.empty())
  {
    LogPrintF("Could not load loottables", true);
    ReportAssert(__FILE__, __LINE__);
  }
}

void CKestrune::RunRandomizerBatch()
{
  int offset = 0;
  StrSplitAtOption(m_sCommandLine, offset);
  const std::string text = StrSplitAtOption(m_sCommandLine, offset);
  const std::vector<CRandomizerRange> ranges = ParseRandomizerRanges(text);
  const int64_t seeds = CountRandomizerSeeds(ranges);
  if (seeds > kRandomizerMaxSeeds)
  {
    char message[160];
    snprintf(message, sizeof(message), "Randomizer batch refused: %lld seeds asked for, at most %lld in one run",
             static_cast<long long>(seeds), static_cast<long long>(kRandomizerMaxSeeds));
    FailBatchJob(message);
    m_iQuit = 1;
    return;
  }
  std::shared_ptr<CLevel> map = GetLevelResource(&m_ResourceHandler, kRandomizerMap);
  // The seeds without a placement, named in the failure.
  std::string failed;
  int64_t failures = 0;
  for (const CRandomizerRange& range : ranges)
  {
    for (int64_t seed = range.m_iFrom; seed <= range.m_iTo; ++seed)
    {
      CRandomizer& randomizer = GetRandomizer();
      randomizer.m_lLocations.clear();
      randomizer.m_iDifficulty = range.m_iDifficulty;
      randomizer.m_iSeed = static_cast<int32_t>(seed);
      if (map && randomizer.Setup(*map, true))
        continue;
      if (++failures <= kRandomizerReportedFailures)
      {
        char piece[64];
        snprintf(piece, sizeof(piece), "%s%s:%lld", failed.empty() ? "" : ", ",
                 kRandomizerDifficultyNames[range.m_iDifficulty >= 0 && range.m_iDifficulty <= 3 ? range.m_iDifficulty : 1],
                 static_cast<long long>(seed));
        failed += piece;
      }
    }
  }
  if (failures > 0)
  {
    std::string message = "Randomizer batch failed: no placement for seed " + failed;
    if (failures > kRandomizerReportedFailures)
      message += " and " + std::to_string(failures - kRandomizerReportedFailures) + " more";
    FailBatchJob(message.c_str());
  }
  m_iQuit = 1;
}

namespace
{
// A thread of a cache build on several threads beside the start-up's
// set-up (the level loads, the drawing state): it may wait to be released.
class CBesideThread
{
public:
  // However the set-up ends (a fatal error unwinds it) the thread is joined,
  // so no load outlives what it uses; not released, it loads nothing more.
  ~CBesideThread()
  {
    Release(false);
    Join();
  }

  void Start(std::function<void()> work)
  {
    m_Thread = std::thread([work = std::move(work)] {
      Sys_PrepareThreadForCrashes();
      RunThreadGuarded(work);
    });
  }

  // go: the set-up the loads wait for is done (false: it never will be).
  void Release(bool go)
  {
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      if (m_bReleased)
        return;
      m_bReleased = true;
      m_bGo = go;
    }
    m_Released.notify_all();
  }

  // True when the loads may go on.
  bool WaitUntilReleased()
  {
    std::unique_lock<std::mutex> lock(m_Lock);
    m_Released.wait(lock, [this] { return m_bReleased; });
    return m_bGo;
  }

  void Join()
  {
    if (m_Thread.joinable())
      m_Thread.join();
  }

private:
  std::thread m_Thread;
  std::mutex m_Lock;
  std::condition_variable m_Released;
  bool m_bReleased = false;
  bool m_bGo = false;
};
} // namespace

void CKestrune::Init()
{
  m_iFrameCounter = kFirstFrame;
  g_GameServices.m_iFrameNumber = kFirstFrame;

  if (!m_Config.m_bConfigLoaded)
  {
    CStringTable defaults;
    defaults.m_iMode = CStringTable::Mode_Defaults;
    SerializeConfig(defaults, m_Config);
    ApplyConfigToGame(m_Config);
    m_Localization.LoadLanguage(m_pSystem ? m_pSystem->m_szLanguage : "");
  }
  ApplyEngineSwitches();

  CheckExecutable();
  FillNoiseTable(g_afNoiseTable);
  AutoDetectVideoSettings();

  InitObjectDefs(m_Config.m_bEditorEnabled);
  m_uObjectKindFingerprint = ComputeObjectKindFingerprint();
  g_GameServices.m_uObjectKindFingerprint = m_uObjectKindFingerprint;

  const bool randomizerBatch = m_sCommandLine.find(kRandomizerOption) != std::string::npos;
  // Only the builds that go on to load it (the minimal one loads nothing).
  const bool buildLoadsLanding = CommandLineEndsWith(m_sCommandLine.c_str(), "-build_cache") ||
                                 CommandLineEndsWith(m_sCommandLine.c_str(), "-build_cache_demo");
  const bool mapLevels = CommandLineEndsWith(m_sCommandLine.c_str(), "-build_cache");
  // A cache build on several threads loads its levels beside the editor's,
  // the hud's and the screens' set-up and the save's hud pictures, which no
  // level load reads; what the levels do read (the drawing state, the fonts,
  // the sounds, the map reveal, the hero, the loot tables) is set up before
  // they start. Every other level waits for the world map's, so a map that
  // holds only what reads none of that set-up loads at once, beside it.
  const bool prefetchBeside = m_bCacheBuild && buildLoadsLanding && !randomizerBatch && GetBuildPool();
  CBesideThread prefetch;
  bool prefetched = false;
  if (prefetchBeside)
  {
    prefetch.Start([this, mapLevels, &prefetch, &prefetched] {
      std::shared_ptr<CLevel> map;
      if (mapLevels)
        map = LoadMapLevelAhead();
      if (!prefetch.WaitUntilReleased())
        return;
      PrefetchCacheBuildLevels(mapLevels);
      prefetched = true;
    });
  }

  // The drawing state of every level, before the first frame: a shader
  // pair that does not compile ends the run here. A cache build on several
  // threads makes it beside the fonts and the sounds, which do not read it.
  CBesideThread drawingState;
  bool drawingStateLoaded = !g_Renderer.m_spDevice;
  const auto loadDrawingState = [this, &drawingStateLoaded] {
    GetRenderResources().Load(m_ResourceHandler, &m_RenderTargetPool, &GetScreenComposite(), m_Config.m_iUiPlatformIcons);
    drawingStateLoaded = true;
  };
  if (g_Renderer.m_spDevice && prefetchBeside)
    drawingState.Start(loadDrawingState);
  else if (g_Renderer.m_spDevice)
    loadDrawingState();

  // The save's hud pictures: no level load reads them.
  const auto loadSaveHud = [this] {
    LoadImage(m_Frontend.m_SaveHudWembo, "data/ui/save_hud_wembo", -1, ImageLoad_NoCompression);
    LoadImage(m_Frontend.m_SaveHudBall, "data/ui/save_hud_ball", -1, ImageLoad_NoCompression);
  };
  if (!prefetchBeside)
  {
    m_Edit.Init();
    loadSaveHud();
  }
  m_Frontend.m_upBodyFont->Load("data/font_body", ImageFormat_8Bit);
  m_Frontend.m_upMenusFont->Load("data/font_menus", ImageFormat_8Bit);
  m_pDefaultFont = m_Frontend.m_upMenusFont.get();
  m_Edit.m_Worker.m_pFont = m_Frontend.m_upMenusFont.get();
  g_GameServices.m_pFrontEndFont = m_Frontend.m_upBodyFont.get();
  if (!prefetchBeside)
  {
    m_Hud.LoadResources(m_ResourceHandler);
    m_UI.SetUp(m_ResourceHandler);
  }

  if (randomizerBatch)
  {
    RunRandomizerBatch();
    return;
  }

  OpenRemoteConnection();
  LoadSoundBanks();
  RegisterSoundObjects();

  GetGameState().m_SaveState.ResetMapReveal();
  // The hero's set-up loads levels (its ragdoll's), which read the drawing
  // state; its fatal error unwinds this thread once.
  drawingState.Join();
  if (!drawingStateLoaded)
    throw CFatalErrorUnwind();
  GetGameState().m_Hero.Setup();

  LoadLootTables();
  m_pDialogFont = m_Localization.GetTextFont(m_Frontend.m_upBodyFont.get());
  if (SoundOn(m_pSound))
    AK::SoundEngine::PostEvent(kStartUpSoundEvent, kGlobalSoundObject);

  if (prefetchBeside)
  {
    prefetch.Release(true);
    loadSaveHud();
    m_Edit.Init();
    m_Hud.LoadResources(m_ResourceHandler);
    m_UI.SetUp(m_ResourceHandler);
    PrecacheCacheBuildPictures();
    prefetch.Join();
    // The walk below loads levels again from the files they wrote.
    WaitForBackgroundWrites();
    // A level load's fatal error unwinds this thread once, as when the
    // loads ran on it (its message is the exit error already).
    if (!prefetched)
      throw CFatalErrorUnwind();
  }
  else if (m_bCacheBuild && buildLoadsLanding)
    PrefetchCacheBuildLevels(mapLevels);
  if (m_Config.m_bEditorEnabled)
  {
    SaveConfig(false);
    if (!GetGameState().m_SaveState.LoadSlot(m_Config.m_iSaveSlot))
      ShowStartScreen();
  }
  else
  {
    if (m_Config.m_bUiShowBootLogos)
    {
      m_Frontend.m_bShowBootLogos = true;
      m_bBootFlow = true;
    }
    ShowStartScreen();
  }

  m_SlowdownBreak.m_pApp = this;
  if (m_SlowdownBreak.m_iThresholdMs.load() != 0)
  {
    m_SlowdownBreak.m_bStop = false;
    m_SlowdownBreak.Start("_SlowdownBreak", kThreadPriorityAboveNormal, 0);
  }
}

namespace
{
// The "objects" array of the level's file, parsed into document; null when
// the file cannot be read or has none (the level's load reports that).
const rapidjson::Value* LevelFileObjects(const std::string& level, rapidjson::Document& document)
{
  std::string text;
  if (!FileReadText(("data/levels/" + level + "/level.json").c_str(), text) ||
      !JsonParseText(document, text.data(), text.size()) || !document.IsObject())
    return nullptr;
  const auto objects = document.FindMember("objects");
  return objects != document.MemberEnd() && objects->value.IsArray() ? &objects->value : nullptr;
}

// The values of one text member of every object of one type in the level's
// file, in file order.
std::vector<std::string> ObjectMembersIn(const std::string& level, const char* type, const char* member)
{
  std::vector<std::string> values;
  rapidjson::Document document;
  const rapidjson::Value* objects = LevelFileObjects(level, document);
  if (!objects)
    return values;
  for (const rapidjson::Value& object : objects->GetArray())
  {
    if (!object.IsObject())
      continue;
    const auto kind = object.FindMember("type");
    const auto value = object.FindMember(member);
    if (kind != object.MemberEnd() && kind->value.IsString() && strcmp(kind->value.GetString(), type) == 0 &&
        value != object.MemberEnd() && value->value.IsString())
      values.push_back(value->value.GetString());
  }
  return values;
}

// The kinds a world map level holds that read nothing of the start-up's
// set-up while they load (no drawing state, font, sound bank, hero or loot).
const char* const kMapAheadKinds[] = {"levelinfo", "gfx", "map_area", "map_link", "camera_bound"};

// True when every object of the level's file is of those kinds.
bool HoldsOnlyMapAheadKinds(const std::string& level)
{
  rapidjson::Document document;
  const rapidjson::Value* objects = LevelFileObjects(level, document);
  if (!objects)
    return false;
  for (const rapidjson::Value& object : objects->GetArray())
  {
    const auto kind = object.IsObject() ? object.FindMember("type") : object.MemberEnd();
    if (!object.IsObject() || kind == object.MemberEnd() || !kind->value.IsString() ||
        std::none_of(std::begin(kMapAheadKinds), std::end(kMapAheadKinds),
                     [&](const char* allowed) { return strcmp(kind->value.GetString(), allowed) == 0; }))
      return false;
  }
  return true;
}
} // namespace

std::shared_ptr<CLevel> CKestrune::LoadMapLevelAhead()
{
  const std::vector<std::string> maps = ObjectMembersIn(kCacheBuildLevel, "levelinfo", "map");
  if (maps.empty() || maps.front().empty() || !LevelExists(maps.front().c_str()) ||
      !HoldsOnlyMapAheadKinds(maps.front()))
    return nullptr;
  return GetLevelResource(&m_ResourceHandler, maps.front().c_str(), true);
}

void CKestrune::PrefetchCacheBuildLevels(bool mapLevels)
{
  // The start screen's load sets every loaded level up again and waits for
  // each first: all of them load here at once, none is left loading then.
  CWorkerPool* pool = GetBuildPool();
  if (!pool)
    return;
  // The landing's world map and the map's levels are named in their files:
  // they load beside the landing and the map, not after the map's own load.
  std::vector<std::string> names = {kCacheBuildLevel, kStartScreenLevel};
  const std::vector<std::string> maps = mapLevels ? ObjectMembersIn(kCacheBuildLevel, "levelinfo", "map")
                                                  : std::vector<std::string>();
  if (!maps.empty() && !maps.front().empty())
  {
    names.push_back(maps.front());
    for (const std::string& name : ObjectMembersIn(maps.front(), "map_area", "level"))
      if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end() && LevelExists(name.c_str()))
        names.push_back(name);
  }
  std::mutex heldLock;
  pool->ParallelFor(static_cast<int>(names.size()), [&](int i) {
    std::shared_ptr<CLevel> level = GetLevelResource(&m_ResourceHandler, names[static_cast<size_t>(i)].c_str(), true);
    std::lock_guard<std::mutex> lock(heldLock);
    if (level)
      m_lPrefetchedLevels.push_back(std::move(level));
  });
}

void CKestrune::ShowStartScreen()
{
  GetGameState().m_SaveState.ResetToLevel(kStartScreenLevel);
}
