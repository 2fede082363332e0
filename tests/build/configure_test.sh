#!/usr/bin/env bash
# A packager's configure: with only the build packages there, a plain
# configure succeeds, builds the programs without the tests and the benchmark
# and says so once; asking for them with a package missing fails and names it.
# GoogleTest is hidden with CMAKE_DISABLE_FIND_PACKAGE_GTest, libvterm with a
# pkg-config search path that holds every other package's file.
# Usage: configure_test.sh CMAKE SOURCE_DIR
set -uo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 CMAKE SOURCE_DIR" >&2
  exit 64
fi
cmake=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The system's pkg-config files, libvterm's left out.
mkdir "$work/pc"
IFS=: read -r -a pc_dirs <<<"$(pkg-config --variable pc_path pkg-config)"
for dir in "${pc_dirs[@]}"; do
  for pc in "$dir"/*.pc; do
    [ -e "$pc" ] && [ "$(basename "$pc")" != vterm.pc ] && ln -sf "$pc" "$work/pc/"
  done
done
[ -e "$work/pc/tinfo.pc" ] || { echo "FAIL: no tinfo.pc in ${pc_dirs[*]}" >&2; exit 1; }

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

notice="Quilvermarch: the tests and the benchmark are not built, since GoogleTest (libgtest-dev) and libvterm (libvterm-dev) are not found; tools/deps.sh test installs what they need."
# Each case: what is hidden | the options | the exit status | a line the
# output must hold (empty: no notice at all) | targets there | targets not there
cases=(
  "gtest vterm||0|$notice|quilvermarch quilvermarch-keys quilvermarch-gendata man_pages|cli_tests e2e_tests quilvermarch-bench"
  "gtest||0|Quilvermarch: the tests are not built, since GoogleTest (libgtest-dev) is not found; tools/deps.sh test installs what they need.|quilvermarch quilvermarch-bench|cli_tests"
  "vterm|-DQV_TESTS=OFF|0|Quilvermarch: the benchmark is not built, since libvterm (libvterm-dev) is not found; tools/deps.sh test installs what they need.|quilvermarch|quilvermarch-bench"
  "|-DQV_TESTS=OFF -DQV_BENCH=OFF|0||quilvermarch|cli_tests quilvermarch-bench"
  "||0||quilvermarch cli_tests e2e_tests quilvermarch-bench|"
  "gtest vterm|-DQV_TESTS=ON|1|QV_TESTS=ON asks for the tests, but GoogleTest (libgtest-dev) and libvterm||"
  "vterm|-DQV_TESTS=OFF -DQV_BENCH=ON|1|QV_BENCH=ON asks for the benchmark, but libvterm (libvterm-dev) is not found.||"
)
n=0
for row in "${cases[@]}"; do
  IFS='|' read -r hidden options want_rc want_line present absent <<<"$row"
  n=$((n + 1))
  what="case $n (hidden: ${hidden:-nothing}; options: ${options:-none})"
  build=$work/build$n
  env_args=(-u PKG_CONFIG_PATH)
  cmake_args=(-G "Unix Makefiles")
  [[ " $hidden " == *" vterm "* ]] && env_args+=("PKG_CONFIG_LIBDIR=$work/pc")
  [[ " $hidden " == *" gtest "* ]] && cmake_args+=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
  read -r -a extra <<<"$options"
  env "${env_args[@]}" "$cmake" -S "$source_dir" -B "$build" "${cmake_args[@]}" "${extra[@]}" \
    >"$work/out" 2>&1
  rc=$?
  # The messages are wrapped by cmake when they are errors: compare them as one line.
  output=$(tr -s ' \n' ' ' <"$work/out")
  if [ "$want_rc" = 0 ] && [ $rc -ne 0 ]; then
    fail "$what: the configure failed ($rc):"
    cat "$work/out" >&2
    continue
  fi
  if [ "$want_rc" != 0 ] && [ $rc -eq 0 ]; then
    fail "$what: the configure succeeded, it should fail"
  fi
  if [ -n "$want_line" ]; then
    grep -qF -- "$want_line" <<<"$output" || fail "$what: the output lacks '$want_line':
$(cat "$work/out")"
    [ "$(grep -o 'Quilvermarch: ' <<<"$output" | wc -l)" -le 1 ] || fail "$what: more than one notice"
  else
    grep -q 'Quilvermarch: ' <<<"$output" && fail "$what: a notice although nothing is left out"
  fi
  [ $rc -eq 0 ] || continue
  targets=$("$cmake" --build "$build" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p')
  for t in $present; do
    grep -qx -- "$t" <<<"$targets" || fail "$what: no target $t"
  done
  for t in $absent; do
    grep -qx -- "$t" <<<"$targets" && fail "$what: a target $t, which needs what is hidden"
  done
done

if [ $failures -ne 0 ]; then
  echo "configure_test: $failures check(s) failed" >&2
  exit 1
fi
echo "configure_test: $n configures as expected"
