#!/usr/bin/env bash
# Sets up, builds and passes every test: the normal build, the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, short fuzz runs, the
# Debian package's contents, and a build of the benchmark.
set -euo pipefail
export CTEST_OUTPUT_ON_FAILURE=1
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/deps.sh test
# One job a CPU this process may use: those it may run on (nproc), or fewer
# where the cgroup's quota gives it less time (a container of 2 CPUs on a
# larger host).
jobs=$(nproc)
if read -r quota period 2>/dev/null </sys/fs/cgroup/cpu.max && [ "$quota" != max ]; then
  quota_cpus=$(((quota + period - 1) / period))
  if [ "$quota_cpus" -lt "$jobs" ]; then jobs=$quota_cpus; fi
fi
fuzz_seconds=${QV_FUZZ_SECONDS:-20}

echo "== build and test"
cmake -S . -B build -DQV_TESTS=ON -DQV_BENCH=ON -DQV_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 300) | tee build/ctest.log

echo "== sanitizers"
cmake -S . -B build-asan -DQV_TESTS=ON -DQV_BENCH=OFF -DQV_SANITIZE=ON -DQV_WERROR=ON \
  -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --output-on-failure -j"$jobs" --timeout 600) | tee build-asan/ctest.log

echo "== fuzzing, ${fuzz_seconds} s a target"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DQV_TESTS=OFF -DQV_BENCH=OFF -DQV_FUZZ=ON \
  -DQV_WERROR=ON >/dev/null
cmake --build build-fuzz -j"$jobs"
bash tests/fuzz/run.sh build-fuzz "$fuzz_seconds"

echo "== package"
bash tools/check-package.sh build

# ctest's own summary lines, added up: "N% tests passed, F tests failed out of T".
total=0
failed=0
for log in build/ctest.log build-asan/ctest.log; do
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  t=${line##* }
  f=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed.*/\1/')
  total=$((total + t))
  failed=$((failed + f))
done
echo "== all checks passed"
echo "tests: $((total - failed)) passed, $failed failed"
