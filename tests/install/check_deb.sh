#!/usr/bin/env bash
# The Debian package as `make deb` builds it (tools/build-deb), on this machine: installed with
# dpkg -i, used (the tool closes the packaged sample application under a made-up name; a CMake
# project and the README's pkg-config line build against the installed library and their
# programs run with no environment), removed with dpkg -r, and nothing left behind: the file
# list of every directory the package wrote into is the same before and after.
# The package is ours (stopwell): the script refuses to run when it is installed already, and
# removes it again on any failure. Needs root; exits 77 (skipped) otherwise.
# Usage: check_deb.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
[ "$(id -u)" -eq 0 ] || { echo "skipped: installing a package needs root"; exit 77; }
if dpkg-query -W -f='${db:Status-Status}' stopwell 2> /dev/null | grep -qv '^not-installed$'; then
  echo "the stopwell package is installed on this machine already; not touching it"
  exit 1
fi

work=$(mktemp -d)
installed=0
app_pid=
# dpkg_locked ARG...: dpkg ARG..., tried again while another installation on this machine holds
# dpkg's lock (up to ten minutes).
dpkg_locked() {
  local _
  for _ in $(seq 120); do
    if dpkg "$@" > "$work/dpkg.log" 2>&1; then return 0; fi
    grep -qi 'lock' "$work/dpkg.log" || break
    sleep 5
  done
  cat "$work/dpkg.log"
  return 1
}
cleanup() {
  if [ -n "$app_pid" ]; then
    kill -KILL "$app_pid" 2> /dev/null || true
    wait "$app_pid" 2> /dev/null || true
  fi
  if ((installed)); then dpkg_locked -r stopwell || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The package, built like `make deb` in a tree of its own beside the test's (kept for the next
# run), with the test tree's compiler launcher.
launcher=$(sed -n 's/^CMAKE_CXX_COMPILER_LAUNCHER:[A-Z]*=//p' "$build/CMakeCache.txt")
deb=$("$source/tools/build-deb" "$build/package-test" \
  ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher -DCMAKE_C_COMPILER_LAUNCHER=$launcher} |
  tail -n 1)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|' > "$work/contents"
for file in /usr/bin/stopwell /usr/bin/vantle-sample-app "/usr/lib/$multiarch/libvantle.so.1" \
            "/usr/lib/$multiarch/libpexor.so.1" "/usr/lib/$multiarch/pkgconfig/vantle.pc" \
            "/usr/lib/$multiarch/cmake/vantle/vantleConfig.cmake" /usr/include/vantle/vantle.h \
            /usr/include/velum/velum.hpp /usr/share/cmake/velum/velumConfig.cmake \
            /usr/share/man/man1/stopwell.1 /usr/share/doc/stopwell/vantle.md \
            /usr/share/bash-completion/completions/stopwell /usr/share/zsh/vendor-completions/_stopwell; do
  grep -qx -- "$file" "$work/contents" || { echo "the package lacks $file"; exit 1; }
done
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || { echo "the package declares no dependencies"; exit 1; }

# What exists now in every directory the package writes into (the nearest existing directory
# above each of its files), and the package database's own files.
roots=$(grep '/$' -v "$work/contents" | while read -r file; do
  dir=$(dirname "$file")
  while [ ! -d "$dir" ]; do dir=$(dirname "$dir"); done
  echo "$dir"
done | sort -u)
snapshot() {
  # shellcheck disable=SC2086
  find $roots -xdev -maxdepth 3 | sort
  find /var/lib/dpkg/info -name 'stopwell[.:]*' | sort
}
snapshot > "$work/before"

dpkg_locked -i "$deb" || exit 1
installed=1
[ "$(dpkg-query -W -f='${db:Status-Status}' stopwell)" = installed ] || { echo "dpkg -i did not install it"; exit 1; }

# The tool, as installed: no process name is status 1; it closes an application by name.
status=0
env -u LD_LIBRARY_PATH /usr/bin/stopwell || status=$?
[ "$status" -eq 1 ] || { echo "stopwell without arguments exited $status, not 1"; exit 1; }
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
# close_gracefully PROGRAM ARG...: runs PROGRAM ARG... under a made-up name (the name of a link
# to it), serving the made-up identifier given as its last argument, and closes it with the
# installed stopwell: it must answer and exit 0 on its own, before any SIGKILL.
close_gracefully() {
  local program=$1 name identifier
  shift
  name="deb-$$-$RANDOM"
  identifier=${*: -1}
  ln -s "$program" "$work/$name"
  env -u LD_LIBRARY_PATH "$work/$name" "$@" < /dev/null > "$work/$name.out" 2>&1 &
  app_pid=$!
  for _ in $(seq 100); do
    grep -q '^ready$' "$work/$name.out" 2> /dev/null && break
    sleep 0.1
  done
  grep -q '^ready$' "$work/$name.out" || { echo "$program did not get ready:"; cat "$work/$name.out"; exit 1; }
  env -u LD_LIBRARY_PATH /usr/bin/stopwell "$name" -p "$identifier" -k 20
  local app_status=0
  wait "$app_pid" || app_status=$?
  app_pid=
  [ "$app_status" -eq 0 ] || { echo "$program ended with status $app_status, not closed"; exit 1; }
}
close_gracefully /usr/bin/vantle-sample-app --package "org.stopwell.deb.sample.$$"

# Projects of someone else's against the installed package, with no search path given: the CMake
# packages and the README's pkg-config line as it stands there.
cmake -S "$source/tests/install/consumer" -B "$work/consumer" -G Ninja \
  -DPOLL_APP_SOURCE="$source/examples/poll_app.c" > /dev/null
cmake --build "$work/consumer" > /dev/null
[ "$("$work/consumer/consumer" | head -n 1)" = '{"name":"consumer","tags":["a","b"]}' ] ||
  { echo "the velum consumer printed something else"; exit 1; }
close_gracefully "$work/consumer/poll_app" "org.stopwell.deb.cmake.$$"
line=$(grep -m1 '^cc .*pkg-config .*vantle' "$source/README.md" | sed 's/[[:space:]]*#.*//')
mkdir "$work/pkgconfig"
cp "$source/examples/poll_app.c" "$work/pkgconfig/"
(cd "$work/pkgconfig" && unset PKG_CONFIG_PATH && eval "$line") || { echo "the README's line failed: $line"; exit 1; }
program=$(find "$work/pkgconfig" -type f -perm -u+x)
if readelf -d "$program" | grep -q RUNPATH; then
  echo "a program linked against the system's library carries a run path"; exit 1
fi
close_gracefully "$program" "org.stopwell.deb.pkgconfig.$$"

dpkg_locked -r stopwell || exit 1
installed=0
[ "$(dpkg-query -W -f='${db:Status-Status}' stopwell 2> /dev/null || echo not-installed)" = not-installed ] ||
  { echo "dpkg -r left the package behind: $(dpkg-query -W -f='${db:Status-Status}' stopwell)"; exit 1; }

# Nothing left, and nothing that was there before taken away. A path that appeared meanwhile and
# that dpkg gives to another package comes from another installation on this shared machine.
snapshot > "$work/after"
left=$(comm -13 "$work/before" "$work/after" | while read -r path; do
  dpkg -S "$path" > /dev/null 2>&1 || echo "$path"
done)
gone=$(comm -23 "$work/before" "$work/after" | comm -12 - <(sed 's|/$||' "$work/contents" | sort))
[ -z "$left$gone" ] || { printf 'install and removal changed the file list:\nleft:\n%s\ngone:\n%s\n' "$left" "$gone"; exit 1; }
echo "the Debian package installs, serves a tool and two consumer builds, and removes without a trace"
