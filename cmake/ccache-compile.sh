#!/usr/bin/env bash
# Compiler launcher: ccache <compiler> <arguments>, with the settings that let a fresh clone in another folder
# be served from an earlier build of the same sources, precompiled headers included.
#
#   ccache-compile.sh <ccache> <source root> <compiler> <arguments...>
#
# Paths under the source root are made relative and the working folder is not hashed. Depend mode takes the
# headers from the compiler's own dependency list instead of running the preprocessor a second time.
#
# A precompiled header (.gch) differs in its bytes from one compile to the next even with the same inputs, and
# ccache would hash it into every object that uses it, so no object would ever be found again after the
# header is made afresh. With CCACHE_PCH_EXTSUM ccache hashes <header>.gch.sum instead: written here after
# each compile of a precompiled header, from what decides its contents — the compiler, its arguments (with the
# source root taken out) and the contents of every file the compiler read for it, as its dependency list
# names them.
set -euo pipefail
ccache=$1
root=$2
shift 2

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true CCACHE_DEPEND=true CCACHE_PCH_EXTSUM=true
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

output="" depfile="" header=0 previous=""
for argument in "$@"; do
  case "$previous" in
    -o) output=$argument ;;
    -MF) depfile=$argument ;;
    -x) [ "$argument" = c++-header ] && header=1 ;;
  esac
  previous=$argument
done
if [ "$header" = 0 ] || [ -z "$output" ] || [ -z "$depfile" ]; then
  exec "$ccache" "$@"
fi

rm -f "$output.sum"
"$ccache" "$@"
{
  compiler=$(command -v "$1")
  echo "$("$compiler" -dumpfullversion) $(readlink -f "$compiler")"
  printf '%s\n' "${@//$root/.}"
  # The dependency list: "target: file file \" lines, a blank in a name escaped; the first word is the
  # header being made.
  sed -e 's/\\$//' -e 's/\\ /\x01/g' "$depfile" | tr -s ' \t' '\n\n' | tr '\001' ' ' | tail -n +2 |
    grep -v '^$' | grep -v ':$' | sort -u |
    while IFS= read -r file; do
      echo "${file//$root/.}"
      if [ -f "$file" ]; then sha256sum <"$file"; fi
    done
} | sha256sum | cut -d' ' -f1 >"$output.sum.tmp"
mv "$output.sum.tmp" "$output.sum"
