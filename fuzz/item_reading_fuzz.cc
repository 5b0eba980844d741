// Any file content read item by item until the end or an error: only the item-reading
// errors arise, every call makes progress, and nothing is read past the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/file_channels.h"
#include "sim/memory_drive.h"

namespace {

constexpr int kChannel = 1;
constexpr uint8_t kEndOfFileMark = 26;

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorvel;
  sim::MemoryDrive drive;
  drive.AddFile("C:\\FUZZ.TXT", std::string(reinterpret_cast<const char*>(data), size));
  rt::FileChannels files(drive);
  files.OpenForReading("FUZZ.TXT", kChannel, rt::Site{});

  // Each successful ReadItem consumes at least one byte, so the loop is bounded.
  for (size_t calls = 0; calls <= size + 1; ++calls) {
    const bool at_end = files.AtEndOfFile(kChannel, rt::Site{}) != 0;
    try {
      const rt::Text item = files.ReadItem(kChannel, rt::Site{});
      Check(!at_end);
      Check(item.size() <= static_cast<size_t>(rt::kMaxTextLength));
      Check(item.find(static_cast<char>(kEndOfFileMark)) == rt::Text::npos);
      Check(item.find('\0') == rt::Text::npos);
    } catch (const rt::RuntimeError& error) {
      Check(error.number == static_cast<int16_t>(rt::Err::InputPastEndOfFile) ||
            error.number == static_cast<int16_t>(rt::Err::IllegalFunctionCall));
      Check(files.IsOpen(kChannel));
      return 0;
    }
  }
  std::abort();  // no progress
}
