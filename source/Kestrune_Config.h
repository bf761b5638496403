#pragma once
// The game's settings file "saves/config.csv" and the block of settings,
// modes and status fields the application holds. One routine lists every
// setting once, in file order, and serves the three modes of a string table:
// read, write and reset to the defaults.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Vantro/ValueText.h"

class CStringTable;

constexpr const char kConfigPath[] = "saves/config.csv";
constexpr char kConfigSeparator = ';';

// The two files of which one must exist for the game to find its data.
constexpr const char kDataFolderProbe[] = "data/edit/objecttypes/objecttype_camera.png";
constexpr const char kProcessedFolderProbe[] = "processed/edit/objecttypes/objecttype_camera_x2.sim";
constexpr const char kNoDataFolderMessage[] =
  "Directory data/ or processed/ is not available.\n\nWas the game launched with a different working directory?";

// The texture packer is on by default only for this machine account.
constexpr const char kDeveloperAccountName[] = "kestrune-dev";

// The game parameters of the three volumes.
constexpr uint32_t kVolumeSfxParameter = 0xDAFAFC77u;   // "volume_sfx"
constexpr uint32_t kVolumeMusicParameter = 0xE7F119BBu; // "volume_music"
constexpr uint32_t kVolumeRumbleParameter = 0xD659BAA5u; // "volume_rumble"

// "video_mode": its names in order.
enum EVideoMode : int32_t
{
  kVideoModeAuto = 0,
  kVideoModeWindowed = 1,
  kVideoModeBorderless = 2,
  kVideoModeExclusive = 3,
};

// The game mode: indices into "default", "demo", "demo_long",
// "randomizer", "test".
enum EGameMode : int32_t
{
  kGameModeDefault = 0,
  kGameModeDemo = 1,
  kGameModeDemoLong = 2,
  kGameModeRandomizer = 3,
  kGameModeTest = 4,
};

struct CKestruneConfig
{
  // The settings, in file order; each comment is the row's key.
  int32_t m_iSaveSlot = 0;                             // "saveslot"
  std::string m_sLanguage;                             // "language"; empty follows the platform
  int32_t m_iVideoMode = kVideoModeAuto;               // "video_mode"
  CIntPair m_VideoResolution{-1, -1};                  // "video_resolution"; -1,-1 is 1920 x 1080
  CIntPair m_VideoExclusiveResolution{0, 0};           // "video_exclusive_fullscreen_resolution"
  bool m_bVideoHudEnabled = true;                      // "video_hud_enabled"
  bool m_bVideoTrilinearFiltering = true;              // "video_trilinear_filtering_enabled"
  bool m_bVideoColorGrading = true;                    // "video_colorgrading_enabled"
  int32_t m_iVideoBloom = 0;                           // "video_bloom"
  bool m_bVideoVignette = true;                        // "video_vingette_enabled"
  bool m_bVideoGrass = true;                           // "video_grass_enabled"
  bool m_bVideoGrassPhysics = true;                    // "video_grass_physics_enabled"
  bool m_bVideoShrubbery = true;                       // "video_shrubbery"
  bool m_bVideoCaustics = true;                        // "video_caustics_enabled"
  bool m_bVideoExtrude = true;                         // "video_extrude_enabled"
  int32_t m_iVideoMaxFrameLatency = 1;                 // "video_maximum_frame_latency"
  int32_t m_iVideoTextureQuality = -1;                 // "video_texture_quality"; -1 until auto-detected
  bool m_bVideoVsync = true;                           // "video_vsync"
  bool m_bVideoGpuSkinning = false;                    // "video_gpu_skinning"
  int32_t m_iVolumeSfx = 10;                           // "volume_sfx", 0-10
  int32_t m_iVolumeMusic = 10;                         // "volume_music", 0-10
  int32_t m_iVolumeRumble = 10;                        // "volume_rumble", 0-10
  int32_t m_iUiPlatformIcons = -1;                     // "ui_platformicons"; -1 follows the last device
  bool m_bUiShowOptions = true;                        // "ui_show_options"
  bool m_bUiShowQuitToDesktop = true;                  // "ui_show_quit_to_desktop"
  bool m_bUiShowBootLogos = true;                      // "ui_show_boot_logos"
  bool m_bUiShowDevMenu = false;                       // "ui_show_dev_menu"
  bool m_bDemoAttractMode = false;                     // "demo_attract_mode"
  bool m_bDemoDemoTimer = false;                       // "demo_demo_timer"
  bool m_bDemoIdleTimer = false;                       // "demo_idle_timer"
  bool m_bTimerEnabled = false;                        // "timer_enabled"
  bool m_bEditorEnabled = false;                       // "editor_enabled"
  bool m_bEditorGrayboxRendering = false;              // "editor_graybox_rendering_enabled"
  bool m_bEditorPunchthrough = false;                  // "editor_punchthrough_to_background_enabled"
  bool m_bDeferTextureCompression = false;             // "texture_compiler_defer_texture_compression"
  bool m_bTexturePacker = false;                       // "texture_compiler_texturepacker_enabled"
  std::string m_sLastInputPlayback;                    // "last_input_plaback"
  bool m_bCheatTabTeleportation = false;               // "cheat_tab_teleportation_enabled"
  bool m_bDemoDontSaveProgress = false;                // "demo_dontsaveprogress"
  bool m_bDebugNoPrecaching = false;                   // "debug_no_precaching"
  int32_t m_iDebugFramerate = 0;                       // "debug_framerate_enabled", graph mode + 1
  bool m_bDebugShowLoadingInfo = false;                // "debug_show_loading_info"
  bool m_bDebugForceLoadLevelsOnScreen = false;        // "debug_force_load_levels_on_screen"
  int32_t m_iFlipperTorqueOn = -650;                   // "debug_flipper_torque_on"
  int32_t m_iFlipperTorqueOff = 250;                   // "debug_flipper_torque_off"
  int32_t m_iSimulationSteps = 10;                     // "debug_simulationsteps"
  float m_fGravity = 1100.0f;                          // "debug_gravity", pixels per second squared
  float m_fFrictionDefault = 0.3f;                     // "debug_friction_default"
  float m_fRestitutionDefault = 0.2f;                  // "debug_restitution_default"
  float m_fFrictionBall = 0.3f;                        // "debug_friction_ball"
  float m_fRestitutionBall = 0.0f;                     // "debug_restitution_ball"
  float m_fFrictionRamp = 0.0f;                        // "debug_friction_ramp"
  float m_fRestitutionRamp = 0.0f;                     // "debug_restitution_ramp"
  float m_fFrictionFlipper = 0.3f;                     // "debug_friction_flipper"
  float m_fRestitutionFlipper = 0.05f;                 // "debug_restitution_flipper"
  float m_fLinearDampingBall = 0.2f;                   // "debug_lineardamping_ball"
  float m_fAngularDampingBall = 0.0f;                  // "debug_angulardamping_ball"
  int32_t m_iFlipperRadius0 = 15;                      // "debug_flipper0_radius0", tip
  int32_t m_iFlipperRadius1 = 24;                      // "debug_flipper0_radius1", base
  int32_t m_iFlipperLengthX = 120;                     // "debug_flipper0_lengthx"
  int32_t m_iFlipperLengthY = 55;                      // "debug_flipper0_lengthy"
  bool m_bSoundRemoteConnection = false;               // "debug_wise_remoteconnection"
  int32_t m_iImpactLimiterMs = 170;                    // "debugsound_impact_limiter_duration_ms"
  int32_t m_iMinImpactSpeed = 30;                      // "debugsound_min_impact_speed"
  int32_t m_iMinImpactSpeedRolling = 800;              // "debugsound_min_impact_speed_rolling"
  int32_t m_iRollingStartMs = 170;                     // "debugsound_rolling_min_time_between_impacts_to_start"
  int32_t m_iRollingStopMs = 120;                      // "debugsound_rolling_duration_without_impact_to_stop"
  int32_t m_iListenerBoxScale = 25;                    // "debugsound_listener_box_scale", percent
  float m_fMapRevealZoom = 3.5f;                       // "debug_map_reveal_zoom"

  // Not in the file.
  bool m_bConfigLoaded = false;
  // The editor's session forces its rows on ("ui_show_dev_menu", the two
  // drawing switches, "cheat_tab_teleportation_enabled"); the file keeps the
  // player's own values, which are written in their place while it holds.
  bool m_bEditorForcing = false;
  bool m_bOwnUiShowDevMenu = false;
  bool m_bOwnEditorGrayboxRendering = false;
  bool m_bOwnEditorPunchthrough = false;
  bool m_bOwnCheatTabTeleportation = false;
  // The file's modification time as last read or written; only with the editor.
  int64_t m_iConfigModifiedTime = 0;
  bool m_bPaused = false;
  // Focus lost: Update and Render do nothing.
  bool m_bSuspended = false;
  // Exclusive fullscreen was on when the focus went; it comes back with the focus.
  bool m_bExclusiveBeforeFocusLoss = false;
  bool m_bSignOut = false;
  // The sound engine's remote-profiling connection is open.
  bool m_bSoundRemoteConnected = false;
  bool m_bScreenshotRequested = false;
  bool m_bCaptureRunning = false;
  bool m_bCaptureWithAlpha = false;
  int32_t m_iCaptureMode = 0;
  std::string m_sCaptureName;
  // The music to post again once a beeline ride ends.
  std::string m_sCurrentMusic;
  // The frame counter when the HUD's saving indicator started (it shows for
  // 120 frames); -1 never.
  int32_t m_iSavingIndicatorFrame = -1;
  bool m_bUseSuppressedUntilRelease = false;
  int32_t m_iLastPointerFrame = 0;
};

// The write rules of the rows.
enum EConfigWrite : int32_t
{
  kConfigWriteAlways = 0,
  // Only when true or not 0.
  kConfigWriteSet = 1,
  // Only when different from the default.
  kConfigWriteChanged = 2,
  // Only when not empty.
  kConfigWriteNotEmpty = 3,
};

// The table's mode chooses: read (a missing row gives the default), write
// (rows by their write rules, appended in file order) or reset to the
// defaults (the table untouched). In the launch mode "RELEASE" the three
// video rows are skipped and their values fixed. With the editor enabled its
// two drawing switches, the teleport cheat and the developers' menu are
// forced on after a read or reset; a write gives the player's own values.
void SerializeConfig(CStringTable& table, CKestruneConfig& config);

// One row of the settings as the table knows it: the key, the kind of
// value, its sane range (numbers; for pairs each side), and the default's
// and the given settings' texts.
struct CConfigSetting
{
  enum class Kind
  {
    Int,
    Float,
    Pair,
    Bool,
    Name,
    Text
  };
  std::string m_sKey;
  Kind m_eKind;
  double m_fMin;
  double m_fMax;
  std::string m_sDefault;
  std::string m_sValue;
};
// Every row of the table, in file order, with the values of the settings.
std::vector<CConfigSetting> ListConfigSettings(CKestruneConfig config);

// The default of "texture_compiler_texturepacker_enabled" on this machine.
bool TexturePackerDeveloperDefault();

// The settings of a file's text; rows with other names are ignored.
void ReadConfigText(const char* text, size_t length, CKestruneConfig& config);
// The rows of a save, "name;value" with CR LF.
std::string WriteConfigText(CKestruneConfig& config);

// Hands the settings that the world core reads from its own globals to them
// (editor switches, gravity, the ball's materials and sound tuning, the
// sound listener box). Called after every read or reset of the settings.
void ApplyConfigToGame(const CKestruneConfig& config);
// The renderer's vertical sync and trilinear filtering follow the settings.
void ApplyConfigToRenderer(const CKestruneConfig& config);

enum class EDataFolders
{
  // The source tree is here: sources are checked and read.
  Sources,
  // Only the processed caches are here.
  Processed,
  Missing,
};
// Which of the two data probes opens from the working folder.
EDataFolders FindDataFolders();

// The path of the running program; "" when it cannot be found.
std::string GetExecutablePath();
// The text of a path up to its last '/' or '\\'; "" without either.
std::string PathFolderOf(const std::string& path);
