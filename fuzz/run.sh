#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time; fails when any of them crashes (a
# broken invariant aborts, so it counts as a crash).
#   fuzz/run.sh BUILD_DIR SECONDS
# Each target starts from its seeds in fuzz/corpus/<target>/ (the reader also from the JSON
# documents in data/json, each behind an option byte) and keeps what it finds in
# BUILD_DIR/fuzz/corpus/<target>/; a crashing input is left in BUILD_DIR/fuzz/artifacts/<target>/.
# The last lines of each run (executions, seconds, coverage, corpus) are printed.
set -euo pipefail
build=${1:?usage: fuzz/run.sh BUILD_DIR SECONDS}
seconds=${2:?usage: fuzz/run.sh BUILD_DIR SECONDS}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
# The JSON corpora of the repository; FUZZ_JSON_SEEDS points elsewhere.
json_seeds=${FUZZ_JSON_SEEDS:-$source_dir/data/json}

status=0
passed=0
failed=0
for target in reader writer command_line bridge_frame; do
  corpus="$build/fuzz/corpus/$target"
  artifacts="$build/fuzz/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  seeds=("$source_dir/fuzz/corpus/$target")
  options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/" -rss_limit_mb=4096)
  if [[ $target == reader ]]; then
    if [[ -d $json_seeds ]]; then
      # The reader takes its options from the first byte: each document follows a 0 (strict).
      # Whole, they are read once under every check; as seeds they are cut to the length limit,
      # which keeps each run short.
      documents="$build/fuzz/seeds/$target"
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
      options+=(-max_len=16384)
    else
      echo "note: no JSON documents at $json_seeds"
    fi
    options+=(-dict="$source_dir/fuzz/json.dict")
  fi
  log="$build/fuzz/$target.log"
  echo "== $target: ${seconds}s"
  if "$build/fuzz/${target}_fuzzer" "${options[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    grep -E '^#[0-9]+[[:space:]]+DONE|^Done [0-9]+ runs|stat::number_of_executed_units|stat::peak_rss_mb' "$log" || true
    echo "corpus: $(find "$corpus" -type f | wc -l) files"
    passed=$((passed + 1))
  else
    status=1
    failed=$((failed + 1))
    echo "!! $target failed; the input is in $artifacts, the log in $log"
    tail -n 60 "$log"
  fi
done
echo "fuzz: $passed passed, $failed failed"
exit $status
