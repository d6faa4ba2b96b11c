#!/usr/bin/env bash
# Time from process start to the first painted frame, and resident memory after it, for the app and for a
# bare frameless Qt window (also one that shows a line of Chinese text); offscreen and under Xvfb.
#
#   scripts/bench-startup.sh [RUNS] [--before REV]
#
# RUNS (default 7) runs of each program, taken in turn (app, bare, bare + Chinese, ...) so that a machine
# whose speed drifts moves all of them alike; medians are reported, and the ratio of each to the bare window.
# --before REV also builds the app's benchmark as of git revision REV (in build-release/before-<commit>, kept
# for the next call) and measures it in the same turns, for a before/after table from one run.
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
    cmake -S "$tree/src" -B "$tree/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$tree/build" --parallel --target bench_startup >/dev/null
  fi
  mkdir -p "$stage/before/fonts"
  cp "$tree/build/bench/bench_startup" "$stage/before/"
  cp "$stage"/fonts/* "$stage/before/fonts/"
  cases=("app before (${commit:0:7})|before/bench_startup" "${cases[@]}")
fi

once() { # once <program and arguments> -> "ms rss_kb"
  local start out
  start=$(date +%s%3N)
  out=$("$stage"/$1 2>/dev/null)
  local frame=${out#first_frame_ms=}
  echo "$((${frame%% *} - start)) ${out##*rss_kb=}"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

measure() { # measure <platform label>
  local rows=()
  for _ in $(seq "$runs"); do
    for i in "${!cases[@]}"; do rows[$i]+="$(once "${cases[$i]#*|}")"$'\n'; done
  done
  local bare_ms bare_kb
  for i in "${!cases[@]}"; do
    [ "${cases[$i]%%|*}" = "bare window" ] || continue
    bare_ms=$(cut -d' ' -f1 <<<"${rows[$i]%$'\n'}" | median)
    bare_kb=$(cut -d' ' -f2 <<<"${rows[$i]%$'\n'}" | median)
  done
  for i in "${!cases[@]}"; do
    local ms kb
    ms=$(cut -d' ' -f1 <<<"${rows[$i]%$'\n'}" | median)
    kb=$(cut -d' ' -f2 <<<"${rows[$i]%$'\n'}" | median)
    printf '%-10s %-24s first frame %4s ms (%s×)   rss %6.1f MiB (%s×)\n' "$1" "${cases[$i]%%|*}" "$ms" \
      "$(awk -v a="$ms" -v b="$bare_ms" 'BEGIN {printf "%.2f", a / b}')" "$(awk -v k="$kb" 'BEGIN {print k / 1024}')" \
      "$(awk -v a="$kb" -v b="$bare_kb" 'BEGIN {printf "%.2f", a / b}')"
  done
}

echo "medians of $runs runs; ratios to the bare window"
QT_QPA_PLATFORM=offscreen measure offscreen
Xvfb :97 -screen 0 1600x1000x24 >/dev/null 2>&1 &
xvfb=$!
sleep 1
DISPLAY=:97 QT_QPA_PLATFORM=xcb measure Xvfb
