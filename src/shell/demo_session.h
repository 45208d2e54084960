#pragma once
// The demo: the sample system in the program directory, the simulated radio
// network built to match it and served on a pseudo-terminal by a background
// thread, and a port mapping of its own (in a temporary folder, never the
// user's mapping file) that leads every COM name to it.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/ports.h"
#include "model/system_config.h"
#include "shell/main_dialog.h"

namespace norvane {
namespace sim {
class Network;
class PtyServer;
}  // namespace sim

// File name of the demo's own settings, beside the user's settings file.
inline constexpr const char* kDemoSettingsFileName = "norvane-demo.ini";

// The network of the sample: a unit for every expander, holding the memory
// that programming the sample writes into it (so that reading any of them
// back gives the sample again), the control panel, and a radio device for
// every device still waiting for its search. Expander `lineExpander` is
// plugged into the PC.
void BuildDemoNetwork(const SystemConfig& sample, sim::Network& network, int lineExpander = 0);

class DemoSession;

// The window's setup for the demo: the session's state and the demo's own
// settings file beside the user's (the one `setup` names, else the program's),
// so that the demo never changes the user's last system or other settings.
void ApplyDemoSetup(MainDialogSetup& setup, DemoSession& demo);

class DemoSession {
 public:
  // Writes the sample to `samplePath` when no file is there (the user's
  // edits of an earlier session stay) and starts the network. When the
  // network cannot be started the session still exists (the sample opens)
  // and State().problem says why.
  DemoSession(const std::filesystem::path& samplePath, MessagePort& messages);
  ~DemoSession();
  DemoSession(const DemoSession&) = delete;
  DemoSession& operator=(const DemoSession&) = delete;

  // The state for the window, with the hooks that plug another expander
  // into the PC and restore the sample file.
  DemoState State();
  const std::filesystem::path& SamplePath() const { return samplePath_; }
  const SystemConfig& Sample() const { return *sample_; }
  bool SampleWritten() const { return sampleWritten_; }
  sim::Network* Network() { return network_.get(); }

  // Plugs expander n into the PC instead of the one there; false when the
  // network has no unit of that number.
  bool PlugIn(int n);
  int LineExpander() const { return lineExpander_; }
  // Writes the original sample over the sample file.
  bool RestoreSample(MessagePort& messages);

 private:
  bool StartNetwork(std::string* error);
  bool WriteDemoPortMap(std::string* error);

  std::filesystem::path samplePath_;
  bool sampleWritten_ = false;
  std::unique_ptr<SystemConfig> sample_;
  std::unique_ptr<sim::Network> network_;
  std::unique_ptr<sim::PtyServer> server_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  int lineExpander_ = 0;
  DemoState state_;
};

}  // namespace norvane
