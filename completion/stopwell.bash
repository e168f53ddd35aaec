# bash completion for stopwell: its options, the signal names after --signal, the bridge
# identifiers served in the user's runtime directory after -p, and the names of the running
# processes for NAME. Installed as share/bash-completion/completions/stopwell; it needs nothing
# from the bash-completion package.

# The signals stopwell knows by name (without SIG), as src/stopwell/signal_name.cpp lists them.
_stopwell_signals="HUP INT QUIT ILL TRAP ABRT BUS FPE KILL USR1 SEGV USR2 PIPE ALRM TERM CHLD CONT
STOP TSTP TTIN TTOU URG XCPU XFSZ PROF VTALRM SYS WINCH"

_stopwell_options="-p --package -t --target --signal -k --timeout -s --skip-kill -v --verbose
--tree --signal-all --exit-status --close-windows -h --help --version"

# The options that take a value; each may be written with one dash or two.
_stopwell_takes_value() {
  case ${1#-} in
    -package | package | -p | p | -target | target | -t | t | -signal | signal | -timeout | timeout | -k | k)
      return 0 ;;
  esac
  return 1
}

# Signal names starting with $1, in any case, with or without SIG, written back in the case
# and with the SIG prefix the user began with.
_stopwell_signal_names() {
  local cur=$1 upper=${1^^} prefix= name
  if [[ $upper == SIG* ]]; then
    prefix=${cur:0:3}
    upper=${upper:3}
  fi
  for name in $_stopwell_signals; do
    [[ $name == "$upper"* ]] || continue
    [[ $cur == *[a-z]* ]] && name=${name,,}
    COMPREPLY+=("$prefix$name")
  done
}

# The candidates among the words after $1 that begin with $1, each once. Not compgen -W, which
# expands each word: a process named $(...) would run its text.
_stopwell_matching() {
  local cur=$1 word
  local -A seen=()
  shift
  for word; do
    [[ $word == "$cur"* && -z ${seen[$word]+x} ]] || continue
    seen[$word]=1
    COMPREPLY+=("$word")
  done
}

# The name of every running process, as stopwell matches it: the kernel's name, or, when the
# kernel kept only its first 15 bytes, the file name of argv[0] that begins with them.
_stopwell_process_names() {
  local dir name argv0 names=()
  for dir in /proc/[0-9]*; do
    IFS= read -r name 2> /dev/null < "$dir/comm" || continue
    if ((${#name} == 15)); then
      IFS= read -r -d '' argv0 2> /dev/null < "$dir/cmdline"
      argv0=${argv0##*/}
      [[ $argv0 == "$name"* ]] && name=$argv0
    fi
    names+=("$name")
  done
  _stopwell_matching "$1" "${names[@]}"
}

# The bridge identifiers served in the user's runtime directory (a relative XDG_RUNTIME_DIR
# counts as unset, as for the bridge library).
_stopwell_identifiers() {
  local dir=/tmp/vantle-$UID
  [[ $XDG_RUNTIME_DIR == /* ]] && dir=$XDG_RUNTIME_DIR/vantle
  local socket ids=()
  for socket in "$dir"/*; do
    [[ -S $socket ]] && ids+=("${socket##*/}")
  done
  _stopwell_matching "$1" "${ids[@]}"
}

_stopwell() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  if [[ $prev == -* ]] && _stopwell_takes_value "$prev"; then
    case ${prev#-} in
      -signal | signal) _stopwell_signal_names "$cur" ;;
      -package | package | -p | p) _stopwell_identifiers "$cur" ;;
    esac
    return 0
  fi
  if [[ $cur == -* ]]; then
    _stopwell_matching "$cur" $_stopwell_options
    return 0
  fi
  _stopwell_process_names "$cur"
}

complete -F _stopwell stopwell
