/*
 * Turns the raw answers of a state poll into per-partition state words, then renders them as the
 * classes, hover panels, tooltips, menu texts and command requests the views show. ApplyStateBlock
 * merges one cycle's blocks into a RawPartitionState. ComputePartitionState starts from the
 * record's words (RecordedPartitionState), overwrites the present expanders' words from the raw
 * tables and derives the global words from the member partitions. StorePartitionState writes the
 * result back into the record. The panel and tooltip helpers read a ComputedState together with
 * the SystemConfig, and the Make*Command functions fill OperationRequests.
 */
#include "state/partition_state.h"

#include "model/catalogue.h"
#include "model/system_model.h"
#include "model/text_codec.h"
#include "model/text_format.h"

namespace norvane {
namespace {

// Every expander bit set: the filled mask used when the coordinator (connected expander 0)
// reported the tables.
constexpr std::uint16_t kAllExpanders = 0xFFFF;

// Little-endian 16-bit word at byte i; the caller must keep i + 1 in range. Example: bytes 0x34,
// 0x12 give 0x1234.
std::uint16_t Le16(const std::vector<std::uint8_t>& d, std::size_t i) {
  return static_cast<std::uint16_t>(d[i] | d[i + 1] << 8);
}

// Maps a RAM address to its index in kStateTableAddress, which is the StateTable order, or -1 for
// any other address.
int TableOf(std::uint16_t address) {
  for (int t = 0; t < kStateTableCount; ++t)
    if (kStateTableAddress[t] == address) return t;
  return -1;
}

// False for any bit outside 0..31, so a negative or oversized index reads as clear instead of
// shifting out of range.
bool Bit(std::uint32_t word, int bit) { return bit >= 0 && bit < 32 && ((word >> bit) & 1u) != 0; }

const char* PlusMinus(bool on) { return on ? "+" : "-"; }

// The labels of the partition panel, in their order.
constexpr const char* kPartitionLabels[8] = {"Охрана",      "Состояние", "Неисправность", "Взлом",
                                             "Принуждение", "Тревога",   "Пож. внимание", "Пожар"};
// The expander panel fills only the first five values, so the three empty labels keep empty
// values.
constexpr const char* kExpanderLabels[8] = {
    "Осн. питание", "Рез. питание", "Связь", "Взлом", "Обход адресов", "", "", ""};

// Values follow the kPartitionLabels order, taken from bit `bit` of each word. Violated is shown
// only when violatedKnown, because only expander 0 and the global set get a violated word;
// otherwise it shows "?".
HoverPanel WordsPanel(const StateWords& w, int bit, bool violatedKnown) {
  HoverPanel p = EmptyPanel();
  p.values[0] = Bit(w[kWordArmed], bit) ? "взят" : "снят";
  p.values[1] = violatedKnown ? (Bit(w[kWordViolated], bit) ? "наруш" : "норма") : "?";
  p.values[2] = PlusMinus(Bit(w[kWordFault], bit));
  p.values[3] = PlusMinus(Bit(w[kWordTamper], bit));
  p.values[4] = PlusMinus(Bit(w[kWordDuress], bit));
  p.values[5] = PlusMinus(Bit(w[kWordAlarm], bit));
  p.values[6] = PlusMinus(Bit(w[kWordFireAttention], bit));
  p.values[7] = PlusMinus(Bit(w[kWordFire], bit));
  return p;
}

// Every value becomes "?", including the empty ones; labels and line stay.
void UnknownValues(HoverPanel& p) {
  for (std::string& v : p.values) v = "?";
}

std::string Name(const std::uint8_t* field, std::size_t size) { return ReadTextField(field, size); }

// Reset has its own text in PartitionMenuText, so any command other than arm or disarm yields an
// empty verb.
const char* CommandVerb(int command) {
  switch (command) {
    case kCommandArm:
      return "Взять";
    case kCommandDisarm:
      return "Снять";
    default:
      return "";
  }
}

}  // namespace

// connectedExpander is masked to 0..15, and 0 means the coordinator. Blocks with ok false are
// skipped, so their tables keep old values. For the coordinator, a table takes one word per
// expander, as many as the answer holds. Otherwise the table is zeroed and only slot c gets the
// first word. Example: connected to expander 3, an Armed answer 0x05, 0x00 leaves Armed =
// {0,0,0,5,0,...}.
bool ApplyStateBlock(RawPartitionState& raw, const std::vector<RawBlock>& block, int connectedExpander) {
  const int c = connectedExpander & 15;
  bool any = false;
  for (const RawBlock& b : block) {
    if (!b.ok) continue;
    any = true;
    if (const int t = TableOf(b.address); t >= 0) {
      auto& table = raw.tables[t];
      if (c == 0) {
        for (std::size_t i = 0; i + 1 < b.data.size() && i / 2 < table.size(); i += 2)
          table[i / 2] = Le16(b.data, i);
      } else {
        table.fill(0);
        if (b.data.size() >= 2) table[c] = Le16(b.data, 0);
      }
    } else if (b.address == kRamGlobalViolated && b.data.size() >= 2) {
      raw.globalViolated = Le16(b.data, 0);
    } else if (b.address == kRamExpanderFlags && b.data.size() >= 8) {
      for (int f = 0; f < 4; ++f) {
        // For another expander, only bit 0 of each flag word's low byte is kept and moved to bit
        // c. Example: c = 2 and byte 0x01 give flag word 0x0004.
        raw.expanderFlags[f] =
            c == 0 ? Le16(b.data, 2 * f) : static_cast<std::uint16_t>((b.data[2 * f] & 1u) << c);
      }
    } else if (b.address == kRamBypassMask && b.data.size() >= 2) {
      raw.bypassMask = Le16(b.data, 0);
    }
  }
  // Set only when at least one answer was well formed, so a wholly failed cycle keeps the previous
  // mask.
  if (any) raw.filled = c == 0 ? kAllExpanders : static_cast<std::uint16_t>(1u << c);
  return any;
}

// j is masked to 0..15, and a stored number outside 1..kGlobalPartitions becomes 0 (no global
// partition).
int GlobalPartitionOf(const SystemConfig& sys, int n, int j) {
  const int g = sys.expander(n).localPartitions[j & 15].globalPartition();
  return g >= 1 && g <= kGlobalPartitions ? g : 0;
}

ComputedState ComputePartitionState(const SystemConfig& sys, const RawPartitionState& raw) {
  // Starting from the record lets expanders that are not present keep their stored words; s.known
  // becomes raw.filled.
  ComputedState s = RecordedPartitionState(sys, raw.filled);
  for (int n = 0; n < kExpanderCount; ++n) {
    if (!sys.expander(n).present()) continue;
    StateWords& w = s.local[n];
    // The in-use word survives the fill(0) because the raw tables carry no in-use data.
    const std::uint16_t inUse = w[kWordInUse];
    w.fill(0);
    w[kWordInUse] = inUse;
    w[kWordArmed] = raw.Word(StateTable::Armed, n);
    // Alarm is an explicit alarm or a violation of an armed partition. Example: violated 0b0110,
    // armed 0b0011 and alarm 0 give 0b0010.
    w[kWordAlarm] =
        static_cast<std::uint16_t>((raw.Word(StateTable::Violated, n) & raw.Word(StateTable::Armed, n)) |
                                   raw.Word(StateTable::Alarm, n));
    w[kWordDuress] = raw.Word(StateTable::Duress, n);
    w[kWordFire] = raw.Word(StateTable::Fire, n);
    w[kWordFireAttention] = raw.Word(StateTable::FireAttention, n);
    w[kWordTamper] = raw.Word(StateTable::Tamper, n);
    w[kWordFault] = raw.Word(StateTable::Fault, n);
    std::uint32_t status = 0;
    // Status bit f copies expander n's bit of flag word f, so flag word 0 becomes
    // kStatusMainPowerFault and flag word 3 becomes kStatusTamper.
    for (int f = 0; f < 4; ++f)
      if (Bit(raw.expanderFlags[f], n)) status |= 1u << f;
    s.status[n] = status;
  }
  // Only expander 0 gets a violated word from the table; the others stay 0 after fill(0).
  s.local[0][kWordViolated] = raw.Word(StateTable::Violated, 0);

  StateWords& g = s.global;
  g.fill(0);
  // Armed starts all set and is cleared by any member that is not armed, so a global partition is
  // armed only when every member is.
  g[kWordArmed] = 0xFFFF;
  g[kWordViolated] = raw.globalViolated;
  std::uint16_t unknownGlobals = 0;
  for (int n = 0; n < kExpanderCount; ++n) {
    if (!sys.expander(n).present()) continue;
    const StateWords& w = s.local[n];
    for (int j = 0; j < kLocalPartitions; ++j) {
      const int number = GlobalPartitionOf(sys, n, j);
      if (number == 0) continue;
      const auto b = static_cast<std::uint16_t>(1u << (number - 1));
      // One member in an expander that did not report makes the whole global partition unknown.
      if (!Bit(s.known, n)) unknownGlobals |= b;
      if (Bit(w[kWordInUse], j)) g[kWordInUse] |= b;
      if (!Bit(w[kWordArmed], j)) g[kWordArmed] &= static_cast<std::uint16_t>(~b);
      // Words kWordAlarm through kWordFault are ORed, so any member in that state sets the global
      // bit.
      for (int k = kWordAlarm; k <= kWordFault; ++k)
        if (Bit(w[k], j)) g[k] |= b;
    }
  }
  s.globalKnown = static_cast<std::uint16_t>(~unknownGlobals);
  return s;
}

// Only words 1..8 of present expanders are written, so the in-use word and absent expanders stay
// as recorded. All nine global words are written.
void StorePartitionState(SystemConfig& sys, const ComputedState& s) {
  for (int n = 0; n < kExpanderCount; ++n) {
    if (!sys.expander(n).present()) continue;
    PartitionUse& use = sys.partitionUse[n];
    for (int k = kWordArmed; k <= kWordFault; ++k) use.words[k].set(s.local[n][k]);
    use.reserved[0] = use.reserved[1] = 0;
    use.state.set(s.status[n]);
  }
  for (int k = 0; k < 9; ++k) sys.globalPartitionUse[k].set(s.global[k]);
}

ComputedState RecordedPartitionState(const SystemConfig& sys, std::uint16_t known) {
  ComputedState s;
  for (int n = 0; n < kExpanderCount; ++n) {
    for (int k = 0; k < 9; ++k) s.local[n][k] = sys.partitionUse[n].words[k].get();
    s.status[n] = sys.partitionUse[n].state.get();
  }
  for (int k = 0; k < 9; ++k) s.global[k] = sys.globalPartitionUse[k].get();
  s.known = known;
  // All global partitions count as known, so the global panels show recorded values instead of
  // "?".
  s.globalKnown = 0xFFFF;
  return s;
}

// ---------------------------------------------------------------------------

Rgb ClassColour(StateClass cls) {
  // Linear lookup in kLegend; a class missing from the table falls back to the no-devices grey.
  for (const LegendEntry& e : kLegend)
    if (e.cls == cls) return e.colour;
  return {224, 224, 224};
}

// Rules run from the highest legend priority down, and the first match decides. Example: a bit set
// in both fault and armed gives FaultTamper.
StateClass ClassOf(const StateWords& w, int bit, bool shown) {
  if (!shown) return StateClass::NoDevices;
  if (Bit(w[kWordFire], bit)) return StateClass::Fire;
  if (Bit(w[kWordAlarm], bit) || Bit(w[kWordDuress], bit)) return StateClass::Alarm;
  if (Bit(w[kWordFireAttention], bit)) return StateClass::FireAttention;
  if (Bit(w[kWordFault], bit) || Bit(w[kWordTamper], bit)) return StateClass::FaultTamper;
  if (Bit(w[kWordArmed], bit)) return StateClass::ArmedNormal;
  if (Bit(w[kWordViolated], bit)) return StateClass::DisarmedViolated;
  return StateClass::Disarmed;
}

// Tamper wins over the orange conditions, which are a lost link or either power fault.
ExpanderLabel ExpanderLabelOf(std::uint32_t status) {
  if (status & kStatusTamper) return ExpanderLabel::Red;
  if (!(status & kStatusLink) || (status & (kStatusMainPowerFault | kStatusBackupPowerFault)))
    return ExpanderLabel::Orange;
  return ExpanderLabel::Normal;
}

// ---------------------------------------------------------------------------

HoverPanel EmptyPanel() {
  HoverPanel p;
  for (int i = 0; i < 8; ++i) p.labels[i] = kPartitionLabels[i];
  return p;
}

std::string PartitionLine(const SystemConfig& sys, int n, int j) {
  std::string line = Printf("Раздел %d", j + 1);
  // Names are stored 16 per expander and read as 16-byte fields; an empty name leaves only "Раздел
  // j+1".
  const std::string name = Name(sys.partitionNames[n * 16 + j], 16);
  if (!name.empty()) line += " - " + name;
  return line;
}

HoverPanel LocalPartitionPanel(const SystemConfig& sys, const ComputedState& s, int n, int j) {
  HoverPanel p = WordsPanel(s.local[n], j, n == 0);
  if (!Bit(s.known, n)) UnknownValues(p);
  p.line = PartitionLine(sys, n, j);
  return p;
}

HoverPanel GlobalPartitionPanel(const ComputedState& s, int g) {
  // g is 1-based; bit g - 1 of the global words and of globalKnown is read.
  HoverPanel p = WordsPanel(s.global, g - 1, true);
  if (!Bit(s.globalKnown, g - 1)) UnknownValues(p);
  p.line = Printf("Глоб. раздел %d", g);
  return p;
}

HoverPanel ExpanderPanel(const ComputedState& s, std::uint16_t bypassMask, int n) {
  HoverPanel p;
  for (int i = 0; i < 8; ++i) p.labels[i] = kExpanderLabels[i];
  const std::uint32_t st = s.status[n];
  // Values come from the status only when expander n reported. The link value reads "норма" when
  // its bit is set, the opposite sense of the power and tamper bits.
  if (Bit(s.known, n)) {
    p.values[0] = (st & kStatusMainPowerFault) ? "наруш" : "норма";
    p.values[1] = (st & kStatusBackupPowerFault) ? "наруш" : "норма";
    p.values[2] = (st & kStatusLink) ? "норма" : "наруш";
    p.values[3] = PlusMinus(st & kStatusTamper);
    p.values[4] = PlusMinus(Bit(bypassMask, n));
  } else {
    for (int i = 0; i < 5; ++i) p.values[i] = "?";
  }
  p.line = Printf("РР %d", n);
  return p;
}

// Returns an empty list unless slot a holds a control unit. Input i is loop i + 2. Its partition
// is a nibble of parameter bytes 3 and 4, and its kind is a two-bit field of byte 5; kind 3 counts
// as 0. Inputs flagged in the radio parameters are skipped. Example: loop 2 reads bits 2..3 of
// byte 5, so 0x0C gives kind 3, taken as 0.
std::vector<ControlUnitInput> ControlUnitInputs(const SystemConfig& sys, int n, int a) {
  std::vector<ControlUnitInput> inputs;
  const DeviceSlot& slot = sys.slot(n, a);
  if (!slot.present() || slot.type() != kTypeControlUnit) return inputs;
  const std::uint8_t* block = sys.expander(n).controlParams[slot.paramIndex()];
  const int partitions[3] = {block[3] >> 4, block[4] & 0x0F, block[4] >> 4};
  const bool notProcessed[3] = {(slot.radioParams[0] & 0x80) != 0, (slot.radioParams[1] & 0x01) != 0,
                                (slot.radioParams[1] & 0x02) != 0};
  for (int i = 0; i < 3; ++i) {
    if (notProcessed[i]) continue;
    const int loop = i + 2;
    int kind = (block[5] >> (2 * (loop - 1))) & 3;
    if (kind == 3) kind = 0;
    inputs.push_back({loop, partitions[i], kind});
  }
  return inputs;
}

std::string ControlUnitInputText(int n, int a, const ControlUnitInput& in) {
  static const char* const kKinds[3] = {"охранный", "пожарный", "тревожный"};
  // kind is taken modulo 3 to index the kind names.
  return Printf("%d.%d %s%s)", n, a, Printf("ЖАРМ-Р (ШС%d, ", in.loop).c_str(), kKinds[in.kind % 3]);
}

Tooltip LocalPartitionTooltip(const SystemConfig& sys, int n, int j) {
  Tooltip t;
  t.title = Printf("РР %d, %s", n, PartitionLine(sys, n, j).c_str());
  // Slot 0 is skipped. Comments are stored 64 per expander and read as 32-byte fields. A control
  // unit's inputs are listed when their partition is j, whatever the unit's own partition.
  for (int a = 1; a < kSlotsPerExpander; ++a) {
    const DeviceSlot& slot = sys.slot(n, a);
    if (!slot.present()) continue;
    if (slot.partition() == j) {
      t.text += Printf("\n%d.%d %s", n, a, ShortName(slot.type(), sys.variant(n, a)).c_str());
      if (IsGlobalCopy(sys, n, a)) t.text += "-ГЛОБ";
      const std::string comment = ReadTextField(sys.comments[n * 64 + a], 32);
      if (!comment.empty()) t.text += " (" + comment + ")";
    }
    for (const ControlUnitInput& in : ControlUnitInputs(sys, n, a))
      if (in.partition == j) t.text += "\n" + ControlUnitInputText(n, a, in);
  }
  return t;
}

Tooltip GlobalPartitionTooltip(const SystemConfig& sys, int g) {
  Tooltip t;
  t.title = Printf("Состав глоб. раздела %d", g);
  for (int n = 0; n < kExpanderCount; ++n) {
    if (!sys.expander(n).present()) continue;
    std::string members;
    for (int j = 0; j < kLocalPartitions; ++j)
      if (GlobalPartitionOf(sys, n, j) == g) members += Printf(" %d,", j + 1);
    if (members.empty()) continue;
    members.pop_back();
    t.text += Printf("\nРР %d:", n) + members;
  }
  return t;
}

// ---------------------------------------------------------------------------

bool LocalCommandsAllowed(const SystemConfig& sys, int n) {
  // n is masked to 0..15 before indexing the model bytes.
  const std::uint8_t m = sys.modelBytes[n & 15];
  return m != 0x00 && m != 0x11 && m != 0x21;
}

std::string PartitionMenuText(int command, bool global, int number, int n) {
  if (command == kCommandResetPartition) {
    return global ? Printf("Сбросить пож. тревоги и неиспр. в глобальном разделе N %d", number)
                  : Printf("Сбросить пож. тревоги и неиспр. в лок. разделе N %d, РР %d", number, n);
  }
  return global ? Printf("%s глобальный раздел N %d", CommandVerb(command), number)
                : Printf("%s локальный раздел N %d, РР %d", CommandVerb(command), number, n);
}

std::string PartitionCommandTitle(int command, bool global, int number, int n) {
  const char* what = command == kCommandArm      ? "постановки под охрану"
                     : command == kCommandDisarm ? "снятия с охраны"
                                                 : "сброса";
  return global ? Printf("Прогресс выполнения %s глоб. разд. N %d", what, number)
                : Printf("Прогресс выполнения %s разд. N %d, РР %d", what, number, n);
}

// The parameter is the zero-based global partition and the device field carries the command.
// Example: g = 3 gives parameter 2 on expander 0.
OperationRequest MakeGlobalPartitionCommand(SystemConfig* sys, int g, int command) {
  OperationRequest r;
  r.system = sys;
  r.kind = kOpPartitionCommand;
  r.parameter = (g - 1) & 15;
  r.expander = 0;
  r.device = command;
  r.title = PartitionCommandTitle(command, true, g, 0);
  return r;
}

OperationRequest MakeLocalPartitionCommand(SystemConfig* sys, int n, int j, int command) {
  OperationRequest r;
  r.system = sys;
  r.kind = kOpPartitionCommand;
  // Adding 256 marks a local partition. Example: j = 4 gives 260, and the title shows partition 5.
  r.parameter = (j & 15) + 256;
  r.expander = n;
  r.device = command;
  r.title = PartitionCommandTitle(command, false, j + 1, n);
  return r;
}

OperationRequest MakeGroupCommand(SystemConfig* sys, int mask, bool on) {
  OperationRequest r;
  r.system = sys;
  r.kind = kOpGroupCommand;
  // Only the low byte of mask is kept; on becomes device 1 and off becomes device 0.
  r.parameter = mask & 0xFF;
  r.device = on ? 1 : 0;
  r.title = Printf("Прогресс %s групп", on ? "включения" : "выключения");
  return r;
}

std::string ContactText(std::uint8_t currentLevel) {
  // A current level equal to kNoLevel means there is no link to the expander.
  return currentLevel == kNoLevel ? " Нет связи с РР! " : " Связь - норма ";
}

}  // namespace norvane
