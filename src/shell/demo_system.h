#pragma once
// The sample system of the demo: a coordinator and further expanders on three
// layers with detectors, key fobs, keypads, sounders, actuators, a
// control-and-monitoring unit and system devices, some of them programmed and
// some not. The simulated network of the demo is built to match it.
#include <filesystem>
#include <string>

#include "model/ports.h"
#include "model/system_config.h"
#include "model/system_model.h"

namespace norvane {

// File name of the sample in the program directory.
inline constexpr const char* kDemoSystemFileName = "demo.sts";

// Model bytes the demo's expanders report: two-antenna units with the newest
// firmware, so that every device type of the sample may be served (model
// code 5 is the two-antenna ЛОДМ, 6 the two-antenna ГАРТ).
inline constexpr std::uint8_t kDemoLodmModelByte = 0x57;
inline constexpr std::uint8_t kDemoGartModelByte = 0x67;

// The sample's system code: the same in every session, so that a demo file
// saved in one session belongs to the network of the next.
inline constexpr std::uint16_t kDemoSystemCode = 0x4E56;

// Turns the record into the sample system (a new system first) with the
// demo's system code; the other draws come from `random`.
void BuildDemoSystem(SystemConfig& sys, RandomSource& random, const NewSystemOptions& options);

// The demo's sample: the same system, byte for byte, in every session (its
// draws come from a fixed seed).
void BuildDemoSample(SystemConfig& sys);

// Builds the sample and writes it as a system file. Failures show their
// message; returns true when the file was written.
bool WriteDemoSystemFile(const std::filesystem::path& path, RandomSource& random,
                         const NewSystemOptions& options, MessagePort& messages);

}  // namespace norvane
