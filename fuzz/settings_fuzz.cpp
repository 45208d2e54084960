// libFuzzer harness for the settings reader: any bytes as the settings file
// load into the block (or are replaced by the defaults) without trouble, and
// everything the program derives from the block at start-up works on it: the
// filter masks and range texts, the new-system options, the RSSI log's name,
// the sampling period and the last system's path.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "events/event_filter.h"
#include "model/ports.h"
#include "quality/rssi_log.h"
#include "storage/settings.h"

namespace {

using namespace norvane;

class CountingPort : public MessagePort {
 public:
  MessageAnswer Show(const std::string&, const std::string&, MessageIcon, MessageButtons) override {
    ++count;
    return MessageAnswer::Ok;
  }
  int count = 0;
};

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path p =
        std::filesystem::temp_directory_path() / ("norvane-settings-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  return folder;
}

std::string FieldText(const std::uint8_t* field, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(field);
  return std::string(text, strnlen(text, size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path file = Folder() / "norvane.ini";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ProgramSettings settings{};
  SetDefaults(settings);
  CountingPort messages;
  LoadOrCreate(settings, messages, file);
  if (messages.count > 1) std::abort();
  // A foreign first byte is replaced by the defaults: the block always
  // carries the version afterwards.
  if (settings.settingsVersion != kSettingsVersion) std::abort();

  FilterMasksOf(settings);
  NewSystemOptionsOf(settings);
  const std::uint8_t* texts[] = {settings.filterExpanderText, settings.filterPartitionText,
                                 settings.filterDeviceText};
  const RangeGroup groups[] = {RangeGroup::Expanders, RangeGroup::Partitions, RangeGroup::Devices};
  for (int g = 0; g < 3; ++g) {
    const std::string text = FieldText(texts[g], sizeof settings.filterExpanderText);
    ParseRangeText(text, groups[g], true);
    ParseRangeText(text, groups[g], false);
  }
  const std::string name = RssiLogFileName(settings.rssiLogPerSystem(), 0x4A21);
  if (name.empty()) std::abort();
  (void)settings.rssiPeriod.get();
  (void)settings.LastPath();
  return 0;
}
