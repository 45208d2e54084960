/*
 * Decides how a child device is programmed and brackets the run. PlanDeviceProgramming checks the
 * slot and the options and picks local or remote programming, or refuses with a reason.
 * DeviceProgrammingRequest turns an accepted plan into an operation request.
 * BeginDeviceProgramming and EndDeviceProgramming change the slot's radioPending bit around the
 * run. Begin must come before the run, and End must come after it with Begin's return value, so
 * that a reinitialisation's forced search leaves the bit as the plan found it.
 */
#include "ops/device_plan.h"

#include "model/system_model.h"
#include "ops/operation_titles.h"

namespace norvane {

DeviceProgrammingPlan PlanDeviceProgramming(const SystemConfig& sys, int n, int a,
                                            const DeviceProgrammingOptions& options) {
  DeviceProgrammingPlan plan;
  // Slot 0 is refused along with out-of-range indices, so a device address is
  // 1..kSlotsPerExpander-1.
  if (n < 0 || n >= kExpanderCount || a < 1 || a >= kSlotsPerExpander) {
    plan.error = "no such device";
    return plan;
  }
  if (!sys.expander(n).present()) {
    plan.error = "expander " + std::to_string(n) + " is not in the system";
    return plan;
  }
  const DeviceSlot& slot = sys.slot(n, a);
  if (!slot.present()) {
    plan.error = "expander " + std::to_string(n) + " has no device " + std::to_string(a);
    return plan;
  }
  // Refused before the copy test, so a remote request never reaches the coordinator's own slots.
  if (options.remote && n == 0) {
    plan.error = "the coordinator's devices are programmed locally";
    return plan;
  }
  // On the coordinator (n 0) a global slot is the original and not a copy, so it stays local
  // unless the remote refusal above applies.
  const bool copy = n != 0 && IsGlobalCopy(sys, n, a);
  plan.remote = options.remote || copy;
  if (copy && !options.remote)
    plan.note = "device " + std::to_string(a) + " is a copy of a global device; it is programmed remotely";
  // A copy, or a slot whose radioPending is already set, ends here with kind 0, so ok() is false.
  if (options.search && (copy || slot.radioPending())) {
    plan.error = copy ? "a copy of a global device is not searched again"
                      : "the device's radio parameters are not current; it is searched anyway";
    return plan;
  }
  // The copy's radio parameters came with the global device; only the
  // coordinator's original is searched.
  plan.clearRadioPending = copy;
  plan.setRadioPendingForRun = options.search;
  plan.kind = plan.remote ? kOpProgramRemote : kOpProgram;
  return plan;
}

OperationRequest DeviceProgrammingRequest(SystemConfig& sys, int n, int a,
                                          const DeviceProgrammingPlan& plan) {
  OperationRequest request;
  request.system = &sys;
  request.kind = plan.kind;
  request.expander = n;
  request.device = a;
  request.title = OperationTitle(request);
  return request;
}

bool BeginDeviceProgramming(SystemConfig& sys, int n, int a, const DeviceProgrammingPlan& plan) {
  DeviceSlot& slot = sys.slot(n, a);
  if (plan.clearRadioPending) slot.setRadioPending(false);
  // Read after a copy's bit is cleared and before the run's set, so End restores the value the
  // plan left, not the value on entry.
  const bool before = slot.radioPending();
  if (plan.setRadioPendingForRun) slot.setRadioPending(true);
  return before;
}

void EndDeviceProgramming(SystemConfig& sys, int n, int a, const DeviceProgrammingPlan& plan,
                          bool pendingBefore) {
  // Only a reinitialisation restores the bit. A plain run keeps whatever the run itself left in
  // the slot.
  if (plan.setRadioPendingForRun) sys.slot(n, a).setRadioPending(pendingBefore);
}

}  // namespace norvane
