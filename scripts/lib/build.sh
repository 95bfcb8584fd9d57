# shellcheck shell=bash
# velmora_build DIR CMAKE_OPTION...: configures the checkout into build folder
# DIR with Ninja and builds everything; sourced, never run.

# All cores, but no more compilers at once than memory holds: a sanitized
# translation unit with Asio and Beast takes well over a gigabyte.
# VELMORA_BUILD_JOBS, when set, fixes the number instead (several builds at
# once on one machine).
velmora_build_jobs() {
  if [[ -n ${VELMORA_BUILD_JOBS:-} ]]; then
    echo "${VELMORA_BUILD_JOBS}"
    return
  fi
  local cores memory_kib
  cores=$(nproc)
  memory_kib=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
  local by_memory=$((memory_kib / (1536 * 1024)))
  ((by_memory >= 1)) || by_memory=1
  echo $((cores < by_memory ? cores : by_memory))
}

velmora_build() {
  local dir=$1
  shift
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  cmake -S "${root}" -B "${dir}" -G Ninja "$@"
  cmake --build "${dir}" --parallel "$(velmora_build_jobs)"
}
