#!/usr/bin/env bash
# Builds everything and runs every test. With PELIDOR_OPENCLAW_RUNTIME=<portable folder> (for example
# dist/pelidor after scripts/run.sh) the opt-in checks against the real OpenClaw runtime run too.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel
export QT_QPA_PLATFORM=offscreen
if [ -n "${PELIDOR_OPENCLAW_RUNTIME:-}" ]; then
  export PELIDOR_OPENCLAW_RUNTIME="$(cd "$PELIDOR_OPENCLAW_RUNTIME" && pwd)"
  ctest --test-dir build --output-on-failure
else
  ctest --test-dir build --output-on-failure -LE integration
fi
