#!/usr/bin/env bash
# Installs the build tree into a fresh prefix and checks it as its users meet it: the layout
# (GNUInstallDirs), the installed tool finding its libraries with no environment, a project that
# finds velum and vantle through find_package, examples/poll_app.c built with pkg-config, and
# both builds of that application closed gracefully by the installed stopwell.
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
            include/velum/velum.hpp share/cmake/velum/velumConfig.cmake; do
  [ -e "$prefix/$file" ] || { echo "missing from the install tree: $file"; exit 1; }
done
# The installed tool finds its libraries beside it, with no environment.
status=0
env -u LD_LIBRARY_PATH "$prefix/bin/stopwell" || status=$?
[ "$status" -eq 1 ] || { echo "installed stopwell without arguments exited $status, not 1"; exit 1; }

# A sanitized build installs a sanitized libvantle, which only programs built the same way load.
sanitize=
if grep -q '^STOPWELL_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt"; then
  sanitize="-fsanitize=address,undefined"
fi

# A project of someone else's: velum and vantle through find_package.
cmake -S "$source/tests/install/consumer" -B "$work/consumer" -G Ninja \
      -DCMAKE_PREFIX_PATH="$prefix" -DPOLL_APP_SOURCE="$source/examples/poll_app.c" \
      -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" > /dev/null
cmake --build "$work/consumer" > /dev/null
output=$("$work/consumer/consumer")
expected='{"name":"consumer","tags":["a","b"]}
{"name":"changed","tags":["a","b"]}'
[ "$output" = "$expected" ] || { printf 'consumer printed:\n%s\n' "$output"; exit 1; }

# The same application built the plain C way, with pkg-config.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
cc -Wall -Wextra -Werror $sanitize -o "$work/poll_app_pkgconfig" "$source/examples/poll_app.c" \
   $(pkg-config --cflags --libs vantle) -Wl,-rpath,"$prefix/$libdir"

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
close_gracefully "$work/consumer/poll_app"
close_gracefully "$work/poll_app_pkgconfig"
echo "install tree, find_package(velum), find_package(vantle) and pkg-config vantle work"
