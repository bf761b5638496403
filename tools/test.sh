#!/usr/bin/env bash
# Builds everything and runs every test, each once:
#   1. the optimised build: the program, the tools, the benchmarks and the
#      unit tests that only a build without the sanitizers can run (see
#      VANTRO_TEST_SET in CMakeLists.txt);
#   2. a clang build with AddressSanitizer and UndefinedBehaviorSanitizer:
#      every other unit test, and each fuzz target for a few seconds (one
#      budget of seconds shared by all targets).
# In CI (CI set) both builds keep line tables only as debug information.
# VANTRO_SKIP_SANITIZE=1 leaves out the second build: the first then builds
# and runs all the unit tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

# No display: the offscreen video driver and no sound device.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
fi
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export MESA_GL_VERSION_OVERRIDE=3.3 MESA_GLSL_VERSION_OVERRIDE=330
# The software GL driver starts a drawing thread per core in every test that
# draws; with CTest already running a test per core, they only add their
# handing over of work (about a fifth more CPU for a test of the whole
# program on 15 cores). Two keep a long test's drawing beside its game loop.
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}

# CPU minutes (user + sys) of every process this script has waited for so far.
cpu_so_far() {
  local fields
  read -r -a fields < <(sed 's/^.*) //' /proc/$$/stat)
  awk -v c=$((fields[13] + fields[14])) -v t="$(getconf CLK_TCK)" -v what="$1" \
    'BEGIN { printf "== CPU so far, after %s: %.1f minutes\n", what, c / t / 60 }'
}

run_ctest() {
  local dir=$1
  # Tests keep their per-user files inside the build tree; each run's
  # results are its own (tools/check_skipped.py reads them).
  mkdir -p "$dir/test-home"
  rm -rf "$dir/test-results"
  XDG_DATA_HOME="$dir/test-home" ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
}

# In CI the builds keep line tables only (-g1): crash, assertion and
# sanitizer reports still name file and line, and compiles and links are
# much lighter than with full debug information. The optimised tree builds
# at -O1 there: a third less compiling, and its tests spend their time in
# the software GL driver and the image codecs, not in our code.
release_flags=() sanitize_flags=()
if [ -n "${CI:-}" ]; then
  release_flags=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")
  sanitize_flags=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)
fi

# The fuzz targets share one budget of seconds (VANTRO_FUZZ_BUDGET, 100 by
# default), at least one second each, so that more targets do not make the
# run longer.
fuzz_targets=$(find "$root/fuzz" -maxdepth 1 -name 'fuzz_*.cpp' | wc -l)
fuzz_seconds=$(( ${VANTRO_FUZZ_BUDGET:-100} / (fuzz_targets > 0 ? fuzz_targets : 1) ))
fuzz_seconds=$(( fuzz_seconds < 1 ? 1 : fuzz_seconds > 4 ? 4 : fuzz_seconds ))

test_set=unsanitized
if [ "${VANTRO_SKIP_SANITIZE:-0}" = "1" ]; then
  test_set=all
fi

echo "== optimised build"
"$root/tools/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTRO_TESTS=ON -DVANTRO_BENCH=ON \
  -DVANTRO_TEST_SET=$test_set \
  ${release_flags[@]+"${release_flags[@]}"}
cpu_so_far "the optimised build"
# The recording past 1 GB (about 1.1 GB of disk, mostly waiting on it) runs
# here, in the optimised tree only.
VANTRO_LARGE_TESTS=1 run_ctest "$root/build/release"
cpu_so_far "its tests"

if [ "${VANTRO_SKIP_SANITIZE:-0}" != "1" ]; then
  echo "== sanitizer and fuzz build"
  # Only the unit tests and the fuzz targets: the tests run the tools and
  # the program of the optimised build.
  CC=clang CXX=clang++ "$root/tools/build.sh" "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVANTRO_SANITIZE=ON -DVANTRO_FUZZ=ON -DVANTRO_BENCH=OFF -DVANTRO_FUZZ_SECONDS="$fuzz_seconds" \
    -DVANTRO_TOOLS_DIR="$root/build/release" \
    ${sanitize_flags[@]+"${sanitize_flags[@]}"}
  cpu_so_far "the sanitizer build"
  # LeakSanitizer checks every test process; the suppressions name only
  # leaks inside the system's GL driver. The software GL driver draws in
  # each test's own thread: its drawing threads would only add their
  # handing over of work to a run that CTest already spreads over every
  # core. The runtime's __tls_get_addr hook (clang 14) takes a block that
  # happens to sit at a certain page offset for an old glibc's header and
  # reads past it, and the leak check's tracer then dies at exit with
  # "Tracer caught signal 11" though no leak was found: the hook stays off.
  LP_NUM_THREADS=0 ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0 \
    LSAN_OPTIONS=suppressions="$root/tools/lsan.supp":print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1 run_ctest "$root/build/asan"
  cpu_so_far "its tests"
fi
# A test one build skips must run in the other.
checked=("$root/build/release")
if [ "${VANTRO_SKIP_SANITIZE:-0}" != "1" ]; then
  checked+=("$root/build/asan")
fi
python3 "$root/tools/check_skipped.py" "${checked[@]}"
echo "== all tests passed"
