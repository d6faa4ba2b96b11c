#!/usr/bin/env bash
# Time from process start to the first painted frame, and resident memory after it, for the app and for a
# bare frameless Qt window (also one that shows a line of Chinese text); offscreen and under Xvfb.
#
#   scripts/bench-startup.sh [RUNS] [--before REV]
#
# RUNS (default 7) runs of each program, taken in turn (app, bare, bare + Chinese, ...) so that a machine
# whose speed drifts moves all of them alike; medians are reported, and the ratio of each to the bare window.
# --before REV also builds the app's benchmark as of git revision REV, with today's probe (in
# build-release/before-<commit>, kept for the next call), and measures it in the same turns, for a before/after
# table from one run. Resident memory is given whole and as its anonymous part (heap, stacks, window buffer);
# the rest is mapped files, which this kernel may map in pieces of up to 2 MiB on a single touch.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=7
before=""
while [ $# -gt 0 ]; do
  case "$1" in
    --before) before=$2; shift 2 ;;
    *) runs=$1; shift ;;
  esac
done

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-release --parallel --target bench_startup bench_bare_window >/dev/null

# Run from a portable-like folder: fonts beside the programs, no settings, so the app opens on Welcome.
stage=$(mktemp -d)
trap 'rm -rf "$stage"; [ -n "${xvfb:-}" ] && kill $xvfb 2>/dev/null || true' EXIT
cp build-release/bench/bench_startup build-release/bench/bench_bare_window "$stage/"
mkdir -p "$stage/fonts"
cp /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc /usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc "$stage/fonts/"

cases=("app|bench_startup" "bare window|bench_bare_window" "bare + Chinese|bench_bare_window --text")
if [ -n "$before" ]; then
  commit=$(git rev-parse --verify "$before^{commit}")
  tree=build-release/before-$commit
  if [ ! -x "$tree/build/bench/bench_startup" ]; then
    rm -rf "$tree/src"
    mkdir -p "$tree/src"
    git archive "$commit" | tar -x -C "$tree/src"
    cp bench/first_frame.h "$tree/src/bench/"
    cmake -S "$tree/src" -B "$tree/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$tree/build" --parallel --target bench_startup >/dev/null
  fi
  mkdir -p "$stage/before/fonts"
  cp "$tree/build/bench/bench_startup" "$stage/before/"
  cp "$stage"/fonts/* "$stage/before/fonts/"
  cases=("app before (${commit:0:7})|before/bench_startup" "${cases[@]}")
fi

once() { # once <program and arguments> -> "ms rss_kb anon_kb"
  local start out
  start=$(date +%s%3N)
  out=$("$stage"/$1 2>/dev/null)
  local frame=${out#first_frame_ms=} rss=${out#*rss_kb=}
  echo "$((${frame%% *} - start)) ${rss%% *} ${out##*anon_kb=}"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

measure() { # measure <platform label>
  local rows=()
  for _ in $(seq "$runs"); do
    for i in "${!cases[@]}"; do rows[$i]+="$(once "${cases[$i]#*|}")"$'\n'; done
  done
  local medians=() bare=""
  for i in "${!cases[@]}"; do
    local column m=""
    for column in 1 2 3; do m+="$(cut -d' ' -f$column <<<"${rows[$i]%$'\n'}" | median) "; done
    medians[$i]=$m
    [ "${cases[$i]%%|*}" = "bare window" ] && bare=$m
  done
  for i in "${!cases[@]}"; do
    awk -v platform="$1" -v name="${cases[$i]%%|*}" -v m="${medians[$i]}" -v b="$bare" 'BEGIN {
      split(m, x, " "); split(b, y, " ")
      printf "%-10s %-24s first frame %4d ms (%.2f×)   rss %5.1f MiB (%.2f×)   anon %5.1f MiB (%.2f×)\n",
        platform, name, x[1], x[1] / y[1], x[2] / 1024, x[2] / y[2], x[3] / 1024, x[3] / y[3] }'
  done
}

echo "medians of $runs runs; ratios to the bare window"
QT_QPA_PLATFORM=offscreen measure offscreen
Xvfb :97 -screen 0 1600x1000x24 >/dev/null 2>&1 &
xvfb=$!
sleep 1
DISPLAY=:97 QT_QPA_PLATFORM=xcb measure Xvfb
