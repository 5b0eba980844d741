// Any file content read item by item until the end or an error, with the drive refusing
// one input-chosen read, then every item read written back line by line to a new file on
// a drive that refuses one input-chosen write or fills up part way.
//
// Reading: only the item-reading errors arise (62 at the end, 5 for an item over 32767
// bytes) and the read refusals (57, 70, 75), after which the channel stays open and reading
// goes on; every call makes progress; nothing is read past the end. A refused read leaves
// the file where it was, so the items after it are exactly those a fresh reading of the
// bytes from the next 512-byte block on gives (what the item in progress had consumed
// stays consumed). Writing: only the writing errors arise (61, 70, 57, 75); the file ends
// up holding a prefix of the lines written, all of them when nothing was refused, and with
// a one-time refusal at least every line written before it.
//
// Input layout: four bytes, then the file's content (up to 64 KiB in the runs, see
// item_reading.options, so that items reach their 32767-byte limit):
//   byte 0: the read call that is refused, counted from 1 (0: none); byte 1: how;
//   byte 2: the write call that is refused (0: none); byte 3: how, or with bit 7 set, the
//   drive fills up after byte 2 x 64 bytes of the new file instead.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "runtime/file_channels.h"
#include "sim/memory_drive.h"

namespace {

using quorvel::fuzz::Check;
using namespace quorvel;
using machine::dos::DosResult;

constexpr int kChannel = 1;
constexpr int kWritingChannel = 2;
constexpr uint8_t kEndOfFileMark = 26;
constexpr size_t kHeaderBytes = 4;
constexpr uint8_t kFillsUpFlag = 0x80;
constexpr size_t kCapacityStep = 64;
constexpr std::string_view kCrLf = "\r\n";

// How the drive may refuse a read, and a write.
constexpr std::array kReadRefusals{DosResult::AccessDenied, DosResult::SharingViolation, DosResult::LockViolation,
                                   DosResult::DeviceFailure, DosResult::InvalidHandle};
constexpr std::array kWriteRefusals{DosResult::DiskFull,         DosResult::WriteProtected,
                                    DosResult::DeviceFailure,    DosResult::AccessDenied,
                                    DosResult::LockViolation,    DosResult::SharingViolation,
                                    DosResult::InvalidHandle};

constexpr int16_t Number(rt::Err error) { return static_cast<int16_t>(error); }

bool IsReadRefusal(int16_t number) {
  return number == Number(rt::Err::DeviceIoError) || number == Number(rt::Err::PermissionDenied) ||
         number == Number(rt::Err::PathFileAccessError);
}

bool IsWriteRefusal(int16_t number) { return number == Number(rt::Err::DiskFull) || IsReadRefusal(number); }

// One refusal of a drive service: the call it hits, counted from 1 over that service's calls.
struct Refusal {
  sim::DosService service;
  size_t call = 0;  // 0: none
  DosResult result = DosResult::Ok;
  bool armed = false;
  size_t armed_at = 0;  // the service's calls so far when it was armed

  // Arms the drive's one-time failure once the calls before the chosen one have been made
  // (or passed: one operation may make several calls).
  void ArmWhenDue(sim::MemoryDrive& drive) {
    if (call == 0 || armed || drive.Count(service) + 1 < call) return;
    drive.FailNext(service, result);
    armed = true;
    armed_at = drive.Count(service);
  }
  bool Taken(const sim::MemoryDrive& drive) const { return armed && drive.Count(service) > armed_at; }
};

struct Reading {
  std::vector<rt::Text> items;
  int16_t end_error = 0;                // 62 at the end, 5 for an item too long
  std::optional<size_t> refused_after;  // items read before the refused read
  size_t resumed_at = 0;                // the file position reading went on from after it
};

// Reads `content` item by item on a fresh channel, the drive refusing as `refusal` says.
Reading ReadAll(const std::string& content, Refusal refusal) {
  sim::MemoryDrive drive;
  drive.AddFile("C:\\FUZZ.TXT", content);
  rt::FileChannels files(drive);
  files.OpenForReading("FUZZ.TXT", kChannel, rt::Site{});
  Reading reading;
  // Each successful ReadItem consumes at least one byte, and one call more meets the
  // refusal, so the loop is bounded.
  for (size_t calls = 0; calls <= content.size() + 2; ++calls) {
    refusal.ArmWhenDue(drive);
    try {
      const bool at_end = files.AtEndOfFile(kChannel, rt::Site{}) != 0;
      const rt::Text item = files.ReadItem(kChannel, rt::Site{});
      Check(!at_end);
      Check(item.size() <= static_cast<size_t>(rt::kMaxTextLength));
      Check(item.find(static_cast<char>(kEndOfFileMark)) == rt::Text::npos);
      Check(item.find('\0') == rt::Text::npos);
      reading.items.push_back(item);
    } catch (const rt::RuntimeError& error) {
      Check(files.IsOpen(kChannel));
      if (IsReadRefusal(error.number)) {
        Check(refusal.Taken(drive) && !reading.refused_after);
        reading.refused_after = reading.items.size();
        // Every read before the refused one took a whole buffer, except a last short one
        // that reached the end.
        reading.resumed_at = std::min(content.size(), (drive.Count(sim::DosService::Read) - 1) * rt::kChannelBufferBytes);
        continue;
      }
      Check(error.number == Number(rt::Err::InputPastEndOfFile) ||
            error.number == Number(rt::Err::IllegalFunctionCall));
      reading.end_error = error.number;
      return reading;
    }
  }
  std::abort();  // no progress
}

// Writes the items as lines to a new file, the drive refusing as `refusal` says or holding
// at most `capacity` bytes in all; checks what the file holds afterwards.
void WriteAll(const std::vector<rt::Text>& items, Refusal refusal, std::optional<size_t> capacity) {
  sim::MemoryDrive drive;
  if (capacity) drive.SetCapacity(*capacity);
  rt::FileChannels files(drive);
  files.OpenForWriting("OUT.TXT", kWritingChannel, rt::Site{});
  std::string all_lines;
  for (const rt::Text& item : items) all_lines.append(item).append(kCrLf);
  std::optional<size_t> written_before_refusal;  // the bytes of the lines written whole
  size_t written = 0;
  for (const rt::Text& item : items) {
    refusal.ArmWhenDue(drive);
    try {
      files.WriteLine(kWritingChannel, item, rt::Site{});
    } catch (const rt::RuntimeError& error) {
      Check(IsWriteRefusal(error.number) && files.IsOpen(kWritingChannel));
      written_before_refusal = written;
      break;
    }
    written += item.size() + kCrLf.size();
  }
  refusal.ArmWhenDue(drive);
  bool close_refused = false;
  try {
    files.CloseFile(kWritingChannel, rt::Site{});
  } catch (const rt::RuntimeError& error) {
    Check(IsWriteRefusal(error.number));
    close_refused = true;
  }
  Check(!files.IsOpen(kWritingChannel));
  const std::optional<std::string> held = drive.FileBytes("C:\\OUT.TXT");
  Check(held.has_value());
  if (!written_before_refusal && !close_refused) {
    Check(*held == all_lines);
    return;
  }
  Check(held->size() <= all_lines.size() && all_lines.compare(0, held->size(), *held) == 0);
  // A refusal changes nothing: what the channel held still went out at the close.
  if (!capacity && !close_refused) Check(held->size() >= *written_before_refusal);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return 0;
  const std::string content(reinterpret_cast<const char*>(data) + kHeaderBytes, size - kHeaderBytes);
  Refusal read_refusal{sim::DosService::Read, data[0], kReadRefusals[data[1] % kReadRefusals.size()]};
  const bool fills_up = (data[3] & kFillsUpFlag) != 0;
  Refusal write_refusal{sim::DosService::Write, fills_up ? size_t{0} : size_t{data[2]},
                        kWriteRefusals[(data[3] & ~kFillsUpFlag) % kWriteRefusals.size()]};
  const std::optional<size_t> capacity =
      fills_up ? std::optional<size_t>(size_t{data[2]} * kCapacityStep) : std::nullopt;

  const Reading reading = ReadAll(content, read_refusal);
  if (reading.refused_after) {
    const Reading fresh = ReadAll(content.substr(reading.resumed_at), Refusal{sim::DosService::Read});
    const std::vector<rt::Text> after(reading.items.begin() + static_cast<std::ptrdiff_t>(*reading.refused_after),
                                      reading.items.end());
    Check(after == fresh.items && reading.end_error == fresh.end_error);
  }
  WriteAll(reading.items, write_refusal, capacity);
  return 0;
}
