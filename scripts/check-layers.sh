#!/usr/bin/env bash
# The include ladder of the sources, from the bottom: core (no two of its folders include each other), then
# features/theme (colours, type and the style sheet), then features/shared (the page kit: what several pages
# use), then one folder per page under features/, then app (the application object and its window's shell).
# Nothing includes a floor above its own: core includes no UI; the theme includes nothing of the UI but
# itself; features/shared includes no page and not app/; a page includes neither app/ nor another page. No
# page sees the whole scope (core/state/app_scope.h): a page is given the handles of the domains it uses, so
# its constructor names what it touches. Prints each offence and fails when there is one.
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

# The UI floors.
while IFS= read -r file; do
  page=$(echo "$file" | cut -d/ -f2)
  while IFS= read -r target; do
    case "$target" in
      app/*)
        echo "features must not include the application: $file includes $target"
        status=1 ;;
      core/state/app_scope.h)
        echo "a page takes handles, not the whole scope: $file includes $target"
        status=1 ;;
      features/theme/*) ;;
      features/shared/*)
        case "$file" in
          features/theme/*)
            echo "the theme includes nothing of the UI: $file includes $target"
            status=1 ;;
        esac ;;
      features/*)
        to=$(echo "$target" | cut -d/ -f2)
        if [ "$page" = theme ]; then
          echo "the theme includes nothing of the UI: $file includes $target"
          status=1
        elif [ "$page" = shared ]; then
          echo "features/shared must not include a page: $file includes $target"
          status=1
        elif [ "$to" != "$page" ]; then
          echo "a page must not include another page: $file includes $target"
          status=1
        fi ;;
    esac
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find features -name '*.h' -o -name '*.cpp')

sort -u "$edges" -o "$edges"
while read -r from to; do
  if grep -qx "$to $from" "$edges" && [[ "$from" < "$to" ]]; then
    echo "core/$from and core/$to include each other"
    status=1
  fi
done < "$edges"
[ $status -eq 0 ] && echo "include ladder: $(wc -l < "$edges") edges between core folders, no loops; pages include only core, the theme and features/shared, and no page the scope"
exit $status
