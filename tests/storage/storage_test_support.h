#pragma once
// Shared helpers of the storage tests: records, failing writes and folder
// listings; temporary folders and system files put together by hand come
// from common/test_files.h.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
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

// Names in a folder, for checks that no temporary file was left behind.
inline std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace norvane::testing
