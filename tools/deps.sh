#!/usr/bin/env bash
# Installs the Debian packages that a step needs, only those that are missing.
# Usage: tools/deps.sh build|test
set -euo pipefail
build_pkgs=(cmake g++ make pkg-config libncurses-dev ncurses-term nlohmann-json3-dev
  libxlsxwriter-dev libminizip-dev libexpat1-dev libutf8proc-dev zlib1g-dev)
test_pkgs=(libgtest-dev libvterm-dev clang libclang-rt-dev dpkg-dev file lintian
  python3-openpyxl libreoffice-calc-nogui csvkit python3-pandas sqlite3 gnumeric)
case "${1:-build}" in
  build) want=("${build_pkgs[@]}") ;;
  test) want=("${build_pkgs[@]}" "${test_pkgs[@]}") ;;
  *) echo "usage: $0 build|test" >&2; exit 64 ;;
esac
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
