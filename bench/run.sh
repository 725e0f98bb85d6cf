#!/usr/bin/env bash
# Builds the benchmarks (Release) in build-bench/ and runs one:
#   bench/run.sh [rounds]           the archive engine: the decoder against libdeflate and zlib,
#                                   the CRC-32 against zlib's crc32, and UnpackArchive against
#                                   bsdtar and cp -r, in one interleaved run; each ratio is the
#                                   median of the per-round ratios, with its minimum and maximum;
#   bench/run.sh registry [rounds] [keys ...]
#                                   the registry store: load and save of Wine system.reg files
#                                   of 9,000, 100,000 and 200,000 keys (or the sizes given)
#                                   against reading and writing the same bytes, and the time
#                                   per key of each size against the smallest's;
#   bench/run.sh registry list [rounds] [entries ...]
#                                   setup --list over uninstall lists of 1,000 and 10,000
#                                   entries (or the sizes given) against parsing the same file;
#   bench/run.sh disc [rounds]      the demo installed by setup from an ISO image and from a
#                                   BIN/CUE pair of it, against the install from its folder.
# Rounds default to 7.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DSETUP_BENCH=ON -DSETUP_TESTS=OFF >/dev/null
if [ "${1:-}" = disc ]; then
  cmake --build build-bench -j 2 --target bench_disc_image
  build-bench/bench/bench_disc_image "${2:-7}"
elif [ "${1:-}" = registry ] && [ "${2:-}" = list ]; then
  cmake --build build-bench -j 2 --target bench_registry
  build-bench/bench/bench_registry list "${3:-7}" "${@:4}"
elif [ "${1:-}" = registry ]; then
  cmake --build build-bench -j 2 --target bench_registry
  build-bench/bench/bench_registry "${2:-7}" "${@:3}"
else
  cmake --build build-bench -j 2 --target bench_unpack
  build-bench/bench/bench_unpack "${1:-7}"
fi
