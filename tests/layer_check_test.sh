#!/usr/bin/env bash
# The layer check itself: the program's own tree and build pass it, and a small tree that
# reaches up in each way the check must see fails it, with each reach named: an include in
# angle brackets, a relative include, an include through a macro, and a link from the
# platform's library (and the engine's) to a symbol that only a higher library defines.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/layer-check-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "layer check test: $*" >&2; exit 1; }

bash "$source/tools/check-layers.sh" "$build" || fail "the program's own tree does not pass"

tree=$work/tree
mkdir -p "$tree"/{platform,setup,ui,unpack,resources,system,tools} "$work/build"
touch "$tree/setup/setup.h" "$tree/ui/ui.h" "$tree/platform/host.h"
printf '#include <setup/setup.h>\n' >"$tree/platform/angle.cpp"
printf '#include "../ui/ui.h"\n' >"$tree/platform/relative.cpp"
printf '#define HEADER "setup/setup.h"\n#include HEADER\n' >"$tree/platform/macro.cpp"
printf '#include "ui.h"\n#include <string>\n#include "platform/host.h"\n' >"$tree/ui/fine.cpp"
# Libraries: the platform calls the program; the engine calls the resources; the
# program calls everything below it, which is fine.
library() {  # name code
  printf '%s\n' "$2" >"$work/$1.cpp"
  c++ -c "$work/$1.cpp" -o "$work/$1.o"
  ar rcs "$work/build/libsetup_$1.a" "$work/$1.o"
}
library platform 'int ProgramCall(); int PlatformCall() { return ProgramCall(); }'
library engine 'int ResourceCall(); int EngineCall() { return ResourceCall(); }'
library resources 'int PlatformCall(); int ResourceCall() { return PlatformCall(); }'
library program 'int EngineCall(); int ProgramCall() { return EngineCall(); }'

status=0
bash "$source/tools/check-layers.sh" --source "$tree" "$work/build" 2>"$work/report" || status=$?
cat "$work/report"
[ "$status" -eq 1 ] || fail "the reaching tree passed (status $status)"
for expected in "upward include: platform/angle.cpp includes setup/setup.h" \
                "upward include: platform/relative.cpp includes ui/ui.h" \
                "unreadable include: platform/macro.cpp" \
                "upward link: libsetup_platform.a uses ProgramCall()" \
                "upward link: libsetup_engine.a uses ResourceCall()" \
                "check-layers: 5 violation(s)"; do
  grep -qF "$expected" "$work/report" || fail "not reported: $expected"
done
echo "layer check test: passed"
