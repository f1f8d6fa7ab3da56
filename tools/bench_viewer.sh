#!/usr/bin/env bash
# Times the viewer against djpeg on the same large JPEG files (3840x2400,
# baseline and progressive, from Debian's ukui-wallpapers), alternating the
# two programs, and prints per file the median times, their ratio and the
# peak memory of both.
#
#   tools/bench_viewer.sh [BUILD_DIR] [RUNS]
#
# The viewer runs with MIRVO_SCREEN=none, standard input /dev/null and a
# mirvo.cfg with fit scaling, the 1024x768 24-bit mode as default and gamma
# 1.5; djpeg writes its PPM output to /dev/null. Goals: the viewer's time at
# most 1.05 times djpeg's, its peak memory at most djpeg's + 8 MB.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
runs=${2:-9}
mirvo="$build/mirvo"
[ -x "$mirvo" ] || { echo "no $mirvo: build it first" >&2; exit 1; }
command -v djpeg >/dev/null || { echo "djpeg is missing (libjpeg-turbo-progs)" >&2; exit 1; }

pictures=/usr/share/backgrounds
if ! dpkg-query -W -f='${Status}' ukui-wallpapers 2>/dev/null | grep -q "install ok installed"; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends ukui-wallpapers </dev/null
fi
files=("$pictures/2004default.jpg" "$pictures/the-mouse.jpg" "$pictures/rhythm.jpg")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# mirvo.cfg: signature, adapter 0 (VESA), dithering 0, scaling 1 (fit),
# loading 0, gamma 150, default mode 9 (1024x768x24); mode numbers
# 110h-118h for rows 1-9, granularity 64 KB. All little-endian 16-bit.
printf 'MIRV0.95\x00\x00\x00\x00\x01\x00\x00\x00\x96\x00\x09\x00' >"$work/mirvo.cfg"
printf '\x00\x00\x10\x01\x11\x01\x12\x01\x13\x01\x14\x01\x15\x01\x16\x01\x17\x01\x18\x01' >>"$work/mirvo.cfg"
printf '\x00\x00\x40\x00\x40\x00\x40\x00\x40\x00\x40\x00\x40\x00\x40\x00\x40\x00\x40\x00' >>"$work/mirvo.cfg"

# One timed run: wall time in microseconds, then peak memory in KB.
timed() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>"$work/err" </dev/null ||
    { echo "failed: $*" >&2; cat "$work/err" >&2; exit 1; }
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $(tail -n 1 "$work/rss")"
}

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : int((a[NR / 2] + a[NR / 2 + 1]) / 2)}'; }
largest() { sort -n | tail -n 1; }

printf '%-20s %12s %12s %7s %11s %11s %9s\n' picture "mirvo ms" "djpeg ms" ratio "mirvo MB" "djpeg MB" "extra MB"
cd "$work"
# Set here rather than through env(1), whose own start would be timed too.
export MIRVO_SCREEN=none
for f in "${files[@]}"; do
  : >"$work/m" && : >"$work/d"
  for ((i = 0; i < runs; ++i)); do
    timed "$mirvo" "$f" >>"$work/m"
    timed djpeg -outfile /dev/null "$f" >>"$work/d"
  done
  mt=$(cut -d' ' -f1 "$work/m" | median)
  dt=$(cut -d' ' -f1 "$work/d" | median)
  mm=$(cut -d' ' -f2 "$work/m" | largest)
  dm=$(cut -d' ' -f2 "$work/d" | largest)
  awk -v n="$(basename "$f")" -v mt="$mt" -v dt="$dt" -v mm="$mm" -v dm="$dm" 'BEGIN {
    printf "%-20s %12.1f %12.1f %7.3f %11.1f %11.1f %9.1f\n", n, mt / 1000, dt / 1000, mt / dt,
           mm / 1024, dm / 1024, (mm - dm) / 1024 }'
done
