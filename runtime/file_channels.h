// File channels: the numbered text files of the program. Channel 1 to 255 is either
// closed or holds one open file, read item by item or written line by line through a
// 512-byte buffer, so the drive sees one read or one write per 512 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "machine/dos/dos_drive.h"
#include "runtime/error.h"
#include "runtime/text.h"

namespace quorvel::rt {

inline constexpr int kFirstChannel = 1;
inline constexpr int kLastChannel = 255;
inline constexpr size_t kChannelBufferBytes = 512;

class FileChannels {
 public:
  explicit FileChannels(machine::dos::DosDrive& drive);
  // Writes what is still buffered and closes every open file, ignoring failures: the
  // program's end closes its files through CloseAllFiles, which reports them.
  ~FileChannels();
  FileChannels(const FileChannels&) = delete;
  FileChannels& operator=(const FileChannels&) = delete;

  // Opens an existing file for reading on `channel`, with an empty buffer and not at its
  // end. Fails with the file-name errors (52, 64, 68), 52 for a channel outside 1 to 255,
  // 55 for a channel already open or a file open for writing on another channel, and the
  // drive's refusal (53, 70, 75, 76). On failure the channel is as it was.
  void OpenForReading(const Text& name, int channel, Site site);

  // Opens a file for writing on `channel`, creating it when missing; the file is cut to
  // length 0 by the channel's first flush, so it ends up holding exactly what is written
  // through the channel. Fails with the file-name errors, 52 for a channel outside 1 to
  // 255, 55 for a channel already open or a file open on another channel, 76 path not
  // found, 70 or 75 for an existing file that is refused, 67 or 75 for a failed creation.
  // On failure the channel is as it was (a file created before a later refusal stays).
  void OpenForWriting(const Text& name, int channel, Site site);

  // The next item of a channel open for reading, by the item-reading rule. Fails with 52
  // for a channel that is not open, 62 when nothing is left (or the channel is open for
  // writing), 5 for an item over 32767 bytes, and 70, 75 or 57 when the drive refuses a
  // read. The channel stays open after any failure.
  Text ReadItem(int channel, Site site);

  // -1 when the channel open for reading has no byte left or its next byte is 26 (it
  // then stays at its end), 0 otherwise; consumes nothing. Fails with 52 for a channel
  // that is not open, 54 for one open for writing, and the read errors as ReadItem.
  int16_t AtEndOfFile(int channel, Site site);

  // Appends the text's bytes and CR LF, writing the buffer out each time it fills. Fails
  // with 52 for a channel that is not open, 54 for one open for reading, 61 when the
  // drive writes only part (or nothing for lack of space), 70 or 75 when it refuses.
  // After a failed write the channel stays open; the bytes the drive did not take stay
  // in the buffer for the next flush, and the rest of the text is not appended.
  void WriteLine(int channel, const Text& text, Site site);

  // Writes what is buffered (cutting a file nothing was written to) and closes the
  // channel. A channel that is not open, or outside 1 to 255, is left alone. The channel
  // ends closed even when the final write fails; that failure (61, 70, 75) is raised
  // afterwards, and a device failure reported by the close itself raises 57.
  void CloseFile(int channel, Site site);

  // Closes every open channel as CloseFile does. All channels end closed; the first
  // failure met is raised after the last channel is closed.
  void CloseAllFiles(Site site);

  bool IsOpen(int channel) const;
  int OpenCount() const;

 private:
  struct Channel;

  // The open channel, or a raise of 52 when it is outside 1 to 255 or not open.
  Channel& OpenChannel(int channel, Site site);
  // Raises 52 for a channel outside 1 to 255 and 55 for an open one.
  void CheckFree(int channel, Site site) const;
  // Whether another channel holds the file at `path`, in any mode or for writing only.
  bool HeldElsewhere(const Text& path, bool writing_only) const;
  // Cuts a truncate-pending file, then writes the buffer; see WriteLine for failures.
  void Flush(Channel& channel, Site site);

  machine::dos::DosDrive& drive_;
  // Index 0 is never used, so a channel number is its own index.
  std::array<std::unique_ptr<Channel>, kLastChannel + 1> channels_;
};

}  // namespace quorvel::rt
