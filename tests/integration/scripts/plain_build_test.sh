#!/usr/bin/env bash
# The plain build asks only for what it builds: a configure with the tests off looks for none of the
# test tools, and the package builder links no GTK. Usage: plain_build_test.sh SOURCE_ROOT BUILD_DIR
set -euo pipefail
source_root=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$source_root" -B "$work/plain" -DTELOQ_TESTS=OFF > "$work/configure.log" 2>&1 \
  || { cat "$work/configure.log" >&2; echo "FAIL: the plain configure failed" >&2; exit 1; }
# Every find_package and find_program leaves its result in the cache, found or not; the options'
# own names and help texts are no search.
tools='gtest|gmock|minisign|tmux|atftp|busybox|xvfb|xdotool|pyatspi|at-spi|ansible|lintian|dpkg|setcap|TELOQ_TOOL_'
entries() { grep -vE '^(//|#|TELOQ_TESTS:|TELOQ_TEST_[A-Z]+:|TELOQ_TRUSTED_KEYS:)' "$1"; }
if entries "$work/plain/CMakeCache.txt" | grep -iE "$tools" > "$work/found"; then
  echo "FAIL: the plain configure looked for test tools:" >&2
  cat "$work/found" >&2
  exit 1
fi
grep -iE "$tools" <<<"$(entries "$build/CMakeCache.txt")" > /dev/null || { echo "FAIL: the pattern would not see a test tool" >&2; exit 1; }

needed=$(readelf -d "$build/teloq-package")
grep -q NEEDED <<<"$needed" || { echo "FAIL: readelf read no NEEDED entry of teloq-package" >&2; exit 1; }
if grep -iE 'gtk|gdk|glib|X11' <<<"$needed"; then
  echo "FAIL: teloq-package links GTK" >&2
  exit 1
fi
echo "the plain configure looks for no test tool; teloq-package links no GTK"
