/*
 * Gives the rest of the tool one interface to system calls that differ between Windows and POSIX:
 * environment, scratch directories, new files, standard streams, the program's own path and
 * running another program. Failures come back as false, null or nullopt, and run_program also says
 * why. Both versions of run_program collect the child's whole standard output in memory and treat
 * a non-zero exit status as failure. take_standard_output changes the whole process: once it
 * succeeds, what is written to stdout goes to stderr.
 */
#include "system_calls.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char **environ;
#endif

namespace quorix::cli {

bool set_environment_variable(const char *name, const char *value) {
#ifdef _WIN32
  return _putenv_s(name, value) == 0;
#else
  return setenv(name, value, 1) == 0;
#endif
}

std::optional<std::string> make_scratch_directory(const std::string &stem) {
  std::error_code ignored;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ignored);
  if (folder.empty()) return std::nullopt;
#ifdef _WIN32
  // No mkdtemp: the process id and a count, until a name is new.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::filesystem::path path =
        folder / (stem + "-" + std::to_string(_getpid()) + "-" + std::to_string(attempt));
    std::error_code error;
    // False without an error means the directory already exists, so the next count is tried; a
    // real error ends the search.
    if (std::filesystem::create_directory(path, error)) return path.string();
    if (error) return std::nullopt;
  }
  return std::nullopt;
#else
  std::string pattern = (folder / (stem + "-XXXXXX")).string();
  // mkdtemp replaces the six X in place, so pattern holds the new directory's path afterwards.
  if (!mkdtemp(pattern.data())) return std::nullopt;
  return pattern;
#endif
}

// Creates the file exclusively: a path that already exists gives nullptr and is neither opened nor
// truncated. Child programs do not inherit the descriptor.
FILE *create_new_file(const std::string &path) {
#ifdef _WIN32
  const int fd = _open(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT,
                       _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  FILE *stream = _fdopen(fd, "wb");
  if (!stream) _close(fd);
#else
  // 0666 less the umask, as any new file of the user's.
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE *stream = fdopen(fd, "wb");
  // Without a stream nothing owns the descriptor, so it is closed here and the null stream is
  // returned.
  if (!stream) close(fd);
#endif
  return stream;
}

// Moves the real standard output to a new descriptor and points the old one at stderr, so that
// stray prints cannot mix with the data. The stream is kept in a static, and later calls return
// the same one.
FILE *take_standard_output() {
  static FILE *data = nullptr;
  if (data) return data;
  // Text still buffered belongs to the real output; flushed after the switch it would end up on
  // stderr.
  std::fflush(stdout);
#ifdef _WIN32
  const int fd = _dup(_fileno(stdout));
  if (fd < 0) return nullptr;
  _setmode(fd, _O_BINARY);
  if (_dup2(_fileno(stderr), _fileno(stdout)) != 0 || !(data = _fdopen(fd, "wb"))) {
    _close(fd);
    return nullptr;
  }
#else
  // The copy gets number 3 or higher, clear of the standard descriptors even when one of them is
  // closed, and is not passed on to child programs.
  const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return nullptr;
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0 || !(data = fdopen(fd, "wb"))) {
    close(fd);
    return nullptr;
  }
#endif
  return data;
}

FILE *binary_standard_input() {
#ifdef _WIN32
  // Text mode would turn CR LF into LF and take a Ctrl-Z byte as the end of input.
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  return stdin;
}

std::optional<std::string> this_program_path() {
#ifdef _WIN32
  // Wide, so a path outside the ANSI code page survives; the tool's own
  // strings are narrow, and std::filesystem converts.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::nullopt;
    // A path that does not fit is cut and the returned length equals the buffer size, so only a
    // smaller length is a whole path; otherwise the buffer doubles, 260 to 520 and so on.
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path).string();
    }
    path.resize(path.size() * 2);
  }
#else
  std::error_code failed;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", failed).string();
  if (failed) return std::nullopt;
  return path;
#endif
}

#ifdef _WIN32

std::optional<std::string> run_program(const std::vector<std::string> &argv, std::string &why) {
  // Through the command interpreter: every argument quoted (ours hold no
  // quotes), and the whole line quoted once more, which cmd /c takes off.
  std::string line = "\"";
  for (const std::string &arg : argv) line += "\"" + arg + "\" ";
  line += "\"";
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(_popen(line.c_str(), "rb"), &_pclose);
  if (!pipe) {
    why = "cannot start it";
    return std::nullopt;
  }
  std::string output;
  char chunk[1 << 16];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe.get())) > 0;)
    output.append(chunk, got);
  // Released first so that the deleter does not close the pipe a second time; closing it here
  // yields the exit status.
  const int status = _pclose(pipe.release());
  if (status != 0) {
    why = "it failed with exit status " + std::to_string(status);
    return std::nullopt;
  }
  return output;
}

#else

namespace {

// A descriptor closed when it goes out of scope.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace

// Starts the program with its standard output on a pipe, reads until the pipe ends and only then
// waits for it. Waiting first could hang, since a child that fills the pipe stops until someone
// reads.
std::optional<std::string> run_program(const std::vector<std::string> &argv, std::string &why) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  UniqueFd read_end(fds[0]), write_end(fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both pipe ends close on exec, but the copy made by dup2 does not, so the child keeps only its
  // standard output.
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
  // It reads nothing: standard input is /dev/null, not our terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char *> args;
  for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // Returns the error number itself rather than setting errno, and looks argv[0] up in PATH.
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Our own write end must be closed before reading; while it is open, read would never report the
  // end of the pipe.
  write_end.reset();
  if (spawned != 0) {
    why = std::string(std::strerror(spawned)) +
          (spawned == ENOENT ? " (make setup installs it)" : "");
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
  // A signal can interrupt the wait, so it is repeated; once it succeeds the child is reaped and
  // no zombie is left.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // WEXITSTATUS has a meaning only after a normal exit, so a child ended by a signal gets its own
  // message. Output gathered before a failure is dropped.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    why = WIFEXITED(status) ? "it failed with exit status " + std::to_string(WEXITSTATUS(status))
                            : std::string("it was killed");
    return std::nullopt;
  }
  return output;
}

#endif

}  // namespace quorix::cli
