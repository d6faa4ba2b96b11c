# Sourced by the scripts that assemble a portable folder: the download cache kept outside the clone
# (PELIDOR_CACHE_DIR, by default ~/.cache/pelidor), so a second run or a fresh clone on the same machine
# downloads nothing again, and the npm packages fetched into it.
shared="${PELIDOR_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/pelidor}"
downloads="$shared/downloads"
mkdir -p "$downloads"

fetch() { # fetch <package@version> -> path of the cached tarball
  local package=$1 name=${1%@*} version=${1##*@}
  local file="$downloads/${name##*/}-$version.tgz" # a scoped package without its scope, as npm pack names it
  if [ ! -s "$file" ]; then
    local tmp; tmp=$(mktemp -d)
    (cd "$tmp" && npm pack --silent "$package" >/dev/null)
    mv "$tmp"/*.tgz "$file"
    rm -rf "$tmp"
  fi
  echo "$file"
}
