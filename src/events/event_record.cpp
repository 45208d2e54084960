/*
 * Decodes the expander's log records into fields and turns each record into one or more six-cell
 * text rows for the event list and the protocol. ExpandEventRecord splits a record whose parameter
 * byte is a set of flags into one row per set bit. EventRowCells decodes each row and fills its
 * cells through helpers that choose texts by event code and source type. Those helpers take names
 * from the system configuration: device comments, user names, expander models and tree addresses.
 * EventSoundOf sorts a record by the high nibble of its code for the page's sounds.
 */
#include "events/event_record.h"

#include <string_view>

#include "model/catalogue.h"
#include "model/system_model.h"
#include "model/text_codec.h"
#include "model/text_format.h"
#include "model/topology.h"

namespace norvane {
namespace {

struct EventName {
  int code;
  std::string_view occurred;
  std::string_view ended;  // empty: the same text as occurred
};

// EventText searches this table linearly. A code missing from it gets a generic text with the code
// in hex.
constexpr EventName kEventNames[] = {
    {0x00, "Постановка под охрану", "Снятие с охраны"},
    {0x01, "Постановка под принуждением", "Снятие под принуждением"},
    {0x02, "Сброс пожаров и неисправностей", "Автоматический сброс пожаров и неисправностей"},
    {0x03, "Автоматическая постановка под охрану", "Автоматическое снятие с охраны"},
    {0x10, "Охранная тревога", "Восстановление охранной тревоги"},
    {0x11, "Пожарная тревога", "Восстановление пожарной тревоги"},
    {0x12, "Паника", "Сброс паники"},
    {0x13, "Задержка на вход", "Задержка на выход"},
    {0x14, "Пожарное внимание", "Восстановление пожарного внимания"},
    {0x15, "Пожарная тревога (аналоговая величина)", "Сброс пожарной тревоги"},
    {0x20, "Обобщенная неисправность", "Сброс обобщенной неисправности"},
    {0x21, "Разряд основной батареи", "Норма основной батареи"},
    {0x22, "Разряд резервной батареи", "Норма резервной батареи"},
    {0x23, "Отсутствие радиосвязи с дочерним устройством", "Норма радиосвязи с дочерним устройством"},
    {0x24, "Запыление дымового извещателя", "Восстановление запыления дымового извещателя"},
    {0x25, "Ручной обход адреса (manual bypass on)", "Выключение режима обхода адреса (manual bypass off)"},
    {0x26, "Автоматический обход адреса (auto bypass)",
     "Автоматическое выключение обхода адреса (auto bypass off)"},
    {0x30, "Внешняя радиопомеха расширителю", "Исчезновение внешней радиопомехи расширителю"},
    {0x31, "Разряд аккумулятора", "Восстановление аккумулятора (заряд)"},
    {0x32, "Неисправность аккумулятора", "Восстановление аккумулятора (наличие)"},
    {0x33, "Отсутствие сетевого питания", "Восстановление сетевого питания"},
    {0x34, "Обрыв связи с СЛ ''Пелмар-512''", "Восстановление связи с СЛ ''Пелмар-512''"},
    {0x35, "Отсутствие радиосвязи с дочерним расширителем",
     "Восстановление радиосвязи с дочерним расширителем"},
    {0x36, "Обрыв связи с СЛ ''Ормис-2А/4А''", "Восстановление связи с СЛ ''Ормис-2А/4А''"},
    {0x37, "Обрыв линии связи внешнего устройства с ПЦН",
     "Восстановление линии связи внешнего устройства с ПЦН"},
    {0x38, "Обрыв линии связи РР с устройством передачи извещений",
     "Восстановление линии связи РР с устройством передачи извещений"},
    {0x39, "Неисправность коммуникатора свя-зи с ПЦН", "Восстановление коммуникатора свя-зи с ПЦН"},
    {0x40, "Изменение кода доступа к расширителю", ""},
    {0x41, "Программирование расширителя", ""},
    {0x42, "Смена кода пользователя", ""},
    {0x43, "Программирование свойств системного устройства", ""},
    {0x44, "Программирование свойств дочернего устройства", ""},
    {0x45, "Удаление дочернего устройства", ""},
    {0x46, "Удаление ключа TouchMemory", "Регистрация ключа TouchMemory"},
    {0x47, "Изменение состава ключей TouchMemory", ""},
    {0x50, "Включение расширителя", "Выключение расширителя"},
    {0x51, "Включение коммуникационного устройства", "Выключение коммуникационного устройства"},
    {0x60, "Активация выхода реле", "Нормализация выхода реле"},
    {0x61, "Активация удалённого реле", "Нормализация удалённого реле"},
    {0x62, "Отключение группы исполнительных устройств", "Включение группы исполнительных устройств"},
    {0x63, "Запуск речевого оповещения", "Стоп речевого оповещения"},
    {0x64, "Команда к запуску аналоговой трансляции", "Команда к прекращению речевого оповещения"},
    {0x65, "Запуск аналоговой трансляции", "Стоп аналоговой трансляции"},
    {0x66, "Старт реле группы", "Стоп реле группы"},
    {0x70, "Вскрытие корпуса", "Корпус закрыт"},
    {0x71, "Подбор кода доступа", ""},
    {0x72, "Попытка подмены дочернего устройства", ""},
    {0x73, "Попытка подмены расширителя", ""},
    {0x74, "Попытка несанкционированного управления", ""},
    {0x75, "Попытка подмены системного устройства", ""},
};

constexpr const char* kMonthNames[12] = {"янв", "фев", "мар", "апр", "май", "июн",
                                         "июл", "авг", "сен", "окт", "ноя", "дек"};
constexpr const char* kRelayNames[kRelays] = {"Р1", "Р2", "Р3", "СО", "ЗО"};
// A cell with nothing to show gets this single space.
constexpr const char* kBlank = " ";

bool In(int c, int lo, int hi) { return c >= lo && c <= hi; }

// The comment of device address a of expander t ("" when none).
std::string CommentOf(const SystemConfig& sys, int t, int a) {
  // The masks bound t to 0..15 and a to 0..63 before indexing. For example, t = 2 and a = 5 read
  // entry 2 * kSlotsPerExpander + 5.
  return ReadTextField(sys.comments[(t & 15) * kSlotsPerExpander + (a & 63)], sizeof sys.comments[0]);
}

// The name of user a (1..30) of expander t; the list shows user u as u + 1.
std::string UserNameOf(const SystemConfig& sys, int t, int a) {
  // Address 0 and addresses above kUsers have no name. User a sits at entry a - 1 of the
  // expander's block.
  if (a < 1 || a > kUsers) return {};
  return ReadTextField(sys.userNames[(t & 15) * kUsers + (a - 1)], sizeof sys.userNames[0]);
}

std::string WithName(std::string text, const std::string& name) {
  if (!name.empty()) text += " (" + name + ")";
  return text;
}

std::string TimeCell(const EventFields& f) {
  // The month field has four bits, so values 12..15 print as two digits instead of a name. The day
  // is stored from 0, so day0 = 0 prints as 01.
  const std::string month = f.month0 < 12 ? kMonthNames[f.month0] : Printf("%02d", f.month0);
  return Printf("%02d %s %02d:%02d:%02d", f.day0 + 1, month.c_str(), f.hour, f.minute, f.second);
}

std::string ExpanderCell(const EventFields& f) {
  // For code 0x41 this column shows the parameter's low nibble instead of the logging expander.
  if (f.code == 0x41) return Printf("%d", f.parameter & 0x0F);
  return Printf("%d", f.expander);
}

std::string PartitionCell(const EventFields& f) {
  const int c = f.code, p = f.parameter;
  if (c == 0x62 || c == 0x66) return Printf("Группа: %d", p);
  if (c == 0x63) return Printf("Сообщение: %d", p & 3);
  // The bank bit chooses the temperature label over the smoke label.
  if (c == 0x15) return Printf("%s:%d", f.bank ? "Температура" : "Дым", p);
  if (c == 0x46) return Printf("Ключ TM: %d", p & 0x1F);
  // p % kRelays keeps the index inside kRelayNames for any parameter value.
  if (c == 0x60 || c == 0x61) return Printf("%s-реле", kRelayNames[p % kRelays]);
  if (In(c, 0x30, 0x35) || In(c, 0x40, 0x45) || c == 0x50 || c == 0x71 || c == 0x73) return kBlank;
  if (c == 0x70 && f.sourceType == 0) return kBlank;
  return Printf("%d", p);
}

std::string SourceCell(const EventFields& f, const SystemConfig& sys) {
  const int c = f.code, a = f.address, s = f.sourceType, t = f.expander;
  if (In(c, 0x00, 0x02) || c == 0x42 || c == 0x62 || c == 0x66) {
    // Source types 0 and 9 are users, named from the configuration. User 0 gets no name lookup.
    if (s == 0 || s == 9)
      return a != 0 ? WithName(Printf("Польз: %d", a), UserNameOf(sys, t, a)) : "Польз: 0";
    if (s == 4) return Printf("ФИЗМ: %d", a);
    if (s == 8) return Printf("Польз: %d", a);
    return kBlank;
  }
  if (c == 0x13) {
    // While this event occurs it shows the device address, with its comment for types 0 and 9.
    // When it ends it shows the user instead.
    if (f.occurred) {
      const std::string text = Printf("%d", a);
      return s == 0 || s == 9 ? WithName(text, CommentOf(sys, t, a)) : text;
    }
    return WithName("Польз: " + Printf("%d", a), UserNameOf(sys, t, a));
  }
  if (c == 0x30) return f.occurred ? Printf("%d (уровень)", a) : kBlank;
  if (c == 0x35) {
    // The child expander on branch (byte 1 bits 1..0) below the logging one;
    // an expander on the last layer has no children, and branch 0 is none.
    const std::uint32_t own = sys.expander(t).treeAddress();
    const int digit = a & 3;
    const int depth = Depth(own);
    // For example, a = 2 on an expander at depth 1 looks up the tree address with digit 2 at depth
    // 2. When no expander has it, the branch number is shown instead.
    if (digit != 0 && depth < kMaxDepth) {
      const int child = FindExpander(sys, WithDigit(own, depth + 1, digit));
      if (child >= 0) return Printf("расш-ль: %d", child);
    }
    return Printf("Ветвь: %d", a);
  }
  if (In(c, 0x43, 0x45)) return Printf("%d", f.parameter);
  if (In(c, 0x31, 0x34) || c == 0x40 || c == 0x41 || c == 0x50 || c == 0x60 || c == 0x71 || c == 0x73)
    return kBlank;
  // With source type 0 the number becomes the blank, but the device comment is still appended when
  // one exists.
  if (c == 0x70) return WithName(s == 0 ? std::string(kBlank) : Printf("%d", a), CommentOf(sys, t, a));
  return WithName(Printf("%d", a), CommentOf(sys, t, a));
}

std::string TypeCell(const EventFields& f, const SystemConfig& sys) {
  const int c = f.code, a = f.address, t = f.expander;
  if (c == 0x41 || In(c, 0x43, 0x45)) {
    if (In(a, 1, 7)) return Printf("C пом. сист.устр. %d", a);  // a Latin C, as the unit's texts have it
    if (a == 0) {
      std::string text = "С пом. ПК";
      // The row is marked remote when the programmed expander (the parameter's low nibble) is not
      // the logging one.
      if (c == 0x41 && (f.parameter & 0x0F) != t) text += " (удалённо)";
      return text;
    }
    return kBlank;
  }
  // Source type 0 is the expander itself. It is named by the model in its configuration, and an
  // absent expander gets the generic name.
  if (f.sourceType == 0) {
    const ExpanderConfig& e = sys.expander(t);
    if (!e.present()) return "РР (расширитель)";
    switch (e.model()) {
      case 1:
        return "ГАРТ (ТУЛВ-РС)";
      case 2:
        return "ГАРТ-240";
      default:
        return "ЛОДМ";
    }
  }
  return LongName(f.sourceType, f.sourceVariant);
}

}  // namespace

const std::array<const char*, kEventColumns> kEventColumnHeadings = {"Время",  "Событие",       "Номер РР",
                                                                     "Раздел", "Извещ./Польз.", "Тип"};

// Byte 0 is the code. Byte 1 holds occurred (bit 7), bank (bit 6) and address (bits 5..0), and
// byte 2 is the parameter. Byte 3 holds the type (bits 4..0) and the variant (bits 7..5). Byte 4
// holds the expander (high nibble) and the month (low nibble). The day and hour span bytes 5 and
// 6, so r[5] = 0x2B and r[6] = 0x9E give day0 5, hour (3 << 2) | 2 = 14 and minute 30.
EventFields DecodeEvent(const EventRecord& r) {
  EventFields f;
  f.code = r[0];
  f.occurred = (r[1] & 0x80) != 0;
  f.bank = (r[1] & 0x40) != 0;
  f.address = r[1] & 0x3F;
  f.parameter = r[2];
  f.sourceType = r[3] & 0x1F;
  f.sourceVariant = r[3] >> 5;
  f.expander = r[4] >> 4;
  f.month0 = r[4] & 0x0F;
  f.day0 = r[5] >> 3;
  f.hour = ((r[5] & 7) << 2) | (r[6] >> 6);
  f.minute = r[6] & 0x3F;
  f.second = r[7] & 0x3F;
  return f;
}

std::vector<EventRecord> ExpandEventRecord(const EventRecord& record) {
  const int c = record[0];
  std::vector<EventRecord> rows;
  // Codes 0x80..0x8F give no rows, so they are never listed or written.
  if (In(c, 0x80, 0x8F)) return rows;
  if (c == 0x15 || In(c, 0x30, 0x35) || In(c, 0x40, 0x46) || c == 0x63 || c == 0x73) {
    rows.push_back(record);
    return rows;
  }
  if (c == 0x60 || c == 0x61) {
    // A relay output of another expander is listed by the expander that owns it.
    if (c == 0x60 && (record[4] >> 4) != (record[1] & 0x0F)) return rows;
    // Each set relay bit becomes a row whose parameter is the relay index. For example, parameter
    // 0x05 gives rows with 0 and 2.
    for (int r = 0; r < kRelays; ++r) {
      if (record[2] & (1 << r)) {
        EventRecord row = record;
        row[2] = static_cast<std::uint8_t>(r);
        rows.push_back(row);
      }
    }
    return rows;
  }
  // For the other codes the parameter is eight flags numbered from 1, or from 9 when the bank bit
  // is set. For example, parameter 0x03 with the bank bit gives rows 9 and 10.
  const int base = (record[1] & 0x40) ? 9 : 1;
  for (int bit = 0; bit < 8; ++bit) {
    if (record[2] & (1 << bit)) {
      EventRecord row = record;
      row[2] = static_cast<std::uint8_t>(base + bit);
      rows.push_back(row);
    }
  }
  // A record with no bit set is listed once as it is, except code 0x62, which then gives no row.
  if (rows.empty() && c != 0x62) rows.push_back(record);
  return rows;
}

std::string EventText(int code, bool occurred) {
  for (const EventName& e : kEventNames) {
    // The end text is used only for a record that has ended and whose entry has one. Otherwise the
    // occurrence text is used for both.
    if (e.code == code) return std::string(occurred || e.ended.empty() ? e.occurred : e.ended);
  }
  return Printf(
      occurred ? "Нераспознанное событие (код %x,новое)" : "Нераспознанное событие (код %x,восстановл.)",
      code);
}

EventCells EventRowCells(const EventRecord& row, const SystemConfig& system) {
  const EventFields f = DecodeEvent(row);
  EventCells cells;
  cells[kEventColTime] = TimeCell(f);
  cells[kEventColEvent] = EventText(f.code, f.occurred);
  cells[kEventColExpander] = ExpanderCell(f);
  cells[kEventColPartition] = PartitionCell(f);
  cells[kEventColSource] = SourceCell(f, system);
  cells[kEventColType] = TypeCell(f, system);
  return cells;
}

std::vector<EventRow> EventRows(const EventRecord& record, const SystemConfig& system) {
  std::vector<EventRow> rows;
  for (const EventRecord& r : ExpandEventRecord(record)) rows.push_back({r, EventRowCells(r, system)});
  return rows;
}

int EventSoundOf(const EventRecord& record) {
  // Only occurring records, with bit 7 of byte 1 set, can sound. For example, 0x12 is an alarm,
  // 0x33 is a fault, and 0x4x and 0x6x codes are silent.
  if ((record[1] & 0x80) == 0) return kNoSound;
  switch (record[0] >> 4) {
    case 0x1:
    case 0x7:
      return kAlarmSound;
    case 0x2:
    case 0x3:
    case 0x5:
      return kFaultSound;
    default:
      return kNoSound;
  }
}

}  // namespace norvane
