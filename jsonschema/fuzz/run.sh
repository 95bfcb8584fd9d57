#!/usr/bin/env bash
# Builds the fuzz targets, extracts seeds from the official test suite into a
# temporary folder and fuzzes each target for a bounded time, continuing
# past findings. Reproducers go to FINDINGS (default /tmp/fuzz-findings);
# replay one with: BUILD_DIR/jsonschema_fuzz FILE
#
#   run.sh [SCHEMA_SECONDS] [READER_SECONDS]   (defaults 600 and 180)
#
# Environment: SUITE (the test suite folder), BUILD_DIR, FINDINGS, FORKS
# (parallel fuzzing processes per target, default 2).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "${here}/../.." && pwd)"
suite="${SUITE:-${repo}/../shared/jsonschema-test-suite}"
build="${BUILD_DIR:-${repo}/build/jsonschema-fuzz}"
findings="${FINDINGS:-/tmp/fuzz-findings}"
schema_seconds="${1:-600}"
reader_seconds="${2:-180}"
forks="${FORKS:-2}"

"${here}/build.sh" "${build}"
work="$(mktemp -d /tmp/jsonschema-fuzz.XXXXXX)"
mkdir -p "${findings}" "${work}/schema-corpus" "${work}/json-corpus"
"${build}/jsonschema_fuzz_seeds" "${suite}/tests" "${work}/schema-seeds" "${work}/json-seeds"
echo "work folder: ${work}"

fuzz() {
  local target="$1" seconds="$2" dict="$3" corpus="$4" seeds="$5"
  "${build}/${target}" "${corpus}" "${seeds}" -dict="${dict}" -max_total_time="${seconds}" \
    -timeout=10 -rss_limit_mb=2048 -fork="${forks}" -ignore_crashes=1 -ignore_timeouts=1 \
    -ignore_ooms=1 -artifact_prefix="${findings}/${target}-" -print_final_stats=1 \
    2>"${work}/${target}.log" || true
  echo "${target}: $(ls "${findings}" | grep -c "^${target}-" || true) reproducers in ${findings}, log ${work}/${target}.log"
}

VELMORA_FUZZ_REMOTES="${suite}/remotes" \
  fuzz jsonschema_fuzz "${schema_seconds}" "${here}/jsonschema.dict" "${work}/schema-corpus" "${work}/schema-seeds"
fuzz json_reader_fuzz "${reader_seconds}" "${here}/json.dict" "${work}/json-corpus" "${work}/json-seeds"
