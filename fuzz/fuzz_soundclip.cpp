// Sound clips (".wem": PCM WAV or Ogg Vorbis) from outside bytes, as the
// output layer decodes them.
#include <cstdlib>
#include <string>
#include <vector>

#include "Vantro/Platform/SoundOutput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static bool s_bOpen = [] {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    return Sys_SoundOpenOutput(1024) != ESoundOutput::None;
  }();
  if (!s_bOpen)
    return 0;
  std::vector<int16_t> samples;
  std::string error;
  bool decoded = Sys_SoundDecode(data, size, samples, error);
  // Whole stereo frames, or nothing and a reason.
  if ((decoded && samples.size() % 2 != 0) || (!decoded && (error.empty() || !samples.empty())))
    abort();
  return 0;
}
