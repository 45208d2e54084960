/*
 * Holds the names, list texts, add-device lists, model labels and firmware messages behind the
 * catalogue. The short-name and long-name tables are built at compile time from a list of named
 * (type, variant) pairs, and static_asserts pin sample cells. A static_assert also checks that the
 * global add-device entries agree with MayBeGlobalType. Labels that depend on the expander model
 * first pass the model through KnownModel, so the unused value 3 behaves like ЛОДМ. Refusal
 * messages splice a device's long name into fixed texts, and system-device names are chosen by the
 * class and subtype packed into one byte.
 */
#include "model/catalogue.h"

#include <cstdio>
#include <initializer_list>

#include "model/text_format.h"

namespace norvane {
namespace {

using NameTable = std::array<std::array<std::string_view, kVariantCount>, kTypeCodeCount>;

// One named cell of the name tables: its type code and variant, and both of its names.
struct NamedVariant {
  int type;
  int variant;
  std::string_view shortName;
  std::string_view longName;
};

// Cells not listed here stay blank. Both variants of type 13 share one short name and differ only
// in the long name.
constexpr NamedVariant kNamedVariants[] = {
    {0, 0, "ЛОДМ", "ЛОДМ"},
    {1, 0, "Ломин-Р", "Ломин-Р (Охранный инфракрасный)"},
    {1, 1, "Ломин-5Р", "Ломин-5Р (ИК с защитой от животных)"},
    {1, 2, "Тимар-Р", "Тимар-Р (Охранный радиоволновый)"},
    {2, 0, "Кестра-Р", "Кестра-Р (Пожарный дымовой/тепловой)"},
    {2, 1, "Кестра-ДТР", "Кестра-ДТР (Пожарный комбинированный)"},
    {2, 2, "Кестра-ДР", "Кестра-ДР (Пожарный дымовой)"},
    {2, 3, "Кестра-ТР", "Кестра-ТР (Пожарный тепловой)"},
    {3, 0, "МОЛТ", "МОЛТ (Магнитоконтактный/универсальный)"},
    {4, 0, "ФИЗМ", "ФИЗМ (Брелок управления)"},
    {5, 0, "КАЛД-Р", "КАЛД-Р (Пожарный ручной)"},
    {6, 0, "ЛУРК-Р", "ЛУРК-Р (Исполнительный блок и.1)"},
    {7, 0, "Вильда-Р", "Вильда-Р (Охранный акустический)"},
    {7, 1, "Вильда-2Р", "Вильда-2Р (Охранный акустический)"},
    {8, 0, "НОРК", "НОРК (Пульт управления)"},
    {8, 1, "ДИЛМ RS-RF", "ДИЛМ RS-RF (Преобразователь RS232-радио)"},
    {8, 2, "ТЕМБ", "ТЕМБ (Пожарный НОРК)"},
    {9, 0, "ВАЛК-Р", "ВАЛК-Р (Локальный пульт)"},
    {10, 0, "ВАЛК", "ВАЛК"},
    {11, 0, "ЛУРК-Р2", "ЛУРК-Р2 (Исполнительный блок и.2)"},
    {11, 1, "Гулен-Р", "Гулен-Р (Звуковой оповещатель)"},
    {12, 0, "ПЛЕС-АВ и.1", "ПЛЕС-АВ и.1 (автодозвон)"},
    {12, 1, "Селвак", "Селвак (RF передатчик 146-176 МГц)"},
    {12, 2, "ПЛЕС-GSM-С1", "ПЛЕС-GSM-С1 (GSM-модем)"},
    {12, 3, "ДОНТ СПИ Фенвик-20", "ДОНТ СПИ Фенвик-20"},
    {12, 4, "КВЕР-10С", "КВЕР-10 (Ethernet)"},
    {13, 0, "Дорин-Р", "Дорин-Р (Речевой оповещатель)"},
    {13, 1, "Дорин-Р", "Дорин-Р (Реч.опов. с возм.радиотрансл.)"},
    {14, 0, "ЖАРМ-Р", "ЖАРМ-Р (Блок управления и контроля)"},
    {14, 1, "ЖАРМ-Р(ШС2)", "ЖАРМ-Р (ШС2)"},
    {14, 2, "ЖАРМ-Р(ШС3)", "ЖАРМ-Р (ШС3)"},
    {14, 3, "ЖАРМ-Р(ШС4)", "ЖАРМ-Р (ШС4)"},
};

// Codes 15..31 have no device behind them; variant 0 carries the number.
constexpr std::string_view kNumberedTypes[] = {
    "Тип 15", "Тип 16", "Тип 17", "Тип 18", "Тип 19", "Тип 20", "Тип 21", "Тип 22", "Тип 23",
    "Тип 24", "Тип 25", "Тип 26", "Тип 27", "Тип 28", "Тип 29", "Тип 30", "Тип 31",
};
// Guarantees one numbered text for each code from 15 to 31.
static_assert(std::size(kNumberedTypes) == kTypeCodeCount - 15);

// Every cell starts as a single blank. Codes 15..31 then get their number at variant 0 only, and
// the named list fills in its cells. Because it is constexpr, both tables exist at compile time.
constexpr NameTable BuildNameTable(bool longNames) {
  NameTable table{};
  for (auto& row : table) row.fill(" ");
  for (int t = 15; t < kTypeCodeCount; ++t) table[t][0] = kNumberedTypes[t - 15];
  for (const NamedVariant& v : kNamedVariants)
    table[v.type][v.variant] = longNames ? v.longName : v.shortName;
  return table;
}

constexpr NameTable kTypeShortNames = BuildNameTable(false);
constexpr NameTable kTypeLongNames = BuildNameTable(true);

// These pin one named cell and one blank cell. Cell (20, 1) stays blank because numbered codes
// fill only variant 0.
static_assert(kTypeShortNames[12][4] == "КВЕР-10С");
static_assert(kTypeLongNames[12][4] == "КВЕР-10 (Ethernet)");
static_assert(kTypeShortNames[20][1] == " ");

// A type outside 0..31 gets its number text. The variant is masked, so variant 9 reads the cell of
// variant 1.
std::string TableName(const NameTable& table, int type, int variant) {
  if (type < 0 || type >= kTypeCodeCount) return TypeNumberText(type);
  return std::string(table[type][variant & 7]);
}

// --- add-device catalogue --------------------------------------------------

constexpr AddDeviceEntry kSecurityDetectorEntries[] = {
    {"Ломин-Р (Инфракрасный)", 1, 0, false},
    {"Ломин-5Р (ИК с защитой от животных)", 1, 1, false},
    {"МОЛТ (Герконовый/универсальный)", 3, 0, false},
    {"Вильда-Р (Акустический разбития стекла)", 7, 0, false},
};
// The fire list repeats МОЛТ (type 3) as an input module. Whether it counts as a fire detector
// depends on its typeFlags, not on this entry.
constexpr AddDeviceEntry kFireDetectorEntries[] = {
    {"Кестра-ДТР (Комбинированный)", 2, 1, false}, {"Кестра-ДР (Дымовой)", 2, 2, false},
    {"Кестра-ТР (Тепловой)", 2, 3, false},         {"КАЛД-Р (Пожарный ручной)", 5, 0, false},
    {"МОЛТ (Входной модуль)", 3, 0, false},
};
// Global forms carry code + 0x80 and are marked coordinator-only, so AddDeviceLists offers them
// only for expander 0.
constexpr AddDeviceEntry kControlDeviceEntries[] = {
    {"ФИЗМ (Брелок управления)", 4, 0, false},
    {"ВАЛК-Р (Пульт управления локальный)", 9, 0, false},
    {"ЖАРМ-Р (Блок управления/контроля)", 14, 0, false},
    {"ФИЗМ-ГЛОБ (Брелок управления глоб.)", 4 + kGlobalCodeFlag, 0, true},
    {"ВАЛК-ГЛОБ (Пульт управления глоб.)", 9 + kGlobalCodeFlag, 0, true},
};
// The voice annunciator has only a local entry; GlobalEntriesAreSound rejects a global one.
constexpr AddDeviceEntry kActuatorEntries[] = {
    {"ЛУРК-Р (Исполнительный и.1)", 6, 0, false},
    {"ЛУРК-Р2 (Исполнительный и.2)", 11, 0, false},
    {"Гулен-Р (Звуковой оповещатель)", 11, 1, false},
    {"Дорин-Р (Речевой оповещатель)", 13, 0, false},
    {"ЛУРК-Р ГЛОБ. (Исполнительный глобальный)", 6 + kGlobalCodeFlag, 0, true},
    {"ЛУРК-Р2 ГЛОБ. (Исполнительный глобальный и.2)", 11 + kGlobalCodeFlag, 0, true},
    {"Гулен-Р ГЛОБ. (Оповещатель глоб.)", 11 + kGlobalCodeFlag, 1, true},
};

// Global forms exist only for types that may be global, and the voice
// annunciator is never offered as one.
constexpr bool GlobalEntriesAreSound() {
  // Only the control and actuator lists are scanned, because the detector lists have no global
  // forms. The function runs in a static_assert, so a mismatched entry stops the build.
  for (std::span<const AddDeviceEntry> list : {std::span<const AddDeviceEntry>(kControlDeviceEntries),
                                               std::span<const AddDeviceEntry>(kActuatorEntries)}) {
    for (const AddDeviceEntry& e : list) {
      // An entry's coordinator-only flag must equal its global bit in both directions.
      if (IsGlobalAddCode(e.code) != e.coordinatorOnly) return false;
      const int type = TypeOfAddCode(e.code);
      if (IsGlobalAddCode(e.code) && (!MayBeGlobalType(type) || type == kTypeVoice)) return false;
    }
  }
  return true;
}

}  // namespace

// For example, 20 gives "Тип 20".
std::string TypeNumberText(int code) { return Printf("Тип %d", code); }

// Both names read cells of the compile-time tables built above.
std::string ShortName(int type, int variant) { return TableName(kTypeShortNames, type, variant); }
std::string LongName(int type, int variant) { return TableName(kTypeLongNames, type, variant); }

// --- device list --------------------------------------------------------------

namespace {

// The pair of texts one device shows in the "Устройство" and "Тип" columns.
struct ListText {
  std::string_view name;
  std::string_view description;
};

// Name and description per type, variant and global form; false for a type
// the list has no texts for. Variants of 11 and 13 without texts show empty.
bool ListTexts(int type, int variant, bool global, ListText& out) {
  // Types 0, 8, 10, 12 and 15 and up reach the default branch. The callers then show kUnknownName
  // and the type number.
  switch (type) {
    case 1:
      // Every variant other than 1, including 2 (Тимар-Р in the name tables), shows the Ломин-Р
      // texts.
      out = variant == 1 ? ListText{"Ломин-5Р", "ИК с защитой от животных"}
                         : ListText{"Ломин-Р", "ИК извещатель"};
      return true;
    case 2: {
      static constexpr ListText kFire[] = {
          {"Кестра-Р", "Пожарный дымовой/тепловой извещатель"},
          {"Кестра-ДТР", "Пожарный комбинированный извещатель"},
          {"Кестра-ДР", "Пожарный дымовой извещатель"},
          {"Кестра-ТР", "Пожарный тепловой извещатель"},
      };
      // A variant outside 0..3 falls back to the Кестра-Р texts.
      out = kFire[(variant >= 0 && variant <= 3) ? variant : 0];
      return true;
    }
    case 3:
      out = {"МОЛТ", "Магнитоконтактный извещатель"};
      return true;
    case 4:
      // The global flag changes the texts only for types 4, 6, 9, 11 and 13.
      out = global ? ListText{"ФИЗМ - ГЛОБ", "Радиобрелок глобальный"}
                   : ListText{"ФИЗМ", "Радиобрелок управления"};
      return true;
    case 5:
      out = {"КАЛД-Р", "Пожарный ручной"};
      return true;
    case 6:
      out = global ? ListText{"ЛУРК-Р-ГЛОБ", "Исполнительный блок и.1 глобальный"}
                   : ListText{"ЛУРК-Р", "Исполнительный блок и.1"};
      return true;
    case 7:
      out = {variant == 1 ? "Вильда-2Р" : "Вильда-Р", "Акустический разбития стекла"};
      return true;
    case 9:
      // A global keypad changes its name only; the description is the same.
      out = {global ? "ВАЛК-Р - ГЛОБ" : "ВАЛК-Р", "Пульт управления локальный"};
      return true;
    case 11:
      if (variant == 0) {
        out = global ? ListText{"ЛУРК-Р и.2 - ГЛОБ", "Исполнительный блок и.2 глобальный"}
                     : ListText{"ЛУРК-Р и.2", "Исполнительный блок и.2"};
      } else if (variant == 1) {
        out = global ? ListText{"Гулен-Р - ГЛОБ", "Звуковой оповещатель глобальный"}
                     : ListText{"Гулен-Р", "Звуковой оповещатель"};
      } else {
        out = {"", ""};
      }
      return true;
    case 13:
      // The global test comes before the variant test, so both known variants show the same global
      // texts.
      if (variant != 0 && variant != 1) {
        out = {"", ""};
      } else if (global) {
        out = {"Дорин-Р - ГЛОБ", "Речевой оповещатель глобальный"};
      } else if (variant == 0) {
        out = {"Дорин-Р", "Речевой оповещатель"};
      } else {
        out = {"Дорин-Р(+ТР)", "Речевой оповещатель (с возм. радиотрансл.)"};
      }
      return true;
    case 14:
      out = {"ЖАРМ-Р", "Блок управления и контроля радиоканальный"};
      return true;
    default:
      return false;
  }
}

}  // namespace

// An unknown type shows "Неизв." here but its number in DeviceListDescription; type 12, for
// example, gives "Неизв." and "Тип 12".
std::string DeviceListName(int type, int variant, bool global) {
  ListText t;
  if (!ListTexts(type, variant, global, t)) return std::string(kUnknownName);
  return std::string(t.name);
}

std::string DeviceListDescription(int type, int variant, bool global) {
  ListText t;
  if (!ListTexts(type, variant, global, t)) return TypeNumberText(type);
  return std::string(t.description);
}

// --- add-device catalogue ----------------------------------------------------

static_assert(GlobalEntriesAreSound());

std::string_view AddDeviceGroupCaption(AddDeviceGroup group) {
  switch (group) {
    case AddDeviceGroup::kSecurityDetectors:
      return "Извещатели охранные";
    case AddDeviceGroup::kFireDetectors:
      return "Извещатели пожарные";
    case AddDeviceGroup::kControlDevices:
      return "Устройства управления";
    case AddDeviceGroup::kActuators:
      return "Исполнительные устройства";
  }
  // Reached only for a value outside the four enumerators, which has no caption.
  return {};
}

std::span<const AddDeviceEntry> AddDeviceCatalogue(AddDeviceGroup group) {
  switch (group) {
    case AddDeviceGroup::kSecurityDetectors:
      return kSecurityDetectorEntries;
    case AddDeviceGroup::kFireDetectors:
      return kFireDetectorEntries;
    case AddDeviceGroup::kControlDevices:
      return kControlDeviceEntries;
    case AddDeviceGroup::kActuators:
      return kActuatorEntries;
  }
  // The same fallback gives an empty list.
  return {};
}

bool IsAddDeviceGroupEnabled(AddDeviceGroup group, int model) {
  // Only the security-detector group depends on the model; model 3 leaves it enabled.
  if (group == AddDeviceGroup::kSecurityDetectors) return model != kModelGart && model != kModelGart240;
  return true;
}

// The lists come out in enumerator order. For expander 2 of model ГАРТ, the security list is
// disabled and empty, fire keeps 5 entries, control 3 and actuators 4, because the
// coordinator-only entries are dropped.
std::array<AddDeviceList, kAddDeviceGroupCount> AddDeviceLists(int expanderNumber, int model) {
  std::array<AddDeviceList, kAddDeviceGroupCount> lists;
  for (int g = 0; g < kAddDeviceGroupCount; ++g) {
    const auto group = static_cast<AddDeviceGroup>(g);
    AddDeviceList& list = lists[g];
    list.group = group;
    list.caption = AddDeviceGroupCaption(group);
    list.enabled = IsAddDeviceGroupEnabled(group, model);
    if (!list.enabled) continue;
    for (const AddDeviceEntry& e : AddDeviceCatalogue(group)) {
      if (e.coordinatorOnly && expanderNumber != 0) continue;
      list.entries.push_back(e);
    }
  }
  return lists;
}

// --- expander models -----------------------------------------------------------

namespace {

// The 2-bit `model` field can hold 3, which names no model; the tree shows it
// like a ЛОДМ, and so do the other texts here.
int KnownModel(int model) { return (model == kModelGart || model == kModelGart240) ? model : kModelLodm; }

}  // namespace

std::string CoordinatorTreeLabel(int model) {
  static constexpr std::string_view kLabels[] = {"КР (ЛОДМ 0)", "КР (ТУЛВ-РС 0)", "КР (ГАРТ-240 0)"};
  // KnownModel keeps the index within the three labels; model 3 gets the ЛОДМ label.
  return std::string(kLabels[KnownModel(model)]);
}

std::string ExpanderTreeLabel(int model, int number) {
  // Model 1 with number 3 gives "ГАРТ 3"; models 0 and 3 give "ЛОДМ %d".
  return Printf(KnownModel(model) == kModelLodm ? "ЛОДМ %d" : "ГАРТ %d", number);
}

std::string ExpanderSheetTitle(int model, int number) {
  switch (KnownModel(model)) {
    case kModelGart:
      return Printf("Свойства расширителя ГАРТ %d", number);
    case kModelGart240:
      // The ГАРТ-240 title carries no number.
      return "Свойства расширителя ГАРТ-240";
    default:
      return Printf("Свойства расширителя ЛОДМ %d", number);
  }
}

std::uint8_t ModelByteOnAdding(int model) {
  static constexpr std::uint8_t kBytes[] = {0x11, 0x21, 0x31};
  // Each byte holds model + 1 as the model code and 1 as the revision; 0x21 reads back as code 2,
  // revision 1.
  return kBytes[KnownModel(model)];
}

std::string_view ModelName(int modelByte) {
  // Only the high nibble is used, so revision bits never change the name; codes 3 and 4 share one
  // name.
  switch (ModelCode(modelByte)) {
    case 1:
      return "''ЛОДМ''";
    case 2:
      return "''ТУЛВ-РС''";
    case 3:
    case 4:
      return "''ГАРТ-240''";
    case 5:
      return "''ЛОДМ 2-х антенный''";
    case 6:
      return "''ТУЛВ-РС 2-х антенный''";
    default:
      return kUnknownName;
  }
}

std::string_view ConfiguredModelName(int model) {
  if (model < kModelLodm || model > kModelGart240) return kUnknownName;
  // Builds a model byte with revision 0; model 2 gives 0x30, code 3, ''ГАРТ-240''.
  return ModelName((model + 1) << 4);
}

// --- firmware ----------------------------------------------------------------------

std::string FirmwareRefusalText(FirmwareRefusal refusal, int type, int variant) {
  const char* format = nullptr;
  switch (refusal) {
    case FirmwareRefusal::kNone:
      return {};
    // The four formats differ only in the minimum revision, and each holds exactly one %s for the
    // name.
    case FirmwareRefusal::kNeedsTwoAntennas:
      format = "Устройство \n ''%s'' \nподдерживается только двухантенными расширителями!";
      break;
    case FirmwareRefusal::kNeedsRevision2:
      format =
          "Устройство \n ''%s'' \nподдерживается только двухантенными расширителями \n"
          "с версией прошивки не ранее 2!";
      break;
    case FirmwareRefusal::kNeedsRevision4:
      format =
          "Устройство \n ''%s'' \nподдерживается только двухантенными расширителями \n"
          "с версией прошивки не ранее 4!";
      break;
    case FirmwareRefusal::kNeedsRevision7:
      format =
          "Устройство \n ''%s'' \nподдерживается только двухантенными расширителями \n"
          "с версией прошивки не ранее 7!";
      break;
    // This text names no device, so it is returned whole without substitution.
    case FirmwareRefusal::kGlobalActuatorNeedsRevision2:
      return "Внимание! \nГлобальный ЛУРК-Р поддерживается только двухантенными расширителями\n"
             "с версией прошивки не ранее 2!\n\n"
             "Номер версии прошивки указан на ярлыке на корпусе микроконтроллера.\n"
             "Отсутствие ярлыка означает версию 1.\n\n"
             "Воспользуйтесь локальным ЛУРК-Р, подключив его к КР(РР-0),\n"
             "либо обновите версию прошивки радиорасширителя.";
  }
  // Reached only for a value outside the enumerators, since every listed case either returns or
  // sets a format.
  if (format == nullptr) return {};
  // The name can be of any length, so the text is assembled rather than
  // printed into a fixed buffer.
  const std::string_view text(format);
  const auto at = text.find("%s");
  // The text before %s, the long name and the text after the two marker characters are joined
  // together.
  return std::string(text.substr(0, at)) + LongName(type, variant) + std::string(text.substr(at + 2));
}

FirmwareCheck CheckFirmware(int modelByte, int type, int variant, int typeFlags) {
  FirmwareCheck result;
  // For example, model byte 0x21 (single-antenna) with type 6 is refused as kNeedsTwoAntennas.
  // Model byte 0x42 (two-antenna, revision 2) with type 13 gets kNeedsRevision4.
  result.refusal = FirmwareRule(modelByte, type, typeFlags);
  result.accepted = result.refusal == FirmwareRefusal::kNone;
  // For kNone this text is empty, so an accepted device has no message.
  result.message = FirmwareRefusalText(result.refusal, type, variant);
  return result;
}

void ApplyAntennaBits(DeviceSlot& slot, int modelByte) {
  // On a two-antenna expander bit 7 is set and the other bits kept: 0x05 becomes 0x85. Otherwise
  // bits 6 and 7 are cleared: 0xC5 becomes 0x05.
  std::uint8_t& byte14 = slot.radioParams[2];
  byte14 = IsTwoAntenna(modelByte) ? static_cast<std::uint8_t>(byte14 | 0x80)
                                   : static_cast<std::uint8_t>(byte14 & 0x3F);
}

// --- system devices ----------------------------------------------------------------

std::string SystemDeviceName(int kind) {
  // Eight entries, one per 3-bit subtype, so every subtype of these two classes has a text.
  static constexpr std::string_view kPanels[kVariantCount] = {
      "Пульт НОРК",
      "Блок преобразования интерфейсов ДИЛМ RS-RF",
      "Пульт ТЕМБ (пожарный)",
      "Пульт, тип 3",
      "Пульт, тип 4",
      "Пульт, тип 5",
      "Пульт, тип 6",
      "Пульт, тип 7",
  };
  static constexpr std::string_view kTerminalUnits[kVariantCount] = {
      "ПЛЕС-АВ и.1 (автодозвон)",
      "Селвак (RF передатчик 146-176 МГц)",
      "ПЛЕС-GSM-С1 (GSM модем)",
      "ДОНТ СПИ Фенвик-20",
      "КВЕР-10 (Ethernet)",
      "СПИ, тип 5",
      "СПИ, тип 6",
      "СПИ, тип 7",
  };
  // The class is the low 5 bits and the subtype is bits 5..7, always 0..7. A kind of 0x23 is class
  // 3 and shows "Тип 3".
  const int deviceClass = SystemDeviceClass(kind);
  if (deviceClass == kClassControlPanel) return std::string(kPanels[SystemDeviceSubtype(kind)]);
  if (deviceClass == kClassTerminalUnit) return std::string(kTerminalUnits[SystemDeviceSubtype(kind)]);
  return TypeNumberText(deviceClass);
}

}  // namespace norvane
