// The rules every commit of a sheet passes, judged on what the edit changed.
#include "model/commit_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "model/catalogue.h"
#include "model/device_fields.h"
#include "model/editing.h"
#include "model/random.h"
#include "model/system_model.h"
#include "model/text_codec.h"

namespace norvane {
namespace {

using Edit = std::function<void(SystemConfig&)>;

// A coordinator (0) with the ЛОДМ children 1 and 2, a ЛОДМ grandchild 3 below
// 1, a ГАРТ 4 below 2; a МОЛТ on 4 and a global key fob (slot 48 everywhere).
class CommitRulesTest : public ::testing::Test {
 protected:
  // random_ starts from a fixed list of three values and is shared by ResetSystem and by every
  // AddExpanderToSystem call.
  CommitRulesTest() : sys_(std::make_unique<SystemConfig>()), random_({0.25, 0.5, 0.75}) {
    ResetSystem(*sys_, random_, options_);
    EXPECT_TRUE(AddCoordinatorToSystem(*sys_, kModelLodm).done());
    EXPECT_TRUE(AddExpanderToSystem(*sys_, 0, kModelLodm, random_, options_).done());
    EXPECT_TRUE(AddExpanderToSystem(*sys_, 0, kModelLodm, random_, options_).done());
    // Expanders 3 and 4 are added under the tree addresses of expanders 1 and 2. Those two must
    // therefore be added first, in this order.
    EXPECT_TRUE(
        AddExpanderToSystem(*sys_, sys_->expander(1).treeAddress(), kModelLodm, random_, options_).done());
    EXPECT_TRUE(
        AddExpanderToSystem(*sys_, sys_->expander(2).treeAddress(), kModelGart, random_, options_).done());
    // Puts one МОЛТ on expander 4, and on the coordinator a key fob whose code carries the 0x80
    // global flag.
    EXPECT_TRUE(AddChildDevices(*sys_, 4, {kTypeMagnetic, 0, 1}).done());
    EXPECT_TRUE(AddChildDevices(*sys_, 0, {kTypeKeyFob + 0x80, 0, 1}).done());
    // Starts from a system code that is not among the reserved values the SystemSheet cases
    // refuse.
    sys_->systemCode.set(0x5A3C);
  }
  // The refusal text of a commit of `sheet` after `prepare` on the record and `edit` on the copy.
  std::string Check(const Edit& prepare, const Edit& edit,
                    const std::function<Refusal(const EditSession&)>& check) {
    // prepare changes the record before the session opens, so its changes count as already stored.
    // Only what edit does to s.copy() is judged by check. That is why a reserved code stored by
    // prepare still passes.
    prepare(*sys_);
    EditSession s(*sys_);
    edit(s.copy());
    return check(s).text;
  }
  std::unique_ptr<SystemConfig> sys_;
  FixedRandom random_;
  NewSystemOptions options_;
};

const Edit kNothing = [](SystemConfig&) {};

TEST_F(CommitRulesTest, ExpanderSheet) {
  struct Case {
    const char* what;
    int n;
    Edit prepare, edit;
    const char* refusal;  // a part of the text; "" accepted
  };
  const Case cases[] = {
      {"child's interval above its parent's supervision", 3,
       [](SystemConfig& s) { s.expander(1).setChildSupervision(0); },
       [](SystemConfig& s) { s.expander(3).setReportInterval(2); },
       "не может быть больше периода контроля дочерних расширителей его родителя (1.5 мин)"},
      {"child's interval within it", 3, [](SystemConfig& s) { s.expander(1).setChildSupervision(2); },
       [](SystemConfig& s) { s.expander(3).setReportInterval(2); }, ""},
      {"parent's supervision below a child's interval", 1,
       [](SystemConfig& s) {
         // The parent supervises at setting 3 and child 3 reports at 3. Lowering the parent's
         // supervision to 1 is refused, and the refusal names child 3.
         s.expander(1).setChildSupervision(3);
         s.expander(3).setReportInterval(3);
       },
       [](SystemConfig& s) { s.expander(1).setChildSupervision(1); }, "дочернего расширителя 3 (2 мин)"},
      {"an odd stored interval left alone", 3,
       [](SystemConfig& s) {
         // The child's interval already exceeds its parent's supervision in the record. Because
         // the edit leaves the interval alone, the commit is accepted.
         s.expander(1).setChildSupervision(0);
         s.expander(3).setReportInterval(3);
       },
       [](SystemConfig& s) { s.expander(3).relays[1].delay = 7; }, ""},
      {"coordinator's report interval", 0, kNothing,
       [](SystemConfig& s) { s.expander(0).setReportInterval((s.expander(0).reportInterval() + 1) % 4); },
       "Координатор не передаёт"},
      {"coordinator's links to its own relays", 0, kNothing,
       [](SystemConfig& s) {
         // Linking a coordinator partition to the coordinator's own relays is refused, just as the
         // next case refuses a coordinator relay on its own events.
         Set(s.expander(0).localPartitions[2].links, fields::kPartitionCoordinatorRelays, 4);
       },
       "нет связей с реле КР"},
      {"coordinator's relay on its own events", 0, kNothing,
       [](SystemConfig& s) { Set(s.expander(0).relays[0].word, fields::kRelayCoordinatorEvents, 1); },
       "нет связей с реле КР"},
      {"absent expander", 9, kNothing, [](SystemConfig& s) { s.expander(9).relays[0].delay = 3; },
       "Расширитель 9 отсутствует"},
      {"registered user without partitions", 1, kNothing,
       [](SystemConfig& s) {
         Write(UserBytes(s, 1, 4), fields::kUserRegistered, 1);
         Write(UserBytes(s, 1, 4), fields::kUserPartitions, 0);
       },
       "Пользователь не приписан ни к одному из разделов"},
      {"partition comment with a line break", 1, kNothing,
       [](SystemConfig& s) { SetPartitionName(s, 1, 0, "Склад\r\nКод:00"); }, "управляющие символы"},
      {"user name with a tab", 1, kNothing,
       [](SystemConfig& s) { WriteTextField(s.userName(1, 0), 16, "a\tb"); }, "управляющие символы"},
      {"fire attention without fire detectors on a ЛОДМ", 1, kNothing,
       [](SystemConfig& s) { WriteShown(s, fields::kFireAttentionOnOne, 1, 0, 1); },
       "менее двух пожарных извещателей"},
      {"fire attention on a ГАРТ: stored without the count", 4, kNothing,
       [](SystemConfig& s) { WriteShown(s, fields::kFireAttentionOnOne, 4, 0, 1); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // prepare writes to *sys_ itself, so this snapshot restores the fixture before the next case.
    const auto saved = std::make_unique<SystemConfig>(*sys_);
    const std::string text =
        Check(c.prepare, c.edit, [&c](const EditSession& s) { return CheckExpanderCommit(s, c.n); });
    // An empty refusal means the commit must be accepted. Otherwise only the given part of the
    // text must appear, found as a substring.
    if (*c.refusal == '\0')
      EXPECT_EQ(text, "");
    else
      EXPECT_NE(text.find(c.refusal), std::string::npos) << text;
    *sys_ = *saved;
  }
}

TEST_F(CommitRulesTest, DeviceSheet) {
  struct Case {
    const char* what;
    int n, a;
    Edit edit;
    const char* refusal;
  };
  const Case cases[] = {
      {"copy of a global device", 2, 48, [](SystemConfig& s) { s.slot(2, 48).setPartition(3); },
       "изменяются в слоте 48 координатора"},
      {"the global device itself", 0, 48, [](SystemConfig& s) { s.slot(0, 48).setPartition(3); }, ""},
      {"a device of an absent expander", 9, 1, [](SystemConfig& s) { s.slot(9, 1).setPartition(3); },
       "Расширитель 9 отсутствует"},
      {"МОЛТ loop type on a ГАРТ", 4, 1,
       [](SystemConfig& s) { WriteShown(s, fields::kMoltLoopType, 4, 1, 2); }, "только на расширителе ЛОДМ"},
      {"МОЛТ partition on a ГАРТ", 4, 1, [](SystemConfig& s) { s.slot(4, 1).setPartition(2); }, ""},
      {"comment with a line break", 4, 1,
       [](SystemConfig& s) { WriteTextField(s.comment(4, 1), 32, "дверь\nвторая строка"); },
       "управляющие символы"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Device cases pass kNothing as prepare, so the record is not written by the test and no
    // restore is made between rows.
    const std::string text =
        Check(kNothing, c.edit, [&c](const EditSession& s) { return CheckDeviceCommit(s, c.n, c.a); });
    if (*c.refusal == '\0')
      EXPECT_EQ(text, "");
    else
      EXPECT_NE(text.find(c.refusal), std::string::npos) << text;
  }
  // DeviceSheetRefusal takes the record directly and refuses slot 48 of expander 1 with no edit
  // made.
  EXPECT_NE(DeviceSheetRefusal(*sys_, 1, 48).text.find("слоте 48 координатора"), std::string::npos);
}

TEST_F(CommitRulesTest, SystemSheet) {
  struct Case {
    const char* what;
    Edit prepare, edit;
    const char* refusal;
  };
  // code makes an edit that sets the system code. coded gives global partition g a code and ties
  // it to a panel partition.
  const auto code = [](std::uint16_t c) { return [c](SystemConfig& s) { s.systemCode.set(c); }; };
  const auto coded = [](SystemConfig& s, int g, int panel) {
    WriteShown(s, fields::kGlobalCode, 0, g, 0x1234);
    s.panelPartitionOfGlobal[g] = static_cast<std::uint8_t>(panel);
  };
  // Channels 0, 7 and 15 are refused, while 6 and 14 pass. Codes 0000, 00ff, ff00 and ffff are
  // reserved, but ff01 is not. In the shared-partition refusal, global partition 0 is reported as
  // number 1.
  const Case cases[] = {
      {"channel 7", kNothing, [](SystemConfig& s) { s.setRadioChannel(7); }, "Канала 7 нет"},
      {"channel 0", kNothing, [](SystemConfig& s) { s.setRadioChannel(0); }, "Канала 0 нет"},
      {"channel 15", kNothing, [](SystemConfig& s) { s.setRadioChannel(15); }, "Канала 15 нет"},
      {"channel 14", kNothing, [](SystemConfig& s) { s.setRadioChannel(14); }, ""},
      {"channel 6", kNothing, [](SystemConfig& s) { s.setRadioChannel(6); }, ""},
      {"clean-expander code", kNothing, code(0xFF00), "Код системы ff00 зарезервирован"},
      {"code 0000", kNothing, code(0x0000), "зарезервирован"},
      {"code 00ff", kNothing, code(0x00FF), "зарезервирован"},
      {"code ffff", kNothing, code(0xFFFF), "зарезервирован"},
      {"code ff01", kNothing, code(0xFF01), ""},
      {"a reserved code already stored", code(0xFF00), [](SystemConfig& s) { s.setRadioChannel(3); }, ""},
      {"panel partition 255", kNothing, [&](SystemConfig& s) { coded(s, 2, 255); }, "от 1 до 254"},
      {"panel partition 0", kNothing, [&](SystemConfig& s) { coded(s, 2, 0); }, "от 1 до 254"},
      {"two coded global partitions on one panel partition", [&](SystemConfig& s) { coded(s, 0, 9); },
       [&](SystemConfig& s) { coded(s, 5, 9); },
       "Раздел 9 в СЛ ''Пелмар-512'' уже ассоциирован с глобальным разделом номер 1."},
      {"an uncoded one may share it", [&](SystemConfig& s) { coded(s, 0, 9); },
       [](SystemConfig& s) { s.panelPartitionOfGlobal[5] = 9; }, ""},
      {"line control on an unassigned address", kNothing,
       [](SystemConfig& s) { WriteShown(s, fields::kLineControlAddress, 0, 0, 5); }, "Адрес 5 в СЛ"},
      {"line control on an assigned address", [](SystemConfig& s) { s.coordinatorData[4] = 0x12; },
       [](SystemConfig& s) { WriteShown(s, fields::kLineControlAddress, 0, 0, 5); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto saved = std::make_unique<SystemConfig>(*sys_);
    const std::string text =
        Check(c.prepare, c.edit, [](const EditSession& s) { return CheckSystemCommit(s); });
    if (*c.refusal == '\0')
      EXPECT_EQ(text, "");
    else
      EXPECT_NE(text.find(c.refusal), std::string::npos) << text;
    *sys_ = *saved;
  }
}

// The questions a page asks when a value is switched on, for fronts without pages.
TEST_F(CommitRulesTest, QuestionsForValuesSwitchedOn) {
  EditSession s(*sys_);
  // With nothing switched on, the coordinator's sheet asks no questions.
  EXPECT_TRUE(CommitQuestions(s, 0, 0, true).empty());
  WriteShown(s.copy(), fields::kIncreasedRange, 0, 0, 1);
  WriteShown(s.copy(), fields::kKeypadGlobalControl, 0, 0, 1);
  // The keypad question comes first even though increased range was written first, so the order of
  // questions does not follow the order of writes.
  const std::vector<CommitQuestion> q = CommitQuestions(s, 0, 0, true);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].text, kKeypadGlobalQuestion);
  EXPECT_EQ(q[1].text, kIncreasedRangeQuestion);
  EXPECT_EQ(CommitQuestions(s, 1, 0, false).size(), 0u);  // not the coordinator's sheet
}

// Bits that two kinds of device name with different lists belong to one of them.
TEST(DeviceOwnsField, EachKindItsOwnList) {
  struct Case {
    const Field* f;
    int type, variant;
    bool owns;
  };
  // kTypeActuator2 variant 1 owns kFastInterval and kGulenTone, while variant 0 owns
  // kLurk2OutputOn. So ownership depends on the variant as well as the type, and a field held by
  // one kind is refused for the other.
  const Case cases[] = {
      {&fields::kSlotControlInterval, kTypeInfrared, 0, true},
      {&fields::kSlotControlInterval, kTypeActuator2, 1, false},
      {&fields::kFastInterval, kTypeActuator2, 1, true},
      {&fields::kSlotControlInterval, kTypeVoice, 0, false},
      {&fields::kSlotControlInterval, kTypeKeyFob, 0, false},
      {&fields::kFobInterval, kTypeKeyFob, 0, true},
      {&fields::kSlotSupervision, kTypeKeypad, 0, false},
      {&fields::kSlotSupervision, kTypeControlUnit, 0, false},
      {&fields::kSlotSupervision4, kTypeKeypad, 0, true},
      {&fields::kSlotSupervision, kTypeKeyFob, 0, false},
      {&fields::kGulenTone, kTypeActuator2, 1, true},
      {&fields::kGulenTone, kTypeActuator2, 0, false},
      {&fields::kLurk2OutputOn, kTypeActuator2, 0, true},
      {&fields::kLurk2OutputOn, kTypeActuator2, 1, false},
      {&fields::kDorinLimit, kTypeVoice, 0, true},
      {&fields::kDorinLimit, kTypeActuator1, 0, false},
  };
  // A failure names the field by its id together with the type and variant.
  for (const Case& c : cases)
    EXPECT_EQ(DeviceOwnsField(*c.f, c.type, c.variant), c.owns)
        << c.f->id << " type " << c.type << ":" << c.variant;
}

}  // namespace
}  // namespace norvane
