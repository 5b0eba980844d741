// The fuzz targets' ways to fail: a property that does not hold ends the process with the
// source position of its check, which libFuzzer reports as a crash with its input; so does
// a host resource a target needs and cannot get (a broken set-up, not a finding).
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorvel::fuzz {

// Aborts, naming the file and line of the check, when `holds` is false.
inline void Check(bool holds, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (holds) return;
  std::fprintf(stderr, "%s:%d: check failed\n", file, line);
  std::abort();
}

// Ends the process, saying what could not be had and errno's reason.
[[noreturn]] inline void SetUpFailed(const char* what) {
  std::fprintf(stderr, "fuzz set-up: %s: %s\n", what, std::strerror(errno));
  std::abort();
}

}  // namespace quorvel::fuzz
