#pragma once
// Fields of the system devices' parameter memory: the auto-dialer ПЛЕС-АВ и.1
// (12/0), the RF transmitter Селвак (12/1), the GSM modem ПЛЕС-GSM-С1 (12/2,
// three blocks, eight user phone records and their names) and the Ethernet
// unit КВЕР-10 (12/4). Same rules as model/fields.h; listed in AllFields().
//
// Scope::SystemDevice is the run of 64-byte blocks of system-device slot n
// (offsets from the start of its first block); Scope::GsmPhone is user phone
// record `item` (0..7) of the GSM modem in slot n. Numbers of two bytes are
// big-endian in this memory unless a field says otherwise (kBigEndian16).
//
// Phone numbers and IP addresses are runs of bytes rather than bits
// (RunField): packed digit strings (PackPhone/UnpackPhone) and four octets.
#include <string>

#include "model/fields.h"

namespace norvane {

// A run of bytes of a scope that holds a text: a packed phone number of
// `bytes` bytes (up to 2 × bytes characters), or an IPv4 address (4 bytes,
// first octet first).
enum class RunKind : std::uint8_t { Phone, Address };
struct RunField {
  std::string_view id;
  Scope scope;
  std::uint16_t offset;
  std::uint8_t bytes;
  RunKind kind = RunKind::Phone;
};
// The run as text (UTF-8): the unpacked number (it ends at the first empty
// nibble and after 2 × bytes characters), or "a.b.c.d". Out of range: "".
std::string ReadRun(std::span<const std::uint8_t> scope, const RunField& f);
// Writes the text: a number is packed (characters PackPhone does not know are
// skipped, the rest of the field is zero); an address must be four numbers
// 0..255 separated by dots. False when the text is not such an address or the
// run is out of range (nothing is written then).
bool WriteRun(std::span<std::uint8_t> scope, const RunField& f, std::string_view utf8);

std::span<const RunField* const> AllRunFields();
const RunField* FindRunField(std::string_view id);

// The blocks of system-device slot s as its slot says (first block, count),
// cut at the end of the block memory; empty for a free slot or a slot
// outside 0..7.
std::span<std::uint8_t> SystemDeviceBytes(SystemConfig& sys, int s);
std::span<const std::uint8_t> SystemDeviceBytes(const SystemConfig& sys, int s);
// User phone record u (16 bytes at 64 + 16 u) of the GSM modem in slot s;
// empty unless the slot's blocks reach it.
std::span<std::uint8_t> GsmPhoneBytes(SystemConfig& sys, int s, int u);

inline constexpr int kGsmPhones = 8;
inline constexpr int kGsmPhoneRecords = 64;  // offset of record 0 in the modem's blocks

namespace fields {

inline constexpr std::array<T, 2> kDialingTexts{"Тональный", "Импульсный"};
inline constexpr std::array<T, 2> kPulseRatioTexts{"2 (67 мс/33 мс)", "1.5 (60 мс/40 мс)"};
inline constexpr std::array<T, 4> kDialPauseTexts{"1 сек", "3 сек", "5 сек", "10 сек"};
inline constexpr std::array<T, 4> kLineCheckTexts{"10 мин", "1 час", "10 час", "нет"};
inline constexpr std::array<T, 2> kDialProtocolTexts{"Contact-ID", "Тимар-Т"};
inline constexpr std::array<T, 2> kInformationTexts{"Глобальные разделы/ локальные разделы",
                                                    "Локальные разделы/      адреса дочерних устройств"};
inline constexpr std::array<T, 4> kDialCycleTexts{"1", "4", "6", "9"};
inline constexpr std::array<T, 8> kTestPeriodTexts{"2 мин", "10 мин", "30 мин", "1 час",
                                                   "6 час", "12 час", "24 час", "нет"};
inline constexpr std::array<T, 8> kSelvakTestTexts{"10 мин",   "30 мин",  "1 час",   "6 часов",
                                                   "12 часов", "1 сутки", "2 суток", "1 неделя"};
inline constexpr std::array<T, 8> kSelvakPowerDelayTexts{"1 мин",  "2 мин", "5 мин",  "10 мин",
                                                         "30 мин", "1 час", "2 часа", "4 часа"};
inline constexpr std::array<T, 2> kPartitionKindTexts{"локальных", "глобальных"};
inline constexpr std::array<T, 2> kRelayOutputTexts{"Норм. разомкнутый", "Норм. замкнутый"};
inline constexpr std::array<T, 8> kCodeTexts{"0", "1", "2", "3", "4", "5", "6", "7"};
inline constexpr std::array<T, 4> kDeliveryTexts{"2 мин", "5 мин", "10 мин", "30 мин"};
inline constexpr std::array<T, 2> kSmsFormatTexts{"SMS", "EMS (\"склейка\")"};
inline constexpr std::array<T, 3> kSmsLanguageTexts{"английский", "русский", "транслитерация"};
inline constexpr std::array<T, 8> kBalanceTexts{"5", "10", "50", "100", "200", "500", "1000", "нет"};
inline constexpr std::array<T, 24> kHourTexts{"00:00", "01:00", "02:00", "03:00", "04:00", "05:00",
                                              "06:00", "07:00", "08:00", "09:00", "10:00", "11:00",
                                              "12:00", "13:00", "14:00", "15:00", "16:00", "17:00",
                                              "18:00", "19:00", "20:00", "21:00", "22:00", "23:00"};
inline constexpr std::array<T, 7> kDayTexts{"1", "2", "3", "4", "5", "6", "7"};
inline constexpr std::array<T, 3> kTestSignalTexts{"Не передавать", "Звонки без сн. трубки", "SMS"};
inline constexpr std::array<T, 3> kMethodTexts{
    "Всё - SMS", "Взятия/Снятия - звонки + звуки 2 сек, другие - SMS",
    "Взятия - звонки (режим голоса), Снятия - звонки (режим данных), другие - SMS"};
inline constexpr std::array<T, 12> kCallActionTexts{"Нет",
                                                    "Взятие/Снятие разделов",
                                                    "Взятие разделов",
                                                    "Снятие разделов",
                                                    "Старт/Стоп реле",
                                                    "Старт реле",
                                                    "Стоп реле",
                                                    "Вкл./Выкл. групп реле",
                                                    "Вкл. групп реле",
                                                    "Выкл. групп реле",
                                                    "Паника",
                                                    "Запрос состояния"};
inline constexpr std::array<T, 4> kEthernetTestTexts{"5 сек", "10 сек", "30 сек", "60 сек"};
inline constexpr std::array<T, 4> kBackupTestTexts{"10 мин", "30 мин", "1 час", "6 часов"};

// Check boxes of the event-class byte, bit k = entry k ("" for bit 5, which
// no page shows; a page that writes the byte sets it: kEventClassAlways).
inline constexpr std::array<T, 8> kEventClassTexts{"Постановки / Снятия",
                                                   "Тревоги дочерних устройств",
                                                   "Неисправности дочерних устройств",
                                                   "Неисправности расширителей",
                                                   "Программирование расширителей",
                                                   "",
                                                   "Активизация выходов",
                                                   "Взломы"};
inline constexpr std::uint32_t kEventClassAlways = 0x20;

// Codecs (fields.cpp).
extern const Codec kBigEndian16;    // a two-byte number, high byte first
extern const Codec kLowBitOnly;     // shown = bit 0; a write clears the field's other bits
extern const Codec kLowTwoBits;     // shown = bits 0-1; a write clears the field's other bits
extern const Codec kLowThreeBits;   // shown = bits 0-2; a write clears the field's other bits
extern const Codec kPairedBits;     // two bits set together when on, read from the upper one
extern const Codec kOneBased;       // stored 1..3 shown 0..2; a stored 0 reads as the first entry
extern const Codec kHourOfDay;      // 0..23, read modulo 24
extern const Codec kSelvakMinutes;  // 16-bit minutes <-> the test-period list by nearest entry
extern const Codec kSelvakDelay;    // minutes <-> the power-fault delay list by nearest entry

constexpr Field Dev(T id, int byte, int lo, int width, std::span<const T> texts = {},
                    const Codec* codec = nullptr, int min = 0, int max = -1, int size = 1,
                    Scope scope = Scope::SystemDevice) {
  return Field{.id = id,
               .scope = scope,
               .offset = static_cast<std::uint32_t>(byte),
               .size = static_cast<std::uint8_t>(size),
               .lo = static_cast<std::uint8_t>(lo),
               .width = static_cast<std::uint8_t>(width),
               .texts = texts,
               .min = min,
               .max = max,
               .mark = Mark::SaveOnly,
               .codec = codec};
}
// System-device fields name a kind in `types`: bit k = subtype k of class 12.
constexpr Field For(int subtype, Field f) {
  f.types = TypeBit(subtype);
  return f;
}
constexpr Field Number16(T id, int byte, int min, int max, Scope scope = Scope::SystemDevice) {
  return Dev(id, byte, 0, 16, {}, &kBigEndian16, min, max, 2, scope);
}
constexpr Field EventClass(T id, int byte) { return Dev(id, byte, 0, 8); }

// --- Auto-dialer ПЛЕС-АВ и.1 (one block) ---------------------------------------------
inline constexpr RunField kDialerPhone1{"dialer.phone1", Scope::SystemDevice, 0, 8};
inline constexpr RunField kDialerPhone2{"dialer.phone2", Scope::SystemDevice, 8, 8};
inline constexpr RunField kDialerPhone3{"dialer.phone3", Scope::SystemDevice, 16, 8};
inline constexpr RunField kDialerPhone4{"dialer.phone4", Scope::SystemDevice, 24, 8};
inline constexpr Field kDialerPulse = For(0, Dev("dialer.dialing", 32, 0, 1, kDialingTexts));
inline constexpr Field kDialerPulseRatio = For(0, Dev("dialer.pulseRatio", 32, 1, 1, kPulseRatioTexts));
// "Определение "ОТВЕТ СТАНЦИИ"" / "Определение "ЗАНЯТО"": the stored bits switch detection off.
inline constexpr Field kDialerAnswerDetection =
    For(0, Dev("dialer.answerDetection", 32, 2, 1, {}, &kInverted));
inline constexpr Field kDialerBusyDetection = For(0, Dev("dialer.busyDetection", 32, 3, 1, {}, &kInverted));
inline constexpr Field kDialerPause = For(0, Dev("dialer.pause", 32, 4, 2, kDialPauseTexts));
inline constexpr Field kDialerLineCheck = For(0, Dev("dialer.lineCheck", 32, 6, 2, kLineCheckTexts));
inline constexpr Field kDialerProtocol =
    For(0, Dev("dialer.protocol", 33, 0, 2, kDialProtocolTexts, &kLowBitOnly));
inline constexpr Field kDialerInformation = For(0, Dev("dialer.information", 33, 2, 1, kInformationTexts));
inline constexpr Field kDialerCycles = For(0, Dev("dialer.cycles", 33, 3, 2, kDialCycleTexts));
inline constexpr Field kDialerTestPeriod = For(0, Dev("dialer.testPeriod", 33, 5, 3, kTestPeriodTexts));
inline constexpr Field kDialerObjectAddress = For(0, Number16("dialer.objectAddress", 34, 0, 65535));
inline constexpr Field kDialerEvents = For(0, EventClass("dialer.events", 36));

// --- RF transmitter Селвак (one block) -----------------------------------------------
inline constexpr Field kSelvakObjectAddress = For(1, Number16("selvak.objectAddress", 0, 101, 4000));
// Stored minutes (little-endian); the page shows the nearest entry.
inline constexpr Field kSelvakTestPeriod =
    For(1, Dev("selvak.testPeriod", 2, 0, 16, kSelvakTestTexts, &kSelvakMinutes, 0, -1, 2));
inline constexpr Field kSelvakPowerDelay =
    For(1, Dev("selvak.powerDelay", 4, 0, 8, kSelvakPowerDelayTexts, &kSelvakDelay));
inline constexpr Field kSelvakArmingPartitions =
    For(1, Dev("selvak.armingPartitions", 5, 0, 1, kPartitionKindTexts));
inline constexpr Field kSelvakMainsSupervision =
    For(1, Dev("selvak.mainsSupervision", 5, 1, 2, {}, &kPairedBits, 0, 1));
inline constexpr Field kSelvakBatterySupervision =
    For(1, Dev("selvak.batterySupervision", 5, 3, 2, {}, &kPairedBits, 0, 1));
inline constexpr Field kSelvakRelayOutput = For(1, Dev("selvak.relayOutput", 5, 6, 1, kRelayOutputTexts));
inline constexpr Field kSelvakSendDateTime = For(1, Dev("selvak.sendDateTime", 5, 7, 1));
// Start codes on f1 (bits 0-2) and f2 (bits 4-6); bits 3 and 7 are written as 0.
inline constexpr Field kSelvakStartCodeF1 =
    For(1, Dev("selvak.startCodeF1", 6, 0, 4, kCodeTexts, &kLowThreeBits));
inline constexpr Field kSelvakStartCodeF2 =
    For(1, Dev("selvak.startCodeF2", 6, 4, 4, kCodeTexts, &kLowThreeBits));

// One row of event transfer: repetitions (bits 0-2), send on f1 (bit 4) and
// on f2 (bit 5); bits 3, 6 and 7 are written as 0.
struct SelvakRow {
  T title;
  Field repeat, f1, f2;
};
constexpr SelvakRow Row(T title, T repeat, T f1, T f2, int byte) {
  return {title, For(1, Dev(repeat, byte, 0, 4, kCodeTexts, &kLowThreeBits)), For(1, Dev(f1, byte, 4, 1)),
          For(1, Dev(f2, byte, 5, 3, {}, &kLowBitOnly, 0, 1))};
}
// Row 0 is the group "Передача событий "Селвак""; rows 1..7 the group
// "Передача событий "Мерок"". Byte 13 is not used.
inline constexpr std::array<SelvakRow, 8> kSelvakRows{
    Row("Все события", "selvak.all.repeat", "selvak.all.f1", "selvak.all.f2", 7),
    Row("Постановки / Снятия разделов", "selvak.arming.repeat", "selvak.arming.f1", "selvak.arming.f2", 8),
    Row("Тревоги дочерних устройств", "selvak.alarms.repeat", "selvak.alarms.f1", "selvak.alarms.f2", 9),
    Row("Неисправности дочерних устройств", "selvak.deviceFaults.repeat", "selvak.deviceFaults.f1",
        "selvak.deviceFaults.f2", 10),
    Row("Неисправности расширителей", "selvak.expanderFaults.repeat", "selvak.expanderFaults.f1",
        "selvak.expanderFaults.f2", 11),
    Row("Программирование расширителей", "selvak.programming.repeat", "selvak.programming.f1",
        "selvak.programming.f2", 12),
    Row("Активизация выходов", "selvak.outputs.repeat", "selvak.outputs.f1", "selvak.outputs.f2", 14),
    Row("Взломы", "selvak.tampers.repeat", "selvak.tampers.f1", "selvak.tampers.f2", 15)};

// --- GSM modem ПЛЕС-GSM-С1 (three blocks) --------------------------------------------
inline constexpr RunField kGsmPhone1{"gsm.phone1", Scope::SystemDevice, 0, 7};
inline constexpr RunField kGsmPhone2{"gsm.phone2", Scope::SystemDevice, 7, 7};
inline constexpr RunField kGsmPhone3{"gsm.phone3", Scope::SystemDevice, 14, 7};
inline constexpr RunField kGsmPhone4{"gsm.phone4", Scope::SystemDevice, 21, 7};
inline constexpr RunField kGsmSmsCentre{"gsm.smsCentre", Scope::SystemDevice, 38, 7};
inline constexpr RunField kGsmBalanceRequest{"gsm.balanceRequest", Scope::SystemDevice, 45, 7};
inline constexpr Field kGsmObjectAddress = For(2, Number16("gsm.objectAddress", 28, 0, 65535));
inline constexpr Field kGsmDeliveryTime = For(2, Dev("gsm.deliveryTime", 30, 1, 2, kDeliveryTexts));
inline constexpr Field kGsmSmsFormat = For(2, Dev("gsm.smsFormat", 30, 4, 1, kSmsFormatTexts));
inline constexpr Field kGsmSmsLanguage =
    For(2, Dev("gsm.smsLanguage", 30, 5, 2, kSmsLanguageTexts, &kOneBased));
inline constexpr Field kGsmSmsPartitions = For(2, Dev("gsm.smsPartitions", 30, 7, 1, kPartitionKindTexts));
inline constexpr Field kGsmBalanceThreshold = For(2, Dev("gsm.balanceThreshold", 31, 0, 3, kBalanceTexts));
inline constexpr Field kGsmEvents = For(2, EventClass("gsm.events", 32));
// Four digits, one per nibble, the first in the high nibble of byte 34 (the
// shown value is 0x1234 for "1234"). Masked like access codes.
inline constexpr Field kGsmSimPin{.id = "gsm.simPin",
                                  .scope = Scope::SystemDevice,
                                  .offset = 34,
                                  .size = 2,
                                  .lo = 0,
                                  .width = 16,
                                  .mark = Mark::SaveOnly,
                                  .codec = &kBigEndian16,
                                  .types = TypeBit(2),
                                  .secret = true};
inline constexpr Field kGsmTestOffHook = For(2, Dev("gsm.testWithoutOffHook", 36, 0, 3, kTestPeriodTexts));
inline constexpr Field kGsmTestConnection = For(2, Dev("gsm.testWithConnection", 36, 4, 3, kTestPeriodTexts));
inline constexpr Field kGsmTestHour = For(2, Dev("gsm.testHour", 37, 0, 5, kHourTexts, &kHourOfDay));
// Every (value + 1) days: entry k is "k + 1".
inline constexpr Field kGsmTestDays = For(2, Dev("gsm.testDays", 37, 5, 3, kDayTexts));

// User phone record (Scope::GsmPhone, 16 bytes).
constexpr Field Phone(T id, int byte, int lo, int width, std::span<const T> texts = {},
                      const Codec* codec = nullptr, int size = 1) {
  return Dev(id, byte, lo, width, texts, codec, 0, -1, size, Scope::GsmPhone);
}
// Bit g = global partition g + 1 (big-endian).
inline constexpr Field kPhonePartitions = For(2, Number16("phone.partitions", 0, 0, 65535, Scope::GsmPhone));
// Bit k = row k of the SMS event list (little-endian).
inline constexpr Field kPhoneSmsEvents = For(2, Phone("phone.smsEvents", 2, 0, 16, {}, nullptr, 2));
inline constexpr Field kPhoneRelayIncoming = For(2, Phone("phone.relayIncoming", 4, 0, 1));
inline constexpr Field kPhoneDuplicateByCalls = For(2, Phone("phone.duplicateByCalls", 4, 1, 1));
inline constexpr Field kPhoneMethod = For(2, Phone("phone.method", 4, 2, 2, kMethodTexts));
inline constexpr Field kPhoneTestSignals =
    For(2, Phone("phone.testSignals", 4, 4, 2, kTestSignalTexts, &kOneBased));
inline constexpr Field kPhoneAction = For(2, Phone("phone.action", 5, 0, 4, kCallActionTexts));
inline constexpr Field kPhoneExpander = For(2, Phone("phone.expander", 5, 4, 4));
// Bits 0-4: status requests, relay activation, reset of faults and fire
// alarms, disarming, arming by SMS.
inline constexpr Field kPhonePermissions = For(2, Phone("phone.permissions", 6, 0, 5));
inline constexpr Field kPhoneLocal = For(2, Phone("phone.local", 6, 7, 1));
inline constexpr Field kPhoneOperand = For(2, Phone("phone.operand", 7, 0, 16, {}, nullptr, 2));
// A zero first byte means the record is free.
inline constexpr RunField kPhoneNumber{"phone.number", Scope::GsmPhone, 9, 7};
// Name of user phone u (n = the modem's slot, item = u): 15 characters.
inline constexpr TextField kPhoneName{"phone.name", 88721, 16, 512, 16, kGsmPhones};

// Rows of the SMS event list: bit k of phone.smsEvents, or -1 for a separator "--------".
struct SmsEventRow {
  T text;
  int bit;
};
inline constexpr std::array<SmsEventRow, 18> kSmsEventRows{{{"Взятия/снятия", 0},
                                                            {"Сбросы", 1},
                                                            {"Перевзятия", 2},
                                                            {"Задержки", 3},
                                                            {"--------", -1},
                                                            {"Охранные тревоги", 4},
                                                            {"Пожарные тревоги", 5},
                                                            {"Пожарные внимания", 6},
                                                            {"Взломы", 7},
                                                            {"Паники", 8},
                                                            {"Принуждения", 9},
                                                            {"--------", -1},
                                                            {"Неисправности дочерних устройств", 10},
                                                            {"Неисправности расширителей", 11},
                                                            {"--------", -1},
                                                            {"Включение питания", 12},
                                                            {"Активация выходов", 13},
                                                            {"Все остальные", 14}}};

// --- Ethernet unit КВЕР-10 (one block) -----------------------------------------------
inline constexpr RunField kKverAddress{"kver.address", Scope::SystemDevice, 0, 4, RunKind::Address};
inline constexpr RunField kKverSubnetMask{"kver.subnetMask", Scope::SystemDevice, 4, 4, RunKind::Address};
inline constexpr RunField kKverGateway{"kver.gateway", Scope::SystemDevice, 8, 4, RunKind::Address};
inline constexpr Field kKverPort = For(4, Number16("kver.port", 12, 0, 65535));
inline constexpr Field kKverObjectAddress = For(4, Number16("kver.objectAddress", 14, 1, 65535));
// Backup-channel numbers: 7 bytes at the start of 8-byte slots (the eighth byte is kept).
inline constexpr RunField kKverPhone1{"kver.phone1", Scope::SystemDevice, 16, 7};
inline constexpr RunField kKverPhone2{"kver.phone2", Scope::SystemDevice, 24, 7};
inline constexpr RunField kKverPhone3{"kver.phone3", Scope::SystemDevice, 32, 7};
inline constexpr RunField kKverPhone4{"kver.phone4", Scope::SystemDevice, 40, 7};
inline constexpr Field kKverEthernetTest = For(4, Dev("kver.ethernetTest", 48, 0, 2, kEthernetTestTexts));
// Bits 2-3; bits 4-7 are written as 0.
inline constexpr Field kKverGsmTest =
    For(4, Dev("kver.gsmTest", 48, 2, 6, kBackupTestTexts, &kLowTwoBits, 0, 3));

}  // namespace fields
}  // namespace norvane
