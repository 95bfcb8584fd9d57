# shellcheck shell=bash
# PostgreSQL 15 clusters for the scripts; sourced, never run.
#
#   velmora_pg_start_temp         a throwaway cluster in a fresh temporary
#                                 folder (tests, benchmarks): no fsync, removed
#                                 again by velmora_pg_stop_temp
#   velmora_pg_start_kept DIR     the cluster kept in DIR between runs
#                                 (scripts/run): started, or reused when it
#                                 already runs
#   velmora_pg_ensure_database N  creates database N on the current cluster
#
# Both start functions listen on 127.0.0.1 only, trust every local client
# (superuser "postgres") and export VELMORA_PG_HOST, VELMORA_PG_PORT,
# VELMORA_PG_USER and VELMORA_PG_CONNECTION (the Key=Value form the service
# and the tests read, database "postgres").
#
# initdb refuses to run as root, so as root the server runs as the system user
# velmora-pg, created when missing; as anyone else it runs as the caller.
# Call the functions as plain commands: under `if` or `||` bash would ignore
# set -e inside them.

VELMORA_PG_BIN=/usr/lib/postgresql/15/bin
VELMORA_PG_OS_USER=velmora-pg
# Ports tried for a new cluster; the well-known 5432 and the usual
# developer port 55432 lie outside.
VELMORA_PG_PORT_FIRST=54320
VELMORA_PG_PORT_LAST=54999

velmora_pg_fail() {
  echo "pg: $*" >&2
  exit 1
}

# Runs a command as the server's user, from / so that a working directory the
# user cannot enter does not matter.
velmora_pg_as_server() {
  if ((EUID == 0)); then
    (cd / && runuser -u "${VELMORA_PG_OS_USER}" -- "$@")
  else
    (cd / && "$@")
  fi
}

velmora_pg_prepare_owner() {
  ((EUID == 0)) || return 0
  if ! getent passwd "${VELMORA_PG_OS_USER}" >/dev/null; then
    useradd --system --user-group --no-create-home --home-dir /nonexistent \
      --shell /usr/sbin/nologin "${VELMORA_PG_OS_USER}"
  fi
}

# Gives DIR (created when missing) to the server's user, readable by it alone.
velmora_pg_own_dir() {
  local dir=$1
  mkdir -p "${dir}"
  if ((EUID == 0)) && [[ $(stat -c %U "${dir}") != "${VELMORA_PG_OS_USER}" ]]; then
    chown -R "${VELMORA_PG_OS_USER}:" "${dir}"
  fi
  chmod 700 "${dir}"
  if ! velmora_pg_as_server test -w "${dir}" -a -x "${dir}"; then
    # Name the first folder on the way that the user may not enter.
    local path='' part parts
    IFS=/ read -ra parts <<<"${dir#/}"
    for part in "${parts[@]}"; do
      path+=/${part}
      velmora_pg_as_server test -x "${path}" || break
    done
    velmora_pg_fail "user ${VELMORA_PG_OS_USER} cannot enter ${path} (chmod o+x ${path})"
  fi
}

velmora_pg_initdb() {
  local data=$1 log=$2
  shift 2
  if ! velmora_pg_as_server "${VELMORA_PG_BIN}/initdb" -D "${data}" -U postgres \
    -A trust -E UTF8 --locale=C --no-instructions "$@" >"${log}" 2>&1; then
    cat "${log}" >&2
    velmora_pg_fail "initdb failed in ${data}"
  fi
}

velmora_pg_port_free() {
  [[ -z $(ss -Htln "sport = :$1") ]]
}

# Starts the server of DATA logging to LOG, on PORT when given and free, else
# on a free port of the range; another process may take a port between the
# check and the bind, so a failed bind moves on to the next port.
velmora_pg_launch() {
  local data=$1 log=$2 port=${3:-}
  local count=$((VELMORA_PG_PORT_LAST - VELMORA_PG_PORT_FIRST + 1))
  local offset=$((RANDOM % count)) tries
  for ((tries = 0; tries < 40; tries++)); do
    if [[ -z ${port} ]] || ((tries > 0)); then
      port=$((VELMORA_PG_PORT_FIRST + (offset + tries) % count))
    fi
    velmora_pg_port_free "${port}" || continue
    velmora_pg_as_server truncate -s 0 "${log}"
    if velmora_pg_as_server "${VELMORA_PG_BIN}/pg_ctl" -D "${data}" -l "${log}" \
      -o "-p ${port}" -w -t 120 start >/dev/null 2>&1; then
      VELMORA_PG_PORT=${port}
      return 0
    fi
    grep -q 'could not bind' "${log}" || break
  done
  if [[ -f ${log} ]]; then
    cat "${log}" >&2
  fi
  velmora_pg_fail "could not start the server of ${data}"
}

velmora_pg_export() {
  export VELMORA_PG_HOST=127.0.0.1 VELMORA_PG_PORT VELMORA_PG_USER=postgres
  export VELMORA_PG_CONNECTION="Host=${VELMORA_PG_HOST};Port=${VELMORA_PG_PORT};Username=${VELMORA_PG_USER};Database=postgres"
}

velmora_pg_start_temp() {
  velmora_pg_prepare_owner
  # Set before anything can fail, so that velmora_pg_stop_temp in a trap
  # removes whatever was made.
  VELMORA_PG_DIR=$(mktemp -d "${TMPDIR:-/tmp}/velmora-pg.XXXXXX")
  export VELMORA_PG_DIR
  velmora_pg_own_dir "${VELMORA_PG_DIR}"
  velmora_pg_as_server mkdir -m 700 "${VELMORA_PG_DIR}/socket"
  velmora_pg_initdb "${VELMORA_PG_DIR}/data" "${VELMORA_PG_DIR}/initdb.log" --no-sync
  cat >>"${VELMORA_PG_DIR}/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
unix_socket_directories = '${VELMORA_PG_DIR}/socket'
max_connections = 300
fsync = off
synchronous_commit = off
full_page_writes = off
CONF
  velmora_pg_launch "${VELMORA_PG_DIR}/data" "${VELMORA_PG_DIR}/server.log"
  velmora_pg_export
}

# Stops the throwaway cluster at once and removes its folder; prints nothing
# and does nothing when there is none.
velmora_pg_stop_temp() {
  local dir=${VELMORA_PG_DIR:-} pid
  [[ -n ${dir} && -d ${dir} ]] || return 0
  if [[ -f ${dir}/data/postmaster.pid ]]; then
    pid=$(head -n 1 "${dir}/data/postmaster.pid" 2>/dev/null || true)
    if ! velmora_pg_as_server "${VELMORA_PG_BIN}/pg_ctl" -D "${dir}/data" -m immediate -w stop \
      >/dev/null 2>&1 && [[ ${pid} =~ ^[0-9]+$ ]]; then
      # Without its postmaster the server's other processes end by themselves.
      kill -KILL "${pid}" 2>/dev/null || true
    fi
  fi
  rm -rf -- "${dir}"
  unset VELMORA_PG_DIR
}

velmora_pg_start_kept() {
  local dir=$1
  local data=${dir}/data port_file=${dir}/port
  velmora_pg_prepare_owner
  velmora_pg_own_dir "${dir}"
  if [[ ! -f ${data}/PG_VERSION ]]; then
    # A folder without PG_VERSION is what a failed initdb leaves.
    rm -rf -- "${data}"
    velmora_pg_initdb "${data}" "${dir}/initdb.log"
    # No unix socket: a path inside the checkout may exceed its length limit.
    cat >>"${data}/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
unix_socket_directories = ''
max_connections = 300
CONF
  elif [[ $(<"${data}/PG_VERSION") != 15 ]]; then
    velmora_pg_fail "${data} holds a PostgreSQL $(<"${data}/PG_VERSION") cluster, not 15; remove it"
  fi
  if velmora_pg_as_server "${VELMORA_PG_BIN}/pg_ctl" -D "${data}" status >/dev/null 2>&1; then
    VELMORA_PG_PORT=$(sed -n 4p "${data}/postmaster.pid")
  else
    local saved=
    [[ -f ${port_file} ]] && saved=$(<"${port_file}")
    velmora_pg_launch "${data}" "${dir}/server.log" "${saved}"
    echo "${VELMORA_PG_PORT}" >"${port_file}"
  fi
  velmora_pg_export
}

velmora_pg_ensure_database() {
  "${VELMORA_PG_BIN}/psql" -X -q -v ON_ERROR_STOP=1 -v name="$1" \
    -h "${VELMORA_PG_HOST}" -p "${VELMORA_PG_PORT}" -U "${VELMORA_PG_USER}" -d postgres >/dev/null <<'SQL'
SELECT format('CREATE DATABASE %I', :'name')
WHERE NOT EXISTS (SELECT FROM pg_database WHERE datname = :'name') \gexec
SQL
}
