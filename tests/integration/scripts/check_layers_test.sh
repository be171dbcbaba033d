#!/usr/bin/env bash
# The include-order check passes on the sources and fails on each planted upward include or
# misplaced system header, naming the file.
set -euo pipefail
source_root=$1
check=$source_root/scripts/check-layers
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$check" "$source_root" > /dev/null

# Folders including ones above them, and Linux, ncurses and GTK headers outside their folders.
for plant in "state/run.cpp:\"app/firmware.h\"" "ui/dialogs.cpp:\"web/request.h\"" "platform/dialog.cpp:\"ui/failure.h\"" \
             "web/request.cpp:\"tftp/wire.h\"" "tftp/session.cpp:<sys/socket.h>" "platform/dialog.cpp:<ncurses.h>" \
             "backends/terminal/draw.cpp:<gtk/gtk.h>"; do
  file=${plant%%:*} header=${plant#*:}
  rm -rf "$work/src" && mkdir "$work/src"
  cp -r "$source_root"/{cli,package,platform,backends,state,ui,web,tftp,app,unattended,launcher} "$work/src/"
  echo "#include $header" >> "$work/src/$file"
  if "$check" "$work/src" 2> "$work/errors"; then
    echo "FAIL: an include of $header in $file passed the check" >&2
    exit 1
  fi
  grep -q "^$file:" "$work/errors" || { echo "FAIL: the check did not name $file" >&2; cat "$work/errors" >&2; exit 1; }
done
echo "the check passes the sources and refuses every planted include"
