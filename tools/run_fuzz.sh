#!/usr/bin/env bash
# Runs one libFuzzer target for a few seconds: run_fuzz.sh TARGET SCRATCH SEEDS SECONDS
set -euo pipefail
target=$1 scratch=$2 seeds=$3 seconds=$4
mkdir -p "$scratch"
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "$scratch" "$seeds"
