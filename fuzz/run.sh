#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time; fails when any of them crashes (a
# broken invariant aborts, so it counts as a crash). Prints one table at the end: inputs run,
# inputs per second, coverage and corpus size per target.
#   fuzz/run.sh BUILD_DIR SECONDS [CORPUS_DIR]
# Each target starts from its seeds in fuzz/corpus/<target>/ (the three reader targets from the
# reader's, and also from the JSON documents in data/json, each behind an option byte) and keeps what it finds in
# CORPUS_DIR/<target>/ (BUILD_DIR/fuzz/corpus by default; `make fuzz-long` passes a folder outside
# build/, so that a long campaign goes on from where the last one stopped). A crashing input is
# left in BUILD_DIR/fuzz/artifacts/<target>/.
set -euo pipefail
build=${1:?usage: fuzz/run.sh BUILD_DIR SECONDS [CORPUS_DIR]}
seconds=${2:?usage: fuzz/run.sh BUILD_DIR SECONDS [CORPUS_DIR]}
corpora=${3:-$build/fuzz/corpus}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
# The JSON corpora of the repository; FUZZ_JSON_SEEDS points elsewhere.
json_seeds=${FUZZ_JSON_SEEDS:-$source_dir/data/json}
# AddressSanitizer records a stack trace for every allocation, a fifth of a JSON target's time
# and of use only in the report of a heap error: a campaign runs without them, and a crashing
# input is run again by hand with full reports (build/fuzz/fuzz/<target>_fuzzer ARTIFACT).
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=0}
targets=${FUZZ_TARGETS:-reader reader_paths round_trip writer command_line bridge_frame}

status=0
passed=0
failed=0
summary=$(printf '%-14s %12s %8s %10s %8s %8s\n' target inputs seconds inputs/s cov corpus)
for target in $targets; do
  corpus="$corpora/$target"
  artifacts="$build/fuzz/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  seeds=("$source_dir/fuzz/corpus/$target")
  # The reader's paths and the round trip read their input as the reader does: they start from
  # the reader's seeds.
  case $target in reader_paths | round_trip) seeds=("$source_dir/fuzz/corpus/reader") ;; esac
  options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/" -rss_limit_mb=4096)
  case $target in
    reader | reader_paths | round_trip)
      if [[ -d $json_seeds ]]; then
        # The first byte of an input chooses the options: each document follows a 0 (strict).
        # Whole, each is read once under every check; as seeds they are cut to the length limit.
        documents="$build/fuzz/seeds/json"
        mkdir -p "$documents"
        for document in "$json_seeds"/*.json; do
          { printf '\0'; cat "$document"; } >"$documents/$(basename "$document")"
        done
        if ! "$build/fuzz/${target}_fuzzer" "$documents"/*.json >"$build/fuzz/$target-documents.log" 2>&1; then
          status=1
          failed=$((failed + 1))
          echo "!! $target failed on a whole document; the log is in $build/fuzz/$target-documents.log"
        fi
        seeds+=("$documents")
      else
        echo "note: no JSON documents at $json_seeds"
      fi
      # Short inputs keep each run to a fraction of a millisecond; the structures of the
      # documents fit in 4 KiB many times over.
      options+=(-max_len=4096 -dict="$source_dir/fuzz/json.dict")
      ;;
  esac
  log="$build/fuzz/$target.log"
  echo "== $target: ${seconds}s"
  started=$(date +%s%N)
  if "$build/fuzz/${target}_fuzzer" "${options[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    passed=$((passed + 1))
  else
    status=1
    failed=$((failed + 1))
    echo "!! $target failed; the input is in $artifacts, the log in $log"
    tail -n 60 "$log"
  fi
  elapsed=$(awk -v from="$started" -v to="$(date +%s%N)" 'BEGIN { print (to - from) / 1e9 }')
  inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  coverage=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 | cut -d' ' -f2)
  summary+=$'\n'$(printf '%-14s %12s %8.0f %10.0f %8s %8s' "$target" "${inputs:-?}" "$elapsed" \
    "$(awk -v n="${inputs:-0}" -v s="$elapsed" 'BEGIN { print n / s }')" "${coverage:-?}" \
    "$(find "$corpus" -type f | wc -l)")
done
echo "$summary"
echo "fuzz: $passed passed, $failed failed"
exit $status
