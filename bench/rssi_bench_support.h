#pragma once
// What the signal-level benchmarks share: a system with every expander and
// every local slot taken, and a full log (every channel holding 8187 samples
// at some ring position).
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "model/catalogue.h"
#include "model/random.h"
#include "model/scripted_ports.h"
#include "model/system_model.h"
#include "model/topology.h"
#include "quality/rssi_log.h"

namespace norvane::bench {

inline std::unique_ptr<SystemConfig> FullQualitySystem() {
  auto sys = std::make_unique<SystemConfig>();
  SystemRandom random(3);
  NewSystemOptions options;
  ScriptedMessagePort quiet;
  ResetSystem(*sys, random, options);
  sys->systemCode.set(0x3A51);
  AddCoordinator(*sys, kModelLodm);
  // A tree of 16: three below the coordinator, three below each of those, and so on.
  for (int parent = 0; parent < 16; ++parent) {
    if (!sys->expander(parent).present()) continue;
    for (int b = 0; b < 3; ++b)
      AddExpander(*sys, sys->expander(parent).treeAddress(), kModelLodm, random, options, quiet);
  }
  for (int n = 0; n < 16; ++n) {
    if (!sys->expander(n).present()) continue;
    for (int a = 1; a < 48; ++a) {
      sys->slot(n, a).setPresent(true);
      sys->slot(n, a).setType(kTypeInfrared);
    }
  }
  return sys;
}

inline void WriteFullLog(const std::filesystem::path& path) {
  std::mt19937 random(11);
  std::vector<char> bytes(kRssiLogSize);
  for (int c = 0; c < kRssiChannelCount; ++c) {
    char* channel = bytes.data() + static_cast<std::size_t>(c) * kRssiChannelSize;
    const int w = (c * 37) % kRssiRingPlaces;
    channel[0] = static_cast<char>(w & 0xFF);
    channel[1] = static_cast<char>(w >> 8);
    channel[2] = static_cast<char>(kRssiMaxSamples & 0xFF);
    channel[3] = static_cast<char>(kRssiMaxSamples >> 8);
    for (int i = 0; i < kRssiRingPlaces; ++i) {
      const unsigned v = random();
      channel[4 + i] = static_cast<char>((v % 64) | ((v >> 8) % 7 == 0 ? 0x80 : 0));
    }
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace norvane::bench
