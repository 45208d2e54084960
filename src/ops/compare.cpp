/*
 * Compares the record with what the expanders hold. CompareWithNetwork copies the record into a
 * scratch configuration, reads each chosen expander back into it and decodes it. DiffExpander then
 * walks the file side and the scratch side through a Differ, which keeps only unequal pairs as
 * Difference rows written in words. The report keeps the scratch copy so that TakeNetworkSide can
 * adopt it, and DifferencesText and DifferencesJson print its rows. OperationInProgress keeps a
 * second operation from running at the same time.
 */
#include "ops/compare.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "model/catalogue.h"
#include "model/random.h"
#include "model/text_codec.h"
#include "model/text_format.h"
#include "model/topology.h"
#include "model/value_words.h"

namespace norvane {

namespace {

// ---------------------------------------------------------------------------
// Values in words

std::string Hex(const std::uint8_t* b, int n) {
  std::string s;
  // Bytes become upper-case hex separated by single spaces; for example {0x0A, 0xFF} gives "0A
  // FF".
  for (int i = 0; i < n; ++i) s += Printf(i ? " %02X" : "%02X", b[i]);
  return s;
}

std::string BitList(std::uint32_t bits, int count, int first = 1) {
  return NumberListText(bits, count, "нет", first);
}

std::string RelayList(std::uint32_t bits) { return RelayListText(bits, "нет"); }

std::string EventList(std::uint32_t bits) { return EventListText(bits, "нет"); }

// Only the low two bits choose the text, so any int maps to one of the four.
std::string IntervalText(int i) {
  static const char* const kTexts[4] = {"12 с", "32 с", "1 мин", "2 мин"};
  return kTexts[i & 3];
}

std::string SupervisionText(int i) {
  static const char* const kTexts[4] = {"1,5 мин", "3 мин", "9 мин", "15 мин"};
  return kTexts[i & 3];
}

// Names the device from its type, its variant and its global flag.
std::string DeviceName(const SystemConfig& sys, int n, int d) {
  const DeviceSlot& s = sys.slot(n, d);
  return DeviceListName(s.type(), sys.variant(n, d), s.global());
}

// Collects the differences of one expander.
class Differ {
 public:
  // Holds references to both records and to the output list, so all three must outlive the Differ.
  // f_, w_ and n_ are public so that the Diff functions can read them.
  Differ(const SystemConfig& file, const SystemConfig& net, int n, std::vector<Difference>& out)
      : f_(file), w_(net), n_(n), out_(out) {}

  // A field of the expander (or the system, read through it).
  void Field(const std::string& field, const std::string& file, const std::string& network) {
    // A row is added only when the texts differ. Address -1 marks a field of the expander rather
    // than of a device.
    if (file != network) out_.push_back({n_, -1, "", field, file, network});
  }
  void Secret(const std::string& field, bool differs) {
    // Secret values are never shown: both sides get kCodeDiffers.
    if (differs) out_.push_back({n_, -1, "", field, kCodeDiffers, kCodeDiffers});
  }
  void Device(int d, const std::string& field, const std::string& file, const std::string& network) {
    if (file == network) return;
    // The device name is taken from the file when the device is present there, and from the
    // network side otherwise.
    const bool inFile = f_.slot(n_, d).present();
    out_.push_back({n_, d, DeviceName(inFile ? f_ : w_, n_, d), field, file, network});
  }
  // Another expander's entry of the coordinator's table.
  void Other(int k, const std::string& field, const std::string& file, const std::string& network) {
    if (file != network) out_.push_back({k, -1, "", field, file, network});
  }

  const SystemConfig& f_;
  const SystemConfig& w_;
  int n_;

 private:
  std::vector<Difference>& out_;
};

void DiffSystem(Differ& d) {
  const SystemConfig& f = d.f_;
  const SystemConfig& w = d.w_;
  d.Field("Радиоканал", std::to_string(f.radioChannel() & 0x0F), std::to_string(w.radioChannel()));
  d.Field("Повышенная дальность", YesNo(f.systemOptions.bit(1)), YesNo(w.systemOptions.bit(1)));
  d.Field("Глобальные разделы с клавиатур", YesNo(f.systemOptions.bit(0)), YesNo(w.systemOptions.bit(0)));
  // Bits 7..15 of the radio settings travel in the identity block.
  d.Field("Радионастройки системы", Printf("%03X", f.radioSettings.bits(7, 9)),
          Printf("%03X", w.radioSettings.bits(7, 9)));
}

void DiffExpanderSettings(Differ& d) {
  const int n = d.n_;
  const ExpanderConfig& fe = d.f_.expander(n);
  const ExpanderConfig& we = d.w_.expander(n);
  d.Field("Интервал контрольных сигналов", IntervalText(fe.reportInterval()),
          IntervalText(we.reportInterval()));
  d.Field("Контроль дочерних расширителей", SupervisionText(fe.childSupervision()),
          SupervisionText(we.childSupervision()));
  if (fe.model() == kModelLodm) {  // the other models carry fixed power bits
    d.Field("Контроль основного питания", YesNo(fe.descriptor.bit(15)), YesNo(we.descriptor.bit(15)));
    d.Field("Контроль резервного питания", YesNo(fe.descriptor.bit(16)), YesNo(we.descriptor.bit(16)));
  }
  d.Field("Запрет постановки при вскрытии", YesNo(fe.descriptor.bit(17)), YesNo(we.descriptor.bit(17)));
  d.Field("Запрет постановки при неисправности", YesNo(fe.descriptor.bit(18)), YesNo(we.descriptor.bit(18)));
  const auto u = static_cast<unsigned>(n);
  d.Field("Принудительный обход адресов", YesNo(d.f_.bypassForced.bit(u)), YesNo(d.w_.bypassForced.bit(u)));
  d.Field("Ручной обход адресов", YesNo(d.f_.bypassManual.bit(u)), YesNo(d.w_.bypassManual.bit(u)));
  d.Field("Критерий помех: уровень", std::to_string(d.f_.interferenceLevel),
          std::to_string(d.w_.interferenceLevel));
  d.Field("Критерий помех: длительность", std::to_string(d.f_.interferenceDuration) + " с",
          std::to_string(d.w_.interferenceDuration) + " с");
  // Each of the four link keys is compared as 4 raw bytes and never shown.
  for (int k = 0; k < 4; ++k)
    d.Secret(Printf("Ключ связи %d", k), std::memcmp(fe.linkKeys[k], we.linkKeys[k], 4) != 0);
}

void DiffPartitions(Differ& d, bool relays) {
  const ExpanderConfig& fe = d.f_.expander(d.n_);
  const ExpanderConfig& we = d.w_.expander(d.n_);
  for (int p = 0; p < kLocalPartitions; ++p) {
    const LocalPartition& a = fe.localPartitions[p];
    const LocalPartition& b = we.localPartitions[p];
    const std::string name = Printf("Раздел %d: ", p + 1);
    // Global partition 0 means none.
    auto global = [](int g) { return g == 0 ? std::string("нет") : std::to_string(g); };
    d.Field(name + "глобальный раздел", global(a.globalPartition()), global(b.globalPartition()));
    // Delays are stored in 16-second units, so a stored 3 prints as "48 с".
    d.Field(name + "задержка постановки", std::to_string(16 * a.armingDelay()) + " с",
            std::to_string(16 * b.armingDelay()) + " с");
    d.Field(name + "задержка снятия", std::to_string(16 * a.disarmingDelay()) + " с",
            std::to_string(16 * b.disarmingDelay()) + " с");
    d.Field(name + "пожар по первому извещателю", YesNo(a.settings.bit(8)), YesNo(b.settings.bit(8)));
    d.Field(name + "снятие сбрасывает тревоги", YesNo(a.settings.bit(9)), YesNo(b.settings.bit(9)));
    d.Field(name + "автоматическая постановка с разделами", BitList(a.lobbySet(), 16),
            BitList(b.lobbySet(), 16));
    if (relays) {
      d.Field(name + "реле расширителя", RelayList(a.ownRelays()), RelayList(b.ownRelays()));
      d.Field(name + "реле КР", RelayList(a.coordinatorRelays()), RelayList(b.coordinatorRelays()));
    }
  }
}

void DiffUsersAndRelays(Differ& d) {
  const int n = d.n_;
  const SystemConfig& f = d.f_;
  const SystemConfig& w = d.w_;
  const ExpanderConfig& fe = f.expander(n);
  const ExpanderConfig& we = w.expander(n);
  for (int u = 0; u < kUsers; ++u) {
    const User& a = fe.users[u];
    const User& b = we.users[u];
    const std::string name = Printf("Пользователь %d: ", u + 1);
    // 0xFFFF marks a user without a code. The codes themselves are compared only when both sides
    // have one.
    const bool codeA = a.code.get() != 0xFFFF;
    const bool codeB = b.code.get() != 0xFFFF;
    d.Field(name + "код задан", YesNo(codeA), YesNo(codeB));
    d.Secret(name + "код", codeA && codeB && a.code.get() != b.code.get());
    d.Field(name + "разделы", BitList(a.partitions.get(), 16), BitList(b.partitions.get(), 16));
  }
  for (int r = 0; r < kRelays; ++r) {
    const Relay& a = fe.relays[r];
    const Relay& b = we.relays[r];
    const std::string name = std::string("Реле ") + RelayName(r) + ": ";
    d.Field(name + "режим", RelayModeText(a.mode()), RelayModeText(b.mode()));
    d.Field(name + "события расширителя", EventList(a.ownEvents()), EventList(b.ownEvents()));
    d.Field(name + "события КР", EventList(a.coordinatorEvents()), EventList(b.coordinatorEvents()));
    d.Field(name + "задержка", std::to_string(a.delay) + " с", std::to_string(b.delay) + " с");
    d.Field(name + "ограничение времени", YesNo((f.relayTimeLimitOn[n] >> r) & 1),
            YesNo((w.relayTimeLimitOn[n] >> r) & 1));
    // Relay r's time limit uses bits 2r..2r+1, and a higher code means a shorter limit.
    static const char* const kLimits[4] = {"8 мин", "4 мин", "2 мин", "1 мин"};
    d.Field(name + "предел времени", kLimits[f.relayLimit[n].bits(2 * r, 2)],
            kLimits[w.relayLimit[n].bits(2 * r, 2)]);
    // Three bits of each relay's 4-bit nibble hold its group, shown counting from 1.
    d.Field(name + "группа", std::to_string(f.relayGroup[n].bits(4 * r, 3) + 1),
            std::to_string(w.relayGroup[n].bits(4 * r, 3) + 1));
  }
  // Descriptor bits 21..25 and 26..30 are masks over the five relays.
  d.Field("Реле расширителя от его событий", RelayList(fe.descriptor.bits(21, 5)),
          RelayList(we.descriptor.bits(21, 5)));
  d.Field("Реле КР от событий расширителя", RelayList(fe.descriptor.bits(26, 5)),
          RelayList(we.descriptor.bits(26, 5)));
  d.Field("Автоматическая перепостановка разделов", BitList(f.autoRearmMask[n].get(), 16),
          BitList(w.autoRearmMask[n].get(), 16));
  // Rearm times are stored in 4-second units.
  for (int p = 0; p < kLocalPartitions; ++p)
    d.Field(Printf("Раздел %d: время перепостановки", p + 1),
            std::to_string(4 * f.autoRearmTime[n][p]) + " с",
            std::to_string(4 * w.autoRearmTime[n][p]) + " с");
  // Only the coordinator carries the duplicated relays and the global partitions' codes and panel
  // partitions.
  if (n == 0) {
    d.Field("Реле КР, дублируемые на ЛОДМ", RelayList(f.coordinatorRelayDuplicate & 0x1F),
            RelayList(w.coordinatorRelayDuplicate & 0x1F));
    for (int g = 0; g < kGlobalPartitions; ++g) {
      d.Secret(Printf("Глобальный раздел %d: код доступа", g + 1),
               std::memcmp(f.globalPartitionCodes[g], w.globalPartitionCodes[g], 2) != 0);
      d.Field(Printf("Глобальный раздел %d: раздел внешнего прибора", g + 1),
              std::to_string(f.panelPartitionOfGlobal[g]), std::to_string(w.panelPartitionOfGlobal[g]));
    }
  }
}

void DiffCoordinatorTables(Differ& d, const ReadBackFacts& facts) {
  const SystemConfig& f = d.f_;
  const SystemConfig& w = d.w_;
  // Starts at 1: the coordinator's table holds every other expander's tree address, and an absent
  // entry reads "нет".
  for (int k = 1; k < kExpanderCount; ++k) {
    const ExpanderConfig& a = f.expander(k);
    const ExpanderConfig& b = w.expander(k);
    d.Other(k, "Адрес в сети", a.present() ? FormatAddress(a.treeAddress()) : "нет",
            b.present() ? FormatAddress(b.treeAddress()) : "нет");
  }
  // Parameter blocks above 0 are compared only when the unit's model code is above 1.
  const bool blocksAbove0 = ModelCode(facts.modelByte) > 1;
  for (int s = 0; s < kSystemDeviceSlots; ++s) {
    const SystemDeviceSlot& a = f.systemDevices[s];
    const SystemDeviceSlot& b = w.systemDevices[s];
    auto name = [](const SystemDeviceSlot& x) {
      return x.occupied() ? SystemDeviceName(x.kind) : std::string("нет");
    };
    const std::string field = Printf("Системное устройство %d", s + 1);
    d.Field(field, name(a), name(b));
    // The memory range and the parameters are compared only when the file has the slot occupied
    // and both sides have the same kind.
    if (!a.occupied() || a.kind != b.kind) continue;
    d.Field(field + ": память параметров",
            Printf("блоки %d..%d", a.firstBlock(), a.firstBlock() + a.blockCount() - 1),
            Printf("блоки %d..%d", b.firstBlock(), b.firstBlock() + b.blockCount() - 1));
    bool differs = false;
    for (int i = 0; i < a.blockCount(); ++i) {
      const int blk = a.firstBlock() + i;
      // Block numbers past the table are skipped.
      if (blk >= kSystemDeviceBlocks || (blk > 0 && !blocksAbove0)) continue;
      // One differing block is enough, and the row says only that the parameters differ.
      differs = differs || std::memcmp(f.systemDeviceBlocks[blk], w.systemDeviceBlocks[blk], 64) != 0;
    }
    if (differs) d.Field(field + ": параметры", "отличаются", "отличаются");
  }
  const int model = f.expander(0).model();
  if (model == kModelGart) {
    if (std::memcmp(f.coordinatorData, w.coordinatorData, 64) != 0)
      d.Field("Данные КР (ТУЛВ-РС)", "отличаются", "отличаются");
    d.Field("Режим КР (ТУЛВ-РС)", std::to_string(f.systemFlags.bits(0, 4)),
            std::to_string(w.systemFlags.bits(0, 4)));
  }
  // All 255 line addresses are compared, each printed as four hex digits.
  if (model == kModelGart240) {
    for (int a = 0; a < 255; ++a)
      d.Field(Printf("Сигнальная линия: адрес %d", a + 1), Printf("%04X", f.lineAddressTable[a].get()),
              Printf("%04X", w.lineAddressTable[a].get()));
  }
}

void DiffDevices(Differ& d) {
  const int n = d.n_;
  const SystemConfig& f = d.f_;
  const SystemConfig& w = d.w_;
  // The coordinator holds its global devices; the others their copies.
  for (int a = 1; a < kSlotsPerExpander; ++a) {
    const DeviceSlot& x = f.slot(n, a);
    const DeviceSlot& y = w.slot(n, a);
    // A device absent on either side gives a single "Устройство" row and nothing more.
    if (!x.present() || !y.present()) {
      d.Device(a, "Устройство", x.present() ? DeviceName(f, n, a) : "нет",
               y.present() ? DeviceName(w, n, a) : "нет");
      continue;
    }
    // A copy of a global device keeps neither variant nor partition: the coordinator holds them.
    const bool copy = n != 0 && a >= kFirstGlobalSlot;
    if (copy) {
      // A copy of a global device is compared only by its short type name.
      d.Device(a, "Тип", ShortName(x.type(), 0), ShortName(y.type(), 0));
    } else {
      if (x.type() != y.type()) d.Device(a, "Тип", DeviceName(f, n, a), DeviceName(w, n, a));
      d.Device(a, "Вариант", std::to_string(f.variant(n, a)), std::to_string(w.variant(n, a)));
      d.Device(a, "Раздел", std::to_string(x.partition() + 1), std::to_string(y.partition() + 1));
    }
    d.Device(a, "Период контроля", SupervisionText(x.supervisionPeriod()),
             SupervisionText(y.supervisionPeriod()));
    d.Device(a, "Контроль", YesNo(x.supervisionOn()), YesNo(y.supervisionOn()));
    if (MayBeGlobalType(x.type())) d.Device(a, "Глобальное", YesNo(x.global()), YesNo(y.global()));
    // Bit 0 of typeFlags is left out of the comparison.
    d.Device(a, "Опции", Printf("%02X", x.typeFlags & 0xFE), Printf("%02X", y.typeFlags & 0xFE));
    d.Device(a, "Радиопараметры", Hex(x.radioParams, 3), Hex(y.radioParams, 3));
    // For control devices the parameter block number is always compared. The 32-byte block itself
    // is compared only on a non-copy whose two sides use the same number.
    if (IsControlType(x.type())) {
      d.Device(a, "Блок параметров", std::to_string(x.paramIndex() + 1), std::to_string(y.paramIndex() + 1));
      if (!copy && x.paramIndex() == y.paramIndex()) {
        const int k = x.paramIndex();
        if (std::memcmp(f.expander(n).controlParams[k], w.expander(n).controlParams[k], 32) != 0)
          d.Device(a, "Параметры управления", Hex(f.expander(n).controlParams[k], 32),
                   Hex(w.expander(n).controlParams[k], 32));
      }
    }
    // The coordinator's global slots also carry a 4-byte radio identifier, indexed from
    // kFirstGlobalSlot.
    if (n == 0 && a >= kFirstGlobalSlot)
      d.Device(a, "Радиоидентификатор", Hex(f.globalDeviceExtra[a - kFirstGlobalSlot], 4),
               Hex(w.globalDeviceExtra[a - kFirstGlobalSlot], 4));
  }
}

}  // namespace

std::vector<Difference> DiffExpander(const SystemConfig& file, const SystemConfig& network, int n,
                                     const ReadBackFacts& facts) {
  std::vector<Difference> out;
  // An out-of-range n gives no rows.
  if (n < 0 || n >= kExpanderCount) return out;
  Differ d(file, network, n, out);
  // The file's model, not the network's, decides which groups are compared.
  const int model = file.expander(n).model();
  // The model row appears only when the read-back set facts.setModel.
  if (facts.setModel)
    d.Field("Модель", std::string(ConfiguredModelName(model)),
            std::string(ConfiguredModelName(network.expander(n).model())));
  // The system fields are compared only when the coordinator was read locally.
  if (n == 0 && facts.local) DiffSystem(d);
  DiffExpanderSettings(d);
  if (n == 0) DiffCoordinatorTables(d, facts);
  // Partitions are skipped for kModelGart240, and their relays are compared only for kModelLodm.
  if (model != kModelGart240) DiffPartitions(d, model == kModelLodm);
  if (model == kModelLodm) DiffUsersAndRelays(d);
  DiffDevices(d);
  return out;
}

const std::vector<std::string>& FieldsNotCompared() {
  static const std::vector<std::string> fields = {
      "названия разделов и пользователей, комментарии (хранятся только в файле)",
      "частотный диапазон",
      "коды доступа расширителей и ожидающая смена кода",
      "ключи TouchMemory (кроме набора зарегистрированных ключей) и тексты системных устройств",
      "байты устройств, которые хранятся только в файле, и радиоидентификаторы локальных устройств",
      "код системы, радиоканал и радионастройки при удалённом чтении (их показывает только КР, считанный "
      "по RS-232)",
      "системные устройства: блоки параметров 1..21 у КР старой прошивки",
      "вариант и раздел копий глобальных устройств на расширителях (их хранит КР)",
      "контроль питания у расширителей ГАРТ (их прошивка держит его постоянным)",
      "отметки программирования",
  };
  return fields;
}

// Differs shows the number of rows. OtherSystem shows the unit's high code byte followed by "XX".
std::string CompareStateText(const ExpanderComparison& c) {
  switch (c.state) {
    case CompareState::NotRead:
      return "не сравнивался";
    case CompareState::Equal:
      return "совпадает";
    case CompareState::Differs:
      return Printf("отличается (%d)", static_cast<int>(c.differences.size()));
    case CompareState::Failed:
      return "не удалось считать";
    case CompareState::Unreachable:
      return "недоступен";
    case CompareState::OtherSystem:
      return Printf("расширитель другой системы (%02XXX)", c.unitCode >> 8);
    case CompareState::Clean:
      return "расширитель чист";
    case CompareState::OtherNumber:
      return "подключен другой расширитель";
  }
  return "";
}

bool CompareReport::Complete() const {
  // A report that was not started or has no expanders is never complete, and so is one where any
  // expander is in a state other than Equal or Differs.
  if (!started || expanders.empty()) return false;
  for (const ExpanderComparison& c : expanders)
    if (c.state != CompareState::Equal && c.state != CompareState::Differs) return false;
  return true;
}

bool CompareReport::Equal() const {
  // Equal needs a complete report with no rows on any expander.
  if (!Complete()) return false;
  for (const ExpanderComparison& c : expanders)
    if (!c.differences.empty()) return false;
  return true;
}

std::vector<Difference> CompareReport::AllDifferences() const {
  std::vector<Difference> all;
  for (const ExpanderComparison& c : expanders)
    all.insert(all.end(), c.differences.begin(), c.differences.end());
  return all;
}

// Collects each expander named by a row of a differing expander, without duplicates and in
// first-seen order. Coordinator table rows add the other expanders they name.
std::vector<int> CompareReport::DifferingExpanders() const {
  std::vector<int> out;
  for (const ExpanderComparison& c : expanders) {
    if (c.state != CompareState::Differs) continue;
    for (const Difference& d : c.differences)
      if (std::find(out.begin(), out.end(), d.expander) == out.end()) out.push_back(d.expander);
  }
  return out;
}

CompareReport CompareWithNetwork(const SystemConfig& file, const CompareRequest& request,
                                 OperationContext& ctx) {
  CompareReport report;
  std::vector<int> order;
  // A single requested expander must be in range, otherwise the report comes back not started.
  // With no single expander requested, the order is the coordinator plus each expander present in
  // the file.
  if (request.expander >= 0) {
    if (request.expander >= kExpanderCount) return report;
    order.push_back(request.expander);
  } else {
    for (int n = 0; n < kExpanderCount; ++n)
      if (n == 0 || file.expander(n).present()) order.push_back(n);
  }
  bool idle = false;
  // If another operation is running, the report comes back not started and nothing is read.
  if (!OperationInProgress.compare_exchange_strong(idle, true)) return report;
  report.started = true;
  report.network = std::make_unique<SystemConfig>(file);
  SystemConfig& scratch = *report.network;
  // Comparing only reads: a pending access-code change stays for the next programming.
  for (ExpanderConfig& e : scratch.expanders) e.expanderFlags.setBit(0, false);
  // Without a random source in the request, decoding uses a fixed source with the value 0.0.
  FixedRandom fallback({0.0});
  RandomSource& random = request.random ? *request.random : static_cast<RandomSource&>(fallback);

  // All rows are created first, so the report lists every chosen expander even when the loop
  // breaks early.
  for (int n : order) {
    ExpanderComparison c;
    c.expander = n;
    report.expanders.push_back(c);
  }
  {
    // The link is owned for the whole loop and pumps host messages while it waits. Ownership ends
    // with this block.
    CSerialLink::Ownership owner = ctx.link.AcquirePumping([&] { ctx.host.Pump(); });
    // One read buffer is reused for every expander.
    auto memory = std::make_unique<ReadBackMemory>();
    for (ExpanderComparison& c : report.expanders) {
      const int n = c.expander;
      // An expander the coordinator no longer knows is a difference of the
      // coordinator's table already; there is nothing to read.
      if (request.expander < 0 && n != 0 && !scratch.expander(n).present()) {
        c.state = CompareState::Unreachable;
        continue;
      }
      LinkOperation op(ctx.link, scratch, ctx.host, n);
      OperationRequest rq;
      rq.system = &scratch;
      rq.kind = kOpReadBack;
      rq.expander = n;
      rq.quiet = true;
      ReadBackFacts facts;
      ReadBackSeen seen;
      ReadBackPolicy policy;
      // No question about another system is asked; such a unit ends up as OtherSystem.
      policy.askOtherSystem = false;
      c.result = ReadExpanderMemory(op, rq, *memory, facts, policy, &seen);
      ctx.link.Close();
      c.remote = seen.remote;
      if (c.result != kOpOk) {
        // The failure is classed from what the read saw, in this order: clean, other system, other
        // number, not taken or refused on a remote read; anything else is Failed.
        c.unitCode = seen.systemCode;
        if (seen.clean) {
          c.state = CompareState::Clean;
        } else if (seen.otherSystem) {
          c.state = CompareState::OtherSystem;
        } else if (seen.otherNumber) {
          c.state = CompareState::OtherNumber;
        } else if (c.result == kOpNotTaken || (seen.remote && c.result == kOpRefused)) {
          c.state = CompareState::Unreachable;
        } else {
          c.state = CompareState::Failed;
        }
        // The link or the user ended it, or the network's coordinator is not
        // the unit on the line: what follows is not compared.
        if (c.state == CompareState::Failed || (request.expander < 0 && n == 0)) break;
        continue;
      }
      // Decoding fills scratch's expander n from the raw memory before it is compared with the
      // file.
      DecodeExpanderMemory(scratch, n, *memory, facts, random, request.newSystemOptions);
      c.differences = DiffExpander(file, scratch, n, facts);
      c.state = c.differences.empty() ? CompareState::Equal : CompareState::Differs;
    }
    ctx.link.Close();
  }
  // Released only after the link has been closed.
  OperationInProgress.store(false);
  return report;
}

void TakeNetworkSide(SystemConfig& live, const CompareReport& report) {
  if (!report.network) return;
  // The live record is copied first so its pending code-change flags can be restored after it is
  // overwritten.
  const auto keep = std::make_unique<SystemConfig>(live);
  live = *report.network;
  // Expanders not read keep their pending code change.
  for (const ExpanderComparison& c : report.expanders) {
    // Equal and Differs expanders keep the scratch flag, which was cleared before reading.
    if (c.state == CompareState::Equal || c.state == CompareState::Differs) continue;
    ExpanderConfig& e = live.expander(c.expander);
    e.expanderFlags.setBit(0, keep->expander(c.expander).codeChangePending());
  }
  for (int n = 0; n < kExpanderCount; ++n) {
    const bool listed = std::any_of(report.expanders.begin(), report.expanders.end(),
                                    [n](const ExpanderComparison& c) { return c.expander == n; });
    if (!listed) live.expander(n).expanderFlags.setBit(0, keep->expander(n).codeChangePending());
  }
  // The adopted record is marked unsaved.
  live.setSaved(false);
}

namespace {

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      out += Printf("\\u%04x", c);
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

}  // namespace

std::string DifferencesText(const CompareReport& report) {
  std::string out;
  for (const ExpanderComparison& c : report.expanders) {
    out += Printf("РР %d: %s\n", c.expander, CompareStateText(c).c_str());
    for (const Difference& d : c.differences) {
      // A row about another expander is prefixed with that expander's number, and a device row
      // with its address and name.
      std::string where = d.expander != c.expander ? Printf("РР %d ", d.expander) : "";
      if (d.address >= 0) where += Printf("адрес %d (%s) ", d.address, d.device.c_str());
      out += "  " + where + d.field + ": файл " + d.file + ", сеть " + d.network + "\n";
    }
  }
  return out;
}

std::string DifferencesJson(const CompareReport& report) {
  std::string out = "[";
  bool first = true;
  for (const Difference& d : report.AllDifferences()) {
    // Each object starts on a new indented line; an empty list prints "[]".
    out += first ? "\n  {" : ",\n  {";
    first = false;
    out += "\"expander\": " + std::to_string(d.expander);
    if (d.address >= 0) out += ", \"address\": " + std::to_string(d.address);
    out += ", \"field\": " + JsonString(d.field) + ", \"file\": " + JsonString(d.file) +
           ", \"network\": " + JsonString(d.network) + "}";
  }
  out += first ? "]\n" : "\n]\n";
  return out;
}

}  // namespace norvane
