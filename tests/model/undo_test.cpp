// The undo history over real edits: round trips, small steps, the marks an
// undo sets, and the end of the history.
#include "model/undo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "model/editing.h"
#include "model/random.h"
#include "model/scripted_ports.h"

namespace norvane {
namespace {

// Each test gets a freshly reset record, a fixed random sequence, a scripted message port and an
// empty history; the fixture keeps them as members so commands, answers and undo steps can act on
// the same objects.
class UndoTest : public ::testing::Test {
 protected:
  // The record is heap-allocated and then filled by ResetSystem from random_ and options_. Those
  // members are already constructed when the body runs, because members are initialised before the
  // constructor body.
  UndoTest() : sys_(std::make_unique<SystemConfig>()), random_({0.3, 0.6, 0.9}) {
    ResetSystem(*sys_, random_, options_);
  }

  // Runs one command between Begin and RecordEdit, as the page does.
  template <typename F>
  EditOutcome Edit(F command) {
    // Begin is called before the command runs, so the history sees the record as it was before the
    // edit. RecordEdit then gets the changed record together with the outcome.
    history_.Begin(*sys_);
    EditOutcome o = command(*sys_);
    // The outcome goes to RecordEdit too. That lets refused or no-change commands and commands
    // whose hardware step ran be handled differently, as NewStepsDropRedoAndHardwareEndsTheHistory
    // checks.
    RecordEdit(history_, *sys_, o);
    return o;
  }

  std::unique_ptr<SystemConfig> Copy() const {
    auto c = std::make_unique<SystemConfig>();
    // The whole record is copied byte for byte. These copies are the reference states that Undo
    // and Redo must restore.
    std::memcpy(c->bytes(), sys_->bytes(), sizeof(SystemConfig));
    return c;
  }

  // Equal apart from the programming marks and `saved`, which undo may set.
  static void ExpectSameBesidesMarks(const SystemConfig& a, const SystemConfig& b) {
    // The records are const, so private copies are made to clear their marks without touching the
    // records being compared.
    auto x = std::make_unique<SystemConfig>();
    auto y = std::make_unique<SystemConfig>();
    std::memcpy(x->bytes(), a.bytes(), sizeof(SystemConfig));
    std::memcpy(y->bytes(), b.bytes(), sizeof(SystemConfig));
    // Both copies get the same neutral marks: saved false, and notProgrammed false on every
    // expander and every slot. After that, any range DiffRecords still reports is a real
    // difference.
    for (SystemConfig* s : {x.get(), y.get()}) {
      s->setSaved(false);
      for (int n = 0; n < kExpanderCount; ++n) {
        s->expander(n).setNotProgrammed(false);
        for (int d = 0; d < kSlotsPerExpander; ++d) s->slot(n, d).setNotProgrammed(false);
      }
    }
    // No ranges means the records match, apart from what DiffRecords itself skips, such as the
    // partition state words shown in the last test.
    EXPECT_TRUE(DiffRecords(*x, *y).empty());
  }

  std::unique_ptr<SystemConfig> sys_;
  FixedRandom random_;
  NewSystemOptions options_;
  ScriptedMessagePort port_;
  UndoHistory history_;
};

TEST_F(UndoTest, EveryCommandUndoesAndRedoesToTheSameRecord) {
  // The coordinator step comes before the first snapshot, so states[0] is the record after it and
  // its step stays the oldest one.
  ASSERT_TRUE(Edit([](SystemConfig& s) { return AddCoordinatorToSystem(s, 0); }).done());
  // The removal commands ask questions through port_. Answering Yes to all of them lets each
  // removal go ahead.
  port_.defaultQuestionAnswer = MessageAnswer::Yes;
  std::vector<std::unique_ptr<SystemConfig>> states;
  states.push_back(Copy());
  // Command i turns states[i] into states[i + 1], and its undo name must equal names[i].
  const std::vector<std::function<EditOutcome(SystemConfig&)>> commands = {
      [&](SystemConfig& s) { return AddExpanderToSystem(s, 0, 0, random_, options_); },
      [&](SystemConfig& s) { return AddExpanderToSystem(s, 0x100, 1, random_, options_); },
      [](SystemConfig& s) {
        return AddChildDevices(s, 0, {132, 0, 3});
      },
      [](SystemConfig& s) {
        return AddChildDevices(s, 1, {2, 1, 5});
      },
      [](SystemConfig& s) { return AddSystemDevice(s, kKindGsmModem); },
      [](SystemConfig& s) { return SetComment(s, 1, 2, "Склад"); },
      [&](SystemConfig& s) { return RemoveChildDevice(s, 0, 49, port_, {}); },
      [&](SystemConfig& s) { return RemoveExpander(s, 2, port_, {}, random_, options_); },
      [&](SystemConfig& s) { return RemoveSystemDevice(s, 0, port_, {}); },
  };
  const char* names[] = {
      "Добавить расширитель",         "Добавить расширитель",           "Добавить дочернее устройство",
      "Добавить дочернее устройство", "Добавить системное устройство",  "Комментарии",
      "Удалить дочернее устройство",  "Удалить расширитель из системы", "Удалить устройство"};
  // Every command goes through Edit, so each leaves exactly one step.
  for (std::size_t i = 0; i < commands.size(); ++i) {
    ASSERT_TRUE(Edit(commands[i]).done()) << i;
    EXPECT_EQ(history_.UndoName(), names[i]);
    states.push_back(Copy());
  }
  // Each step keeps a few kilobytes at most, not a copy of the record.
  EXPECT_LT(history_.Bytes(), 40000u);

  // The steps are undone from the newest. After undoing command i - 1, the record must match
  // states[i - 1], and every undo clears saved.
  for (std::size_t i = commands.size(); i > 0; --i) {
    ASSERT_TRUE(history_.Undo(*sys_));
    ExpectSameBesidesMarks(*sys_, *states[i - 1]);
    EXPECT_FALSE(sys_->saved());
  }
  // After nine undos only the coordinator step is left to undo, and the first command is next in
  // line for redo.
  EXPECT_EQ(history_.UndoName(), "Добавить КР");  // the step before the copies were taken
  EXPECT_EQ(history_.RedoName(), names[0]);
  // Redo replays forward, so after i redos the record must match states[i]. At the end nothing is
  // left to redo.
  for (std::size_t i = 1; i <= commands.size(); ++i) {
    ASSERT_TRUE(history_.Redo(*sys_));
    ExpectSameBesidesMarks(*sys_, *states[i]);
  }
  EXPECT_FALSE(history_.CanRedo());
}

TEST_F(UndoTest, UndoMarksWhatItRestoresAsNotProgrammed) {
  // These setup calls bypass Edit and leave no steps. Only the comment and the removal below can
  // be undone.
  ASSERT_TRUE(AddCoordinatorToSystem(*sys_, 0).done());
  ASSERT_TRUE(AddExpanderToSystem(*sys_, 0, 0, random_, options_).done());
  ASSERT_TRUE(AddChildDevices(*sys_, 1, {1, 0, 2}).done());
  // As after programming: everything written, nothing pending, file saved.
  for (int n : {0, 1}) {
    sys_->expander(n).setProgrammed(true);
    sys_->expander(n).setNotProgrammed(false);
  }
  for (int a : {1, 2}) {
    sys_->slot(1, a).setStored(true);
    sys_->slot(1, a).setNotProgrammed(false);
    sys_->slot(1, a).setRadioPending(false);
  }
  sys_->setSaved(true);

  // Two steps are recorded: a comment on slot (1, 1), then the removal of slot (1, 2).
  ASSERT_TRUE(Edit([](SystemConfig& s) { return SetComment(s, 1, 1, "Окно"); }).done());
  ASSERT_TRUE(Edit([&](SystemConfig& s) { return RemoveChildDevice(s, 1, 2, port_, {}); }).done());
  // The record is marked saved between the edits so the test can show that Undo clears the flag.
  sys_->setSaved(true);  // saved in between

  ASSERT_TRUE(history_.Undo(*sys_));  // the device comes back
  // The restored slot comes back stored and marked not programmed, with radioPending still false.
  // Its expander is marked too, while expander 0 and the untouched slot (1, 1) keep their marks.
  EXPECT_TRUE(sys_->slot(1, 2).present());
  EXPECT_TRUE(sys_->slot(1, 2).stored());
  EXPECT_TRUE(sys_->slot(1, 2).notProgrammed());
  EXPECT_FALSE(sys_->slot(1, 2).radioPending());
  EXPECT_TRUE(sys_->expander(1).notProgrammed());
  EXPECT_FALSE(sys_->expander(0).notProgrammed());
  EXPECT_FALSE(sys_->slot(1, 1).notProgrammed());
  EXPECT_FALSE(sys_->saved());

  // The mark from the first undo is cleared so that the next check shows the comment undo sets no
  // mark of its own.
  sys_->expander(1).setNotProgrammed(false);
  ASSERT_TRUE(history_.Undo(*sys_));  // a comment marks nothing
  EXPECT_EQ(CommentText(*sys_, 1, 1), "");
  EXPECT_FALSE(sys_->expander(1).notProgrammed());
  EXPECT_FALSE(sys_->slot(1, 1).notProgrammed());
  EXPECT_FALSE(sys_->saved());
}

TEST_F(UndoTest, NewStepsDropRedoAndHardwareEndsTheHistory) {
  ASSERT_TRUE(Edit([](SystemConfig& s) { return AddCoordinatorToSystem(s, 0); }).done());
  ASSERT_TRUE(Edit([](SystemConfig& s) { return SetComment(s, 0, 0, "a"); }).done());
  // One undo makes the "a" step redoable; the new "b" edit then drops it.
  ASSERT_TRUE(history_.Undo(*sys_));
  ASSERT_TRUE(history_.CanRedo());
  ASSERT_TRUE(Edit([](SystemConfig& s) { return SetComment(s, 0, 0, "b"); }).done());
  EXPECT_FALSE(history_.CanRedo());

  // A command that changes nothing and one that is refused leave no step.
  const std::size_t steps = history_.Steps();
  // Setting "b" again succeeds but changes nothing, and a second coordinator at 1 is refused; the
  // step count must stay the same.
  EXPECT_TRUE(Edit([](SystemConfig& s) { return SetComment(s, 0, 0, "b"); }).done());
  EXPECT_FALSE(Edit([](SystemConfig& s) { return AddCoordinatorToSystem(s, 1); }).done());
  EXPECT_EQ(history_.Steps(), steps);

  // A removal that ran its hardware step ends the history.
  ASSERT_TRUE(Edit([](SystemConfig& s) { return AddChildDevices(s, 0, {4, 0, 1}); }).done());
  // The slot is marked stored, and one Yes is queued for the removal's question. The hardware
  // callback returns true, so the outcome reports hardwareRan.
  sys_->slot(0, 1).setStored(true);
  port_.answers = {MessageAnswer::Yes};
  const EditOutcome o = Edit([&](SystemConfig& s) {
    return RemoveChildDevice(s, 0, 1, port_, [](const HardwareStep&) { return true; });
  });
  EXPECT_TRUE(o.done() && o.hardwareRan);
  // After such a step, neither undo nor redo is possible, not even for the earlier steps.
  EXPECT_FALSE(history_.CanUndo());
  EXPECT_FALSE(history_.CanRedo());
}

TEST_F(UndoTest, HistoryKeepsItsLimits) {
  UndoHistory small(3);
  ASSERT_TRUE(AddCoordinatorToSystem(*sys_, 0).done());
  // Five comment edits, a to e, each committed under its own letter, go into a history that keeps
  // three steps.
  for (char c = 'a'; c <= 'e'; ++c) {
    small.Begin(*sys_);
    ASSERT_TRUE(SetComment(*sys_, 0, 0, std::string(1, c)).done());
    ASSERT_TRUE(small.Commit(*sys_, std::string(1, c)));
  }
  EXPECT_EQ(small.Steps(), 3u);
  // Undo runs until it returns false. Undoing e, d and c leaves the comment "b", because the steps
  // for a and b were dropped.
  while (small.Undo(*sys_)) {
  }
  EXPECT_EQ(CommentText(*sys_, 0, 0), "b");  // the two oldest steps are gone
}

TEST(DiffRecords, JoinsCloseChangesAndSkipsPartitionState) {
  auto a = std::make_unique<SystemConfig>();
  auto b = std::make_unique<SystemConfig>();
  // Both records start all zero, so only the bytes set below differ.
  std::memset(a.get(), 0, sizeof(SystemConfig));
  std::memset(b.get(), 0, sizeof(SystemConfig));
  // Bytes 100 and 105 join into one range of six bytes, 100..105, because the four equal bytes
  // between them fall within the gap. Byte 200 is too far from 105 to join.
  b->bytes()[100] = 1;
  b->bytes()[105] = 1;                      // within the gap: one range 100..105
  b->bytes()[200] = 1;                      // a range of its own
  b->partitionUse[3].words[1].set(0xFFFF);  // state words of the poll: not an edit
  b->bytes()[sizeof(SystemConfig) - 1] = 7;
  const std::vector<ByteRange> r = DiffRecords(*a, *b);
  // There are three ranges: 100..105, 200, and the last byte. The partitionUse change adds none.
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].offset, 100u);
  EXPECT_EQ(r[0].after.size(), 6u);
  EXPECT_EQ(r[1].offset, 200u);
  EXPECT_EQ(r[2].offset, sizeof(SystemConfig) - 1);
  EXPECT_EQ(r[2].before, std::vector<std::uint8_t>{0});
}

}  // namespace
}  // namespace norvane
