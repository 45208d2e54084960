// libFuzzer harness for the signal-level log's ring reader and the
// commissioning report: any file content, of any length, is read channel by
// channel (never more than a ring's samples) and the report of a small system
// is built and formatted as text and CSV without trouble; a unit is ranked
// only with measurements, and CSV fields never start a formula.
//
// Input: the file's bytes. Short inputs are spread over the channels the
// report reads (the header of each, then ring places), so the fuzzer reaches
// the headers' arithmetic without 10 MiB inputs.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/catalogue.h"
#include "model/random.h"
#include "model/system_model.h"
#include "model/text_codec.h"
#include "model/topology.h"
#include "quality/rssi_log.h"
#include "quality/rssi_report.h"

namespace {

using namespace norvane;

const SystemConfig& System() {
  static const std::unique_ptr<SystemConfig> sys = [] {
    auto s = std::make_unique<SystemConfig>();
    FixedRandom random({0.25, 0.5, 0.75});
    ResetSystem(*s, random, NewSystemOptions{});
    s->systemCode.set(0x3A51);
    AddCoordinator(*s, kModelLodm);
    for (int a : {3, 5, 48}) {
      s->slot(0, a).setPresent(true);
      s->slot(0, a).setType(a == 48 ? kTypeKeyFob : kTypeInfrared);
    }
    WriteTextField(s->comment(0, 3), 32, "=1+2");
    return s;
  }();
  return *sys;
}

const std::filesystem::path& File() {
  static const std::filesystem::path file = [] {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("norvane-rssi-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir / "RSSI_LOG_3A.dat";
  }();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int fd = ::open(File().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  if (data[0] & 1) {
    // The file as it is (a short or foreign file).
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1))
      std::abort();
  } else {
    // A whole log (all zero but for the channels the report reads, which
    // take the input in turn): only those blocks are written each time.
    if (::ftruncate(fd, static_cast<off_t>(kRssiLogSize)) != 0) std::abort();
    const int channels[] = {DeviceChannel(0, 3), DeviceChannel(0, 5), DeviceChannel(0, 48), NoiseChannel(0)};
    const std::size_t take = std::min<std::size_t>((size - 1) / 4, kRssiChannelSize);
    std::vector<std::uint8_t> block(kRssiChannelSize);
    for (int k = 0; k < 4; ++k) {
      std::fill(block.begin(), block.end(), 0);
      std::copy(data + 1 + k * take, data + 1 + (k + 1) * take, block.begin());
      if (::pwrite(fd, block.data(), block.size(), static_cast<off_t>(channels[k]) * kRssiChannelSize) !=
          static_cast<ssize_t>(block.size()))
        std::abort();
    }
  }
  ::close(fd);
  RssiLog log;
  if (log.Open(File(), false) != RssiOpen::kOk) std::abort();
  for (int c : {0, 1, 2, 3, DeviceChannel(0, 3), NoiseChannel(0), kRssiChannelCount - 1}) {
    if (log.ReadChannel(c).size() > static_cast<std::size_t>(kRssiMaxSamples)) std::abort();
  }
  if (!log.ReadChannel(kRssiChannelCount).empty() || !log.ReadChannel(-1).empty()) std::abort();

  RssiReportOptions options;
  options.periodSeconds = 1 + data[0] % 60;
  options.lastSamples = data[0] & 2 ? 0 : 1 + data[0];
  const std::vector<RssiUnitReport> units = BuildRssiReport(System(), log, options);
  for (const RssiUnitReport& u : units) {
    if (u.samples < 0 || u.samples > kRssiMaxSamples) std::abort();
    if (u.samples > 0 && (u.minDb > u.p5Db || u.p5Db > u.medianDb)) std::abort();
    if (u.redShare < 0 || u.redShare + u.orangeShare > 1.0000001) std::abort();
  }
  if (const RssiUnitReport* w = WeakestUnit(units); w && w->samples == 0) std::abort();
  FormatRssiReport(units, options.periodSeconds);
  const std::string csv = FormatRssiReportCsv(units, options.periodSeconds);
  if (csv.find(",=") != std::string::npos || csv.find(",\"=") != std::string::npos) std::abort();
  return 0;
}
