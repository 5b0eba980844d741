// Run-time errors: the numbered failures that the door's operations raise, and the
// one table of their numbers and messages.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <string_view>

namespace quorvel::rt {

// Error numbers the operations raise. The values are the ones routes see through
// ErrorNumber and the fatal report turns into messages; every one is a byte.
enum class Err : uint8_t {
  IllegalFunctionCall = 5,
  Overflow = 6,
  OutOfMemory = 7,
  TypeMismatch = 13,
  OutOfStringSpace = 14,
  DeviceTimeout = 24,
  DeviceFault = 25,
  OutOfPaper = 27,
  BadFileNameOrNumber = 52,
  FileNotFound = 53,
  BadFileMode = 54,
  FileAlreadyOpen = 55,
  DeviceIoError = 57,
  DiskFull = 61,
  InputPastEndOfFile = 62,
  BadFileName = 64,
  TooManyFiles = 67,
  DeviceUnavailable = 68,
  PermissionDenied = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  PathFileAccessError = 75,
  PathNotFound = 76,
};

struct ErrorText {
  Err number;
  std::string_view message;
};

// The single source of error numbers and messages.
inline constexpr std::array<ErrorText, 23> kErrorTable{{
    {Err::IllegalFunctionCall, "Illegal function call"},
    {Err::Overflow, "Overflow"},
    {Err::OutOfMemory, "Out of memory"},
    {Err::TypeMismatch, "Type mismatch"},
    {Err::OutOfStringSpace, "Out of string space"},
    {Err::DeviceTimeout, "Device timeout"},
    {Err::DeviceFault, "Device fault"},
    {Err::OutOfPaper, "Out of paper"},
    {Err::BadFileNameOrNumber, "Bad file name or number"},
    {Err::FileNotFound, "File not found"},
    {Err::BadFileMode, "Bad file mode"},
    {Err::FileAlreadyOpen, "File already open"},
    {Err::DeviceIoError, "Device I/O error"},
    {Err::DiskFull, "Disk full"},
    {Err::InputPastEndOfFile, "Input past end of file"},
    {Err::BadFileName, "Bad file name"},
    {Err::TooManyFiles, "Too many files"},
    {Err::DeviceUnavailable, "Device unavailable"},
    {Err::PermissionDenied, "Permission denied"},
    {Err::DiskNotReady, "Disk not ready"},
    {Err::DiskMediaError, "Disk-media error"},
    {Err::PathFileAccessError, "Path/File access error"},
    {Err::PathNotFound, "Path not found"},
}};

// Whether `number` (0..255) is one of Err's. The switch has no default, so the compiler
// (-Wswitch; an error under QUORVEL_WERROR, as the scripts and CI build) names an error
// added to Err and not here.
constexpr bool IsErrorNumber(uint8_t number) {
  switch (static_cast<Err>(number)) {
    case Err::IllegalFunctionCall:
    case Err::Overflow:
    case Err::OutOfMemory:
    case Err::TypeMismatch:
    case Err::OutOfStringSpace:
    case Err::DeviceTimeout:
    case Err::DeviceFault:
    case Err::OutOfPaper:
    case Err::BadFileNameOrNumber:
    case Err::FileNotFound:
    case Err::BadFileMode:
    case Err::FileAlreadyOpen:
    case Err::DeviceIoError:
    case Err::DiskFull:
    case Err::InputPastEndOfFile:
    case Err::BadFileName:
    case Err::TooManyFiles:
    case Err::DeviceUnavailable:
    case Err::PermissionDenied:
    case Err::DiskNotReady:
    case Err::DiskMediaError:
    case Err::PathFileAccessError:
    case Err::PathNotFound:
      return true;
  }
  return false;
}

// True when every error number has exactly one entry in the table: no Err without its
// message, none twice. Err's values are bytes, so the 256 of them are all there are.
constexpr bool TableCoversEveryError() {
  for (int number = 0; number <= UINT8_MAX; ++number) {
    int entries = 0;
    for (const ErrorText& entry : kErrorTable) {
      if (static_cast<int>(entry.number) == number) ++entries;
    }
    if (entries != (IsErrorNumber(static_cast<uint8_t>(number)) ? 1 : 0)) return false;
  }
  return true;
}
static_assert(TableCoversEveryError(), "every Err needs exactly one entry in kErrorTable");

// The message of an error number; "Unprintable error" for a number without one.
constexpr std::string_view ErrorMessage(int number) {
  for (const ErrorText& entry : kErrorTable) {
    if (static_cast<int>(entry.number) == number) return entry.message;
  }
  return "Unprintable error";
}

// The two modules of the program's code: the main module (the door's steps) and the
// serial driver's. The fatal report names the module whose code made the failing call.
enum class CodeModuleTag : uint8_t { Main, Serial };

// The place in the program's code where a failing operation was called: its module and
// its code offset there. Every operation that can fail takes the Site of its caller, and
// every raising call names its own from the table of raising sites of its module
// (door/raising_sites.h, serial/raising_sites.h), so the fatal report shows the same
// address for the same call in every run and every build, whatever the source's path or
// line.
struct Site {
  CodeModuleTag module = CodeModuleTag::Main;
  uint16_t offset = 0;

  friend constexpr bool operator==(const Site&, const Site&) = default;
};

constexpr Site MainSite(uint16_t offset) { return Site{CodeModuleTag::Main, offset}; }
constexpr Site SerialSite(uint16_t offset) { return Site{CodeModuleTag::Serial, offset}; }

// A numbered failure of an operation. Thrown, never returned: the rest of the failing
// step is abandoned and the door's control loop takes it to the error route in force.
struct RuntimeError : std::exception {
  int16_t number;
  Site site;

  RuntimeError(Err err, Site where) : number(static_cast<int16_t>(err)), site(where) {}
  RuntimeError(int16_t n, Site where) : number(n), site(where) {}
  const char* what() const noexcept override { return ErrorMessage(number).data(); }
};

[[noreturn]] inline void Raise(Err err, Site site) { throw RuntimeError(err, site); }

// Failures of the program's own machinery. They carry no error number and never take an
// error route: each ends in the fatal report with its text.
enum class InternalFailureKind : uint8_t {
  StringSpaceCorrupt,
  OutOfStackSpace,
  // The start-up class: the report is the text alone, without place and key wait.
  RequiresNewerDos,
  RunTimeInitialization,
  NoMemoryAtStart,
  DosMemoryArenaDamaged,
  FarHeapCorrupt,
};

struct InternalFailureText {
  InternalFailureKind kind;
  std::string_view text;
  bool startup_class;  // text alone: no place, no key wait
};

inline constexpr std::array<InternalFailureText, 7> kInternalFailureTable{{
    {InternalFailureKind::StringSpaceCorrupt, "String space corrupt", false},
    {InternalFailureKind::OutOfStackSpace, "Out of stack space", false},
    {InternalFailureKind::RequiresNewerDos, "Requires DOS 2.10 or later", true},
    {InternalFailureKind::RunTimeInitialization, "Error during run-time initialization", true},
    {InternalFailureKind::NoMemoryAtStart, "Out of memory", true},
    {InternalFailureKind::DosMemoryArenaDamaged, "DOS memory-arena error", true},
    {InternalFailureKind::FarHeapCorrupt, "Far heap corrupt", true},
}};

constexpr const InternalFailureText& InternalFailureEntry(InternalFailureKind kind) {
  for (const InternalFailureText& entry : kInternalFailureTable) {
    if (entry.kind == kind) return entry;
  }
  return kInternalFailureTable.front();  // unreachable: every kind has an entry
}

// A failure of the program's machinery. Deliberately not a std::exception, so no
// catch-all of ordinary failures can swallow it on its way to the control loop.
struct InternalFailure {
  InternalFailureKind kind;
  Site site;

  // The start-up class is reported without a place, so it needs no site.
  explicit InternalFailure(InternalFailureKind k, Site where = Site{}) : kind(k), site(where) {}
  std::string_view text() const { return InternalFailureEntry(kind).text; }
  bool startup_class() const { return InternalFailureEntry(kind).startup_class; }
};

[[noreturn]] inline void RaiseInternal(InternalFailureKind kind, Site site) {
  throw InternalFailure(kind, site);
}

}  // namespace quorvel::rt
