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

// Turns the record into the sample system (a new system first).
void BuildDemoSystem(SystemConfig& sys, RandomSource& random, const NewSystemOptions& options);

// Builds the sample and writes it as a system file. Failures show their
// message; returns true when the file was written.
bool WriteDemoSystemFile(const std::filesystem::path& path, RandomSource& random,
                         const NewSystemOptions& options, MessagePort& messages);

}  // namespace norvane
