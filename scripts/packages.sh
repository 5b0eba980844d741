# shellcheck shell=bash disable=SC2034 # the lists are read by the scripts that source this
# Sourced by the project's scripts: makes sure the Debian packages they need are there.
# As root it installs what is missing; otherwise it prints the exact apt-get line and fails.

# dpkg-dev and file: cpack -G DEB finds the package's dependencies with dpkg-shlibdeps.
QUORVEL_BUILD_PACKAGES="cmake ninja-build g++ pkg-config libncurses-dev libgtest-dev libbenchmark-dev dpkg-dev file"
# scripts/check-package checks the package with lintian and the sample socket units with
# systemd-analyze.
QUORVEL_PACKAGE_CHECK_PACKAGES="lintian systemd"

# ensure_packages PKG...: install (as root) or name the missing packages.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    # One line here: apt-get's and dpkg's hundreds of lines go to a log file it names.
    local log
    log=$(mktemp "${TMPDIR:-/tmp}/quorvel-packages.XXXXXX.log") || return 1
    echo "Installing ${missing[*]} (the package tool's output: $log)" >&2
    if [ -z "${QUORVEL_APT_UPDATED:-}" ]; then
      if ! apt-get update -qq >>"$log" 2>&1; then
        echo "apt-get update failed; see $log" >&2
        return 1
      fi
      export QUORVEL_APT_UPDATED=1
    fi
    if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" \
         >>"$log" 2>&1; then
      echo "apt-get install failed; see $log" >&2
      return 1
    fi
  else
    echo "Quorvel needs these Debian packages; install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
}
