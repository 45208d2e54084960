/*
 * Builds the installer's report of a SystemConfig in two forms: a full HTML document and a CSV
 * table with one row per device. Both walk the expanders in network-tree order from TreeOrder and
 * fill each device row from the same slot fields, so the two agree. Record texts are CP1251 fields
 * read as UTF-8, then passed through Html or CsvText before they reach the output. The record is
 * only read, never changed.
 */
#include "model/system_report.h"

#include "model/catalogue.h"
#include "model/network_tree.h"
#include "model/text_codec.h"
#include "model/text_format.h"
#include "model/topology.h"
#include "model/value_words.h"

namespace norvane {

namespace {

// Escapes only the four characters that could end a tag or attribute or start an entity. Every
// other byte is copied unchanged, including the bytes of multi-byte UTF-8 characters. For example,
// "a<b" becomes "a&lt;b", and empty input gives empty output.
std::string Html(const std::string& s) {
  std::string out;
  for (const char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Csv(std::string s) { return CsvText(std::move(s)); }

// These list helpers are given "—" as the text for an empty bit set, so a cell with nothing
// selected still shows a dash.
std::string RelayList(std::uint32_t bits) { return RelayListText(bits, "—"); }

std::string NumberList(std::uint32_t bits, int count) { return NumberListText(bits, count, "—"); }

std::string EventList(std::uint32_t bits) { return EventListText(bits, "—"); }

std::string RelayMode(int mode) { return RelayModeText(mode); }

std::string ExpanderName(const SystemConfig& sys, int n) {
  const int model = sys.expander(n).model();
  // Expander 0, the coordinator, gets its own label. Every other expander is labelled by model and
  // number.
  return n == 0 ? CoordinatorTreeLabel(model) : ExpanderTreeLabel(model, n);
}

std::string Text(const std::uint8_t* field, std::size_t size) { return ReadTextField(field, size); }

std::string PartitionName(const SystemConfig& sys, int n, int p) {
  // Partition names are stored flat, kLocalPartitions entries per expander, 16 bytes each, so p
  // must lie in 0..kLocalPartitions-1.
  return Text(sys.partitionNames[n * kLocalPartitions + p], 16);
}

std::string BandAndChannel(const SystemConfig& sys) {
  const int channel = sys.radioChannel();
  // Channels 8 and up are 868 MHz, numbered again from 1 with the raw number in brackets: channel
  // 9 shows as "канал 2 (9)". Lower channels show as 434 MHz with the raw number.
  if (channel >= 8) return Printf("868 МГц, канал %d (%d)", channel - 7, channel);
  return Printf("434 МГц, канал %d", channel);
}

// Expander numbers in the order of the network tree, with their depth.
struct TreeEntry {
  int number;
  int depth;
};

// Tree items with a negative expander number are placeholders and are skipped. Depth counts the
// parent links up to the top, less one, so an item with a single ancestor gets depth 0. The value
// only sets the HTML indent, where zero or less adds nothing.
std::vector<TreeEntry> TreeOrder(const SystemConfig& sys) {
  std::vector<TreeEntry> out;
  const NetworkTree tree = BuildNetworkTree(sys);
  for (std::size_t i = 0; i < tree.items.size(); ++i) {
    const NetworkTreeItem& item = tree.items[i];
    if (item.expander < 0) continue;
    int depth = 0;
    for (int p = item.parent; p >= 0; p = tree.items[p].parent) ++depth;
    out.push_back({item.expander, depth - 1});
  }
  return out;
}

std::string ProgrammedText(const DeviceSlot& s) {
  // A slot counts as written only when it is both not flagged notProgrammed and stored. Otherwise
  // radioPending chooses between the two "not written" texts.
  if (!s.notProgrammed() && s.stored()) return "записано";
  return s.radioPending() ? "не записано (радио)" : "не записано";
}

// The coordinator lists every slot up to the last one. Other expanders stop below
// kFirstGlobalSlot, because their global slots hold copies of the coordinator's devices, so each
// global device appears once. Slot 0 is never listed; its comment entry is the expander's own
// comment.
int LastSlot(int n) { return n == 0 ? kSlotsPerExpander - 1 : kFirstGlobalSlot - 1; }

}  // namespace

// Produces the rows the CSV is built from, one per present slot in address order within each
// tree-ordered expander.
std::vector<ReportDevice> ReportDevices(const SystemConfig& sys) {
  std::vector<ReportDevice> out;
  for (const TreeEntry& t : TreeOrder(sys)) {
    const int n = t.number;
    const ExpanderConfig& e = sys.expander(n);
    for (int a = 1; a <= LastSlot(n); ++a) {
      const DeviceSlot& s = e.slots[a];
      if (!s.present()) continue;
      ReportDevice d;
      d.expander = n;
      d.address = a;
      d.expanderName = ExpanderName(sys, n);
      d.place = FormatDeviceAddress(e.treeAddress(), a);
      d.name = DeviceListName(s.type(), sys.variant(n, a), s.global());
      d.type = DeviceListDescription(s.type(), sys.variant(n, a), s.global());
      // The stored partition is 0-based; the report shows it from 1.
      d.partition = s.partition() + 1;
      d.partitionName = PartitionName(sys, n, s.partition());
      // A global bit left on a type that cannot be global reads as not global.
      d.global = MayBeGlobalType(s.type()) && s.global();
      d.comment = Text(sys.comments[n * kSlotsPerExpander + a], 32);
      d.programmed = ProgrammedText(s);
      out.push_back(d);
    }
  }
  return out;
}

std::string SystemReportHtml(const SystemConfig& sys, const ReportInfo& info) {
  std::string h;
  h += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Отчёт о системе</title>\n";
  h += "<style>body{font-family:sans-serif;font-size:10pt} table{border-collapse:collapse;margin-bottom:8pt}"
       " td,th{border:1px solid #888;padding:2px 4px;text-align:left} th{background:#eee}</style>\n";
  h += "</head><body>\n<h1>Отчёт о конфигурации радиосистемы</h1>\n";
  h += "<p>Файл: " + Html(info.fileName) + "<br>\nДата: " + Html(info.date) + "</p>\n";
  h += "<h2>Система</h2>\n<table>\n";
  // The system code is always shown as at least four uppercase hex digits.
  h += "<tr><th>Код системы</th><td>" + Printf("%04X", sys.systemCode.get()) + "</td></tr>\n";
  h += "<tr><th>Диапазон и канал</th><td>" + BandAndChannel(sys) + "</td></tr>\n";
  h += "<tr><th>Повышенная дальность</th><td>" + YesNo(sys.systemOptions.bit(1)) + "</td></tr>\n";
  h += "<tr><th>Критерий помех</th><td>" +
       (sys.interferenceLevel == 255
            ? std::string("выключен")
            : Printf("уровень %d, %d с", sys.interferenceLevel, sys.interferenceDuration)) +
       "</td></tr>\n</table>\n";

  const std::vector<TreeEntry> order = TreeOrder(sys);
  h += "<h2>Расширители</h2>\n<table>\n<tr><th>Расширитель</th><th>Номер</th><th>Модель</th><th>Адрес</th>"
       "<th>Устройств</th><th>Комментарий</th></tr>\n";
  for (const TreeEntry& t : order) {
    const ExpanderConfig& e = sys.expander(t.number);
    int devices = 0;
    // This uses the same LastSlot bound as the device table, so global copies on non-coordinator
    // expanders are not counted.
    for (int a = 1; a <= LastSlot(t.number); ++a) devices += e.slots[a].present() ? 1 : 0;
    std::string indent;
    for (int i = 0; i < t.depth; ++i) indent += "&nbsp;&nbsp;&nbsp;&nbsp;";
    h += "<tr><td>" + indent + Html(ExpanderName(sys, t.number)) + "</td><td>" + std::to_string(t.number) +
         "</td><td>" + std::string(ConfiguredModelName(e.model())) + "</td><td>" +
         FormatAddress(e.treeAddress()) + "</td><td>" + std::to_string(devices) + "</td><td>" +
         Html(Text(sys.comments[t.number * kSlotsPerExpander], 32)) + "</td></tr>\n";
  }
  h += "</table>\n";

  // System devices appear only when a coordinator exists. Occupied slots of class 0 or 31 are left
  // out, and the section is dropped when no row remains.
  if (sys.expander(0).present()) {
    bool any = false;
    std::string rows;
    for (int s = 0; s < kSystemDeviceSlots; ++s) {
      const SystemDeviceSlot& slot = sys.systemDevices[s];
      if (!slot.occupied() || slot.deviceClass() == 0 || slot.deviceClass() == 31) continue;
      any = true;
      rows += "<tr><td>" + std::to_string(s + 1) + "</td><td>" + Html(SystemDeviceName(slot.kind)) +
              "</td></tr>\n";
    }
    if (any)
      h += "<h2>Системные устройства</h2>\n<table>\n<tr><th>№</th><th>Устройство</th></tr>\n" + rows +
           "</table>\n";
  }

  std::string marks;
  for (const TreeEntry& t : order) {
    const int n = t.number;
    const ExpanderConfig& e = sys.expander(n);
    const std::string name = Html(ExpanderName(sys, n));
    // An expander that was never programmed gets only that line; "changes not written" appears
    // only for one that was programmed before. A pending access-code change is listed separately
    // in either case.
    if (!e.programmed()) {
      marks += "<li>" + name + ": ни разу не запрограммирован</li>\n";
    } else if (e.notProgrammed()) {
      marks += "<li>" + name + ": изменения не записаны</li>\n";
    }
    if (e.codeChangePending()) marks += "<li>" + name + ": смена кода доступа не передана</li>\n";
    for (int a = 1; a <= LastSlot(n); ++a) {
      const DeviceSlot& s = e.slots[a];
      // This is the same written test as ProgrammedText, so a device is listed exactly when its
      // cell would say "не записано".
      if (!s.present() || (!s.notProgrammed() && s.stored())) continue;
      marks += "<li>" + name + ", адрес " + std::to_string(a) + " (" +
               Html(DeviceListName(s.type(), sys.variant(n, a), s.global())) + "): " + ProgrammedText(s) +
               "</li>\n";
    }
  }
  h += "<h2>Не записано в сеть</h2>\n";
  h += marks.empty() ? "<p>Всё записано.</p>\n" : "<ul>\n" + marks + "</ul>\n";

  for (const TreeEntry& t : order) {
    const int n = t.number;
    const ExpanderConfig& e = sys.expander(n);
    const int model = e.model();
    h += "<h2>" + Html(ExpanderName(sys, n)) + ", адрес " + FormatAddress(e.treeAddress()) + "</h2>\n";

    // Partitions in use or named.
    bool used[kLocalPartitions] = {};
    // A partition gets a row when a listed device uses it or when it has a name.
    for (int a = 1; a <= LastSlot(n); ++a)
      if (e.slots[a].present()) used[e.slots[a].partition()] = true;
    std::string rows;
    for (int p = 0; p < kLocalPartitions; ++p) {
      const std::string name = PartitionName(sys, n, p);
      if (!used[p] && name.empty()) continue;
      const LocalPartition& lp = e.localPartitions[p];
      std::string options;
      // Joins the settings of one partition with "; " and puts no separator before the first.
      auto add = [&](const std::string& o) { options += (options.empty() ? "" : "; ") + o; };
      if (lp.globalPartition() != 0) add(Printf("в глобальном разделе %d", lp.globalPartition()));
      // Arming and disarming delays are stored in units of 16 s: a stored 3 shows as 48 s.
      add(Printf("задержка постановки %d с, снятия %d с", 16 * lp.armingDelay(), 16 * lp.disarmingDelay()));
      if (lp.settings.bit(8)) add("пожар по первому извещателю");
      if (lp.settings.bit(9)) add("снятие сбрасывает тревоги");
      // Own relays, coordinator relays and automatic re-arming appear only for the ЛОДМ model.
      if (model == kModelLodm) {
        if (lp.ownRelays()) add("реле " + RelayList(lp.ownRelays()));
        if (lp.coordinatorRelays()) add("реле КР " + RelayList(lp.coordinatorRelays()));
        // Bit p of the expander's mask turns re-arming on for partition p. The time is stored in 4
        // s units, so 120 shows as 480 s.
        if ((sys.autoRearmMask[n].get() >> p) & 1)
          add(Printf("автоперепостановка через %d с", 4 * sys.autoRearmTime[n][p]));
      }
      rows += "<tr><td>" + std::to_string(p + 1) + "</td><td>" + Html(name) + "</td><td>" + options +
              "</td></tr>\n";
    }
    if (!rows.empty())
      h += "<h3>Разделы</h3>\n<table>\n<tr><th>№</th><th>Название</th><th>Настройки</th></tr>\n" + rows +
           "</table>\n";

    if (model == kModelLodm) {
      h += "<h3>Реле</h3>\n<table>\n<tr><th>Реле</th><th>Режим</th><th>События расширителя</th><th>События "
           "КР</th>"
           "<th>Задержка</th></tr>\n";
      for (int r = 0; r < kRelays; ++r) {
        const Relay& relay = e.relays[r];
        h += std::string("<tr><td>") + RelayName(r) + "</td><td>" + RelayMode(relay.mode()) + "</td><td>" +
             EventList(relay.ownEvents()) + "</td><td>" + EventList(relay.coordinatorEvents()) + "</td><td>" +
             std::to_string(relay.delay) + " с</td></tr>\n";
      }
      h += "</table>\n";

      rows.clear();
      for (int u = 0; u < kUsers; ++u) {
        const User& user = e.users[u];
        const std::string name = Text(sys.userNames[n * kUsers + u], 16);
        // A code of 0xFFFF marks a user without a code. Only that yes/no state reaches the report,
        // never the code.
        const bool registered = user.code.get() != 0xFFFF;
        if (!registered && name.empty()) continue;
        rows += "<tr><td>" + std::to_string(u + 1) + "</td><td>" + Html(name) + "</td><td>" +
                NumberList(user.partitions.get(), kLocalPartitions) + "</td><td>" +
                (registered ? "задан" : "не задан") + "</td></tr>\n";
      }
      if (!rows.empty())
        h += "<h3>Пользователи</h3>\n<table>\n<tr><th>№</th><th>Имя</th><th>Разделы</th><th>Код</th></tr>\n" +
             rows + "</table>\n";
    }

    rows.clear();
    for (int a = 1; a <= LastSlot(n); ++a) {
      const DeviceSlot& s = e.slots[a];
      if (!s.present()) continue;
      const int v = sys.variant(n, a);
      rows += "<tr><td>" + FormatDeviceAddress(e.treeAddress(), a) + "</td><td>" +
              Html(DeviceListName(s.type(), v, s.global())) + "</td><td>" +
              Html(DeviceListDescription(s.type(), v, s.global())) + "</td><td>" +
              std::to_string(s.partition() + 1) + "</td><td>" +
              (MayBeGlobalType(s.type()) && s.global() ? "да" : "нет") + "</td><td>" +
              Html(Text(sys.comments[n * kSlotsPerExpander + a], 32)) + "</td><td>" + ProgrammedText(s) +
              "</td></tr>\n";
    }
    h += "<h3>Устройства</h3>\n";
    // An expander with no listed device gets a short paragraph instead of an empty table.
    h += rows.empty()
             ? "<p>Нет устройств.</p>\n"
             : "<table>\n<tr><th>Адрес</th><th>Устройство</th><th>Тип</th><th>Раздел</th><th>Глобальное</th>"
               "<th>Комментарий</th><th>Запись</th></tr>\n" +
                   rows + "</table>\n";
  }
  h += "</body></html>\n";
  return h;
}

std::string CsvText(std::string s) {
  // A leading =, +, -, @, tab or CR gets an apostrophe so spreadsheets read the field as text. The
  // apostrophe is added before the quoting test, so it ends up inside any quotes.
  if (!s.empty() && std::string("=+-@\t\r").find(s[0]) != std::string::npos) s.insert(0, "'");
  // Quoting happens only when a comma, quote or line break is present. Inner quotes are doubled:
  // -5,"x" becomes "'-5,""x""".
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Numbers and the yes/no flag are written unquoted. Every text goes through CsvText, and each line
// ends with CRLF.
std::string SystemReportCsv(const SystemConfig& sys) {
  std::string out =
      "Расширитель,Номер,Адрес,Устройство,Тип,Раздел,Название раздела,Глобальное,Комментарий,Запись\r\n";
  for (const ReportDevice& d : ReportDevices(sys)) {
    out += Csv(d.expanderName) + "," + std::to_string(d.expander) + "," + Csv(d.place) + "," + Csv(d.name) +
           "," + Csv(d.type) + "," + std::to_string(d.partition) + "," + Csv(d.partitionName) + "," +
           YesNo(d.global) + "," + Csv(d.comment) + "," + Csv(d.programmed) + "\r\n";
  }
  return out;
}

}  // namespace norvane
