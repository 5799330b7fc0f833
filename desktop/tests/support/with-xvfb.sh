#!/usr/bin/env bash
# Runs a command under an X server of its own. Xvfb picks the display itself (-displayfd), so
# runs in parallel (two test trees on one machine) never race for the same one.
set -euo pipefail
screen=${XVFB_SCREEN:-1600x1200x24}
out=$(mktemp)
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$out" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$out"' EXIT
for _ in $(seq 200); do
  [ -s "$out" ] && break
  kill -0 "$server" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
display=$(tr -dc 0-9 <"$out")
[ -n "$display" ] || { echo "Xvfb gave no display" >&2; exit 1; }
DISPLAY=":$display" "$@"
