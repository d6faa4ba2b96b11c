#!/usr/bin/env bash
# Wine 10 for running the Windows build on this Debian 12 machine. Debian 12's own Wine 8 cannot start
# Windows Node (its engine does not start there), so Wine comes from Debian 13 (trixie), installed into a
# Debian 13 root folder of its own outside the clone (~/.cache/pelidor/windows/wine10/, beside the other
# Windows build caches) and made once. Debian 13 is never added to this machine's own apt sources.
#
#   scripts/wine.sh setup                 makes the root folder and Wine's prefix (once: about 2–3 minutes)
#   scripts/wine.sh run COMMAND [ARG...]  runs COMMAND (wine, a script that calls wine...) inside it
#
# A run sees this clone and the cache folder at their own paths, has a clean environment (PATH, HOME,
# WINEPREFIX, WINEDEBUG, an X display of its own from Xvfb, and each NAME=VALUE listed in WINE_ENV), lives in
# a network namespace of its own with only loopback up (the tests' servers on 127.0.0.1 meet nothing of this
# machine), and Wine's server and the display are stopped when it ends.
#   PELIDOR_WINDOWS_CACHE=DIR   (another place than ~/.cache/pelidor/windows/)
set -euo pipefail
caller=$(pwd -P)
cd "$(dirname "$0")/.."
root=$(pwd)
shared="${PELIDOR_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/pelidor}"
cache="${PELIDOR_WINDOWS_CACHE:-$shared/windows}"
chroot_dir="$cache/wine10"
prefix_dir="$cache/wine10-prefix"
mkdir -p "$cache"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The Debian mirror this machine's apt already uses.
mirror() {
  local uri
  uri=$(grep -h -m1 -E '^(URIs:|deb )' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null |
    grep -v -e security -e deb-src | head -1 | sed -E 's/^URIs: *//; s/^deb (\[[^]]*\] )?//; s/ .*//')
  echo "${uri:-http://deb.debian.org/debian}"
}

setup() {
  if [ ! -x "$chroot_dir/usr/bin/wine" ]; then
    command -v debootstrap >/dev/null ||
      { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends debootstrap; }
    rm -rf "$chroot_dir.partial"
    $sudo debootstrap --variant=minbase trixie "$chroot_dir.partial" "$(mirror)" >"$cache/wine10-debootstrap.log"
    $sudo cp /etc/resolv.conf "$chroot_dir.partial/etc/resolv.conf"
    $sudo chroot "$chroot_dir.partial" sh -c '
      apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        wine wine64 xvfb xauth >/dev/null'
    mv "$chroot_dir.partial" "$chroot_dir"
  fi
  if [ ! -f "$prefix_dir/system.reg" ]; then
    # Without Mono and Gecko (nothing here needs .NET or a browser engine); Node for Windows needs
    # Windows 10 or later (Wine's default is 7).
    WINE_ENV="WINEDLLOVERRIDES=mscoree,mshtml=" run sh -c 'wineboot -i >/dev/null 2>&1; wine winecfg /v win10 >/dev/null 2>&1'
  fi
  echo "Wine $(run wine --version) in $chroot_dir"
}

run() {
  [ -x "$chroot_dir/usr/bin/wine" ] || { echo "No Wine 10 yet: run scripts/wine.sh setup first" >&2; exit 1; }
  mkdir -p "$prefix_dir"
  local environment=(PATH=/usr/local/bin:/usr/bin:/bin HOME=/root "WINEPREFIX=$prefix_dir" WINEDEBUG=-all
    LANG=C.UTF-8 XDG_RUNTIME_DIR=/tmp/wine-runtime)
  local item
  for item in ${WINE_ENV:-}; do environment+=("$item"); done
  # The folders a run reads and writes, at the same paths inside (no spaces in them); all of it undone when
  # the namespace ends.
  local binds=("$root" "$shared" /dev /proc /sys /tmp)
  export WINE_CHROOT="$chroot_dir" WINE_BINDS="${binds[*]}" WINE_CWD="$caller" WINE_ENVIRONMENT="${environment[*]}"
  local elevate=()
  [ -z "$sudo" ] || elevate=(sudo --preserve-env=WINE_CHROOT,WINE_BINDS,WINE_CWD,WINE_ENVIRONMENT)
  "${elevate[@]}" unshare --mount --net --propagation private bash -c '
    set -e
    ip link set lo up
    for dir in $WINE_BINDS; do mkdir -p "$WINE_CHROOT$dir" && mount --rbind "$dir" "$WINE_CHROOT$dir"; done
    mkdir -p -m 700 /tmp/wine-runtime
    # A display of its own: Wine makes even the hidden windows of a program without one through its X11
    # driver (Qt'"'"'s offscreen platform too has such a window for its event loop). Wide enough for the widest
    # windows of the tests (2000 px): Wine keeps a window within the screen.
    display=$((100 + $$ % 800))
    while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
    chroot "$WINE_CHROOT" /usr/bin/env -i $WINE_ENVIRONMENT Xvfb ":$display" -nolisten tcp -screen 0 2560x1440x24 \
      >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
    status=0
    chroot "$WINE_CHROOT" /usr/bin/env -i $WINE_ENVIRONMENT DISPLAY=":$display" \
      /bin/sh -c '"'"'cd "$0" && exec "$@"'"'"' "$WINE_CWD" "$@" || status=$?
    chroot "$WINE_CHROOT" /usr/bin/env -i $WINE_ENVIRONMENT wineserver -k >/dev/null 2>&1 || true
    kill "$xvfb" 2>/dev/null || true
    exit $status' wine-run "$@"
}

case "${1:-}" in
setup) setup ;;
run)
  shift
  run "$@"
  ;;
*)
  sed -n '2,14p' "$0" >&2
  exit 2
  ;;
esac
