// norvane-sim: the simulated radio network on a pseudo-terminal.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/system_config.h"
#include "ops/program_expander.h"
#include "sim/network.h"
#include "sim/pty_server.h"
#include "sim/sim_options.h"
#include "sim/system_image.h"

namespace {

// Set from the signal handler; Serve watches it to know when to return.
std::atomic<bool> gStop{false};

extern "C" void OnSignal(int) { gStop.store(true); }

}  // namespace

int main(int argc, char** argv) {
  using namespace norvane::sim;
  // Skips argv[0], the program name.
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  SimOptions options;
  if (!ParseSimOptions(args, options, &error)) {
    std::fprintf(stderr, "norvane-sim: %s\n%s", error.c_str(), SimUsage().c_str());
    // A usage error exits with 2; a failure at runtime exits with 1.
    return 2;
  }
  if (options.help) {
    std::fputs(SimUsage().c_str(), stdout);
    return 0;
  }

  // Units of a system file start with everything programming would have
  // written into them: the expander's blocks, its devices and system devices.
  options.programmedImage = [](const norvane::SystemConfig& system, int n, ExpanderUnit& unit) {
    // Copies each block that programming would produce into the unit's ROM at the block's address.
    for (const norvane::RomBlock& b : norvane::BuildProgrammedMemory(system, n))
      unit.WriteRom(b.address, b.data.data(), static_cast<std::size_t>(b.size));
  };

  Network network(options.timing, options.seed);
  if (!BuildSimNetwork(options, network, &error)) {
    std::fprintf(stderr, "norvane-sim: %s\n", error.c_str());
    return 1;
  }

  PtyOptions ptyOptions;
  ptyOptions.linkPath = options.linkPath;
  ptyOptions.paced = options.paced;
  ptyOptions.processingUs = options.processingUs;
  PtyServer server(network, ptyOptions);
  if (!server.Open(&error)) {
    std::fprintf(stderr, "norvane-sim: %s\n", error.c_str());
    return 1;
  }

  // The action is zero-initialised, so no flags are set.
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // With SIGPIPE ignored, a write to a closed peer returns an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  // The path alone on the first line, so that scripts can take it.
  std::printf("%s\n", server.SlavePath().c_str());
  // stdout is fully buffered when it is a pipe. Flushing lets a script read the path before Serve
  // blocks.
  std::fflush(stdout);
  std::fputs(DescribeNetwork(network).c_str(), stderr);
  if (!options.linkPath.empty()) std::fprintf(stderr, "link: %s\n", options.linkPath.c_str());

  // Serve blocks until a SIGINT or SIGTERM sets gStop.
  server.Serve(gStop);
  server.Close();

  std::fputs(DescribeRun(network, server).c_str(), stderr);
  // The memory is saved only after the server has closed, so the saved images are the final state.
  if (!options.saveMemoryDir.empty()) {
    if (!network.SaveMemory(options.saveMemoryDir, &error)) {
      std::fprintf(stderr, "norvane-sim: %s\n", error.c_str());
      return 1;
    }
    std::fprintf(stderr, "memory saved in %s\n", options.saveMemoryDir.c_str());
  }
  return 0;
}
