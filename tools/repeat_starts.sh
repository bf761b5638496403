#!/usr/bin/env bash
# Starts the real game many times in a window on one made sample tree and
# counts the starts whose log refuses a processed tiled image:
#   tools/repeat_starts.sh ROOT BUILD COUNT [DISPLAY [SOURCE]]
# ROOT is made with tools/make_data.sh first (its processed/ and the
# player's settings under ROOT/home are cleared once, before the first
# start). A SOURCE file under ROOT (say a lightmap's picture) is touched
# before the second start, as a tool that writes it again would. The starts end in turn by Escape -> Quit, by closing the window,
# by SIGTERM, and by SIGKILL at a random moment of the start; every fifth
# start asks for another window size first. Needs an X server on DISPLAY
# (default :42, started here when none answers) and xdotool. Each start's
# log is ROOT/start_logs/N.log. Exits 1 when any start refused a file.
set -uo pipefail
root=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
count=$3
export DISPLAY=${4:-:42}
source_file=${5:-}
"$(dirname "$0")/make_data.sh" "$root" "$bin" || exit 2

xvfb=
if ! xdotool getdisplaygeometry >/dev/null 2>&1; then
  Xvfb "$DISPLAY" -screen 0 1920x1080x24 >/dev/null 2>&1 &
  xvfb=$!
  sleep 2
fi
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null' EXIT

export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy LP_NUM_THREADS=${LP_NUM_THREADS:-2}
export MESA_GL_VERSION_OVERRIDE=3.3 MESA_GLSL_VERSION_OVERRIDE=330 XDG_DATA_HOME=$root/home
cd "$root"
# Every processed file but the tools' stamps (which make_data.sh keeps).
find processed -mindepth 1 -maxdepth 1 ! -name tool_stamps -exec rm -rf {} +
rm -rf start_logs home
mkdir -p start_logs home

# The game's window, once it shows one (empty after the seconds given).
window_of() {
  local pid=$1 seconds=$2 w
  for ((i = 0; i < seconds * 4; i++)); do
    w=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | tail -1)
    [ -n "$w" ] && { echo "$w"; return; }
    sleep 0.25
  done
}

# Seconds until the start screen's level is in the log (at most 40).
wait_start_screen() {
  local log=$1
  for ((i = 0; i < 160; i++)); do
    grep -q "'_start_screen' loaded" "$log" && return 0
    sleep 0.25
  done
  return 1
}

refused=0
modes=(escape close term kill)
for ((n = 1; n <= count; n++)); do
  mode=${modes[$(((n - 1) % 4))]}
  log=start_logs/$n.log
  if [ "$n" -eq 2 ] && [ -n "$source_file" ]; then
    touch "$source_file" || exit 2
  fi
  "$bin/kestrune" >"$log" 2>&1 &
  pid=$!
  if [ $((n % 5)) -eq 0 ]; then
    w=$(window_of "$pid" 20)
    [ -n "$w" ] && xdotool windowsize "$w" $((800 + RANDOM % 1000)) $((450 + RANDOM % 500)) 2>/dev/null
  fi
  case $mode in
    kill)
      sleep "$((RANDOM % 6)).$((RANDOM % 10))"
      kill -KILL "$pid" 2>/dev/null
      ;;
    *)
      wait_start_screen "$log"
      sleep 3
      w=$(window_of "$pid" 10)
      case $mode in
        escape)
          xdotool key --window "$w" Escape; sleep 1
          xdotool key --window "$w" Down; sleep 0.3
          xdotool key --window "$w" Down; sleep 0.3
          xdotool key --window "$w" Return
          ;;
        close) xdotool windowclose "$w" 2>/dev/null || xdotool windowkill "$w" ;;
        term) kill -TERM "$pid" ;;
      esac
      ;;
  esac
  for ((i = 0; i < 60; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
  done
  ended=$mode
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    ended="$mode (did not end, killed)"
  fi
  wait "$pid" 2>/dev/null
  baked=$(grep -c "^processed: .*+lm_" "$log")
  if grep -q "Refused tiled image" "$log"; then
    refused=$((refused + 1))
    echo "start $n, $ended, $baked lightmaps baked: refused: $(grep -m1 'Refused tiled image' "$log")"
  else
    echo "start $n, $ended, $baked lightmaps baked: no refusal"
  fi
done
echo "repeat_starts: $refused of $count starts refused a processed tiled image"
[ "$refused" -eq 0 ]
