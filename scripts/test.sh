#!/usr/bin/env bash
# Builds everything once, with AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/, and runs
# every test there (any report fails the run). With PELIDOR_OPENCLAW_RUNTIME=<portable folder> (for example
# dist/pelidor after scripts/run.sh) the opt-in checks against the real OpenClaw runtime run too.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/check-format.sh
# One build serves every test: the sanitizers find what a plain build would and more. -Og: the optimizations
# that keep a report readable, with a quarter less compile time than -O1 (which took 40% less than -O2); and
# line tables only, all the debug information a failure or a report needs (full debug information took a
# third of each compile).
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-Og -g1 -DNDEBUG" \
  -DPELIDOR_SANITIZE=address,undefined -DPELIDOR_WERROR=ON -DPELIDOR_LLD=ON >/dev/null
cmake --build build-asan --parallel
export QT_QPA_PLATFORM=offscreen
# Leak checking stays off: a coroutine still waiting on a dialog or a reply when a test tears its window down
# is reported as a leak of its frame, which says nothing about the code under test.
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
if [ -n "${PELIDOR_OPENCLAW_RUNTIME:-}" ]; then
  export PELIDOR_OPENCLAW_RUNTIME="$(cd "$PELIDOR_OPENCLAW_RUNTIME" && pwd)"
  # The WeChat plugin package, for the configurations that name it (kept in the download cache).
  source scripts/versions.env
  source scripts/downloads.sh
  export PELIDOR_WEIXIN_PLUGIN_TGZ="$(fetch "$WEIXIN_PLUGIN_PACKAGE@$WEIXIN_PLUGIN_VERSION")"
  # What it depends on, for the stand-in of the npm registry the app's own install is tried against.
  dependencies=()
  for package in $WEIXIN_PLUGIN_DEPENDENCIES; do dependencies+=("$(fetch "$package")"); done
  export PELIDOR_WEIXIN_DEPENDENCY_TGZS="$(IFS=:; echo "${dependencies[*]}")"
fi
# The suites wait on child processes and local servers more than they compute: four at a time. The checks
# against the real runtime two at a time, except those that keep both cores busy (a turn of the agent: two
# at a time, it took twice as long and the runtime's own time limits were reached), which say so in
# tests/CMakeLists.txt (PROCESSORS 2) and run alone.
ctest --test-dir build-asan --output-on-failure --parallel 4 -LE integration
if [ -n "${PELIDOR_OPENCLAW_RUNTIME:-}" ]; then
  ctest --test-dir build-asan --output-on-failure --parallel 2 -L integration
fi

