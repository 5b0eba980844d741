#include "app/node/node_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/log_file.h"
#include "host/same_file.h"
#include "host/write_all.h"

namespace quorvel::app::node {
namespace {

constexpr int kLogMode = 0640;
constexpr mode_t kNodesMode = 0755;  // as the node directories are made
constexpr const char* kDefaultLogName = "quorvel-node.log";

std::string LocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char stamp[32];
  // With a four-digit year the stamp takes 19 characters and a NUL, well within the 32 bytes.
  const size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &parts);
  return std::string(stamp, length);
}

}  // namespace

std::string DefaultLogPath(const std::string& nodes) {
  mkdir(nodes.c_str(), kNodesMode);  // an existing one, or one that cannot be made, is the open's to report
  return nodes + "/" + kDefaultLogName;
}

bool StandardErrorIsCallers(std::span<const int> lines) {
  for (const int caller : {STDIN_FILENO, STDOUT_FILENO}) {
    if (host::SameFile(STDERR_FILENO, caller)) return true;
  }
  for (const int caller : lines) {
    if (caller >= 0 && host::SameFile(STDERR_FILENO, caller)) return true;
  }
  return false;
}

NodeLog::NodeLog(std::string node, const std::string& path, bool to_standard_error)
    : node_(std::move(node)), to_standard_error_(to_standard_error) {
  if (path.empty()) return;
  auto opened = host::OpenLogFile(path, kLogMode);
  if (const auto* failure = std::get_if<host::LogOpenFailure>(&opened)) {
    if (to_standard_error_) {
      host::WriteAll(STDERR_FILENO, "quorvel-node: cannot open the log " + path + ": " + failure->reason + "\n");
    }
    return;
  }
  file_ = std::get<host::HostDescriptor>(std::move(opened));
}

std::string NodeLog::NodePrefix() const { return node_.empty() ? std::string() : "node " + node_ + ": "; }

void NodeLog::Write(std::string_view line) const {
  const std::string text = NodePrefix() + std::string(line) + "\n";
  // A log never stops a run: what cannot be written is lost.
  if (to_standard_error_) host::WriteAll(STDERR_FILENO, "quorvel-node: " + text);
  // For node 3 and the line "x" the file gets the time, then "node 3: x"; the program name goes to
  // standard error only.
  if (file_.Valid()) host::AppendWholeLine(file_.Get(), LocalTime() + " " + text);
}

void NodeLog::Note(std::string_view line) const {
  if (file_.Valid()) host::AppendWholeLine(file_.Get(), LocalTime() + " " + NodePrefix() + std::string(line) + "\n");
}

}  // namespace quorvel::app::node
