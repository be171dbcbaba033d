#!/bin/sh
# The Windows builds' executables: each one's PE headers name its processor and word size, its
# subsystem is the console's (so that shells wait for it), and it imports only DLLs that every
# Windows has. Usage: executables_test.sh OBJDUMP X86_64_EXE I686_EXE
set -eu
objdump=$1
status=0
check() {  # FILE FORMAT MAGIC
  headers=$("$objdump" -p "$1")
  echo "$headers" | grep -q "file format $2" || { echo "FAIL: $1 is not $2" >&2; status=1; }
  echo "$headers" | grep -Eq "^Magic[[:space:]]+$3" || { echo "FAIL: $1 optional header magic is not $3" >&2; status=1; }
  echo "$headers" | grep -q "Subsystem.*(Windows CUI)" || { echo "FAIL: $1 is not a console program" >&2; status=1; }
  imports=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  for dll in $imports; do
    case "$dll" in
      kernel32.dll|user32.dll|gdi32.dll|comctl32.dll|advapi32.dll|ws2_32.dll|iphlpapi.dll|winmm.dll|msvcrt.dll|shell32.dll) ;;
      *) echo "FAIL: $1 imports $dll, which a stock Windows lacks" >&2; status=1 ;;
    esac
  done
}
check "$2" pei-x86-64 020b
check "$3" pei-i386 010b
[ "$status" -eq 0 ] && echo "x86_64: PE32+ for x86-64; i686: PE32 for i386 (32-bit); both console programs importing system DLLs only"
exit "$status"
