#!/usr/bin/env bash
# Brings every sample level under data/levels/ into the editor's own form
# (tools/resave_levels.cpp), headless. The levels load with their art, so
# the generated data is made first. Run it after a hand edit of a
# level.json and commit the rewritten files.
#
#   tools/resave_levels.sh [tools folder]     (default build/release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$root/build/release}" && pwd)
"$root/tools/make_data.sh" "$root" "$bin"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export MESA_GL_VERSION_OVERRIDE=3.3 MESA_GLSL_VERSION_OVERRIDE=330 LP_NUM_THREADS=2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! "$bin/resave_levels" "$root" >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
grep '^resave_levels' "$log"
