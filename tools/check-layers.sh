#!/usr/bin/env bash
# Fails when a layer of the program reaches up. The layers, from the top: the entry point
# (platform/entry.cpp) and the authoring tool (tools/); the program's subsystems (setup/,
# system/, ui/), which may use one another; the archive engine (unpack/) and the resources
# as data (resources/), which know nothing of each other; the platform (platform/, with
# platform/ui/). A layer uses only itself and the layers below it, so the platform knows
# nothing of the program and the engine nothing of the installer.
#
#   check-layers.sh [--source <tree>] [<build folder>]
#
# Includes: every #include of a source file, in quotes or angle brackets, found as the
# compiler finds it (beside the including file first for quotes, then from the tree's top),
# must name a file of the same layer or a lower one; an include the check cannot read (a
# macro) fails too. Symbols: given a build folder, every symbol that one layer's static
# library (libsetup_platform.a, libsetup_engine.a, libsetup_resources.a,
# libsetup_program.a) uses and does not define must not be defined by a library above it
# (or beside it), so a call that no include shows still cannot cross upward.
# Tests, benchmarks and fuzz targets stand outside the layers and are not checked.
set -euo pipefail

source_root="$(cd "$(dirname "$0")/.." && pwd)"
build=""
while [ $# -gt 0 ]; do
  case "$1" in
    --source) source_root="$(cd "$2" && pwd)"; shift 2 ;;
    -*) echo "check-layers: unknown option $1" >&2; exit 2 ;;
    *) build="$1"; shift ;;
  esac
done
cd "$source_root"

# The layer of a repository path, in $layer: 3 top, 2 subsystems, 1 engine and data,
# 0 platform, "" outside the layers; its top folder in $top (engine and data, one layer,
# must not use each other).
layer_of() {
  case "$1" in
    platform/entry.cpp) layer=3 ;;
    tools/*) layer=3 ;;
    setup/* | system/* | ui/*) layer=2 ;;
    unpack/* | resources/*) layer=1 ;;
    platform/*) layer=0 ;;
    *) layer="" ;;
  esac
  top=${1%%/*}
}

# True when a file of layer/folder "from" may use one of layer/folder "to".
allowed() {  # from_layer from_top to_layer to_top
  [ "$3" -lt "$1" ] && return 0
  [ "$3" -eq "$1" ] && { [ "$3" -ne 1 ] || [ "$4" = "$2" ]; } && return 0
  return 1
}

# A path with "." and ".." taken out, in $normal; ".." above the top stays as "..".
normalize() {
  local -a parts out=()
  local part
  IFS=/ read -r -a parts <<< "$1"
  for part in "${parts[@]}"; do
    case "$part" in
      "" | .) ;;
      ..) if [ ${#out[@]} -gt 0 ] && [ "${out[-1]}" != .. ]; then unset 'out[-1]'; else out+=(..); fi ;;
      *) out+=("$part") ;;
    esac
  done
  local IFS=/
  normal="${out[*]}"
}

# The repository path an include names, as the compiler finds it, in $header; "" for a
# header from outside the tree. kind is "quote" or "angle".
resolve_include() {  # file kind name
  header=""
  if [ "$2" = quote ]; then
    normalize "${1%/*}/$3"
    if [ "${normal#../}" = "$normal" ] && [ -f "$normal" ]; then header=$normal; return; fi
  fi
  normalize "$3"
  if [ "${normal#../}" = "$normal" ] && [ "$normal" != .. ] && [ -f "$normal" ]; then header=$normal; fi
}

violations=0
report() {
  echo "$1" >&2
  violations=$((violations + 1))
}

mapfile -t sources < <(find platform setup system ui unpack resources tools \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort)
while IFS= read -r hit; do
  file=${hit%%:*}
  line=${hit#*:}
  if [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]*)\" ]]; then
    resolve_include "$file" quote "${BASH_REMATCH[1]}"
  elif [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]*)\> ]]; then
    resolve_include "$file" angle "${BASH_REMATCH[1]}"
  else
    report "unreadable include: $file: $line"
    continue
  fi
  [ -z "$header" ] && continue
  layer_of "$file"
  from=$layer from_top=$top
  layer_of "$header"
  if [ -z "$layer" ]; then
    report "include outside the layers: $file includes $header"
    continue
  fi
  allowed "$from" "$from_top" "$layer" "$top" || report "upward include: $file includes $header"
done < <([ ${#sources[@]} -eq 0 ] || grep -H -E '^[[:space:]]*#[[:space:]]*include' "${sources[@]}")

# ---- symbols: which library defines what another one uses ----
if [ -n "$build" ]; then
  libraries=(platform:0:platform engine:1:unpack resources:1:resources program:2:setup)
  declare -A definer=()    # symbol -> "layer top" of the library that defines it
  declare -A path_of=()
  for entry in "${libraries[@]}"; do
    name=${entry%%:*}
    path=$(find "$build" -name "libsetup_$name.a" -print -quit)
    if [ -z "$path" ]; then
      report "no libsetup_$name.a under $build: build the program first"
      continue
    fi
    path_of[$name]=$path
    rest=${entry#*:}
    while read -r symbol; do
      definer[$symbol]="${definer[$symbol]:-} ${rest%%:*}:${rest#*:}"
    done < <(nm -g -P --defined-only "$path" 2>/dev/null | awk 'NF >= 2 && $2 ~ /^[TDBRGSu]$/ {print $1}')
  done
  for entry in "${libraries[@]}"; do
    name=${entry%%:*}
    [ -n "${path_of[$name]:-}" ] || continue
    rest=${entry#*:}
    layer=${rest%%:*}
    top=${rest#*:}
    while read -r symbol; do
      owners=${definer[$symbol]:-}
      [ -z "$owners" ] && continue  # the C++ library, the system, the fault hook
      fine=0
      for owner in $owners; do
        allowed "$layer" "$top" "${owner%%:*}" "${owner#*:}" && fine=1
      done
      [ "$fine" -eq 1 ] && continue
      report "upward link: libsetup_$name.a uses $(echo "$symbol" | c++filt), defined by a higher layer"
    done < <(nm -g -P --undefined-only "${path_of[$name]}" 2>/dev/null | awk '{print $1}' | sort -u)
  done
fi

if [ "$violations" -ne 0 ]; then
  echo "check-layers: $violations violation(s)" >&2
  exit 1
fi
if [ -n "$build" ]; then
  echo "check-layers: every include and every link runs downward"
else
  echo "check-layers: every include runs downward"
fi
