#pragma once
// The signal-level history: one fixed-size file of 1280 ring channels of byte
// samples, in the program directory, one file per system or one for all.
//
// Channel c (8192 bytes at c * 8192): writePos (LE u16, the ring place the
// next sample takes, 0..8187), sampleCount (LE u16, 0..8187), then the 8188
// ring places. Channels: 0 current level, 1 average level, 2 traffic byte, 3
// average traffic in 0.2 % units, 64 * c + 5 the link to child expander c,
// 64 * n + 5 + a device a of expander n, 1029 + n the noise of expander n.
//
// The file is opened for every write or read and closed right after; the
// writer only touches a file of exactly the full size, so a truncated or
// foreign file is never grown or corrupted further.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "quality/link_quality.h"

namespace norvane {

struct ProgramSettings;

inline constexpr std::uint64_t kRssiLogSize = 10'485'760;
inline constexpr int kRssiChannelCount = 1280;
inline constexpr int kRssiChannelSize = 8192;
inline constexpr int kRssiRingPlaces = 8188;
inline constexpr int kRssiMaxSamples = 8187;
static_assert(static_cast<std::uint64_t>(kRssiChannelCount) * kRssiChannelSize == kRssiLogSize);
static_assert(4 + kRssiRingPlaces == kRssiChannelSize);

// Channel numbers.
inline constexpr int kChannelCurrentLevel = 0;
inline constexpr int kChannelAverageLevel = 1;
inline constexpr int kChannelTraffic = 2;
inline constexpr int kChannelAverageTraffic = 3;
constexpr int ChildExpanderChannel(int c) { return 64 * c + 5; }
constexpr int DeviceChannel(int n, int a) { return 64 * n + 5 + a; }
constexpr int NoiseChannel(int n) { return 1029 + n; }
// The channel of a history unit's level (address 0: the expander's own link).
constexpr int UnitChannel(int expander, int address) { return 64 * expander + 5 + address; }

// "RSSI_LOG_%02X.dat" with the system code's high byte when every system has
// its own file, else "RSSI_LOG.dat".
std::string RssiLogFileName(bool perSystem, std::uint16_t systemCode);
std::filesystem::path RssiLogPath(const std::filesystem::path& directory, const ProgramSettings& settings,
                                  std::uint16_t systemCode);

// Creates the all-zero file when it does not exist yet. It is built under a
// temporary name and linked into place whole, so that no partly written file
// is ever seen; a failed creation leaves nothing behind. An existing file is
// left alone. True when the file exists afterwards.
// Where the file system has no hard links (FAT, exFAT, some shares) the file
// is made in place instead (CreateRssiLogInPlace).
bool CreateRssiLog(const std::filesystem::path& path);
// The creation without a link: an exclusive create of the file itself,
// written whole and synced; a failure removes what was written. True when
// the file exists afterwards (also one made meanwhile by someone else).
bool CreateRssiLogInPlace(const std::filesystem::path& path);

enum class RssiOpen { kOk, kMissing, kForeignSize, kFailed };

// One opening of the log file.
class RssiLog {
 public:
  RssiLog() = default;
  ~RssiLog();
  RssiLog(const RssiLog&) = delete;
  RssiLog& operator=(const RssiLog&) = delete;

  // For reading: any existing file; short reads come back zero-filled. For
  // writing: only a file of exactly kRssiLogSize bytes.
  RssiOpen Open(const std::filesystem::path& path, bool forWriting);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Appends one sample to channel c. The header is taken modulo the ring
  // (place modulo 8188, count at most 8187) before it is used.
  bool AppendSample(int channel, std::uint8_t value);
  // The samples of channel c, newest first (count modulo 8188).
  std::vector<std::uint8_t> ReadChannel(int channel) const;

 private:
  int fd_ = -1;
};

// What one sample of the network needs besides the record and the tables.
struct RssiSampleInputs {
  std::uint8_t currentLevel = kNoLevel;
  std::uint16_t systemCodeRead = 0;
  double averageTraffic = 0;
  bool logOn = false;  // "Вести лог-файл RSSI"
};

enum class RssiWrite { kWritten, kSkipped, kCreated, kFailed };

// Appends one set of samples of the whole network: the connected expander's
// current and average level and traffic, each child expander's link as its
// parent measures it, every present device's level and every present
// expander's noise. Nothing is written without an expander in the record,
// without contact, with the log off or while connected to another system; a
// missing file is created and that sample is lost.
RssiWrite WriteRssiSample(const std::filesystem::path& path, const SystemConfig& sys,
                          const LinkQualityTables& tables, const RssiSampleInputs& inputs);

// --- Clearing ----------------------------------------------------------------------

// The log files of the directory (both name forms), sorted by name.
std::vector<std::filesystem::path> ListRssiLogs(const std::filesystem::path& directory);

// The confirmation of the clearing of all systems: its answer and "Не
// спрашивать больше". It lives for one clearing command.
enum class QueryAnswer { kNone = 0, kCancel = 2, kYes = 6, kNo = 7 };
struct MultyQueryState {
  QueryAnswer answer = QueryAnswer::kNone;
  bool dontAsk = false;
};
// "Вы уверены, что хотите удалить файл истории '%s'?"
std::string ClearQueryText(const std::string& fileName);

// Walks one listing of the log files and asks for each (unless an earlier
// answer said not to ask again): yes deletes the file, no keeps it, cancel
// stops. `ask` shows the question and fills the state. Returns the files deleted.
int ClearAllRssiLogs(const std::filesystem::path& directory,
                     const std::function<void(const std::string& text, MultyQueryState& state)>& ask);

}  // namespace norvane
