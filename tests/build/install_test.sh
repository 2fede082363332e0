#!/usr/bin/env bash
# An install as a packager makes it: `cmake --install` of a built tree into a
# DESTDIR puts the programs (the workbook's in libexec), their manual pages
# and the copyright file under the prefix asked for there, and nothing
# anywhere else.
# Usage: install_test.sh CMAKE BUILD_DIR
set -uo pipefail
if [ $# -ne 2 ] || [ ! -f "$2/CMakeCache.txt" ]; then
  echo "usage: $0 CMAKE BUILD_DIR (a built build directory)" >&2
  exit 64
fi
cmake=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for prefix in /usr /opt/quilvermarch; do
  root=$work/root${prefix//\//_}
  if ! DESTDIR=$root "$cmake" --install "$build" --prefix "$prefix" >"$work/out" 2>&1; then
    fail "the install into $root$prefix failed:"
    cat "$work/out" >&2
    continue
  fi
  # Nothing lands outside the prefix.
  outside=$(cd "$root" && find . -type f | grep -v "^\.$prefix/")
  [ -z "$outside" ] || fail "files outside $prefix: $outside"
  for program in quilvermarch quilvermarch-keys quilvermarch-gendata; do
    [ -x "$root$prefix/bin/$program" ] || fail "no program $prefix/bin/$program"
  done
  for program in quilvermarch-workbook quilvermarch-workbook-import; do
    [ -x "$root$prefix/libexec/quilvermarch/$program" ] ||
      fail "no program $prefix/libexec/quilvermarch/$program"
  done
  [ -f "$root$prefix/share/doc/quilvermarch/copyright" ] ||
    fail "no copyright file $prefix/share/doc/quilvermarch/copyright"
  got=$("$root$prefix/bin/quilvermarch" --version </dev/null 2>&1)
  [ "$got" = "quilvermarch $version" ] ||
    fail "$prefix/bin/quilvermarch --version says '$got', expected 'quilvermarch $version'"
  # The manual page, compressed when gzip is there, with this version on its title line.
  man=$root$prefix/share/man/man1/quilvermarch.1
  if [ -f "$man.gz" ]; then
    title=$(gzip -dc "$man.gz" | grep -m1 '^\.TH ')
  elif [ -f "$man" ]; then
    title=$(grep -m1 '^\.TH ' "$man")
  else
    fail "no manual page $prefix/share/man/man1/quilvermarch.1(.gz)"
    continue
  fi
  grep -qF "\"quilvermarch $version\"" <<<"$title" ||
    fail "the manual page's title line '$title' lacks version $version"
done

if [ $failures -ne 0 ]; then
  echo "install_test: $failures check(s) failed" >&2
  exit 1
fi
echo "install_test: the programs and the manual pages are installed under each prefix"
