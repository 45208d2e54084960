#pragma once
// One simulated radio expander: its RAM and configuration memory (ROM) laid
// out as the memory map says, its access code and login rules, the commands
// 0x00..0x09 of the serial protocol, its event log, state areas and the
// device-search mode.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/memory_map.h"
#include "sim/scheduler.h"

namespace norvane::sim {

using AccessCode = std::array<std::uint8_t, 4>;
using EventRecord = std::array<std::uint8_t, 8>;

// The factory-default access code of the build, as the four bytes of the code field.
AccessCode FactoryAccessCode();

// A radio device that can be found in device-search mode.
struct RadioDevice {
  std::uint8_t type = 1;     // device type code 1..31
  std::uint8_t variant = 0;  // 0..7
  std::array<std::uint8_t, 4> identity{};
  bool increasedRange = true;  // supports the increased-range mode
  // When >= 0, the device transmits by itself this long after a unit enters
  // search mode (the installer pressing its button); otherwise only when told.
  Micros autoTransmitAfterUs = -1;
  // What the device learnt from the unit that found it (type and radio parameters).
  bool learned = false;
  std::array<std::uint8_t, 4> learnedParams{};
};

struct ExpanderSetup {
  int number = 0;                 // expander number 0..15 (identity byte 6)
  std::uint16_t treeAddress = 0;  // place in the radio tree
  std::uint8_t modelByte = 0x53;  // RAM 0x004C: model code and firmware revision
  AccessCode accessCode = FactoryAccessCode();
  bool clean = true;             // start clean (system code 0xFF00)
  std::uint16_t systemCode = 0;  // identity when not clean
  int radioChannel = 1;
  bool increasedRange = false;  // identity byte 6 bit 4
  std::uint8_t writeIndex = 0;  // event-log write index after power-on
};

// The identity block at ROM 0x6000.
struct Identity {
  std::uint16_t systemCode = kSystemCodeClean;
  std::uint16_t treeAddress = 0;
  int number = 0;
  std::uint8_t byte4 = 0;  // radio channel
  std::uint8_t byte5 = 0;
  std::uint8_t byte6High = 0;  // bits 4..7 of byte 6
  std::uint8_t byte7 = 0;
};

struct UnitTiming {
  Micros restartDowntimeUs = 500'000;  // the unit is silent while it restarts
  Micros deviceDelayUs = 200'000;      // a command to a child device and its effect
  // After a ROM write the unit is busy storing it and answers every request
  // with the busy status for this long (the PC waits 120 ms after each write).
  Micros romWriteBusyUs = 100'000;
};

struct UnitStats {
  int requests = 0;  // every request the unit answered or refused
  std::array<int, 10> commands{};
  int loginsAccepted = 0;
  int loginsRefused = 0;  // wrong code
  int loginsPaused = 0;   // refused within the pause
  int romBytesWritten = 0;
  int busyAnswers = 0;  // requests answered with the busy status after a ROM write
  int restarts = 0;
  int badRequests = 0;
};

class ExpanderUnit;

// What the network wants to know about a unit.
class UnitListener {
 public:
  virtual ~UnitListener() = default;
  virtual void OnRamWritten(ExpanderUnit& unit, std::uint16_t address, std::size_t n) {
    (void)unit, (void)address, (void)n;
  }
  virtual void OnSearchStarted(ExpanderUnit& unit) { (void)unit; }
  virtual void OnRestarted(ExpanderUnit& unit) { (void)unit; }
  // An event reported by one of the unit's child devices (it travels on to
  // the coordinator's log as well).
  virtual void OnDeviceEvent(ExpanderUnit& unit, const EventRecord& record) { (void)unit, (void)record; }
};

class ExpanderUnit {
 public:
  ExpanderUnit(const ExpanderSetup& setup, Scheduler& scheduler, UnitTiming timing = {});
  ExpanderUnit(const ExpanderUnit&) = delete;
  ExpanderUnit& operator=(const ExpanderUnit&) = delete;

  // One request from the serial line: the frame's payload (command code and
  // parameters), checksum already verified. Returns the answer payload, status
  // byte first, or nullopt when the unit stays silent (restarting).
  std::optional<std::vector<std::uint8_t>> HandleRequest(const std::uint8_t* payload, std::size_t n,
                                                         Micros now);

  void SetListener(UnitListener* listener) { listener_ = listener; }

  // --- Memory, without the protocol. Addresses as on the line. ---
  bool ReadRam(std::uint16_t address, std::uint8_t* out, std::size_t n);
  // Writes RAM and lets the unit react (clock, control bytes, key commands, listener).
  bool WriteRam(std::uint16_t address, const std::uint8_t* data, std::size_t n);
  bool ReadRom(std::uint16_t address, std::uint8_t* out, std::size_t n) const;
  bool WriteRom(std::uint16_t address, const std::uint8_t* data, std::size_t n);
  std::uint8_t RamByte(std::uint16_t address) const { return ram_[address % kRamSize]; }
  void SetRamByte(std::uint16_t address, std::uint8_t v) { ram_[address % kRamSize] = v; }
  std::uint16_t RamWord(std::uint16_t address) const;  // little-endian
  void SetRamWord(std::uint16_t address, std::uint16_t v);
  std::uint8_t RomByte(std::uint16_t address) const;
  const std::array<std::uint8_t, kRamSize>& RamImage() const { return ram_; }
  const std::array<std::uint8_t, kRomSize>& RomImage() const { return rom_; }
  std::array<std::uint8_t, kRomSize>& RomImage() { return rom_; }

  // Remote access through the coordinator: 12 offset bits, no login.
  // RAM offsets are addresses; ROM offsets go through the remote window.
  void RemoteRead(bool ram, std::uint16_t offset, std::uint8_t* out, std::size_t n);
  void RemoteWrite(bool ram, std::uint16_t offset, const std::uint8_t* data, std::size_t n);

  // --- Identity ---
  std::uint16_t SystemCode() const;
  bool IsClean() const { return SystemCode() == kSystemCodeClean; }
  int Number() const { return rom_[6] & 0x0F; }
  std::uint16_t TreeAddress() const;
  bool IncreasedRange() const { return (rom_[6] & 0x10) != 0; }
  void WriteIdentity(const Identity& id);
  // Writes the empty image of a cleared expander (system code 0xFF00).
  void MakeClean();
  std::uint8_t ModelByte() const { return modelByte_; }
  void SetModelByte(std::uint8_t modelByte);

  // --- Access code and login ---
  const AccessCode& Code() const { return code_; }
  void SetCode(const AccessCode& code) { code_ = code; }
  bool LoggedIn() const { return loggedIn_; }
  void LogOut() { loggedIn_ = false; }
  // Until when logins are refused after a wrong code (0 = not paused).
  Micros LoginPausedUntil() const { return loginPausedUntil_; }

  // --- Event log ---
  std::uint8_t WriteIndex() const { return ram_[kRamEventWriteIndex]; }
  EventRecord EventAt(int slot) const;
  // Stores a record at the write index and advances it.
  void AppendEvent(const EventRecord& record);
  // A record with the unit's number and the time of its clock in bytes 4..7.
  EventRecord MakeEvent(std::uint8_t code, std::uint8_t byte1, std::uint8_t byte2, std::uint8_t byte3) const;

  // --- Clock (RAM 0x0020: YY MM DD hh mm ss, month and day counted from 0) ---
  void SetClock(int year, int month0, int day0, int hour, int minute, int second);
  // Seconds since 2000-01-01 00:00:00 on the unit's clock now.
  std::int64_t ClockSeconds() const;

  // --- State areas (the unit's own entries; see the network for the coordinator's tables) ---
  // Word `index` of a partition table; index 0 is the unit's own word.
  std::uint16_t PartitionWord(PartitionTable table, int index = 0) const;
  void SetPartitionWord(PartitionTable table, std::uint16_t word, int index = 0);
  // Bit `bit` of flag word `flag` (bit 0 = the unit itself).
  bool Flag(ExpanderFlag flag, int bit = 0) const;
  void SetFlag(ExpanderFlag flag, bool on, int bit = 0);
  std::uint8_t DeviceState(int device) const { return ram_[kRamDeviceStates + (device & 63)]; }
  void SetDeviceState(int device, std::uint8_t state) { ram_[kRamDeviceStates + (device & 63)] = state; }
  void SetDeviceLevel(int device, std::uint8_t level) { ram_[kRamDeviceLevels + (device & 63)] = level; }
  void SetCurrentLevel(std::uint8_t level) { ram_[kRamCurrentLevel] = level; }
  // Devices bypassed by remote command (bit d = device d).
  std::uint64_t BypassedDevices() const { return bypassed_; }
  void SetBypass(int device, bool bypassed);
  void ClearBypasses() { bypassed_ = 0; }
  // The answer a control unit (type 14) at `device` gives to a read request
  // (0x14); it stands until the unit registers or deletes a key.
  void SetControlUnitAnswer(int device, std::array<std::uint8_t, 3> answer);
  // The keys the control unit at `device` holds (bit k = key k + 1): key
  // commands register (0xC0 | key) and delete (0xE0 | key, 0xE0 = all) them,
  // and a read request answers with them.
  std::uint16_t ControlUnitKeys(int device) const { return controlUnitKeys_[device & 63]; }
  // Partitions and devices as commands and events change them. Arming and
  // disarming set the armed word; a reset clears the partitions' alarm, fire,
  // fire attention, fault, tamper and duress bits and the state bytes of
  // their devices. ApplyEvent takes what an event of this unit says (arming,
  // alarms, device faults, tamper, mains) into the state words.
  void ArmPartitions(std::uint16_t partitions, bool armed);
  void ResetPartitions(std::uint16_t partitions);
  void ApplyEvent(const EventRecord& record);
  // The partition of the device in the device table (entry byte 1, low nibble).
  int DevicePartition(int device) const { return rom_[8 * (device & 63) + 1] & 0x0F; }
  // The last control byte that went out to the device (indication, sensitivity), 0 = none.
  std::uint8_t DeliveredControl(int device) const { return deliveredControl_[device & 63]; }
  // Device table entry d (ROM 0x6000 + 8 d) holds a device.
  bool DevicePresent(int device) const;
  std::uint8_t DeviceType(int device) const { return rom_[8 * (device & 63)] & 0x1F; }
  // Fills levels, link ages and fire readings for the devices in the table
  // (keeps values already set) and clears them for empty entries.
  void RefreshDeviceAreas();

  // --- Device search ---
  bool InSearchMode() const { return searchMode_; }
  // A device transmits within range; the unit takes it when searching.
  bool HearDevice(RadioDevice& device);

  // --- Power and radio ---
  // Restart: the unit logs out, leaves search mode and is silent for a while.
  void Restart(Micros now);
  bool Silent(Micros now) const { return now < silentUntil_; }

  const UnitStats& Stats() const { return stats_; }
  Scheduler& Sched() { return scheduler_; }

 private:
  using Answer = std::vector<std::uint8_t>;
  Answer Status(std::uint8_t status);
  Answer BadRequest();
  Answer DoLogin(const std::uint8_t* p, std::size_t n, Micros now);
  Answer DoRead(bool rom, const std::uint8_t* p, std::size_t n);
  Answer DoWrite(bool rom, const std::uint8_t* p, std::size_t n);
  Answer DoLogEvent(const std::uint8_t* p, std::size_t n);
  void RefreshClockBytes();
  void AfterRamWrite(std::uint16_t address, std::size_t n);
  void ControlByteWritten(int device, std::uint8_t value);
  void KeyCommandWritten();
  void RecomputeViolated();

  Scheduler& scheduler_;
  UnitTiming timing_;
  UnitListener* listener_ = nullptr;
  std::array<std::uint8_t, kRamSize> ram_{};
  std::array<std::uint8_t, kRomSize> rom_{};
  std::uint8_t modelByte_ = 0x53;
  AccessCode code_{};
  bool loggedIn_ = false;
  Micros loginPausedUntil_ = 0;
  Micros silentUntil_ = 0;
  Micros busyUntil_ = 0;
  bool searchMode_ = false;
  std::uint64_t bypassed_ = 0;
  std::array<std::array<std::uint8_t, 3>, 64> controlUnitAnswers_{};
  std::array<bool, 64> controlUnitAnswerSet_{};
  std::array<std::uint16_t, 64> controlUnitKeys_{};
  std::array<std::uint8_t, 64> deliveredControl_{};
  // The clock: seconds since 2000 at the scheduler time clockBaseUs_.
  std::int64_t clockBaseSeconds_ = 0;
  Micros clockBaseUs_ = 0;
  std::uint32_t keyCommandSerial_ = 0;
  UnitStats stats_;
};

// Calendar helpers of the unit clock (seconds since 2000-01-01 00:00:00).
struct ClockFields {
  int year = 2000, month0 = 0, day0 = 0, hour = 0, minute = 0, second = 0;
};
ClockFields ClockFromSeconds(std::int64_t seconds);
std::int64_t SecondsFromClock(const ClockFields& f);

}  // namespace norvane::sim
