#include "storage/program_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

namespace norvane {
namespace {

namespace fs = std::filesystem;

std::mutex& DirMutex() {
  static std::mutex m;
  return m;
}

// Guarded by DirMutex: the override, and the automatic choice once made.
fs::path& OverrideDir() {
  static fs::path dir;
  return dir;
}
fs::path& ChosenDir() {
  static fs::path dir;
  return dir;
}

bool IsWritableDirectory(const fs::path& dir) {
  std::error_code ec;
  if (dir.empty() || !fs::is_directory(dir, ec)) return false;
  return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

fs::path ExecutableDirectory() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return {};
  return exe.parent_path();
}

std::optional<std::string> Env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// An installed program: its executable in <prefix>/bin beside the package's
// <prefix>/share/norvane. Nothing is written there, also when root could.
bool IsInstalledLayout(const fs::path& executableDir) {
  std::error_code ec;
  return executableDir.filename() == "bin" &&
         fs::is_directory(executableDir.parent_path() / "share" / "norvane", ec);
}

}  // namespace

fs::path ChooseProgramDirectory(const fs::path& executableDir, const std::optional<std::string>& xdgDataHome,
                                const std::optional<std::string>& home) {
  if (IsWritableDirectory(executableDir) && !IsInstalledLayout(executableDir)) return executableDir;
  if (xdgDataHome && !xdgDataHome->empty() && fs::path(*xdgDataHome).is_absolute()) {
    return fs::path(*xdgDataHome) / "norvane";
  }
  if (home && !home->empty()) return fs::path(*home) / ".local" / "share" / "norvane";
  return {};
}

bool MakePrivateDirectory(const fs::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  // A folder left by an earlier version, open to everyone: narrowed when it is
  // this user's own (a symbolic link or another user's folder is left as it is).
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  return (st.st_mode & 077) == 0 || ::chmod(dir.c_str(), st.st_mode & 07700) == 0;
}

fs::path MakePrivateRunDirectory(const std::string& prefix) {
  std::error_code ec;
  fs::path base;
  const std::optional<std::string> runtime = Env("XDG_RUNTIME_DIR");
  if (runtime && fs::path(*runtime).is_absolute() && fs::is_directory(*runtime, ec)) base = *runtime;
  if (base.empty()) base = fs::temp_directory_path(ec);
  if (base.empty()) base = "/tmp";
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

fs::path ProgramDirectory() {
  std::lock_guard<std::mutex> lock(DirMutex());
  if (!OverrideDir().empty()) return OverrideDir();
  if (ChosenDir().empty()) {
    const fs::path exeDir = ExecutableDirectory();
    fs::path dir = ChooseProgramDirectory(exeDir, Env("XDG_DATA_HOME"), Env("HOME"));
    std::error_code ec;
    if (dir.empty()) {
      dir = fs::current_path(ec);
    } else if (dir != exeDir) {
      // A failure shows later, when a file cannot be written.
      (void)MakePrivateDirectory(dir);
    }
    ChosenDir() = dir;
  }
  return ChosenDir();
}

void SetProgramDirectory(const fs::path& dir) {
  std::lock_guard<std::mutex> lock(DirMutex());
  OverrideDir() = dir;
}

fs::path ProgramFilePath(std::string_view fileName) { return ProgramDirectory() / fs::path(fileName); }

}  // namespace norvane
