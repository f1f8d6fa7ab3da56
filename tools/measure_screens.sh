#!/usr/bin/env bash
# Times the viewer's screens side by side with other programs, interleaved
# run by run, and prints medians, ranges and ratios:
#
#   - the window: time from start until the picture is in the middle of
#     the X screen (Xvfb 1280x1024 with openbox), against feh and nsxiv;
#   - drawing while loading (-l2) against the quiet run (-l0) in the
#     window, for a 300-megapixel photo made from PICTURE: time from start
#     until the run ends, with a key pressed every 10 ms (the picture is
#     complete when the viewer waits for the key);
#   - the terminal: time of a whole run in a tmux pane of 160x50 cells (the
#     viewer's key wait ends at once with standard input /dev/null),
#     against chafa drawing the same picture;
#   - no screen at all, for reference.
#
#   tools/measure_screens.sh [BUILD_DIR] [PICTURE] [RUNS]
#
# Needs Xvfb, openbox, xdotool, tmux, feh, nsxiv, chafa and ImageMagick's
# convert (tools/install-deps.sh installs them). The viewer runs with a
# mirvo.cfg of its own: VESA, fit, gamma 1.0, the 1024x768 24-bit mode.
# Goals: the window at most feh + 50 ms, the terminal at most chafa +
# 50 ms, -l2 at most 1.05 times -l0. The machine may be shared: the
# programs alternate run by run so that load hits them alike.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
picture=$(readlink -f "${2:-/usr/share/backgrounds/the-mouse.jpg}")
runs=${3:-9}
mirvo=$build/mirvo
first_picture=$build/tools/first_picture
make_large=$build/tools/make_large_photo

[ -x "$mirvo" ] || { echo "no $mirvo" >&2; exit 1; }
[ -x "$first_picture" ] || { echo "no $first_picture (needs libx11-dev)" >&2; exit 1; }
[ -f "$picture" ] || { echo "no picture $picture" >&2; exit 1; }
for tool in Xvfb openbox xdotool tmux feh nsxiv chafa convert; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
wm_pid=
cleanup() {
  tmux -L mirvo-measure kill-server 2>/dev/null || true
  [ -z "$wm_pid" ] || kill "$wm_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# mirvo.cfg: signature, adapter 0 (VESA), dithering 0, scaling 1 (fit),
# loading 0, gamma 100, default mode 9 (1024x768x24); mode numbers
# 110h-118h for rows 1-9, granularity 64 KB. All little-endian 16-bit.
printf 'MIRV0.95\x00\x00\x00\x00\x01\x00\x00\x00\x64\x00\x09\x00' >"$work/mirvo.cfg"
printf '\x00\x00\x10\x01\x11\x01\x12\x01\x13\x01\x14\x01\x15\x01\x16\x01\x17\x01\x18\x01' >>"$work/mirvo.cfg"
printf '\x00\x00\x40\x00\x40\x00\x40\x00\x40\x00\x40\x00\x40\x00\x40\x00\x40\x00\x40\x00' >>"$work/mirvo.cfg"
cd "$work"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
range() { sort -n | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%d-%d", lo, hi}'; }
# One line per program: median, range, and against the first program.
report() {  # title base_file other_files...
  local title=$1 base=$2
  shift 2
  local bm
  bm=$(median <"$base")
  printf '%s\n' "$title"
  printf '  %-14s median %6.0f ms  range %s ms\n' "$(basename "$base")" "$bm" "$(range <"$base")"
  for f in "$@"; do
    local m
    m=$(median <"$f")
    awk -v n="$(basename "$f")" -v m="$m" -v b="$bm" -v r="$(range <"$f")" 'BEGIN {
      printf "  %-14s median %6.0f ms  range %s ms   %s - %s: %+.0f ms, %s / %s: %.2f\n",
             n, m, r, "mirvo", n, b - m, "mirvo", n, (m > 0 ? b / m : 0) }'
  done
}

# --- the window against feh and nsxiv ----------------------------------------
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 10 display <"$work/display"
export DISPLAY=:$display
openbox >/dev/null 2>&1 &
wm_pid=$!
sleep 1

# The mean colour of the middle of the picture, which every program shows
# there once the picture is up (a loose tolerance allows for the programs'
# different scaling).
read -r r g b < <(convert "$picture" -gravity center -crop 2%x2%+0+0 -resize '1x1!' \
  -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]\n' info: 2>/dev/null)
shown() { "$first_picture" "$r" "$g" "$b" 40 -- "$@" 2>/dev/null </dev/null || echo 20000; }
: >window && : >feh && : >nsxiv
for _ in $(seq "$runs"); do
  MIRVO_SCREEN=window shown "$mirvo" "$picture" >>window
  shown feh -F "$picture" >>feh
  shown nsxiv -f "$picture" >>nsxiv
done
report "first picture in a window ($(basename "$picture"), openbox on Xvfb):" window feh nsxiv

# --- drawing while loading against the quiet run, in the window ------------
"$make_large" "$picture" 21216 14144 "$work/large.jpg"
until_done() {  # the run's length, with a key pressed every 10 ms
  local start pid keys
  start=$(now_ms)
  MIRVO_SCREEN=window "$mirvo" "$@" </dev/null >/dev/null &
  pid=$!
  xdotool key --repeat 100000 --delay 10 space 2>/dev/null &
  keys=$!
  wait "$pid" || true
  echo $(($(now_ms) - start))
  kill "$keys" 2>/dev/null || true
  wait "$keys" 2>/dev/null || true
}
: >l2 && : >l0
for _ in $(seq "$runs"); do
  until_done -l2 "$work/large.jpg" >>l2
  until_done -l0 "$work/large.jpg" >>l0
done
report "whole run, 21216x14144 photo in a window:" l2 l0 | sed 's/mirvo/l2/g'
kill "$wm_pid" 2>/dev/null || true
wm_pid=

# --- the terminal against chafa (tmux pane) -----------------------------------
cat >"$work/pane.sh" <<EOF
for i in \$(seq $runs); do
  start=\$((\$(date +%s%N) / 1000000))
  MIRVO_SCREEN=terminal "$mirvo" "$picture" </dev/null
  echo \$((\$(date +%s%N) / 1000000 - start)) >>"$work/terminal"
  start=\$((\$(date +%s%N) / 1000000))
  chafa "$picture"
  echo \$((\$(date +%s%N) / 1000000 - start)) >>"$work/chafa"
done
touch "$work/terminal.done"
EOF
: >terminal && : >chafa
unset DISPLAY
tmux -L mirvo-measure -f /dev/null new-session -d -x 160 -y 50 "sh $work/pane.sh"
while [ ! -f "$work/terminal.done" ]; do sleep 0.2; done
report "whole run in a terminal (tmux pane, 160x50):" terminal chafa

# --- no screen ------------------------------------------------------------------
: >none
for _ in $(seq "$runs"); do
  start=$(now_ms)
  MIRVO_SCREEN=none "$mirvo" "$picture" </dev/null >/dev/null
  echo $(($(now_ms) - start)) >>none
done
report "whole run with no screen:" none
