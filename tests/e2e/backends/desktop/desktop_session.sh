#!/bin/sh
# Runs a command on a desktop of its own: a private session bus (dbus-run-session), a virtual screen
# (Xvfb, 1280 x 800, on the first free display number) and the accessibility bus, so that GTK
# programs started by the command show their windows there and can be driven through AT-SPI.
# The command sees DISPLAY, GTK_A11Y=atspi and TELOQ_SCREEN (the display's number).
set -eu
if [ -z "${TELOQ_IN_SESSION:-}" ]; then
  export TELOQ_IN_SESSION=1
  exec dbus-run-session -- "$0" "$@" 2>&1
fi
for tool in Xvfb /usr/libexec/at-spi-bus-launcher xdotool xwd convert; do
  command -v "$tool" > /dev/null || { echo "desktop tests need $tool (scripts/deps.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d /tmp/teloq-desktop.XXXXXX)
# -noreset: by default Xvfb starts afresh whenever its last client leaves, and a program that starts
# at that moment cannot open the display.
# The accessibility bus puts its socket under these: one of its own for each session that runs at once.
mkdir -m 700 "$work/runtime" "$work/cache"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CACHE_HOME="$work/cache"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3> "$work/display" 2> "$work/xvfb.log" &
xvfb=$!
/usr/libexec/at-spi-bus-launcher --launch-immediately > /dev/null 2>&1 &
bus=$!
cleanup() { kill "$bus" "$xvfb" 2> /dev/null || true; wait 2> /dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
for _ in $(seq 1 400); do  # up to 20 s: a loaded machine starts it slowly
  [ -s "$work/display" ] && break
  sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
TELOQ_SCREEN=$(head -n1 "$work/display")
# Xvfb has no graphics card: GTK draws with cairo instead of OpenGL in software, which costs far more.
export TELOQ_SCREEN DISPLAY=":$TELOQ_SCREEN" GTK_A11Y=atspi NO_AT_BRIDGE=0 GSK_RENDERER=cairo
unset WAYLAND_DISPLAY
"$@"
