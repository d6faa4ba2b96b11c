#!/usr/bin/env bash
# Shows that a portable folder runs on a clean Debian 12 desktop. A minimal Debian 12 (debootstrap
# --variant=minbase bookworm, made once and kept in the cache) gets only what every desktop has (below); the
# folder is copied in, and there:
#   1. ldd resolves every library of the executable, the bundled libraries and the plugins;
#   2. `pelidor --version` runs;
#   3. the window's first frame appears under the system's X server (Xvfb), seen and shot from outside;
#   4. the real OpenClaw gateway, started by the app from the folder, answers on 127.0.0.1:18789.
# Needs root (debootstrap, chroot, mounts) and a free port 18789.
#   scripts/check-portable.sh [FOLDER]      (dist/pelidor by default: scripts/make-portable.sh first)
set -euo pipefail
cd "$(dirname "$0")/.."
folder=$(cd "${1:-dist/pelidor}" && pwd)
cache="${PELIDOR_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/pelidor}"
system="$cache/debian12-minbase"
shot="${PELIDOR_CHECK_SHOT:-$(pwd)/dist/check-portable.png}"
started=$(date +%s)

# What a desktop always has: an X server, the graphics stack, fonts setup, the X11/xcb client libraries,
# D-Bus. Nothing of Qt, of the app's other libraries or of Node.
desktop=(xvfb xauth libgl1 libegl1 libopengl0 libfontconfig1 libfreetype6 libharfbuzz0b libx11-6 libx11-xcb1 libxcb1
  libdbus-1-3 libexpat1 zlib1g)

for tool in debootstrap xwininfo import curl; do
  command -v "$tool" >/dev/null || apt-get install -y debootstrap x11-utils imagemagick curl >/dev/null
done
if [ ! -x "$system/usr/bin/apt-get" ]; then
  rm -rf "$system.partial"
  debootstrap --variant=minbase bookworm "$system.partial" http://deb.debian.org/debian
  rm -rf "$system" && mv "$system.partial" "$system"
fi
# The desktop's packages, installed again whenever the list changes.
if [ "$(cat "$system/.desktop-packages" 2>/dev/null)" != "${desktop[*]}" ]; then
  chroot "$system" apt-get install -y --no-install-recommends "${desktop[@]}"
  chroot "$system" apt-get clean
  echo "${desktop[*]}" >"$system/.desktop-packages"
fi

# A fresh copy of the system for each run (the app writes into its folder), with /proc, /dev and /sys.
root=$(mktemp -d /tmp/check-portable.XXXXXX)
cleanup() {
  # Every process whose root is the jail: the X server, the app, the gateway.
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root/sys-root" ] && kill -KILL "${p#/proc/}" 2>/dev/null
  done
  true
  for m in sys dev/pts dev proc; do umount -l "$root/sys-root/$m" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT
cp -a "$system" "$root/sys-root"
jail="$root/sys-root"
mount -t proc proc "$jail/proc"
mount --bind /dev "$jail/dev"
mount --bind /dev/pts "$jail/dev/pts"
mount --bind -o ro /sys "$jail/sys"
mkdir -p "$jail/home/user/砚溪 助手"
cp -a "$folder/." "$jail/home/user/砚溪 助手/"
app="/home/user/砚溪 助手"
inside() { chroot "$jail" /usr/bin/env -i HOME=/root PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"; }

echo "== 1. every library resolves inside"
missing=$(inside /bin/bash -c 'cd "$1" && for f in pelidor lib/*.so* $(find plugins -name "*.so"); do ldd "$f" | sed -n "s|^|$f: |;/not found/p"; done' _ "$app")
if [ -n "$missing" ]; then
  echo "$missing" >&2
  exit 1
fi
echo "all resolved"

echo "== 2. pelidor --version"
inside "$app/pelidor" --version

echo "== 3. the first frame under Xvfb"
display=:$((90 + RANDOM % 9))
# The X server's abstract socket is shared with the host (same network namespace): seen from outside.
inside /usr/bin/Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
for _ in $(seq 100); do xwininfo -display "$display" -root >/dev/null 2>&1 && break; sleep 0.2; done
# A ready model and "run at start" so the app starts the gateway by itself. The model is one of the
# runtime's bundled providers: DeepSeek and the other providers the runtime fetches as plugins want npm, which
# the folder does not carry.
mkdir -p "$jail$app/config"
cat >"$jail$app/config/model.json" <<'EOF'
{"primary_model":"openai/gpt-4o","models":[{"provider":"openai","auth_mode":"api_key","auth_choice":"openai-api-key","model":"gpt-4o","api_key":"sk-check-portable"}]}
EOF
echo '{"run_gateway_at_start":true}' >"$jail$app/config/app.json"
inside /bin/bash -c 'cd "$1" && DISPLAY="$2" exec ./pelidor >"$1/check.log" 2>&1' _ "$app" "$display" &
for _ in $(seq 300); do
  xwininfo -display "$display" -root -tree 2>/dev/null | grep -q '"砚溪助手"' && break
  sleep 0.2
done
xwininfo -display "$display" -root -tree | grep '"砚溪助手"' | head -1
sleep 2 # the first paint after the map
import -display "$display" -window root "$shot"
echo "shot: $shot"

echo "== 4. the real gateway from the folder"
for _ in $(seq 240); do
  curl -fsS -o /dev/null "http://127.0.0.1:18789/" 2>/dev/null && break
  sleep 0.5
done
curl -fsS -o /dev/null -w 'gateway answered: HTTP %{http_code}\n' "http://127.0.0.1:18789/" || {
  tail -n 40 "$jail$app/check.log" >&2
  tail -n 40 "$jail$app"/logs/*.log >&2 2>/dev/null || true
  exit 1
}
echo "check-portable passed in $(($(date +%s) - started)) s"
