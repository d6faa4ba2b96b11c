#!/usr/bin/env bash
# The include ladder of the sources: nothing under src/core/ includes app/ or features/, and no two core
# folders include each other. Prints each offence and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/../src"

status=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
while IFS= read -r file; do
  from=$(echo "$file" | cut -d/ -f2)
  while IFS= read -r target; do
    case "$target" in
      app/*|features/*)
        echo "core must not include the UI: $file includes $target"
        status=1 ;;
      core/*)
        to=$(echo "$target" | cut -d/ -f2)
        [ "$to" != "$from" ] && echo "$from $to" >> "$edges" ;;
    esac
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find core -name '*.h' -o -name '*.cpp')

sort -u "$edges" -o "$edges"
while read -r from to; do
  if grep -qx "$to $from" "$edges" && [[ "$from" < "$to" ]]; then
    echo "core/$from and core/$to include each other"
    status=1
  fi
done < "$edges"
[ $status -eq 0 ] && echo "include ladder: $(wc -l < "$edges") edges between core folders, no loops"
exit $status
