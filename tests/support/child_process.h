// Other processes for tests: the test program starts itself
// again (a fresh process, not a fork of one with threads) with a role in an
// environment variable; the role runs before any test and its result is the
// process's exit status.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace quorix::test {

// Runs `role(arguments)` and ends the process with its result when the
// program was started with `variable` set. Call from a namespace-scope
// initialiser of the file that owns the role.
inline bool run_role_if_asked(const char *variable, int (*role)(const char *arguments)) {
  if (const char *arguments = std::getenv(variable)) _exit(role(arguments));
  return false;
}

// Starts this test program with `variable` set to `arguments`, through the
// words of `launcher` when given (a program that runs the rest of its command
// line); descriptors without FD_CLOEXEC are inherited. With `own_group` the
// child leads a process group of its own, which wait_for_exit ends whole.
// The child's pid, or -1.
inline pid_t spawn_role(const char *variable, const std::string &arguments,
                        std::vector<std::string> launcher = {}, bool own_group = false) {
  const std::string assignment = std::string(variable) + "=" + arguments;
  const std::string name = std::string(variable) + "=";
  std::vector<char *> environment;
  // A role's own role is not passed on: its children get theirs alone.
  for (char **entry = environ; *entry; ++entry)
    if (std::strncmp(*entry, name.c_str(), name.size()) != 0) environment.push_back(*entry);
  environment.push_back(const_cast<char *>(assignment.c_str()));
  environment.push_back(nullptr);
  std::error_code failed;
  launcher.push_back(std::filesystem::read_symlink("/proc/self/exe", failed).string());
  if (failed) return -1;
  std::vector<char *> argv;
  for (std::string &word : launcher) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (own_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t child = 0;
  const int failed_spawn =
      posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), environment.data());
  posix_spawnattr_destroy(&attributes);
  return failed_spawn ? -1 : child;
}

// The child's exit status; -1 when it was killed or did not end within
// `limit` (it is then killed, with its process group when it leads one).
inline int wait_for_exit(pid_t child, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (ended < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      if (getpgid(child) == child) kill(-child, SIGKILL);
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Whether the process is asleep in the kernel (state S in /proc/PID/stat):
// a waiter has gone past its last step before the wait.
inline bool sleeping(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  std::FILE *file = std::fopen(path, "re");
  if (!file) return false;
  char line[512] = {};
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  const char *end_of_name = read ? std::strrchr(line, ')') : nullptr;
  return end_of_name && end_of_name[1] == ' ' && end_of_name[2] == 'S';
}

}  // namespace quorix::test
