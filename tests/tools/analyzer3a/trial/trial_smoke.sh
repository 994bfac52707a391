#!/usr/bin/env bash
# analyzer_trial against the fake board on the bundled sample, in a working folder made by
# scripts/make-workdir.sh: one AE and one AWB run, then a stream that cannot open.
set -euo pipefail
trial=$1 fakeboard=$2 makeworkdir=$3 model=$4
work=$(mktemp -d)
board_out=$(mktemp)
cleanup() {
  [ -n "${board_pid:-}" ] && kill "$board_pid" 2>/dev/null || true
  rm -rf "$work" "$board_out"
}
trap cleanup EXIT
bash "$makeworkdir" "$work" >/dev/null
"$fakeboard" --port 0 --model "$model" >"$board_out" 2>&1 &
board_pid=$!
for _ in $(seq 100); do
  grep -q '^listening' "$board_out" && break
  sleep 0.1
done
port=$(sed -n 's/^listening 127.0.0.1:\([0-9]*\)$/\1/p' "$board_out")
[ -n "$port" ] || { echo "fake board did not start"; exit 1; }
cd "$work"
common=(--ui platforms/isp21/isp21_ui.json --iq platforms/isp21/isp21_iq.json --board "127.0.0.1:$port")

expect() { # file line
  grep -qxF -- "$2" "$1" || { echo "missing line: $2"; cat "$1"; exit 1; }
}

"$trial" "${common[@]}" --show ae --channel 0 --cycles 2 --pause-ms 20 >ae.out 2>/dev/null
expect ae.out "title VXISP 3AAnalyzerTool v1.0.0 "
expect ae.out "url rtsp://127.0.0.1/live/0"
expect ae.out "open 0"
expect ae.out "overlay mode 0 num 15"
expect ae.out "cell 0 0 1228"
expect ae.out "log VX3AAnalyzerTool [{\"op\":\"get\",\"path\":\"/uapi/0/status/work\"}]"
expect ae.out "done"
grep -q '^hist max [1-9]' ae.out || { echo "no histogram top"; cat ae.out; exit 1; }

"$trial" "${common[@]}" --show awb --wpno off --cycles 1 >awb.out 2>/dev/null
expect awb.out "overlay mode 1 num 15"
expect awb.out "cell 0 0 Rg1.0000"
expect awb.out "report Gains: 1.9052, 1.0000, 1.0000, 1.4518"
expect awb.out "report   2: D65 probability 0.250 [gain 0: 2.0500, 1.3500]"

# A stream that cannot open: closed, told once, the box unticked.
set +e
"$trial" "${common[@]}" --url "rtsp://127.0.0.1:1/live/0" --timeout-ms 8000 >url.out 2>/dev/null
set -e
expect url.out "box Warn / Failed to open video!"
expect url.out "open 0"
[ "$(grep -c '^box ' url.out)" = 1 ] || { echo "more than one box"; cat url.out; exit 1; }
echo "analyzer_trial smoke: ok"
