#!/usr/bin/env bash
# Drives the Release service over HTTP with wrk and compares it with pgbench
# running the statements the service sends for the same work, on the same
# throwaway PostgreSQL. Scenarios:
#   create1    POST /api/v1/{slug}/create with one instance per request
#   create100  the same with a hundred instances per request
#   get_key    POST /api/v1/{slug}/get with a filter on a key property
#   get_id     GET /api/v1/{slug}/get?masterDataId=...
# Prints one line per scenario and connection count:
#   scenario=S conns=C rps=N p99_ms=L pg_tps=M ratio=R
# where R is the rows per second the service writes or reads divided by the
# rows per second pgbench writes or reads; then one check line per scenario
# at 64 connections against the targets (R >= 0.8, p99 below twice
# pgbench's p99).
#
#   VELMORA_BENCH_SECONDS    measured time per run (default 10)
#   VELMORA_BENCH_THREADS    wrk and pgbench threads (default 2)
#   VELMORA_BENCH_CONNS      connection counts (default "16 64 256")
#   VELMORA_BENCH_SCENARIOS  scenarios (default "get_id get_key create1 create100")
#   VELMORA_BENCH_BUILD      Release build folder (default build/bench)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"${root}/scripts/setup"
# shellcheck source=scripts/lib/build.sh
source "${root}/scripts/lib/build.sh"
# shellcheck source=scripts/lib/pg.sh
source "${root}/scripts/lib/pg.sh"

if ! command -v wrk >/dev/null; then
  if ((EUID == 0)); then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends wrk >/dev/null
  else
    sudo apt-get update -qq
    sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends wrk >/dev/null
  fi
fi

build=${VELMORA_BENCH_BUILD:-${root}/build/bench}
seconds=${VELMORA_BENCH_SECONDS:-10}
threads=${VELMORA_BENCH_THREADS:-2}
conns_list=${VELMORA_BENCH_CONNS:-16 64 256}
scenarios=${VELMORA_BENCH_SCENARIOS:-get_id get_key create1 create100}
preloaded=10000

cmake -S "${root}" -B "${build}" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVELMORA_BENCH=ON -DVELMORA_TESTS=OFF >/dev/null
cmake --build "${build}" --target velmora-api --parallel "$(velmora_build_jobs)" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-http-bench.XXXXXX")
service_pid=
cleanup() {
  if [[ -n ${service_pid} ]]; then
    kill -TERM "${service_pid}" 2>/dev/null || true
    wait "${service_pid}" 2>/dev/null || true
  fi
  velmora_pg_stop_temp
  rm -rf -- "${work}"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
velmora_pg_start_temp
# pgbench's 256 clients come on top of the connections the service's pool
# keeps open.
"${VELMORA_PG_BIN}/psql" -X -q -h "${VELMORA_PG_HOST}" -p "${VELMORA_PG_PORT}" \
  -U "${VELMORA_PG_USER}" -d postgres -c "ALTER SYSTEM SET max_connections = 600"
velmora_pg_as_server "${VELMORA_PG_BIN}/pg_ctl" -D "${VELMORA_PG_DIR}/data" \
  -l "${VELMORA_PG_DIR}/server.log" -w -t 120 restart >/dev/null

psql() {
  "${VELMORA_PG_BIN}/psql" -X -q -A -t -v ON_ERROR_STOP=1 -h "${VELMORA_PG_HOST}" \
    -p "${VELMORA_PG_PORT}" -U "${VELMORA_PG_USER}" -d postgres "$@"
}

# The service, from a folder of its own with the default settings, migrated
# first, then serving in the default environment.
mkdir -p "${work}/service"
cp "${build}/api/velmora-api" "${build}/api/appsettings.json" "${work}/service/"
export ConnectionStrings__MainConnection=${VELMORA_PG_CONNECTION}
"${work}/service/velmora-api" --migration >"${work}/migration.log" 2>&1 ||
  {
    cat "${work}/migration.log" >&2
    exit 1
  }
port=
for ((try = 0; try < 40; try++)); do
  candidate=$((20000 + RANDOM % 20000))
  velmora_pg_port_free "${candidate}" && port=${candidate} && break
done
[[ -n ${port} ]] || velmora_pg_fail "no free port for the service"
Urls=http://127.0.0.1:${port} "${work}/service/velmora-api" >"${work}/service.log" 2>&1 &
service_pid=$!
base=http://127.0.0.1:${port}
for ((try = 0; try < 100; try++)); do
  curl -fsS -o /dev/null "${base}/health" 2>/dev/null && break
  sleep 0.2
done
curl -fsS -o /dev/null "${base}/health" || {
  cat "${work}/service.log" >&2
  velmora_pg_fail "the service did not start"
}

post() {
  curl -fsS -X POST "${base}$1" -H 'Content-Type: application/json' --data-binary "$2"
}

# A schema and a definition with two keys (one unique) and a filter on the
# unique key's property, which the key-filter scenario queries.
schema_id=$(post /api/v1/schema/create '{"schemas":[{"definition":{"$id":"https://bench.test/item","type":"object","properties":{"code":{"type":"string"},"region":{"type":"string"},"n":{"type":"integer"}},"required":["code","region"]}}]}' |
  sed -n 's/.*"id":"\([0-9a-f-]*\)".*/\1/p')
post /api/v1/entity-definition/create '{"entityDefinitions":[{"name":"item","slug":"item","schemaId":"'"${schema_id}"'","isActive":true,"keys":[{"name":"code","propertyPaths":["$.code"],"unique":true},{"name":"region","propertyPaths":["$.region"],"unique":false}],"filters":[{"name":"code","propertyPath":"$.code"}],"entityReferences":[]}]}' >/dev/null
definition_id=$(psql -c "SELECT entity_definition_id FROM entity_definition WHERE slug = 'item'")
table=entity_${definition_id//-/}

# Instances 1..N with the ids 00000000-0000-0000-0000-<n in hex> and the
# codes c<n>, which both read scenarios pick from.
for ((start = 1; start <= preloaded; start += 100)); do
  body=$(awk -v s="${start}" 'BEGIN {
    printf "{\"entities\":["
    for (i = s; i < s + 100; i++)
      printf "%s{\"id\":\"00000000-0000-0000-0000-%012x\",\"payload\":{\"code\":\"c%d\",\"region\":\"eu\",\"n\":%d}}", (i > s ? "," : ""), i, i, i
    printf "]}"
  }')
  post /api/v1/item/create "${body}" >/dev/null
done
psql -c "VACUUM ANALYZE" >/dev/null

# pgbench scripts: the statements of the service's log for each scenario,
# with the values the service binds computed from one pgbench variable and
# the row number: pgbench allows at most 255 parameters per statement, the
# service binds seven per row.
create_script() { # rows -> script
  local rows=$1 i numbers=() pairs=()
  for ((i = 1; i <= rows; i++)); do
    numbers+=("(${i})")
    # A VALUES list, as the service sends it, so that the planner joins
    # through the primary key (two parameters per row stay under the bound).
    pairs+=("(md5(:r::text || 'e${i}')::uuid, md5(:r::text || 'v${i}')::uuid)")
  done
  local IFS=,
  local each="FROM (VALUES ${numbers[*]}) AS x(n)"
  local id="md5(:r::text || 'e' || x.n)::uuid" version="md5(:r::text || 'v' || x.n)::uuid"
  cat <<SQL
\set r random(1, 9000000000000000000)
\startpipeline
BEGIN ISOLATION LEVEL READ COMMITTED;
INSERT INTO ${table}(entity_id, version, entity_definition_id, schema_id, is_latest, payload, created_at) SELECT ${id}, ${version}, '${definition_id}'::uuid, '${schema_id}'::uuid, true, ('{"code":"p' || :r::text || '-' || x.n || '","region":"eu","n":' || x.n || '}')::json, now() ${each} RETURNING entity_id, version, created_at;
INSERT INTO ${table}_index(entity_id, version, created_at, key_code_code,key_region_region) SELECT ${id}, ${version}, now(), 'p' || :r::text || '-' || x.n, 'eu' ${each};
UPDATE ${table} AS e SET is_latest = false, updated_at = now() FROM (VALUES ${pairs[*]}) AS v(entity_id, version) WHERE e.entity_id = v.entity_id AND e.version <> v.version;
\endpipeline
COMMIT;
SQL
}
create_script 1 >"${work}/create1.sql"
create_script 100 >"${work}/create100.sql"
select="SELECT e.entity_id, e.version, e.entity_definition_id, e.schema_id, e.payload, e.created_at, e.updated_at FROM ${table} e JOIN ${table}_index ei ON ei.entity_id = e.entity_id AND ei.version = e.version"
cat >"${work}/get_key.sql" <<SQL
\set i random(1, ${preloaded})
${select} WHERE key_code_code = 'c' || :i::text ORDER BY e.entity_id ASC, e.version ASC LIMIT 50;
SQL
cat >"${work}/get_id.sql" <<SQL
\set i random(1, ${preloaded})
${select} WHERE (e.entity_id = lpad(to_hex(:i::bigint), 32, '0')::uuid) ORDER BY e.entity_id ASC, e.version ASC LIMIT 50;
SQL

rows_of() {
  case $1 in
  create100) echo 100 ;;
  *) echo 1 ;;
  esac
}

# wrk's figures: "rps p99_ms", or nothing when a request failed. Each
# measured run follows a short one that is not counted, so that the pool has
# opened its connections and the caches are filled.
run_wrk() {
  local scenario=$1 conns=$2 duration out line
  for duration in 2 "${seconds}"; do
    out=$(VELMORA_BENCH_SCENARIO=${scenario} VELMORA_BENCH_SLUG=item \
      VELMORA_BENCH_PRELOADED=${preloaded} wrk -t "${threads}" -c "${conns}" \
      -d "${duration}s" --timeout 10s -s "${root}/bench/http_bench.lua" "${base}")
    line=$(grep '^wrk_result ' <<<"${out}")
    if [[ ${line} != *" failed=0 "* ]]; then
      echo "${scenario} at ${conns} connections: ${line}" >&2
      tail -n 20 "${work}/service.log" >&2
      return
    fi
  done
  sed -n 's/^wrk_result rps=\([0-9.]*\) p99_ms=\([0-9.]*\) .*/\1 \2/p' <<<"${line}"
}

# pgbench's figures: "tps p99_ms" (p99 from its per-transaction log).
run_pgbench() {
  local scenario=$1 conns=$2 tps
  rm -f "${work}"/pglog*
  # pgbench's time includes opening its connections, which takes seconds for
  # hundreds of clients on a busy machine; its tps leaves that time out.
  tps=$("${VELMORA_PG_BIN}/pgbench" -n -M extended -f "${work}/${scenario}.sql" \
    -c "${conns}" -j "${threads}" -T "$((seconds + conns / 8))" -l --log-prefix="${work}/pglog" \
    -h "${VELMORA_PG_HOST}" -p "${VELMORA_PG_PORT}" -U "${VELMORA_PG_USER}" postgres 2>"${work}/pgbench.err" |
    sed -n 's/^tps = \([0-9.]*\) .*/\1/p')
  if [[ -z ${tps} ]] || grep -q 'error' "${work}/pgbench.err"; then
    cat "${work}/pgbench.err" >&2
    return
  fi
  local p99
  p99=$(cat "${work}"/pglog* | awk '{ print $3 }' | sort -n |
    awk '{ v[NR] = $1 } END { i = int(NR * 0.99); if (i < 1) i = 1; printf "%.3f", v[i] / 1000 }')
  echo "${tps} ${p99}"
}

checks=()
for scenario in ${scenarios}; do
  for conns in ${conns_list}; do
    # Both run in subshells, so a failure shows as a missing figure.
    read -r rps p99 <<<"$(run_wrk "${scenario}" "${conns}")"
    [[ -n ${rps} ]] || exit 1
    read -r tps pg_p99 <<<"$(run_pgbench "${scenario}" "${conns}")"
    [[ -n ${tps} && ${tps} != 0.0* ]] || exit 1
    rows=$(rows_of "${scenario}")
    awk -v s="${scenario}" -v c="${conns}" -v n="${rps}" -v l="${p99}" -v m="${tps}" -v k="${rows}" \
      'BEGIN { printf "scenario=%s conns=%d rps=%.0f p99_ms=%.2f pg_tps=%.0f ratio=%.2f\n", s, c, n, l, m, (n * k) / (m * k) }'
    if [[ ${conns} == 64 ]]; then
      checks+=("$(awk -v s="${scenario}" -v n="${rps}" -v l="${p99}" -v m="${tps}" -v p="${pg_p99}" \
        'BEGIN { printf "check scenario=%s conns=64 ratio_met=%s p99_ms=%.2f pg_p99_ms=%.2f p99_met=%s", s, (n / m >= 0.8 ? "yes" : "no"), l, p, (l < 2 * p ? "yes" : "no") }')")
    fi
  done
done
printf '%s\n' "${checks[@]}"
