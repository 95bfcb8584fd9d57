#!/usr/bin/env bash
# Compares the unit of work (bench/pg_bench) with pgbench running the same
# three statements in the same shape: BEGIN and the three parameterised
# commands in one pipeline, then COMMIT, at the same concurrency on the same
# throwaway PostgreSQL. Prints one line per concurrency:
#   clients=C ours_tps=N pgbench_tps=M ratio=R
#
# Each side runs VELMORA_BENCH_RUNS times (default 2), alternating, and
# its best run counts, so that a burst of load elsewhere on the machine
# does not decide the ratio.
#
#   VELMORA_BENCH_SECONDS  measured time per run (default 10)
#   VELMORA_BENCH_RUNS     runs per side and concurrency (default 2)
#   VELMORA_BENCH_THREADS  client threads of both (default 2)
#   VELMORA_BENCH_BUILD    Release build folder (default build/bench)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"${root}/scripts/setup"
# shellcheck source=scripts/lib/build.sh
source "${root}/scripts/lib/build.sh"
# shellcheck source=scripts/lib/pg.sh
source "${root}/scripts/lib/pg.sh"

build=${VELMORA_BENCH_BUILD:-${root}/build/bench}
seconds=${VELMORA_BENCH_SECONDS:-10}
threads=${VELMORA_BENCH_THREADS:-2}
runs=${VELMORA_BENCH_RUNS:-2}

cmake -S "${root}" -B "${build}" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVELMORA_BENCH=ON -DVELMORA_TESTS=OFF >/dev/null
cmake --build "${build}" --target pg_bench --parallel "$(velmora_build_jobs)" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-pg-bench.XXXXXX")
cleanup() {
  velmora_pg_stop_temp
  rm -rf -- "${work}"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
velmora_pg_start_temp

psql_args=(-X -q -v ON_ERROR_STOP=1 -h "${VELMORA_PG_HOST}" -p "${VELMORA_PG_PORT}"
  -U "${VELMORA_PG_USER}" -d postgres)
"${VELMORA_PG_BIN}/psql" "${psql_args[@]}" <<'SQL'
CREATE TABLE bench_account (id int PRIMARY KEY, balance bigint NOT NULL);
CREATE TABLE bench_teller (id int PRIMARY KEY, balance bigint NOT NULL);
CREATE TABLE bench_history (id bigserial PRIMARY KEY, account int NOT NULL,
  teller int NOT NULL, delta int NOT NULL, at timestamptz NOT NULL DEFAULT now());
INSERT INTO bench_account SELECT i, 0 FROM generate_series(1, 100000) i;
INSERT INTO bench_teller SELECT i, 0 FROM generate_series(1, 1000) i;
VACUUM ANALYZE;
SQL

# The statements of bench/pg_bench.cpp, with pgbench's variables.
cat >"${work}/unit.sql" <<'SQL'
\set id random(1, 100000)
\set tid random(1, 1000)
\set delta random(-5000, 5000)
\startpipeline
BEGIN ISOLATION LEVEL READ COMMITTED;
UPDATE bench_account SET balance = balance + :delta WHERE id = :id;
INSERT INTO bench_history (account, teller, delta) VALUES (:id, :tid, :delta);
UPDATE bench_teller SET balance = balance + :delta WHERE id = :tid;
\endpipeline
COMMIT;
SQL

ours_tps() {
  VELMORA_BENCH_PG=${VELMORA_PG_CONNECTION} VELMORA_BENCH_SECONDS=${seconds} \
    VELMORA_BENCH_THREADS=${threads} "${build}/bench/pg_bench" \
    --benchmark_filter="^BM_UnitOfWork/clients:$1/" --benchmark_format=json |
    sed -n 's/.*"tps": \([0-9.e+-]*\).*/\1/p'
}

pgbench_tps() {
  "${VELMORA_PG_BIN}/pgbench" -n -M extended -f "${work}/unit.sql" \
    -c "$1" -j "${threads}" -T "${seconds}" -h "${VELMORA_PG_HOST}" \
    -p "${VELMORA_PG_PORT}" -U "${VELMORA_PG_USER}" postgres 2>/dev/null |
    sed -n 's/^tps = \([0-9.]*\) .*/\1/p'
}

# The larger of two figures; a missing figure fails the comparison.
best() {
  if [[ -z $2 ]]; then
    echo "a run gave no figure" >&2
    exit 1
  fi
  awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 > a + 0) ? b : a }'
}

for clients in 8 32 64; do
  ours=
  theirs=
  for ((run = 0; run < runs; run++)); do
    ours=$(best "${ours}" "$(ours_tps "${clients}")")
    theirs=$(best "${theirs}" "$(pgbench_tps "${clients}")")
  done
  awk -v c="${clients}" -v o="${ours}" -v t="${theirs}" \
    'BEGIN { printf "clients=%d ours_tps=%.0f pgbench_tps=%.0f ratio=%.2f\n", c, o, t, o / t }'
done
