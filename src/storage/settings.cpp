#include "storage/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "model/build_config.h"
#include "storage/atomic_file.h"
#include "storage/program_dir.h"

namespace norvane {
namespace {

void ReportError(MessagePort& messages, int error) {
  messages.Show(std::to_string(error) + " : System error.", kApplicationTitle, MessageIcon::Error);
}

bool CanOpenForReading(const std::string& path) {
  if (path.empty()) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Reads at most `size` bytes from the start of the file; -1 with errno on failure.
long ReadPrefix(const std::filesystem::path& file, std::uint8_t* out, std::size_t size) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t got = 0;
  while (got < size) {
    const ssize_t r = ::read(fd, out + got, size - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  ::close(fd);
  return static_cast<long>(got);
}

int WriteBlock(const ProgramSettings& settings, const std::filesystem::path& file) {
  const AtomicWriteResult r = WriteFileAtomically(file, settings.bytes(), kProgramSettingsSize);
  return r.ok() ? kSettingsOk : r.error;
}

}  // namespace

std::string ProgramSettings::LastPath() const {
  const char* p = reinterpret_cast<const char*>(lastPath);
  return std::string(p, strnlen(p, kLastPathSize));
}

bool ProgramSettings::SetLastPath(const std::string& path) {
  std::memset(lastPath, 0, kLastPathSize);
  if (path.size() >= kLastPathSize || path.find('\0') != std::string::npos) return false;
  std::memcpy(lastPath, path.data(), path.size());
  return true;
}

std::filesystem::path SettingsFilePath() { return ProgramFilePath(kSettingsFileName); }

void SetDefaults(ProgramSettings& s) {
  std::memset(s.bytes(), 0, kProgramSettingsSize);
  s.settingsVersion = kSettingsVersion;
  s.setPort(0);
  s.setSyncClock(true);
  s.setWriteProtocol(true);
  s.filterClasses.set(0xFFFF);
  s.filterExpanders.set(0xFFFF);
  s.filterPartitions.set(0xFFFF);
  s.filterDevices[0].set(0xFFFFFFFFu);
  s.filterDevices[1].set(0xFFFFFFFFu);
  s.setPlaySounds(true);
  s.rssiPeriod.set(5);
  s.setOpenLastAtStart(true);
  s.setNewPartitionsInFirstGlobal(true);
  s.setRestoreOnAlarm(true);
  s.setRestoreOnFault(true);
  s.setRssiLogPerSystem(true);
}

std::span<const std::string_view> SmsCentreNumbers() { return build::kSmsCentres; }

NewSystemOptions NewSystemOptionsOf(const ProgramSettings& s) {
  NewSystemOptions o;
  o.allPartitionsInFirstGlobal = s.newPartitionsInFirstGlobal();
  o.linkAllPartitionsToAllRelays = s.newLinkAllRelays();
  return o;
}

int LoadOrCreate(ProgramSettings& settings, MessagePort& messages, const std::filesystem::path& file) {
  int result = kSettingsOk;
  ProgramSettings read;
  const long got = ReadPrefix(file, read.bytes(), kProgramSettingsSize);
  if (got < 0 && errno != ENOENT) {
    // There is a file but it cannot be read: keep the block and leave the file alone.
    result = errno;
    ReportError(messages, result);
  } else if (got < 0) {
    // No file yet: create it from the block in memory.
    result = WriteBlock(settings, file);
    if (result != kSettingsOk) ReportError(messages, result);
  } else if (got == 0 || read.settingsVersion != kSettingsVersion) {
    // Another program's file (or an empty one): replaced by the defaults in
    // one step, so a file that cannot be replaced is reported once and the
    // defaults simply stay in force.
    SetDefaults(settings);
    result = WriteBlock(settings, file);
    if (result != kSettingsOk) ReportError(messages, result);
  } else {
    std::memcpy(settings.bytes(), read.bytes(), static_cast<std::size_t>(got));
  }
  settings.setLastFileKnown(CanOpenForReading(settings.LastPath()));
  return result;
}

int Save(const ProgramSettings& settings, MessagePort& messages, const std::filesystem::path& file) {
  const int result = WriteBlock(settings, file);
  if (result != kSettingsOk) ReportError(messages, result);
  return result;
}

}  // namespace norvane
