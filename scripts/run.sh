#!/usr/bin/env bash
# Builds the app, assembles the portable folder dist/pelidor/ and starts the app from it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/make-portable.sh
cd dist/pelidor
exec ./pelidor
