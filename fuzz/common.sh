# shellcheck shell=bash
# Sourced by the scripts that run the fuzz targets (.ci/run's short run, scripts/fuzz-long):
# the one place that says how the fuzz build is made and how each target is run.

# The repository's root.
fuzz_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Configures and builds the fuzz targets into DIR (CI's options) with the extra CMake
# arguments given after it.
fuzz_build() {
  local dir=$1
  shift
  CXX=clang++ cmake -S "$fuzz_root" -B "$dir" -G Ninja -DQUORVEL_FUZZ=ON -DQUORVEL_TESTS=OFF \
    -DQUORVEL_BENCH=OFF -DQUORVEL_WERROR=ON "$@" >/dev/null &&
    cmake --build "$dir" --parallel "$(nproc)"
}

# The names of the targets built in DIR, one a line (file_name, telnet_input, ...).
fuzz_targets() {
  local target
  for target in "$1"/fuzz/*_fuzz; do
    [ -x "$target" ] && basename "$target" _fuzz
  done
}

# The libFuzzer options of target NAME, one a line: its dictionary (fuzz/NAME.dict) and its
# own options (fuzz/NAME.options, one a line, '#' lines skipped), when it has them.
fuzz_options() {
  local name=$1
  [ -f "$fuzz_root/fuzz/$name.dict" ] && echo "-dict=$fuzz_root/fuzz/$name.dict"
  [ -f "$fuzz_root/fuzz/$name.options" ] && grep -v -e '^#' -e '^$' "$fuzz_root/fuzz/$name.options"
  return 0
}

# Where the targets make the host directories they open and write (below TMPDIR for them):
# a memory file system when there is one, as writes to a disk make those targets three to
# ten times slower.
fuzz_scratch() {
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    echo /dev/shm
  else
    echo "${TMPDIR:-/tmp}"
  fi
}

# Runs target NAME of build DIR with the libFuzzer arguments after them, its own options
# first, in a scratch directory of its own (removed afterwards, so an input that ends the
# target leaves nothing behind); gives its exit status.
fuzz_run() {
  local dir=$1 name=$2
  shift 2
  local options scratch status=0
  mapfile -t options < <(fuzz_options "$name")
  scratch=$(mktemp -d "$(fuzz_scratch)/quorvel-fuzz.XXXXXX")
  TMPDIR=$scratch "$dir/fuzz/${name}_fuzz" "${options[@]}" "$@" || status=$?
  rm -rf "$scratch"
  return "$status"
}
