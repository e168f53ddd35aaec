#!/usr/bin/env bash
# Demonstration: start vantle-sample-app under made-up process names and bridge identifiers,
# and end it with stopwell: gracefully, by force after the timeout, by force alone, and with a
# signal in place of the bridge; then a real desktop editor under Xvfb, asked through its window.
# Says what happened at each step.
#
#   examples/demo.sh [BUILD_DIR]    (default: build/default)
set -uo pipefail

build=${1:-build/default}
stopwell=$build/bin/stopwell
app=$build/bin/vantle-sample-app
for program in "$stopwell" "$app"; do
  if [[ ! -x $program ]]; then
    echo "demo: $program not found; build first (make build)" >&2
    exit 2
  fi
done
app=$(realpath "$app")

# Everything lives in one fresh directory: the links that give the applications their names,
# their logs, and the bridge's runtime directory, private to the demo and shared by the
# applications and stopwell.
workdir=$(mktemp -d /tmp/stopwell-demo.XXXXXX)
tag=${workdir##*.}
export XDG_RUNTIME_DIR=$workdir/run
mkdir -m 700 "$XDG_RUNTIME_DIR"

pids=()   # every application the demo started, and under which name
names=()
cleanup() {  # signals only the demo's own applications, by pid, while they carry their names
  local i
  for i in "${!pids[@]}"; do
    [[ $(cat "/proc/${pids[i]}/comm" 2>/dev/null) == "${names[i]}" ]] && kill -KILL "${pids[i]}" 2>/dev/null
  done
  wait  # for the watchers below
  rm -rf "$workdir"
}
trap cleanup EXIT
trap "exit 130" INT TERM HUP PIPE  # so that cleanup runs on these too

# start_app NAME ID [OPTION...]: starts vantle-sample-app under the process name NAME (through
# a link of that name: the kernel names a process after the file it executes), serving the
# bridge identifier ID, and waits until it listens. Sets $pid. A watcher subshell notes the
# application's exit status in NAME.status, so that this shell does not report its end.
start_app() {
  local name=$1 id=$2
  shift 2
  ln -s "$app" "$workdir/$name"
  ( "$workdir/$name" --package "$id" --log "$workdir/$name.log" "$@" >"$workdir/$name.out" 2>&1 &
    echo $! >"$workdir/$name.pid"
    wait $!
    echo $? >"$workdir/$name.status" ) 2>/dev/null &
  local _
  for _ in $(seq 200); do
    [[ -s $workdir/$name.pid && $(head -n 1 "$workdir/$name.out" 2>/dev/null) == ready ]] && break
    sleep 0.05
  done
  pid=$(cat "$workdir/$name.pid")
  pids+=("$pid")
  names+=("$name")
  if [[ $(head -n 1 "$workdir/$name.out") != ready ]]; then
    echo "demo: vantle-sample-app did not start:" >&2
    cat "$workdir/$name.out" >&2
    exit 1
  fi
  touch "$workdir/$name.log"
  echo "   started vantle-sample-app${*:+ $*} as process $pid named $name, bridge identifier $id"
}

# run NOTE ARG...: runs stopwell with the arguments, shows the command, its exit status and
# how long it took.
run() {
  local note=$1
  shift
  printf '   $ stopwell%s%s\n' "${*:+ $*}" "${note:+    # $note}"
  local start end status
  start=$(date +%s%N)
  "$stopwell" "$@"
  status=$?
  end=$(date +%s%N)
  printf '     exit status %d after %d.%02d s\n' "$status" $(((end - start) / 1000000000)) \
    $(((end - start) / 10000000 % 100))
}

# outcome NAME [SECONDS]: how the application named NAME ended, waiting up to SECONDS (5) for
# it to end; or that it is still running.
outcome() {
  local _ status
  for _ in $(seq $((${2:-5} * 20))); do
    [[ -s $workdir/$1.status ]] && break
    sleep 0.05
  done
  status=$(cat "$workdir/$1.status" 2>/dev/null)
  case $status in
    "") echo "is still running" ;;
    0) echo "closed itself (exit status 0)" ;;
    137) echo "was killed by SIGKILL" ;;
    *) echo "ended with status $status" ;;
  esac
}

logged() {  # NAME: what the application logged, one request per line
  local count
  count=$(wc -l <"$workdir/$1.log")
  case $count in
    0) echo "     the application received no request" ;;
    1) echo "     the application received one request, and logged it:" ;;
    *) echo "     the application received $count requests, and logged them:" ;;
  esac
  sed 's/^/       /' "$workdir/$1.log"
}

echo "stopwell demo: $stopwell, bridge runtime directory $XDG_RUNTIME_DIR"

echo
echo "1. Graceful close: the application is asked to close, and does"
name=viewer-$tag
id=demo.viewer.$tag
start_app "$name" "$id"
run "ask it to close, wait up to 30 s, then SIGKILL what is left" "$name" -p "$id"
logged "$name"
echo "     process $pid $(outcome "$name"); stopwell ended as soon as it had gone"

echo
echo "2. Force after the timeout: the application answers the request but stays"
name=stubborn-$tag
id=demo.stubborn.$tag
start_app "$name" "$id" --ignore-delete
run "ask, wait up to 2 s, then SIGKILL" "$name" -p "$id" -k 2
logged "$name"
echo "     process $pid $(outcome "$name") once the 2 s had passed"

echo
echo "3. Force only: no bridge identifier, so nothing is asked"
name=plain-$tag
id=demo.plain.$tag
start_app "$name" "$id"
run "and no kill either: nothing is done" "$name" --skip-kill
echo "     process $pid $(outcome "$name" 1)"
run "SIGKILL to every process of the name" "$name"
logged "$name"
echo "     process $pid $(outcome "$name")"
run "no process of the name left: nothing to do" "$name"
run "no process name: status 1"

echo
echo "4. Signal: no bridge needed; SIGTERM asks, and the wait ends when the application does"
name=saver-$tag
id=demo.saver.$tag
start_app "$name" "$id" --close-delay 300
run "SIGTERM, wait up to 30 s, then SIGKILL what is left; say each step" "$name" --signal TERM -v
echo "     process $pid $(outcome "$name"), 300 ms after SIGTERM; stopwell ended right after it"
name=deaf-$tag
id=demo.deaf.$tag
start_app "$name" "$id" --ignore-sigterm
run "it ignores SIGTERM: wait up to 1 s, then SIGKILL" "$name" --signal TERM -k 1 -v
echo "     process $pid $(outcome "$name") once the second had passed"
run "an unknown signal: status 2, nothing is done" "$name" --signal NOPE

# The desktop scene: a real editor under Xvfb (examples/demo_desktop.sh).
source "$(dirname "${BASH_SOURCE[0]}")/demo_desktop.sh"
