# shellcheck shell=bash
# Sourced by the project's scripts: configures and builds into $QUORVEL_BUILD (default build/).
quorvel_build() {
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  QUORVEL_BUILD=${QUORVEL_BUILD:-$root/build}
  cmake -S "$root" -B "$QUORVEL_BUILD" -G Ninja "$@" >/dev/null &&
    cmake --build "$QUORVEL_BUILD" --parallel "$(nproc)"
}
