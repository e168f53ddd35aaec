#!/usr/bin/env bash
# Close latency: how long stopwell runs past the moment the application it ends has gone.
# vantle-sample-app, under a made-up name, takes DELAY ms to close once asked; each row is
# stopwell's median run time minus DELAY, for the two ways of asking:
#   --signal TERM   stopwell sends SIGTERM, then waits for the process to end
#   -p ID           stopwell sends the bridge's close request, then waits
# beside the one-second polling that the wait replaced, emulated by a shell loop that sends
# SIGTERM and then looks for the process once a second (and, with BASELINE set to a stopwell
# built before the change and speaking the same bridge protocol, that binary with -p). The last
# row is stopwell's own floor on this machine: a run that finds nothing to end (start, one look
# at the process table, exit). Then the tree rows: tree_app, a parent with 8 children of its
# name that it stops once it has closed (DELAY ms after SIGTERM), beside the same program alone;
# stopwell --signal TERM reaches the parent only and waits for all nine.
# hyperfine starts a fresh application before every run (--prepare); every application is
# ended by its pid on exit, also on failure.
#
# Usage: bench/close_latency.sh [BUILD_DIR]   (default build/bench)
# Environment: DELAYS ("100 400", ms), RUNS (15 per command), BASELINE (an older stopwell).
set -euo pipefail

build=${1:-build/bench}
delays=${DELAYS:-100 400}
runs=${RUNS:-15}
stopwell=$(realpath "$build/bin/stopwell")
app=$(realpath "$build/bin/vantle-sample-app")
tree=$(realpath "$build/bin/tree_app")
for program in "$stopwell" "$app" "$tree"; do
  [[ -x $program ]] || { echo "missing $program: build the bench preset first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/stopwell-close.XXXXXX)
token=${work##*.}
name=swclose-$token
id=bench.close.$token
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
ln -s "$app" "$work/$name"
ln -s "$tree" "$work/$name-t"

cleanup() {  # the application of the last run, by its pid, while it carries the name
  local pid
  pid=$(cat "$work/pid" 2>/dev/null || true)
  if [[ -n $pid && $(cat "/proc/$pid/comm" 2>/dev/null) == "${name:0:15}" ]]; then
    kill -KILL "$pid" 2>/dev/null || true
  fi
  # A tree's children, then its parent, by their pids.
  pid=$(cat "$work/tree-pid" 2>/dev/null || true)
  if [[ -n $pid && $(cat "/proc/$pid/comm" 2>/dev/null) == "$(printf %.15s "$name-t")" ]]; then
    for child in $(cat "/proc/$pid/task/$pid/children" 2>/dev/null); do kill -KILL "$child" 2>/dev/null || true; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# start.sh DELAY: starts the application in the background and returns once it listens.
cat >"$work/start.sh" <<SH
#!/usr/bin/env bash
"$work/$name" --package "$id" --close-delay "\$1" >"$work/out" 2>&1 &
echo \$! >"$work/pid"
for _ in \$(seq 2000); do
  [[ \$(head -n 1 "$work/out" 2>/dev/null) == ready ]] && exit 0
  sleep 0.005
done
exit 1
SH
# poll.sh: SIGTERM, then a look once a second until the process has gone.
cat >"$work/poll.sh" <<SH
#!/usr/bin/env bash
pid=\$(cat "$work/pid")
kill -TERM "\$pid"
while [[ -e /proc/\$pid && \$(cut -d ' ' -f 3 "/proc/\$pid/stat" 2>/dev/null) != Z ]]; do sleep 1; done
SH
# start-tree.sh CHILDREN DELAY: starts tree_app and returns once its children run.
cat >"$work/start-tree.sh" <<SH
#!/usr/bin/env bash
"$work/$name-t" "\$1" "\$2" >"$work/tree-out" 2>&1 &
echo \$! >"$work/tree-pid"
for _ in \$(seq 2000); do
  [[ \$(head -n 1 "$work/tree-out" 2>/dev/null) == ready ]] && exit 0
  sleep 0.005
done
exit 1
SH
chmod +x "$work/start.sh" "$work/poll.sh" "$work/start-tree.sh"

echo "| close delay | how stopwell asks | median ms past the delay | min | max |"
echo "|---:|---|---:|---:|---:|"
for delay in $delays; do
  commands=(-n "signal TERM" "$stopwell $name --signal TERM -s"
            -n "bridge request" "$stopwell $name -p $id -s"
            -n "SIGTERM, then one-second polling (emulated)" "$work/poll.sh")
  if [[ -n ${BASELINE:-} ]]; then
    commands+=(-n "bridge request, stopwell before the change" "$(realpath "$BASELINE") $name -p $id -s")
  fi
  hyperfine --runs "$runs" --warmup 1 --style none --prepare "$work/start.sh $delay" \
    --export-json "$work/result.json" "${commands[@]}" >/dev/null 2>"$work/hyperfine.log" \
    || { cat "$work/hyperfine.log" >&2; exit 1; }
  python3 - "$delay" "$work/result.json" <<'PY'
import json, statistics, sys
delay, name = float(sys.argv[1]), sys.argv[2]
for result in json.load(open(name))["results"]:
    past = [t * 1e3 - delay for t in result["times"]]
    print(f"| {delay:.0f} | {result['command']} | {statistics.median(past):.1f} "
          f"| {min(past):.1f} | {max(past):.1f} |")
PY
done
hyperfine -N --runs "$runs" --warmup 1 --style none --export-json "$work/floor.json" \
  "$stopwell swclose-absent-$token" >/dev/null 2>"$work/hyperfine.log"
python3 - "$work/floor.json" <<'PY'
import json, statistics, sys
times = [t * 1e3 for t in json.load(open(sys.argv[1]))["results"][0]["times"]]
print(f"| - | nothing to end: stopwell's start, one look, exit | {statistics.median(times):.1f} "
      f"| {min(times):.1f} | {max(times):.1f} |")
PY

echo
echo "| close delay | application | median ms past the parent's close | min | max |"
echo "|---:|---|---:|---:|---:|"
for delay in $delays; do
  for children in 0 8; do
    hyperfine -N --runs "$runs" --warmup 1 --style none --prepare "$work/start-tree.sh $children $delay" \
      --export-json "$work/tree.json" "$stopwell $name-t --signal TERM -s" >/dev/null \
      2>"$work/hyperfine.log" || { cat "$work/hyperfine.log" >&2; exit 1; }
    python3 - "$delay" "$children" "$work/tree.json" <<'PY'
import json, statistics, sys
delay, children, name = float(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
past = [t * 1e3 - delay for t in json.load(open(name))["results"][0]["times"]]
what = f"a parent with {children} same-named children" if children else "a single process"
print(f"| {delay:.0f} | {what} | {statistics.median(past):.1f} | {min(past):.1f} | {max(past):.1f} |")
PY
  done
done
