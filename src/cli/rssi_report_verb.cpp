// "rssi-report": the commissioning report of a system's signal-level history,
// read from the ring file of the program directory (or the one given).
#include <charconv>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <system_error>

#include "cli/ops_verbs.h"
#include "cli/verbs.h"
#include "quality/rssi_report.h"
#include "storage/settings.h"

namespace norvane::cli {
namespace {

constexpr const char* kVerb = "rssi-report";

// Accepts only when the whole text is a decimal int within [lo, hi]; "12x", an empty text, or "99"
// against hi = 63 all fail.
bool ParseInt(const std::string& text, int lo, int hi, int& out) {
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size() && out >= lo && out <= hi;
}

}  // namespace

int VerbRssiReport(Context& ctx) {
  if (ctx.args.positional.size() != 1) {
    ctx.err << "norvane-cli: " << kVerb << ": expected one FILE argument\n";
    return 2;
  }
  RssiReportOptions options;
  // "--unit 3:17" sets expander 3 and address 17; "--unit 3" has no colon, so substr(0, npos)
  // takes the whole text and unitAddress keeps the value RssiReportOptions gives it.
  if (const auto unit = ctx.args.Get("unit")) {
    const auto colon = unit->find(':');
    int n = 0, a = 0;
    if (!ParseInt(unit->substr(0, colon), 0, 15, n) ||
        (colon != std::string::npos && !ParseInt(unit->substr(colon + 1), 0, 63, a))) {
      ctx.err << "norvane-cli: " << kVerb << ": --unit needs N or N:ADDRESS (0..15, 0..63)\n";
      return 2;
    }
    options.unitExpander = n;
    if (colon != std::string::npos) options.unitAddress = a;
  }
  if (const auto last = ctx.args.Get("last")) {
    // The upper bound is kRssiMaxSamples; ParseInt writes straight into options.lastSamples.
    if (!ParseInt(*last, 1, kRssiMaxSamples, options.lastSamples)) {
      ctx.err << "norvane-cli: " << kVerb << ": --last needs a number of samples 1..8187\n";
      return 2;
    }
  }

  const std::string path = ctx.args.positional[0];
  std::unique_ptr<SystemConfig> record = LoadSystemFile(ctx, kVerb, path);
  if (!record) return 1;

  // The settings give the sampling period and the file's name; without a
  // settings file the defaults hold.
  ProgramSettings settings{};
  SetDefaults(settings);
  const std::filesystem::path settingsFile = ctx.args.Get("settings").value_or(SettingsFilePath().string());
  {
    // The raw bytes are read into a copy of the defaults, which is adopted only when some bytes
    // arrived and the version field matches. A short file keeps default bytes past its end, and a
    // missing file or another version keeps the defaults.
    std::ifstream in(settingsFile, std::ios::binary);
    ProgramSettings read = settings;
    if (in && in.read(reinterpret_cast<char*>(read.bytes()), kProgramSettingsSize).gcount() > 0 &&
        read.settingsVersion == kSettingsVersion)
      settings = read;
  }
  // A stored period of zero is read as one second, so the report always gets a positive period.
  options.periodSeconds = settings.rssiPeriod.get() == 0 ? 1 : settings.rssiPeriod.get();
  // Without --log, the log path is built from the settings file's directory, the settings and the
  // system code of the loaded file.
  const std::filesystem::path logPath =
      ctx.args.Get("log") ? std::filesystem::path(*ctx.args.Get("log"))
                          : RssiLogPath(settingsFile.parent_path(), settings, record->systemCode.get());

  {
    // Only a whole log is read: a shorter file would read as rings of zeros.
    std::error_code ec;
    // When the size cannot be taken, for example for a missing file, ec is set and the check is
    // skipped, so Open below reports the missing log.
    const std::uintmax_t size = std::filesystem::file_size(logPath, ec);
    if (!ec && size != kRssiLogSize) {
      ctx.err << "norvane-cli: " << kVerb << ": " << logPath.string() << " is not a signal-level log ("
              << size << " bytes instead of " << kRssiLogSize << ")\n";
      return 1;
    }
  }
  RssiLog log;
  // Any result other than kOk or kMissing is reported as unreadable.
  switch (log.Open(logPath, false)) {
    case RssiOpen::kOk:
      break;
    case RssiOpen::kMissing:
      ctx.err << "norvane-cli: " << kVerb << ": no signal-level log " << logPath.string() << "\n";
      return 1;
    default:
      ctx.err << "norvane-cli: " << kVerb << ": cannot read " << logPath.string() << "\n";
      return 1;
  }
  const std::vector<RssiUnitReport> units = BuildRssiReport(*record, log, options);
  // --csv picks the CSV form; both forms receive the same units and period.
  ctx.out << (ctx.args.Has("csv") ? FormatRssiReportCsv(units, options.periodSeconds)
                                  : FormatRssiReport(units, options.periodSeconds));
  return 0;
}

}  // namespace norvane::cli
