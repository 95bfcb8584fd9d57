# shellcheck shell=bash
# velmora_fuzz_setup REPO: sourced by the fuzz builds, never run.

# Everything the main build needs, and clang's libFuzzer runtime, which only
# the fuzz builds need.
velmora_fuzz_setup() {
  local repo="$1"
  "${repo}/scripts/setup"
  local missing=() package
  for package in libclang-rt-14-dev clang-14 binutils; do
    dpkg-query -W -f='${db:Status-Status}' "${package}" 2>/dev/null | grep -qx installed ||
      missing+=("${package}")
  done
  if ((${#missing[@]} > 0)); then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}
