#!/usr/bin/env bash
# Screenshots of the real app for the README: the Welcome and Workspace pages in both themes
# (docs/screenshot-{welcome,workspace}-{dark,light}.png), taken under Xvfb from a copy of the portable folder
# with settings of its own: a DeepSeek model with a sample key, nothing started.
#
#   scripts/screenshots.sh [--app BINARY] [--pages DIR] [PORTABLE_FOLDER]   (default dist/pelidor, made by
#                                                                            scripts/run.sh)
#
# --app takes another build of the app (for example build-asan/pelidor) with the portable folder's runtime;
# --pages writes every page of the sidebar in both themes to DIR instead (<theme>-<n>-<route>.png), to compare
# a change that must not alter what the pages look like, for example with ImageMagick's `compare -metric AE`.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
binary=""
pages=""
while [ $# -gt 0 ]; do
  case "$1" in
    --app) binary=$(realpath "$2"); shift 2 ;;
    --pages) mkdir -p "$2"; pages=$(cd "$2" && pwd); shift 2 ;;
    *) break ;;
  esac
done
dist=$(cd "${1:-dist/pelidor}" && pwd)
binary=${binary:-$dist/pelidor}
if [ ! -x "$binary" ] || [ ! -d "$dist/openclaw" ]; then
  echo "no app at $binary or no runtime in $dist: run scripts/run.sh or scripts/make-portable.sh first" >&2
  exit 1
fi
scripts/install-deps.sh

stage=$(mktemp -d)
display=":$((200 + RANDOM % 300))"
app=""
xvfb=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$stage"
}
trap cleanup EXIT

# The app's home is its executable's folder: a copy beside links to the runtime, with its own config/.
cp "$binary" "$stage/pelidor"
mkdir -p "$stage/fonts"
for f in NotoSansCJK-Regular.ttc NotoSansCJK-Bold.ttc; do
  if [ -f "$dist/fonts/$f" ]; then cp "$dist/fonts/$f" "$stage/fonts/"; else cp "/usr/share/fonts/opentype/noto/$f" "$stage/fonts/"; fi
done
for part in lib plugins qt.conf; do
  [ -e "$dist/$part" ] && cp -r "$dist/$part" "$stage/$part"
done
ln -s "$dist/openclaw" "$stage/openclaw"
ln -s "$dist/node_linux" "$stage/node_linux"
mkdir -p "$stage/config"
cat >"$stage/config/model.json" <<'EOF'
{"primary_model": "deepseek/deepseek-v4-flash", "fallback_models": [], "models": [
  {"provider": "deepseek", "auth_mode": "api_key", "auth_choice": "deepseek-api-key",
   "model": "deepseek/deepseek-v4-flash", "alias": "DeepSeek", "api_key": "sk-sample", "base_url": "",
   "enabled": true}]}
EOF

Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# No update server and no WeChat service: nothing outside this machine is asked.
(cd "$stage" && PELIDOR_DOWNLOAD_BASE_URL=https://127.0.0.1:9 PELIDOR_ILINK_BASE_URL=https://127.0.0.1:9 \
  ASAN_OPTIONS=detect_leaks=0 exec ./pelidor >/dev/null 2>&1) &
app=$!
window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name '砚溪助手' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "the app's window did not appear" >&2; exit 1; }

# Places in the window (its start size, 1080 x 700): the sidebar's 工作台 and the theme pills.
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 2; }
shoot() { # shoot <file>
  eval "$(xdotool getwindowgeometry --shell "$window")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$1"
  echo "$1"
}
sleep 3
if [ -n "$pages" ]; then
  routes=(welcome workspace models channels commands updates about logs usage)
  for theme in dark light; do
    if [ "$theme" = light ]; then click 152 656; else click 52 656; fi
    for i in "${!routes[@]}"; do
      click 79 $((127 + 50 * i))
      # The pointer leaves the sidebar so that no entry is drawn hovered.
      xdotool mousemove --window "$window" 600 20
      sleep 1
      shoot "$pages/$theme-$i-${routes[$i]}.png"
      if [ "${routes[$i]}" = channels ]; then
        # Each card expanded: WeChat's, then Telegram's. The page keeps the open card for the app's run, so
        # each is closed again by the same button before the next shot and the next visit.
        click 995 161
        shoot "$pages/$theme-$i-channels-wechat.png"
        click 995 161
        click 995 313
        shoot "$pages/$theme-$i-channels-telegram.png"
        click 995 313
      fi
    done
  done
  exit 0
fi
mkdir -p "$root/docs"
for theme in dark light; do
  if [ "$theme" = light ]; then click 152 656; else click 52 656; fi
  shoot "$root/docs/screenshot-welcome-$theme.png"
  click 79 177
  shoot "$root/docs/screenshot-workspace-$theme.png"
  # Back to Welcome through its route: the sidebar's first entry.
  click 79 127
done
