#!/usr/bin/env bash
# Runs one libFuzzer target: run_fuzz.sh TARGET SCRATCH SEEDS SECONDS
# Every seed file runs once first, whole and however short the time: the
# seeds keep every input that ever failed a target, so each run replays them
# all. Then the target fuzzes for the seconds from the seeds and the scratch
# folder, where what it finds goes; an input that fails is written there too
# (crash-*, timeout-*, leak-*, oom-*) and belongs among the seeds once mended.
set -euo pipefail
target=$1 scratch=$2 seeds=$3 seconds=$4
mkdir -p "$scratch"
options=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=0 -artifact_prefix="$scratch/")
seed_files=()
if [ -d "$seeds" ]; then
  mapfile -d '' seed_files < <(find "$seeds" -type f -print0 | sort -z)
fi
if [ ${#seed_files[@]} -gt 0 ]; then
  echo "== replaying the ${#seed_files[@]} seeds of $seeds"
  "$target" "${options[@]}" "${seed_files[@]}"
fi
exec "$target" -max_total_time="$seconds" "${options[@]}" "$scratch" "$seeds"
