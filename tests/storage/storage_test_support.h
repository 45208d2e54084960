#pragma once
// Shared helpers of the storage tests: records, failing writes and folder
// listings; temporary folders and system files put together by hand come
// from common/test_files.h.
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/test_files.h"
#include "model/random.h"
#include "model/system_config.h"
#include "model/system_model.h"

namespace norvane::testing {

namespace fs = std::filesystem;

// The same values for every reset, so two new systems compare equal.
inline std::vector<double> FixedDraws() { return {0.25, 0.5, 0.125, 0.75, 0.3125}; }

inline std::unique_ptr<SystemConfig> NewRecord(const NewSystemOptions& options = {}) {
  auto record = std::make_unique<SystemConfig>();
  FixedRandom random(FixedDraws());
  ResetSystem(*record, random, options);
  return record;
}

inline bool SameBytes(const SystemConfig& a, const SystemConfig& b) {
  return std::memcmp(a.bytes(), b.bytes(), kSystemConfigSize) == 0;
}

// Makes writes fail beyond `limit` bytes (EFBIG) for the life of the object:
// the one way to make a write fail that also holds for root.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit r = old_;
    r.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

// The user a permission test runs as. Root writes any file and creates files
// in any folder, so under root (as in CI) the body runs in a child process that
// has become `nobody`; otherwise it runs here as the current user.
struct TestUser {
  uid_t uid;
  gid_t gid;
  bool viaChild;
};

inline TestUser PermissionTestUser() {
  if (::geteuid() != 0) return {::getuid(), ::getgid(), false};
  return {65534, 65534, true};
}

// Runs `body` as `user`. Returns the body's failure text (empty: passed), or
// nullopt when the child could not become that user.
inline std::optional<std::string> RunAsUser(const TestUser& user, const std::function<std::string()>& body) {
  if (!user.viaChild) return body();
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(fds[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) ::_exit(77);
    const std::string failure = body();
    const ssize_t n = ::write(fds[1], failure.data(), failure.size());
    ::_exit(n == static_cast<ssize_t>(failure.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string failure;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    failure.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return failure + " (child process failed)";
  return failure;
}

// Names in a folder, for checks that no temporary file was left behind.
inline std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace norvane::testing
