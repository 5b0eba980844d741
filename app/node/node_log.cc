#include "app/node/node_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/log_file.h"
#include "host/write_all.h"

namespace quorvel::app::node {
namespace {

constexpr int kLogMode = 0640;

std::string LocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char stamp[32];
  const size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &parts);
  return std::string(stamp, length);
}

}  // namespace

NodeLog::NodeLog(std::string node, const std::string& path) : node_(std::move(node)) {
  if (path.empty()) return;
  auto opened = host::OpenLogFile(path, kLogMode);
  if (const auto* failure = std::get_if<host::LogOpenFailure>(&opened)) {
    host::WriteAll(STDERR_FILENO, "quorvel-node: cannot open the log " + path + ": " + failure->reason + "\n");
    return;
  }
  file_ = std::get<host::HostDescriptor>(std::move(opened));
}

std::string NodeLog::NodePrefix() const { return node_.empty() ? std::string() : "node " + node_ + ": "; }

void NodeLog::Write(std::string_view line) const {
  const std::string text = NodePrefix() + std::string(line) + "\n";
  // A log never stops a run: what cannot be written is lost.
  host::WriteAll(STDERR_FILENO, "quorvel-node: " + text);
  if (file_.Valid()) host::AppendWholeLine(file_.Get(), LocalTime() + " " + text);
}

void NodeLog::Note(std::string_view line) const {
  if (file_.Valid()) host::AppendWholeLine(file_.Get(), LocalTime() + " " + NodePrefix() + std::string(line) + "\n");
}

}  // namespace quorvel::app::node
