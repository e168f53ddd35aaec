#!/usr/bin/env bash
# Installs the build tree into a fresh prefix and checks it as its users meet it: the layout
# (GNUInstallDirs), the libraries as a distribution ships them (sonames with version links, only
# their C functions exported, no debug info), the installed tool finding its libraries with no
# environment, a project that finds velum and vantle through find_package and is installed in turn,
# and examples/poll_app.c built with the README's pkg-config line as written there; every build of
# that application is closed gracefully by the installed stopwell, with no LD_LIBRARY_PATH.
# Usage: check_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
app_pid=
cleanup() {
  # Only the application this script started, by its pid.
  if [ -n "$app_pid" ]; then kill -KILL "$app_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" > /dev/null
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
libdir=${libdir:-lib}
for file in bin/stopwell bin/vantle-sample-app "$libdir/libpexor.so" "$libdir/libvantle.so" \
            include/vantle/vantle.h "$libdir/pkgconfig/vantle.pc" \
            "$libdir/cmake/vantle/vantleConfig.cmake" share/man/man1/stopwell.1 \
            include/velum/velum.hpp share/cmake/velum/velumConfig.cmake \
            share/doc/stopwell/README.md share/doc/stopwell/vantle.md share/doc/stopwell/velum.md \
            share/doc/stopwell/architecture.md share/bash-completion/completions/stopwell \
            share/zsh/vendor-completions/_stopwell; do
  [ -e "$prefix/$file" ] || { echo "missing from the install tree: $file"; exit 1; }
done

# Each library: the development link to the soname, the soname to the file, the soname inside
# the file; only the functions of its C header exported; no debug info. Nor in the programs.
for library in pexor:Pxr vantle:Vtl; do
  name=lib${library%%:*}.so
  [ "$(readlink "$prefix/$libdir/$name")" = "$name.1" ] || { echo "$name does not link to $name.1"; exit 1; }
  [ -f "$(realpath "$prefix/$libdir/$name.1")" ] || { echo "$name.1 links to no file"; exit 1; }
  readelf -d "$prefix/$libdir/$name.1" | grep -qF "Library soname: [$name.1]" ||
    { echo "$name.1 lacks the soname $name.1:"; readelf -d "$prefix/$libdir/$name.1"; exit 1; }
  others=$(nm -D --defined-only "$prefix/$libdir/$name.1" | awk '{ print $NF }' | grep -v "^${library#*:}" || true)
  [ -z "$others" ] || { printf '%s exports more than its C functions:\n%s\n' "$name.1" "$others"; exit 1; }
done
for file in "$libdir/libpexor.so.1" "$libdir/libvantle.so.1" bin/stopwell bin/vantle-sample-app; do
  if readelf -S "$(realpath "$prefix/$file")" | grep -q '\.debug_'; then
    echo "$file is installed with debug info"; exit 1
  fi
done
readelf -d "$prefix/bin/stopwell" | grep -qF 'Shared library: [libvantle.so.1]' ||
  { echo "stopwell does not load libvantle by its soname"; exit 1; }
readelf -d "$prefix/bin/stopwell" | grep -qF 'Shared library: [libpexor.so.1]' ||
  { echo "stopwell does not load libpexor by its soname"; exit 1; }

# The installed tool finds its libraries beside it, with no environment.
status=0
env -u LD_LIBRARY_PATH "$prefix/bin/stopwell" || status=$?
[ "$status" -eq 1 ] || { echo "installed stopwell without arguments exited $status, not 1"; exit 1; }
unset LD_LIBRARY_PATH

# A sanitized build installs a sanitized libvantle, which only programs built the same way load.
sanitize=
if grep -q '^STOPWELL_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt"; then
  sanitize="-fsanitize=address,undefined"
fi

# A project of someone else's: velum and vantle through find_package, installed into a prefix
# of its own.
cmake -S "$source/tests/install/consumer" -B "$work/consumer" -G Ninja \
      -DCMAKE_PREFIX_PATH="$prefix" -DPOLL_APP_SOURCE="$source/examples/poll_app.c" \
      -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" > /dev/null
cmake --build "$work/consumer" > /dev/null
cmake --install "$work/consumer" --prefix "$work/consumer-prefix" > /dev/null
output=$("$work/consumer-prefix/bin/consumer")
expected='{"name":"consumer","tags":["a","b"]}
{"name":"changed","tags":["a","b"]}'
[ "$output" = "$expected" ] || { printf 'consumer printed:\n%s\n' "$output"; exit 1; }

# The same application built the plain C way, with the README's pkg-config line as it stands
# there, in a directory holding poll_app.c. A sanitized build's compiler needs the same
# sanitizer flags as the library, which the line cannot carry: `cc` adds them.
line=$(grep -m1 '^cc .*pkg-config .*vantle' "$source/README.md" | sed 's/[[:space:]]*#.*//')
[ -n "$line" ] || { echo "README.md has no pkg-config line for vantle"; exit 1; }
mkdir "$work/pkgconfig"
cp "$source/examples/poll_app.c" "$work/pkgconfig/"
cc() { command cc $sanitize "$@"; }
(cd "$work/pkgconfig" && export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig && eval "$line") ||
  { echo "the README's line failed: $line"; exit 1; }
program=$(find "$work/pkgconfig" -type f -perm -u+x)
[ -n "$program" ] || { echo "the README's line built no program: $line"; exit 1; }

# Runs one build of poll_app under a made-up name, and closes it with the installed stopwell:
# it must answer the close request and exit 0 on its own, before any SIGKILL.
close_gracefully() {
  local program=$1
  local name identifier runtime
  name="poll-$$-$RANDOM"
  identifier="org.stopwell.install.$name"
  runtime=$(mktemp -d "$work/run.XXXXXX")
  cp "$program" "$work/$name"
  XDG_RUNTIME_DIR=$runtime "$work/$name" "$identifier" < /dev/null > "$work/$name.out" &
  app_pid=$!
  for _ in $(seq 100); do
    grep -q '^ready$' "$work/$name.out" 2> /dev/null && break
    sleep 0.1
  done
  grep -q '^ready$' "$work/$name.out" || { echo "$program did not get ready"; exit 1; }
  XDG_RUNTIME_DIR=$runtime "$prefix/bin/stopwell" "$name" -p "$identifier" -k 20
  local app_status=0
  wait "$app_pid" || app_status=$?
  app_pid=
  [ "$app_status" -eq 0 ] || { echo "$program ended with status $app_status, not closed"; exit 1; }
}
close_gracefully "$work/consumer-prefix/bin/poll_app"
close_gracefully "$program"

# make uninstall: every file the install wrote goes, and the directories of the project's own.
"$source/tools/uninstall" "$build" > /dev/null
left=$(find "$prefix" -not -type d; find "$prefix" -type d | grep -E '/(stopwell|vantle|velum|pexor)(/|$)' || true)
[ -z "$left" ] || { printf 'uninstall left:\n%s\n' "$left"; exit 1; }
echo "install tree, sonames, exports, find_package(velum), find_package(vantle), pkg-config vantle and uninstall work"
