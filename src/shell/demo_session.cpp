#include "shell/demo_session.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>

#include "link/port_names.h"
#include "ops/program_expander.h"
#include "shell/demo_system.h"
#include "shell/port_map.h"
#include "sim/event_scenario.h"
#include "sim/link_drift.h"
#include "sim/network.h"
#include "sim/pty_server.h"
#include "sim/system_image.h"
#include "storage/atomic_file.h"
#include "storage/program_dir.h"
#include "storage/settings.h"
#include "storage/system_file.h"

namespace norvane {

namespace fs = std::filesystem;

namespace {

// A device that is still to be programmed answers a search this long after
// the expander entered search mode (as if the installer pressed its button).
constexpr sim::Micros kDemoSearchAnswerUs = 2'000'000;
// The expanders log an event of their scenario this often, so the event tab has something to follow.
constexpr sim::Micros kDemoEventPeriodUs = 5'000'000;

}  // namespace

void BuildDemoNetwork(const SystemConfig& sample, sim::Network& network, int lineExpander) {
  sim::SystemLoadOptions load;
  load.lineExpander = lineExpander;
  // Everything programming the sample writes: the expander's blocks, its
  // devices and, on the coordinator, the system devices.
  load.programmedImage = [](const SystemConfig& system, int n, sim::ExpanderUnit& unit) {
    for (const RomBlock& b : BuildProgrammedMemory(system, n))
      unit.WriteRom(b.address, b.data.data(), static_cast<std::size_t>(b.size));
  };
  if (sim::AddSystemToNetwork(sample, network, load) == 0) return;
  network.AddPanel();
  // One radio device for every device of the sample still waiting for its
  // search, so that programming with search finds something.
  std::uint32_t serial = 1;
  for (int n = 0; n < kExpanderCount; ++n) {
    if (!sample.expander(n).present()) continue;
    for (int a = 1; a < kSlotsPerExpander; ++a) {
      const DeviceSlot& slot = sample.slot(n, a);
      if (!slot.present() || !slot.radioPending()) continue;
      sim::RadioDevice device;
      device.type = static_cast<std::uint8_t>(slot.type());
      device.variant = static_cast<std::uint8_t>(sample.variant(n, a) & 7);
      device.identity = {0x5A, static_cast<std::uint8_t>(serial >> 8), static_cast<std::uint8_t>(serial),
                         device.type};
      device.autoTransmitAfterUs = kDemoSearchAnswerUs;
      network.AddRadioDevice(device);
      ++serial;
    }
  }
}

void ApplyDemoSetup(MainDialogSetup& setup, DemoSession& demo) {
  const fs::path userSettings = setup.settingsFile.empty() ? SettingsFilePath() : setup.settingsFile;
  setup.settingsFile = userSettings.parent_path() / kDemoSettingsFileName;
  setup.demo = demo.State();
}

DemoSession::DemoSession(const fs::path& samplePath, MessagePort& messages)
    : samplePath_(samplePath), sample_(std::make_unique<SystemConfig>()) {
  state_.active = true;
  state_.samplePath = samplePath_;
  BuildDemoSample(*sample_);
  // A sample of an earlier session may hold the user's edits: it stays.
  std::error_code ec;
  if (!fs::exists(samplePath_, ec)) {
    sampleWritten_ = WriteSystemFile(samplePath_.string(), *sample_, messages) == kWriteSaved;
  }

  std::string error;
  if (!StartNetwork(&error) || !WriteDemoPortMap(&error)) state_.problem = error;
}

DemoSession::~DemoSession() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  if (server_) server_->Close();
  if (!state_.portMapDirectory.empty()) {
    std::error_code ec;
    fs::remove_all(state_.portMapDirectory, ec);
  }
}

DemoState DemoSession::State() {
  DemoState state = state_;
  state.lineExpander = lineExpander_;
  if (network_) {
    state.plugIn = [this](int n) { return PlugIn(n); };
    for (int n = 0; n < kExpanderCount; ++n)
      if (sample_->expander(n).present()) state.expanders.push_back({n, sample_->expander(n).treeAddress()});
  }
  state.restoreSample = [this](MessagePort& messages) { return RestoreSample(messages); };
  return state;
}

bool DemoSession::PlugIn(int n) {
  if (!network_) return false;
  std::lock_guard<std::recursive_mutex> lock(network_->Mutex());
  sim::ExpanderUnit* unit = network_->FindByNumber(n);
  if (unit == nullptr) return false;
  network_->PlugIn(unit);
  lineExpander_ = n;
  return true;
}

bool DemoSession::RestoreSample(MessagePort& messages) {
  return WriteSystemFile(samplePath_.string(), *sample_, messages) == kWriteSaved;
}

bool DemoSession::StartNetwork(std::string* error) {
  network_ = std::make_unique<sim::Network>();
  // Every expander of the sample is a unit on air and in the system, so that
  // both local and remote work can be tried; the coordinator is plugged into
  // the PC first.
  BuildDemoNetwork(*sample_, *network_, lineExpander_);
  if (network_->UnitCount() == 0) {
    *error = "в демонстрационной системе нет расширителей";
    network_.reset();
    return false;
  }
  // The units' clocks run from the PC's time, and they log events as a real network would.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  for (std::size_t i = 0; i < network_->UnitCount(); ++i)
    network_->Unit(i).SetClock(local.tm_year + 1900, local.tm_mon, local.tm_mday - 1, local.tm_hour,
                               local.tm_min, local.tm_sec);
  sim::StartEventScenario(*network_, kDemoEventPeriodUs);
  // Signal levels that change, with a fading link and a noisy one.
  sim::LinkDriftOptions drift;
  drift.profiles = sim::DemoLinkProfiles(*network_, sim::kDemoFadePeriodUs);
  sim::StartLinkDrift(*network_, drift);
  server_ = std::make_unique<sim::PtyServer>(*network_);
  if (!server_->Open(error)) return false;
  state_.devicePath = server_->SlavePath();
  thread_ = std::thread([this] { server_->Serve(stop_); });
  return true;
}

bool DemoSession::WriteDemoPortMap(std::string* error) {
  // A folder of this run only, made fresh and closed to other users: the
  // user's own mapping file stays as it is, and nobody can plant a link that
  // the table would be written through, nor point the demo's COM names at a
  // real adapter.
  const fs::path base = MakePrivateRunDirectory("norvane-demo-");
  if (base.empty()) {
    *error = std::string("нет папки для таблицы портов: ") + std::strerror(errno);
    return false;
  }
  state_.portMapDirectory = base;
  PortDeviceMap map;
  map.fill(state_.devicePath);  // whatever port the settings name leads to the simulator
  const std::string text = PortMapText(map);
  const AtomicWriteResult written =
      WriteFileAtomically(base / kPortMapFileName, reinterpret_cast<const std::uint8_t*>(text.data()),
                          text.size(), FileAccess::kPrivate);
  if (!written.ok()) {
    *error = "таблица портов не записана: " + written.ErrorText();
    return false;
  }
  return true;
}

}  // namespace norvane
