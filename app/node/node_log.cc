#include "app/node/node_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace quorvel::node {
namespace {

constexpr mode_t kLogMode = 0640;

// Writes all of `text` to `fd`, giving up on the first failure (a log must never stop a run).
void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<size_t>(put));
  }
}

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
  file_ = machine::HostDescriptor(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, kLogMode));
  if (!file_.Valid()) {
    const std::string line = "quorvel-node: cannot open the log " + path + ": " + std::strerror(errno) + "\n";
    WriteAll(STDERR_FILENO, line);
  }
}

void NodeLog::Write(std::string_view line) const {
  const std::string text = "node " + node_ + ": " + std::string(line) + "\n";
  WriteAll(STDERR_FILENO, "quorvel-node: " + text);
  if (file_.Valid()) WriteAll(file_.Get(), LocalTime() + " " + text);
}

void NodeLog::Note(std::string_view line) const {
  if (file_.Valid()) WriteAll(file_.Get(), LocalTime() + " node " + node_ + ": " + std::string(line) + "\n");
}

}  // namespace quorvel::node
