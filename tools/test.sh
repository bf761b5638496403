#!/usr/bin/env bash
# Builds everything and runs every test:
#   1. the optimised build: unit tests and benchmarks;
#   2. a clang build with AddressSanitizer and UndefinedBehaviorSanitizer:
#      the unit tests again, and each fuzz target for a few seconds.
# VANTRO_SKIP_SANITIZE=1 leaves out the second build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

# No display: the offscreen video driver and no sound device.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
fi
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export MESA_GL_VERSION_OVERRIDE=3.3 MESA_GLSL_VERSION_OVERRIDE=330

run_ctest() {
  local dir=$1
  # Tests keep their per-user files inside the build tree.
  mkdir -p "$dir/test-home"
  XDG_DATA_HOME="$dir/test-home" ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
}

echo "== optimised build"
"$root/tools/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTRO_TESTS=ON -DVANTRO_BENCH=ON
run_ctest "$root/build/release"

if [ "${VANTRO_SKIP_SANITIZE:-0}" != "1" ]; then
  echo "== sanitizer and fuzz build"
  CC=clang CXX=clang++ "$root/tools/build.sh" "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVANTRO_SANITIZE=ON -DVANTRO_FUZZ=ON -DVANTRO_BENCH=OFF
  # Leak checking stays on for the fuzz targets (their own environment); in the
  # unit tests LeakSanitizer's stop-the-world tracer can crash at exit beside
  # Mesa's llvmpipe threads, which would fail passing tests at random.
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 run_ctest "$root/build/asan"
fi
echo "== all tests passed"
