#!/usr/bin/env bash
# Makes a portable folder's executable run on a Linux desktop that has no Qt installed, the way desktop
# applications are shipped outside a package manager (the AppImage convention): the libraries it needs go
# into <folder>/lib/, Qt's plugins into <folder>/plugins/, found through a relative run path ($ORIGIN/lib)
# and a qt.conf beside the executable. What every desktop system has is left to the system (see `system`
# below). Everything copied is stripped of what the app does not need at run time (symbols, debug info).
#   scripts/bundle-libraries.sh <folder>      (the folder holds the executable "pelidor")
set -euo pipefail
folder=$(cd "$1" && pwd)
exe="$folder/pelidor"
qt_plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
multiarch=/usr/lib/x86_64-linux-gnu

# Left to the system, as AppImage's exclude list does: the C library and its loader, the C++ runtime (any
# Debian 12 system has it: apt itself is written in C++), the graphics stack that must match the machine's
# drivers (libGL, EGL, GLX, DRM, GBM), the X11 and core xcb client libraries, fontconfig, freetype and
# HarfBuzz (one font setup for all programs), D-Bus, zlib and expat, X's session libraries (ICE, SM). Any other library is bundled.
system='^(ld-linux.*|libc|libm|libdl|libpthread|librt|libresolv|libutil|libanl|libmvec|libnss_.*|libthread_db|libstdc\+\+|libgcc_s|libGL|libGLX|libGLdispatch|libOpenGL|libEGL|libgbm|libdrm|libglapi|libX11|libX11-xcb|libxcb|libfontconfig|libfreetype|libharfbuzz|libdbus-1|libz|libexpat|libuuid|libbsd|libmd|libXau|libXdmcp|libICE|libSM)\.so'

# The plugins that matter for this app: the X11 platform (with its GL integrations), Wayland where Debian
# has it, offscreen (tests, screenshots); the TLS backends (HTTPS for updates and proxies); the image
# formats; the desktop portal's platform theme (light or dark, native dialogs); the compose and IBus input
# methods (Chinese input).
plugins=(
  platforms/libqxcb.so platforms/libqoffscreen.so platforms/libqwayland-generic.so
  platforms/libqwayland-egl.so
  xcbglintegrations/libqxcb-glx-integration.so xcbglintegrations/libqxcb-egl-integration.so
  wayland-shell-integration/libxdg-shell.so wayland-decoration-client/libbradient.so
  wayland-graphics-integration-client/libqt-plugin-wayland-egl.so
  tls/libqopensslbackend.so tls/libqcertonlybackend.so
  imageformats/libqgif.so imageformats/libqico.so imageformats/libqjpeg.so
  platformthemes/libqxdgdesktopportal.so
  platforminputcontexts/libcomposeplatforminputcontextplugin.so
  platforminputcontexts/libibusplatforminputcontextplugin.so
)

rm -rf "$folder/lib" "$folder/plugins"
mkdir -p "$folder/lib" "$folder/plugins"
copied=()
for p in "${plugins[@]}"; do
  [ -f "$qt_plugins/$p" ] || continue
  mkdir -p "$folder/plugins/$(dirname "$p")"
  install -m 644 "$qt_plugins/$p" "$folder/plugins/$p"
  copied+=("$folder/plugins/$p")
done

# The libraries of the executable and of every plugin, each once. OpenSSL is loaded by Qt at run time
# (dlopen), so ldd does not name it: it is added by hand.
needed() { ldd "$1" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }'; }
openssl=("$multiarch/libssl.so.3" "$multiarch/libcrypto.so.3")
declare -A bundled=()
for lib in $(for o in "$exe" "${copied[@]}" "${openssl[@]}"; do needed "$o"; done) "${openssl[@]}"; do
  name=$(basename "$lib")
  [[ "$name" =~ $system ]] && continue
  [ -n "${bundled[$name]:-}" ] && continue
  bundled[$name]=1
  install -m 644 "$(readlink -f "$lib")" "$folder/lib/$name"
done

# Run paths: the executable finds lib/, the libraries each other, the plugins the libraries two levels up.
strip --strip-unneeded "$exe" "$folder"/lib/*.so* "${copied[@]}"
patchelf --set-rpath '$ORIGIN/lib' "$exe"
for lib in "$folder"/lib/*.so*; do patchelf --set-rpath '$ORIGIN' "$lib"; done
for p in "${copied[@]}"; do patchelf --set-rpath '$ORIGIN/../../lib' "$p"; done

# Qt looks for its plugins beside the executable, not where Debian keeps them.
printf '[Paths]\nPrefix = .\nPlugins = plugins\n' >"$folder/qt.conf"
echo "bundled ${#bundled[@]} libraries and ${#copied[@]} plugins into $folder"
