#!/usr/bin/env bash
# The bash completion as bash-completion loads it: sourced on its own, asked for the candidates of
# a command line as a user's <TAB> asks. A sample application runs under a made-up name longer
# than the kernel keeps (so the completion must give the full name back) and serves a made-up
# bridge identifier in a runtime directory of the test's own; a copy of sleep runs under a
# made-up name that a shell would expand, which the completion must offer as it is. Both are
# ended by their pids.
# Usage: check_completion.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill -KILL "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

name="completion-test-$$-$RANDOM"
identifier="org.stopwell.completion.$name"
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
ln -s "$(realpath "$build/bin/vantle-sample-app")" "$work/$name"
"$work/$name" --package "$identifier" < /dev/null > "$work/app.out" 2>&1 &
pids+=($!)
odd_name="\$(echo x)-$((RANDOM % 10000))"
cp "$(command -v sleep)" "$work/$odd_name"
"$work/$odd_name" 300 &
pids+=($!)
for _ in $(seq 100); do
  grep -q '^ready$' "$work/app.out" 2> /dev/null && [[ $(cat "/proc/${pids[1]}/comm") == "$odd_name" ]] && break
  sleep 0.1
done
grep -q '^ready$' "$work/app.out" || { echo "the sample application did not get ready"; exit 1; }

# shellcheck source=/dev/null
source "$source/completion/stopwell.bash"
[[ $(complete -p stopwell) == "complete -F _stopwell stopwell" ]] ||
  { echo "the completion is not registered for stopwell: $(complete -p stopwell)"; exit 1; }

# candidates WORD...: what <TAB> offers after the words of a command line, the last one being
# the word under the cursor; sorted, on one line.
candidates() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _stopwell stopwell "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
}

failures=0
# Command line (words separated by |, the last one under the cursor) and the expected candidates.
while IFS= read -r line && IFS= read -r expected; do
  IFS='|' read -r -a words <<< "$line"
  [[ $line == *'|' ]] && words+=("")  # an empty word under the cursor
  got=$(candidates "${words[@]}")
  if [[ $got != "$expected" ]]; then
    printf 'stopwell %s<TAB>\n  expected: %s\n  got:      %s\n' "${words[*]:1}" "$expected" "$got"
    failures=$((failures + 1))
  fi
done << EOF
stopwell|--sig
--signal --signal-all
stopwell|--signal|T
TERM TRAP TSTP TTIN TTOU
stopwell|$name|--signal|sigk
sigkill
stopwell|-signal|SIGU
SIGURG SIGUSR1 SIGUSR2
stopwell|--v
--verbose --version
stopwell|-
$(printf '%s\n' -h -k -p -s -t -v --close-windows --exit-status --help --package --signal \
  --signal-all --skip-kill --target --timeout --tree --verbose --version | sort | paste -sd ' ')
stopwell|${name:0:20}
$name
stopwell|-v|--tree|${name:0:12}
$name
stopwell|-p|org.stopwell.completion.$name
org.stopwell.completion.$name
stopwell|$name|--package|
$identifier
stopwell|$name|-k|

stopwell|--signal|TERM|\$(echo
$odd_name
EOF

[[ $failures -eq 0 ]] || exit 1
echo "bash completion: options, signal names, process names and bridge identifiers"
