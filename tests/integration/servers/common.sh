# Shared by the real-server scenarios. Each scenario runs as the first process of a PID
# namespace of its own (unshare --pid --fork --mount-proc), so the servers' fixed names reach
# only the servers it started; when it ends, the namespace and everything in it end too.
# Usage of a scenario: SCENARIO STOPWELL WORKDIR. It prints "check NAME ok" or
# "check NAME fail DETAIL" lines and "time NAME MS" lines for the test to read.

set -u
STOPWELL=$1
WORK=$2
chmod 755 "$WORK"

check() {  # check NAME CONDITION-COMMAND... : runs the command, reports the outcome
  local name=$1; shift
  if "$@"; then echo "check $name ok"; else echo "check $name fail: $*"; fi
}

not_in() {  # not_in FILE PATTERN: FILE exists and has no line matching PATTERN
  [ -f "$1" ] && ! grep -q -- "$2" "$1"
}

now_ms() { date +%s%3N; }

# Runs stopwell with the arguments, records its status and time under NAME.
stop_timed() {
  local name=$1; shift
  local start=$(now_ms)
  "$STOPWELL" "$@" --exit-status
  local status=$?
  echo "time $name $(( $(now_ms) - start ))"
  check "$name-status-0" [ "$status" -eq 0 ]
}

wait_for() {  # wait_for SECONDS COMMAND...: until the command succeeds
  local tries=$(( $1 * 20 )); shift
  until "$@" 2>/dev/null; do
    tries=$((tries - 1)); [ "$tries" -gt 0 ] || return 1
    sleep 0.05
  done
}
