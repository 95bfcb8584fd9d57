#!/usr/bin/env bash
# Builds the fuzz targets (g++ with ASan, UBSan and coverage hooks; the
# libFuzzer engine from libclang-rt-14-dev) into a build folder of their own,
# outside the main build:
#
#   build.sh [BUILD_DIR]   (default: build/jsonschema-fuzz at the repo root)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "${here}/../.." && pwd)"
build="${1:-${repo}/build/jsonschema-fuzz}"
source "${repo}/scripts/lib/fuzz.sh"
velmora_fuzz_setup "${repo}"
cmake -S "${here}" -B "${build}" -G Ninja -DCMAKE_CXX_COMPILER="${CXX:-g++}" >/dev/null
ninja -C "${build}" -j"${JOBS:-3}" json_reader_fuzz jsonschema_fuzz jsonschema_fuzz_seeds
