#!/usr/bin/env bash
# The editor's start-up order (cmake/editor-start.order) holds every function
# that the editor runs through the benchmark's session, as the program is
# built now: one that is missing is laid out far from the others and costs
# the editor 64 KiB of resident memory.
# A list made with another compiler than the build's is not checked (the
# names are the compiler's), and the test says it is skipped.
# Usage: start_order_test.sh GENDATA START_ORDER PROGRAM LIST COMPILER
set -uo pipefail
if [ $# -ne 5 ]; then
  echo "usage: $0 GENDATA START_ORDER PROGRAM LIST COMPILER" >&2
  exit 64
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$1" "$work/dalvex.dat" || exit 1
"$2" --compiler "$5" --check "$4" "$3" "$work/dalvex.dat"
