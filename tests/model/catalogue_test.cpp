/*
 * Tests the device catalogue: names for type and variant codes, the role of each type, device-list
 * texts, the add-device lists per expander and model, decoding of the expander model byte,
 * firmware refusals with their messages, and the names and block counts of system devices. Each
 * test is table-driven, pairing inputs with the exact text or value expected, and traces the
 * failing row by its type, variant or code. Model bytes hold the model code in the high nibble and
 * the firmware revision in the low nibble. The firmware, antenna and label tests all depend on
 * that split.
 */
#include "model/catalogue.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace norvane {
namespace {

// One expected pair of names. Type and variant are int so that negative and out-of-table codes can
// be tried too.
struct NameCase {
  int type;
  int variant;
  const char* shortName;
  const char* longName;
};

TEST(Catalogue, NamesByTypeAndVariant) {
  // The rows cover named entries, codes without devices, unnamed variants, variant wrap-around and
  // codes outside the tables. For example, variant 9 reduces to 9 % 8 = 1, 0x24 (36) to 4 and 8 to
  // 0, so those rows expect the names of variants 1, 4 and 0.
  const NameCase cases[] = {
      {0, 0, "ЛОДМ", "ЛОДМ"},
      {1, 2, "Тимар-Р", "Тимар-Р (Охранный радиоволновый)"},
      {12, 4, "КВЕР-10С", "КВЕР-10 (Ethernet)"},
      {13, 0, "Дорин-Р", "Дорин-Р (Речевой оповещатель)"},
      {13, 1, "Дорин-Р", "Дорин-Р (Реч.опов. с возм.радиотрансл.)"},
      {14, 3, "ЖАРМ-Р(ШС4)", "ЖАРМ-Р (ШС4)"},
      {10, 0, "ВАЛК", "ВАЛК"},
      // Codes without devices: the number at variant 0, a blank elsewhere.
      {15, 0, "Тип 15", "Тип 15"},
      {20, 0, "Тип 20", "Тип 20"},
      {31, 0, "Тип 31", "Тип 31"},
      {20, 1, " ", " "},
      // Unnamed variants of named types are blank too.
      {1, 3, " ", " "},
      {14, 4, " ", " "},
      // The variant is taken modulo 8.
      {1, 9, "Ломин-5Р", "Ломин-5Р (ИК с защитой от животных)"},
      {12, 0x24, "КВЕР-10С", "КВЕР-10 (Ethernet)"},
      {20, 8, "Тип 20", "Тип 20"},
      // Codes outside the tables.
      {32, 0, "Тип 32", "Тип 32"},
      {-1, 0, "Тип -1", "Тип -1"},
      {255, 3, "Тип 255", "Тип 255"},
  };
  for (const NameCase& c : cases) {
    // The trace names both type and variant, so a failing row can be told apart from the others in
    // the table.
    SCOPED_TRACE(testing::Message() << "type " << c.type << " variant " << c.variant);
    EXPECT_EQ(ShortName(c.type, c.variant), c.shortName);
    EXPECT_EQ(LongName(c.type, c.variant), c.longName);
  }
}

// Walks the whole range 0..kTypeCodeCount-1 by 0..kVariantCount-1, so a blank entry anywhere
// fails. The blank used for unnamed variants is the single space seen above, which is not empty.
TEST(Catalogue, EveryTableEntryHasText) {
  // No entry is empty: pages print them directly.
  for (int t = 0; t < kTypeCodeCount; ++t) {
    for (int v = 0; v < kVariantCount; ++v) {
      EXPECT_FALSE(ShortName(t, v).empty()) << t << "/" << v;
      EXPECT_FALSE(LongName(t, v).empty()) << t << "/" << v;
    }
  }
}

TEST(Catalogue, RolesOfTypes) {
  const std::set<int> control = {4, 6, 9, 11, 13, 14};
  const std::set<int> global = {4, 6, 9, 11, 13};
  // Types -1 to 32 reach one past each end of the table. A type is a control type exactly when it
  // is in the first set and a detector otherwise. It may be global only when it is in the second
  // set, which leaves out 14.
  for (int t = -1; t <= 32; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(IsControlType(t), control.count(t) == 1);
    EXPECT_EQ(IsDetectorType(t), control.count(t) == 0);
    EXPECT_EQ(MayBeGlobalType(t), global.count(t) == 1);
    // Control types split, without overlap, into control devices and actuators. Types 14 and 13
    // then pin one member of each side.
    EXPECT_EQ(IsControlDeviceType(t) || IsActuatorType(t), IsControlType(t));
    EXPECT_FALSE(IsControlDeviceType(t) && IsActuatorType(t));
  }
  EXPECT_TRUE(IsControlDeviceType(14));
  EXPECT_TRUE(IsActuatorType(13));
}

TEST(Catalogue, SecurityAndFireDetectorsForTheSummary) {
  struct Case {
    int type;
    int typeFlags;
    bool security;
    bool fire;
  };
  // Type 3 turns on bit 0 of the flags alone: 1 makes it fire and not security, while 0xFE, with
  // every other bit set, keeps it a security detector. Type 4 with flags 1 and type 20 are
  // neither.
  const Case cases[] = {
      {1, 0, true, false},   {7, 0, true, false},    {3, 0, true, false},
      {3, 1, false, true},   {3, 0xFE, true, false},  // only bit 0 decides
      {2, 0, false, true},   {5, 3, false, true},    {4, 1, false, false},
      {14, 0, false, false}, {0, 0, false, false},   {20, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << "/" << c.typeFlags);
    EXPECT_EQ(IsSecurityDetector(c.type, c.typeFlags), c.security);
    EXPECT_EQ(IsFireDetector(c.type, c.typeFlags), c.fire);
  }
}

struct ListCase {
  int type;
  int variant;
  bool global;
  const char* name;
  const char* description;
};

TEST(Catalogue, DeviceListTexts) {
  // An empty name and description mark a type and variant with no list entry, as with type 11
  // variant 2. Types without list text get a fixed name and carry their type number as the
  // description. Variants are handled per type: type 1 variant 2 falls back to the infrared entry,
  // and type 2 reads variants above 3 as variant 0, as 4 and 200 show. The global flag changes
  // both texts only for the types that may be global.
  const ListCase cases[] = {
      {1, 1, false, "Ломин-5Р", "ИК с защитой от животных"},
      {1, 0, false, "Ломин-Р", "ИК извещатель"},
      {1, 2, false, "Ломин-Р", "ИК извещатель"},  // Тимар-Р is listed as the infrared one
      {2, 2, false, "Кестра-ДР", "Пожарный дымовой извещатель"},
      {2, 4, false, "Кестра-Р", "Пожарный дымовой/тепловой извещатель"},  // above 3 shows as 0
      {2, 200, false, "Кестра-Р", "Пожарный дымовой/тепловой извещатель"},
      {3, 0, true, "МОЛТ", "Магнитоконтактный извещатель"},  // bit 0 is the fire loop here
      {4, 0, false, "ФИЗМ", "Радиобрелок управления"},
      {4, 0, true, "ФИЗМ - ГЛОБ", "Радиобрелок глобальный"},
      {5, 0, false, "КАЛД-Р", "Пожарный ручной"},
      {6, 0, true, "ЛУРК-Р-ГЛОБ", "Исполнительный блок и.1 глобальный"},
      {7, 1, false, "Вильда-2Р", "Акустический разбития стекла"},
      {7, 5, false, "Вильда-Р", "Акустический разбития стекла"},
      {9, 0, true, "ВАЛК-Р - ГЛОБ", "Пульт управления локальный"},
      {11, 0, false, "ЛУРК-Р и.2", "Исполнительный блок и.2"},
      {11, 0, true, "ЛУРК-Р и.2 - ГЛОБ", "Исполнительный блок и.2 глобальный"},
      {11, 1, true, "Гулен-Р - ГЛОБ", "Звуковой оповещатель глобальный"},
      {11, 2, false, "", ""},
      {13, 1, false, "Дорин-Р(+ТР)", "Речевой оповещатель (с возм. радиотрансл.)"},
      {13, 1, true, "Дорин-Р - ГЛОБ", "Речевой оповещатель глобальный"},
      {13, 2, true, "", ""},
      {14, 0, false, "ЖАРМ-Р", "Блок управления и контроля радиоканальный"},
      {0, 0, false, "Неизв.", "Тип 0"},
      {8, 0, false, "Неизв.", "Тип 8"},
      {10, 0, false, "Неизв.", "Тип 10"},
      {12, 0, false, "Неизв.", "Тип 12"},
      {25, 0, false, "Неизв.", "Тип 25"},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << "/" << c.variant << (c.global ? " global" : ""));
    EXPECT_EQ(DeviceListName(c.type, c.variant, c.global), c.name);
    EXPECT_EQ(DeviceListDescription(c.type, c.variant, c.global), c.description);
  }
}

// --- add-device catalogue ------------------------------------------------------

TEST(Catalogue, AddListsOnTheCoordinatorOfEachModel) {
  // Covers models 0 to 3 on the coordinator, expander 0. Only models 1 and 2 get the security list
  // disabled and empty; the other three lists stay enabled with 5, 5 and 7 entries on every model.
  for (int model = 0; model <= 3; ++model) {
    SCOPED_TRACE(model);
    const auto lists = AddDeviceLists(0, model);
    const bool securityEnabled = model != 1 && model != 2;
    EXPECT_EQ(lists[0].caption, "Извещатели охранные");
    EXPECT_EQ(lists[0].enabled, securityEnabled);
    EXPECT_EQ(lists[0].entries.size(), securityEnabled ? 4u : 0u);
    EXPECT_TRUE(lists[1].enabled);
    EXPECT_EQ(lists[1].entries.size(), 5u);
    EXPECT_TRUE(lists[2].enabled);
    EXPECT_EQ(lists[2].entries.size(), 5u);
    EXPECT_TRUE(lists[3].enabled);
    EXPECT_EQ(lists[3].entries.size(), 7u);
  }
}

TEST(Catalogue, NoGlobalEntriesAwayFromTheCoordinator) {
  // Every expander from 1 to kExpanderCount-1 must offer no global code and no coordinator-only
  // entry.
  for (int n = 1; n < kExpanderCount; ++n) {
    for (const AddDeviceList& list : AddDeviceLists(n, kModelLodm)) {
      for (const AddDeviceEntry& e : list.entries) {
        EXPECT_FALSE(IsGlobalAddCode(e.code)) << n << " " << e.text;
        EXPECT_FALSE(e.coordinatorOnly);
      }
    }
  }
  // With those entries left out, expander 3 on kModelLodm keeps 3 entries in list 2 and 4 in list
  // 3.
  const auto lists = AddDeviceLists(3, kModelLodm);
  EXPECT_EQ(lists[2].entries.size(), 3u);
  EXPECT_EQ(lists[3].entries.size(), 4u);
}

TEST(Catalogue, AddEntriesCarryCodeAndVariant) {
  const auto lists = AddDeviceLists(0, kModelLodm);
  const AddDeviceEntry& sounderGlobal = lists[3].entries[6];
  EXPECT_EQ(sounderGlobal.text, "Гулен-Р ГЛОБ. (Оповещатель глоб.)");
  // 139 is 0x80 + 11, and TypeOfAddCode maps it back to type 11. This is the same 0x80 that the
  // commit-rules fixture adds to a key-fob type for a global one. Likewise 132, 137 and 134 stand
  // for types 4, 9 and 6, all of them in the may-be-global set.
  EXPECT_EQ(sounderGlobal.code, 139);
  EXPECT_EQ(sounderGlobal.variant, 1);
  EXPECT_EQ(TypeOfAddCode(sounderGlobal.code), 11);
  EXPECT_EQ(lists[2].entries[3].code, 132);
  EXPECT_EQ(lists[2].entries[4].code, 137);
  EXPECT_EQ(lists[3].entries[4].code, 134);
  // The magnetic module appears in both detector lists as the same code.
  EXPECT_EQ(lists[0].entries[2].code, 3);
  EXPECT_EQ(lists[1].entries[4].text, "МОЛТ (Входной модуль)");
  EXPECT_EQ(lists[1].entries[4].code, 3);
  // Every entry names a type that can be placed in a slot, and only the
  // types that may be global appear in a global form.
  for (const AddDeviceList& list : lists) {
    for (const AddDeviceEntry& e : list.entries) {
      // No entry may resolve to type 0 or to the panel, wired-keypad or terminal classes. A global
      // code is allowed only for types that may be global, and never for the voice type, even
      // though that type is in the set.
      const int type = TypeOfAddCode(e.code);
      EXPECT_NE(type, 0);
      EXPECT_NE(type, kClassControlPanel);
      EXPECT_NE(type, kTypeWiredKeypad);
      EXPECT_NE(type, kClassTerminalUnit);
      if (IsGlobalAddCode(e.code)) {
        EXPECT_TRUE(MayBeGlobalType(type) && type != kTypeVoice) << e.text;
      }
    }
  }
}

// --- expander models -----------------------------------------------------------

TEST(Catalogue, ModelNamesByTheWholeHighNibble) {
  struct Case {
    int modelByte;
    const char* name;
  };
  // The name depends on the whole high nibble. Codes 1 to 6 name models, with 3 and 4 both giving
  // the same ГАРТ-240 name, while 0 and 7 to 15 are unknown. The low nibble never changes the
  // name, as 0x11 and 0x1F show.
  const Case cases[] = {
      {0x00, "Неизв."},
      {0x0F, "Неизв."},
      {0x11, "''ЛОДМ''"},
      {0x1F, "''ЛОДМ''"},
      {0x23, "''ТУЛВ-РС''"},
      {0x31, "''ГАРТ-240''"},
      {0x40, "''ГАРТ-240''"},
      {0x55, "''ЛОДМ 2-х антенный''"},
      {0x6A, "''ТУЛВ-РС 2-х антенный''"},
      {0x70, "Неизв."},
      {0x80, "Неизв."},
      {0xF1, "Неизв."},
      {0xFF, "Неизв."},
  };
  for (const Case& c : cases) EXPECT_EQ(ModelName(c.modelByte), c.name) << std::hex << c.modelByte;
}

TEST(Catalogue, ConfiguredModelNames) {
  EXPECT_EQ(ConfiguredModelName(0), "''ЛОДМ''");
  EXPECT_EQ(ConfiguredModelName(1), "''ТУЛВ-РС''");
  EXPECT_EQ(ConfiguredModelName(2), "''ГАРТ-240''");
  EXPECT_EQ(ConfiguredModelName(3), "Неизв.");  // the 2-bit field's spare value is no model
  // -1 and 4 fall outside the 0..2 that name configured models.
  EXPECT_EQ(ConfiguredModelName(-1), "Неизв.");
  EXPECT_EQ(ConfiguredModelName(4), "Неизв.");
}

TEST(Catalogue, ModelGenerations) {
  for (int code = 0; code < 16; ++code) {
    // Each model code 0-15 goes into the high nibble with revision 3 below it. Codes 1-3 are
    // single-antenna, 4-6 are two-antenna, and the rest are neither.
    const int modelByte = (code << 4) | 0x03;
    EXPECT_EQ(IsSingleAntenna(modelByte), code >= 1 && code <= 3) << code;
    EXPECT_EQ(IsTwoAntenna(modelByte), code >= 4 && code <= 6) << code;
  }
  // 0x5A splits into model code 5 from the high nibble and revision 10 from the low one.
  EXPECT_EQ(ModelCode(0x5A), 5);
  EXPECT_EQ(FirmwareRevision(0x5A), 10);
}

TEST(Catalogue, ExpanderLabelsAndModelBytes) {
  struct Case {
    int model;
    const char* coordinator;
    const char* expander7;
    const char* title7;
    std::uint8_t modelByte;
  };
  // Model 3 falls back to the ЛОДМ labels and model byte. Expanders under models 1 and 2 are
  // labelled ГАРТ, but the model 2 sheet title leaves out the number. For models 0 to 2 the model
  // byte on adding is model plus one in the high nibble, with 1 below it.
  const Case cases[] = {
      {0, "КР (ЛОДМ 0)", "ЛОДМ 7", "Свойства расширителя ЛОДМ 7", 0x11},
      {1, "КР (ТУЛВ-РС 0)", "ГАРТ 7", "Свойства расширителя ГАРТ 7", 0x21},
      {2, "КР (ГАРТ-240 0)", "ГАРТ 7", "Свойства расширителя ГАРТ-240", 0x31},
      {3, "КР (ЛОДМ 0)", "ЛОДМ 7", "Свойства расширителя ЛОДМ 7", 0x11},  // shown like a ЛОДМ
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    EXPECT_EQ(CoordinatorTreeLabel(c.model), c.coordinator);
    EXPECT_EQ(ExpanderTreeLabel(c.model, 7), c.expander7);
    EXPECT_EQ(ExpanderSheetTitle(c.model, 7), c.title7);
    EXPECT_EQ(ModelByteOnAdding(c.model), c.modelByte);
  }
  // Expander numbers print as given. A negative model such as -5 labels the coordinator like model
  // 0.
  EXPECT_EQ(ExpanderTreeLabel(0, 15), "ЛОДМ 15");
  EXPECT_EQ(CoordinatorTreeLabel(-5), "КР (ЛОДМ 0)");
  EXPECT_EQ(kCoordinatorModelChoices[2].text, "КР (ГАРТ-240)");
  EXPECT_EQ(kCoordinatorModelChoices[2].code, 2);
  EXPECT_EQ(kExpanderModelChoices.size(), 2u);  // a ГАРТ-240 is only ever the coordinator
  EXPECT_EQ(kExpanderModelChoices[1].text, "ГАРТ");
}

// --- firmware ------------------------------------------------------------------

constexpr const char* kTwoAntennas =
    "Устройство \n ''%s'' \nподдерживается только двухантенными расширителями!";
constexpr const char* kRevision2 =
    "Устройство \n ''%s'' \nподдерживается только двухантенными расширителями \nс версией прошивки не ранее "
    "2!";
constexpr const char* kRevision4 =
    "Устройство \n ''%s'' \nподдерживается только двухантенными расширителями \nс версией прошивки не ранее "
    "4!";
constexpr const char* kRevision7 =
    "Устройство \n ''%s'' \nподдерживается только двухантенными расширителями \nс версией прошивки не ранее "
    "7!";

// Builds an expected message by replacing the first %s in format with name. Every format passed
// contains one: a failed find returns npos, and std::string::replace would then throw
// std::out_of_range.
std::string WithName(const char* format, const std::string& name) {
  std::string text(format);
  return text.replace(text.find("%s"), 2, name);
}

struct FirmwareCase {
  int modelByte;
  int type;
  int variant;
  int typeFlags;
  FirmwareRefusal refusal;
};

TEST(Catalogue, FirmwareRequirementsAtTheirBoundaries) {
  using R = FirmwareRefusal;
  // The rows sit on either side of each threshold. Single-antenna codes 1-3 refuse type 6 and up.
  // Two-antenna revision 1 refuses 8 and up, plus a global type 6 (flags bit 0). Revisions 2-3
  // refuse 13 and up, and revisions 4-6 refuse 14 and up. Revision 0 and revisions 7 and up accept
  // everything. Other model codes follow the revision alone: 0x01 refuses type 8 like revision 1,
  // and 0xF3 refuses 13 like revision 3.
  const FirmwareCase cases[] = {
      // Single-antenna models refuse type 6 and up, whatever the revision.
      {0x21, 4, 0, 0, R::kNone},
      {0x21, 5, 0, 0, R::kNone},
      {0x21, 9, 0, 0, R::kNeedsTwoAntennas},
      {0x10, 6, 0, 0, R::kNeedsTwoAntennas},
      {0x37, 14, 0, 0, R::kNeedsTwoAntennas},
      {0x31, 4, 0, 0, R::kNone},
      {0x31, 9, 0, 0, R::kNeedsTwoAntennas},
      {0x11, 6, 0, 1, R::kNeedsTwoAntennas},  // the first refusing row wins
      // Revision 1 of the two-antenna generation.
      {0x51, 7, 0, 0, R::kNone},
      {0x51, 8, 0, 0, R::kNeedsRevision2},
      {0x41, 14, 0, 0, R::kNeedsRevision2},
      {0x51, 6, 0, 0, R::kNone},
      {0x51, 6, 0, 1, R::kGlobalActuatorNeedsRevision2},
      {0x51, 6, 0, 0xFE, R::kNone},  // only the global bit counts
      {0x51, 4, 0, 1, R::kNone},     // a global key fob is fine
      // Revisions 2 and 3.
      {0x52, 12, 0, 0, R::kNone},
      {0x52, 13, 0, 0, R::kNeedsRevision4},
      {0x63, 14, 0, 0, R::kNeedsRevision4},
      {0x52, 6, 0, 1, R::kNone},
      // Revisions 4 to 6.
      {0x54, 13, 0, 0, R::kNone},
      {0x55, 14, 0, 0, R::kNeedsRevision7},
      {0x66, 14, 0, 0, R::kNeedsRevision7},
      {0x46, 31, 0, 0, R::kNeedsRevision7},
      // Revision 0 and 7 up, and model codes outside both generations.
      {0x57, 14, 0, 0, R::kNone},
      {0x50, 14, 0, 0, R::kNone},
      {0x5F, 31, 0, 0, R::kNone},
      {0x01, 8, 0, 0, R::kNeedsRevision2},  // model code 0 is no single-antenna model
      {0x00, 14, 0, 0, R::kNone},
      {0x71, 6, 0, 0, R::kNone},
      {0xF3, 13, 0, 0, R::kNeedsRevision4},
  };
  for (const FirmwareCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "model byte 0x" << c.modelByte << std::dec << " type "
                                    << c.type << " flags " << c.typeFlags);
    // The three outputs must agree. The check is accepted exactly when the refusal is kNone and
    // carries a message exactly when refused, and FirmwareRule, which takes no variant, must give
    // the same refusal.
    const FirmwareCheck check = CheckFirmware(c.modelByte, c.type, c.variant, c.typeFlags);
    EXPECT_EQ(check.refusal, c.refusal);
    EXPECT_EQ(check.accepted, c.refusal == R::kNone);
    EXPECT_EQ(check.message.empty(), check.accepted);
    EXPECT_EQ(FirmwareRule(c.modelByte, c.type, c.typeFlags), c.refusal);
  }
}

TEST(Catalogue, FirmwareMessagesNameTheDevice) {
  EXPECT_EQ(CheckFirmware(0x55, 14, 0, 0).message,
            WithName(kRevision7, "ЖАРМ-Р (Блок управления и контроля)"));
  EXPECT_EQ(CheckFirmware(0x21, 9, 0, 0).message, WithName(kTwoAntennas, "ВАЛК-Р (Локальный пульт)"));
  // The variant picks the name: type 11 variant 1 is the sounder.
  EXPECT_EQ(CheckFirmware(0x41, 11, 1, 0).message, WithName(kRevision2, "Гулен-Р (Звуковой оповещатель)"));
  EXPECT_EQ(CheckFirmware(0x53, 13, 1, 0).message,
            WithName(kRevision4, "Дорин-Р (Реч.опов. с возм.радиотрансл.)"));
  const std::string global = CheckFirmware(0x41, 6, 0, 1).message;
  // The global-actuator refusal has its own longer text. It is checked only by its start, using
  // rfind at position 0, and by one sentence inside it.
  EXPECT_EQ(global.rfind("Внимание! \nГлобальный ЛУРК-Р", 0), 0u);
  EXPECT_NE(global.find("Отсутствие ярлыка означает версию 1.\n\n"), std::string::npos);
  EXPECT_EQ(kFirmwareErrorCaption, "Ошибка версий");
  // The remote search words its antenna refusal the same way.
  EXPECT_EQ(FirmwareRefusalText(FirmwareRefusal::kNeedsTwoAntennas, 5, 0),
            WithName(kTwoAntennas, "КАЛД-Р (Пожарный ручной)"));
  // kNone yields no text, so an empty result means nothing to show.
  EXPECT_EQ(FirmwareRefusalText(FirmwareRefusal::kNone, 5, 0), "");
  // A type outside the tables still gives a whole message.
  EXPECT_EQ(FirmwareRefusalText(FirmwareRefusal::kNeedsRevision7, 40, 0), WithName(kRevision7, "Тип 40"));
}

TEST(Catalogue, AntennaBitsOfSlotByte14) {
  DeviceSlot slot{};
  // ApplyAntennaBits changes only bits 6 and 7 of radioParams[2]. With 0x55 (two-antenna) it sets
  // bit 7 and keeps bit 6: 0x45 | 0x80 = 0xC5. With a byte that is not two-antenna it clears both:
  // 0x45 becomes 0x05 and 0xFF becomes 0x3F. radioParams[1] is never touched.
  slot.radioParams[2] = 0x45;
  ApplyAntennaBits(slot, 0x55);
  EXPECT_EQ(slot.radioParams[2], 0xC5);  // bit 7 set, bit 6 kept
  ApplyAntennaBits(slot, 0x21);
  EXPECT_EQ(slot.radioParams[2], 0x05);  // bits 6 and 7 cleared
  slot.radioParams[2] = 0xFF;
  ApplyAntennaBits(slot, 0x00);  // model code 0 is not two-antenna
  EXPECT_EQ(slot.radioParams[2], 0x3F);
  EXPECT_EQ(slot.radioParams[1], 0);
}

// --- system devices ------------------------------------------------------------

TEST(Catalogue, DeviceBlocksPerKind) {
  struct Case {
    int kind;
    int blocks;
  };
  // The kind byte holds the class in its low five bits and the subtype in its top three. So 76 is
  // class 12 subtype 2 with three blocks, and 108 is class 12 subtype 3 with none. 40 (class 8
  // subtype 1) and 172 (class 12 subtype 5) have no count and give -1, as do values below 0 or
  // above 255.
  const Case cases[] = {
      {8, 0},    {12, 1}, {44, 1},    {76, 3},  {108, 0}, {140, 1},       {40, -1}, {72, -1},
      {172, -1}, {0, -1}, {0xFF, -1}, {31, -1}, {-1, -1}, {12 + 256, -1},  // out of the byte's range
  };
  for (const Case& c : cases) EXPECT_EQ(DeviceBlocks(c.kind), c.blocks) << c.kind;
  // DeviceBlocks must be usable in a constant expression.
  static_assert(DeviceBlocks(kKindGsmModem) == 3);
  // Every kind offered for adding has a block count.
  for (const CatalogueChoice& choice : kSystemDeviceChoices)
    EXPECT_GE(DeviceBlocks(choice.code), 0) << choice.text;
}

TEST(Catalogue, SystemDeviceNames) {
  struct Case {
    int kind;
    const char* name;
  };
  // Unnamed subtypes of classes 8 and 12 get a generic name ending in the subtype number. Any
  // other class prints only its class number, so 0xFF, whose low five bits are 31, reads as type
  // 31.
  const Case cases[] = {
      {SystemDeviceKind(8, 0), "Пульт НОРК"},
      {SystemDeviceKind(8, 1), "Блок преобразования интерфейсов ДИЛМ RS-RF"},
      {SystemDeviceKind(8, 2), "Пульт ТЕМБ (пожарный)"},
      {SystemDeviceKind(8, 3), "Пульт, тип 3"},
      {SystemDeviceKind(8, 7), "Пульт, тип 7"},
      {SystemDeviceKind(12, 0), "ПЛЕС-АВ и.1 (автодозвон)"},
      {SystemDeviceKind(12, 1), "Селвак (RF передатчик 146-176 МГц)"},
      {SystemDeviceKind(12, 2), "ПЛЕС-GSM-С1 (GSM модем)"},
      {SystemDeviceKind(12, 3), "ДОНТ СПИ Фенвик-20"},
      {SystemDeviceKind(12, 4), "КВЕР-10 (Ethernet)"},
      {SystemDeviceKind(12, 5), "СПИ, тип 5"},
      {SystemDeviceKind(12, 7), "СПИ, тип 7"},
      {SystemDeviceKind(5, 2), "Тип 5"},  // the class, not the whole byte
      {0xFF, "Тип 31"},
      {0x00, "Тип 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(SystemDeviceName(c.kind), c.name) << c.kind;
}

TEST(Catalogue, SystemDeviceChoiceList) {
  // The offered kinds, in order, are class 8 and class-12 subtypes 0, 2, 1 and 4.
  const int codes[] = {8, 12, 76, 44, 140};
  ASSERT_EQ(kSystemDeviceChoices.size(), std::size(codes));
  for (std::size_t i = 0; i < std::size(codes); ++i) EXPECT_EQ(kSystemDeviceChoices[i].code, codes[i]);
  EXPECT_EQ(kSystemDeviceChoices[0].text, "Пульт управления НОРК");
  EXPECT_EQ(kSystemDeviceChoices[2].text, "ПЛЕС-GSM-С1 (GSM модем)");
  // Every other choice is named in the tree as it is offered.
  for (std::size_t i = 1; i < kSystemDeviceChoices.size(); ++i)
    EXPECT_EQ(SystemDeviceName(kSystemDeviceChoices[i].code), kSystemDeviceChoices[i].text);
  // 140 = 12 + 4 * 32, so its low five bits give class 12 and its top three give subtype 4.
  EXPECT_EQ(SystemDeviceClass(140), 12);
  EXPECT_EQ(SystemDeviceSubtype(140), 4);
}

}  // namespace
}  // namespace norvane
