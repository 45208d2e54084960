/*
 * Builds the device state dialog's contents as plain data. BuildDeviceTree nests expanders, in-use
 * local partitions and their devices under a global or "-" root. Icons come from the record's
 * partition words (WordsIcon) and the per-device state bytes (DeviceIcon). Each item carries
 * packed data, which DeviceDetails decodes into the CRLF-separated text for a partition or a
 * device, with the first line underlined by dashes.
 */
#include "state/device_state.h"

#include "model/catalogue.h"
#include "model/system_model.h"
#include "model/text_codec.h"
#include "model/text_format.h"

namespace norvane {
namespace {

// Bits outside 0..31 read as clear instead of shifting out of range.
bool Bit(std::uint32_t word, int bit) { return bit >= 0 && bit < 32 && ((word >> bit) & 1u) != 0; }

constexpr std::uint8_t kTamperBit = 1 << 0;
constexpr std::uint8_t kBatteryBit = 1 << 1;
constexpr std::uint8_t kMainPowerBit = 1 << 2;
constexpr std::uint8_t kViolatedBit = 1 << 3;
constexpr std::uint8_t kFaultBit = 1 << 4;
constexpr std::uint8_t kSubstitutionBit = 1 << 6;
constexpr std::uint8_t kNoLinkBit = 1 << 7;
// Every named condition except violation, which the callers weigh separately against arming and
// the device kind.
constexpr std::uint8_t kOrangeBits =
    kTamperBit | kBatteryBit | kMainPowerBit | kFaultBit | kSubstitutionBit | kNoLinkBit;

bool IsKeyFobOrKeypad(int type) { return type == kTypeKeyFob || type == kTypeKeypad; }

// A zone violation of this device is a fire: fire detectors, call points and
// universal inputs configured as a fire loop.
bool IsFireSource(const DeviceSlot& slot) {
  const int t = slot.type();
  return t == kTypeFireDetector || t == kTypeCallPoint || (t == kTypeMagnetic && (slot.typeFlags & 1) != 0);
}

bool KnownTypeName(int type) {
  return (type >= 1 && type <= 7) || type == 9 || type == 11 || type == 13 || type == 14;
}

// Counts UTF-8 code points by skipping continuation bytes: "Раздел 1" is 14 bytes but 8
// characters, so its underline gets 8 dashes.
std::size_t CharCount(const std::string& utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string Underline(const std::string& first) { return "\r\n" + std::string(CharCount(first), '-'); }

std::string PartitionName(const SystemConfig& sys, int n, int j) {
  // Indexed n * 16 + j, so there are sixteen name fields per expander.
  return ReadTextField(sys.partitionNames[n * 16 + j], 16);
}

StateWords LocalWords(const SystemConfig& sys, int n) {
  StateWords w{};
  for (int k = 0; k < 9; ++k) w[k] = sys.partitionUse[n].words[k].get();
  return w;
}

StateWords GlobalWords(const SystemConfig& sys) {
  StateWords w{};
  for (int k = 0; k < 9; ++k) w[k] = sys.globalPartitionUse[k].get();
  return w;
}

// Every present slot whose partition is j becomes a device item. So does each control-unit input
// assigned to j, which means one slot can appear under several partitions. Device icons use the
// armed bit of j itself.
void AddPartition(const SystemConfig& sys, const DeviceStateTable& states, int n, int j,
                  DeviceTreeItem& expander) {
  const StateWords w = LocalWords(sys, n);
  DeviceTreeItem p;
  p.data = PartitionData(n, j);
  p.text = Printf("Раздел %d", j + 1);
  const std::string name = PartitionName(sys, n, j);
  if (!name.empty()) p.text += " (" + name + ")";
  p.icon = WordsIcon(w, j);
  // First-generation units take no local partition commands (as on the state page).
  p.hasMenu = LocalCommandsAllowed(sys, n);
  const bool armed = Bit(w[kWordArmed], j);
  for (int a = 1; a < kSlotsPerExpander; ++a) {
    const DeviceSlot& slot = sys.slot(n, a);
    if (!slot.present()) continue;
    if (slot.partition() == j) {
      DeviceTreeItem d;
      d.data = DeviceData(n, j, a);
      d.text = DeviceItemText(sys, n, a);
      d.greyed = !slot.stored();
      d.deviceType = slot.type();
      d.globalIcon = MayBeGlobalType(slot.type()) && slot.global();
      d.icon = DeviceIcon(slot, states[n][a], armed);
      p.children.push_back(std::move(d));
    }
    // Input items reuse the slot's DeviceData, keep the default Own icon and get no global mark.
    for (const ControlUnitInput& in : ControlUnitInputs(sys, n, a)) {
      if (in.partition != j) continue;
      DeviceTreeItem d;
      d.data = DeviceData(n, j, a);
      d.text = ControlUnitInputText(n, a, in);
      d.greyed = !slot.stored();
      d.deviceType = slot.type();
      p.children.push_back(std::move(d));
    }
  }
  expander.children.push_back(std::move(p));
}

}  // namespace

// Highest priority first. Alarm together with armed gives Red, armed alone gives Armed, and
// violated without armed gives DisarmedViolated.
StateIcon WordsIcon(const StateWords& w, int bit) {
  if (Bit(w[kWordAlarm], bit) || Bit(w[kWordFire], bit) || Bit(w[kWordDuress], bit)) return StateIcon::Red;
  if (Bit(w[kWordFault], bit) || Bit(w[kWordTamper], bit) || Bit(w[kWordFireAttention], bit))
    return StateIcon::Orange;
  if (Bit(w[kWordArmed], bit)) return StateIcon::Armed;
  if (Bit(w[kWordViolated], bit)) return StateIcon::DisarmedViolated;
  return StateIcon::Disarmed;
}

// A violated bit is red when the partition is armed (key fobs and keypads excepted), or whenever
// the device is a fire source. Example: a disarmed fire detector with b = 0x08 is Red. A key fob
// with only that bit set keeps Own.
StateIcon DeviceIcon(const DeviceSlot& slot, std::uint8_t b, bool partitionArmed) {
  const int t = slot.type();
  if ((b & kViolatedBit) && ((partitionArmed && !IsKeyFobOrKeypad(t)) || IsFireSource(slot)))
    return StateIcon::Red;
  if (b & kOrangeBits) return StateIcon::Orange;
  if ((b & kViolatedBit) && !IsKeyFobOrKeypad(t)) return StateIcon::DisarmedViolated;
  return StateIcon::Own;
}

std::string DeviceItemText(const SystemConfig& sys, int n, int a) {
  const DeviceSlot& slot = sys.slot(n, a);
  const int t = slot.type();
  std::string text = Printf("%d.%d ", n, a);
  text += KnownTypeName(t) ? ShortName(t, sys.variant(n, a)) : std::string(kUnknownName);
  if (slot.global()) {
    // The suffix spacing differs between these two type groups; other global types get no suffix.
    if (t == kTypeKeyFob || t == kTypeActuator1 || t == kTypeKeypad) text += "-ГЛОБ";
    if (t == kTypeActuator2 || t == kTypeVoice) text += "- ГЛОБ";
  }
  const std::string comment = ReadTextField(sys.comments[n * 64 + a], 32);
  if (!comment.empty()) text += " (" + comment + ")";
  return text;
}

DeviceTreeItem BuildDeviceTree(const SystemConfig& sys, const DeviceStateTable& states,
                               const DeviceStateTarget& t) {
  DeviceTreeItem root;
  // An out-of-range global number counts as none, which gives the "-" root with data 0, no menu
  // and the Neutral icon.
  const int g = t.globalNumber >= 1 && t.globalNumber <= kGlobalPartitions ? t.globalNumber : 0;
  if (g == 0) {
    root.text = "-";
    root.icon = StateIcon::Neutral;
  } else {
    root.data = GlobalRootData(g);
    root.text = Printf("Глоб. %d", g);
    root.icon = WordsIcon(GlobalWords(sys), g - 1);
    root.hasMenu = true;
  }

  // With onlyGlobal only the partitions mapped to g are kept. The expander item is added even when
  // none pass.
  auto addExpander = [&](int n, bool onlyGlobal) {
    const ExpanderConfig& e = sys.expander(n);
    DeviceTreeItem x;
    x.data = ExpanderData(n);
    x.text = Printf("РР %d", n);
    x.greyed = !e.programmed();
    x.deviceType = e.model();
    const std::uint16_t inUse = sys.partitionUse[n].words[kWordInUse].get();
    for (int j = 0; j < kLocalPartitions; ++j) {
      if (!Bit(inUse, j)) continue;
      if (onlyGlobal && GlobalPartitionOf(sys, n, j) != g) continue;
      AddPartition(sys, states, n, j, x);
    }
    root.children.push_back(std::move(x));
  };

  // Global mode lists each present expander with at least one partition in g; with g == 0 no
  // expander is a member and the root stays alone. Local mode shows only the target expander.
  if (t.globalMode) {
    for (int n = 0; n < kExpanderCount; ++n) {
      if (!sys.expander(n).present()) continue;
      bool member = false;
      for (int j = 0; j < kLocalPartitions && !member; ++j)
        member = g != 0 && GlobalPartitionOf(sys, n, j) == g;
      if (member) addExpander(n, true);
    }
  } else if (t.expander >= 0 && t.expander < kExpanderCount) {
    addExpander(t.expander, false);
  }
  return root;
}

std::string PartitionDetails(const SystemConfig& sys, int n, int j) {
  const StateWords w = LocalWords(sys, n);
  std::string first = Printf("РР%d, Раздел %d", n, j + 1);
  const std::string name = PartitionName(sys, n, j);
  if (!name.empty()) first += " (" + name + ")";
  std::string text = first + Underline(first);
  // After the arming line the alarm lines follow in a fixed order, and several can appear
  // together.
  text += Bit(w[kWordArmed], j) ? "\r\nВзят под охрану" : "\r\nСнят с охраны";
  if (Bit(w[kWordViolated], j)) text += ", нарушен";
  if (Bit(w[kWordFire], j)) text += "\r\nПОЖАР!";
  if (Bit(w[kWordFireAttention], j)) text += "\r\nПОЖАРНОЕ ВНИМАНИЕ!";
  if (Bit(w[kWordAlarm], j)) text += "\r\nТРЕВОГА!";
  if (Bit(w[kWordDuress], j)) text += "\r\nПРИНУЖДЕНИЕ!";
  if (Bit(w[kWordTamper], j)) text += "\r\nВзлом!";
  if (Bit(w[kWordFault], j)) text += "\r\nНеисправность!";
  return text;
}

std::string DeviceDetails(const SystemConfig& sys, const DeviceStateTable& states, std::uint32_t data) {
  // Partition items go to PartitionDetails. The root, expanders, slot 0 and absent slots give an
  // empty text.
  if (data & kItemPartition) return PartitionDetails(sys, ItemExpander(data), ItemPartition(data));
  if (!(data & kItemDevice)) return {};
  const int n = ItemExpander(data);
  const int a = ItemAddress(data);
  const DeviceSlot& slot = sys.slot(n, a);
  if (a < 1 || !slot.present()) return {};
  const int t = slot.type();
  const std::uint8_t b = states[n][a];
  const std::string first = Printf("%d.%d %s%s", n, a, ShortName(t, sys.variant(n, a)).c_str(),
                                   IsGlobalCopy(sys, n, a) ? "-ГЛОБ " : " ");
  std::string text = first + Underline(first);
  // Key fobs and keypads show "Норма" only when none of tamper, battery, main power, substitution
  // and no-link is set; violation and fault are ignored for them.
  if (IsKeyFobOrKeypad(t)) {
    if (!(b & (kTamperBit | kBatteryBit | kMainPowerBit | kSubstitutionBit | kNoLinkBit)))
      text += "\r\nНорма";
    return text;
  }
  if (!(b & (kOrangeBits | kViolatedBit))) return text + "\r\nНорма";
  if (b & kViolatedBit) {
    // Arming is read from the slot's own partition, not the one the item is listed under. When
    // armed the text is ТРЕВОГА, even for a fire source.
    const bool armed = Bit(sys.partitionUse[n].words[kWordArmed].get(), slot.partition());
    text += armed ? "\r\nТРЕВОГА!" : IsFireSource(slot) ? "\r\nПОЖАР!" : "\r\nНарушен";
  }
  if (b & kTamperBit) text += "\r\nВскрыт корпус!";
  if (b & kSubstitutionBit) text += "\r\nПопытка подмены!";
  if (b & kFaultBit) text += "\r\nОбобщённая неисправность!";
  if (b & kNoLinkBit) text += "\r\nОтсутствует связь!";
  if (b & kMainPowerBit) text += "\r\nНарушено основное питание!";
  if (b & kBatteryBit) text += "\r\nРазряд резервной батареи!";
  return text;
}

OperationRequest MakeReadExpanderState(SystemConfig* sys, int n, int j) {
  OperationRequest r;
  r.system = sys;
  r.kind = kOpReadExpanderState;
  r.expander = n;
  r.parameter = j;
  r.title = Printf("Считывание свойств расширителя %d", n);
  return r;
}

}  // namespace norvane
