#!/usr/bin/env bash
# Builds the contract reader, request binding and HTTP session fuzz targets
# and their seed writer (g++ with ASan, UBSan and coverage hooks over the
# whole service tree; the libFuzzer engine from libclang-rt-14-dev) into a
# build folder of their own, outside the main build:
#
#   build.sh [BUILD_DIR]   (default: build/api-fuzz at the repo root)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "${here}/../.." && pwd)"
build="${1:-${repo}/build/api-fuzz}"
source "${repo}/scripts/lib/fuzz.sh"
velmora_fuzz_setup "${repo}"
cmake -S "${here}" -B "${build}" -G Ninja -DCMAKE_CXX_COMPILER="${CXX:-g++}" >/dev/null
ninja -C "${build}" -j"${JOBS:-3}" contract_reader_fuzz request_binding_fuzz http_session_fuzz \
  api_fuzz_seeds
