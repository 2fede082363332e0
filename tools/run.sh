#!/usr/bin/env bash
# Sets up, builds every program and starts the editor on the bundled sample
# data file. build/ is configured as a plain `cmake -S . -B build` configures
# it, so its cache holds no choice of this script's: a later configure or
# build there (the tests, the benchmark, an install) finds it as it would
# have made it itself.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/deps.sh build
echo "== configuring build/"
cmake -S . -B build >/dev/null
echo "== building the programs and their manual pages in build/"
cmake --build build -j"$(nproc)" --target programs
mkdir -p sample
[ -f sample/dalvex.dat ] || build/quilvermarch-gendata sample/dalvex.dat
cd sample
exec ../build/quilvermarch "$@" dalvex.dat
