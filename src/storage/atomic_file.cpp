#include "storage/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace norvane {
namespace {

namespace fs = std::filesystem;

// Writes through a symbolic link replace the file it names, not the link.
fs::path ResolveTarget(const fs::path& target) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    const fs::path resolved = fs::weakly_canonical(target, ec);
    if (!ec) return resolved;
  }
  return target;
}

fs::path TemporaryName(const fs::path& target, int attempt) {
  static std::atomic<unsigned> counter{0};
  std::string name = "." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                     std::to_string(counter.fetch_add(1)) + "-" + std::to_string(attempt);
  return target.parent_path() / name;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes over the file itself: for a file the user may write in a folder where
// no temporary file can be made. The data is complete in memory before the
// file is opened; the tail of a longer previous file is cut off afterwards.
AtomicWriteResult WriteInPlace(const fs::path& target, const std::uint8_t* data, std::size_t size) {
  AtomicWriteResult result;
  const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    result.stage = AtomicWriteResult::Stage::kCreate;
    result.error = errno;
    return result;
  }
  bool ok = WriteAll(fd, data, size) && ::ftruncate(fd, static_cast<off_t>(size)) == 0 && ::fsync(fd) == 0;
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    result.stage = AtomicWriteResult::Stage::kWrite;
    result.error = error;
  }
  return result;
}

// The target itself must be a place a file can be written to: a directory of
// that name would only be found at the rename, after all the work; a device,
// pipe or socket would be replaced by a plain file.
AtomicWriteResult CheckTarget(const fs::path& target, struct stat& old, bool& exists) {
  AtomicWriteResult result;
  exists = ::stat(target.c_str(), &old) == 0;
  if (!exists) return result;
  if (S_ISDIR(old.st_mode)) {
    result.stage = AtomicWriteResult::Stage::kCreate;
    result.error = EISDIR;
    return result;
  }
  if (!S_ISREG(old.st_mode)) {
    result.stage = AtomicWriteResult::Stage::kNotRegular;
    return result;
  }
  // A rename would replace a file the user may not write (read-only, or another
  // user's file in a shared folder) without a word; refuse as writing to it would.
  if (::access(target.c_str(), W_OK) != 0) {
    result.stage = AtomicWriteResult::Stage::kCreate;
    result.error = errno;
  }
  return result;
}

}  // namespace

std::string AtomicWriteResult::ErrorText() const {
  if (stage == Stage::kNotRegular) return "not a regular file (a device, pipe or socket is never replaced)";
  return std::strerror(error);
}

AtomicWriteResult CheckWriteTarget(const fs::path& requested) {
  struct stat old {};
  bool exists = false;
  return CheckTarget(ResolveTarget(requested), old, exists);
}

AtomicWriteResult WriteFileAtomically(const fs::path& requested, const std::uint8_t* data, std::size_t size,
                                      FileAccess access) {
  const fs::path target = ResolveTarget(requested);
  struct stat old {};
  bool exists = false;
  AtomicWriteResult result = CheckTarget(target, old, exists);
  if (!result.ok()) return result;

  // The temporary file is created with its final permissions (never wider
  // for a moment): a private file 0600, a replacement those of the file it
  // replaces, a new shared file what the umask allows.
  const mode_t mode = access == FileAccess::kPrivate ? 0600 : exists ? (old.st_mode & 0777) : 0666;
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = TemporaryName(target, attempt);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int error = errno;
    // A folder the user may not write, holding a file the user may: writing
    // over the file is the only way to save there.
    if (exists && (error == EACCES || error == EPERM)) return WriteInPlace(target, data, size);
    result.stage = AtomicWriteResult::Stage::kCreate;
    result.error = error;
    return result;
  }
  // The replacement keeps the permissions of the file it replaces, including
  // bits the umask took from the new file (a private file stays 0600).
  if (exists && access == FileAccess::kShared) (void)::fchmod(fd, old.st_mode & 07777);

  bool ok = WriteAll(fd, data, size) && ::fsync(fd) == 0;
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    result.stage = AtomicWriteResult::Stage::kWrite;
    result.error = error;
    return result;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    result.stage = AtomicWriteResult::Stage::kReplace;
    result.error = errno;
    ::unlink(temp.c_str());
    return result;
  }
  // Make the rename itself durable; a failure here loses nothing already written.
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return result;
}

}  // namespace norvane
