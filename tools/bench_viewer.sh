#!/usr/bin/env bash
# Times the viewer against djpeg's full decode of the same JPEG files,
# interleaving the programs run by run, and prints per file the median
# times, their ratio and the peak memory of both.
#
#   tools/bench_viewer.sh [BUILD_DIR] [RUNS] [PICTURE...]
#
# Without pictures it uses Debian's ukui-wallpapers (3840x2400 and
# 3640x2400, 4:4:4, baseline and progressive) and photos made from them in
# a temporary folder: 4:2:0 baseline at 1680x1050, 2048x1536, 2560x1920,
# progressive at 2560x1600 and 3840x2400, and a 1024x768 picture that the
# 1024x768 mode shows at its own size.
#
# The viewer runs with MIRVO_SCREEN=none, standard input /dev/null and a
# mirvo.cfg with fit scaling, the 1024x768 24-bit mode as default and gamma
# 1.5; djpeg writes its PPM output to /dev/null. With OLD_MIRVO set to
# another build's viewer, that one is timed in the same rounds too (ratio
# "new/old"), to see that nothing got slower.
#
# Goals: at most 0.95 times djpeg on baseline photos shown shrunk, at most
# 1.02 on progressive ones, never slower than before at full size; peak
# memory at most djpeg's + 8 MB. "ratio" is of the median wall times, "low"
# of the fastest tenth's (the runs least slowed by the rest of the machine),
# "cpu" of the median processor times (user + system; steadier than wall
# time on a loaded machine, and with the viewer's page-warming thread
# counted in). Each run is timed by build/tools/time_run from just before
# it starts until it has ended, so that no other program's start is in the
# times. The machine may be shared: the programs
# alternate run by run so that load hits them alike, and medians are shown
# with the spread (lowest-highest) of the viewer's runs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
runs=${2:-9}
shift $(($# > 2 ? 2 : $#))
mirvo="$build/mirvo"
time_run="$build/tools/time_run"
old=${OLD_MIRVO:-}
[ -x "$mirvo" ] || { echo "no $mirvo: build it first" >&2; exit 1; }
[ -x "$time_run" ] || { echo "no $time_run: build it first" >&2; exit 1; }
[ -z "$old" ] || [ -x "$old" ] || { echo "OLD_MIRVO=$old is not a program" >&2; exit 1; }
command -v djpeg >/dev/null || { echo "djpeg is missing (libjpeg-turbo-progs)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  pictures=/usr/share/backgrounds
  if ! dpkg-query -W -f='${Status}' ukui-wallpapers 2>/dev/null | grep -q "install ok installed"; then
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${as_root[@]}" apt-get update -qq
    "${as_root[@]}" apt-get install -y -qq --no-install-recommends ukui-wallpapers </dev/null
  fi
  command -v convert >/dev/null || { echo "convert is missing (imagemagick)" >&2; exit 1; }
  files=("$pictures/2004default.jpg" "$pictures/the-mouse.jpg" "$pictures/rhythm.jpg")
  make() {  # name source size [more convert options]
    local name=$1 source=$2 size=$3
    shift 3
    convert "$pictures/$source" -resize "$size!" -sampling-factor 2x2 -quality 92 "$@" \
      "$work/$name" 2>/dev/null
    files+=("$work/$name")
  }
  make mouse-1680x1050.jpg the-mouse.jpg 1680x1050
  make first-2048x1536.jpg firstgeneration.jpg 2048x1536
  make string-2560x1920.jpg string.jpg 2560x1920
  make mouse-2560x1600-progressive.jpg the-mouse.jpg 2560x1600 -interlace JPEG
  make default-3840x2400-progressive.jpg 2004default.jpg 3840x2400 -interlace JPEG
  make string-1024x768-full-size.jpg string.jpg 1024x768
fi

# mirvo.cfg: signature, adapter 0 (VESA), dithering 0, scaling 1 (fit),
# loading 0, gamma 150, default mode 9 (1024x768x24); mode numbers
# 110h-118h for rows 1-9, granularity 64 KB. All little-endian 16-bit.
printf 'MIRV0.95\x00\x00\x00\x00\x01\x00\x00\x00\x96\x00\x09\x00' >"$work/mirvo.cfg"
printf '\x00\x00\x10\x01\x11\x01\x12\x01\x13\x01\x14\x01\x15\x01\x16\x01\x17\x01\x18\x01' >>"$work/mirvo.cfg"
printf '\x00\x00\x40\x00\x40\x00\x40\x00\x40\x00\x40\x00\x40\x00\x40\x00\x40\x00\x40\x00' >>"$work/mirvo.cfg"

# One timed run: wall time in microseconds, peak memory in KB, processor
# time (user + system) in microseconds, measured by tools/time_run around
# the program alone.
timed() {
  "$time_run" /dev/null "$work/err" "$@" ||
    { echo "failed: $*" >&2; cat "$work/err" >&2; exit 1; }
}

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : int((a[NR / 2] + a[NR / 2 + 1]) / 2)}'; }
# The fastest tenth's upper end: on a machine whose speed changes from
# minute to minute, the runs that got the processor to themselves.
low() { sort -n | awk '{a[NR] = $1} END {i = int(NR / 10); print a[i < 1 ? 1 : i]}'; }
largest() { sort -n | tail -n 1; }
spread() { sort -n | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%.0f-%.0f", lo / 1000, hi / 1000}'; }

printf '%-34s %9s %9s %7s %9s %7s %7s %8s %8s %6s' picture "mirvo ms" "djpeg ms" ratio "spread" "low" "cpu" "mirvo MB" "djpeg MB" "+MB"
[ -z "$old" ] || printf ' %8s %7s' "old ms" new/old
printf '\n'
cd "$work"
# Set here rather than through env(1), whose own start would be timed too.
export MIRVO_SCREEN=none
for f in "${files[@]}"; do
  : >"$work/m" && : >"$work/d" && : >"$work/o"
  for ((i = 0; i < runs; ++i)); do
    timed "$mirvo" "$f" >>"$work/m"
    timed djpeg -outfile /dev/null "$f" >>"$work/d"
    [ -z "$old" ] || timed "$old" "$f" >>"$work/o"
  done
  mt=$(cut -d' ' -f1 "$work/m" | median)
  dt=$(cut -d' ' -f1 "$work/d" | median)
  ms=$(cut -d' ' -f1 "$work/m" | spread)
  mm=$(cut -d' ' -f2 "$work/m" | largest)
  dm=$(cut -d' ' -f2 "$work/d" | largest)
  ml=$(cut -d' ' -f1 "$work/m" | low)
  dl=$(cut -d' ' -f1 "$work/d" | low)
  mc=$(cut -d' ' -f3 "$work/m" | median)
  dc=$(cut -d' ' -f3 "$work/d" | median)
  awk -v n="$(basename "$f")" -v mt="$mt" -v dt="$dt" -v ms="$ms" -v mm="$mm" -v dm="$dm" \
      -v mc="$mc" -v dc="$dc" -v ml="$ml" -v dl="$dl" 'BEGIN {
    printf "%-34s %9.1f %9.1f %7.3f %9s %7.3f %7.3f %8.1f %8.1f %6.1f", n, mt / 1000, dt / 1000,
           mt / dt, ms, ml / dl, (dc > 0 ? mc / dc : 0), mm / 1024, dm / 1024, (mm - dm) / 1024 }'
  if [ -n "$old" ]; then
    ot=$(cut -d' ' -f1 "$work/o" | median)
    awk -v mt="$mt" -v ot="$ot" 'BEGIN { printf " %8.1f %7.3f", ot / 1000, mt / ot }'
  fi
  printf '\n'
done
