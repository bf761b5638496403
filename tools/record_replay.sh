#!/usr/bin/env bash
# Records the input sessions anew through the game's own recording,
# headless: the start screen's and the pinball table's, each as
# tests/replay/NAME.input and the world after each of its frames,
# tests/replay/NAME.states (NAME: start_screen, bumbleglen_table, table_rally). Then plays
# them back as CI does. Run it when a change of the game's behaviour is meant, and
# commit both files.
#
#   tools/record_replay.sh [build folder]     (default build/replay)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/replay}
"$root/tools/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTRO_TESTS=ON >/dev/null
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export MESA_GL_VERSION_OVERRIDE=3.3 MESA_GLSL_VERSION_OVERRIDE=330
cd "$build"
# Each session in a program of its own, as CI runs them: a table session
# played after another in one process does not repeat its fresh run.
sessions=$(./unit_tests --gtest_list_tests --gtest_filter='SampleWorldReplay.*' | sed -n 's/^  //p')
for session in $sessions; do
  KESTRUNE_RECORD_REPLAY="$root/tests/replay" ./unit_tests --gtest_filter="SampleWorldReplay.$session" --gtest_brief=1
done
for session in $sessions; do
  ./unit_tests --gtest_filter="SampleWorldReplay.$session" --gtest_brief=1
done
echo "record_replay: wrote tests/replay/{start_screen,bumbleglen_table,table_rally}.{input,states}"
