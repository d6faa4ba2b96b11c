#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the app and the tests need. Safe to run again: it only asks
# apt for what is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache lld pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev libgl-dev qcoro-qt6-dev nlohmann-json3-dev libarchive-dev libqrcodegencpp-dev libsqlite3-dev
  fonts-noto-cjk ca-certificates curl
  xvfb xauth xdotool imagemagick zbar-tools openssl libarchive-tools dbus x11-utils desktop-file-utils
  patchelf qt6-wayland qt6-xdgdesktopportal-platformtheme
)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
