// The device-programming choices and the operation titles both fronts use.
#include "ops/device_plan.h"

#include <gtest/gtest.h>

#include <memory>

#include "model/editing.h"
#include "model/random.h"
#include "ops/operation_titles.h"

namespace norvane {
namespace {

// One system serves every case: a coordinator, expander 1 whose slot 1:1 is marked radio-pending,
// and coordinator slot 0:48 whose copy 1:48 is then marked pending as well.
TEST(DevicePlan, LocalRemoteCopiesAndSearch) {
  auto sys = std::make_unique<SystemConfig>();
  FixedRandom random({0.5});
  ResetSystem(*sys, random, {});
  ASSERT_TRUE(AddCoordinatorToSystem(*sys, 0).done());
  ASSERT_TRUE(AddExpanderToSystem(*sys, 0, 0, random, {}).done());
  ASSERT_TRUE(AddChildDevices(*sys, 1, {1, 0, 1}).done());    // 1:1, radio pending
  ASSERT_TRUE(AddChildDevices(*sys, 0, {132, 0, 1}).done());  // 0:48 and its copy 1:48
  sys->slot(1, 48).setRadioPending(true);

  // n and a pick the expander and the slot, remote and search are the two options handed to the
  // planner, and the trailing flags are the expected plan fields, which are compared only when
  // kind is nonzero.
  struct Case {
    int n, a;
    bool remote, search;
    int kind;  // 0: refused
    bool remoteRun = false, clearPending = false, setPending = false, note = false;
  };
  const Case cases[] = {
      {1, 1, false, false, kOpProgram, false, false, false, false},
      {1, 1, true, false, kOpProgramRemote, true, false, false, false},
      {1, 1, false, true, 0},   // the radio parameters are pending already
      {0, 48, true, false, 0},  // the coordinator's devices go locally
      {1, 48, false, false, kOpProgramRemote, true, true, false, true},  // a copy goes remotely
      {1, 48, true, true, 0},                                            // a copy is never searched
      {1, 2, false, false, 0},                                           // no device
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << ":" << c.a << " remote " << c.remote << " search " << c.search);
    const DeviceProgrammingPlan plan = PlanDeviceProgramming(*sys, c.n, c.a, {c.remote, c.search});
    EXPECT_EQ(plan.kind, c.kind);
    // A refused plan carries an error text and an accepted one carries none, so the emptiness of
    // error must mirror the kind.
    EXPECT_EQ(plan.error.empty(), c.kind != 0);
    // For a refused plan only the kind and the error are compared; its other fields are left
    // unchecked.
    if (c.kind == 0) continue;
    EXPECT_EQ(plan.remote, c.remoteRun);
    EXPECT_EQ(plan.clearRadioPending, c.clearPending);
    EXPECT_EQ(plan.setRadioPendingForRun, c.setPending);
    EXPECT_EQ(!plan.note.empty(), c.note);
  }

  // Reinitialising sets radioPending for the run only.
  sys->slot(1, 1).setRadioPending(false);
  // The pending mark is cleared first, because the table shows that a search on a pending slot is
  // refused.
  const DeviceProgrammingPlan search = PlanDeviceProgramming(*sys, 1, 1, {false, true});
  ASSERT_TRUE(search.ok());
  // The value returned here is handed back to EndDeviceProgramming, and after that call the slot
  // is no longer pending.
  const bool before = BeginDeviceProgramming(*sys, 1, 1, search);
  EXPECT_TRUE(sys->slot(1, 1).radioPending());
  // The request for a local search still has kind kOpProgram, and its title names the device
  // before the expander.
  const OperationRequest req = DeviceProgrammingRequest(*sys, 1, 1, search);
  EXPECT_EQ(req.kind, kOpProgram);
  EXPECT_EQ(req.title, "Прогресс программирования извещателя 1 РР 1");
  EndDeviceProgramming(*sys, 1, 1, search, before);
  EXPECT_FALSE(sys->slot(1, 1).radioPending());
}

// Each case fills only the four request fields the title reads. A device of 0 names the expander
// and a nonzero device names the detector. In the partition rows the number shown is one above the
// low byte of the parameter: 4 gives N 5, and 256 + 1 gives N 2.
TEST(OperationTitles, EachKindIsNamedAsThePagesNameIt) {
  struct Case {
    int kind, expander, device, parameter;
    const char* title;
  };
  const Case cases[] = {
      {kOpProgram, 3, 0, 0, "Прогресс программирования расширителя 3"},
      {kOpProgram, 3, 7, 0, "Прогресс программирования извещателя 7 РР 3"},
      {kOpDeleteDevice, 3, 7, 0, "Прогресс удаления извещателя"},
      {kOpClear, 2, 0, 0, "Прогресс очистки памяти расширителя 2"},
      {kOpPartitionCommand, 0, 3, 4, "Прогресс выполнения постановки под охрану глоб. разд. N 5"},
      {kOpPartitionCommand, 2, 5, 256 + 1, "Прогресс выполнения сброса разд. N 2, РР 2"},
      {kOpModeChange, 0, 1, 0, "Прогресс выключения управления мощностью"},
      {kOpRestart, 0, 0, 0, "Прогресс выполнения перезапуска расширителя 0"},
      {kOpProgramRemote, 4, 9, 0, "Удалённое программирование извещателя 9 РР 4"},
      {kOpDeleteRemote, 4, 9, 0, "Удалённое стирание извещателя"},
      {kOpDetectorControl, 1, 5, 2, "Управление извещателем 5 РР 1"},
      {kOpReadBack, 6, 0, 0, "Cчитываем свойства РР 6"},
      {kOpModeChange2, 0, 2, 0, "Прогресс включения режима"},
      {kOpBypass, 1, 0, 1, "Управление режимом обхода извещателя 0 РР 1"},
      {kOpProgramSystemDevice, 0, 3, 0, "Прогресс программирования"},
      {kOpDeleteSystemDevice, 0, 3, 0, "Прогресс удаления"},
      {kOpReadExpanderState, 5, 0, 2, "Считывание свойств расширителя 5"},
      {kOpGroupCommand, 0, 0, 255, "Прогресс выключения групп"},
      {kOpRegisterKeys, 2, 12, 0xC1, "Регистрация TM в ЖАРМ-Р 12 РР 2"},
      {kOpReadControlUnit, 2, 12, 0, "Чтение свойств ЖАРМ-Р 12 РР 2"},
  };
  for (const Case& c : cases) {
    // A fresh request for each case, so no field set by an earlier case carries over into the next
    // title.
    OperationRequest r;
    r.kind = c.kind;
    r.expander = c.expander;
    r.device = c.device;
    r.parameter = c.parameter;
    // The kind is streamed into the failure message so that a failing row can be told apart.
    EXPECT_EQ(OperationTitle(r), c.title) << c.kind;
  }
}

}  // namespace
}  // namespace norvane
