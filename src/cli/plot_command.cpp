/*
 * Locates the plotting helper, runs it as a child process and passes its exit code on. The
 * candidates are tried in order of preference, and the first executable regular file wins. The
 * child inherits the environment and the standard streams, and the caller blocks until it ends.
 */
#include "plot_command.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "cli.h"

extern char** environ;

namespace orvane::cli {
namespace {

// The file type is checked as well because access with X_OK also succeeds for a directory that may
// be searched.
bool IsExecutable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> FindPlotHelper() {
  std::vector<std::string> candidates;
  if (const char* env = std::getenv("ORVANE_PLOT"); env != nullptr && *env != '\0')
    candidates.emplace_back(env);
  std::error_code ec;
  // The error_code overload does not throw when the link cannot be read; the two places relative
  // to the program are then skipped.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    candidates.push_back((self.parent_path() / "orvane-plot").string());
    candidates.push_back((self.parent_path().parent_path() / "app" / "orvane-plot").string());
  }
  candidates.emplace_back(ORVANE_PLOT_INSTALLED);
  for (const std::string& c : candidates) {
    if (IsExecutable(c)) return c;
  }
  return std::nullopt;
}

int RunPlotHelper(const std::vector<std::string>& args, std::ostream& err) {
  const std::optional<std::string> helper = FindPlotHelper();
  if (!helper) {
    err << "orvane-cli: plot: cannot find orvane-plot, the plotting helper installed with the "
           "desktop program (looked in $ORVANE_PLOT, beside orvane-cli and in "
        << ORVANE_PLOT_INSTALLED << ")\n";
    return kExitFailed;
  }
  // argv holds pointers into `name` and `copies`, so neither may change or go away before the
  // spawn.
  std::vector<char*> argv;
  std::string name = *helper;
  argv.push_back(name.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  err.flush();
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (const int e = ::posix_spawn(&pid, helper->c_str(), nullptr, nullptr, argv.data(), environ);
      e != 0) {
    err << "orvane-cli: plot: cannot start " << *helper << ": " << std::strerror(e) << '\n';
    return kExitFailed;
  }
  int status = 0;
  // A signal handled while waiting interrupts waitpid with EINTR; the child still has to be
  // reaped, so the wait resumes.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      err << "orvane-cli: plot: lost " << *helper << ": " << std::strerror(errno) << '\n';
      return kExitFailed;
    }
  }
  if (WIFSIGNALED(status)) return kExitSignalBase + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : kExitFailed;
}

}  // namespace orvane::cli
