// Reads arbitrary bytes as the settings file, saves the settings and reads
// the saved text again: a save reads back to settings that save the same
// text, and every physics value stays a finite number. The first byte picks
// the launch mode and the machine account. Every number read lies in the
// range its row gives.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Kestrune_Config.h"
#include "Vantro/System.h"
#include "Vantro/_Win32/System_Win32.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1 || size > 1 << 20)
    return 0;
  static CSystem_Win32* system = new CSystem_Win32();
  g_bReleaseLaunch = (data[0] & 1) != 0;
  snprintf(system->m_szUserName, sizeof(system->m_szUserName), "%s", (data[0] & 2) ? kDeveloperAccountName : "player");

  CKestruneConfig config;
  ReadConfigText(reinterpret_cast<const char*>(data + 1), size - 1, config);
  const float floats[] = {config.m_fGravity, config.m_fFrictionDefault, config.m_fRestitutionDefault,
                          config.m_fFrictionBall, config.m_fRestitutionBall, config.m_fFrictionRamp,
                          config.m_fRestitutionRamp, config.m_fFrictionFlipper, config.m_fRestitutionFlipper,
                          config.m_fLinearDampingBall, config.m_fAngularDampingBall, config.m_fMapRevealZoom};
  for (float value : floats)
  {
    if (!std::isfinite(value))
      abort();
  }
  if (config.m_iVideoMode < kVideoModeAuto || config.m_iVideoMode > kVideoModeExclusive)
    abort();
  // Every number read lies in its row's range (a negative damping or
  // friction once ended every start in a Box2D assertion).
  for (const CConfigSetting& setting : ListConfigSettings(config))
  {
    if (setting.m_eKind != CConfigSetting::Kind::Int && setting.m_eKind != CConfigSetting::Kind::Float)
      continue;
    const double value = strtod(setting.m_sValue.c_str(), nullptr);
    if (!(value >= setting.m_fMin - 1e-3 * std::fabs(setting.m_fMin) && value <= setting.m_fMax + 1e-3 * std::fabs(setting.m_fMax)))
      abort();
  }
  if (config.m_bEditorEnabled && !(config.m_bEditorGrayboxRendering && config.m_bEditorPunchthrough && config.m_bUiShowDevMenu))
    abort();

  // A saved text reads back to settings that save the same text. (A float
  // just off its default may save as the default's text, which then reads as
  // the default: the second save is the one that must hold.)
  std::string saved = WriteConfigText(config);
  CKestruneConfig again;
  ReadConfigText(saved.data(), saved.size(), again);
  std::string savedAgain = WriteConfigText(again);
  CKestruneConfig third;
  ReadConfigText(savedAgain.data(), savedAgain.size(), third);
  if (WriteConfigText(third) != savedAgain)
    abort();
  if (saved.size() < savedAgain.size())
    abort();
  return 0;
}
