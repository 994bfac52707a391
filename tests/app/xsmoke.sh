#!/usr/bin/env bash
# Starts IqStudio under xvfb in a fresh working folder: it must load the sample, still
# run a few seconds later, and leave no crash report.
set -euo pipefail
program=$1
makeWorkdir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$makeWorkdir" "$work/run"
dumps=$(dirname "$program")/dump
countDumps() { if [ -d "$dumps" ]; then find "$dumps" -type f | wc -l; else echo 0; fi; }
before=$(countDumps)
log=$(dirname "$program")/log/IqStudio.log
logBefore=0
if [ -f "$log" ]; then logBefore=$(wc -l < "$log"); fi
loaded() { [ -f "$log" ] && tail -n +"$((logBefore + 1))" "$log" | grep -q "platforms/isp21/isp21_iq.json"; }

cd "$work/run"
xvfb-run -a -s "-screen 0 1600x1000x24" "$program" > "$work/out.txt" 2>&1 &
runner=$!
for _ in $(seq 1 60); do
  loaded && break
  sleep 0.5
done
sleep 3
pid=$(pgrep -f "^$program" | while read -r p; do
  # only the program started here (its working folder is ours)
  if [ "$(readlink "/proc/$p/cwd" 2>/dev/null)" = "$work/run" ]; then echo "$p"; fi
done | head -n 1)
if [ -z "$pid" ]; then
  echo "IqStudio is not running"; cat "$work/out.txt"; wait "$runner" || true; exit 1
fi
kill -TERM "$pid"
wait "$runner" || true
if ! loaded; then echo "the sample was not loaded"; cat "$work/out.txt"; exit 1; fi
if [ "$(countDumps)" != "$before" ]; then echo "a crash report appeared in $dumps"; exit 1; fi
echo "IqStudio ran on X and loaded the sample"
