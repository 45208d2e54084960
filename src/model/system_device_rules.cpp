/*
 * Checks and final writes for the system-device pages. SystemDeviceSheetOf decides whether a slot
 * opens a sheet. The phone, SIM PIN and address helpers turn bad entries into Refusal values.
 * NearestEntry places stored minutes on the RF transmitter's lists. The two Finish functions pass
 * chosen fields through ReadShown and WriteShown, so the blocks end up in each field codec's
 * stored form; they touch only the fields of the kind they are given.
 */
#include "model/system_device_rules.h"

#include "model/catalogue.h"
#include "model/system_device_fields.h"
#include "model/system_model.h"
#include "model/text_format.h"

namespace norvane {

// Slots outside 0..7 and kinds without a sheet leave kind at -1. A kind with a sheet keeps its
// kind even when its blocks are wrong; the refusal then gives the 1-based slot number and the
// block range it holds. For example, slot index 2 at first block 20 with three blocks is reported
// as device 3 at blocks 20..22.
SystemDeviceSheet SystemDeviceSheetOf(const SystemConfig& sys, int s) {
  SystemDeviceSheet r;
  if (s < 0 || s >= 8) return r;
  const SystemDeviceSlot& slot = sys.systemDevices[s];
  const int kind = slot.kind;
  if (kind != kKindAutoDialer && kind != kKindRfTransmitter && kind != kKindGsmModem && kind != kKindEthernet)
    return r;
  r.kind = kind;
  const int first = slot.firstBlock();
  const int count = slot.blockCount();
  if (count != DeviceBlocks(kind) || first + count > kSystemDeviceBlocks)
    r.refusal = {Printf("Параметры системного устройства %d занимают неверные блоки памяти (%d..%d).\n"
                        "Удалите устройство и добавьте его снова.",
                        s + 1, first, first + count - 1),
                 "Ошибка"};
  return r;
}

// Each character is checked before the length, so a bad character is refused even when the number
// is also too long. Bytes below 0x80 count as one character and other bytes start a two-byte one,
// which covers the Cyrillic т and п. Digits and '+' are the base set; the dialer replaces this
// set, so it refuses '+', and USSD adds '*' and '#'.
Refusal CheckPhoneNumber(std::string_view utf8, PhoneKind kind) {
  const std::size_t limit = kind == PhoneKind::Dialer ? 16 : kind == PhoneKind::Ussd ? 12 : 14;
  std::size_t count = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    std::string_view ch = utf8.substr(i, c < 0x80 ? 1 : 2);
    i += ch.size();
    ++count;
    const bool digit = ch.size() == 1 && ch[0] >= '0' && ch[0] <= '9';
    bool ok = digit || ch == "+";
    if (kind == PhoneKind::Dialer) ok = digit || ch == "t" || ch == "p" || ch == "т" || ch == "п";
    if (kind == PhoneKind::Ussd) ok = ok || ch == "*" || ch == "#";
    if (!ok) {
      if (kind == PhoneKind::Dialer)
        return {
            "Допустимые символы:\n'0'-'9' - цифры;\n't','т' - ждать гудок;\n'p','п' - выдержать паузу 0.5 с.",
            "Ошибка"};
      return {kind == PhoneKind::Ussd ? "Допустимые символы: '0'-'9', '+', '*', '#'"
                                      : "Допустимые символы: '0'-'9', '+'",
              "Ошибка"};
    }
  }
  // The limit counts characters, not bytes, so "т" costs one of the dialer's 16.
  if (count > limit)
    return {Printf("Номер телефона - не более %d символов.", static_cast<int>(limit)), "Ошибка"};
  return Accepted();
}

// Packs into a local buffer of at most 8 bytes. PackPhone skips characters it cannot map, so a
// text such as "abc" leaves the first nibble at 0 and counts as empty.
bool PhoneIsEmpty(std::string_view utf8, int fieldSize) {
  std::uint8_t field[8] = {};
  PackPhone(utf8, field, std::min(fieldSize, 8));
  return (field[0] & 0x0F) == 0;
}

// Empty text is accepted as value 0 with no refusal; any other text must be accepted by ParseCode.
ParsedPin ParseSimPin(std::string_view text) {
  ParsedPin p;
  if (text.empty()) return p;
  if (const std::optional<std::uint16_t> code = ParseCode(text)) {
    p.value = *code;
  } else {
    p.refusal = {"PIN-код SIM карты должен состоять из четырёх цифр.", "Ошибка"};
  }
  return p;
}

// Entries must be ascending. A value below the first entry or above the last returns the last
// index. On a tie the upper entry wins: with {10, 30, 60}, value 20 gives index 1 (30), and 45
// also gives index 1 (30).
int NearestEntry(int value, std::span<const int> entries) {
  if (entries.empty()) return -1;
  const int last = static_cast<int>(entries.size()) - 1;
  if (value < entries.front() || value > entries.back()) return last;
  for (int i = 0; i <= last; ++i) {
    if (value == entries[static_cast<std::size_t>(i)]) return i;
    if (value < entries[static_cast<std::size_t>(i)]) {
      const int lower = entries[static_cast<std::size_t>(i - 1)];
      const int upper = entries[static_cast<std::size_t>(i)];
      return upper - value <= value - lower ? i : i - 1;
    }
  }
  return last;
}

const char* const kSendDateTimeQuestion =
    "Передача информации о дате/времени загружает радиоканал\nдополнительной информацией. Передачу этой "
    "информации целесообразно\nвключать при наличии нескольких параллельных каналов связи между "
    "радиосистемой 'Мерок' и ПЦН.\nПередавать информацию о дате/времени?";

// string_view need not end in a null, so the caption is passed with an explicit length through
// %.*s.
Refusal AddressRefusal(std::string_view caption) {
  return {Printf("%.*s: введите IP-адрес в виде четырёх чисел от 0 до 255, разделённых точками.",
                 static_cast<int>(caption.size()), caption.data()),
          "Ошибка"};
}

namespace {
// Writes the field's shown value back, so its codec stores it in the form the
// device expects.
void Rewrite(std::span<std::uint8_t> blocks, const Field& f) { WriteShown(blocks, f, ReadShown(blocks, f)); }
}  // namespace

// Kinds other than the four with sheets are left untouched.
void FinishSystemDevicePage(std::span<std::uint8_t> blocks, int kind) {
  switch (kind) {
    case kKindAutoDialer:
      Rewrite(blocks, fields::kDialerProtocol);
      // Reads the protocol again after Rewrite, so the check sees the stored form.
      if (ReadShown(blocks, fields::kDialerProtocol) == 1) WriteShown(blocks, fields::kDialerInformation, 1);
      break;
    case kKindRfTransmitter:
      Rewrite(blocks, fields::kSelvakTestPeriod);
      Rewrite(blocks, fields::kSelvakStartCodeF1);
      Rewrite(blocks, fields::kSelvakStartCodeF2);
      break;
    case kKindGsmModem:
      WriteShown(blocks, fields::kGsmEvents,
                 ReadShown(blocks, fields::kGsmEvents) | fields::kEventClassAlways);
      break;
    case kKindEthernet:
      Rewrite(blocks, fields::kKverGsmTest);
      break;
    default:
      break;
  }
}

// Called for the additional-settings dialog; only the auto-dialer and the RF transmitter write
// anything here.
void FinishSystemDeviceDialog(std::span<std::uint8_t> blocks, int kind) {
  if (kind == kKindAutoDialer) {
    WriteShown(blocks, fields::kDialerEvents,
               ReadShown(blocks, fields::kDialerEvents) | fields::kEventClassAlways);
  } else if (kind == kKindRfTransmitter) {
    Rewrite(blocks, fields::kSelvakPowerDelay);
    Rewrite(blocks, fields::kSelvakMainsSupervision);
    Rewrite(blocks, fields::kSelvakBatterySupervision);
    for (const fields::SelvakRow& row : fields::kSelvakRows) {
      Rewrite(blocks, row.repeat);
      Rewrite(blocks, row.f2);
    }
  }
}

}  // namespace norvane
