#!/usr/bin/env bash
# Assembles the portable folder dist/pelidor/: the pelidor executable with the libraries and Qt plugins it
# needs beyond what every Linux desktop has (scripts/bundle-libraries.sh), its font, the OpenClaw package at
# the pinned version with its production dependencies, and the portable Node. Downloads and npm's cache are
# kept outside the clone (scripts/downloads.sh), so a second run, or a fresh clone on the same machine, is
# fast; an existing openclaw/ of the pinned version is kept as it is.
#   scripts/make-portable.sh          assemble dist/pelidor/
#   scripts/make-portable.sh --runtime-only   only the runtime (Node and OpenClaw), for the real-runtime tests
#   scripts/make-portable.sh --zip    also pack dist/openclaw-runtime-<version>.zip (openclaw/ at the top) and
#                                     dist/pelidor-linux-<app version>.zip (pelidor/ with the executable, its
#                                     libraries, plugins, qt.conf and fonts)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source scripts/versions.env
source scripts/downloads.sh

zip=false
app=true
[ "${1:-}" = "--zip" ] && zip=true
[ "${1:-}" = "--runtime-only" ] && app=false

dist="$root/dist/pelidor"
mkdir -p "$dist"

# 1. The app itself, built for release.
if $app; then
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build build-release --parallel --target pelidor
  install -m 755 build-release/pelidor "$dist/pelidor.new" && mv -f "$dist/pelidor.new" "$dist/pelidor"
  mkdir -p "$dist/fonts"
  for f in NotoSansCJK-Regular.ttc NotoSansCJK-Bold.ttc; do
    src="/usr/share/fonts/opentype/noto/$f"
    [ -f "$dist/fonts/$f" ] && cmp -s "$src" "$dist/fonts/$f" || cp "$src" "$dist/fonts/$f"
  done
  scripts/bundle-libraries.sh "$dist"
fi

# 2. Portable Node.
node="$dist/node_linux/bin/node"
if [ ! -x "$node" ] || [ "$("$node" --version)" != "v$NODE_VERSION" ]; then
  tarball=$(fetch "$NODE_PACKAGE@$NODE_VERSION")
  tmp=$(mktemp -d)
  tar -xzf "$tarball" -C "$tmp" package/bin/node
  mkdir -p "$dist/node_linux/bin"
  install -m 755 "$tmp/package/bin/node" "$node.new" && mv -f "$node.new" "$node"
  rm -rf "$tmp"
fi

# 2b. npm beside the portable Node, laid out as in Node's own distribution (lib/node_modules/npm, bin/npm).
#     The runtime runs npm at every gateway start (it reads npm's configuration, and fetches the plugins of
#     some providers), and a desktop has no npm of its own: without it the gateway does not start.
npm_home="$dist/node_linux/lib/node_modules/npm"
npm_installed=$(sed -n 's/^  "version": "\(.*\)",$/\1/p' "$npm_home/package.json" 2>/dev/null | head -1 || true)
if [ "$npm_installed" != "$NPM_VERSION" ]; then
  tarball=$(fetch "npm@$NPM_VERSION")
  rm -rf "$npm_home.new" && mkdir -p "$npm_home.new"
  tar -xzf "$tarball" -C "$npm_home.new" --strip-components=1
  rm -rf "$npm_home" && mv "$npm_home.new" "$npm_home"
fi
ln -sfn ../lib/node_modules/npm/bin/npm-cli.js "$dist/node_linux/bin/npm"
ln -sfn ../lib/node_modules/npm/bin/npx-cli.js "$dist/node_linux/bin/npx"

# 3. OpenClaw with its production dependencies, installed with the portable Node first on PATH.
installed=$(sed -n 's/^  "version": "\(.*\)",$/\1/p' "$dist/openclaw/package.json" 2>/dev/null | head -1 || true)
if [ "$installed" != "$OPENCLAW_VERSION" ] || [ ! -d "$dist/openclaw/node_modules" ]; then
  tarball=$(fetch "openclaw@$OPENCLAW_VERSION")
  staging="$dist/.openclaw-staging"
  rm -rf "$staging" && mkdir -p "$staging"
  tar -xzf "$tarball" -C "$staging"
  (cd "$staging/package" && PATH="$dist/node_linux/bin:$PATH" npm install --omit=dev --legacy-peer-deps \
      --no-audit --no-fund --prefer-offline --cache "$shared/npm" --loglevel=error)
  rm -rf "$dist/openclaw.old"
  [ -d "$dist/openclaw" ] && mv "$dist/openclaw" "$dist/openclaw.old"
  mv "$staging/package" "$dist/openclaw"
  rm -rf "$staging" "$dist/openclaw.old"
fi
got=$("$node" -p "require('$dist/openclaw/package.json').version")
if [ "$got" != "$OPENCLAW_VERSION" ]; then
  echo "openclaw/package.json says $got, expected $OPENCLAW_VERSION" >&2
  exit 1
fi

# 4. Optional packages in the layouts the updaters expect: the runtime package holds openclaw/ at its top;
#    the application package holds a folder with the executable and everything that goes beside it.
if $zip; then
  version=$(sed -n 's/^project(pelidor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  runtime_zip="$root/dist/openclaw-runtime-$OPENCLAW_VERSION.zip"
  app_zip="$root/dist/pelidor-linux-$version.zip"
  rm -f "$runtime_zip" "$app_zip"
  (cd "$dist" && bsdtar --format zip -cf "$runtime_zip" openclaw)
  (cd "$root/dist" && bsdtar --format zip -cf "$app_zip" pelidor/pelidor pelidor/lib pelidor/plugins pelidor/qt.conf \
      pelidor/fonts)
  echo "packed $runtime_zip and $app_zip"
fi
echo "portable folder ready: $dist"
