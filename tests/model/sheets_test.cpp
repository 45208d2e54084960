// The property sheets' working copy, commits by regions with their marks, and
// the rules of the expander, detector and system pages.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "model/catalogue.h"
#include "model/edit_session.h"
#include "model/editing.h"
#include "model/random.h"
#include "model/sheet_rules.h"
#include "model/system_model.h"
#include "model/undo.h"

namespace norvane {
namespace {

// Fixture that builds a system with a coordinator and two expanders of model kModelLodm, then
// clears every mark, so each test sees only the marks its own edit or commit sets. The test bodies
// address the coordinator as expander 0 and the added expanders as 1 and 2.
class SheetsTest : public ::testing::Test {
 protected:
  // The FixedRandom is given three fixed values, so ResetSystem and both AddExpanderToSystem calls
  // draw the same numbers on every run. options_ is default-constructed before the constructor
  // body uses it.
  SheetsTest() : sys_(std::make_unique<SystemConfig>()), random_({0.25, 0.5, 0.75}) {
    ResetSystem(*sys_, random_, options_);
    EXPECT_TRUE(AddCoordinatorToSystem(sys(), kModelLodm).done());
    EXPECT_TRUE(AddExpanderToSystem(sys(), 0, kModelLodm, random_, options_).done());
    EXPECT_TRUE(AddExpanderToSystem(sys(), 0, kModelLodm, random_, options_).done());
    // Settle runs after all additions, so the marks those additions left do not leak into the
    // tests.
    Settle();
  }
  SystemConfig& sys() { return *sys_; }
  // Everything programmed and saved: marks set later come from the commit.
  void Settle() {
    for (int n = 0; n < kExpanderCount; ++n) {
      sys().expander(n).setNotProgrammed(false);
      for (int a = 0; a < kSlotsPerExpander; ++a) {
        sys().slot(n, a).setNotProgrammed(false);
        sys().slot(n, a).setRadioPending(false);
      }
    }
    sys().setSaved(true);
  }
  // Asks for one device of the given code and variant on expander n. A failure fails the test with
  // the outcome's message. Returns the first slot of the outcome, or -1 when it holds none.
  int Add(int n, int code, int variant = 0) {
    const EditOutcome o = AddChildDevices(sys(), n, {code, variant, 1});
    EXPECT_TRUE(o.done()) << o.message;
    return o.slots.empty() ? -1 : o.slots[0];
  }
  // Indexes are pushed in ascending order, and tests compare the result with an expected vector,
  // so that order matters.
  std::vector<int> MarkedExpanders() const {
    std::vector<int> v;
    for (int n = 0; n < kExpanderCount; ++n)
      if (sys_->expander(n).notProgrammed()) v.push_back(n);
    return v;
  }
  // Each bool adds 0 or 1, so the result is the number of slots carrying the chosen mark across
  // the whole system.
  int MarkedSlots(bool radio) const {
    int c = 0;
    for (int n = 0; n < kExpanderCount; ++n)
      for (int a = 0; a < kSlotsPerExpander; ++a)
        c += radio ? sys_->slot(n, a).radioPending() : sys_->slot(n, a).notProgrammed();
    return c;
  }

  std::unique_ptr<SystemConfig> sys_;
  FixedRandom random_;
  NewSystemOptions options_;
};

// --- Commits ---------------------------------------------------------------------------

TEST_F(SheetsTest, ExpanderSheetMarksByRegion) {
  struct Case {
    const char* what;
    void (*edit)(SystemConfig&);
    bool saved;
    std::vector<int> marked;
  };
  // Name edits (partition name, user name) only unsave the file and mark nothing. Edits to
  // expander 1's relays, re-arm time, bypass bit or pending code change also mark expander 1.
  // Edits outside this sheet's regions leave the record saved.
  const Case cases[] = {
      {"nothing", [](SystemConfig&) {}, true, {}},
      {"partition name", [](SystemConfig& s) { SetPartitionName(s, 1, 3, "Склад"); }, false, {}},
      {"user name", [](SystemConfig& s) { s.userName(1, 2)[0] = 'A'; }, false, {}},
      {"relay delay", [](SystemConfig& s) { s.expander(1).relays[2].delay = 9; }, false, {1}},
      {"relay limit", [](SystemConfig& s) { SetRelayLimitChoice(s, 1, 4, 3); }, false, {1}},
      {"re-arm time", [](SystemConfig& s) { WriteShown(s, fields::kAutoRearmTime, 1, 5, 7); }, false, {1}},
      {"bypass bit", [](SystemConfig& s) { WriteShown(s, fields::kBypassForced, 1, 0, 1); }, false, {1}},
      {"code change", [](SystemConfig& s) { s.expander(1).setCodeChangePending(true); }, false, {1}},
      // Another expander's bypass bit and the coordinator's options are not this sheet's.
      {"other bypass", [](SystemConfig& s) { WriteShown(s, fields::kBypassForced, 2, 0, 1); }, true, {}},
      {"duplicate", [](SystemConfig& s) { s.coordinatorRelayDuplicate = 3; }, true, {}},
      // What the poll writes is never the sheet's.
      {"poll",
       [](SystemConfig& s) {
         // These run-time words are written in the copy only. The commit must not carry them over,
         // so the record stays saved and the live partition-use word never becomes 0x55.
         s.partitionUse[1].words[3].set(0x55);
         s.expander(1).treeItem[0] = 9;
       },
       true,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case's commit may have marked expanders and cleared saved, so every case starts
    // from a settled record.
    Settle();
    // The session is opened after Settle, so its copy equals the live record except for the case's
    // edit.
    EditSession session(sys());
    c.edit(session.copy());
    const CommitResult r = CommitExpanderSheet(session, sys(), 1, nullptr);
    EXPECT_EQ(sys().saved(), c.saved);
    // changed must agree with whether the commit unsaved the record.
    EXPECT_EQ(r.changed, !c.saved);
    EXPECT_EQ(MarkedExpanders(), c.marked);
    EXPECT_NE(sys().partitionUse[1].words[3].get(), 0x55);
  }
}

// The session copy is taken before the poll writes to the live record. The commit still must not
// roll those words back to the copy's older values, and the undo step must cover only what the
// sheet changed.
TEST_F(SheetsTest, CommitKeepsWhatThePollWroteAndIsOneUndoStep) {
  UndoHistory history;
  EditSession session(sys());
  session.copy().expander(2).relays[0].delay = 30;
  // The poll writes while the sheet is open.
  sys().partitionUse[2].words[1].set(0x00F0);
  sys().globalPartitionUse[4].set(0x0003);
  sys().expander(2).treeItem[1] = 0x77;
  CommitExpanderSheet(session, sys(), 2, &history);
  EXPECT_EQ(sys().expander(2).relays[0].delay, 30);
  EXPECT_EQ(sys().partitionUse[2].words[1].get(), 0x00F0);
  EXPECT_EQ(sys().globalPartitionUse[4].get(), 0x0003);
  EXPECT_EQ(sys().expander(2).treeItem[1], 0x77);
  // A commit given a history leaves one undo step, named kStepExpanderSheet.
  ASSERT_TRUE(history.CanUndo());
  EXPECT_EQ(history.UndoName(), kStepExpanderSheet);
  // Undo restores the relay delay to 0, its value after the fixture, while the poll's word keeps
  // 0x00F0.
  history.Undo(sys());
  EXPECT_EQ(sys().expander(2).relays[0].delay, 0);
  EXPECT_EQ(sys().partitionUse[2].words[1].get(), 0x00F0);
}

// Gathers the regions of the system sheet, every expander sheet, and two device sheets: a global
// key fob on the coordinator and slot 5 of expander 1. Every region must lie inside SystemConfig
// and stay clear of the run-time words.
TEST_F(SheetsTest, NoSheetRegionCoversTheRunTimeWords) {
  std::vector<std::vector<Region>> sheets{SystemSheetRegions()};
  for (int n = 0; n < kExpanderCount; ++n) sheets.push_back(ExpanderSheetRegions(n));
  const int a = Add(0, kTypeKeyFob | kGlobalCodeFlag);
  sheets.push_back(DeviceSheetRegions(sys(), 0, a));
  sheets.push_back(DeviceSheetRegions(sys(), 1, 5));
  // Half-open interval intersection of [offset, offset+size) and [from, from+size). Example: a
  // region at 10 of size 4 against from 14, size 2 gives 10 < 16 but 14 < 14 is false, so no
  // overlap.
  const auto overlaps = [](const Region& r, std::size_t from, std::size_t size) {
    return r.offset < from + size && from < r.offset + r.size;
  };
  for (const auto& regions : sheets) {
    for (const Region& r : regions) {
      EXPECT_LE(r.offset + r.size, sizeof(SystemConfig));
      // These bytes, the whole partitionUse array and the first four bytes of each expander record
      // must never be covered by any sheet region.
      EXPECT_FALSE(overlaps(r, offsetof(SystemConfig, globalPartitionUse), 18));
      EXPECT_FALSE(overlaps(r, offsetof(SystemConfig, partitionUse), sizeof sys().partitionUse));
      for (int n = 0; n < kExpanderCount; ++n)
        EXPECT_FALSE(overlaps(r, offsetof(SystemConfig, expanders) + n * sizeof(ExpanderConfig), 4));
      // `saved` is set by the commit, never copied.
      if (overlaps(r, offsetof(SystemConfig, systemFlags), 4)) EXPECT_EQ(r.mask & (1u << 5), 0u);
    }
  }
}

// A partition edit marks the slot notProgrammed only. A radio parameter or control interval edit
// also marks radioPending. The record is unsaved only when the slot is marked, and no expander is
// ever marked.
TEST_F(SheetsTest, DeviceSheetMarksTheSlotAndRadioBytes) {
  const int a = Add(1, kTypeInfrared);
  struct Case {
    const char* what;
    void (*edit)(DeviceSlot&);
    bool notProgrammed, radioPending;
  };
  const Case cases[] = {
      {"nothing", [](DeviceSlot&) {}, false, false},
      {"partition", [](DeviceSlot& s) { s.setPartition(4); }, true, false},
      {"sensitivity", [](DeviceSlot& s) { s.radioParams[0] ^= 0x40; }, true, true},
      {"interval", [](DeviceSlot& s) { s.setControlInterval(2); }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settle();
    EditSession session(sys());
    c.edit(session.copy().slot(1, a));
    CommitDeviceSheet(session, sys(), 1, a, nullptr);
    EXPECT_EQ(sys().slot(1, a).notProgrammed(), c.notProgrammed);
    EXPECT_EQ(sys().slot(1, a).radioPending(), c.radioPending);
    EXPECT_EQ(sys().saved(), !c.notProgrammed);
    EXPECT_TRUE(MarkedExpanders().empty());
  }
}

// After committing a global key fob's sheet on the coordinator, its slot is copied into the same
// slot index of every other expander. There it has paramIndex 31 and no radioPending, and each of
// those expanders is marked. The coordinator's own slot does not get paramIndex 31.
TEST_F(SheetsTest, AGlobalDeviceOfTheCoordinatorIsCopiedAgain) {
  const int a = Add(0, kTypeKeyFob | kGlobalCodeFlag);
  // The rest of the test relies on the key fob with kGlobalCodeFlag landing in the global slot
  // range.
  ASSERT_GE(a, kFirstGlobalSlot);
  Settle();
  EditSession session(sys());
  session.copy().slot(0, a).setPartition(6);
  CommitDeviceSheet(session, sys(), 0, a, nullptr);
  for (int e = 1; e < kExpanderCount; ++e) {
    SCOPED_TRACE(e);
    EXPECT_EQ(sys().slot(e, a).partition(), 6);
    EXPECT_EQ(sys().slot(e, a).paramIndex(), 31);
    EXPECT_FALSE(sys().slot(e, a).radioPending());
    EXPECT_TRUE(sys().expander(e).notProgrammed());
  }
  EXPECT_NE(sys().slot(0, a).paramIndex(), 31);
}

// Changing the channel, the high byte of the system code or range bit 1 marks all 16 expanders and
// every slot radio-pending. The interference duration marks all 16 expanders but no slots. The
// band and the address fields mark only expander 0. Keypad bit 0 marks nothing here.
TEST_F(SheetsTest, SystemSheetMarksTheNetworkTheExpandersOrTheCoordinator) {
  struct Case {
    const char* what;
    void (*edit)(SystemConfig&);
    int expanders;  // marked expanders
    int slots;      // radio-pending slots
  };
  // Every slot in the system, the expected radio-pending count for network-wide changes.
  const int all = kExpanderCount * kSlotsPerExpander;
  const Case cases[] = {
      {"nothing", [](SystemConfig&) {}, 0, 0},
      {"channel", [](SystemConfig& s) { s.setRadioChannel(s.radioChannel() == 3 ? 4 : 3); }, 16, all},
      {"code high", [](SystemConfig& s) { s.systemCode.set(s.systemCode.get() ^ 0x0100); }, 16, all},
      {"range", [](SystemConfig& s) { s.systemOptions.setBit(1, true); }, 16, all},
      {"duration", [](SystemConfig& s) { s.interferenceDuration = 9; }, 16, 0},
      {"band", [](SystemConfig& s) { s.setFrequencyBand(3); }, 1, 0},
      {"panel base", [](SystemConfig& s) { WriteShown(s, fields::kPanelBaseAddress, 0, 0, 5); }, 1, 0},
      {"line table", [](SystemConfig& s) { s.lineAddressTable[4].set(8); }, 1, 0},
      {"line control", [](SystemConfig& s) { WriteShown(s, fields::kLineControlAddress, 0, 0, 2); }, 1, 0},
      // Keypad control is the coordinator sheet's.
      {"keypad", [](SystemConfig& s) { s.systemOptions.setBit(0, true); }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settle();
    EditSession session(sys());
    c.edit(session.copy());
    CommitSystemSheet(session, sys(), nullptr);
    EXPECT_EQ(static_cast<int>(MarkedExpanders().size()), c.expanders);
    if (c.expanders == 1) EXPECT_EQ(MarkedExpanders()[0], 0);
    EXPECT_EQ(MarkedSlots(true), c.slots);
    // The record is unsaved exactly when some expander was marked.
    EXPECT_EQ(sys().saved(), c.expanders == 0);
  }
}

// --- Expander rules ----------------------------------------------------------------------

TEST_F(SheetsTest, AccessCodesAreExactlyFourDigits) {
  struct Case {
    const char *current, *newCode, *confirm;
    bool change;
    const char* text;  // "" = accepted
  };
  const Case cases[] = {
      {"1234", "", "", false, ""},
      {"12", "", "", false, "Код доступа должен иметь четыре цифры!"},
      {"12a4", "", "", false, "Код доступа должен иметь четыре цифры!"},
      {"1234", "5678", "5678", true, ""},
      {"1234", "5678", "5679", true, "Код доступа и подтверждение кода доступа не совпадают!"},
      {"1234", "567", "567", true, "Код доступа должен иметь четыре цифры!"},
      {"1234", "5678", "", false, ""},  // no change: the new code is not looked at
  };
  for (const Case& c : cases) {
    // Trace label made of the current code, a slash and the new code.
    SCOPED_TRACE(c.current + std::string("/") + c.newCode);
    EditSession session(sys());
    // Refusal.text is empty when the input is accepted; the edits land in the session copy only.
    const Refusal r = ApplyAccessCodes(session.copy(), 1, c.current, c.change, c.newCode, c.confirm);
    EXPECT_EQ(r.text, c.text);
  }
  EditSession session(sys());
  // Digits are packed two per byte, first digit high: "0912" gives bytes 0x09, 0x12, and "4567"
  // gives newAccessCode[0] = 0x45. CodeText turns the stored value back into "0912".
  ASSERT_TRUE(ApplyAccessCodes(session.copy(), 1, "0912", true, "4567", "4567").ok());
  EXPECT_EQ(session.copy().expander(1).accessCode[0], 0x09);
  EXPECT_EQ(session.copy().expander(1).accessCode[1], 0x12);
  EXPECT_EQ(session.copy().expander(1).newAccessCode[0], 0x45);
  EXPECT_TRUE(session.copy().expander(1).codeChangePending());
  EXPECT_EQ(CodeText(ReadShown(session.copy(), fields::kAccessCode, 1, 0)), "0912");
}

// A stored code may hold a hexadecimal digit (factory codes do): shown as
// stored and left alone, it passes; typed anew it must be four decimal digits.
TEST_F(SheetsTest, StoredHexCodesPassUnchanged) {
  // The hex codes and the pending change are written before any session opens, so each copy starts
  // with them.
  WriteShown(sys(), fields::kAccessCode, 1, 0, 0x12AB);
  WriteShown(sys(), fields::kNewAccessCode, 1, 0, 0xC0DE);
  Write(ExpanderBytes(sys(), 1), fields::kCodeChangePending, 1);
  {
    EditSession session(sys());
    // Typed text equal to the stored value, here "12ab" against 0x12AB, passes and is kept as
    // stored.
    ASSERT_EQ(ApplyAccessCodes(session.copy(), 1, "12ab", true, "c0de", "c0de").text, "");
    EXPECT_EQ(ReadShown(session.copy(), fields::kAccessCode, 1, 0), 0x12ABu);
    EXPECT_EQ(ReadShown(session.copy(), fields::kNewAccessCode, 1, 0), 0xC0DEu);
  }
  EditSession session(sys());
  // "12ac" differs from the stored code, so it must be four decimal digits and is refused. The
  // same holds for the new code "c0df".
  EXPECT_EQ(ApplyAccessCodes(session.copy(), 1, "12ac", false, "", "").text,
            "Код доступа должен иметь четыре цифры!");
  EXPECT_EQ(ApplyAccessCodes(session.copy(), 1, "12ab", true, "c0df", "c0df").text,
            "Код доступа должен иметь четыре цифры!");
  // A decimal new code is accepted while the unchanged hex current code keeps 0x12AB.
  ASSERT_EQ(ApplyAccessCodes(session.copy(), 1, "12ab", true, "4321", "4321").text, "");
  EXPECT_EQ(ReadShown(session.copy(), fields::kAccessCode, 1, 0), 0x12ABu);
  EXPECT_EQ(ReadShown(session.copy(), fields::kNewAccessCode, 1, 0), 0x4321u);
}

// Undo and redo bring the partition-use words back in line with the restored record.
TEST_F(SheetsTest, UndoRecomputesPartitionUse) {
  UndoHistory history;
  const int a = Add(1, kTypeInfrared);
  // The live partition-use words are brought in line before the session opens, so only the commit
  // changes them.
  RecomputePartitionUse(sys());
  EditSession session(sys());
  session.copy().slot(1, a).setPartition(6);
  ASSERT_TRUE(CommitDeviceSheet(session, sys(), 1, a, &history).changed);
  // Partition 6 appears as bit 6 of expander 1's first partition-use word.
  EXPECT_TRUE((sys().partitionUse[1].words[0].get() >> 6) & 1);
  ASSERT_TRUE(history.Undo(sys()));
  EXPECT_FALSE((sys().partitionUse[1].words[0].get() >> 6) & 1);
  ASSERT_TRUE(history.Redo(sys()));
  EXPECT_TRUE((sys().partitionUse[1].words[0].get() >> 6) & 1);
}

// With nothing in partition 2 of expander 1, the answer carries the caption "Предупреждение". A
// lone fire detector is still refused. Adding a present magnetic loop with the fire-loop flag
// makes it allowed, and marking that loop not present refuses again.
TEST_F(SheetsTest, FireAttentionCountsPresentFireDetectorsAndFireLoops) {
  // Adds a device, puts it in partition 2, sets typeFlags bit 0 when it is a fire loop, and
  // returns its slot.
  const auto put = [&](int code, bool fireLoop) {
    const int a = Add(1, code);
    sys().slot(1, a).setPartition(2);
    if (fireLoop) sys().slot(1, a).typeFlags |= 1;
    return a;
  };
  EXPECT_EQ(FireAttentionAllowed(sys(), 1, 2).caption, "Предупреждение");
  {
    // Added directly rather than through put: variant 1 of the fire detector, never flagged.
    const int a = Add(1, kTypeFireDetector, 1);
    sys().slot(1, a).setPartition(2);
  }
  put(kTypeMagnetic, false);   // a security loop does not count
  put(kTypeCallPoint, false);  // nor a call point
  EXPECT_EQ(FireDetectorsInPartition(sys(), 1, 2), 1);
  EXPECT_FALSE(FireAttentionAllowed(sys(), 1, 2).ok());
  const int loop = put(kTypeMagnetic, true);
  EXPECT_TRUE(FireAttentionAllowed(sys(), 1, 2).ok());
  sys().slot(1, loop).setPresent(false);
  EXPECT_FALSE(FireAttentionAllowed(sys(), 1, 2).ok());
}

// With the coordinator's child supervision at 0, preparing expander 1's sheet lowers its report
// interval from 3 to 0 in the copy. Preparing the coordinator's sheet clears its relay links in
// the descriptor and in local partition 4.
TEST_F(SheetsTest, PreparingTheSheetLowersTheIntervalAndClearsTheCoordinatorLinks) {
  sys().expander(0).setChildSupervision(0);
  sys().expander(1).setReportInterval(3);
  Set(sys().expander(0).descriptor, fields::kCoordinatorRelayLinks, 0x1F);
  Set(sys().expander(0).localPartitions[3].links, fields::kPartitionCoordinatorRelays, 3);
  EditSession s1(sys());
  PrepareExpanderSheet(s1.copy(), 1);
  EXPECT_EQ(s1.copy().expander(1).reportInterval(), 0);
  // Read from the live record, where expander 1 still holds 3. The limit is 0 for expander 1 and
  // -1 for the coordinator.
  EXPECT_EQ(ReportIntervalLimit(sys(), 1), 0);
  EXPECT_EQ(ReportIntervalLimit(sys(), 0), -1);
  EditSession s0(sys());
  PrepareExpanderSheet(s0.copy(), 0);
  EXPECT_EQ(Get(s0.copy().expander(0).descriptor, fields::kCoordinatorRelayLinks), 0u);
  EXPECT_EQ(s0.copy().expander(0).localPartitions[3].coordinatorRelays(), 0u);
}

TEST_F(SheetsTest, LobbyModeAndUsers) {
  EXPECT_FALSE(LobbyModeOn(sys(), 1));
  // Any lobby value in one local partition turns lobby mode on for the expander. ResetLobby turns
  // it off again.
  Set(sys().expander(1).localPartitions[4].links, fields::kPartitionLobby, 0x11);
  EXPECT_TRUE(LobbyModeOn(sys(), 1));
  ResetLobby(sys(), 1);
  EXPECT_FALSE(LobbyModeOn(sys(), 1));

  struct Case {
    const char *number, *code, *confirm;
    std::uint16_t mask;
    const char* text;
  };
  // Checks run in this order: number 1..30, confirmation match, four-character length, non-empty
  // partition mask. Only the last entry passes.
  const Case cases[] = {
      {"31", "1234", "1234", 1, "Пользователь должен иметь номер от 1 до 30"},
      {"0", "1234", "1234", 1, "Пользователь должен иметь номер от 1 до 30"},
      {"3", "1234", "1235", 1, "Пароль не совпадает"},
      {"3", "123", "123", 1, "Длина пароля должна быть равной 4 символа"},
      {"3", "1234", "1234", 0, "Пользователь не приписан ни к одному из разделов"},
      {"3", "1234", "1234", 5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(ParseUserEntry(c.number, c.code, c.confirm, c.mask, "Иван").refusal.text, c.text);
  }
  const ParsedUser p = ParseUserEntry("3", "1234", "1234", 5, "Иван");
  // User numbers are 1-based and the users array is 0-based, so number 3 lands at index 2. Index 0
  // stays free, hence FirstFreeUser is 0.
  StoreUser(sys(), 1, 0, p.entry);
  EXPECT_TRUE(sys().expander(1).users[2].registered());
  EXPECT_EQ(sys().expander(1).users[2].code.get(), 0x1234);
  EXPECT_EQ(UserName(sys(), 1, 2), "Иван");
  EXPECT_EQ(FirstFreeUser(sys(), 1), 0);
  // Moving user 3 onto a registered user asks first; moving clears the old number.
  StoreUser(sys(), 1, 0, ParseUserEntry("1", "5555", "5555", 1, "Пётр").entry);
  ParsedUser move = ParseUserEntry("3", "5555", "5555", 1, "Пётр");
  EXPECT_TRUE(UserMoveReplaces(sys(), 1, 0, move.entry));
  move.entry.number = 9;
  EXPECT_FALSE(UserMoveReplaces(sys(), 1, 0, move.entry));
  // The move frees index 0: it is unregistered, its code becomes 0xFFFF and its name empty, while
  // number 9 carries the name.
  StoreUser(sys(), 1, 0, move.entry);
  EXPECT_FALSE(sys().expander(1).users[0].registered());
  EXPECT_EQ(sys().expander(1).users[0].code.get(), 0xFFFF);
  EXPECT_EQ(UserName(sys(), 1, 9), "Пётр");
  EXPECT_EQ(UserName(sys(), 1, 0), "");
}

// --- Device rules ---------------------------------------------------------------------

TEST(SheetRules, SupervisionMustBeLongerThanTwoIntervals) {
  struct Case {
    int interval, supervision;
    bool ok;
  };
  // With interval index 3, supervision 0 and 1 are refused and 2 or more pass. Interval 1 accepts
  // 0; interval 2 refuses 0.
  const Case cases[] = {{3, 0, false}, {3, 1, false}, {3, 2, true}, {3, 3, true},
                        {3, 4, true},  {1, 0, true},  {2, 0, false}};
  for (const Case& c : cases)
    EXPECT_EQ(CheckSupervision(c.interval, c.supervision).ok(), c.ok) << c.interval << "/" << c.supervision;
  EXPECT_EQ(CheckSupervision(3, 0).text,
            "Период контроля устройства должен быть больше двух периодов \nпередачи контрольных сигналов!");
}

TEST(SheetRules, FinishingADetectorEdit) {
  DeviceSlot kestra{};
  kestra.setType(kTypeFireDetector);
  kestra.radioParams[0] = 0x40;
  // Bit 6 of the fire detector's first radio byte is kept with 32 and cleared with 33 as the
  // second argument.
  FinishDeviceEdit(kestra, 32);
  EXPECT_EQ(kestra.radioParams[0], 0x40);
  FinishDeviceEdit(kestra, 33);
  EXPECT_EQ(kestra.radioParams[0], 0x00);
  DeviceSlot molt{};
  molt.setType(kTypeMagnetic);
  molt.typeFlags = 0b011;  // fire loop with acknowledgement
  FinishDeviceEdit(molt, 5);
  EXPECT_EQ(molt.typeFlags, 0b011);
  // With bit 2 set, bit 1 is cleared; the pattern 0b011 is left as it was.
  molt.typeFlags = 0b110;  // panic loop: no acknowledgement
  FinishDeviceEdit(molt, 5);
  EXPECT_EQ(molt.typeFlags, 0b100);
  EXPECT_EQ(DeviceSheetTitle(2, 2, 7, 1), "Свойства извещателя Кестра-ДР (адрес 7) РР 1");
  EXPECT_FALSE(KestraChannelsOf(2).heat);
  EXPECT_TRUE(KestraChannelsOf(3).heat);
  EXPECT_FALSE(KestraChannelsOf(3).smokeBox);
}

// --- System rules ---------------------------------------------------------------------

TEST(SheetRules, ChannelsAndBands) {
  // Channel 3 is entry 2 of the 434 MHz list, and channel 9 is entry 1 of the 868 MHz list.
  EXPECT_EQ(ChannelChoiceOf(3).band868, false);
  EXPECT_EQ(ChannelChoiceOf(3).entry, 2);
  EXPECT_EQ(ChannelChoiceOf(9).band868, true);
  EXPECT_EQ(ChannelChoiceOf(9).entry, 1);
  // Switching to 868 MHz maps entry 4 to channel 10 and entry 1 to channel 9. An unlisted channel
  // (-1) goes to 10.
  EXPECT_EQ(ChannelAfterBandSwitch(true, 4), 10);
  EXPECT_EQ(ChannelAfterBandSwitch(true, 1), 9);
  // The seventh 868 MHz entry and an unlisted channel ("?", entry -1) have no
  // 434 MHz entry: channel 1, never channel 7 or 0.
  EXPECT_EQ(ChannelAfterBandSwitch(false, 6), 1);
  EXPECT_EQ(ChannelAfterBandSwitch(false, -1), 1);
  EXPECT_EQ(ChannelAfterBandSwitch(false, 5), 6);
  EXPECT_EQ(ChannelAfterBandSwitch(true, -1), 10);
  EXPECT_EQ(ChannelOf(true, 2), 10);
}

TEST_F(SheetsTest, SystemCommonPageRefusesWhatItCannotStore) {
  struct Case {
    SystemCommonInput in;
    const char* text;
  };
  const Case cases[] = {
      {{"g1", true, 30, "5"},
       "Код системы должен состоять из одной или двух шестнадцатеричных цифр (00..FF)."},
      {{"", true, 30, "5"}, "Код системы должен состоять из одной или двух шестнадцатеричных цифр (00..FF)."},
      {{"3a", true, 30, "300"}, "Введите целое число от 1 до 255."},
      {{"3a", true, 30, "0"}, "Введите целое число от 1 до 255."},
      {{"3a", false, -1, "300"}, ""},  // detection off: the duration is left alone
      {{"3a", true, 20, "60"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.codeHigh + "/" + c.in.duration);
    EditSession s(sys());
    // The duration before the apply, compared afterwards in the detection-off case.
    const std::uint8_t duration = s.copy().interferenceDuration;
    EXPECT_EQ(ApplySystemCommon(s.copy(), c.in).text, c.text);
    if (!*c.text && !c.in.detection) {
      EXPECT_EQ(s.copy().interferenceLevel, 0xFF);
      EXPECT_EQ(s.copy().interferenceDuration, duration);
    }
  }
  EditSession s(sys());
  ASSERT_TRUE(ApplySystemCommon(s.copy(), {"3A", true, 20, "60"}).ok());
  EXPECT_EQ(s.copy().systemCode.get() >> 8, 0x3A);
  // A level of 20 passed in is kept as given; -1 instead gives 55.
  EXPECT_EQ(s.copy().interferenceLevel, 20);  // an unlisted stored level stays
  EXPECT_EQ(s.copy().interferenceDuration, 60);
  ASSERT_TRUE(ApplySystemCommon(s.copy(), {"3A", true, -1, "60"}).ok());
  EXPECT_EQ(s.copy().interferenceLevel, 55);
}

TEST_F(SheetsTest, GlobalPartitionCodesOfThePelmarPage) {
  sys().expander(1).localPartitions[0].setGlobalPartition(2);
  sys().expander(2).localPartitions[5].setGlobalPartition(4);
  // Global partitions 2 and 4 in use set bits 1 and 3, bit g-1 for global g.
  EXPECT_EQ(GlobalPartitionsInUse(sys()), 0b1010);
  EditSession s(sys());
  WriteShown(s.copy(), fields::kGlobalCode, 0, 6, 0x1111);
  // Entry 6 belongs to global partition 7, which no expander uses, so its code becomes 0xFFFF and
  // its panel partition 0xFF.
  ClearUnusedGlobalCodes(s.copy());
  EXPECT_EQ(ReadShown(s.copy(), fields::kGlobalCode, 0, 6), 0xFFFFu);
  EXPECT_EQ(ReadShown(s.copy(), fields::kGlobalPanelPartition, 0, 6), 0xFFu);
  struct Case {
    int g;
    const char *panel, *code, *confirm, *text;
  };
  // All cases apply to the same copy in order. Entry 1 is shown as global partition 2, so panel 9
  // taken by it refuses entry 3. The panel number range is 1..254. An empty confirmation passes
  // when the code equals the stored one.
  const Case cases[] = {
      {1, "9", "1234", "1234", ""},
      {3, "9", "4321", "4321",
       "Раздел 9 в СЛ ''Пелмар-512'' уже ассоциирован с глобальным разделом номер 2."},
      {3, "255", "4321", "4321", "Введите целое число от 1 до 254."},
      {3, "10", "432", "432", "Код доступа к разделу должен иметь четыре цифры!"},
      {3, "10", "4321", "4322", "Код доступа и подтверждение кода не совпадают!"},
      {1, "9", "1234", "", ""},  // the stored code, no confirmation
      {3, "10", "4321", "4321", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ApplyGlobalPartitionEntry(s.copy(), c.g, c.panel, c.code, c.confirm).text, c.text);
  }
  // Entry 1's code "1234" is stored first byte 0x12; entry 3 ends with panel partition 10.
  EXPECT_EQ(s.copy().globalPartitionCodes[1][0], 0x12);
  EXPECT_EQ(s.copy().panelPartitionOfGlobal[3], 10);
}

TEST_F(SheetsTest, OrmisTables) {
  // -1 gives 0xFF, (3, 2) packs into one byte as 0x32, and (15, 15) is refused.
  EXPECT_EQ(Ormis2ValueOf(-1, 0).value, 0xFF);
  EXPECT_EQ(Ormis2ValueOf(3, 2).value, 0x32);
  EXPECT_FALSE(Ormis2ValueOf(15, 15).refusal.ok());
  sys().coordinatorData[2] = 0x10;
  sys().coordinatorData[9] = 0x10;
  // With coordinatorData bytes 2 and 9 set to 0x10, the choices are 0 and 3.
  EXPECT_EQ(LineControlChoices(sys()), (std::vector<int>{0, 3}));

  // Base 200: entries 1..41 are shown; the fill and the duplicate check stay there.
  for (int i = 0; i < 32; ++i) Add(1, kTypeFireDetector, 1);
  for (int i = 0; i < 8; ++i) Add(1, kTypeKeyFob);
  EditSession s(sys());
  WriteShown(s.copy(), fields::kOrmis240BaseAddress, 0, 0, 200);
  EXPECT_EQ(ShownLineEntries(s.copy()), 41);
  s.copy().lineAddressTable[100].set(LineExpanderEntry(0));
  // The fill lays out expander 0, expander 1, its slots 1..32, then expander 2. Every other entry
  // becomes 0xFFFF, including 100 set earlier, and the base is stored in lineAddressOption.
  AutoFillLineTable(s.copy(), true);
  EXPECT_EQ(s.copy().lineAddressTable[1].get(), LineExpanderEntry(0));
  EXPECT_EQ(s.copy().lineAddressTable[2].get(), LineExpanderEntry(1));
  EXPECT_EQ(s.copy().lineAddressTable[3].get(), LineDeviceEntry(1, 1));
  EXPECT_EQ(s.copy().lineAddressTable[34].get(), LineDeviceEntry(1, 32));  // slots 1..32 only
  EXPECT_EQ(s.copy().lineAddressTable[35].get(), LineExpanderEntry(2));
  EXPECT_EQ(s.copy().lineAddressTable[36].get(), 0xFFFF);
  EXPECT_EQ(s.copy().lineAddressTable[100].get(), 0xFFFF);
  EXPECT_EQ(s.copy().lineAddressOption.get(), 200);
  // Row 3's address is base + row − 1 = 200 + 3 − 1 = 202.
  EXPECT_EQ(LineRowOf(s.copy(), 3).lineAddress, 202);
  EXPECT_EQ(LineRowOf(s.copy(), 2).device, "РР");
  // Expander 0 already sits in row 1 at address 200, so row 5 may not repeat it.
  EXPECT_EQ(ApplyLineEntry(s.copy(), 5, LineExpanderEntry(0)).text,
            "Выбранное устройство уже отображается\nв сигнальной линии по адресу 200");
  EXPECT_TRUE(ApplyLineEntry(s.copy(), 5, 0xFFFF).ok());
  EXPECT_TRUE(ApplyLineEntry(s.copy(), 6, 0xFFFF).ok());  // "unassigned" is never a duplicate
  // With base 220 only 21 rows are shown, so the fill stops after entry 21.
  WriteShown(s.copy(), fields::kOrmis240BaseAddress, 0, 0, 220);
  AutoFillLineTable(s.copy(), true);
  EXPECT_NE(s.copy().lineAddressTable[21].get(), 0xFFFF);
  EXPECT_EQ(s.copy().lineAddressTable[22].get(), 0xFFFF);
  // Clearing empties the entries but keeps the base 220.
  ClearLineTable(s.copy());
  EXPECT_EQ(s.copy().lineAddressTable[1].get(), 0xFFFF);
  EXPECT_EQ(s.copy().lineAddressOption.get(), 220);
}

}  // namespace
}  // namespace norvane
