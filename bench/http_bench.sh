#!/usr/bin/env bash
# Drives the Release service over HTTP with wrk and compares it with pgbench
# running the statements the service sends for the same work, on the same
# throwaway PostgreSQL. Scenarios:
#   create1    POST /api/v1/{slug}/create with one instance per request
#   create100  the same with a hundred instances per request
#   get_key    POST /api/v1/{slug}/get with a filter on a key property
#   get_id     GET /api/v1/{slug}/get?masterDataId=...
#   get_page   POST /api/v1/{slug}/get of an unfiltered page of ten after a
#              random id
# The pgbench script of a scenario is what the server's statement log shows
# for one request of it (bench/replay_script.pl), with the values that vary
# written as pgbench expressions, so both always send the same statements.
# Prints one line per scenario and connection count:
#   service=V scenario=S conns=C rps=N p99_ms=L pg_tps=M ratio=R cpu_us=U
# where R is the requests per second of the service divided by pgbench's
# transactions per second and U the service's CPU time (user and system)
# per request in microseconds; then one check line per scenario at 64
# connections against the targets (R >= 0.8, p99 below twice pgbench's
# p99).
#
#   http_bench.sh [--rows N] [--page-times] [--service NAME=PATH]...
#
#   --rows N        instances stored before the runs (default 10000), written
#                   straight into the definition's tables
#   --page-times    instead of the wrk runs, print the time of one page read
#                   (median of 15, one client): first and middle page, limit
#                   10 and 100, unfiltered and filtered on a key that one in
#                   ten instances match
#   --service N=P   a service binary to measure, named N in the output; may
#                   be repeated (all run on the same data, one after the
#                   other); default: this build's, named "this"
#
#   VELMORA_BENCH_SECONDS    measured time per run (default 10)
#   VELMORA_BENCH_THREADS    wrk and pgbench threads (default 2)
#   VELMORA_BENCH_CONNS      connection counts (default "16 64 256")
#   VELMORA_BENCH_SCENARIOS  scenarios (default "get_id get_key get_page
#                            create1 create100")
#   VELMORA_BENCH_BUILD      Release build folder (default build/bench)
#   VELMORA_BENCH_KEEP_SCRIPTS  a folder that receives the pgbench scripts
#   VELMORA_BENCH_PROFILE    a folder that receives, for each measured wrk
#                            run, perf's call-graph record of the service
#                            (S-C.data: scenario S at C connections)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

preloaded=10000
page_times=no
services=()
while (($# > 0)); do
  case $1 in
  --rows)
    preloaded=$2
    shift 2
    ;;
  --page-times)
    page_times=yes
    shift
    ;;
  --service)
    services+=("$2")
    shift 2
    ;;
  *)
    echo "usage: $0 [--rows N] [--page-times] [--service NAME=PATH]..." >&2
    exit 2
    ;;
  esac
done
[[ ${preloaded} =~ ^[1-9][0-9]*$ ]] || {
  echo "--rows takes a positive number" >&2
  exit 2
}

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
scenarios=${VELMORA_BENCH_SCENARIOS:-get_id get_key get_page create1 create100}

cmake -S "${root}" -B "${build}" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVELMORA_BENCH=ON -DVELMORA_TESTS=OFF >/dev/null
cmake --build "${build}" --target velmora-api --parallel "$(velmora_build_jobs)" >/dev/null
((${#services[@]} > 0)) || services=("this=${build}/api/velmora-api")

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
# keeps open. The log prefix names each statement's application, so that
# the capture of a request's statements leaves out psql's.
"${VELMORA_PG_BIN}/psql" -X -q -h "${VELMORA_PG_HOST}" -p "${VELMORA_PG_PORT}" \
  -U "${VELMORA_PG_USER}" -d postgres \
  -c "ALTER SYSTEM SET max_connections = 600" \
  -c "ALTER SYSTEM SET log_line_prefix = '@velmora@%a@ '"
velmora_pg_as_server "${VELMORA_PG_BIN}/pg_ctl" -D "${VELMORA_PG_DIR}/data" \
  -l "${VELMORA_PG_DIR}/server.log" -w -t 120 restart >/dev/null
server_log=${VELMORA_PG_DIR}/server.log

psql() {
  "${VELMORA_PG_BIN}/psql" -X -q -A -t -v ON_ERROR_STOP=1 -h "${VELMORA_PG_HOST}" \
    -p "${VELMORA_PG_PORT}" -U "${VELMORA_PG_USER}" -d postgres "$@"
}

export ConnectionStrings__MainConnection=${VELMORA_PG_CONNECTION}
# Puts the service binary $1 into a folder of its own with the default
# settings.
place_service() {
  rm -rf "${work}/service"
  mkdir -p "${work}/service"
  cp "$1" "${work}/service/velmora-api"
  cp "${build}/api/appsettings.json" "${work}/service/"
}
# Starts the service binary $1 from there; sets service_pid and base.
start_service() {
  local port='' try candidate
  place_service "$1"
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
}
stop_service() {
  kill -TERM "${service_pid}" 2>/dev/null || true
  wait "${service_pid}" 2>/dev/null || true
  service_pid=
}

post() {
  curl -fsS -X POST "${base}$1" -H 'Content-Type: application/json' --data-binary "$2"
}

# Migrated by the first service, which then creates a schema and a
# definition with two keys (one unique) and filters on both: the key-filter
# scenario queries the unique one, the filtered pages the other.
first_binary=${services[0]#*=}
place_service "${first_binary}"
"${work}/service/velmora-api" --migration >"${work}/migration.log" 2>&1 ||
  {
    cat "${work}/migration.log" >&2
    exit 1
  }
start_service "${first_binary}"
schema_id=$(post /api/v1/schema/create '{"schemas":[{"definition":{"$id":"https://bench.test/item","type":"object","properties":{"code":{"type":"string"},"region":{"type":"string"},"n":{"type":"integer"}},"required":["code","region"]}}]}' |
  sed -n 's/.*"id":"\([0-9a-f-]*\)".*/\1/p')
post /api/v1/entity-definition/create '{"entityDefinitions":[{"name":"item","slug":"item","schemaId":"'"${schema_id}"'","isActive":true,"keys":[{"name":"code","propertyPaths":["$.code"],"unique":true},{"name":"region","propertyPaths":["$.region"],"unique":false}],"filters":[{"name":"code","propertyPath":"$.code"},{"name":"region","propertyPath":"$.region"}],"entityReferences":[]}]}' >/dev/null
stop_service
definition_id=$(psql -c "SELECT entity_definition_id FROM entity_definition WHERE slug = 'item'")
table=entity_${definition_id//-/}

# Instances 1..N with the ids 00000000-0000-0000-0000-<n in hex>, the codes
# c<n> and the regions r<n mod 10>, written as the service writes them.
psql -c "INSERT INTO ${table}(entity_id, version, entity_definition_id, schema_id, is_latest, payload, created_at)
  SELECT lpad(to_hex(n), 32, '0')::uuid, md5('v' || n)::uuid, '${definition_id}', '${schema_id}', true,
    jsonb_build_object('code', 'c' || n, 'region', 'r' || n % 10, 'n', n), now()
  FROM generate_series(1, ${preloaded}) AS n" \
  -c "INSERT INTO ${table}_index(entity_id, version, created_at, key_code_code, key_region_region)
  SELECT entity_id, version, created_at, payload->>'code', payload->>'region' FROM ${table}" \
  -c "VACUUM ANALYZE" >/dev/null

uuid_of() { printf '00000000-0000-0000-0000-%012x' "$1"; }

# One request of the scenario, as wrk's script makes it, with the values of
# instance $2 (and, for creates, codes holding the token "freshcode").
warm_request() {
  local scenario=$1 n=$2 i body count=1
  case ${scenario} in
  get_key) post /api/v1/item/get '{"query":{"filter":{"field":"code","operator":"eq","value":"c'"${n}"'"}}}' ;;
  get_page) post /api/v1/item/get '{"meta":{"pagination":{"limit":10,"cursor":"'"$(uuid_of "${n}")"'","direction":"next"}}}' ;;
  get_id) curl -fsS "${base}/api/v1/item/get?masterDataId=$(uuid_of "${n}")" ;;
  create1 | create100)
    body='{"entities":['
    [[ ${scenario} == create100 ]] && count=100
    for ((i = 1; i <= count; i++)); do
      ((i > 1)) && body+=','
      body+='{"payload":{"code":"freshcode'"${n}-${i}"'","region":"eu","n":'"${i}"'}}'
    done
    post /api/v1/item/create "${body}]}"
    ;;
  esac
}

# Writes ${work}/S.sql for scenario S: the statements the running service
# sent for one request, from the server's statement log.
capture_script() {
  local scenario=$1 n='' offset i try count fewest=''
  # Each new connection is served by the next event loop, and each loop
  # opens database connections of its own: requests on enough connections
  # come first, so that the captured one finds an open session and shows
  # what every request sends, not the set-up of a new session.
  for ((i = 0; i < 4 * $(nproc); i++)); do
    warm_request "${scenario}" $((4000 + i)) >/dev/null
  done
  psql -c "ALTER SYSTEM SET log_statement = 'all'" -c "SELECT pg_reload_conf()" >/dev/null
  sleep 0.5
  # Two requests, each logged on its own; the one that sent fewer statements
  # is kept: a request may also reload the service's definition and schema
  # caches, which it does once a minute, not on every request.
  for try in 4242 4243; do
    offset=$(stat -c %s "${server_log}")
    warm_request "${scenario}" "${try}" >/dev/null
    sleep 0.2
    tail -c "+$((offset + 1))" "${server_log}" >"${work}/${scenario}.log.${try}"
    count=$(grep -cE '^@velmora@velmora-api@ LOG:  (execute|statement)' \
      "${work}/${scenario}.log.${try}" || true)
    if [[ -z ${fewest} ]] || ((count < fewest)); then
      fewest=${count}
      n=${try}
    fi
  done
  psql -c "ALTER SYSTEM RESET log_statement" -c "SELECT pg_reload_conf()" >/dev/null
  mv "${work}/${scenario}.log.${n}" "${work}/${scenario}.log"
  {
    case ${scenario} in
    create*)
      printf 'fresh\tfreshcode\n'
      printf 'keep\t%s\n' "${definition_id}" "${schema_id}"
      ;;
    *)
      printf 'set\t\\set i random(1, %s)\n' "${preloaded}"
      printf 'value\tc%s\t%s\n' "${n}" "('c' || :i::text)"
      printf 'value\t%s\t%s\n' "$(uuid_of "${n}")" "lpad(to_hex(:i::bigint), 32, '0')::uuid"
      ;;
    esac
  } >"${work}/${scenario}.rules"
  perl "${root}/bench/replay_script.pl" "${work}/${scenario}.log" \
    "${work}/${scenario}.rules" >"${work}/${scenario}.sql"
  if [[ -n ${VELMORA_BENCH_KEEP_SCRIPTS:-} ]]; then
    mkdir -p "${VELMORA_BENCH_KEEP_SCRIPTS}"
    cp "${work}/${scenario}.sql" "${VELMORA_BENCH_KEEP_SCRIPTS}/"
  fi
}

# CPU seconds (user and system) the service has used so far.
service_cpu() {
  awk -v t="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.3f", ($12 + $13) / t }' \
    "/proc/${service_pid}/stat"
}

# wrk's figures: "rps p99_ms requests cpu_seconds", or nothing when a
# request failed. Each measured run follows a short one that is not counted,
# so that the pool has opened its connections and the caches are filled.
run_wrk() {
  local scenario=$1 conns=$2 duration out line cpu_before cpu_after perf_pid=
  for duration in 2 "${seconds}"; do
    if [[ -n ${VELMORA_BENCH_PROFILE:-} && ${duration} == "${seconds}" ]]; then
      mkdir -p "${VELMORA_BENCH_PROFILE}"
      perf record -q -F 999 -g --call-graph dwarf,16384 -p "${service_pid}" \
        -o "${VELMORA_BENCH_PROFILE}/${scenario}-${conns}.data" -- sleep "${seconds}" \
        >/dev/null 2>&1 &
      perf_pid=$!
    fi
    cpu_before=$(service_cpu)
    out=$(VELMORA_BENCH_SCENARIO=${scenario} VELMORA_BENCH_SLUG=item \
      VELMORA_BENCH_PRELOADED=${preloaded} wrk -t "${threads}" -c "${conns}" \
      -d "${duration}s" --timeout 10s -s "${root}/bench/http_bench.lua" "${base}")
    cpu_after=$(service_cpu)
    [[ -z ${perf_pid} ]] || wait "${perf_pid}" || true
    line=$(grep '^wrk_result ' <<<"${out}")
    if [[ ${line} != *" failed=0 "* ]]; then
      echo "${scenario} at ${conns} connections: ${line}" >&2
      tail -n 20 "${work}/service.log" >&2
      return
    fi
  done
  echo "$(sed -n 's/^wrk_result rps=\([0-9.]*\) p99_ms=\([0-9.]*\) requests=\([0-9]*\) .*/\1 \2 \3/p' <<<"${line}") $(awk -v a="${cpu_before}" -v b="${cpu_after}" 'BEGIN { print b - a }')"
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

# The median time in ms of 15 reads of one page (after one that is not
# counted), one client.
page_time() {
  local body=$1 i
  for ((i = 0; i < 16; i++)); do
    curl -fsS -o /dev/null -w '%{time_total}\n' -X POST "${base}/api/v1/item/get" \
      -H 'Content-Type: application/json' --data-binary "${body}"
  done | tail -n 15 | sort -n | awk '{ v[NR] = $1 } END { printf "%.2f", v[8] * 1000 }'
}

page_table() {
  local name=$1 limit filter where body middle first
  middle=$(uuid_of $((preloaded / 2)))
  for where in none region; do
    filter=
    [[ ${where} == region ]] && filter='"query":{"filter":{"field":"region","operator":"eq","value":"r3"}},'
    for limit in 10 100; do
      body='{'"${filter}"'"meta":{"pagination":{"limit":'"${limit}"',"direction":"next"}}}'
      first=$(page_time "${body}")
      body='{'"${filter}"'"meta":{"pagination":{"limit":'"${limit}"',"cursor":"'"${middle}"'","direction":"next"}}}'
      printf 'page service=%s rows=%s filter=%s limit=%s first_ms=%s middle_ms=%s\n' \
        "${name}" "${preloaded}" "${where}" "${limit}" "${first}" "$(page_time "${body}")"
    done
  done
}

checks=()
for service in "${services[@]}"; do
  name=${service%%=*}
  start_service "${service#*=}"
  if [[ ${page_times} == yes ]]; then
    page_table "${name}"
    stop_service
    continue
  fi
  for scenario in ${scenarios}; do
    capture_script "${scenario}"
    for conns in ${conns_list}; do
      # Both run in subshells, so a failure shows as a missing figure.
      read -r rps p99 requests cpu <<<"$(run_wrk "${scenario}" "${conns}")"
      [[ -n ${rps} ]] || exit 1
      read -r tps pg_p99 <<<"$(run_pgbench "${scenario}" "${conns}")"
      [[ -n ${tps} && ${tps} != 0.0* ]] || exit 1
      awk -v v="${name}" -v s="${scenario}" -v c="${conns}" -v n="${rps}" -v l="${p99}" -v m="${tps}" \
        -v q="${requests}" -v u="${cpu}" \
        'BEGIN { printf "service=%s scenario=%s conns=%d rps=%.0f p99_ms=%.2f pg_tps=%.0f ratio=%.2f cpu_us=%.0f\n", v, s, c, n, l, m, n / m, u * 1e6 / q }'
      if [[ ${conns} == 64 ]]; then
        checks+=("$(awk -v v="${name}" -v s="${scenario}" -v n="${rps}" -v l="${p99}" -v m="${tps}" -v p="${pg_p99}" \
          'BEGIN { printf "check service=%s scenario=%s conns=64 ratio_met=%s p99_ms=%.2f pg_p99_ms=%.2f p99_met=%s", v, s, (n / m >= 0.8 ? "yes" : "no"), l, p, (l < 2 * p ? "yes" : "no") }')")
      fi
    done
  done
  stop_service
done
((${#checks[@]} == 0)) || printf '%s\n' "${checks[@]}"
