/*
 * Turns the settings between the text of the settings file and typed fields, and puts them into
 * effect. SerializeRows holds one list of rows with names, defaults, ranges and write rules;
 * CConfigRows runs it to read, write, reset or list, depending on the table's mode and on whether
 * a list is attached. LoadConfig reads the file, looks for the data folders, then hands values to
 * the game, the sound and the localisation; SaveConfig runs the rows the other way. Reading with
 * the editor enabled forces four switches on and keeps the player's own values aside for the next
 * save.
 */
#include "Kestrune_Config.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_SaveState.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/CrashReport.h"
#include "Vantro/Platform/Files.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Str.h"
#include "Vantro/StringTable.h"
#include "Vantro/System.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// A name's place is the number kept in m_iVideoMode, so the order must match the kVideoMode
// constants. The first name also stands in for any index or text that is not known.
const char* const kVideoModeNames[] = {"auto", "windowed", "borderless", "exclusive"};

// The sane ranges of the numeric rows: beyond them Box2D asserts (negative
// friction or damping), a flipper's paddle has no area, or a menu shows
// nothing chosen.
constexpr int32_t kMinWindowSide = 1;
constexpr int32_t kMaxWindowSide = 16384;
// Used on both sides of 0, since the two torques have opposite signs by default (-650 and 250).
constexpr int32_t kMaxTorque = 1000000;
constexpr float kMaxGravity = 100000.0f;
constexpr float kMaxFriction = 100.0f;
constexpr float kMaxRestitution = 10.0f;
constexpr float kMaxDamping = 1000.0f;
constexpr int32_t kMaxFlipperRadius = 500;
constexpr int32_t kMaxFlipperLength = 2000;
constexpr int32_t kMaxSoundMs = 60000;
constexpr int32_t kMaxSoundSpeed = 100000;

// One routine per value type over the table's three modes; a write appends
// the row (the table is fresh) when its rule lets it through.
class CConfigRows
{
public:
  // With a list, each row routine appends a description and returns before it looks at the table's
  // mode, so neither the table nor the value is touched.
  explicit CConfigRows(CStringTable& table, std::vector<CConfigSetting>* list = nullptr) : m_Table(table), m_pList(list)
  {
  }

  bool Reading() const { return m_Table.m_iMode == CStringTable::Mode_Read; }
  bool Writing() const { return m_Table.m_iMode == CStringTable::Mode_Write; }

  // The row's value text; null when the file has no such row.
  const char* Find(const char* name) const
  {
    // The returned pointer is the entry's own buffer, so it holds only as long as that entry is
    // left unchanged.
    int index = m_Table.FindIndex(name);
    return index < 0 ? nullptr : m_Table.m_lEntries[static_cast<size_t>(index)].m_sValue.c_str();
  }

  // A value outside min..max (or no number at all) gives the default, with a
  // report naming the row: the physics or the menus would not survive it.
  void Int(const char* name, int32_t* value, int32_t defaultValue, EConfigWrite rule, int32_t min, int32_t max)
  {
    if (m_pList)
    {
      // Two buffers, because the default's and the current value's texts are both needed within
      // the one push_back.
      char a[256], b[256];
      m_pList->push_back(CConfigSetting{name, CConfigSetting::Kind::Int, double(min), double(max),
                                        StrFormat256(a, "%i", defaultValue), StrFormat256(b, "%i", *value)});
      return;
    }
    if (Reading())
    {
      const char* text = Find(name);
      *value = defaultValue;
      if (text)
      {
        // A text that is no number reads as 0, as it always has; a number
        // with more after it ("1e30") is not a whole number.
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an older error would
        // otherwise make a good number look bad.
        errno = 0;
        // Parsed wider than the field, so that the range test comes before the cast: "4294967297"
        // is refused here, where 32 bits would have wrapped it to 1.
        const long long number = strtoll(text, &end, 10);
        // Blanks and the carriage return of a Windows line ending may follow the number. The loop
        // is skipped when no digits were found, as end then still points at the start of the text.
        while (end != text && (*end == ' ' || *end == '\t' || *end == '\r'))
          ++end;
        // With the text "abc" number is 0 and end equals text, so the range decides: "volume_sfx"
        // (0..10) becomes 0, while "debug_simulationsteps" (1..100) reports it and keeps its
        // default 10.
        if (errno == 0 && (end == text || *end == 0) && number >= min && number <= max)
          *value = static_cast<int32_t>(number);
        else
          ReportOutOfRange(name, text, double(min), double(max));
      }
    }
    else if (Writing())
    {
      if (Passes(rule, *value != 0, *value != defaultValue))
      {
        char text[256];
        m_Table.Set(name, StrFormat256(text, "%i", *value));
      }
    }
    else
    {
      *value = defaultValue;
    }
  }

  // There is no range to check, so no report either: a number other than 0 reads as true, and a
  // missing row gives the default.
  void Bool(const char* name, bool* value, bool defaultValue, EConfigWrite rule)
  {
    if (m_pList)
    {
      m_pList->push_back(CConfigSetting{name, CConfigSetting::Kind::Bool, 0.0, 1.0, defaultValue ? "1" : "0",
                                        *value ? "1" : "0"});
      return;
    }
    if (Reading())
    {
      const char* text = Find(name);
      *value = text ? StrToInt(text) != 0 : defaultValue;
    }
    else if (Writing())
    {
      if (Passes(rule, *value, *value != defaultValue))
        m_Table.Set(name, *value ? "1" : "0");
    }
    else
    {
      *value = defaultValue;
    }
  }

  // Written only when changed. A text that reads as no number in min..max
  // (nan, inf, a negative friction) gives the default, with a report.
  void Float(const char* name, float* value, float defaultValue, float min, float max)
  {
    if (m_pList)
    {
      char a[256], b[256];
      m_pList->push_back(CConfigSetting{name, CConfigSetting::Kind::Float, double(min), double(max),
                                        StrFormatFloatTrimmed(a, defaultValue, 6), StrFormatFloatTrimmed(b, *value, 6)});
      return;
    }
    if (Reading())
    {
      const char* text = Find(name);
      *value = text ? StrToFloat(text) : defaultValue;
      // The finite test is needed for nan, whose comparisons with min and max are both false and
      // would let it through. A missing row arrives here holding its default, so each default must
      // lie within its own range.
      if (!std::isfinite(*value) || *value < min || *value > max)
      {
        ReportOutOfRange(name, text, double(min), double(max));
        *value = defaultValue;
      }
    }
    else if (Writing())
    {
      // An exact comparison is enough: a missing row gives back the very same default, so an
      // untouched setting stays out of the file.
      if (*value != defaultValue)
      {
        char text[256];
        m_Table.Set(name, StrFormatFloatTrimmed(text, *value, 6));
      }
    }
    else
    {
      *value = defaultValue;
    }
  }

  // The default is the empty text.
  void String(const char* name, std::string* value, EConfigWrite rule)
  {
    if (m_pList)
    {
      m_pList->push_back(CConfigSetting{name, CConfigSetting::Kind::Text, 0.0, 0.0, "", *value});
      return;
    }
    if (Reading())
    {
      const char* text = Find(name);
      *value = text ? text : "";
    }
    else if (Writing())
    {
      // Only the not-empty rule can hold a text back; under the other rules an empty text is
      // written too. Leaving it out loses nothing, since a missing row also reads as empty.
      if (rule != kConfigWriteNotEmpty || !value->empty())
        m_Table.Set(name, value->c_str());
    }
    else
    {
      value->clear();
    }
  }

  // Always written. Besides the default and 0,0 (the desktop's size) each
  // side lies in min..max, else the default is used, with a report.
  void Pair(const char* name, CIntPair* value, const CIntPair& defaultValue, int32_t min, int32_t max)
  {
    if (m_pList)
    {
      char a[256], b[256];
      CIntPair shown = defaultValue;
      m_pList->push_back(CConfigSetting{name, CConfigSetting::Kind::Pair, double(min), double(max),
                                        FormatIntPair(a, shown, ','), FormatIntPair(b, *value, ',')});
      return;
    }
    if (Reading())
    {
      const char* text = Find(name);
      *value = defaultValue;
      if (text)
      {
        // Two whole numbers and the comma between them, or nothing is used.
        char* end = nullptr;
        // Cleared once for both numbers: the test after the second strtoll then catches an
        // overflow in either of them.
        errno = 0;
        const long long x = strtoll(text, &end, 10);
        bool parsed = end != text && *end == ',';
        long long y = 0;
        if (parsed)
        {
          const char* second = end + 1;
          y = strtoll(second, &end, 10);
          parsed = end != second && errno == 0;
        }
        // These two pairs are accepted as a whole although they lie below min: with a minimum of
        // 1, "-1,-1" passes as the default of "video_resolution" and "0,0" as the desktop's size,
        // but "0,600" is refused because only one side is 0.
        const bool known = (x == defaultValue.x && y == defaultValue.y) || (x == 0 && y == 0);
        if (parsed && (known || (x >= min && x <= max && y >= min && y <= max)))
          *value = CIntPair{static_cast<int32_t>(x), static_cast<int32_t>(y)};
        else
          ReportOutOfRange(name, text, double(min), double(max));
      }
    }
    else if (Writing())
    {
      char text[256];
      m_Table.Set(name, FormatIntPair(text, *value, ','));
    }
    else
    {
      *value = defaultValue;
    }
  }

  // An index into the names, written as its name; any other name reads 0.
  void Name(const char* name, int32_t* value, const char* const* names, int32_t count, int32_t defaultValue)
  {
    if (m_pList)
    {
      // The range shown is that of the index, so four names give 0 to 3, while the default and the
      // current value are given as names.
      m_pList->push_back(CConfigSetting{name, CConfigSetting::Kind::Name, 0.0, double(count - 1),
                                        names[defaultValue], *value >= 0 && *value < count ? names[*value] : names[0]});
      return;
    }
    if (Reading())
    {
      const char* text = Find(name);
      *value = text ? 0 : defaultValue;
      // The match is exact, including case. "windowed" gives 1; a text that matches nothing leaves
      // the 0 set above, without a report. Only a missing row gives defaultValue.
      for (int32_t i = 0; text && i < count; ++i)
      {
        if (strcmp(text, names[i]) == 0)
          *value = i;
      }
    }
    else if (Writing())
    {
      m_Table.Set(name, *value >= 0 && *value < count ? names[*value] : names[0]);
    }
    else
    {
      *value = defaultValue;
    }
  }

  bool Listing() const { return m_pList != nullptr; }

private:
  // The quoted text is cut at 40 characters, as a line of the file may be of any length.
  static void ReportOutOfRange(const char* name, const char* text, double min, double max)
  {
    LogPrintF("Settings file %s: \"%s\" is %.40s, outside %g to %g; its default is used", true, kConfigPath, name,
              text ? text : "missing", min, max);
  }

  // Decides whether a row is written. The "set" rule drops false and 0, so it suits only rows
  // whose default is false or 0: elsewhere a dropped 0 would come back as the default. The
  // "changed" rule works with any default, as for the flipper torque, where -650 is left out and 0
  // is written.
  static bool Passes(EConfigWrite rule, bool set, bool changed)
  {
    switch (rule)
    {
    case kConfigWriteSet: return set;
    case kConfigWriteChanged: return changed;
    default: return true;
    }
  }

  // Both are borrowed, so the table and the list must outlive this object.
  CStringTable& m_Table;
  std::vector<CConfigSetting>* m_pList;
};

// The modification time of the settings file, 0 when it is missing.
int64_t ConfigModifiedTime()
{
  char path[256];
  CSysFileInfo info;
  return Sys_Stat(FileMapPath(path, kConfigPath), info) ? info.m_iModifiedTime : 0;
}

// The settings' 0..10 becomes the sound engine's 0..100, so a volume of 7 is sent as 70. The
// invalid game object makes the value global rather than that of one object, and the 0 makes it
// apply at once, without a fade.
void SetVolumeParameter(uint32_t parameter, int32_t volume)
{
  AKRESULT result = AK::SoundEngine::SetRTPCValue(parameter, static_cast<float>(volume) * 10.0f,
                                                  AK_INVALID_GAME_OBJECT, 0, AkCurveInterpolation_Linear);
  VASSERT(result == AK_Success);
}
} // namespace

// This default depends on the account the program runs under, so its row uses the "changed" rule:
// where the default is true, a choice of false must reach the file as "0" or the next read would
// turn it on again. Without a system object the answer is false.
bool TexturePackerDeveloperDefault()
{
  return g_pSystem && kDeveloperAccountName[0] && strcmp(g_pSystem->m_szUserName, kDeveloperAccountName) == 0;
}

namespace
{
// The same calls serve every mode, so a new setting needs just one row here besides its field. In
// read and defaults mode a row always assigns its field, so nothing of an earlier value is left
// over.
void SerializeRows(CConfigRows& rows, CKestruneConfig& c)
{
  // While the editor's forcing holds, the forced rows write the player's values.
  const bool own = rows.Writing() && c.m_bEditorForcing;
  bool* devMenu = own ? &c.m_bOwnUiShowDevMenu : &c.m_bUiShowDevMenu;
  bool* graybox = own ? &c.m_bOwnEditorGrayboxRendering : &c.m_bEditorGrayboxRendering;
  bool* punchthrough = own ? &c.m_bOwnEditorPunchthrough : &c.m_bEditorPunchthrough;
  bool* teleportation = own ? &c.m_bOwnCheatTabTeleportation : &c.m_bCheatTabTeleportation;
  const EConfigWrite always = kConfigWriteAlways;
  const EConfigWrite set = kConfigWriteSet;
  const EConfigWrite changed = kConfigWriteChanged;

  // The names are the keys in players' files, so their spelling must stay as it is: under a
  // changed name an existing row is no longer found and the setting falls back to its default.
  rows.Int("saveslot", &c.m_iSaveSlot, 0, always, 0, kSaveSlotCount - 1);
  rows.String("language", &c.m_sLanguage, always);
  // A release launch fixes these three fields, even while writing, and neither reads nor writes
  // their rows. A listing takes the other branch, so that the rows still show up in it.
  if (g_bReleaseLaunch && !rows.Listing())
  {
    c.m_iVideoMode = kVideoModeExclusive;
    c.m_VideoResolution = CIntPair{-1, -1};
    c.m_VideoExclusiveResolution = CIntPair{0, 0};
  }
  else
  {
    rows.Name("video_mode", &c.m_iVideoMode, kVideoModeNames, 4, kVideoModeAuto);
    rows.Pair("video_resolution", &c.m_VideoResolution, CIntPair{-1, -1}, kMinWindowSide, kMaxWindowSide);
    rows.Pair("video_exclusive_fullscreen_resolution", &c.m_VideoExclusiveResolution, CIntPair{0, 0}, kMinWindowSide,
              kMaxWindowSide);
  }
  rows.Bool("video_hud_enabled", &c.m_bVideoHudEnabled, true, always);
  rows.Bool("video_trilinear_filtering_enabled", &c.m_bVideoTrilinearFiltering, true, always);
  rows.Bool("video_colorgrading_enabled", &c.m_bVideoColorGrading, true, always);
  rows.Int("video_bloom", &c.m_iVideoBloom, 0, always, 0, 2);
  rows.Bool("video_vingette_enabled", &c.m_bVideoVignette, true, always);
  rows.Bool("video_grass_enabled", &c.m_bVideoGrass, true, always);
  rows.Bool("video_grass_physics_enabled", &c.m_bVideoGrassPhysics, true, always);
  rows.Bool("video_shrubbery", &c.m_bVideoShrubbery, true, always);
  rows.Bool("video_caustics_enabled", &c.m_bVideoCaustics, true, always);
  rows.Bool("video_extrude_enabled", &c.m_bVideoExtrude, true, always);
  rows.Int("video_maximum_frame_latency", &c.m_iVideoMaxFrameLatency, 1, always, 1, 16);
  rows.Int("video_texture_quality", &c.m_iVideoTextureQuality, -1, always, -1, 3);
  rows.Bool("video_vsync", &c.m_bVideoVsync, true, always);
  rows.Bool("video_gpu_skinning", &c.m_bVideoGpuSkinning, false, always);
  rows.Int("volume_sfx", &c.m_iVolumeSfx, 10, always, 0, 10);
  rows.Int("volume_music", &c.m_iVolumeMusic, 10, always, 0, 10);
  rows.Int("volume_rumble", &c.m_iVolumeRumble, 10, always, 0, 10);
  rows.Int("ui_platformicons", &c.m_iUiPlatformIcons, -1, always, -1, 31);
  rows.Bool("ui_show_options", &c.m_bUiShowOptions, true, always);
  rows.Bool("ui_show_quit_to_desktop", &c.m_bUiShowQuitToDesktop, true, always);
  rows.Bool("ui_show_boot_logos", &c.m_bUiShowBootLogos, true, always);
  rows.Bool("ui_show_dev_menu", devMenu, false, set);
  rows.Bool("demo_attract_mode", &c.m_bDemoAttractMode, false, always);
  rows.Bool("demo_demo_timer", &c.m_bDemoDemoTimer, false, always);
  rows.Bool("demo_idle_timer", &c.m_bDemoIdleTimer, false, always);
  rows.Bool("timer_enabled", &c.m_bTimerEnabled, false, always);
  rows.Bool("editor_enabled", &c.m_bEditorEnabled, false, set);
  rows.Bool("editor_graybox_rendering_enabled", graybox, false, set);
  rows.Bool("editor_punchthrough_to_background_enabled", punchthrough, false, set);
  rows.Bool("texture_compiler_defer_texture_compression", &c.m_bDeferTextureCompression, false, set);
  // The one switch whose default is not a constant, hence "changed" where its neighbours use
  // "set".
  rows.Bool("texture_compiler_texturepacker_enabled", &c.m_bTexturePacker, TexturePackerDeveloperDefault(), changed);
  rows.String("last_input_plaback", &c.m_sLastInputPlayback, kConfigWriteNotEmpty);
  rows.Bool("cheat_tab_teleportation_enabled", teleportation, false, set);
  rows.Bool("demo_dontsaveprogress", &c.m_bDemoDontSaveProgress, false, set);
  rows.Bool("debug_no_precaching", &c.m_bDebugNoPrecaching, false, set);
  rows.Int("debug_framerate_enabled", &c.m_iDebugFramerate, 0, set, 0, 2);
  rows.Bool("debug_show_loading_info", &c.m_bDebugShowLoadingInfo, false, set);
  rows.Bool("debug_force_load_levels_on_screen", &c.m_bDebugForceLoadLevelsOnScreen, false, set);
  rows.Int("debug_flipper_torque_on", &c.m_iFlipperTorqueOn, -650, changed, -kMaxTorque, kMaxTorque);
  rows.Int("debug_flipper_torque_off", &c.m_iFlipperTorqueOff, 250, changed, -kMaxTorque, kMaxTorque);
  rows.Int("debug_simulationsteps", &c.m_iSimulationSteps, 10, changed, 1, 100);
  rows.Float("debug_gravity", &c.m_fGravity, 1100.0f, -kMaxGravity, kMaxGravity);
  rows.Float("debug_friction_default", &c.m_fFrictionDefault, 0.3f, 0.0f, kMaxFriction);
  rows.Float("debug_restitution_default", &c.m_fRestitutionDefault, 0.2f, 0.0f, kMaxRestitution);
  rows.Float("debug_friction_ball", &c.m_fFrictionBall, 0.3f, 0.0f, kMaxFriction);
  rows.Float("debug_restitution_ball", &c.m_fRestitutionBall, 0.0f, 0.0f, kMaxRestitution);
  rows.Float("debug_friction_ramp", &c.m_fFrictionRamp, 0.0f, 0.0f, kMaxFriction);
  rows.Float("debug_restitution_ramp", &c.m_fRestitutionRamp, 0.0f, 0.0f, kMaxRestitution);
  rows.Float("debug_friction_flipper", &c.m_fFrictionFlipper, 0.3f, 0.0f, kMaxFriction);
  rows.Float("debug_restitution_flipper", &c.m_fRestitutionFlipper, 0.05f, 0.0f, kMaxRestitution);
  rows.Float("debug_lineardamping_ball", &c.m_fLinearDampingBall, 0.2f, 0.0f, kMaxDamping);
  rows.Float("debug_angulardamping_ball", &c.m_fAngularDampingBall, 0.0f, 0.0f, kMaxDamping);
  rows.Int("debug_flipper0_radius0", &c.m_iFlipperRadius0, 15, changed, 1, kMaxFlipperRadius);
  rows.Int("debug_flipper0_radius1", &c.m_iFlipperRadius1, 24, changed, 1, kMaxFlipperRadius);
  rows.Int("debug_flipper0_lengthx", &c.m_iFlipperLengthX, 120, changed, 1, kMaxFlipperLength);
  // The only flipper measure that may be 0 or negative; the radii and the x length start at 1.
  rows.Int("debug_flipper0_lengthy", &c.m_iFlipperLengthY, 55, changed, -kMaxFlipperLength, kMaxFlipperLength);
  rows.Bool("debug_wise_remoteconnection", &c.m_bSoundRemoteConnection, false, set);
  rows.Int("debugsound_impact_limiter_duration_ms", &c.m_iImpactLimiterMs, 170, changed, 0, kMaxSoundMs);
  rows.Int("debugsound_min_impact_speed", &c.m_iMinImpactSpeed, 30, changed, 0, kMaxSoundSpeed);
  rows.Int("debugsound_min_impact_speed_rolling", &c.m_iMinImpactSpeedRolling, 800, changed, 0, kMaxSoundSpeed);
  rows.Int("debugsound_rolling_min_time_between_impacts_to_start", &c.m_iRollingStartMs, 170, changed, 0,
           kMaxSoundMs);
  rows.Int("debugsound_rolling_duration_without_impact_to_stop", &c.m_iRollingStopMs, 120, changed, 0,
           kMaxSoundMs);
  rows.Int("debugsound_listener_box_scale", &c.m_iListenerBoxScale, 25, changed, 1, 1000);
  rows.Float("debug_map_reveal_zoom", &c.m_fMapRevealZoom, 3.5f, 0.1f, 100.0f);
  // Writing must stop here. With forcing on, the live switches are all true, and copying them
  // below would overwrite the player's values.
  if (rows.Writing() || rows.Listing())
    return;
  // Taken before the forcing. If the file has no "ui_show_dev_menu" row and the editor is on, the
  // own value stays false while the live one becomes true; the next save then looks at false and
  // leaves the row out.
  c.m_bOwnUiShowDevMenu = c.m_bUiShowDevMenu;
  c.m_bOwnEditorGrayboxRendering = c.m_bEditorGrayboxRendering;
  c.m_bOwnEditorPunchthrough = c.m_bEditorPunchthrough;
  c.m_bOwnCheatTabTeleportation = c.m_bCheatTabTeleportation;
  // Follows the editor switch as it was read, so changing m_bEditorEnabled afterwards does not
  // start or end the forcing until the rows are read again.
  c.m_bEditorForcing = c.m_bEditorEnabled;
  if (c.m_bEditorForcing)
  {
    c.m_bUiShowDevMenu = true;
    c.m_bEditorGrayboxRendering = true;
    c.m_bEditorPunchthrough = true;
    c.m_bCheatTabTeleportation = true;
  }
}
} // namespace

// The caller chooses the direction through table.m_iMode beforehand, and for reading must have
// parsed the text into the table already.
void SerializeConfig(CStringTable& table, CKestruneConfig& c)
{
  CConfigRows rows(table);
  SerializeRows(rows, c);
}

// Takes the config by value, so the caller's own is out of reach. The live switches are listed,
// which means the forced values while the editor's forcing holds.
std::vector<CConfigSetting> ListConfigSettings(CKestruneConfig config)
{
  CStringTable table;
  table.m_iMode = CStringTable::Mode_Defaults;
  std::vector<CConfigSetting> list;
  CConfigRows rows(table, &list);
  SerializeRows(rows, config);
  return list;
}

// An empty text is fine: no row is found, and each one read gives its default.
void ReadConfigText(const char* text, size_t length, CKestruneConfig& config)
{
  CStringTable table;
  table.m_iMode = CStringTable::Mode_Read;
  table.Parse(text, length, kConfigSeparator);
  SerializeConfig(table, config);
}

// Starts from an empty table, so rows of an older file that are not in the list, or that their
// rule now holds back, disappear with the next save.
std::string WriteConfigText(CKestruneConfig& config)
{
  CStringTable table;
  table.m_iMode = CStringTable::Mode_Write;
  SerializeConfig(table, config);
  return table.ToText(kConfigSeparator);
}

// Copies values, so a later change in the config reaches the game only when this runs again. After
// a read with the editor enabled, the graybox and punchthrough values passed on are the forced
// ones.
void ApplyConfigToGame(const CKestruneConfig& config)
{
  g_GameServices.m_bEditorEnabled = config.m_bEditorEnabled;
  // Without the editor nobody waits for a box of another thread's report.
  if (g_pSystem)
    g_pSystem->m_bQueueThreadMessages = config.m_bEditorEnabled ? 1 : 0;
  g_GameServices.m_bEditorGrayboxRendering = config.m_bEditorGrayboxRendering;
  g_GameServices.m_bEditorPunchthrough = config.m_bEditorPunchthrough;
  g_GameServices.m_fDebugGravity = config.m_fGravity;
  g_GameServices.m_fFrictionDefault = config.m_fFrictionDefault;
  g_GameServices.m_fRestitutionDefault = config.m_fRestitutionDefault;
  g_GameServices.m_iListenerBoxScale = config.m_iListenerBoxScale;
  g_BallSettings.m_fFriction = config.m_fFrictionBall;
  g_BallSettings.m_fRestitution = config.m_fRestitutionBall;
  g_BallSettings.m_fLinearDamping = config.m_fLinearDampingBall;
  g_BallSettings.m_fAngularDamping = config.m_fAngularDampingBall;
  g_BallSettings.m_iImpactLimiterMs = config.m_iImpactLimiterMs;
  g_BallSettings.m_iMinImpactSpeed = config.m_iMinImpactSpeed;
  g_BallSettings.m_iMinImpactSpeedRolling = config.m_iMinImpactSpeedRolling;
  g_BallSettings.m_iRollingStartMs = config.m_iRollingStartMs;
  g_BallSettings.m_iRollingStopMs = config.m_iRollingStopMs;
}

// Kept apart from ApplyConfigToGame; LoadConfig does not call it, so whoever loads the config has
// to apply these two as well.
void ApplyConfigToRenderer(const CKestruneConfig& config)
{
  g_Renderer.m_bVsync = config.m_bVideoVsync;
  g_Renderer.m_bTrilinearFiltering = config.m_bVideoTrilinearFiltering;
}

// The sources win when both probes open. The answer can change with the working folder, which is
// why LoadConfig asks again after moving.
EDataFolders FindDataFolders()
{
  if (FileOpensForReading(kDataFolderProbe))
    return EDataFolders::Sources;
  if (FileOpensForReading(kProcessedFolderProbe))
    return EDataFolders::Processed;
  return EDataFolders::Missing;
}

// Gives an empty text when the link cannot be read; the error_code form reports that without
// throwing.
std::string GetExecutablePath()
{
  // The kernel's link to the running program's file.
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

// Accepts both kinds of slash and drops the last one: "/opt/game/run" gives "/opt/game". A bare
// file name gives an empty text, on which LoadConfig stays in the current folder.
std::string PathFolderOf(const std::string& path)
{
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void CKestrune::EnsureConfigLoaded()
{
  if (!m_Config.m_bConfigLoaded)
    LoadConfig();
}

void CKestrune::LoadConfig()
{
  std::string text;
  // The result is not looked at: if nothing is read, the empty text yields the defaults.
  FileReadText(kConfigPath, text);
  ReadConfigText(text.data(), text.size(), m_Config);
  if (m_Config.m_bEditorEnabled)
    m_Config.m_iConfigModifiedTime = ConfigModifiedTime();

  EDataFolders folders = FindDataFolders();
  bool sources = folders == EDataFolders::Sources;
  // Set before the move to the program's folder and not again after it. That is what keeps the
  // game on processed files there, whatever the second probe finds.
  g_Renderer.m_bSourceDataMode = sources;
  g_GameServices.m_bDataSources = sources;
  if (folders == EDataFolders::Missing)
  {
    // Started from elsewhere: the data may sit beside the program. Only
    // processed files are used then, even when sources are there too.
    std::string folder = PathFolderOf(GetExecutablePath());
    if (!folder.empty())
      Sys_ChangeDirectory(folder.c_str());
    if (FindDataFolders() == EDataFolders::Missing)
    {
      if (m_pSystem)
        m_pSystem->ShowMessage(kNoDataFolderMessage);
      else
        LogLine(kNoDataFolderMessage);
      Sys_ExitNow(1);
    }
  }

  ApplyConfigToGame(m_Config);

  // The volumes need a running sound engine, so they are skipped when there is none or it is
  // switched off.
  if (m_pSound && !m_pSound->m_bSoundOff)
  {
    SetVolumeParameter(kVolumeSfxParameter, m_Config.m_iVolumeSfx);
    SetVolumeParameter(kVolumeMusicParameter, m_Config.m_iVolumeMusic);
    SetVolumeParameter(kVolumeRumbleParameter, m_Config.m_iVolumeRumble);
  }
  // A copy, because SetLanguage assigns m_Config.m_sLanguage and its argument should not point
  // into that same string.
  std::string language = m_Config.m_sLanguage;
  SetLanguage(language.c_str());
  // Set last, so that EnsureConfigLoaded counts the config as loaded only once all of the above
  // has been applied.
  m_Config.m_bConfigLoaded = true;
}

void CKestrune::SaveConfig(bool showSaving)
{
  if (showSaving)
    m_Config.m_iSavingIndicatorFrame = m_iFrameCounter.load();
  std::string text = WriteConfigText(m_Config);
  // Without a per-user folder "saves/" is a folder of the working folder,
  // which may not exist yet.
  FileCreateDirectories("saves/");
  if (!FileWriteAll(kConfigPath, text.data(), static_cast<int>(text.size())))
    LogPrintF("Settings not saved: %s", true, kConfigPath);
  // Taken again after the write, so that the remembered time is that of the game's own save and
  // not of the file it replaced.
  if (m_Config.m_bEditorEnabled)
    m_Config.m_iConfigModifiedTime = ConfigModifiedTime();
}

// A language equal to the platform's is stored as empty, which means "follow the platform". With
// the platform at "de", choosing "de" stores nothing, and the game changes along if the platform's
// language does. Null counts as empty.
void CKestrune::SetLanguage(const char* language)
{
  const char* platform = m_pSystem ? m_pSystem->m_szLanguage : "";
  if (!language || strcmp(language, platform) == 0)
    language = "";
  m_Config.m_sLanguage = language;
  // The prompt, menus, HUD and UI root rebuild their texts when the
  // interface arrives; the tables are the localisation's.
  m_Localization.LoadLanguage(m_Config.m_sLanguage.empty() ? platform : m_Config.m_sLanguage.c_str());
}
