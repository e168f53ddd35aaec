#!/usr/bin/env bash
# Installs the build tree into a fresh prefix, checks the layout, then builds and runs a small
# project that finds velum through find_package.
# Usage: check_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" > /dev/null
for file in bin/stopwell libs/libpexor.so libs/libvantle.so share/man/man1/stopwell.1 \
            include/velum/velum.hpp share/cmake/velum/velumConfig.cmake; do
  [ -e "$work/prefix/$file" ] || { echo "missing from the install tree: $file"; exit 1; }
done
# The installed tool finds its libraries beside it, with no environment.
status=0
env -u LD_LIBRARY_PATH "$work/prefix/bin/stopwell" || status=$?
[ "$status" -eq 1 ] || { echo "installed stopwell without arguments exited $status, not 1"; exit 1; }

cmake -S "$source/tests/install/consumer" -B "$work/consumer" -G Ninja \
      -DCMAKE_PREFIX_PATH="$work/prefix" > /dev/null
cmake --build "$work/consumer" > /dev/null
output=$("$work/consumer/consumer")
expected='{"name":"consumer","tags":["a","b"]}
{"name":"changed","tags":["a","b"]}'
[ "$output" = "$expected" ] || { printf 'consumer printed:\n%s\n' "$output"; exit 1; }
echo "install tree and find_package(velum) work"
