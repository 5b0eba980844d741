#include "runtime/file_channels.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "machine/ascii.h"
#include "runtime/file_errors.h"
#include "runtime/file_name.h"
#include "runtime/item_reader.h"

namespace quorvel::rt {

namespace ascii = machine::ascii;

using machine::dos::DosAccess;
using machine::dos::DosHandle;
using machine::dos::DosResult;

namespace {

constexpr int16_t kTrue = -1;
constexpr int16_t kFalse = 0;

}  // namespace

enum class ChannelMode : uint8_t { Reading, Writing };

struct FileChannels::Channel {
  ChannelMode mode = ChannelMode::Reading;
  DosHandle handle = 0;
  Text path;  // the full DOS path, to find a file open on two channels
  std::array<uint8_t, kChannelBufferBytes> buffer{};
  size_t fill = 0;      // bytes in the buffer
  size_t position = 0;  // reading: the next byte to take
  size_t clean_end = 0;  // reading: the first byte 26 in the buffer, or fill when none
  bool at_end = false;            // reading: the end or byte 26 was met; nothing more is read
  bool truncate_pending = false;  // writing: the first flush cuts the file to length 0
};

namespace {

// A channel open for reading as the item reader sees it: one drive read per buffer,
// byte 26 and the physical end both ending the file for good.
class ChannelSource final : public ItemSource {
 public:
  ChannelSource(machine::dos::DosDrive& drive, DosHandle handle, std::span<uint8_t> buffer, size_t& fill,
                size_t& position, size_t& clean_end, bool& at_end)
      : drive_(drive),
        handle_(handle),
        buffer_(buffer),
        fill_(fill),
        position_(position),
        clean_end_(clean_end),
        at_end_(at_end) {}

  std::span<const uint8_t> Peek(Site site) override {
    if (at_end_) return {};
    if (position_ == fill_) {
      const machine::dos::DosTransferred read = drive_.Read(handle_, buffer_);
      if (read.result != DosResult::Ok) Raise(ReadingError(read.result), site);
      fill_ = std::min<size_t>(read.count, buffer_.size());
      position_ = 0;
      // Looked for once a read: what is taken never passes the first byte 26, so it
      // stays the end of the bytes left.
      const void* mark = std::memchr(buffer_.data(), ascii::kCtrlZ, fill_);
      clean_end_ = mark == nullptr ? fill_ : static_cast<size_t>(static_cast<const uint8_t*>(mark) - buffer_.data());
    }
    if (position_ == clean_end_) {
      at_end_ = true;
      return {};
    }
    return std::span<const uint8_t>(buffer_).subspan(position_, clean_end_ - position_);
  }

  void Take(size_t count) override { position_ += count; }

 private:
  machine::dos::DosDrive& drive_;
  DosHandle handle_;
  std::span<uint8_t> buffer_;
  size_t& fill_;
  size_t& position_;
  size_t& clean_end_;
  bool& at_end_;
};

ChannelSource SourceOf(machine::dos::DosDrive& drive, auto& channel) {
  return ChannelSource(drive, channel.handle, channel.buffer, channel.fill, channel.position, channel.clean_end,
                       channel.at_end);
}

bool InRange(int channel) { return channel >= kFirstChannel && channel <= kLastChannel; }

}  // namespace

FileChannels::FileChannels(machine::dos::DosDrive& drive) : drive_(drive) {}

FileChannels::~FileChannels() {
  for (std::unique_ptr<Channel>& channel : channels_) {
    if (!channel) continue;
    if (channel->mode == ChannelMode::Writing) {
      try {
        Flush(*channel, Site{});  // a failure is dropped below: no site is reported
      } catch (const RuntimeError&) {
        // Nothing can be reported from here; the handle is still given back.
      }
    }
    drive_.Close(channel->handle);
    channel.reset();
  }
}

FileChannels::Channel& FileChannels::OpenChannel(int channel, Site site) {
  if (!InRange(channel) || !channels_[static_cast<size_t>(channel)]) Raise(Err::BadFileNameOrNumber, site);
  return *channels_[static_cast<size_t>(channel)];
}

void FileChannels::CheckFree(int channel, Site site) const {
  if (!InRange(channel)) Raise(Err::BadFileNameOrNumber, site);
  if (channels_[static_cast<size_t>(channel)]) Raise(Err::FileAlreadyOpen, site);
}

bool FileChannels::HeldElsewhere(const Text& path, bool writing_only) const {
  return std::any_of(channels_.begin(), channels_.end(), [&](const std::unique_ptr<Channel>& held) {
    return held && held->path == path && (!writing_only || held->mode == ChannelMode::Writing);
  });
}

void FileChannels::OpenForReading(const Text& name, int channel, Site site) {
  Text path = ResolveFileName(name, drive_, site);
  CheckFree(channel, site);
  // Reading a file that another channel is writing would see stale bytes.
  if (HeldElsewhere(path, true)) Raise(Err::FileAlreadyOpen, site);

  const machine::dos::DosOpened opened = drive_.Open(path, DosAccess::ReadOnly);
  if (opened.result != DosResult::Ok) Raise(OpeningForReadingError(opened.result), site);

  auto open = std::make_unique<Channel>();
  open->mode = ChannelMode::Reading;
  open->handle = opened.handle;
  open->path = std::move(path);
  channels_[static_cast<size_t>(channel)] = std::move(open);
}

void FileChannels::OpenForWriting(const Text& name, int channel, Site site) {
  Text path = ResolveFileName(name, drive_, site);
  CheckFree(channel, site);
  if (HeldElsewhere(path, false)) Raise(Err::FileAlreadyOpen, site);

  machine::dos::DosOpened opened = drive_.Open(path, DosAccess::WriteOnly);
  if (opened.result == DosResult::FileNotFound) {
    // A missing file is created, closed, and opened for writing like an existing one.
    const machine::dos::DosOpened created = drive_.Create(path);
    if (created.result != DosResult::Ok) Raise(CreatingError(created.result), site);
    if (drive_.Close(created.handle) == DosResult::DeviceFailure) Raise(Err::DeviceIoError, site);
    opened = drive_.Open(path, DosAccess::WriteOnly);
  }
  if (opened.result != DosResult::Ok) Raise(OpeningForWritingError(opened.result), site);

  auto open = std::make_unique<Channel>();
  open->mode = ChannelMode::Writing;
  open->handle = opened.handle;
  open->path = std::move(path);
  open->truncate_pending = true;
  channels_[static_cast<size_t>(channel)] = std::move(open);
}

Text FileChannels::ReadItem(int channel, Site site) {
  Channel& open = OpenChannel(channel, site);
  if (open.mode != ChannelMode::Reading) Raise(Err::InputPastEndOfFile, site);
  ChannelSource source = SourceOf(drive_, open);
  return ReadItemFrom(source, site);
}

int16_t FileChannels::AtEndOfFile(int channel, Site site) {
  Channel& open = OpenChannel(channel, site);
  if (open.mode != ChannelMode::Reading) Raise(Err::BadFileMode, site);
  ChannelSource source = SourceOf(drive_, open);
  return source.Peek(site).empty() ? kTrue : kFalse;
}

void FileChannels::WriteLine(int channel, const Text& text, Site site) {
  Channel& open = OpenChannel(channel, site);
  if (open.mode != ChannelMode::Writing) Raise(Err::BadFileMode, site);
  for (std::string_view bytes : {std::string_view(text), ascii::kCrLf}) {
    while (true) {
      if (open.fill == kChannelBufferBytes) Flush(open, site);
      if (bytes.empty()) break;
      const size_t count = std::min(bytes.size(), kChannelBufferBytes - open.fill);
      std::copy_n(bytes.begin(), count, open.buffer.begin() + static_cast<std::ptrdiff_t>(open.fill));
      open.fill += count;
      bytes.remove_prefix(count);
    }
  }
}

void FileChannels::Flush(Channel& open, Site site) {
  if (open.truncate_pending) {
    const machine::dos::DosTransferred cut = drive_.Write(open.handle, {});
    if (cut.result != DosResult::Ok) Raise(WritingError(cut.result), site);
    open.truncate_pending = false;
  }
  if (open.fill == 0) return;
  const machine::dos::DosTransferred written =
      drive_.Write(open.handle, std::span<const uint8_t>(open.buffer.data(), open.fill));
  if (written.result != DosResult::Ok) Raise(WritingError(written.result), site);
  const size_t count = std::min<size_t>(written.count, open.fill);
  if (count < open.fill) {
    // Keep what the drive did not take, so nothing is written twice or dropped silently.
    std::copy(open.buffer.begin() + static_cast<std::ptrdiff_t>(count),
              open.buffer.begin() + static_cast<std::ptrdiff_t>(open.fill), open.buffer.begin());
    open.fill -= count;
    Raise(Err::DiskFull, site);
  }
  open.fill = 0;
}

void FileChannels::CloseFile(int channel, Site site) {
  if (!InRange(channel) || !channels_[static_cast<size_t>(channel)]) return;
  // The channel is free from here on, whatever the final write does.
  std::unique_ptr<Channel> open = std::move(channels_[static_cast<size_t>(channel)]);
  std::optional<RuntimeError> failure;
  if (open->mode == ChannelMode::Writing) {
    try {
      Flush(*open, site);
    } catch (const RuntimeError& error) {
      failure = error;
    }
  }
  const DosResult closed = drive_.Close(open->handle);
  if (!failure && closed == DosResult::DeviceFailure) failure = RuntimeError(Err::DeviceIoError, site);
  if (failure) throw *failure;
}

void FileChannels::CloseAllFiles(Site site) {
  std::optional<RuntimeError> first_failure;
  for (int channel = kFirstChannel; channel <= kLastChannel; ++channel) {
    try {
      CloseFile(channel, site);
    } catch (const RuntimeError& error) {
      if (!first_failure) first_failure = error;
    }
  }
  if (first_failure) throw *first_failure;
}

bool FileChannels::IsOpen(int channel) const {
  return InRange(channel) && channels_[static_cast<size_t>(channel)] != nullptr;
}

int FileChannels::OpenCount() const {
  return static_cast<int>(std::count_if(channels_.begin(), channels_.end(),
                                        [](const std::unique_ptr<Channel>& held) { return held != nullptr; }));
}

}  // namespace quorvel::rt
