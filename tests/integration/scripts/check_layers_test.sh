#!/usr/bin/env bash
# The layer check passes on the sources and fails on each planted upward include, include beside,
# upward link or misplaced system header, naming the file.
set -euo pipefail
source_root=$1
check=$source_root/scripts/check-layers
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$check" "$source_root" > /dev/null

# FILE|LINE: the line appended to FILE in a copy of the tree.
plants=(
  'state/run.cpp|#include "app/firmware.h"'
  'ui/dialogs.cpp|#include "web/request.h"'
  'platform/dialog.cpp|#include "ui/failure.h"'
  'package/reader.cpp|#include "platform/resources.h"'
  'app/launch.cpp|#include "unattended/answerer.h"'
  'unattended/fleet.cpp|#include "inventory/scan.h"'
  'inventory/scan.cpp|#include "launcher/start.h"'
  'backends/terminal/draw.cpp|#include "backends/desktop/text.h"'
  'tools/sample_run/sample_run.cpp|#include "tools/package/signing.h"'
  'tftp/session.cpp|#include <sys/socket.h>'
  'platform/dialog.cpp|#include <ncurses.h>'
  'backends/terminal/draw.cpp|#include <gtk/gtk.h>'
  'app/query.cpp|#include <windows.h>'
  'win32/extras.cpp|#include "ui/failure.h"'
  'platform/CMakeLists.txt|target_link_libraries(platform PUBLIC backend_headless)'
  'state/CMakeLists.txt|target_link_libraries(state PUBLIC app)'
  'tools/package/CMakeLists.txt|target_link_libraries(teloq-package PRIVATE sample_run launcher teloq-device)'
  'package/CMakeLists.txt|target_link_libraries(firmware_package
    PUBLIC cli platform)'
)
for plant in "${plants[@]}"; do
  file=${plant%%|*} text=${plant#*|}
  rm -rf "$work/src" && mkdir "$work/src"
  cp -r "$source_root"/{cli,port_helper,win32,package,platform,backends,state,ui,web,tftp,app,unattended,inventory,launcher,windows,tools} "$work/src/"
  echo "$text" >> "$work/src/$file"
  if "$check" "$work/src" 2> "$work/errors"; then
    echo "FAIL: $text in $file passed the check" >&2
    exit 1
  fi
  grep -q "^$file:" "$work/errors" || { echo "FAIL: the check did not name $file" >&2; cat "$work/errors" >&2; exit 1; }
done
echo "the check passes the sources and refuses every planted include and link"
