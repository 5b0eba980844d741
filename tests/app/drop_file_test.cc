// The node runner's reading of the drop files boards write: the three formats as boards
// write them (CR LF or LF alone, a full DOOR.SYS and the older short one), and files it
// must refuse with a reason that names the line, never quoting the caller's password.
#include "app/node/drop_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/temp_directory.h"

namespace quorvel::app::node {
namespace {

using test_support::TempDirectory;
using Kind = DropFileLine::Kind;

std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// DOOR32.SYS as a board that hands over the telnet socket writes it.
std::vector<std::string> Door32(const std::string& type = "2", const std::string& handle = "5",
                                const std::string& node = "3") {
  return {type, handle, "38400", "Board 1.0", "42", "John Q Public", "Johnny", "100", "60", "1", node};
}

// A DOOR.SYS of `count` lines (52, or the older 31) with the caller's password on line 14.
std::vector<std::string> DoorSys(size_t count, const std::string& port = "COM1:", const std::string& handle = "") {
  std::vector<std::string> lines = {port,        "19200",      "8",        "2",          "38400", "Y", "Y", "Y", "Y",
                                    "Jane Doe",  "Springfield", "555-0100", "555-0101", "s3cr3t pass", "100"};
  while (lines.size() < count) lines.push_back(lines.size() == 35 ? handle : "0");
  return lines;
}

std::vector<std::string> DorInfo(const std::string& port = "COM1", const std::string& rate = "38400 BAUD,N,8,1",
                                 const std::string& first = "ALICE", const std::string& last = "SMITH") {
  return {"The Board", "Sam", "Sysop", port, rate, "0", first, last, "Town", "1", "100", "60", "-1"};
}

DropFile Read(const TempDirectory& dir, const std::string& name, const std::string& content) {
  dir.Write(name, content);
  auto read = ReadDropFile((dir / name).string());
  if (const auto* reason = std::get_if<std::string>(&read)) ADD_FAILURE() << name << ": " << *reason;
  return std::holds_alternative<DropFile>(read) ? std::get<DropFile>(read) : DropFile{};
}

TEST(DropFileFormat, ComesFromTheFileNameInAnyCase) {
  const struct {
    const char* path;
    std::optional<DropFileFormat> format;
  } cases[] = {
      {"/srv/bbs/node1/DOOR32.SYS", DropFileFormat::Door32Sys},
      {"door32.sys", DropFileFormat::Door32Sys},
      {"/x/Door.Sys", DropFileFormat::DoorSys},
      {"DORINFO1.DEF", DropFileFormat::DorInfo},
      {"dorinfo12.def", DropFileFormat::DorInfo},
      {"DORINFOA.DEF", DropFileFormat::DorInfo},
      {"DORINFO.DEF", std::nullopt},
      {"DORINFOAB.DEF", std::nullopt},
      {"DOOR32.SYS/", std::nullopt},
      {"CHAIN.TXT", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DropFileFormatOf(c.path), c.format) << c.path;
  EXPECT_TRUE(DropFileNamesNode("DOOR.SYS"));
  EXPECT_FALSE(DropFileNamesNode("DORINFO1.DEF"));
}

TEST(ReadDropFile, Door32SysAsBoardsWriteIt) {
  const TempDirectory dir;
  for (const std::string end : {"\r\n", "\n"}) {
    const DropFile socket = Read(dir, "DOOR32.SYS", Lines(Door32(), end));
    EXPECT_EQ(socket.line.kind, Kind::Socket);
    EXPECT_EQ(socket.line.handle, 5);
    EXPECT_EQ(socket.rate, 38400);
    EXPECT_EQ(socket.node, "3");
    EXPECT_EQ(socket.handle, "Johnny");
    EXPECT_EQ(socket.name, "John Q Public");
    EXPECT_EQ(socket.first, "John");
    EXPECT_EQ(socket.last, "Q Public");
    EXPECT_EQ(socket.record, "42");
    EXPECT_EQ(socket.bbs, "Board 1.0");
  }
  const struct {
    std::string type, handle;
    Kind kind;
  } lines[] = {
      {"0", "0", Kind::Local},    // a local call: the runner's standard input and output
      {"2", "-1", Kind::Unsaid},  // a board that cannot pass its socket
      {"1", "1", Kind::Unsaid},   // a serial port
  };
  for (const auto& c : lines) {
    EXPECT_EQ(Read(dir, "door32.sys", Lines(Door32(c.type, c.handle))).line.kind, c.kind) << c.type << " " << c.handle;
  }
  // A node written with leading zeros, a last line without its line end.
  std::string content = Lines(Door32("2", "7", "007"));
  content.resize(content.size() - 2);
  EXPECT_EQ(Read(dir, "DOOR32.SYS", content).node, "7");
}

TEST(ReadDropFile, DoorSysFullAndShort) {
  const TempDirectory dir;
  const DropFile full = Read(dir, "DOOR.SYS", Lines(DoorSys(52, "COM1:", "JD")));
  EXPECT_EQ(full.line.kind, Kind::Unsaid);  // Linux boards write COM1: whatever the line is
  EXPECT_EQ(full.rate, 19200);
  EXPECT_EQ(full.node, "2");
  EXPECT_EQ(full.name, "Jane Doe");
  EXPECT_EQ(full.handle, "JD");
  EXPECT_EQ(full.record, "");
  // No handle on line 36, or no line 36 at all (the older 31 lines): the full name.
  EXPECT_EQ(Read(dir, "DOOR.SYS", Lines(DoorSys(52))).handle, "Jane Doe");
  EXPECT_EQ(Read(dir, "DOOR.SYS", Lines(DoorSys(31), "\n")).handle, "Jane Doe");
  const DropFile local = Read(dir, "DOOR.SYS", Lines(DoorSys(52, "COM0:")));
  EXPECT_EQ(local.line.kind, Kind::Local);
}

TEST(ReadDropFile, DorInfoAsBoardsWriteIt) {
  const TempDirectory dir;
  const DropFile remote = Read(dir, "DORINFO1.DEF", Lines(DorInfo()));
  EXPECT_EQ(remote.rate, 38400);
  EXPECT_EQ(remote.line.kind, Kind::Unsaid);
  EXPECT_EQ(remote.node, std::nullopt);
  EXPECT_EQ(remote.first, "ALICE");
  EXPECT_EQ(remote.last, "SMITH");
  EXPECT_EQ(remote.name, "ALICE SMITH");
  EXPECT_EQ(remote.handle, "ALICE");
  EXPECT_EQ(remote.bbs, "The Board");
  const DropFile local = Read(dir, "DORINFO1.DEF", Lines(DorInfo("COM0", "0 BAUD,N,8,1"), "\n"));
  EXPECT_EQ(local.rate, 0);
  EXPECT_EQ(local.line.kind, Kind::Local);
  // Either name's line may be empty (or blanks only): the full name is the other one, with
  // no blank around it.
  EXPECT_EQ(Read(dir, "DORINFO1.DEF", Lines(DorInfo("COM1", "38400 BAUD,N,8,1", "ALICE", ""))).name, "ALICE");
  EXPECT_EQ(Read(dir, "DORINFO1.DEF", Lines(DorInfo("COM1", "38400 BAUD,N,8,1", " ", "SMITH"))).name, "SMITH");
}

TEST(ReadDropFile, RefusesWhatCannotBeUsedNamingTheLine) {
  const TempDirectory dir;
  std::vector<std::string> short_door32 = Door32();
  short_door32.resize(10);
  std::vector<std::string> bad_rate = DoorSys(52);
  bad_rate[1] = "fast";
  std::vector<std::string> bad_node = DoorSys(52);
  bad_node[3] = "two";
  const struct {
    const char* name;
    std::string content;
    std::string reason;
  } cases[] = {
      {"DOOR32.SYS", Lines(short_door32), "DOOR32.SYS has 10 lines: line 11 (the node) is needed"},
      {"DOOR32.SYS", "", "DOOR32.SYS has 0 lines: line 1 (the comm type) is needed"},
      {"DOOR32.SYS", Lines(Door32("3")), "DOOR32.SYS line 1 (the comm type) is 3: 0 (local), 1 (serial) or 2 (telnet) is needed"},
      {"DOOR32.SYS", Lines(Door32("2", "three")), "DOOR32.SYS line 2 (the comm handle) is \"three\", not a number"},
      {"DOOR.SYS", Lines(bad_rate), "DOOR.SYS line 2 (the rate) is \"fast\", not a number"},
      {"DOOR.SYS", Lines(bad_node), "DOOR.SYS line 4 (the node) is \"two\", not a number"},
      {"DOOR.SYS", Lines({"COM1:", "2400", "8", "1"}), "DOOR.SYS has 4 lines: line 10 (the full name) is needed"},
      {"DORINFO1.DEF", Lines(DorInfo("COM1", "BAUD 38400")), "DORINFO1.DEF line 5 (the rate) is \"BAUD 38400\", not a number"},
      {"DORINFO1.DEF", Lines({"The Board", "Sam", "Sysop", "COM1"}), "DORINFO1.DEF has 4 lines: line 5 (the rate) is needed"},
      {"DOOR.SYS", std::string(kDropFileLimit + 1, 'x'), "is longer than 65536 bytes"},
  };
  for (const auto& c : cases) {
    dir.Write(c.name, c.content);
    const auto read = ReadDropFile((dir / c.name).string());
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.reason;
    EXPECT_NE(std::get<std::string>(read).find(c.reason), std::string::npos) << std::get<std::string>(read);
    EXPECT_EQ(std::get<std::string>(read).find("s3cr3t"), std::string::npos);
  }
  const auto missing = ReadDropFile((dir / "nowhere" / "DOOR.SYS").string());
  ASSERT_TRUE(std::holds_alternative<std::string>(missing));
  EXPECT_NE(std::get<std::string>(missing).find("cannot read the drop file"), std::string::npos);
  dir.MakeDirectory("DORINFO2.DEF");
  const auto directory = ReadDropFile((dir / "DORINFO2.DEF").string());
  ASSERT_TRUE(std::holds_alternative<std::string>(directory));
  EXPECT_NE(std::get<std::string>(directory).find("is not a regular file"), std::string::npos);
}

TEST(ReadDropFile, QuotesAtMostFortyBytesOfARefusedLineEscaped) {
  // A reason quotes a value of a line it read, and no more of it than a reader needs to
  // see which: the line's first 40 bytes, each byte outside printable ASCII as \xHH.
  const TempDirectory dir;
  const struct {
    std::string rate;
    std::string shown;
  } cases[] = {
      {std::string(40, 'x'), "\"" + std::string(40, 'x') + "\""},
      {std::string(41, 'x'), "\"" + std::string(40, 'x') + "...\""},
      {std::string(30, 'x') + "\x1b[2J" + std::string(30, 'y'),
       "\"" + std::string(30, 'x') + "\\x1B[2J" + std::string(6, 'y') + "...\""},
      {"\xff\xfe" + std::string(38, '\x01') + "tail", "\"\\xFF\\xFE" + [] {
         std::string hex;
         for (int i = 0; i < 38; ++i) hex += "\\x01";
         return hex;
       }() + "...\""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = DoorSys(52);
    lines[1] = c.rate;
    dir.Write("DOOR.SYS", Lines(lines));
    const auto read = ReadDropFile((dir / "DOOR.SYS").string());
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << c.shown;
    EXPECT_EQ(std::get<std::string>(read), "DOOR.SYS line 2 (the rate) is " + c.shown + ", not a number");
  }
}

}  // namespace
}  // namespace quorvel::app::node
