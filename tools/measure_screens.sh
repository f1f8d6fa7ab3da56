#!/usr/bin/env bash
# Measures how long the viewer takes from its start to the picture on the
# screen, for each screen output: none (nothing shown), the terminal (in a
# tmux pane of 160x50 cells) and the window (on Xvfb, 1280x1024).
#
#   tools/measure_screens.sh [BUILD_DIR] [PICTURE] [RUNS]
#
# The viewer waits for a key once the picture is up. With none and the
# terminal, standard input is /dev/null, so the key wait ends at once and
# the run's length is the time to the picture (plus the return to text
# mode). The window takes its keys from the window, so xdotool presses
# space every 10 ms until the viewer ends: the time is then at most about
# 10 ms above the time to the picture (plus closing the window).
#
# Needs tmux, Xvfb and xdotool. Prints the median and the range of RUNS
# runs (default 5) in milliseconds. Viewer switches (say -l0) can be given
# in SWITCHES.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
picture=$(readlink -f "${2:-/usr/share/backgrounds/2004default.jpg}")
runs=${3:-5}
switches=${SWITCHES:-}
mirvo=$build/mirvo

[ -x "$mirvo" ] || { echo "no $mirvo" >&2; exit 1; }
[ -f "$picture" ] || { echo "no picture $picture" >&2; exit 1; }
for tool in tmux Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  tmux -L mirvo-measure kill-server 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A configuration of the measurement's own, as mirvocfg makes it new,
# written beside a copy of mirvocfg in the work directory (where the viewer
# runs, so it finds it there first).
cp "$build/mirvocfg" "$work/mirvocfg"
printf 'yyyyc' | MIRVO_SCREEN=none "$work/mirvocfg" >/dev/null
[ -f "$work/mirvo.cfg" ] || { echo "mirvocfg wrote no configuration" >&2; exit 1; }

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# Median and range of a list of numbers.
summary() {
  sort -n | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "median %d ms (%d-%d) over %d runs\n", m, v[1], v[NR], NR }'
}

cd "$work"

# --- none ---------------------------------------------------------------
for _ in $(seq "$runs"); do
  start=$(now_ms)
  MIRVO_SCREEN=none "$mirvo" $switches "$picture" </dev/null >/dev/null
  echo $(( $(now_ms) - start ))
done | summary | sed 's/^/none:     /'

# --- terminal (tmux pane) -------------------------------------------------
cat > "$work/pane.sh" <<EOF
for i in \$(seq $runs); do
  start=\$(( \$(date +%s%N) / 1000000 ))
  MIRVO_SCREEN=terminal "$mirvo" $switches "$picture" </dev/null
  echo \$(( \$(date +%s%N) / 1000000 - start )) >> "$work/terminal.times"
done
touch "$work/terminal.done"
EOF
tmux -L mirvo-measure -f /dev/null new-session -d -x 160 -y 50 "sh $work/pane.sh"
while [ ! -f "$work/terminal.done" ]; do sleep 0.2; done
summary < "$work/terminal.times" | sed 's/^/terminal: /'

# --- window (Xvfb) ----------------------------------------------------------
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 10 display <"$work/display"
export DISPLAY=:$display
for _ in $(seq "$runs"); do
  start=$(now_ms)
  MIRVO_SCREEN=window "$mirvo" $switches "$picture" </dev/null >/dev/null &
  pid=$!
  xdotool key --repeat 100000 --delay 10 space 2>/dev/null &
  keys=$!
  wait "$pid" || true
  echo $(( $(now_ms) - start ))
  kill "$keys" 2>/dev/null
  wait "$keys" 2>/dev/null || true
done | summary | sed 's/^/window:   /'
