#!/usr/bin/env bash
# Builds everything and runs every test. With PELIDOR_OPENCLAW_RUNTIME=<portable folder> (for example
# dist/pelidor after scripts/run.sh) the opt-in checks against the real OpenClaw runtime run too.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/check-format.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELIDOR_WERROR=ON >/dev/null
cmake --build build --parallel
export QT_QPA_PLATFORM=offscreen
if [ -n "${PELIDOR_OPENCLAW_RUNTIME:-}" ]; then
  export PELIDOR_OPENCLAW_RUNTIME="$(cd "$PELIDOR_OPENCLAW_RUNTIME" && pwd)"
  # The WeChat plugin package, for the configurations that name it (kept in the download cache).
  source scripts/versions.env
  plugin=".cache/downloads/openclaw-weixin-$WEIXIN_PLUGIN_VERSION.tgz"
  if [ ! -s "$plugin" ]; then
    mkdir -p .cache/downloads && tmp=$(mktemp -d)
    (cd "$tmp" && npm pack --silent "$WEIXIN_PLUGIN_PACKAGE@$WEIXIN_PLUGIN_VERSION" >/dev/null) && mv "$tmp"/*.tgz "$plugin"
    rm -rf "$tmp"
  fi
  export PELIDOR_WEIXIN_PLUGIN_TGZ="$PWD/$plugin"
  ctest --test-dir build --output-on-failure
else
  ctest --test-dir build --output-on-failure -LE integration
fi
