#!/usr/bin/env bash
# Demonstration: start a throw-away process under a freshly made-up name and end it with
# stopwell, saying what happened at each step.
#
#   examples/demo.sh [BUILD_DIR]    (default: build/default)
set -uo pipefail

build=${1:-build/default}
stopwell=$build/bin/stopwell
if [[ ! -x $stopwell ]]; then
  echo "demo: $stopwell not found; build first (make build)" >&2
  exit 2
fi

# The process is sleep started through a link named demo-XXXXXX: the kernel names a process
# after the file it executes. The script itself signals nothing but this one pid.
workdir=$(mktemp -d /tmp/stopwell-demo.XXXXXX)
name=demo-${workdir##*.}
ln -s "$(command -v sleep)" "$workdir/$name"

# Started from a subshell, so that this shell neither waits for it nor reports its end.
pid=$("$workdir/$name" 600 </dev/null >/dev/null 2>&1 & echo $!)

ours() {  # the pid still belongs to the demo's process
  [[ $(cat "/proc/$pid/comm" 2>/dev/null) == "$name" ]]
}
cleanup() {
  ours && kill -KILL "$pid" 2>/dev/null
  rm -rf "$workdir"
}
trap cleanup EXIT
trap "exit 130" INT TERM HUP PIPE  # so that cleanup runs on these too

for _ in $(seq 100); do  # until the child runs the program under its name
  ours && break
  sleep 0.05
done

state() {
  local stat
  stat=$(cat "/proc/$pid/stat" 2>/dev/null) || { echo "gone"; return; }
  stat=${stat##*) }
  case ${stat:0:1} in Z|X) echo "gone" ;; *) echo "running" ;; esac
}

run() {  # note, then the arguments
  local note=$1
  shift
  echo "\$ stopwell $*    # $note"
  "$stopwell" "$@"
  local status=$?
  sleep 0.2  # time for a signal that was sent to take effect
  echo "  exit status $status; process $pid ($name) is $(state)"
}

echo "started process $pid under the made-up name $name"
run "skip the force stage: nothing is killed" "$name" --skip-kill
run "SIGKILL to every process of the name" "$name"
run "no process of the name left: nothing to do" "$name"
echo "\$ stopwell"
"$stopwell"
echo "  exit status $? (no process name: nothing done)"
