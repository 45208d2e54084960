#pragma once
// The memory dump of the connected expander: its configuration memory (ROM
// 0x6000..0x7FFF) and RAM (0x0000..0x0FBF) as hex lines in a text file.
#include <cstdint>
#include <filesystem>
#include <string>

#include "link/commands.h"

namespace norvane {

inline constexpr const char* kDumpFileName = "ROM_RAM.txt";

// Result codes: 0 written; 1 port or login failure; 2 no answer, transfer
// failure, cancelled by the user (checked in the link test and between the
// reads) or the file could not be written. The port is closed in every case.
inline constexpr int kDumpOk = 0;
inline constexpr int kDumpPortFailure = 1;
inline constexpr int kDumpTransferFailure = 2;

// Connects (link test, login with `code`, normally the factory-default code)
// and writes the dump to `path`. The file is replaced only when the whole dump
// was read, so a failed run keeps an earlier dump.
int DumpMemory(CSerialLink& link, ProgressHost& host, const std::filesystem::path& path,
               const AccessCode& code = FactoryAccessCode());

// One block of the dump: 16 bytes a line, "%04x: " and sixteen "%02x ".
std::string DumpLines(std::uint16_t address, const std::uint8_t* bytes, int count);

}  // namespace norvane
