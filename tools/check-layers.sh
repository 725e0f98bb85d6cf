#!/usr/bin/env bash
# Fails when a source file includes a header of a higher layer. The program's layers, from
# the top: the entry point (platform/entry.cpp) and the authoring tool (tools/); the
# program's subsystems (setup/, system/, ui/), which may include one another; the archive
# engine (unpack/) and the resources as data (resources/); the platform (platform/, with
# platform/ui/). A layer includes only itself and the layers below it, so the platform
# knows nothing of the program and the engine nothing of the installer.
# Tests, benchmarks and fuzz targets stand outside the layers and are not checked.
set -euo pipefail
cd "$(dirname "$0")/.."

# The layer of a repository path: 3 top, 2 subsystems, 1 engine and data, 0 platform.
layer_of() {
  case "$1" in
    platform/entry.cpp) echo 3 ;;
    tools/*) echo 3 ;;
    setup/* | system/* | ui/*) echo 2 ;;
    unpack/* | resources/*) echo 1 ;;
    platform/*) echo 0 ;;
    *) echo "" ;;
  esac
}

# The top folder of a path: engine and data, one layer, must not include each other.
top_of() { echo "${1%%/*}"; }

violations=0
while IFS= read -r file; do
  from=$(layer_of "$file")
  while IFS= read -r header; do
    to=$(layer_of "$header")
    [ -z "$to" ] && continue
    ok=0
    if [ "$to" -lt "$from" ]; then ok=1
    elif [ "$to" -eq "$from" ] && { [ "$to" -ne 1 ] || [ "$(top_of "$header")" = "$(top_of "$file")" ]; }; then ok=1
    fi
    if [ "$ok" -eq 0 ]; then
      echo "upward include: $file includes $header" >&2
      violations=$((violations + 1))
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find platform setup system ui unpack resources tools -name '*.cpp' -o -name '*.h' | sort)

if [ "$violations" -ne 0 ]; then
  echo "check-layers: $violations upward include(s)" >&2
  exit 1
fi
echo "check-layers: every include runs downward"
