#!/usr/bin/env bash
# Installs what the benchmarks need beyond the test build: Google Benchmark, the peer JSON
# libraries and hyperfine. Does nothing when all are present. Not part of CI.
set -euo pipefail

packages=(make cmake ninja-build g++ python3 libbenchmark-dev nlohmann-json3-dev rapidjson-dev
  libboost-json1.81-dev libjsoncpp-dev libsimdjson-dev hyperfine)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi
