/*
 * Creates, opens, appends to, reads and clears the fixed-size signal-level history files. Creation
 * builds the zero-filled file under a temporary name and hard-links it into place, falling back to
 * an exclusive in-place create where linking fails. RssiLog owns one descriptor: AppendSample
 * reads a channel's 4-byte header, writes the sample, then rewrites the header, and ReadChannel
 * walks the ring backwards from the write place. WriteRssiSample opens the log for writing once
 * per sample set and appends to every channel the configured network calls for. Clearing lists the
 * log files once and deletes each as the confirmation callback answers.
 */
#include "quality/rssi_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "model/system_model.h"
#include "model/text_format.h"
#include "model/topology.h"
#include "storage/settings.h"

namespace norvane {

namespace fs = std::filesystem;

namespace {

// Ten of these blocks make exactly kRssiLogSize, the only size the writer accepts.
constexpr std::size_t kCreateBlock = 1'048'576;

// Writes all n bytes at offset `at`, resuming after short writes and retrying on EINTR. A zero
// return counts as failure so the loop cannot spin forever. False means some bytes may already
// have been written.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t n, off_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, data, n, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    at += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Reads what is there; whatever the file does not hold reads as zero.
void ReadZeroFilled(int fd, std::uint8_t* data, std::size_t n, off_t at) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, data + got, n - got, at + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    // Stops at end of file or on any error other than EINTR. For example, 100 bytes asked where 60
    // remain give 60 file bytes and 40 zeros, so a truncated file reads as empty channels.
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  std::memset(data + got, 0, n - got);
}

}  // namespace

std::string RssiLogFileName(bool perSystem, std::uint16_t systemCode) {
  // For example, system code 0x1A03 gives "RSSI_LOG_1A.dat": only the high byte names the file, so
  // codes sharing it share a file.
  return perSystem ? Printf("RSSI_LOG_%02X.dat", systemCode >> 8) : std::string("RSSI_LOG.dat");
}

fs::path RssiLogPath(const fs::path& directory, const ProgramSettings& settings, std::uint16_t systemCode) {
  return directory / RssiLogFileName(settings.rssiLogPerSystem(), systemCode);
}

bool CreateRssiLogInPlace(const fs::path& path) {
  // O_EXCL makes the create fail when the file already exists, so a file made by someone else is
  // never overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::error_code ec;
    // EEXIST means another creator got there first; success then only requires that the file is
    // there.
    return errno == EEXIST && fs::exists(path, ec);
  }
  static const std::vector<std::uint8_t> zeros(kCreateBlock, 0);
  bool ok = true;
  for (int i = 0; ok && i < 10; ++i)
    ok = WriteAll(fd, zeros.data(), zeros.size(), static_cast<off_t>(i * kCreateBlock));
  ok = ok && ::fsync(fd) == 0;
  // The close runs even after a failed write so the descriptor is not leaked, and its own failure
  // also fails the creation.
  ok = ::close(fd) == 0 && ok;
  // The file is ours (created exclusively): a partial one must not stay, the
  // writer would refuse it for good.
  if (!ok) ::unlink(path.c_str());
  return ok;
}

bool CreateRssiLog(const fs::path& path) {
  std::error_code ec;
  // An existing file counts as success whatever its size; Open for writing judges it later.
  if (fs::exists(path, ec)) return true;
  // The temporary sits in the target's directory so link() stays on one file system. Its leading
  // dot and mkstemp's suffix keep it out of the "RSSI_LOG" prefix that ListRssiLogs matches.
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  static const std::vector<std::uint8_t> zeros(kCreateBlock, 0);
  bool ok = true;
  for (int i = 0; ok && i < 10; ++i)
    ok = WriteAll(fd, zeros.data(), zeros.size(), static_cast<off_t>(i * kCreateBlock));
  ok = ::close(fd) == 0 && ok;
  bool linked = false;
  int linkError = 0;
  if (ok) {
    // Linked into place only when whole; a file someone else created meanwhile stays.
    linked = ::link(temp.c_str(), path.c_str()) == 0;
    linkError = linked ? 0 : errno;
  }
  ::unlink(temp.c_str());
  // A failed write still counts as success if another creator produced the file meanwhile.
  if (!ok) return fs::exists(path, ec);
  if (linked || linkError == EEXIST) return true;
  // FAT and exFAT sticks and some shares have no hard links: the file is
  // made in place instead, removed again unless it was written whole.
  if (linkError == EPERM || linkError == ENOTSUP || linkError == EOPNOTSUPP || linkError == ENOSYS ||
      linkError == EMLINK || linkError == EXDEV)
    return CreateRssiLogInPlace(path);
  // Any other link error succeeds only if the target appeared anyway.
  return fs::exists(path, ec);
}

RssiLog::~RssiLog() { Close(); }

void RssiLog::Close() {
  // Resetting to -1 lets Close run again, and the destructor after it, without closing a
  // descriptor twice.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

RssiOpen RssiLog::Open(const fs::path& path, bool forWriting) {
  // Any earlier file is closed first, so a failed Open leaves the object closed.
  Close();
  const int fd = ::open(path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  // Only ENOENT reports kMissing, which WriteRssiSample answers by creating the file; permission
  // and other errors are kFailed.
  if (fd < 0) return errno == ENOENT ? RssiOpen::kMissing : RssiOpen::kFailed;
  struct stat st {};
  // Directories and devices are refused even when open succeeds.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return RssiOpen::kFailed;
  }
  // Reading accepts any size because ReadZeroFilled supplies the rest; writing needs the exact
  // size, so a truncated file is never written into.
  if (forWriting && static_cast<std::uint64_t>(st.st_size) != kRssiLogSize) {
    ::close(fd);
    return RssiOpen::kForeignSize;
  }
  fd_ = fd;
  return RssiOpen::kOk;
}

bool RssiLog::AppendSample(int channel, std::uint8_t value) {
  // An unopened log or a channel outside 0..1279 writes nothing.
  if (fd_ < 0 || channel < 0 || channel >= kRssiChannelCount) return false;
  const off_t o = static_cast<off_t>(channel) * kRssiChannelSize;
  std::uint8_t header[4];
  ReadZeroFilled(fd_, header, 4, o);
  // Header values are reduced before use so a damaged header cannot point outside the channel. A
  // write place of 9000 becomes 812, and a count above 8187 becomes 8187.
  int w = (header[0] | header[1] << 8) % kRssiRingPlaces;
  int k = std::min(header[2] | header[3] << 8, kRssiMaxSamples);
  // The sample goes in before the header moves. If the header write then fails, the old header
  // stays consistent and the next append reuses this place.
  if (!WriteAll(fd_, &value, 1, o + 4 + w)) return false;
  // Place 8187 wraps to 0, so places cycle over all 8188 ring bytes while the count stops at 8187.
  w = w >= kRssiMaxSamples ? 0 : w + 1;
  k = std::min(k + 1, kRssiMaxSamples);
  const std::uint8_t next[4] = {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                                static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8)};
  return WriteAll(fd_, next, 4, o);
}

std::vector<std::uint8_t> RssiLog::ReadChannel(int channel) const {
  std::vector<std::uint8_t> samples;
  if (fd_ < 0 || channel < 0 || channel >= kRssiChannelCount) return samples;
  std::uint8_t block[kRssiChannelSize];
  ReadZeroFilled(fd_, block, sizeof block, static_cast<off_t>(channel) * kRssiChannelSize);
  // For example, write place 2 with count 3 reads ring[1], ring[0], ring[8187].
  const int w = (block[0] | block[1] << 8) % kRssiRingPlaces;
  const int count = (block[2] | block[3] << 8) % kRssiRingPlaces;
  samples.resize(static_cast<std::size_t>(count));
  const std::uint8_t* ring = block + 4;
  int place = w;
  for (int i = 0; i < count; ++i) {
    place = place == 0 ? kRssiRingPlaces - 1 : place - 1;
    samples[static_cast<std::size_t>(i)] = ring[place];
  }
  return samples;
}

RssiWrite WriteRssiSample(const fs::path& path, const SystemConfig& sys, const LinkQualityTables& t,
                          const RssiSampleInputs& in) {
  bool anyPresent = false;
  for (int n = 0; n < kQualityExpanders; ++n) anyPresent = anyPresent || sys.expander(n).present();
  // Skipped when no expander is present, when the current level is above 65 or the traffic byte
  // above 100, or when logging is off.
  if (!anyPresent || in.currentLevel > 65 || t.trafficByte > 100 || !in.logOn) return RssiWrite::kSkipped;
  // Only the high bytes are compared, the same byte that names the per-system file.
  if ((in.systemCodeRead >> 8) != (sys.systemCode.get() >> 8)) return RssiWrite::kSkipped;

  RssiLog log;
  switch (log.Open(path, true)) {
    case RssiOpen::kOk:
      break;
    case RssiOpen::kMissing:
      // The new file is all zeros; this sample set is not written into it, and kCreated tells the
      // caller so.
      return CreateRssiLog(path) ? RssiWrite::kCreated : RssiWrite::kFailed;
    default:
      return RssiWrite::kFailed;
  }
  // Each append is evaluated before `&& ok`, so one failing channel does not stop the rest from
  // being written.
  bool ok = log.AppendSample(kChannelCurrentLevel, in.currentLevel);
  ok = log.AppendSample(kChannelAverageLevel, t.averageLevel) && ok;
  ok = log.AppendSample(kChannelTraffic, t.trafficByte) && ok;
  ok = log.AppendSample(kChannelAverageTraffic, AverageTrafficByte(in.averageTraffic)) && ok;
  for (int n = 0; n < kQualityExpanders; ++n) {
    const ExpanderConfig& x = sys.expander(n);
    if (!x.present()) continue;
    // Expanders at depth 5 or more skip the child lookup; shallower ones check branches 1 to 3 for
    // a present child other than themselves.
    if (Depth(x.treeAddress()) < 5) {
      for (int b = 1; b <= 3; ++b) {
        const int c = FindExpander(sys, ChildAddress(x.treeAddress(), b));
        if (c < 0 || c == n || !sys.expander(c).present()) continue;
        // The child's channel gets the level its parent n measured on branch b, stored in column b
        // - 1.
        ok = log.AppendSample(ChildExpanderChannel(c), t.branchLevels[n][b - 1]) && ok;
      }
    }
    // Devices use addresses 1..63; address 0 of each expander's 64-channel range is its
    // parent-link channel.
    for (int a = 1; a < 64; ++a) {
      if (sys.slot(n, a).present()) ok = log.AppendSample(DeviceChannel(n, a), t.deviceLevels[n][a]) && ok;
    }
    ok = log.AppendSample(NoiseChannel(n), t.expanderAverage[n]) && ok;
  }
  return ok ? RssiWrite::kWritten : RssiWrite::kFailed;
}

// --- Clearing -------------------------------------------------------------------------

std::vector<fs::path> ListRssiLogs(const fs::path& directory) {
  std::vector<fs::path> files;
  std::error_code ec;
  // An error opening or advancing the directory ends the listing quietly with what was found so
  // far.
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Needs at least 12 characters (the length of "RSSI_LOG.dat"), the "RSSI_LOG" prefix and the
    // ".dat" suffix. This matches both name forms, and any other name of that shape.
    if (name.size() < 12 || name.compare(0, 8, "RSSI_LOG") != 0 ||
        name.compare(name.size() - 4, 4, ".dat") != 0)
      continue;
    std::error_code typeError;
    if (it->is_regular_file(typeError)) files.push_back(it->path());
  }
  // Sorted by path, so the questions come in name order.
  std::sort(files.begin(), files.end());
  return files;
}

std::string ClearQueryText(const std::string& fileName) {
  return "Вы уверены, что хотите удалить файл истории '" + fileName + "'?";
}

int ClearAllRssiLogs(const fs::path& directory,
                     const std::function<void(const std::string& text, MultyQueryState& state)>& ask) {
  MultyQueryState state;
  int deleted = 0;
  for (const fs::path& file : ListRssiLogs(directory)) {
    // Once the callback sets dontAsk, its last answer applies to every remaining file without
    // asking.
    if (!state.dontAsk) ask(ClearQueryText(file.filename().string()), state);
    if (state.answer == QueryAnswer::kCancel) break;
    // Only kYes deletes; kNo, or kNone from a callback that set no answer, keeps the file. A
    // failed remove is not counted.
    if (state.answer == QueryAnswer::kYes) {
      std::error_code ec;
      if (fs::remove(file, ec)) ++deleted;
    }
  }
  return deleted;
}

}  // namespace norvane
