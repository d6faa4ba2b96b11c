#!/usr/bin/env bash
# Time from process start to the first painted frame, and resident memory after it, for the app and for a
# bare frameless Qt window; offscreen and under Xvfb; median of N runs (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-release --parallel --target bench_startup bench_bare_window >/dev/null

# Run the start-up benchmark from a portable-like folder: fonts beside it, the source tree as project root.
stage=$(mktemp -d)
trap 'rm -rf "$stage"; [ -n "${xvfb:-}" ] && kill $xvfb 2>/dev/null || true' EXIT
cp build-release/bench/bench_startup build-release/bench/bench_bare_window "$stage/"
mkdir -p "$stage/fonts"
cp /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc /usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc "$stage/fonts/"

measure() { # measure <program> -> "ms rss_kb" lines
  for _ in $(seq "$runs"); do
    local start out
    start=$(date +%s%3N)
    out=$("$stage/$1" 2>/dev/null)
    local frame=${out#first_frame_ms=}; frame=${frame%% *}
    echo "$((frame - start)) ${out##*rss_kb=}"
  done
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
report() { # report <label> <program>
  local rows; rows=$(measure "$2")
  printf '%-28s first frame %4s ms   rss %6s KiB\n' "$1" "$(cut -d' ' -f1 <<<"$rows" | median)" \
    "$(cut -d' ' -f2 <<<"$rows" | median)"
}

QT_QPA_PLATFORM=offscreen report "app, offscreen" bench_startup
QT_QPA_PLATFORM=offscreen report "bare window, offscreen" bench_bare_window
Xvfb :97 -screen 0 1600x1000x24 >/dev/null 2>&1 & xvfb=$!
sleep 1
DISPLAY=:97 QT_QPA_PLATFORM=xcb report "app, Xvfb" bench_startup
DISPLAY=:97 QT_QPA_PLATFORM=xcb report "bare window, Xvfb" bench_bare_window
