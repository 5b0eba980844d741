// Any name resolves to a full path under C:\ in its canonical form, or fails with one of
// the file-name errors; no path ever climbs out of the root.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "runtime/file_name.h"
#include "sim/memory_drive.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

constexpr std::string_view kRoot = "C:\\";
constexpr std::string_view kNeverInAPath = "\"+,:;<=>[]|*?/";

// A resolved path: "C:\", then non-empty levels separated by single "\", none of them
// "." or "..", none with a second ".", no forbidden or lower-case byte; a trailing "\"
// only after a level (naming a directory).
void CheckCanonical(const std::string& path) {
  Check(path.size() <= quorvel::rt::kMaxDosPathLength);
  Check(path.compare(0, kRoot.size(), kRoot) == 0);
  const std::string_view rest = std::string_view(path).substr(kRoot.size());
  size_t start = 0;
  while (start < rest.size()) {
    const size_t end = std::min(rest.find('\\', start), rest.size());
    const std::string_view level = rest.substr(start, end - start);
    Check(!level.empty() && level != "." && level != "..");
    Check(std::count(level.begin(), level.end(), '.') <= 1);
    for (const char c : level) {
      Check(static_cast<uint8_t>(c) >= 32 && kNeverInAPath.find(c) == std::string_view::npos);
      Check(!(c >= 'a' && c <= 'z'));
    }
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorvel;
  sim::MemoryDrive drive;
  // The first byte picks the current directory, so relative names start below the root too.
  if (size > 0 && (data[0] & 1) != 0) drive.SetCurrentDirectory("SUB\\INNER");
  const std::string name(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
  try {
    const std::string path = rt::ResolveFileName(name, drive, rt::Site{});
    CheckCanonical(path);
    // A resolved path resolves to itself.
    Check(rt::ResolveFileName(path, drive, rt::Site{}) == path);
  } catch (const rt::RuntimeError& error) {
    Check(error.number == static_cast<int16_t>(rt::Err::BadFileNameOrNumber) ||
          error.number == static_cast<int16_t>(rt::Err::BadFileName) ||
          error.number == static_cast<int16_t>(rt::Err::DeviceUnavailable));
  }
  return 0;
}
