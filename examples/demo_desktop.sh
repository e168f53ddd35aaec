# Demonstration scene, sourced by examples/demo.sh (it uses that script's run, outcome, pids,
# names, workdir and tag): a real editor (mousepad) under Xvfb, asked to close the way the
# desktop asks, through its window (--close-windows). Once with nothing unsaved: it closes by
# itself. Once with unsaved text: it shows its Save dialog, and -s leaves it running; a
# picture of the screen goes to build/demo/. Every program runs under a made-up name.

desktop_scene() {
  local program
  for program in Xvfb openbox mousepad dbus-daemon xdotool xprop import; do
    if ! command -v "$program" >/dev/null; then
      echo "   skipped: $program is not installed (make demo installs the desktop packages)"
      return 0
    fi
  done
  local shots
  shots=$(realpath -m "$build/../demo")
  mkdir -p "$shots"

  # An X server on a free display number that takes only the scene's cookie: one entry of an X
  # authority file, each field after the family preceded by its big-endian 16-bit length.
  local display number
  for _ in $(seq 20); do
    number=$((RANDOM % 9000 + 1000))
    [[ -e /tmp/.X$number-lock || -e /tmp/.X11-unix/X$number ]] || break
  done
  display=:$number
  field() { printf "\\x$(printf %02x $((${#1} >> 8)))\\x$(printf %02x $((${#1} & 255)))%s" "$1"; }
  { printf '\x01\x00'; field "$(hostname)"; field "$number"; field MIT-MAGIC-COOKIE-1
    printf '\x00\x10'; head -c 16 /dev/urandom; } >"$workdir/Xauthority"
  mkdir -p "$workdir/home" "$workdir/xdg-runtime"
  chmod 700 "$workdir/xdg-runtime"

  # start_desktop NAME PROGRAM [ARG...]: starts PROGRAM under the made-up name NAME in the
  # scene's session; sets $pid. A watcher notes its exit status in NAME.status.
  start_desktop() {
    local name=$1 program=$2
    shift 2
    ln -s "$(command -v "$program")" "$workdir/$name"
    ( env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$workdir/home" \
        XDG_RUNTIME_DIR="$workdir/xdg-runtime" XDG_CONFIG_HOME="$workdir/home/.config" \
        XDG_CACHE_HOME="$workdir/home/.cache" XDG_DATA_HOME="$workdir/home/.local/share" \
        NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory DISPLAY="$display" XAUTHORITY="$workdir/Xauthority" \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$workdir/xdg-runtime/bus" \
        "$workdir/$name" "$@" >"$workdir/$name.out" 2>&1 &
      echo $! >"$workdir/$name.pid"
      wait $!
      echo $? >"$workdir/$name.status" ) 2>/dev/null &
    for _ in $(seq 100); do [[ -s $workdir/$name.pid ]] && break; sleep 0.05; done
    pid=$(cat "$workdir/$name.pid")
    pids+=("$pid")
    names+=("$name")
  }
  on_display() { DISPLAY=$display XAUTHORITY=$workdir/Xauthority "$@"; }
  # editor_window PID: waits up to 20 s for the first viewable window of process PID.
  editor_window() {
    local window
    for _ in $(seq 100); do
      window=$(on_display xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n 1)
      [[ -n $window ]] && { printf '0x%x\n' "$window"; return 0; }
      sleep 0.2
    done
    return 1
  }
  # The session's servers, asked to end with SIGTERM so that Xvfb removes its lock and socket.
  local servers=()
  stop_servers() {
    local server
    for server in "${servers[@]}"; do kill -TERM "$server" 2>/dev/null; done
    for _ in $(seq 100); do
      local alive=0
      for server in "${servers[@]}"; do kill -0 "$server" 2>/dev/null && alive=1; done
      ((alive)) || break
      sleep 0.05
    done
  }

  start_desktop "xvfb-$tag" Xvfb "$display" -auth "$workdir/Xauthority" -nolisten tcp \
    -noreset -screen 0 1024x640x24
  servers+=("$pid")
  for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$number ]] && break; sleep 0.05; done
  start_desktop "bus-$tag" dbus-daemon --session --nofork --nopidfile \
    --address="unix:path=$workdir/xdg-runtime/bus"
  servers+=("$pid")
  start_desktop "openbox-$tag" openbox
  servers+=("$pid")
  for _ in $(seq 100); do
    on_display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.05
  done
  sleep 1  # openbox names itself before it manages new windows
  echo "   X server on $display with openbox and a session bus, all under made-up names"

  local name=editor-$tag window
  start_desktop "$name" mousepad
  if ! window=$(editor_window "$pid"); then
    echo "   the editor showed no window; skipped"
    stop_servers
    return 0
  fi
  echo "   started mousepad as process $pid named $name, nothing typed; its window is $window"
  run "ask its windows to close (WM_DELETE_WINDOW); say each step" "$name" --close-windows -v
  echo "     process $pid $(outcome "$name")"

  name=notes-$tag
  start_desktop "$name" mousepad
  if ! window=$(editor_window "$pid"); then
    echo "   the editor showed no window; skipped"
    stop_servers
    return 0
  fi
  on_display xdotool windowfocus --sync "$window"
  on_display xdotool type --delay 20 "Notes nobody has saved yet."
  echo "   started mousepad as process $pid named $name and typed a line into it"
  run "ask its windows to close, wait 3 s, no SIGKILL" "$name" --close-windows -k 3 -s -v
  local shot=$shots/save-dialog.png dialog
  dialog=$(on_display xdotool search --all --onlyvisible --pid "$pid" --name "Save" 2>/dev/null | head -n 1)
  echo "     process $pid $(outcome "$name" 1), with its dialog \"$(on_display xdotool getwindowname "${dialog:-0}" 2>/dev/null)\""
  if on_display import -window root "$shot" 2>/dev/null; then
    echo "     a picture of the screen with the dialog: $shot"
  fi
  kill -KILL "$pid" 2>/dev/null
  stop_servers
}

echo
echo "5. A desktop editor, asked through its window the way its close button asks"
desktop_scene
