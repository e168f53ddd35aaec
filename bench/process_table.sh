#!/usr/bin/env bash
# Process-table lookup for a name that no process has: `stopwell NAME`, `pgrep -x NAME` and the
# minimal /proc scan (proc_scan), first among the machine's own processes, then with extra idle
# processes that this script starts (each under a made-up name, ended by pid, also on failure). hyperfine runs
# the three in several rounds; the table gives the median of all runs and the ratio to the scan.
#
# Usage: bench/process_table.sh [BUILD_DIR]   (default build/bench)
# Environment: EXTRA_PROCESSES (2000), ROUNDS (5), RUNS (40 per command and round).
set -euo pipefail

build=${1:-build/bench}
extra=${EXTRA_PROCESSES:-2000}
rounds=${ROUNDS:-5}
runs=${RUNS:-40}
stopwell=$build/bin/stopwell
scan=$build/bin/proc_scan
for program in "$stopwell" "$scan"; do
  [[ -x $program ]] || { echo "missing $program: build the bench preset first" >&2; exit 1; }
done

token() { od -An -N3 -tx1 /dev/urandom | tr -d ' \n'; }
run=$(token)
absent="swbench-absent-$run"

work=$(mktemp -d)
idle_pids=()
cleanup() {
  if ((${#idle_pids[@]})); then
    kill -KILL "${idle_pids[@]}" 2>/dev/null || true
    wait "${idle_pids[@]}" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Runs the three commands in $rounds rounds and prints one table row per command.
measure() {
  local label=$1
  for ((round = 1; round <= rounds; ++round)); do
    hyperfine -N --ignore-failure --warmup 5 --runs "$runs" --style none \
      --export-json "$work/$label-$round.json" \
      -n stopwell "$stopwell $absent" -n "pgrep -x" "pgrep -x $absent" -n "minimal scan" "$scan $absent" \
      >/dev/null 2>"$work/hyperfine.log"
  done
  python3 - "$label" "$(ls /proc | grep -c '^[0-9]')" "$work/$label"-*.json <<'PY'
import json, statistics, sys
label, processes, files = sys.argv[1], sys.argv[2], sys.argv[3:]
times = {}
for name in files:
    for result in json.load(open(name))["results"]:
        times.setdefault(result["command"], []).extend(result["times"])
medians = {command: statistics.median(values) for command, values in times.items()}
scan = medians["minimal scan"]
for command, median in medians.items():
    print(f"| {label} ({processes} in all) | {command} | {median * 1e3:.2f} | {median / scan:.2f}× |")
PY
}

# Starts $extra idle processes, each under a name of its own made of the prefix, this run's token
# and its index: links to sleep, so the kernel names each process after its link.
start_idle() {
  local prefix=$1
  for ((i = 0; i < extra; ++i)); do
    ln -s "$(command -v sleep)" "$work/$prefix-$run-$i"
    "$work/$prefix-$run-$i" 3600 &
    idle_pids+=($!)
  done
}

stop_idle() {
  kill -KILL "${idle_pids[@]}" 2>/dev/null || true
  wait "${idle_pids[@]}" 2>/dev/null || true
  idle_pids=()
  rm -f "$work"/sw*
}

echo "| processes | command | median ms | ratio to the minimal scan |"
echo "|---|---|---:|---:|"
measure machine
# Names of 14 bytes at most: the kernel's 15-byte comm holds them whole.
start_idle sw
measure "machine + $extra short names"
stop_idle
# Names longer than 15 bytes: comm holds their first 15, and the full name comes from the
# command line, one more file per process for stopwell (pgrep -x and the scan see comm only).
start_idle swbench-idle
measure "machine + $extra long names"
