#!/usr/bin/env bash
# Builds the Debian package from a configured build directory and checks it:
# its metadata, its exact file list and modes, its copyright file, the library
# dependencies and the hardening of the programs in it, its manual pages, what
# lintian says of it (when lintian is installed), and that the programs run
# from an extraction of the package (--version, --help, a sample file and its
# listing).
# Usage: tools/check-package.sh BUILD_DIR
# The package is left in BUILD_DIR/package/. Exits 1 on any mismatch, 64 on a
# usage error.
set -uo pipefail

if [ $# -ne 1 ] || [ ! -f "$1/CMakeCache.txt" ]; then
  echo "usage: $0 BUILD_DIR (a configured build directory)" >&2
  exit 64
fi
build=$(cd "$1" && pwd)
for tool in cpack dpkg-deb dpkg gzip objdump; do
  command -v "$tool" >/dev/null || { echo "check-package: $tool is needed" >&2; exit 1; }
done

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
ok() { echo "ok: $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== building the package from $build"
cmake --build "$build" -j"$(nproc)" >"$work/build.log" 2>&1 || {
  cat "$work/build.log" >&2
  echo "check-package: the build failed" >&2
  exit 1
}
rm -rf "$build/package"
(cd "$build" && cpack -G DEB -B "$build/package") >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  echo "check-package: cpack failed" >&2
  exit 1
}
shopt -s nullglob
debs=("$build"/package/*.deb)
shopt -u nullglob
if [ ${#debs[@]} -ne 1 ]; then
  echo "check-package: expected one .deb in $build/package, found ${#debs[@]}" >&2
  exit 1
fi
deb=${debs[0]}
echo "package: $deb"

# --- Metadata -----------------------------------------------------------------
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
field() { dpkg-deb -f "$deb" "$1"; }
expect_field() {
  local name=$1 want=$2 got
  got=$(field "$name")
  if [ "$got" = "$want" ]; then ok "$name: $got"; else fail "$name is '$got', expected '$want'"; fi
}
[ -n "$version" ] || fail "no CPACK_PACKAGE_VERSION in $build/CPackConfig.cmake"
expect_field Package quilvermarch
expect_field Version "$version"
expect_field Architecture "$arch"
expect_field Maintainer "Quilvermarch developers <dev@quilvermarch.invalid>"
section=$(field Section)
case "$section" in
  games | editors) ok "Section: $section" ;;
  *) fail "Section is '$section', expected games or editors" ;;
esac
[ "$(basename "$deb")" = "quilvermarch_${version}_${arch}.deb" ] ||
  fail "file name $(basename "$deb"), expected quilvermarch_${version}_${arch}.deb"

description=$(field Description)
summary=$(head -n 1 <<<"$description")
long_lines=$(tail -n +2 <<<"$description" | grep -c .)
if [ -n "$summary" ] && [ ${#summary} -le 80 ] && [ "$long_lines" -ge 2 ]; then
  ok "Description: '$summary' and $long_lines lines"
else
  fail "Description needs a summary of at most 80 characters and a long description"
fi

# Every library that the programs load must come from a package that the
# package depends on.
depends=$(field Depends)
dep_names=$(tr ',|' '\n' <<<"$depends" | sed 's/(.*)//; s/^ *//; s/ *$//' | grep .)
for lib in libc6 libstdc++6; do
  grep -qx "$lib" <<<"$dep_names" || fail "Depends '$depends' lacks $lib"
done

# --- File list ------------------------------------------------------------------
expected_files=(
  ./usr/bin/quilvermarch
  ./usr/bin/quilvermarch-gendata
  ./usr/bin/quilvermarch-keys
  ./usr/libexec/quilvermarch/quilvermarch-workbook
  ./usr/libexec/quilvermarch/quilvermarch-workbook-import
  ./usr/share/doc/quilvermarch/README.md
  ./usr/share/doc/quilvermarch/changelog.gz
  ./usr/share/doc/quilvermarch/copyright
  ./usr/share/man/man1/quilvermarch-gendata.1.gz
  ./usr/share/man/man1/quilvermarch-keys.1.gz
  ./usr/share/man/man1/quilvermarch.1.gz
)
dpkg-deb -c "$deb" >"$work/contents"
# Columns: mode owner/group size date time name
awk '$1 !~ /^d/ {print $6}' "$work/contents" | sort >"$work/files"
printf '%s\n' "${expected_files[@]}" | sort >"$work/expected"
if diff -u "$work/expected" "$work/files" >"$work/files.diff"; then
  ok "file list: ${#expected_files[@]} files"
else
  fail "file list differs from the expected one (- expected, + in the package):"
  sed -n '3,$p' "$work/files.diff" >&2
fi
while read -r mode owner _ _ _ name _; do
  case "$mode:$name" in
    d*) want=drwxr-xr-x ;;
    *:./usr/bin/* | *:./usr/libexec/*) want=-rwxr-xr-x ;;
    *) want=-rw-r--r-- ;;
  esac
  [ "$mode" = "$want" ] || fail "$name has mode $mode, expected $want"
  [ "$owner" = root/root ] || fail "$name is owned by $owner, expected root/root"
done <"$work/contents"

# --- The programs and pages from an extraction --------------------------------
root=$work/root
dpkg-deb -x "$deb" "$root"

before=$failures
for program in quilvermarch quilvermarch-keys quilvermarch-gendata quilvermarch-workbook \
  quilvermarch-workbook-import; do
  binary=$root/usr/bin/$program
  case "$program" in
    quilvermarch-workbook*) binary=$root/usr/libexec/quilvermarch/$program ;;
  esac
  [ -x "$binary" ] || continue
  head -c 4 "$binary" | grep -q $'\x7fELF' || fail "$program is not an ELF program"
  # The package's dependencies must cover each library that the program
  # needs itself (its NEEDED entries; the libraries those need come with the
  # packages that hold them).
  while read -r soname path; do
    if [ "$path" = "not" ]; then
      fail "$program needs $soname, which is not found"
      continue
    fi
    owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -n 1 | cut -d: -f1)
    [ -n "$owner" ] || owner=$(dpkg -S "$path" 2>/dev/null | head -n 1 | cut -d: -f1)
    if [ -z "$owner" ]; then
      fail "$program needs $path, which no installed package holds"
    elif ! grep -qx "$owner" <<<"$dep_names"; then
      fail "$program needs $soname from $owner, which Depends '$depends' lacks"
    fi
  done < <(ldd "$binary" | awk -v needed="$(objdump -p "$binary" | awk '$1 == "NEEDED" {print $2}')" '
    BEGIN { n = split(needed, list, "\n"); for (i = 1; i <= n; i++) want[list[i]] = 1 }
    $2 == "=>" && ($1 in want) {print $1, $3}')
done
[ $failures -eq "$before" ] && ok "the libraries that the programs need are in Depends"

# Each program as dpkg-buildflags' hardening makes it: position-independent,
# its relocations read-only and bound at the start, the stack protector and
# the fortified calls of the C library.
before=$failures
for binary in "$root"/usr/bin/* "$root"/usr/libexec/quilvermarch/*; do
  name=${binary#"$root"/}
  dynamic=$(readelf -dW "$binary" 2>/dev/null)
  grep -Eq 'FLAGS_1.*PIE' <<<"$dynamic" || fail "$name is not position-independent"
  grep -Eq 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || fail "$name does not bind at the start (bind-now)"
  readelf -lW "$binary" 2>/dev/null | grep -q GNU_RELRO || fail "$name has no read-only relocations"
  imports=$(nm -D --undefined-only "$binary" 2>/dev/null)
  grep -q '__stack_chk_fail' <<<"$imports" || fail "$name has no stack protector"
  grep -Eq '__[a-z_]+_chk@' <<<"$imports" || fail "$name calls no fortified function"
done
[ $failures -eq "$before" ] && ok "the programs are hardened: PIE, relro, bind-now, stack protector, fortify"

# The copyright file in Debian's machine-readable form, with the licence.
copyright=$root/usr/share/doc/quilvermarch/copyright
if [ -f "$copyright" ] &&
  [ "$(head -n 1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] &&
  grep -q '^Files: \*$' "$copyright" && grep -q '^Copyright: .*the Quilvermarch developers$' "$copyright" &&
  grep -q '^License: Expat$' "$copyright" && grep -q '^ Permission is hereby granted' "$copyright"; then
  ok "copyright: the MIT (Expat) licence of the Quilvermarch developers"
else
  fail "the copyright file is missing or not in Debian's machine-readable form with the licence"
fi

# lintian, where it is installed: no errors and no warnings.
if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1
  if grep -Eq '^(E|W): ' "$work/lintian"; then
    fail "lintian reports:"
    grep -E '^(E|W): ' "$work/lintian" >&2
  else
    ok "lintian: no errors, no warnings"
  fi
fi

# Runs a packaged program with a plain environment and no terminal input.
run() { env -i PATH=/usr/bin:/bin LANG=C.UTF-8 "$@" </dev/null; }

out=$(run "$root/usr/bin/quilvermarch" --version 2>&1)
rc=$?
if [ $rc -eq 0 ] && [ "$out" = "quilvermarch $version" ]; then
  ok "quilvermarch --version: $out"
else
  fail "quilvermarch --version gave exit $rc and '$out', expected 0 and 'quilvermarch $version'"
fi
if run "$root/usr/bin/quilvermarch" --help >"$work/help" 2>&1 && grep -q '^Usage: quilvermarch' "$work/help"; then
  ok "quilvermarch --help"
else
  fail "quilvermarch --help did not show the usage"
fi
run "$root/usr/bin/quilvermarch" --no-such-option >/dev/null 2>&1
rc=$?
if [ $rc -eq 64 ]; then ok "an unknown option ends with 64"; else fail "an unknown option gave exit $rc, expected 64"; fi

# The sample generator and the batch listing, both from the package.
mkdir "$work/run"
if (cd "$work/run" && run "$root/usr/bin/quilvermarch-gendata" dalvex.dat) &&
  [ "$(stat -c %s "$work/run/dalvex.dat")" -eq 39195 ]; then
  ok "quilvermarch-gendata writes a 39195-byte sample"
  if (cd "$work/run" && run "$root/usr/bin/quilvermarch" --export >/dev/null 2>&1); then
    # Lines end with CR LF; the raw "?" byte may itself be a line feed.
    lines=$(grep -c $'\r$' "$work/run/dalvex.txt")
    if [ "$lines" -eq 1800 ]; then
      ok "quilvermarch --export writes 1800 lines"
    else
      fail "quilvermarch --export wrote $lines lines, expected 1800"
    fi
  else
    fail "quilvermarch --export failed on the sample"
  fi
  # The table round trip: an unedited export imports as no change.
  cp "$work/run/dalvex.dat" "$work/run/before.dat"
  if (cd "$work/run" && run "$root/usr/bin/quilvermarch" --export --format=csv >/dev/null 2>&1 &&
    run "$root/usr/bin/quilvermarch" --import=dalvex.csv >/dev/null 2>&1) &&
    cmp -s "$work/run/dalvex.dat" "$work/run/before.dat"; then
    ok "quilvermarch --export --format=csv then --import changes no byte"
  else
    fail "the CSV round trip failed or changed the data file"
  fi
  # The package that holds a library the loader mapped: dpkg knows each
  # file by the path its package ships, which on a merged /usr may be the
  # loader's path, its real path, or either without /usr.
  library_owner() {
    local real candidate owner
    real=$(readlink -f "$1")
    for candidate in "$1" "$real" "${real#/usr}" "/usr$1"; do
      owner=$(dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1)
      [ -n "$owner" ] && break
    done
    echo "$owner"
  }
  # A text to compose (E and a combining acute accent): the import loads
  # utf8proc for it, which the package must depend on as well, since no
  # program names it among the libraries it needs.
  printf 'Rec,Name1\n1,E\xcc\x81PEE\n' >"$work/run/composed.csv"
  cp "$work/run/before.dat" "$work/run/composed.dat"
  if (cd "$work/run" && run env LD_DEBUG=files "$root/usr/bin/quilvermarch" \
    --import=composed.csv composed.dat >/dev/null 2>"$work/composed.err") &&
    grep -q '"composed.dat": 1 record changed: 1;' "$work/composed.err"; then
    before=$failures
    while read -r path; do
      owner=$(library_owner "$path")
      grep -qx "$owner" <<<"$dep_names" ||
        fail "an import loads $path from ${owner:-no package}, which Depends '$depends' lacks"
    done < <(sed -n 's/.*calling init: //p' "$work/composed.err" | sort -u)
    [ $failures -eq "$before" ] && ok "an import that composes a text loads only libraries of Depends"
  else
    fail "the import of a text to compose failed:"
    grep -v 'LD_DEBUG\|^ *[0-9]*:' "$work/composed.err" >&2
  fi
  # The workbook round trip, through the workbook programs in libexec.
  if (cd "$work/run" && run "$root/usr/bin/quilvermarch" --export --format=xlsx >/dev/null 2>&1 &&
    run "$root/usr/bin/quilvermarch" --import=dalvex.xlsx >/dev/null 2>&1) &&
    cmp -s "$work/run/dalvex.dat" "$work/run/before.dat"; then
    ok "quilvermarch --export --format=xlsx then --import changes no byte"
  else
    fail "the workbook round trip failed or changed the data file"
  fi
else
  fail "quilvermarch-gendata did not write a 39195-byte sample"
fi

# Manual pages: valid gzip, the version on the title line, no formatter warnings.
for page in "$root"/usr/share/man/man1/*.1.gz; do
  [ -f "$page" ] || continue
  name=$(basename "$page")
  before=$failures
  if ! gzip -t "$page" 2>/dev/null; then
    fail "$name is not a valid gzip file"
    continue
  fi
  th=$(gzip -dc "$page" | grep -m1 '^\.TH ')
  grep -qF "\"quilvermarch $version\"" <<<"$th" || fail "$name: title line '$th' lacks version $version"
  if command -v groff >/dev/null; then
    warnings=$(gzip -dc "$page" | groff -man -ww -z 2>&1)
    [ -z "$warnings" ] || fail "$name: groff warns: $warnings"
  fi
  [ $failures -eq "$before" ] && ok "$name: version $version, no formatter warnings"
done

if [ $failures -ne 0 ]; then
  echo "check-package: $failures check(s) failed" >&2
  exit 1
fi
echo "check-package: all checks passed"
