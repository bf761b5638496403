#!/usr/bin/env bash
# Builds the program and runs it on the sample data tree (data/ in the repo).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTRO_TESTS=OFF -DVANTRO_BENCH=OFF
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
  export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
fi
cd "$root"
# The generated sample data (sound banks, fonts, pictures, animations, the attract video), made by our
# own tools; a tool reruns only when its binary or the data it reads changed.
"$root/tools/make_data.sh" "$root" "$root/build/release"
exec "$root/build/release/kestrune" "$@"
