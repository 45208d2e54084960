#pragma once
// The demo: the sample system written into the program directory, the
// simulated radio network built to match it and served on a pseudo-terminal
// by a background thread, and a port mapping of its own (in a temporary
// folder, never the user's mapping file) that leads every COM name to it.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "model/ports.h"
#include "model/system_config.h"
#include "shell/main_dialog.h"

namespace norvane {
namespace sim {
class Network;
class PtyServer;
}  // namespace sim

class DemoSession {
 public:
  // Writes the sample to `samplePath` and starts the network. When the
  // network cannot be started the session still exists (the sample opens)
  // and State().problem says why.
  DemoSession(const std::filesystem::path& samplePath, RandomSource& random, MessagePort& messages);
  ~DemoSession();
  DemoSession(const DemoSession&) = delete;
  DemoSession& operator=(const DemoSession&) = delete;

  const DemoState& State() const { return state_; }
  const std::filesystem::path& SamplePath() const { return samplePath_; }
  bool SampleWritten() const { return sampleWritten_; }
  sim::Network* Network() { return network_.get(); }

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
  DemoState state_;
};

}  // namespace norvane
