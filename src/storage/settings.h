#pragma once
// ProgramSettings: the program's own settings in one block of 1088 bytes,
// stored byte for byte as "norvane.ini" in the program directory (the file is
// the raw block, not text). The block in memory is the authoritative copy; the
// file is rewritten whole after each change.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "model/bytes.h"
#include "model/ports.h"
#include "model/system_model.h"

namespace norvane {

inline constexpr const char* kSettingsFileName = "norvane.ini";
inline constexpr std::uint8_t kSettingsVersion = 0x45;  // "E": version 4.5 as two nibbles
inline constexpr std::size_t kLastPathSize = 260;

struct ProgramSettings {
  std::uint8_t settingsVersion;           // 0
  std::uint8_t reserved1[3];              // 1
  LeU32 portIndex;                        // 4: bits 0-3 serial port, 0 = COM1 .. 15 = COM16
  std::uint8_t lastPath[kLastPathSize];   // 8: system file last loaded or saved (path bytes)
  LeU32 fileFlags;                        // 268
  LeU16 filterClasses;                    // 272
  LeU16 filterExpanders;                  // 274
  LeU16 filterPartitions;                 // 276
  std::uint8_t reserved2[2];              // 278
  LeU32 filterDevices[2];                 // 280: device addresses 0..63
  std::uint8_t filterExpanderText[256];   // 288
  std::uint8_t filterPartitionText[256];  // 544
  std::uint8_t filterDeviceText[256];     // 800
  LeU32 logFlags;                         // 1056
  LeU16 rssiPeriod;                       // 1060: seconds, 1..600
  std::uint8_t reserved3[2];              // 1062
  LeU32 uiFlags;                          // 1064
  LeU32 windowBottom;                     // 1068: int32 screen coordinates, stored at exit
  LeU32 windowTop;                        // 1072
  LeU32 windowLeft;                       // 1076
  LeU32 windowRight;                      // 1080
  LeU32 selectedTab;                      // 1084: 0..3

  int port() const { return static_cast<int>(portIndex.bits(0, 4)); }
  void setPort(int p) { portIndex.set(static_cast<std::uint32_t>(p) & 0x0F); }

  // fileFlags
  // The last path names a file to reopen: tested when the settings are loaded,
  // set by a successful open or save, cleared by a new system and a failed load.
  bool lastFileKnown() const { return fileFlags.bit(0); }
  void setLastFileKnown(bool on) { fileFlags.setBit(0, on); }
  bool showCodesInClear() const { return fileFlags.bit(1); }
  void setShowCodesInClear(bool on) { fileFlags.setBit(1, on); }
  bool rtsCts() const { return fileFlags.bit(2); }
  void setRtsCts(bool on) { fileFlags.setBit(2, on); }
  bool syncClock() const { return fileFlags.bit(3); }
  void setSyncClock(bool on) { fileFlags.setBit(3, on); }
  bool writeProtocol() const { return fileFlags.bit(4); }
  void setWriteProtocol(bool on) { fileFlags.setBit(4, on); }

  // logFlags
  bool rssiLog() const { return logFlags.bit(0); }
  void setRssiLog(bool on) { logFlags.setBit(0, on); }
  bool playSounds() const { return logFlags.bit(1); }
  void setPlaySounds(bool on) { logFlags.setBit(1, on); }

  // uiFlags
  bool openLastAtStart() const { return uiFlags.bit(0); }
  void setOpenLastAtStart(bool on) { uiFlags.setBit(0, on); }
  bool showEmptyPartitions() const { return uiFlags.bit(1); }
  void setShowEmptyPartitions(bool on) { uiFlags.setBit(1, on); }
  bool newPartitionsInFirstGlobal() const { return uiFlags.bit(2); }
  void setNewPartitionsInFirstGlobal(bool on) { uiFlags.setBit(2, on); }
  bool newLinkAllRelays() const { return uiFlags.bit(3); }
  void setNewLinkAllRelays(bool on) { uiFlags.setBit(3, on); }
  bool restoreOnAlarm() const { return uiFlags.bit(4); }
  void setRestoreOnAlarm(bool on) { uiFlags.setBit(4, on); }
  bool restoreOnFault() const { return uiFlags.bit(5); }
  void setRestoreOnFault(bool on) { uiFlags.setBit(5, on); }
  bool rssiLogPerSystem() const { return uiFlags.bit(6); }
  void setRssiLogPerSystem(bool on) { uiFlags.setBit(6, on); }
  bool windowMaximised() const { return uiFlags.bit(7); }
  void setWindowMaximised(bool on) { uiFlags.setBit(7, on); }

  // The program's version as two nibbles (4.5), shown in the title.
  int versionMajor() const { return settingsVersion >> 4; }
  int versionMinor() const { return settingsVersion & 0x0F; }

  // lastPath holds the path's bytes as the file system names them; it is read
  // up to its size even when the terminating zero is missing.
  std::string LastPath() const;
  // Stores the path; a path that does not fit in 259 bytes is not stored (a
  // cut path would name another file) and false is returned with lastPath empty.
  bool SetLastPath(const std::string& path);

  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(this); }
  const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(this); }
};

inline constexpr std::size_t kProgramSettingsSize = 1088;
static_assert(sizeof(ProgramSettings) == kProgramSettingsSize);
static_assert(alignof(ProgramSettings) == 1);
static_assert(offsetof(ProgramSettings, portIndex) == 4);
static_assert(offsetof(ProgramSettings, lastPath) == 8);
static_assert(offsetof(ProgramSettings, fileFlags) == 268);
static_assert(offsetof(ProgramSettings, filterClasses) == 272);
static_assert(offsetof(ProgramSettings, filterExpanders) == 274);
static_assert(offsetof(ProgramSettings, filterPartitions) == 276);
static_assert(offsetof(ProgramSettings, filterDevices) == 280);
static_assert(offsetof(ProgramSettings, filterExpanderText) == 288);
static_assert(offsetof(ProgramSettings, filterPartitionText) == 544);
static_assert(offsetof(ProgramSettings, filterDeviceText) == 800);
static_assert(offsetof(ProgramSettings, logFlags) == 1056);
static_assert(offsetof(ProgramSettings, rssiPeriod) == 1060);
static_assert(offsetof(ProgramSettings, uiFlags) == 1064);
static_assert(offsetof(ProgramSettings, windowBottom) == 1068);
static_assert(offsetof(ProgramSettings, windowTop) == 1072);
static_assert(offsetof(ProgramSettings, windowLeft) == 1076);
static_assert(offsetof(ProgramSettings, windowRight) == 1080);
static_assert(offsetof(ProgramSettings, selectedTab) == 1084);

// The settings file of this process: "norvane.ini" in the program directory.
std::filesystem::path SettingsFilePath();

// Zeroes the block, then sets the defaults.
void SetDefaults(ProgramSettings& settings);

// The SMS service-centre numbers of the four operators that the GSM modem's
// page offers ("Мегафон SPb", "МТС SPb", "Теле-2 SPb", "Билайн SPb"). The
// settings file is a fixed block without room for them, so they are settings
// of the build (NORVANE_SMS_CENTRES); by default +79219909090, +79168999100,
// +79043490000 and +79037011111.
std::span<const std::string_view> SmsCentreNumbers();

// The two new-system options of the settings, as the record's reset takes them.
NewSystemOptions NewSystemOptionsOf(const ProgramSettings& settings);

// Result codes of LoadOrCreate and Save: 0 = done, otherwise the errno of the
// failure, which was reported once as "<number> : System error.".
inline constexpr int kSettingsOk = 0;

// Start-up: brings the block in from the file, or creates the file from the
// block in memory when there is none. A file whose first byte is not the
// settings version is replaced by the defaults; a shorter file fills only its
// own length (the rest keeps what the block held). When the file cannot be
// read, replaced or created, the block in memory stays in force. Finally
// lastFileKnown is set when the file named by lastPath can be opened for reading.
int LoadOrCreate(ProgramSettings& settings, MessagePort& messages,
                 const std::filesystem::path& file = SettingsFilePath());

// Writes the block (the whole file is replaced at once). It never touches the
// block itself: in particular it does not set lastFileKnown again.
int Save(const ProgramSettings& settings, MessagePort& messages,
         const std::filesystem::path& file = SettingsFilePath());

}  // namespace norvane
