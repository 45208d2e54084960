/*
 * Turns decoded event-log records and link-quality tables into per-device walk results, and
 * renders those results as table text. WalkDevices builds the rows. StartWalk resets the WalkTest
 * and stamps its start, and ApplyWalkEvent and ApplyWalkLevels record nothing until that has
 * happened. ApplyWalkEvent passes each record through WalkTargetOf, which matches it to a present
 * row and classifies it, then merges the effect into the result stored under WalkKey. The text and
 * count helpers read results back through WalkStateOf, so a missing result and an untriggered one
 * both count as not tested.
 */
#include "commissioning/walk_test.h"

#include <algorithm>

#include "model/catalogue.h"
#include "model/system_model.h"
#include "model/system_report.h"
#include "model/text_codec.h"
#include "model/text_format.h"

namespace norvane {

namespace {

// Devices that are tested by a press of theirs.
bool PressDevice(int type) { return type == kTypeKeyFob || type == kTypeKeypad || type == kTypeControlUnit; }

// These six codes count only together with the occurred flag, which WalkTargetOf checks beside
// this call.
bool TriggerCode(int code) { return code >= 0x10 && code <= 0x15; }

// Unlike TriggerCode, either flag counts here; this is only used together with PressDevice.
bool PressCode(int code) { return (code >= 0x00 && code <= 0x03) || code == 0x62 || code == 0x66; }

// The row's device for an event at (t, a): the device itself, or for a
// global copy the coordinator's global device. -1 when nothing is there.
bool RowDevice(const SystemConfig& sys, int t, int a, int& n, int& address) {
  // Address 0 never names a row, and the bounds are checked before slot() is indexed.
  if (t < 0 || t >= kExpanderCount || a < 1 || a >= kSlotsPerExpander) return false;
  if (!sys.expander(t).present() || !sys.slot(t, a).present()) return false;
  // On any expander but the coordinator (0), slots from kFirstGlobalSlot up hold global copies,
  // and the row is the coordinator's slot with the same address: an event at (3, a) lands on row
  // (0, a). A slot in that range that is not a copy yields no row.
  if (t != 0 && a >= kFirstGlobalSlot) {
    if (!IsGlobalCopy(sys, t, a)) return false;
    if (!sys.expander(0).present() || !sys.slot(0, a).present()) return false;
    n = 0;
    address = a;
    return true;
  }
  // A local device, or any slot of the coordinator itself, is its own row.
  n = t;
  address = a;
  return true;
}

}  // namespace

// Rows are split by the report's global flag so that all local rows precede all global ones,
// whatever order ReportDevices gives. The type comes from the slot, not the report.
std::vector<WalkDevice> WalkDevices(const SystemConfig& sys) {
  std::vector<WalkDevice> local, global;
  for (const ReportDevice& r : ReportDevices(sys)) {
    WalkDevice d;
    d.group = r.global ? WalkGroup::kGlobal : WalkGroup::kLocal;
    d.expander = r.expander;
    d.address = r.address;
    d.type = sys.slot(r.expander, r.address).type();
    d.expanderName = r.expanderName;
    d.place = r.place;
    d.name = r.name;
    d.partition = r.partition;
    d.comment = r.comment;
    (r.global ? global : local).push_back(std::move(d));
  }
  // Moving local and appending global keeps the order within each group.
  std::vector<WalkDevice> out = std::move(local);
  out.insert(out.end(), global.begin(), global.end());
  for (int s = 0; s < kSystemDeviceSlots; ++s) {
    const SystemDeviceSlot& slot = sys.systemDevices[s];
    if (!slot.occupied()) continue;
    WalkDevice d;
    d.group = WalkGroup::kSystem;
    // System rows are 1-based and keep expander 0; CountWalk skips them.
    d.address = s + 1;
    d.type = slot.deviceClass();
    d.name = SystemDeviceName(slot.kind);
    d.place = Printf("%d", s + 1);
    out.push_back(std::move(d));
  }
  return out;
}

// Unlike results[] in the Apply functions, this lookup never inserts; it returns null when the
// device has no result yet.
const WalkResult* WalkTest::Find(int expander, int address) const {
  const auto it = results.find(WalkKey(expander, address));
  return it == results.end() ? nullptr : &it->second;
}

void StartWalk(WalkTest& walk, const SystemConfig& sys, std::int64_t now) {
  // Wipes every earlier result and timestamp before the new start is stamped.
  walk = WalkTest{};
  walk.systemCode = sys.systemCode.get();
  // A nonzero startedAt is what Started() checks, so a `now` of 0 leaves the walk unstarted.
  walk.startedAt = now;
  walk.lastAt = now;
}

WalkEventTarget WalkTargetOf(const SystemConfig& sys, const EventRecord& record) {
  const EventFields f = DecodeEvent(record);
  WalkEventTarget target;
  // Every effect below names a device by its address and source type.
  if (f.sourceType == 0) return target;
  int n = 0, a = 0;
  // A device that does not match leaves the target at kNone with expander and address 0.
  if (!RowDevice(sys, f.expander, f.address, n, a)) return target;
  // The type is checked at the logged slot, which for a global copy is the copy's slot, not the
  // coordinator's.
  if (sys.slot(f.expander, f.address).type() != f.sourceType) return target;
  target.expander = n;
  target.address = a;
  const int code = f.code;
  // Branch order matters. Code 0x01 with flag 0 from a keypad becomes kTrigger through the press
  // branch, while the same code from a detector matches no branch and stays kNone.
  if (f.occurred && TriggerCode(code)) {
    target.effect = WalkEffect::kTrigger;
  } else if (PressDevice(f.sourceType) && PressCode(code)) {
    target.effect = WalkEffect::kTrigger;
  } else if (code == 0x70) {
    target.effect = f.occurred ? WalkEffect::kTamperOpened : WalkEffect::kTamperClosed;
  } else if (code == 0x23 && f.occurred) {
    target.effect = WalkEffect::kLinkLost;
  } else if (f.occurred && (code == 0x21 || code == 0x22 || (code >= 0x31 && code <= 0x33))) {
    target.effect = WalkEffect::kPower;
    // 0x31 and 0x32 both fall to the last arm, kPowerAccumulator.
    target.power = code == 0x21   ? kPowerMainBattery
                   : code == 0x22 ? kPowerReserveBattery
                   : code == 0x33 ? kPowerMains
                                  : kPowerAccumulator;
  }
  return target;
}

WalkChange ApplyWalkEvent(WalkTest& walk, const SystemConfig& sys, const EventRecord& record,
                          std::int64_t now) {
  WalkChange change;
  // Before StartWalk this returns the default change, with changed false.
  if (!walk.Started()) return change;
  const WalkEventTarget target = WalkTargetOf(sys, record);
  if (target.effect == WalkEffect::kNone) return change;
  change.expander = target.expander;
  change.address = target.address;
  // operator[] creates an empty result, so a tamper or power event on an untriggered device still
  // gets an entry.
  WalkResult& r = walk.results[WalkKey(target.expander, target.address)];
  const WalkResult before = r;
  switch (target.effect) {
    case WalkEffect::kTrigger:
      // Only the first trigger is kept. A repeat leaves triggeredAt unchanged, so it reports
      // changed false.
      if (!r.Tested()) {
        r.triggeredAt = now;
        // Stores the record's first byte rather than the decoded f.code.
        r.triggerCode = record[0];
        change.firstTest = true;
      }
      break;
    case WalkEffect::kTamperOpened:
      r.tamperOpened = true;
      break;
    case WalkEffect::kTamperClosed:
      r.tamperClosed = true;
      break;
    case WalkEffect::kLinkLost:
      r.linkLost = true;
      break;
    case WalkEffect::kPower:
      r.powerFaults |= target.power;
      break;
    case WalkEffect::kNone:
      break;
  }
  // A repeated tamper or power event changes nothing, so lastAt stays at the last real change.
  change.changed = !(r == before);
  if (change.changed) walk.lastAt = now;
  return change;
}

// Coordinator slots are scanned up to the last slot, including the globals. Other expanders stop
// before kFirstGlobalSlot, so copies never get level entries of their own.
bool ApplyWalkLevels(WalkTest& walk, const SystemConfig& sys, const LinkQualityTables& tables) {
  if (!walk.Started()) return false;
  bool changed = false;
  for (int n = 0; n < kExpanderCount; ++n) {
    if (!sys.expander(n).present()) continue;
    const int last = n == 0 ? kSlotsPerExpander - 1 : kFirstGlobalSlot - 1;
    for (int a = 1; a <= last; ++a) {
      if (!sys.slot(n, a).present()) continue;
      const std::uint8_t level = static_cast<std::uint8_t>(LevelOf(tables.deviceLevels[n][a]));
      // Skipping 0 keeps weakestLevel from dropping to "no measurement" and creates no entry.
      if (level == 0) continue;
      WalkResult& r = walk.results[WalkKey(n, a)];
      const WalkResult before = r;
      r.lastLevel = level;
      // A weakestLevel of 0 means there is no reading yet, so the first level seeds it. Readings
      // 30, 20 and 25 leave lastLevel 25 and weakestLevel 20.
      r.weakestLevel = r.weakestLevel == 0 ? level : std::min(r.weakestLevel, level);
      // The assignments above have already run, so short-circuiting here skips only the
      // comparison.
      changed = changed || !(r == before);
    }
  }
  return changed;
}

// A level is in 1.5 dB steps: 13 gives 19.5 dB and is weak, 14 gives 21 dB and is not.
bool WeakLevel(std::uint8_t level) { return level != 0 && 1.5 * level < kWeakLinkDb; }

// Faults or tamper marks without a trigger still give kNotTested.
WalkState WalkStateOf(const WalkResult* r) {
  if (r == nullptr || !r->Tested()) return WalkState::kNotTested;
  if (WeakLevel(r->weakestLevel) || r->powerFaults != 0 || r->linkLost) return WalkState::kTestedWithRemark;
  return WalkState::kTested;
}

// Level 6 gives 9 dB, band 0. Level 7 gives 10.5 dB, band 1. Level 20 gives 30 dB, band 3.
int LevelBand(std::uint8_t level) {
  if (level == 0) return -1;
  const double db = 1.5 * level;
  if (db < 10) return 0;
  if (db < 20) return 1;
  if (db < 30) return 2;
  return 3;
}

std::string WalkTimeText(std::int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm local{};
  // localtime_r converts into the caller's own tm, in the local time zone.
  localtime_r(&tt, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local);
  return text;
}

std::string WalkTriggerText(const WalkResult* r) {
  if (r == nullptr || !r->Tested()) return "—";
  const std::time_t tt = static_cast<std::time_t>(r->triggeredAt);
  std::tm local{};
  localtime_r(&tt, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

std::string WalkTamperText(const WalkResult* r) {
  if (r == nullptr) return "";
  if (r->tamperOpened && r->tamperClosed) return "вскрыт, закрыт";
  if (r->tamperOpened) return "вскрыт";
  if (r->tamperClosed) return "закрыт";
  return "";
}

std::string WalkLinkText(const WalkResult* r) {
  std::string text;
  // With no measurement but a lost link the text reads "нет измерений, потеря связи".
  if (r == nullptr || r->lastLevel == 0) {
    text = "нет измерений";
  } else {
    text = Printf("%.0f dB, мин. %.0f dB", 1.5 * r->lastLevel, 1.5 * r->weakestLevel);
  }
  if (r != nullptr && r->linkLost) text += ", потеря связи";
  return text;
}

std::string WalkPowerText(const WalkResult* r) {
  if (r == nullptr) return "";
  std::string text;
  // Joins the parts with ", ", without a leading separator.
  const auto add = [&text](const char* part) {
    if (!text.empty()) text += ", ";
    text += part;
  };
  // Parts appear in this fixed bit order, whatever order the faults arrived in.
  if (r->powerFaults & kPowerMainBattery) add("разряд основной батареи");
  if (r->powerFaults & kPowerReserveBattery) add("разряд резервной батареи");
  if (r->powerFaults & kPowerAccumulator) add("неисправность аккумулятора");
  if (r->powerFaults & kPowerMains) add("нет сетевого питания");
  return text;
}

std::string WalkStateText(const WalkResult* r) {
  // Only kTestedWithRemark falls through, so r is non-null and tested below.
  switch (WalkStateOf(r)) {
    case WalkState::kNotTested:
      return "не проверено";
    case WalkState::kTested:
      return "проверено";
    case WalkState::kTestedWithRemark:
      break;
  }
  std::string text = "проверено:";
  // The separator starts as the space after the colon and becomes a comma after the first remark.
  // A weak link plus a power fault gives "проверено: слабая связь, питание".
  const char* sep = " ";
  if (WeakLevel(r->weakestLevel)) {
    text += std::string(sep) + "слабая связь";
    sep = ", ";
  }
  if (r->linkLost) {
    text += std::string(sep) + "потеря связи";
    sep = ", ";
  }
  if (r->powerFaults != 0) text += std::string(sep) + "питание";
  return text;
}

// Tested includes rows with remarks, so remarks is a subset of tested and tested never exceeds
// total.
WalkCount CountWalk(const WalkTest& walk, const std::vector<WalkDevice>& devices) {
  WalkCount count;
  for (const WalkDevice& d : devices) {
    if (d.group == WalkGroup::kSystem) continue;
    ++count.total;
    const WalkState s = WalkStateOf(walk.Find(d.expander, d.address));
    if (s != WalkState::kNotTested) ++count.tested;
    if (s == WalkState::kTestedWithRemark) ++count.remarks;
  }
  return count;
}

std::string WalkCountText(const WalkCount& count) {
  return Printf("Проверено %d из %d", count.tested, count.total);
}

}  // namespace norvane
