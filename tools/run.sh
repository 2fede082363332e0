#!/usr/bin/env bash
# Sets up, builds and starts the editor on the bundled sample data file.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/deps.sh build
cmake -S . -B build -DQV_TESTS=OFF -DQV_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target quilvermarch quilvermarch-gendata >/dev/null
mkdir -p sample
[ -f sample/dalvex.dat ] || build/quilvermarch-gendata sample/dalvex.dat
cd sample
exec ../build/quilvermarch "$@" dalvex.dat
