#!/usr/bin/env bash
# scripts/demo prints its steps wrapped to the terminal: in a real terminal of 80 columns (tmux),
# no line reaches the last column, and the text comes through word for word.
set -euo pipefail
source_root=$1
tmux=(tmux -L "demo-steps-$$" -f /dev/null)
trap '"${tmux[@]}" kill-server 2> /dev/null || true' EXIT

"${tmux[@]}" new-session -d -x 80 -y 40 "'$source_root/scripts/demo' --steps; sleep 60"
screen=""
for _ in $(seq 100); do
  screen=$("${tmux[@]}" capture-pane -p -J)
  grep -q 'the mouse works too\.' <<<"$screen" && break
  sleep 0.1
done
grep -q 'the mouse works too\.' <<<"$screen" || { echo "FAIL: the steps did not appear:" >&2; echo "$screen" >&2; exit 1; }

# capture-pane -J joins the lines the terminal wrapped: a line of 80 or more is one it broke.
status=0
while IFS= read -r line; do
  if [ ${#line} -ge 80 ]; then
    echo "FAIL: a line of ${#line} columns: $line" >&2
    status=1
  fi
done <<<"$screen"
# Word for word: the steps' text with its line breaks taken out.
words=$(tr -s ' \n' '  ' <<<"$screen")
for phrase in "Press Tab (Continue is marked), then Enter." "user admin is filled in. Type teloq, Enter." \
              "Esc is Cancel, Ctrl-C or Alt-F4 the close box [x]; the mouse works too."; do
  grep -qF "$phrase" <<<"$words" || { echo "FAIL: \"$phrase\" not in the steps" >&2; status=1; }
done
[ "$status" -eq 0 ] && echo "the demo's steps fit 80 columns, wrapped between words"
exit "$status"
