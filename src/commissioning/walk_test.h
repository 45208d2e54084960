#pragma once
// The walk test of commissioning, without Qt: the installer walks the site
// and triggers every device; the walk test takes what the poll cycles already
// read (the event log records, the link-quality block) and keeps, device by
// device, whether it reported, its tamper, its link levels and its power
// faults. The page "Пуско-наладка", norvane-cli walktest and the handover act
// all work on this state.
//
// Which events mean "the device itself reported" (WalkTriggerOf):
//   0x10 "Охранная тревога", 0x11 "Пожарная тревога", 0x12 "Паника",
//   0x13 "Задержка на вход", 0x14 "Пожарное внимание" and 0x15 "Пожарная
//   тревога (аналоговая величина)", each only when it occurred (flag 1).
//   These are the alarm, fire and input-violation codes whose address is the
//   detector that saw something (the entry delay is opened by the entry
//   zone's detector). Their restorals (flag 0) do not count: an alarm latched
//   before the walk and restored during it says nothing about the sensor now.
//   Faults (0x2x), the expander's own events (0x3x, 0x5x), programming (0x4x)
//   and outputs (0x6x) are not a trigger; tamper (0x70) is its own column, as
//   an opened cover proves the tamper switch, not the sensor.
// Key fobs, keypads and control-and-monitoring units are tested by any press:
//   additionally 0x00..0x03 (arming, disarming, duress, reset, either flag:
//   disarming is flag 0) and 0x62, 0x66 (actuator groups by a user), where
//   the source type is the device's and the address its slot.
// An event counts for a device only when its logging expander, address and
// source type match a present device of the record; anything else (a user
// number, an unknown or removed device, another type at that address) is
// ignored. A global device's copies on other expanders report for the
// global device itself (the coordinator's slot).
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "events/event_record.h"
#include "model/system_config.h"
#include "quality/link_quality.h"

namespace norvane {

// How a device takes part in the walk.
enum class WalkGroup {
  kLocal,   // a child device of an expander
  kGlobal,  // a global device (the coordinator's; its copies report for it)
  kSystem,  // a system device: listed, not walked
};

// One row of the walk: a present device of the record.
struct WalkDevice {
  WalkGroup group = WalkGroup::kLocal;
  int expander = 0;
  int address = 0;  // device address; the slot 1..8 for a system device
  int type = 0;
  std::string expanderName;  // "КР (ЛОДМ 0)", "ГАРТ 3"
  std::string place;         // "1.2.0.0.0:5"
  std::string name;          // short name of the type
  int partition = 0;         // 1..16 (0 for a system device)
  std::string comment;
};

// Local devices in tree order, then the global devices, then the system
// devices. Global copies on other expanders are not rows of their own.
std::vector<WalkDevice> WalkDevices(const SystemConfig& sys);

// Power faults seen during the walk (bits).
inline constexpr std::uint8_t kPowerMainBattery = 0x01;     // 0x21
inline constexpr std::uint8_t kPowerReserveBattery = 0x02;  // 0x22
inline constexpr std::uint8_t kPowerAccumulator = 0x04;     // 0x31, 0x32
inline constexpr std::uint8_t kPowerMains = 0x08;           // 0x33

// What the walk found for one device.
struct WalkResult {
  std::int64_t triggeredAt = 0;  // PC time (seconds since the epoch) of the first trigger; 0 = none
  std::uint8_t triggerCode = 0;  // the event code that tested it
  bool tamperOpened = false;
  bool tamperClosed = false;
  bool linkLost = false;          // 0x23 seen: the expander lost the device
  std::uint8_t lastLevel = 0;     // 1..63; 0 = no measurement
  std::uint8_t weakestLevel = 0;  // 1..63; 0 = no measurement
  std::uint8_t powerFaults = 0;   // kPower* bits

  bool Tested() const { return triggeredAt != 0; }
  bool operator==(const WalkResult&) const = default;
};

inline int WalkKey(int expander, int address) { return expander * 64 + address; }

// The whole walk test.
struct WalkTest {
  std::uint16_t systemCode = 0;
  std::int64_t startedAt = 0;         // 0 = not started
  std::int64_t lastAt = 0;            // the last change
  std::map<int, WalkResult> results;  // by WalkKey of the device's row

  bool Started() const { return startedAt != 0; }
  const WalkResult* Find(int expander, int address) const;
  bool operator==(const WalkTest&) const = default;
};

// Starts over at `now` for the record's system.
void StartWalk(WalkTest& walk, const SystemConfig& sys, std::int64_t now);

// What an event means for the walk.
enum class WalkEffect { kNone, kTrigger, kTamperOpened, kTamperClosed, kPower, kLinkLost };
struct WalkEventTarget {
  WalkEffect effect = WalkEffect::kNone;
  int expander = 0;  // the row's device (a copy's global device on the coordinator)
  int address = 0;
  std::uint8_t power = 0;  // kPower* for kPower
};
WalkEventTarget WalkTargetOf(const SystemConfig& sys, const EventRecord& record);

// Takes one log record at PC time `now`. Nothing happens before the walk has
// started. True when the device was tested by it for the first time.
struct WalkChange {
  bool changed = false;
  bool firstTest = false;
  int expander = 0;
  int address = 0;
};
WalkChange ApplyWalkEvent(WalkTest& walk, const SystemConfig& sys, const EventRecord& record,
                          std::int64_t now);

// Takes the levels the tables hold for walked devices (a level of 0 is no
// measurement). `tables` should hold only what was read since the walk
// began: the caller keeps its own tables, cleared at the start.
bool ApplyWalkLevels(WalkTest& walk, const SystemConfig& sys, const LinkQualityTables& tables);

// --- Judgement and texts ----------------------------------------------------------

// A link is weak below 20 dB (the red and orange bands, marks 2 and 3): a
// fade of a few decibels, a door shut or a crowd in the hall, takes it away.
inline constexpr double kWeakLinkDb = 20;
bool WeakLevel(std::uint8_t level);

enum class WalkState { kNotTested, kTested, kTestedWithRemark };
WalkState WalkStateOf(const WalkResult* result);

// The colour band of a level: 0 red (< 10 dB), 1 orange, 2 yellow, 3 lime (>= 30 dB); -1 none.
int LevelBand(std::uint8_t level);

std::string WalkTriggerText(const WalkResult* result);  // "14:02:31" or "—"
std::string WalkTamperText(const WalkResult* result);  // "вскрыт, закрыт", "вскрыт", "закрыт", ""
std::string WalkLinkText(const WalkResult* result);  // "45 dB, мин. 30 dB" or "нет измерений"
std::string WalkPowerText(const WalkResult* result);  // "разряд основной батареи", ... or ""
std::string WalkStateText(const WalkResult* result);  // "не проверено", "проверено", "проверено: ..."

// Devices that take part (local and global) and how many of them are tested.
struct WalkCount {
  int tested = 0;
  int total = 0;
  int remarks = 0;  // tested with a weak link or a fault
};
WalkCount CountWalk(const WalkTest& walk, const std::vector<WalkDevice>& devices);
std::string WalkCountText(const WalkCount& count);  // "Проверено N из M"

// "dd.mm.yyyy hh:mm:ss" of a PC time in local time.
std::string WalkTimeText(std::int64_t t);

}  // namespace norvane
