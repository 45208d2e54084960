// "norvane-cli get/set/fields": every field of the sheets read and written by
// its id through the sheets' commits; access codes only from standard input.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "common/test_files.h"
#include "model/device_fields.h"
#include "model/fields.h"
#include "model/random.h"
#include "model/scripted_ports.h"
#include "model/system_device_fields.h"
#include "model/system_model.h"
#include "storage/system_file.h"

namespace norvane::cli {
namespace {

using testing::ReadAll;
using testing::TempDir;

struct Result {
  int code;
  std::string out;
  std::string err;
};

Result RunCli(const std::vector<std::string>& args, const std::string& input = "") {
  std::ostringstream out;
  std::ostringstream err;
  std::istringstream in(input);
  const int code = Run(args, out, err, &in);
  return {code, out.str(), err.str()};
}

class FieldVerbs : public ::testing::Test {
 protected:
  FieldVerbs() : path_(dir_.File("s.sts")) {
    EXPECT_EQ(RunCli({"new", path_, "--seed", "3"}).code, 0);
    Edit({"add-coordinator", "--model", "ЛОДМ"});
    Edit({"add-expander", "--parent", "0.0.0.0.0", "--model", "ЛОДМ"});
    // One detector of each kind with a sheet on the coordinator: slots 1..5;
    // an actuator of each issue and a voice annunciator: slots 6..8.
    for (const char* type : {"1", "2:1", "3", "5", "7", "6", "11:0", "13", "4", "9", "14"})
      Edit({"add-device", "--expander", "0", "--type", type});
  }
  void Edit(std::vector<std::string> words) {
    words.insert(words.begin(), {"edit", path_});
    const Result r = RunCli(words);
    ASSERT_EQ(r.code, 0) << r.err;
  }
  std::unique_ptr<SystemConfig> Load() {
    auto sys = std::make_unique<SystemConfig>();
    ScriptedMessagePort quiet;
    FixedRandom random({0.5});
    EXPECT_TRUE(ReadSystemFile(path_, *sys, quiet, random, NewSystemOptions{}).loaded());
    return sys;
  }

  TempDir dir_;
  std::string path_;
};

// Every field the sheets edit: set to a value that differs from the stored
// one, read back with get, and the same value in the file.
TEST_F(FieldVerbs, EveryFieldIsWrittenAndReadBack) {
  const std::map<int, int> slotOfType{{1, 1},  {2, 2},  {3, 3}, {5, 4},  {7, 5},  {6, 6},
                                      {11, 7}, {13, 8}, {4, 9}, {9, 10}, {14, 11}};
  // The system devices with sheets: auto-dialer, RF transmitter, GSM modem and
  // Ethernet unit in the slots 0..3.
  for (const char* kind : {"12:0", "12:1", "12:2", "12:4"}) Edit({"add-sysdev", "--class", kind});
  // The sounder shares type 11 with the actuator at 7: its own fields at 12.
  Edit({"add-device", "--expander", "0", "--type", "11:1"});
  ASSERT_EQ(RunCli({"set", path_, "expander.childSupervision=15 мин", "--expander", "0"}).code, 0);
  const std::map<int, int> sysdevOfSubtype{{0, 0}, {1, 1}, {2, 2}, {4, 3}};
  const std::string fieldList = RunCli({"fields"}).out;
  int tested = 0;
  for (const Field* f : AllFields()) {
    const std::string head = std::string(f->id);
    if (fieldList.find("\n" + head + "[") == std::string::npos &&
        fieldList.find("\n" + head + " ") == std::string::npos && fieldList.rfind(head + " ", 0) != 0)
      continue;               // not a field of the sheets
    if (f->secret) continue;  // below
    SCOPED_TRACE(head);
    std::string name = head;
    const int items = f->scope == Scope::ParamBlock ? f->items : ItemCount(*f);
    if (f->scope != Scope::Slot && items > 0) name += "[" + std::to_string(items) + "]";
    std::vector<std::string> words{"set", path_};
    // The coordinator has no report interval and no links to its own relays as
    // "КР": those fields (and the supervision bounding a child's interval) go
    // to expander 1, a child without children.
    const bool onChild = f == &fields::kReportInterval || f == &fields::kChildSupervision ||
                         f == &fields::kCoordinatorRelayLinks || f == &fields::kPartitionCoordinatorRelays ||
                         f == &fields::kRelayCoordinatorEvents;
    std::vector<std::string> where{"--expander", onChild ? "1" : "0"};
    constexpr std::uint32_t kWithSheets = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 5) | (1u << 7) |
                                          (1u << 6) | (1u << 11) | (1u << 13) | (1u << 4) | (1u << 9) |
                                          (1u << 14);
    if ((f->scope == Scope::Slot || f->scope == Scope::ParamBlock) && f->types != 0 &&
        (f->types & kWithSheets) == 0)
      continue;  // a field of devices whose sheets come later
    if (f->scope == Scope::Slot || f->scope == Scope::ParamBlock) {
      int type = 1;
      for (int t : {1, 2, 3, 5, 7, 6, 11, 13, 4, 9, 14})
        if (f->types == 0 || (f->types & (1u << t))) {
          type = t;
          break;
        }
      const bool sounder = head.rfind("gulen.", 0) == 0;
      where.insert(where.end(), {"--slot", sounder ? "12" : std::to_string(slotOfType.at(type))});
    }
    if (f->scope == Scope::SystemDevice || f->scope == Scope::GsmPhone) {
      int subtype = 0;
      while (!(f->types & (1u << subtype))) ++subtype;
      where.insert(where.end(), {"--sysdev", std::to_string(sysdevOfSubtype.at(subtype))});
    }
    // Under "Тимар-Т" the information transfer is fixed.
    if (f == &fields::kDialerInformation) words.push_back("dialer.protocol=#0");
    if (f == &fields::kMoltFireAck) words.push_back("molt.loopType=1");
    // Line control names an assigned line address.
    if (f == &fields::kLineControlAddress) words.push_back("ormis2.entry[8]=0x01");
    if (f == &fields::kLurk2LineCheck) words.push_back("lurk2.outputOn=1");
    if (f == &fields::kFobInterval) words.push_back("fizm.supervision=#3");
    if (f == &fields::kFobSupervisionList) words.push_back("fizm.interval=#0");
    if (f == &fields::kFobStarFree || f == &fields::kFobAutoLock) words.push_back("fizm.lockUsed=1");
    if (f == &fields::kFireAttentionOnOne) continue;  // needs two fire detectors: its own test
    std::vector<std::string> getWords{"get", path_, name};
    getWords.insert(getWords.end(), where.begin(), where.end());
    const std::string current = RunCli(getWords).out;
    // 255 is a panel partition's "none": the highest one a page stores is 254.
    const int max = f == &fields::kGlobalPanelPartition ? 254 : f->Max();
    const std::uint32_t value = current.find("= " + std::to_string(max) + "\n") != std::string::npos ||
                                        current.find("= " + std::to_string(max) + " (") != std::string::npos
                                    ? static_cast<std::uint32_t>(f->min)
                                    : static_cast<std::uint32_t>(max);
    words.push_back(name + "=#" + std::to_string(value));
    // The event-class bytes are always written with bit 5.
    const std::uint32_t expected =
        f == &fields::kDialerEvents || f == &fields::kGsmEvents ? value | fields::kEventClassAlways : value;
    words.insert(words.end(), where.begin(), where.end());
    words.push_back("--yes");  // the questions the pages ask on some switches
    const Result set = RunCli(words);
    ASSERT_EQ(set.code, 0) << set.err;
    const Result get = RunCli(getWords);
    EXPECT_EQ(get.out.rfind(name + " = " + std::to_string(expected), 0), 0u) << get.out;
    ++tested;
  }
  EXPECT_GT(tested, 60);
  // Texts.
  ASSERT_EQ(RunCli({"set", path_, "partition.name[2]=Склад", "user.name[30]=Иван", "--expander", "1"}).code,
            0);
  EXPECT_EQ(RunCli({"get", path_, "partition.name[2]", "--expander", "1"}).out,
            "partition.name[2] = \"Склад\"\n");
}

TEST_F(FieldVerbs, SetMarksAndRefusesAsThePagesDo) {
  auto sys = Load();
  for (int n = 0; n < 2; ++n) sys->expander(n).setNotProgrammed(false);
  sys->setSaved(true);
  ScriptedMessagePort quiet;
  ASSERT_EQ(WriteSystemFile(path_, *sys, quiet), kWriteSaved);

  EXPECT_EQ(RunCli({"set", path_, "partition.name[1]=Вход", "--expander", "1"}).out,
            "changed\nsaved " + path_ + "\n");
  sys = Load();
  EXPECT_FALSE(sys->expander(1).notProgrammed());
  EXPECT_FALSE(sys->saved());

  EXPECT_EQ(RunCli({"set", path_, "relay.delay[2]=9", "--expander", "1"}).code, 0);
  sys = Load();
  EXPECT_TRUE(sys->expander(1).notProgrammed());
  EXPECT_FALSE(sys->expander(0).notProgrammed());

  struct Case {
    std::vector<std::string> words;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"system.interferenceDuration=0"}, "Ошибка: Введите целое число от 1 до 255.\n"},
      {{"relay.mode[1]=5", "--expander", "1"}, "Ошибка: Введите целое число от 0 до 4.\n"},
      {{"partition.fireAttentionOnOne[1]=1"},
       "Предупреждение: В разделе менее двух пожарных извещателей.\nПожарная тревога при включении опции не "
       "сможет "
       "возникнуть в этом разделе!\n"},
      {{"slot.controlInterval=3", "slot.supervision=0", "--slot", "1"},
       "Ошибка: Период контроля устройства должен быть больше двух периодов \nпередачи контрольных "
       "сигналов!\n"},
      {{"ormis2.entry[1]=0xFF"}, ""},
  };
  for (const Case& c : cases) {
    const auto before = ReadAll(path_);
    std::vector<std::string> words{"set", path_};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const Result r = RunCli(words);
    if (c.err.empty()) continue;
    EXPECT_EQ(r.code, 1) << c.words[0];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ReadAll(path_), before);
  }
  // Two fire detectors in partition 1 allow the option.
  EXPECT_EQ(RunCli({"edit", path_, "add-device", "--expander", "0", "--type", "2:2"}).code, 0);
  EXPECT_EQ(RunCli({"set", path_, "partition.fireAttentionOnOne[1]=1"}).code, 0);
}

TEST_F(FieldVerbs, AccessCodesComeOnlyFromStandardInputAndAreNeverShown) {
  EXPECT_EQ(RunCli({"set", path_, "expander.accessCode=1234", "--expander", "1"}).code, 2);
  EXPECT_EQ(RunCli({"set", path_, "expander.accessCode", "--expander", "1"}, "12\n").err,
            "Ошибка: Код доступа должен иметь четыре цифры!\n");
  const Result r = RunCli({"set", path_, "expander.accessCode", "--expander", "1"}, "4862\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find("4862"), std::string::npos);
  EXPECT_EQ(r.err.find("4862"), std::string::npos);
  auto sys = Load();
  EXPECT_EQ(sys->expander(1).accessCode[0], 0x48);
  EXPECT_EQ(sys->expander(1).accessCode[1], 0x62);
  EXPECT_TRUE(sys->expander(1).notProgrammed());
  const Result get = RunCli({"get", path_, "expander.accessCode", "global.code[1]", "--expander", "1"});
  EXPECT_EQ(get.out, "expander.accessCode = (hidden)\nglobal.code[1] = (none)\n");
}

// The system devices' fields: --sysdev, phone numbers and addresses as texts,
// the SIM PIN from standard input only, the pages' refusals; an edit only
// clears `saved`.
TEST_F(FieldVerbs, SystemDeviceFieldsAsThePagesEditThem) {
  for (const char* kind : {"12:0", "12:1", "12:2", "12:4", "8:0"}) Edit({"add-sysdev", "--class", kind});
  auto sys = Load();
  for (int n = 0; n < 2; ++n) sys->expander(n).setNotProgrammed(false);
  sys->setSaved(true);
  ScriptedMessagePort quiet;
  ASSERT_EQ(WriteSystemFile(path_, *sys, quiet), kWriteSaved);

  Result r = RunCli({"set", path_, "dialer.phone1=8t812p555", "kver.address=10.0.0.7", "--sysdev", "0"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "norvane-cli: set: kver.address is not a field of system device slot 0\n");
  r = RunCli({"set", path_, "dialer.phone1=8т812п555", "dialer.protocol=Тимар-Т", "--sysdev", "0"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "changed\nsaved " + path_ + "\n");
  EXPECT_EQ(RunCli({"get", path_, "dialer.phone1", "dialer.information", "--sysdev", "0"}).out,
            "dialer.phone1 = \"8t812p555\"\ndialer.information = 1 (Локальные разделы/      адреса дочерних "
            "устройств)\n");
  ASSERT_EQ(RunCli({"set", path_, "kver.address=192.168.1.20", "kver.gsmTest=6 часов", "--sysdev", "3"}).code,
            0);
  ASSERT_EQ(
      RunCli({"set", path_, "phone.number[2]=+79110000000", "phone.name[2]=Дежурный", "--sysdev", "2"}).code,
      0);
  sys = Load();
  EXPECT_FALSE(sys->saved());
  EXPECT_FALSE(sys->expander(0).notProgrammed());
  const auto kver = SystemDeviceBytes(*sys, 3);
  EXPECT_EQ(std::vector<int>(kver.begin(), kver.begin() + 4), (std::vector<int>{192, 168, 1, 20}));
  EXPECT_EQ(kver[48], 0x0D);  // bits 4-7 written as 0
  EXPECT_EQ(RunCli({"get", path_, "phone.number[2]", "phone.name[2]", "--sysdev", "2"}).out,
            "phone.number[2] = \"+79110000000\"\nphone.name[2] = \"Дежурный\"\n");

  struct Case {
    std::vector<std::string> words;
    std::string err;
    std::string input;
  };
  const std::vector<Case> cases = {
      {{"dialer.phone2=8-812", "--sysdev", "0"},
       "Ошибка: Допустимые символы:\n'0'-'9' - цифры;\n't','т' - ждать гудок;\n'p','п' - выдержать паузу 0.5 "
       "с.\n"},
      {{"gsm.phone1=123456789012345", "--sysdev", "2"}, "Ошибка: Номер телефона - не более 14 символов.\n"},
      {{"kver.gateway=10.0.0.256", "--sysdev", "3"},
       "Ошибка: kver.gateway: введите IP-адрес в виде четырёх чисел от 0 до 255, разделённых точками.\n"},
      {{"selvak.objectAddress=100", "--sysdev", "1"}, "Ошибка: Введите целое число от 101 до 4000.\n"},
      {{"kver.objectAddress=0", "--sysdev", "3"}, "Ошибка: Введите целое число от 1 до 65535.\n"},
      {{"gsm.simPin", "--sysdev", "2"},
       "Ошибка: PIN-код SIM карты должен состоять из четырёх цифр.\n",
       "12a4\n"},
      {{"gsm.simPin=1234", "--sysdev", "2"},
       "norvane-cli: set: access codes are read from standard input, never from the command line\n"},
      {{"gsm.objectAddress=5"}, "norvane-cli: set: gsm.objectAddress needs --sysdev S\n"},
      {{"gsm.objectAddress=5", "--sysdev", "4"},
       "norvane-cli: set: gsm.objectAddress is not a field of system device slot 4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    const auto before = ReadAll(path_);
    std::vector<std::string> words{"set", path_};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const Result bad = RunCli(words, c.input);
    EXPECT_NE(bad.code, 0);
    EXPECT_EQ(bad.err, c.err);
    EXPECT_EQ(ReadAll(path_), before);
  }
  // The PIN: four digits from standard input, never shown.
  r = RunCli({"set", path_, "gsm.simPin", "--sysdev", "2"}, "0719\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(RunCli({"get", path_, "gsm.simPin", "--sysdev", "2"}).out, "gsm.simPin = (hidden)\n");
  sys = Load();
  EXPECT_EQ(SystemDeviceBytes(*sys, 2)[34], 0x07);
  EXPECT_EQ(SystemDeviceBytes(*sys, 2)[35], 0x19);
  EXPECT_NE(RunCli({"fields"}).out.find("kver.address --sysdev  IP address a.b.c.d\n"), std::string::npos);
}

}  // namespace
}  // namespace norvane::cli

namespace norvane::cli {
namespace {

// What a page refuses, "set" refuses: the same text, and the file stays as it was.
TEST_F(FieldVerbs, SetRefusesWhatThePagesRefuse) {
  Edit({"add-device", "--expander", "0", "--type", "4", "--global"});  // slot 48 of both expanders
  ASSERT_EQ(RunCli({"set", path_, "expander.reportInterval=12 сек", "--expander", "1"}).code, 0);
  {
    // A system code whose low byte makes the high byte 0xFF the clean-expander code.
    auto sys = Load();
    sys->systemCode.set(static_cast<std::uint16_t>(0x1200));
    sys->expander(0).setReportInterval(0);
    sys->expander(0).setChildSupervision(3);
    Set(sys->expander(0).descriptor, fields::kCoordinatorRelayLinks, 0);
    for (LocalPartition& p : sys->expander(0).localPartitions)
      Set(p.links, fields::kPartitionCoordinatorRelays, 0);
    ScriptedMessagePort quiet;
    ASSERT_EQ(WriteSystemFile(path_, *sys, quiet), kWriteSaved);
  }
  struct Case {
    std::vector<std::string> words;
    std::string err;  // the start of standard error
  };
  const std::vector<Case> cases = {
      // The parent's supervision of its children bounds their report interval, both ways.
      {{"expander.reportInterval=2 мин", "--expander", "1"}, ""},  // the parent supervises at "15 мин"
      {{"expander.reportInterval=#4294967297", "--expander", "1"},
       "Ошибка: Введите целое число от 0 до 3.\n"},
      {{"expander.reportInterval=4294967296", "--expander", "1"}, "Ошибка: Введите целое число от 0 до 3.\n"},
      {{"expander.reportInterval=+1", "--expander", "1"}, "Ошибка: Введите целое число от 0 до 3.\n"},
      {{"expander.reportInterval=-1", "--expander", "1"}, "Ошибка: Введите целое число от 0 до 3.\n"},
      {{"expander.reportInterval= 1", "--expander", "1"}, "Ошибка: Введите целое число от 0 до 3.\n"},
      {{"expander.reportInterval=0x", "--expander", "1"}, "Ошибка: Введите целое число от 0 до 3.\n"},
      {{"expander.reportInterval=1", "--expander", "0"},
       "Ошибка: Координатор не передаёт контрольных сигналов: его интервал не задаётся.\n"},
      {{"expander.coordinatorRelayLinks=1", "--expander", "0"},
       "Ошибка: У координатора нет связей с реле КР: это его собственные реле.\n"},
      {{"partition.coordinatorRelays[2]=3", "--expander", "0"},
       "Ошибка: У координатора нет связей с реле КР: это его собственные реле.\n"},
      {{"expander.mainPowerSupervised=1", "--expander", "5"},
       "Ошибка: Расширитель 5 отсутствует в системе.\n"},
      {{"slot.partition=3", "--expander", "1", "--slot", "48"},
       "Глобальное устройство: Устройство 48 расширителя 1 - копия глобального устройства.\nЕго свойства "
       "изменяются в слоте 48 координатора.\n"},
      {{"system.radioChannel=7"},
       "Ошибка: Канала 7 нет: каналы 1..6 - диапазон 434 МГц, 8..14 - каналы 1..7 диапазона 868 МГц.\n"},
      {{"system.codeHigh=0xff"}, "Ошибка: Код системы ff00 зарезервирован.\n"},
      {{"system.codeHigh=0"}, "Ошибка: Код системы 0000 зарезервирован.\n"},
      {{"global.panelPartition[1]=255"}, "Ошибка: Введите целое число от 1 до 254.\n"},
      {{"system.lineControlAddress=5"}, "Ошибка: Адрес 5 в СЛ ''Ормиса-2А/4А'' не назначен"},
      {{"user.registered[3]=1", "--expander", "1"},
       "Ошибка: Пользователь не приписан ни к одному из разделов\n"},
      {{"partition.name[1]=Вход\r\nКод:00", "--expander", "1"},
       "Ошибка: Текст не может содержать управляющие символы"},
      {{"user.name[1]=a\tb", "--expander", "1"}, "Ошибка: Текст не может содержать управляющие символы"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    const auto before = ReadAll(path_);
    std::vector<std::string> words{"set", path_};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const Result r = RunCli(words);
    if (c.err.empty()) {
      EXPECT_EQ(r.code, 0) << r.err;
      continue;
    }
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(ReadAll(path_), before);
  }
  // With the child at "2 мин", the parent cannot go below it; at "12 сек" it can.
  const auto before = ReadAll(path_);
  const Result lower = RunCli({"set", path_, "expander.childSupervision=1.5 мин", "--expander", "0"});
  EXPECT_EQ(lower.code, 1);
  EXPECT_NE(lower.err.find("дочернего расширителя 1 (2 мин)"), std::string::npos) << lower.err;
  EXPECT_EQ(ReadAll(path_), before);
  ASSERT_EQ(RunCli({"set", path_, "expander.reportInterval=12 сек", "--expander", "1"}).code, 0);
  ASSERT_EQ(RunCli({"set", path_, "expander.childSupervision=1.5 мин", "--expander", "0"}).code, 0);
  const Result above = RunCli({"set", path_, "expander.reportInterval=32 сек", "--expander", "1"});
  EXPECT_EQ(above.err,
            "Ошибка: Интервал передачи контрольных сигналов расширителя 1 не может быть больше периода "
            "контроля дочерних расширителей его родителя (1.5 мин).\n");
  // A comment goes through the same check.
  EXPECT_NE(RunCli({"edit", path_, "comment", "0:1", "дверь\r\nвторая"}).code, 0);
}

// A device's field commits the device only: the expander stays programmed.
TEST_F(FieldVerbs, DeviceFieldMarksOnlyTheDevice) {
  auto sys = Load();
  sys->expander(0).setNotProgrammed(false);
  sys->slot(0, 1).setNotProgrammed(false);
  ScriptedMessagePort quiet;
  ASSERT_EQ(WriteSystemFile(path_, *sys, quiet), kWriteSaved);
  // A parameter-block field (inside the expander's record) and a slot field.
  ASSERT_EQ(RunCli({"set", path_, "actor.partitions[1]=5", "--slot", "6"}).code, 0);
  ASSERT_EQ(RunCli({"set", path_, "slot.partition=2", "--slot", "1"}).code, 0);
  sys = Load();
  EXPECT_FALSE(sys->expander(0).notProgrammed());
  EXPECT_TRUE(sys->slot(0, 1).notProgrammed());
  EXPECT_TRUE(sys->slot(0, 6).notProgrammed());
}

// A change a page asks about is made only with --yes; without an answer nothing is saved.
TEST_F(FieldVerbs, QuestionsAreAnsweredOnTheCommandLine) {
  const auto before = ReadAll(path_);
  const Result none = RunCli({"set", path_, "system.increasedRange=1"});
  EXPECT_EQ(none.code, 2);
  EXPECT_NE(none.err.find("--yes or --no"), std::string::npos);
  EXPECT_EQ(RunCli({"set", path_, "system.increasedRange=1", "--no"}).code, 1);
  EXPECT_EQ(ReadAll(path_), before);
  EXPECT_EQ(RunCli({"set", path_, "system.increasedRange=1", "--yes"}).code, 0);
  EXPECT_EQ(RunCli({"get", path_, "system.increasedRange"}).out, "system.increasedRange = 1\n");
}

// Each device answers under its own list; the other kind's name for the same bits is refused.
TEST_F(FieldVerbs, EveryDeviceAnswersWithItsOwnList) {
  Edit({"add-device", "--expander", "0", "--type", "11:1"});  // a Гулен-Р at 12
  const std::string list = RunCli({"fields"}).out;
  for (const char* id :
       {"fizm.interval", "fizm.supervision", "slot.fastInterval", "slot.supervision4", "gulen.tone",
        "gulen.indicateBattery", "gulen.tamperOff", "actor.limit", "dorin.limit", "zharm.indicationHalf"})
    EXPECT_NE(list.find(std::string("\n") + id + " --slot"), std::string::npos) << id;
  EXPECT_NE(list.find("gsm.balanceRequest --sysdev  request of at most 12 characters"), std::string::npos);

  ASSERT_EQ(RunCli({"set", path_, "slot.fastInterval=12 сек", "--slot", "12"}).code, 0);
  EXPECT_EQ(RunCli({"get", path_, "slot.fastInterval", "--slot", "12"}).out,
            "slot.fastInterval = 1 (12 сек)\n");
  const Result foreign = RunCli({"get", path_, "slot.controlInterval", "--slot", "12"});
  EXPECT_EQ(foreign.code, 1);
  EXPECT_EQ(foreign.err, "norvane-cli: get: slot.controlInterval is not a field of the device at 12\n");
  EXPECT_EQ(RunCli({"set", path_, "slot.controlInterval=12 сек", "--slot", "12"}).code, 1);
  EXPECT_EQ(RunCli({"set", path_, "lurk2.outputOn=1", "--slot", "12"}).code, 1);
  ASSERT_EQ(RunCli({"set", path_, "gulen.tone=двухтональный", "--slot", "12"}).code, 0);
  EXPECT_EQ(RunCli({"get", path_, "gulen.tone", "--slot", "12"}).out, "gulen.tone = 2 (двухтональный)\n");
  // The keypad's list has no "выкл.".
  EXPECT_EQ(RunCli({"set", path_, "slot.supervision=выкл.", "--slot", "10"}).code, 1);
  EXPECT_EQ(RunCli({"set", path_, "slot.supervision4=#4", "--slot", "10"}).code, 1);
  // The ЖАРМ-Р indication half is set like any field.
  ASSERT_EQ(RunCli({"set", path_, "zharm.indicationHalf=С 9 по 16", "--slot", "11"}).code, 0);
  EXPECT_EQ(RunCli({"get", path_, "zharm.indicationHalf", "--slot", "11"}).out,
            "zharm.indicationHalf = 1 (С 9 по 16)\n");
}

// Only the switch of the ЛУРК-Р2 output stops its line check; other edits keep it.
TEST_F(FieldVerbs, LineCheckFollowsOnlyTheOutputSwitch) {
  ASSERT_EQ(RunCli({"set", path_, "lurk2.outputOn=1", "lurk2.lineCheck=1", "--slot", "7"}).code, 0);
  ASSERT_EQ(RunCli({"set", path_, "lurk2.outputOn=0", "--slot", "7"}).code, 0);
  EXPECT_EQ(RunCli({"get", path_, "lurk2.lineCheck", "--slot", "7"}).out, "lurk2.lineCheck = 0\n");
  // Stored with the output off (as a new unit is), untouched by another edit.
  auto sys = Load();
  SlotBytes(*sys, 0, 7)[12] |= 0x80;
  ScriptedMessagePort quiet;
  ASSERT_EQ(WriteSystemFile(path_, *sys, quiet), kWriteSaved);
  ASSERT_EQ(RunCli({"set", path_, "lurk2.mode=1", "--slot", "7"}).code, 0);
  EXPECT_EQ(RunCli({"get", path_, "lurk2.lineCheck", "--slot", "7"}).out, "lurk2.lineCheck = 1\n");
}

// The voice annunciator's message "-" takes its delay along.
TEST_F(FieldVerbs, VoiceMessageOffClearsItsDelay) {
  ASSERT_EQ(RunCli({"set", path_, "voice.message[1]=2", "voice.delay[1]=5 сек", "--slot", "8"}).code, 0);
  ASSERT_EQ(RunCli({"set", path_, "voice.message[1]=-", "--slot", "8"}).code, 0);
  EXPECT_EQ(RunCli({"get", path_, "voice.delay[1]", "--slot", "8"}).out, "voice.delay[1] = 0 (-)\n");
}

// The USSD balance request takes * and #, at most 12 characters.
TEST_F(FieldVerbs, BalanceRequestIsARequestNotAPhoneNumber) {
  Edit({"add-sysdev", "--class", "12:2"});
  ASSERT_EQ(RunCli({"set", path_, "gsm.balanceRequest=*102#", "--sysdev", "0"}).code, 0);
  EXPECT_EQ(RunCli({"get", path_, "gsm.balanceRequest", "--sysdev", "0"}).out,
            "gsm.balanceRequest = \"*102#\"\n");
  EXPECT_EQ(RunCli({"set", path_, "gsm.balanceRequest=*1234567890*#", "--sysdev", "0"}).code, 1);
}

}  // namespace
}  // namespace norvane::cli
