#pragma once
// A small radio system for the link-quality tests, and ring-file channels
// written by hand (header and ring bytes at their offsets), independently of
// the program's writer.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "model/catalogue.h"
#include "model/random.h"
#include "model/scripted_ports.h"
#include "model/system_config.h"
#include "model/system_model.h"
#include "model/text_codec.h"
#include "model/topology.h"

namespace norvane::testing {

// The coordinator (0) with a ГАРТ on branch 1 (1) and a ЛОДМ below that (2);
// the coordinator holds an infrared detector at 3 ("Окно кухни") and a fire
// detector at 5, expander 1 a fire detector at 40, every expander a global
// key fob at 48. System code 0x3A51.
inline std::unique_ptr<SystemConfig> SmallQualitySystem() {
  auto sys = std::make_unique<SystemConfig>();
  SystemRandom random(3);
  NewSystemOptions options;
  ScriptedMessagePort messages;
  ResetSystem(*sys, random, options);
  sys->systemCode.set(0x3A51);
  AddCoordinator(*sys, kModelLodm);
  const int one = AddExpander(*sys, sys->expander(0).treeAddress(), kModelGart, random, options, messages);
  AddExpander(*sys, sys->expander(one).treeAddress(), kModelLodm, random, options, messages);
  auto place = [&](int n, int a, int type) {
    DeviceSlot& s = sys->slot(n, a);
    s.setPresent(true);
    s.setType(type);
  };
  place(0, 3, kTypeInfrared);
  place(0, 5, kTypeFireDetector);
  place(1, 40, kTypeFireDetector);
  for (int n = 0; n < 3; ++n) place(n, 48, kTypeKeyFob);
  WriteTextField(sys->comment(0, 3), 32, "Окно кухни");
  WriteTextField(sys->comment(1, 0), 32, "Склад");
  return sys;
}

// One channel as bytes: header (writePos, sampleCount) and ring places.
struct HandChannel {
  int channel = 0;
  std::uint16_t writePos = 0;
  std::uint16_t count = 0;
  std::vector<std::pair<int, std::uint8_t>> places;  // ring place, byte
};

// Writes a log file of `size` bytes (zero) with the channels put in by hand.
inline void WriteHandLog(const std::filesystem::path& path, std::uint64_t size,
                         const std::vector<HandChannel>& channels) {
  { std::ofstream out(path, std::ios::binary | std::ios::trunc); }
  std::filesystem::resize_file(path, size);
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  for (const HandChannel& c : channels) {
    const std::streamoff o = static_cast<std::streamoff>(c.channel) * 8192;
    const char header[4] = {static_cast<char>(c.writePos & 0xFF), static_cast<char>(c.writePos >> 8),
                            static_cast<char>(c.count & 0xFF), static_cast<char>(c.count >> 8)};
    f.seekp(o);
    f.write(header, 4);
    for (const auto& [place, byte] : c.places) {
      f.seekp(o + 4 + place);
      const char b = static_cast<char>(byte);
      f.write(&b, 1);
    }
  }
}

// The header and ring of a channel as the file holds them.
struct ChannelBytes {
  int writePos = 0;
  int count = 0;
  std::vector<std::uint8_t> ring;
};
inline ChannelBytes ReadHandChannel(const std::filesystem::path& path, int channel) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(channel) * 8192);
  std::vector<std::uint8_t> b(8192);
  in.read(reinterpret_cast<char*>(b.data()), 8192);
  ChannelBytes c;
  c.writePos = b[0] | b[1] << 8;
  c.count = b[2] | b[3] << 8;
  c.ring.assign(b.begin() + 4, b.end());
  return c;
}

}  // namespace norvane::testing
