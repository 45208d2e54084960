/*
 * Builds the HTML handover act of a walk test: a header table with system code, dates, names and
 * totals, device tables per group with coloured rows, a list of untested devices, the five weakest
 * measured links, the system devices that the walk does not test, and signature lines. WalkDevices
 * and CountWalk give the same device list and totals the walk verb uses, and every per-device cell
 * is looked up through walk.Find, where a null result reads as not tested. User-supplied text
 * passes through Html or Blank before it enters the page.
 */
#include "commissioning/walk_act.h"

#include <algorithm>

#include "model/text_format.h"

namespace norvane {

namespace {

// Escapes the four characters that could break element text or a double-quoted attribute;
// apostrophes pass through.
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

// Background of a row by its state: untested red, remarks yellow.
const char* RowStyle(WalkState s) {
  switch (s) {
    case WalkState::kNotTested:
      return " class=\"untested\"";
    case WalkState::kTestedWithRemark:
      return " class=\"remark\"";
    case WalkState::kTested:
      break;
  }
  return "";
}

// A mark the act keeps in black and white too.
const char* StateMark(WalkState s) {
  switch (s) {
    case WalkState::kNotTested:
      return "✗ ";
    case WalkState::kTestedWithRemark:
      return "! ";
    case WalkState::kTested:
      break;
  }
  return "✓ ";
}

// Empty text shows as an em dash, so a blank installer or customer still fills the cell.
std::string Blank(const std::string& s) { return s.empty() ? "—" : Html(s); }

}  // namespace

// Only non-system devices with a non-zero weakest level count as measured, so Find is non-null
// inside the comparator. The stable sort puts the lowest levels first and keeps device order on
// ties; the list is then cut to limit.
std::vector<WalkDevice> WeakestLinks(const WalkTest& walk, const std::vector<WalkDevice>& devices,
                                     int limit) {
  std::vector<WalkDevice> measured;
  for (const WalkDevice& d : devices) {
    if (d.group == WalkGroup::kSystem) continue;
    const WalkResult* r = walk.Find(d.expander, d.address);
    if (r != nullptr && r->weakestLevel != 0) measured.push_back(d);
  }
  std::stable_sort(measured.begin(), measured.end(), [&walk](const WalkDevice& a, const WalkDevice& b) {
    return walk.Find(a.expander, a.address)->weakestLevel < walk.Find(b.expander, b.address)->weakestLevel;
  });
  if (static_cast<int>(measured.size()) > limit) measured.resize(static_cast<std::size_t>(limit));
  return measured;
}

std::string WalkActHtml(const SystemConfig& sys, const WalkTest& walk, const WalkActInfo& info) {
  const std::vector<WalkDevice> devices = WalkDevices(sys);
  const WalkCount count = CountWalk(walk, devices);
  std::string h;
  h += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Акт пуско-наладки</title>\n";
  h += "<style>body{font-family:sans-serif;font-size:10pt} table{border-collapse:collapse;margin-bottom:8pt}"
       " td,th{border:1px solid #888;padding:2px 4px;text-align:left} th{background:#eee}"
       " tr.untested td{background:#f8d0d0} tr.remark td{background:#fff0b0}"
       " table.sign td{border:none}</style>\n";
  h += "</head><body>\n<h1>Акт пуско-наладки радиосистемы</h1>\n";
  h += "<table>\n";
  // The system code prints as four upper-case hex digits, e.g. 0x1A2B gives "1A2B".
  h += "<tr><th>Система</th><td>код " + Printf("%04X", sys.systemCode.get()) + ", файл " +
       Html(info.fileName) + "</td></tr>\n";
  h += "<tr><th>Дата акта</th><td>" + Html(info.date) + "</td></tr>\n";
  // An explicit end time from the caller wins; otherwise the time of the walk's last event is
  // used.
  const std::int64_t end = info.endedAt != 0 ? info.endedAt : walk.lastAt;
  h += "<tr><th>Проверка</th><td>" +
       (walk.Started() ? "с " + WalkTimeText(walk.startedAt) + " по " + WalkTimeText(end)
                       : std::string("не проводилась")) +
       "</td></tr>\n";
  h += "<tr><th>Монтажник</th><td>" + Blank(info.installer) + "</td></tr>\n";
  h += "<tr><th>Заказчик</th><td>" + Blank(info.customer) + "</td></tr>\n";
  // Untested is total minus tested, e.g. 12 of 15 tested gives 3.
  h += "<tr><th>Итог</th><td>" + WalkCountText(count) +
       Printf(", с замечаниями %d, не проверено %d", count.remarks, count.total - count.tested) +
       "</td></tr>\n</table>\n";

  // The lambda appends nothing for a group without devices, so an empty group leaves no heading
  // and no empty table.
  const auto table = [&](WalkGroup group, const char* title) {
    std::string rows;
    for (const WalkDevice& d : devices) {
      if (d.group != group) continue;
      const WalkResult* r = walk.Find(d.expander, d.address);
      const WalkState s = WalkStateOf(r);
      rows += std::string("<tr") + RowStyle(s) + "><td>" + Html(d.expanderName) + "</td><td>" +
              Html(d.place) + "</td><td>" + Html(d.name) + "</td><td>" + std::to_string(d.partition) +
              "</td><td>" + Html(d.comment) + "</td><td>" + WalkTriggerText(r) + "</td><td>" +
              Html(WalkTamperText(r)) + "</td><td>" + Html(WalkLinkText(r)) + "</td><td>" +
              Html(WalkPowerText(r)) + "</td><td>" + StateMark(s) + Html(WalkStateText(r)) + "</td></tr>\n";
    }
    // An empty rows string means no device of this group exists; no heading is emitted then.
    if (rows.empty()) return;
    h += std::string("<h2>") + title +
         "</h2>\n<table>\n<tr><th>Расширитель</th><th>Адрес</th>"
         "<th>Устройство</th><th>Раздел</th><th>Комментарий</th><th>Сработка</th><th>Вскрытие</th>"
         "<th>Связь</th><th>Питание</th><th>Результат</th></tr>\n" +
         rows + "</table>\n";
  };
  table(WalkGroup::kLocal, "Устройства");
  table(WalkGroup::kGlobal, "Глобальные устройства");

  // Only devices still kNotTested are listed; devices with remarks appear in the tables but not
  // here.
  std::string untested;
  for (const WalkDevice& d : devices) {
    if (d.group == WalkGroup::kSystem ||
        WalkStateOf(walk.Find(d.expander, d.address)) != WalkState::kNotTested)
      continue;
    untested += "<li>" + Html(d.expanderName) + ", " + Html(d.place) + " — " + Html(d.name) +
                (d.comment.empty() ? "" : " (" + Html(d.comment) + ")") + "</li>\n";
  }
  if (!untested.empty()) h += "<h2>Не проверены</h2>\n<ul>\n" + untested + "</ul>\n";

  const std::vector<WalkDevice> weakest = WeakestLinks(walk, devices, 5);
  h += "<h2>Самые слабые каналы связи</h2>\n";
  if (weakest.empty()) {
    h += "<p>нет измерений</p>\n";
  } else {
    h += "<table>\n<tr><th>Расширитель</th><th>Адрес</th><th>Устройство</th><th>Минимум</th><th>Оценка</th></"
         "tr>\n";
    for (const WalkDevice& d : weakest) {
      const WalkResult* r = walk.Find(d.expander, d.address);
      // Rows whose weakest level WeakLevel rejects are marked with the remark class; the level
      // prints as 1.5 times the stored value, rounded to whole dB.
      const bool weak = WeakLevel(r->weakestLevel);
      h += std::string("<tr") + (weak ? " class=\"remark\"" : "") + "><td>" + Html(d.expanderName) +
           "</td><td>" + Html(d.place) + "</td><td>" + Html(d.name) + "</td><td>" +
           Printf("%.0f dB", 1.5 * r->weakestLevel) + "</td><td>" + (weak ? "слабая связь" : "норма") +
           "</td></tr>\n";
    }
    h += "</table>\n";
  }

  std::string system;
  for (const WalkDevice& d : devices) {
    if (d.group != WalkGroup::kSystem) continue;
    system += "<tr><td>" + std::to_string(d.address) + "</td><td>" + Html(d.name) + "</td></tr>\n";
  }
  // System devices get their own table, listed by address and name only, since the walk leaves
  // them out of its counts.
  if (!system.empty())
    h += "<h2>Системные устройства (обходом не "
         "проверяются)</h2>\n<table>\n<tr><th>№</th><th>Устройство</th></tr>\n" +
         system + "</table>\n";

  // Signature lines, with room to sign (the print layout takes table attributes, not padding).
  h += "<p>&nbsp;</p>\n<table class=\"sign\" border=\"0\" cellpadding=\"10\" width=\"100%\">\n";
  // Each line shows the role, the name or a dash, and blanks to sign and date by hand.
  const auto signLine = [&h](const char* role, const std::string& name) {
    h += std::string("<tr><td width=\"40%\">") + role + ": " + Blank(name) +
         "</td><td>______________________ (подпись)</td><td>«____» ____________ 20___ г.</td></tr>\n";
  };
  signLine("Монтажник", info.installer);
  signLine("Заказчик", info.customer);
  h += "</table>\n";
  h += "</body></html>\n";
  return h;
}

}  // namespace norvane
