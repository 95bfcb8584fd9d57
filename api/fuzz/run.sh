#!/usr/bin/env bash
# Builds the fuzz targets, writes their seed inputs into a temporary folder
# (api_fuzz_seeds, write_seeds.cpp) and fuzzes each target for a bounded
# time, continuing past findings.
# Reproducers go to FINDINGS (default /tmp/api-fuzz-findings); replay one
# with: BUILD_DIR/request_binding_fuzz FILE
#
#   run.sh [CONTRACT_SECONDS] [BINDING_SECONDS] [SESSION_SECONDS]
#          (defaults 180, 180 and 180; 0 skips a target)
#
# Environment: BUILD_DIR, FINDINGS, FORKS (parallel fuzzing processes per
# target, default 1).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "${here}/../.." && pwd)"
build="${BUILD_DIR:-${repo}/build/api-fuzz}"
findings="${FINDINGS:-/tmp/api-fuzz-findings}"
contract_seconds="${1:-180}"
binding_seconds="${2:-180}"
session_seconds="${3:-180}"
forks="${FORKS:-1}"

"${here}/build.sh" "${build}"
work="$(mktemp -d /tmp/api-fuzz.XXXXXX)"
mkdir -p "${findings}" "${work}/contract-corpus" "${work}/binding-corpus" "${work}/session-corpus"
"${build}/api_fuzz_seeds" "${work}/seeds"
echo "work folder: ${work}"

# Fork mode leaves out, without a word, seeds that fail; so every seed runs
# once on its own first, and one that fails is copied to FINDINGS.
replay_seeds() {
  local target="$1" folder file
  shift
  for folder in "$@"; do
    [[ -d ${folder} ]] || continue  # a libFuzzer option
    for file in "${folder}"/*; do
      "${build}/${target}" "${file}" >/dev/null 2>&1 && continue
      cp "${file}" "${findings}/${target}-seed-$(basename "${file}")"
      echo "${target}: the seed ${file} fails"
    done
  done
}

fuzz() {
  (($2 > 0)) || return 0
  local target="$1" seconds="$2" dict="$3" corpus="$4"
  shift 4
  replay_seeds "${target}" "$@"
  "${build}/${target}" "${corpus}" "$@" -dict="${dict}" -max_total_time="${seconds}" \
    -timeout=25 -rss_limit_mb=4096 -fork="${forks}" -ignore_crashes=1 -ignore_timeouts=1 \
    -ignore_ooms=1 -artifact_prefix="${findings}/${target}-" -print_final_stats=1 \
    2>"${work}/${target}.log" || true
  echo "${target}: $(ls "${findings}" | grep -c "^${target}-" || true) reproducers in ${findings}, log ${work}/${target}.log"
}

fuzz contract_reader_fuzz "${contract_seconds}" "${repo}/jsonschema/fuzz/json.dict" \
  "${work}/contract-corpus" "${work}/seeds/contract_reader"
fuzz request_binding_fuzz "${binding_seconds}" "${here}/request.dict" \
  "${work}/binding-corpus" "${work}/seeds/request_binding"
# Its seeds reach 100 KB (chunk extensions and trailers beyond every header
# bound); the inputs may grow a little past them.
fuzz http_session_fuzz "${session_seconds}" "${here}/http.dict" \
  "${work}/session-corpus" "${work}/seeds/http_session" \
  "${work}/seeds/http_session_long_trailers" -max_len=131072
