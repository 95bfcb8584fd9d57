#!/usr/bin/env bash
# Builds the fuzz targets, writes a few seed inputs into a temporary folder
# and fuzzes each target for a bounded time, continuing past findings.
# Reproducers go to FINDINGS (default /tmp/api-fuzz-findings); replay one
# with: BUILD_DIR/request_binding_fuzz FILE
#
#   run.sh [CONTRACT_SECONDS] [BINDING_SECONDS]   (defaults 180 and 180)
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
forks="${FORKS:-1}"

"${here}/build.sh" "${build}"
work="$(mktemp -d /tmp/api-fuzz.XXXXXX)"
mkdir -p "${findings}" "${work}/contract-corpus" "${work}/binding-corpus" \
  "${work}/contract-seeds" "${work}/binding-seeds"
echo "work folder: ${work}"

# Contract seeds: the first byte picks the body's type (0-9, see the target).
seed=0
contract_seed() {
  printf '%b%s' "\\x$(printf %02x "$1")" "$2" >"${work}/contract-seeds/${seed}"
  seed=$((seed + 1))
}
contract_seed 0 '{"schemas":[{"definition":{"$id":"https://x.test/a","type":"object"}}]}'
contract_seed 1 '{"schemas":[{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","definition":{},"isActive":true}]}'
contract_seed 2 '{"query":{"and":[{"filter":{"field":"id","operator":"eq","value":"x"}}],"or":null},"meta":{"pagination":{"cursor":null,"limit":10,"direction":"next"},"orderBy":[{"field":"id","direction":"desc"}]}}'
contract_seed 3 '{"entityDefinitions":[{"name":"p","slug":"p","schemaId":"0f8fad5b-d9cb-469f-a165-70867728950e","isActive":true,"keys":[{"name":"k","propertyPaths":["$.a"],"unique":true}],"filters":[{"name":"f","propertyPath":"$.a"}],"entityReferences":[{"propertyPath":"$.r","entityDefinitionId":"0f8fad5b-d9cb-469f-a165-70867728950e"}]}]}'
contract_seed 4 '{"entityDefinitions":[{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","keys":null,"filters":[]}]}'
contract_seed 5 '{"query":{"filter":{"field":"slug","operator":"startsWith","value":"a"}}}'
contract_seed 6 '{"entities":[{"id":"","version":null,"payload":{"a":[1,2.5,"x",true,null]}}]}'
contract_seed 7 '{"entities":[{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","version":"0f8fad5b-d9cb-469f-a165-70867728950f","payload":{}}]}'
contract_seed 8 '{"query":{"filter":{"field":"code","operator":"eq","value":"a"}},"meta":{"pagination":{"cursor":"0f8fad5b-d9cb-469f-a165-70867728950e","limit":5,"direction":"prev"}}}'
contract_seed 9 '{}'

binding_seed() {
  printf '%b' "$2" >"${work}/binding-seeds/$1"
}
binding_seed create 'POST /api/v1/item/create\nContent-Type: application/json\n\n{"entities":[{"payload":{"code":"a"}}]}'
binding_seed get_id 'GET /api/v1/item/get?masterDataId=0f8fad5b-d9cb-469f-a165-70867728950e&versionId=\n\n'
binding_seed get 'POST /api/v1/item/get\nContent-Type: application/json; charset=utf-16\n\n{"query":null}'
binding_seed schema 'GET /api/v1/schema/x?schemaId={0x0f8fad5b,0xd9cb,0x469f,{0xa1,0x65,0x70,0x86,0x77,0x28,0x95,0x0e}}\n\n'
binding_seed definition 'POST /api/v1/entity-definition/update\nContent-Type: application/json\nAuthorization: Basic a2VlcGVyOnB3\n\n{"entityDefinitions":[]}'
binding_seed export 'POST /api/v1/item/export\nContent-Type: text/plain\n\n{}'
binding_seed doc 'GET /doc\n\n'

fuzz() {
  local target="$1" seconds="$2" dict="$3" corpus="$4" seeds="$5"
  "${build}/${target}" "${corpus}" "${seeds}" -dict="${dict}" -max_total_time="${seconds}" \
    -timeout=25 -rss_limit_mb=4096 -fork="${forks}" -ignore_crashes=1 -ignore_timeouts=1 \
    -ignore_ooms=1 -artifact_prefix="${findings}/${target}-" -print_final_stats=1 \
    2>"${work}/${target}.log" || true
  echo "${target}: $(ls "${findings}" | grep -c "^${target}-" || true) reproducers in ${findings}, log ${work}/${target}.log"
}

fuzz contract_reader_fuzz "${contract_seconds}" "${repo}/jsonschema/fuzz/json.dict" \
  "${work}/contract-corpus" "${work}/contract-seeds"
fuzz request_binding_fuzz "${binding_seconds}" "${here}/request.dict" \
  "${work}/binding-corpus" "${work}/binding-seeds"
