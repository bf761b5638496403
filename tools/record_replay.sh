#!/usr/bin/env bash
# Records every input session of the replay tests anew through the game's
# own recording, headless: each plan of tests/source/SampleWorldTest.cpp
# (one SampleWorldReplay test each) as tests/replay/NAME.input and the world
# after each of its frames, tests/replay/NAME.states. Then plays them back
# as CI does. Run it when a
# change of the game's behaviour is meant, and commit both files of each.
#
#   tools/record_replay.sh [build folder]     (default build/replay)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/replay}
"$root/tools/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTRO_TESTS=ON >/dev/null
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export MESA_GL_VERSION_OVERRIDE=3.3 MESA_GLSL_VERSION_OVERRIDE=330
cd "$build"
# Each session in a program of its own, as CTest runs them.
tests=$(./unit_tests --gtest_list_tests --gtest_filter='SampleWorldReplay.*' | awk '/^  /{print "SampleWorldReplay." $1}')
for test in $tests; do
  KESTRUNE_RECORD_REPLAY="$root/tests/replay" ./unit_tests --gtest_filter="$test" --gtest_brief=1
done
for test in $tests; do
  ./unit_tests --gtest_filter="$test" --gtest_brief=1
done
names=$(cd "$root/tests/replay" && ls -- *.input | sed 's/\.input$//' | paste -sd, -)
echo "record_replay: wrote tests/replay/{$names}.{input,states}"
