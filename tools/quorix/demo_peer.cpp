#include "demo_peer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli_util.h"

extern char **environ;

namespace quorix::cli {
namespace {

// One end of a pipe, closed when it goes out of scope.
class PipeEnd {
 public:
  PipeEnd() = default;
  explicit PipeEnd(int fd) : fd_(fd) {}
  PipeEnd(const PipeEnd &) = delete;
  PipeEnd &operator=(const PipeEnd &) = delete;
  ~PipeEnd() { close(); }
  int get() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace

void print_comparison_heading(const std::string &meaning, const std::string &peer_name) {
  std::printf("   %s\n", meaning.c_str());
  std::printf("   %-18s %-28s | %s\n", "", "ours", peer_name.c_str());
}

bool print_comparison(const PeerComparison &comparison) {
  std::printf("   %-18s %-28s | %-28s %s\n", comparison.label.c_str(), comparison.ours.c_str(),
              comparison.peer.c_str(), comparison.pass ? "pass" : "FAIL");
  return comparison.pass;
}

std::optional<std::string> run_peer(const std::vector<std::string> &argv) {
  const std::string &name = argv.at(0);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error("cannot run " + name + ": " + std::strerror(errno));
    return std::nullopt;
  }
  PipeEnd read_end(fds[0]), write_end(fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
  // The peer reads nothing: standard input is /dev/null, not our terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char *> args;
  for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, name.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  write_end.close();
  if (spawned != 0) {
    error("cannot run " + name + ": " + std::strerror(spawned) +
          (spawned == ENOENT ? " (make setup installs it)" : ""));
    return std::nullopt;
  }
  std::string output;
  char chunk[1 << 16];
  for (ssize_t got; (got = read(read_end.get(), chunk, sizeof chunk)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    output.append(chunk, static_cast<size_t>(got));
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error(name + (WIFEXITED(status)
                      ? " failed with exit status " + std::to_string(WEXITSTATUS(status))
                      : std::string(" was killed")));
    return std::nullopt;
  }
  return output;
}

}  // namespace quorix::cli
