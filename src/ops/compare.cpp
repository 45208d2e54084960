#include "ops/compare.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "model/catalogue.h"
#include "model/random.h"
#include "model/text_codec.h"
#include "model/text_format.h"
#include "model/topology.h"
#include "model/unit_image.h"
#include "model/value_words.h"

namespace norvane {

namespace {

// ---------------------------------------------------------------------------
// Values in words

std::string Hex(const std::uint8_t* b, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += Printf(i ? " %02X" : "%02X", b[i]);
  return s;
}

std::string BitList(std::uint32_t bits, int count, int first = 1) {
  return NumberListText(bits, count, "нет", first);
}

std::string RelayList(std::uint32_t bits) { return RelayListText(bits, "нет"); }

std::string EventList(std::uint32_t bits) { return EventListText(bits, "нет"); }

std::string IntervalText(int i) {
  static const char* const kTexts[4] = {"12 с", "32 с", "1 мин", "2 мин"};
  return kTexts[i & 3];
}

std::string SupervisionText(int i) {
  static const char* const kTexts[4] = {"1,5 мин", "3 мин", "9 мин", "15 мин"};
  return kTexts[i & 3];
}

std::string DeviceName(const SystemConfig& sys, int n, int d) {
  const DeviceSlot& s = sys.slot(n, d);
  return DeviceListName(s.type(), sys.variant(n, d), s.global());
}

// Collects the differences of one expander.
class Differ {
 public:
  Differ(const SystemConfig& file, const SystemConfig& net, int n, std::vector<Difference>& out)
      : f_(file), w_(net), n_(n), out_(out) {}

  // A field of the expander (or the system, read through it).
  void Field(const std::string& field, const std::string& file, const std::string& network) {
    if (file != network) out_.push_back({n_, -1, "", field, file, network});
  }
  void Secret(const std::string& field, bool differs) {
    if (differs) out_.push_back({n_, -1, "", field, kCodeDiffers, kCodeDiffers});
  }
  void Device(int d, const std::string& field, const std::string& file, const std::string& network) {
    if (file == network) return;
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
  // Both options travel in identity byte 6, which the older firmware keeps without them.
  if (!OlderFirmware(f.modelBytes[0])) {
    d.Field("Повышенная дальность", YesNo(f.systemOptions.bit(1)), YesNo(w.systemOptions.bit(1)));
    d.Field("Глобальные разделы с клавиатур", YesNo(f.systemOptions.bit(0)), YesNo(w.systemOptions.bit(0)));
  }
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
  // The older firmware keeps no bypass bits: programming writes none.
  if (!OlderFirmware(d.f_.modelBytes[n])) {
    d.Field("Принудительный обход адресов", YesNo(d.f_.bypassForced.bit(u)), YesNo(d.w_.bypassForced.bit(u)));
    d.Field("Ручной обход адресов", YesNo(d.f_.bypassManual.bit(u)), YesNo(d.w_.bypassManual.bit(u)));
  }
  d.Field("Критерий помех: уровень", std::to_string(d.f_.interferenceLevel),
          std::to_string(d.w_.interferenceLevel));
  d.Field("Критерий помех: длительность", std::to_string(d.f_.interferenceDuration) + " с",
          std::to_string(d.w_.interferenceDuration) + " с");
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
    auto global = [](int g) { return g == 0 ? std::string("нет") : std::to_string(g); };
    d.Field(name + "глобальный раздел", global(a.globalPartition()), global(b.globalPartition()));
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
    static const char* const kLimits[4] = {"8 мин", "4 мин", "2 мин", "1 мин"};
    d.Field(name + "предел времени", kLimits[f.relayLimit[n].bits(2 * r, 2)],
            kLimits[w.relayLimit[n].bits(2 * r, 2)]);
    d.Field(name + "группа", std::to_string(f.relayGroup[n].bits(4 * r, 3) + 1),
            std::to_string(w.relayGroup[n].bits(4 * r, 3) + 1));
  }
  d.Field("Реле расширителя от его событий", RelayList(fe.descriptor.bits(21, 5)),
          RelayList(we.descriptor.bits(21, 5)));
  d.Field("Реле КР от событий расширителя", RelayList(fe.descriptor.bits(26, 5)),
          RelayList(we.descriptor.bits(26, 5)));
  d.Field("Автоматическая перепостановка разделов", BitList(f.autoRearmMask[n].get(), 16),
          BitList(w.autoRearmMask[n].get(), 16));
  for (int p = 0; p < kLocalPartitions; ++p)
    d.Field(Printf("Раздел %d: время перепостановки", p + 1),
            std::to_string(4 * f.autoRearmTime[n][p]) + " с",
            std::to_string(4 * w.autoRearmTime[n][p]) + " с");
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
  for (int k = 1; k < kExpanderCount; ++k) {
    const ExpanderConfig& a = f.expander(k);
    const ExpanderConfig& b = w.expander(k);
    d.Other(k, "Адрес в сети", a.present() ? FormatAddress(a.treeAddress()) : "нет",
            b.present() ? FormatAddress(b.treeAddress()) : "нет");
  }
  const bool blocksAbove0 = ModelCode(facts.modelByte) > 1;
  for (int s = 0; s < kSystemDeviceSlots; ++s) {
    const SystemDeviceSlot& a = f.systemDevices[s];
    const SystemDeviceSlot& b = w.systemDevices[s];
    auto name = [](const SystemDeviceSlot& x) {
      return x.occupied() ? SystemDeviceName(x.kind) : std::string("нет");
    };
    const std::string field = Printf("Системное устройство %d", s + 1);
    d.Field(field, name(a), name(b));
    if (!a.occupied() || a.kind != b.kind) continue;
    d.Field(field + ": память параметров",
            Printf("блоки %d..%d", a.firstBlock(), a.firstBlock() + a.blockCount() - 1),
            Printf("блоки %d..%d", b.firstBlock(), b.firstBlock() + b.blockCount() - 1));
    bool differs = false;
    for (int i = 0; i < a.blockCount(); ++i) {
      const int blk = a.firstBlock() + i;
      if (blk >= kSystemDeviceBlocks || (blk > 0 && !blocksAbove0)) continue;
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
    if (!x.present() || !y.present()) {
      // A device of its own that the unit does not hold gets there only by its radio search.
      const bool search = x.present() && DeviceWrittenByDeviceProgramming(f, n, a);
      d.Device(a, "Устройство", x.present() ? DeviceName(f, n, a) : "нет",
               y.present() ? DeviceName(w, n, a) : (search ? kNeedsSearch : "нет"));
      continue;
    }
    // A copy of a global device keeps neither variant nor partition: the coordinator holds them.
    const bool copy = n != 0 && a >= kFirstGlobalSlot;
    if (copy) {
      d.Device(a, "Тип", ShortName(x.type(), 0), ShortName(y.type(), 0));
    } else {
      if (x.type() != y.type()) d.Device(a, "Тип", DeviceName(f, n, a), DeviceName(w, n, a));
      // Revision 2 of the firmware keeps a fire detector without its variant.
      const bool variantKept = !(FirmwareRevision(f.modelBytes[n]) == 2 && x.type() == kTypeFireDetector);
      if (variantKept)
        d.Device(a, "Вариант", std::to_string(f.variant(n, a)), std::to_string(w.variant(n, a)));
      d.Device(a, "Раздел", std::to_string(x.partition() + 1), std::to_string(y.partition() + 1));
    }
    d.Device(a, "Период контроля", SupervisionText(x.supervisionPeriod()),
             SupervisionText(y.supervisionPeriod()));
    d.Device(a, "Контроль", YesNo(x.supervisionOn()), YesNo(y.supervisionOn()));
    if (MayBeGlobalType(x.type())) d.Device(a, "Глобальное", YesNo(x.global()), YesNo(y.global()));
    d.Device(a, "Опции", Printf("%02X", x.typeFlags & 0xFE), Printf("%02X", y.typeFlags & 0xFE));
    // A copy's radio parameters stay with the coordinator: no operation writes them here.
    if (!copy) d.Device(a, "Радиопараметры", Hex(x.radioParams, 3), Hex(y.radioParams, 3));
    if (IsControlType(x.type())) {
      d.Device(a, "Блок параметров", std::to_string(x.paramIndex() + 1), std::to_string(y.paramIndex() + 1));
      if (!copy && x.paramIndex() == y.paramIndex()) {
        const int k = x.paramIndex();
        if (std::memcmp(f.expander(n).controlParams[k], w.expander(n).controlParams[k], 32) != 0)
          d.Device(a, "Параметры управления", Hex(f.expander(n).controlParams[k], 32),
                   Hex(w.expander(n).controlParams[k], 32));
      }
    }
    if (n == 0 && a >= kFirstGlobalSlot)
      d.Device(a, "Радиоидентификатор", Hex(f.globalDeviceExtra[a - kFirstGlobalSlot], 4),
               Hex(w.globalDeviceExtra[a - kFirstGlobalSlot], 4));
  }
}

}  // namespace

std::vector<Difference> DiffExpander(const SystemConfig& file, const SystemConfig& network, int n,
                                     const ReadBackFacts& facts) {
  std::vector<Difference> out;
  if (n < 0 || n >= kExpanderCount) return out;
  Differ d(file, network, n, out);
  const int model = file.expander(n).model();
  if (facts.setModel)
    d.Field("Модель", ModelNameOf(model, n), ModelNameOf(network.expander(n).model(), n));
  if (n == 0 && facts.local) DiffSystem(d);
  DiffExpanderSettings(d);
  if (n == 0) DiffCoordinatorTables(d, facts);
  if (model != kModelGart240) DiffPartitions(d, model == kModelLodm);
  if (model == kModelLodm) DiffUsersAndRelays(d);
  DiffDevices(d);
  return out;
}

namespace {

// True when a byte of [address, address + size) belongs to the image, or
// identifies the unit (the identity block).
bool ImageCovers(const UnitImage& image, std::uint16_t address, int size) {
  for (const UnitRange& r : image.ranges)
    if (r.address < address + size && address < r.address + r.size) return true;
  return false;
}

// The memory a unit programmed from `file` holds: the image over empty
// device entries, so that bytes the compare does not read decode as the file.
void PrefillFromImage(const SystemConfig& file, int n, const UnitImage& image, ReadBackMemory& memory) {
  memory.fill(0xFF);
  for (int d = 1; d < kSlotsPerExpander; ++d)
    std::memcpy(memory.data() + 8 * d, EmptyDeviceEntry().data(), 8);
  for (const UnitRange& r : image.ranges)
    std::memcpy(memory.data() + (r.address - kReadBackBase), r.data.data(), r.size);
  for (int d = 1; d < kSlotsPerExpander; ++d) {
    const DeviceSlot& s = file.slot(n, d);
    if (s.present()) std::memcpy(memory.data() + (rom::RadioParams(d) - kReadBackBase), s.radioParams, 3);
  }
}

std::string RangeField(const SystemConfig& file, int n, const UnitRange& r) {
  switch (r.part) {
    case UnitPart::Identity:
      return "Идентификационный блок";
    case UnitPart::GlobalCopy:
      return "Копия глобального устройства";
    case UnitPart::FixedBlock:
      return "Постоянный блок прошивки";
    case UnitPart::Entry:
      return "Запись в таблице устройств";
    case UnitPart::RadioParams:
      return "Радиопараметры в памяти расширителя";
    case UnitPart::ControlBlock:
      return "Блок параметров в памяти расширителя";
    case UnitPart::SystemSlot:
    case UnitPart::SystemBlock:
      return Printf("Системное устройство %d: память", r.device + 1);
    case UnitPart::Settings:
      break;
  }
  (void)file;
  (void)n;
  if (r.address == rom::kTreeTable) return "Таблица расширителей";
  if (r.address >= rom::kGlobalMembership && r.address < rom::kGlobalMembership + 32 * kGlobalPartitions)
    return Printf("Состав глобального раздела %d", (r.address - rom::kGlobalMembership) / 32 + 1);
  return Printf("Память расширителя %04X..%04X", r.address, r.address + r.size - 1);
}

// Codes never shown: users, global partitions, link keys.
bool SecretRange(const UnitRange& r) {
  return r.address == rom::kUsersA || r.address == rom::kUsersB || r.address == rom::kGlobalCodes ||
         r.address == rom::kLinkKeys;
}

std::string RangeBytes(const UnitRange& r, const std::uint8_t* bytes) {
  std::string out;
  for (int i = 0; i < r.size; ++i) {
    if (!r.Compared(i)) {
      out += i ? " --" : "--";
      continue;
    }
    out += Printf(i ? " %02X" : "%02X", bytes[i]);
  }
  return out;
}

}  // namespace

bool ReadByCompare(std::uint16_t address, bool local) {
  if (address >= 0x6000 && address < 0x6800) return true;
  return local ? address >= 0x7600 && address < 0x7FC0 : address >= 0x7800 && address < 0x78C0;
}

std::vector<Difference> CompareExpanderMemory(const SystemConfig& file, SystemConfig& scratch, int n,
                                              const ReadBackMemory& memory, const ReadBackFacts& facts,
                                              RandomSource& random, const NewSystemOptions& options) {
  DecodeExpanderMemory(scratch, n, memory, facts, random, options);
  std::vector<Difference> out = DiffExpander(file, scratch, n, facts);
  if (n < 0 || n >= kExpanderCount) return out;
  const ExpanderConfig& fe = file.expander(n);
  if (fe.codeChangePending())
    out.push_back({n, -1, "", kPendingCodeField, "новый код (ожидает записи)", "прежний код"});

  const UnitImage image = BuildUnitImage(file, n);
  const bool local = facts.local;
  const std::vector<const UnitRange*> ranges =
      DifferingRanges(image, memory.data(), memory.size(),
                      [local](std::uint16_t address) { return ReadByCompare(address, local); });
  if (ranges.empty()) return out;
  auto said = [&out, n](int device) {
    return std::any_of(out.begin(), out.end(),
                       [n, device](const Difference& d) { return d.expander == n && d.address == device; });
  };
  std::vector<Difference> more;
  for (const UnitRange* r : ranges) {
    const bool device = r->writer == UnitWriter::Device || r->part == UnitPart::GlobalCopy;
    const int address = device ? r->device : -1;
    if (said(address)) continue;
    Difference d{n, address, "", RangeField(file, n, *r), "", ""};
    if (device) d.device = DeviceName(file, n, r->device);
    if (SecretRange(*r)) {
      d.file = d.network = kCodeDiffers;
    } else {
      d.file = RangeBytes(*r, r->data.data());
      d.network = RangeBytes(*r, memory.data() + (r->address - kReadBackBase));
    }
    more.push_back(std::move(d));
  }
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

const std::vector<std::string>& FieldsNotCompared() {
  static const std::vector<std::string> fields = [] {
    std::vector<std::string> f = {
        "названия разделов и пользователей, комментарии (хранятся только в файле)",
        "частотный диапазон (хранится только в файле)",
        "коды доступа расширителей (их проверяет подключение; ожидающая смена кода показывается как отличие)",
        "ключи TouchMemory (кроме набора зарегистрированных ключей) и тексты системных устройств",
    };
    for (Uncompared reason : UncomparedReasons()) f.push_back(UncomparedReasonText(reason));
    const std::vector<std::string> more = {
        "вариант и раздел копий глобальных устройств на расширителях и их радиопараметры (их хранит КР, в "
        "расширитель их не пишет ни одна операция)",
        "постоянный блок прошивки 78C0 при удалённом чтении (через КР эта область не читается)",
        "обход адресов и опции байта 6 у старой прошивки, вариант пожарного извещателя у ревизии 2 (эта "
        "прошивка их не хранит)",
        "контроль питания у расширителей ГАРТ (их прошивка держит его постоянным)",
        "отметки программирования",
    };
    f.insert(f.end(), more.begin(), more.end());
    return f;
  }();
  return fields;
}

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
  if (!started || expanders.empty()) return false;
  for (const ExpanderComparison& c : expanders)
    if (c.state != CompareState::Equal && c.state != CompareState::Differs) return false;
  return true;
}

bool CompareReport::Equal() const {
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
  if (request.expander >= 0) {
    if (request.expander >= kExpanderCount) return report;
    order.push_back(request.expander);
  } else {
    for (int n = 0; n < kExpanderCount; ++n)
      if (n == 0 || file.expander(n).present()) order.push_back(n);
  }
  bool idle = false;
  if (!OperationInProgress.compare_exchange_strong(idle, true)) return report;
  report.started = true;
  report.network = std::make_unique<SystemConfig>(file);
  SystemConfig& scratch = *report.network;
  // Comparing only reads: a pending access-code change stays for the next programming.
  for (ExpanderConfig& e : scratch.expanders) e.expanderFlags.setBit(0, false);
  FixedRandom fallback({0.0});
  RandomSource& random = request.random ? *request.random : static_cast<RandomSource&>(fallback);

  for (int n : order) {
    ExpanderComparison c;
    c.expander = n;
    report.expanders.push_back(c);
  }
  {
    CSerialLink::Ownership owner = ctx.link.AcquirePumping([&] { ctx.host.Pump(); });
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
      policy.askOtherSystem = false;
      // Only what the unit image names is read; elsewhere the memory holds
      // what the file would decode to, so only read bytes can differ.
      const UnitImage image = BuildUnitImage(file, n);
      PrefillFromImage(file, n, image, *memory);
      policy.wanted = [&image](std::uint16_t address, int size) { return ImageCovers(image, address, size); };
      c.result = ReadExpanderMemory(op, rq, *memory, facts, policy, &seen);
      ctx.link.Close();
      c.remote = seen.remote;
      if (c.result != kOpOk) {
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
      c.differences =
          CompareExpanderMemory(file, scratch, n, *memory, facts, random, request.newSystemOptions);
      c.state = c.differences.empty() ? CompareState::Equal : CompareState::Differs;
    }
    ctx.link.Close();
  }
  OperationInProgress.store(false);
  return report;
}

void TakeNetworkSide(SystemConfig& live, const CompareReport& report) {
  if (!report.network) return;
  const auto keep = std::make_unique<SystemConfig>(live);
  live = *report.network;
  // A pending access-code change is the installer's, not the network's: it
  // stays, with its new code, for the next connection to deliver.
  for (int n = 0; n < kExpanderCount; ++n) {
    ExpanderConfig& e = live.expander(n);
    const ExpanderConfig& before = keep->expander(n);
    e.expanderFlags.setBit(0, before.codeChangePending());
    if (before.codeChangePending())
      std::memcpy(e.newAccessCode, before.newAccessCode, sizeof e.newAccessCode);
  }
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
