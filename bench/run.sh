#!/usr/bin/env bash
# Builds the archive benchmark (Release) in build-bench/ and runs it: the decoder against
# libdeflate and zlib, the CRC-32 against zlib's crc32, and UnpackArchive against bsdtar and
# cp -r, in one interleaved run; each ratio is the median of the per-round ratios, with its
# minimum and maximum. Optional argument: the number of rounds (7).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DSETUP_BENCH=ON -DSETUP_TESTS=OFF >/dev/null
cmake --build build-bench -j 2 --target bench_unpack
build-bench/bench/bench_unpack "${1:-7}"
