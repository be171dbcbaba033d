#!/bin/sh
# Runs a command with Windows programs within reach: a virtual screen of its own (Xvfb, on the first
# free display number) and a Wine prefix of its own, made for this run (wineboot, about 7 s) and
# removed after it. Run it inside the network namespace of the test (tests/support/in_netns.sh):
# the prefix's wineserver starts here, so the programs' sockets live in this namespace. No window
# manager: Wine draws the frames itself (Managed=N), which also spares the 2 s that closing a
# dialog otherwise takes. The command sees DISPLAY, WINEPREFIX, WINE (the wine64 loader) and
# TELOQ_WINE_WORK (a scratch folder).
set -eu
wine=/usr/lib/wine/wine64
for tool in Xvfb xdotool "$wine" /usr/lib/wine/wineserver64; do
  command -v "$tool" > /dev/null || { echo "Wine tests need $tool (scripts/deps.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d /tmp/teloq-wine.XXXXXX)
mkdir "$work/home" "$work/scratch"
export HOME="$work/home" WINEPREFIX="$work/prefix" WINEDEBUG=-all WINE="$wine" TELOQ_WINE_WORK="$work/scratch"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3> "$work/display" 2> "$work/xvfb.log" &
xvfb=$!
cleanup() {
  WINEPREFIX="$work/prefix" /usr/lib/wine/wineserver64 -k 2> /dev/null || true
  kill "$xvfb" 2> /dev/null || true
  wait 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM  # so that a stopped run cleans up too
for _ in $(seq 1 400); do  # up to 20 s: a loaded machine starts it slowly
  [ -s "$work/display" ] && break
  sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
"$wine" wineboot -i > "$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f > /dev/null 2>&1
"$@"
