#pragma once
// How a child device is programmed when the user asks for it: locally over
// the serial line or remotely through the coordinator, with or without a new
// radio search. The configuration page's commands "Запрограммировать
// дочернее устройство" and "Реинициализировать дочернее устройство" and the
// command line's program-device verb ask here, so both fronts decide alike.
#include <string>

#include "model/system_config.h"
#include "ops/operation.h"

namespace norvane {

struct DeviceProgrammingOptions {
  bool remote = false;  // through the coordinator ("Удалённое программирование (через КР)")
  bool search = false;  // reinitialise: a new radio search although the radio parameters are current
};

struct DeviceProgrammingPlan {
  int kind = 0;       // kOpProgram or kOpProgramRemote; 0 when refused
  std::string error;  // why it is refused (kind 0)
  std::string note;   // what was decided for the user (a global copy goes remotely)
  bool remote = false;
  bool clearRadioPending = false;      // a global copy: its radioPending is cleared before the run
  bool setRadioPendingForRun = false;  // reinitialise: radioPending set for the run, put back afterwards
  bool ok() const { return kind != 0; }
};

// The choice for slot a of expander n. The coordinator's devices go only
// locally; a copy of a global device on another expander only remotely; a
// search is for a device whose radio parameters are current and not a copy.
DeviceProgrammingPlan PlanDeviceProgramming(const SystemConfig& sys, int n, int a,
                                            const DeviceProgrammingOptions& options);

// The request of a plan (kind, expander, device, title) on the record.
OperationRequest DeviceProgrammingRequest(SystemConfig& sys, int n, int a, const DeviceProgrammingPlan& plan);

// Around the run: Begin applies the plan's radioPending changes and returns the
// bit's value before the run; End puts it back after a reinitialisation.
bool BeginDeviceProgramming(SystemConfig& sys, int n, int a, const DeviceProgrammingPlan& plan);
void EndDeviceProgramming(SystemConfig& sys, int n, int a, const DeviceProgrammingPlan& plan,
                          bool pendingBefore);

}  // namespace norvane
