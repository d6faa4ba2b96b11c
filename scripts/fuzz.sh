#!/usr/bin/env bash
# Fuzzes one reader of outside data with libFuzzer: scripts/fuzz.sh TARGET SECONDS
# TARGET is a program of fuzz/ (settings_files, openclaw_merge, update_manifest, pairing_store,
# wechat_accounts, ilink_answers, zip_extract). Builds them with clang, ASan and UBSan in build-fuzz/, starts
# from the seed corpus in fuzz/corpus/TARGET and keeps what it learns in .cache/fuzz/TARGET; a finding is
# written to .cache/fuzz/findings/ (add it to the seed corpus once fixed, so the test run replays it).
set -euo pipefail
cd "$(dirname "$0")/.."
target="${1:?usage: scripts/fuzz.sh TARGET SECONDS}"
seconds="${2:?usage: scripts/fuzz.sh TARGET SECONDS}"
[ -d "fuzz/corpus/$target" ] || { echo "no such target: $target" >&2; exit 2; }

scripts/install-deps.sh
if ! command -v clang++ >/dev/null 2>&1 || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELIDOR_FUZZ=ON \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz --target "fuzz_$target"

work=".cache/fuzz/$target"
findings=".cache/fuzz/findings"
mkdir -p "$work" "$findings"
# The readers warn about every broken file; at thousands of inputs a second that is only noise.
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="pelidor.*=false" ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
exec "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix="$findings/$target-" "$work" "fuzz/corpus/$target"
