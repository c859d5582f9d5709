#include "support/child_process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <vector>

extern char **environ;

namespace quorix::test {

int run_self_with(const std::string &assignment) {
  std::vector<char *> environment;
  for (char **entry = environ; *entry; ++entry) environment.push_back(*entry);
  environment.push_back(const_cast<char *>(assignment.c_str()));
  environment.push_back(nullptr);
  char program[] = "/proc/self/exe";
  char *arguments[] = {program, nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, program, nullptr, nullptr, arguments, environment.data()) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace quorix::test
